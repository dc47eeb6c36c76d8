/*
 * Turns the game's weapon events into sights and sounds on the client. A shot gets a pool slot, is
 * moved forward, is queued for ray casts while a planet is viewed and receives its visuals and
 * fire effects. Each frame then ages the shots in the pool, and one that reaches its predicted
 * impact time goes through the hit handling and loses its slot. Pool indices double as projectile
 * and chaff ids, so the slot and the object must agree. The pools are shared under the manager
 * lock, with the client lock taken second wherever player or effect state is needed.
 */
#include "Client/Game/CClientWeaponManager.h"

#include "Client/Actors/CClientHardpointComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/ClientCamera.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Game/CClientChaff.h"
#include "Client/Game/CClientProjectile.h"
#include "Client/Game/CClientProjectileRaycastQueue.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/Game/ClientWeaponAccess.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CString.h"
#include "IPhysics/CPhysics.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightFadeComponent.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    using TLockGuard = std::lock_guard<std::recursive_mutex>;

    // Damage must exceed this before the armour formula divides by it.
    constexpr float C_WEAPON_EPSILON = 1.1920928955078125e-7f;
    // A weapon whose light intensity does not exceed this gets no light node at all.
    constexpr float C_MUZZLE_LIGHT_EPSILON = 0x1p-52f;
    // Cut-offs are in millimetres where the flash's size and its shake's reach are worked out.
    constexpr double C_CUTOFF_TO_METRES = 0.001;
    // A twentieth of the flash's size in metres is handed to the vibrator.
    constexpr double C_SHAKE_REACH = 0.05;
    // Half pi, a 90 degree view, stands in when the camera is not a perspective one.
    constexpr double C_DEFAULT_FOV = 1.5707964;
    // Where a bounced shot starts again, above the surface.
    constexpr double C_BOUNCE_LIFT = 0.001;

    // Both id 0 and the unnamed id count as "no name", which is how an optional sound or effect is
    // left out of a weapon's data.
    bool isNamed(const CNameTag& tag)
    {
        return tag.getID() != 0 && tag.getID() != CNameTag::UnnamedID;
    }

    // A missing client and a missing effect manager both come out as null, so callers need a
    // single test.
    CClientEffectManager* effectsOf(CClient* client)
    {
        return client != nullptr ? client->m_effectManager.get() : nullptr;
    }

    // A random fraction in [0, 1).
    double randomFraction()
    {
        // The mask keeps 15 bits, so the largest result is 32767 / 32768 and 1 is never reached,
        // whatever RAND_MAX is.
        return static_cast<double>(std::rand() & 0x7fff) / 32768.0;
    }
}

CClientWeaponManager::CClientWeaponManager(CKorvessa* game)
    : CGameWeaponManager(game),
      m_raycastQueue(CRefPtr<CClientProjectileRaycastQueue>::adopt(new CClientProjectileRaycastQueue(this)))
{
}

CClientWeaponManager::~CClientWeaponManager()
{
    // The queue was built with a pointer to this manager, so its jobs have to end before the
    // inherited pools and lock are destroyed.
    m_raycastQueue->stop();
    m_raycastQueue = nullptr;
}

// Takes no lock itself. The frame update, the hit handling and the removal effect call it with the
// manager lock held.
CClientWeapon* CClientWeaponManager::getClientWeapon(std::uint32_t weaponID) const
{
    return weaponID < m_weapons.getSize() ? dynamic_cast<CClientWeapon*>(m_weapons[weaponID].get()) : nullptr;
}

CRefPtr<CGameWeapon> CClientWeaponManager::createWeapon(std::uint32_t weaponID)
{
    return CRefPtr<CGameWeapon>::adopt(new CClientWeapon(this, static_cast<std::int32_t>(weaponID)));
}

// The slot is reserved first because the projectile is built with its index as id. Later calls
// look the shot up in the pool by that same number.
CRefPtr<CGameProjectile> CClientWeaponManager::createProjectile()
{
    TLockGuard guard(m_lock);
    const std::uint32_t id = m_projectiles.alloc();
    CRefPtr<CGameProjectile> projectile = CRefPtr<CGameProjectile>::adopt(new CClientProjectile(this, id));
    m_projectiles[id] = projectile;
    return projectile;
}

CRefPtr<CGameChaff> CClientWeaponManager::createChaff()
{
    TLockGuard guard(m_lock);
    const std::uint32_t id = m_chaff.alloc();
    auto chaff = CRefPtr<CClientChaff>::adopt(new CClientChaff(this, id));
    CApplication* application = applicationOfWeaponManager(this);
    CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
    // Without a scene the chaff is still created and pooled, only with no node to show it.
    if (scene != nullptr)
    {
        // The node hangs on the scene root, so it has no ship's node above it that would carry it
        // along.
        chaff->m_node = scene->getResourceManager()->createTransformNode(CNameTag::fromID(CNameTag::UnnamedID));
        scene->getRootNode()->addChild(chaff->m_node.get());
    }
    m_chaff[id] = chaff;
    return CRefPtr<CGameChaff>(chaff.get());
}

CTransformNode* CClientWeaponManager::_hardpointNode(CMyEntity* shooter, std::int32_t hardpoint)
{
    CClientHardpointComponent* clientHardpointComp =
        shooter != nullptr ? *shooter->getComponent<CClientHardpointComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(clientHardpointComp != nullptr, "clientHardpointComp != nullptr");
    // Repeats the asserted condition, so a missing component gives null wherever the assertion
    // lets execution go on. The sign is tested before the cast, which would turn -1 into a huge
    // index.
    if (clientHardpointComp == nullptr || hardpoint < 0 ||
        static_cast<std::uint64_t>(hardpoint) >= clientHardpointComp->m_hardpoints.getSize())
    {
        return nullptr;
    }
    // The muzzle moves with a turret's barrel, else with the mount; none while the mount is not built.
    const SClientHardpointData& record = clientHardpointComp->m_hardpoints[static_cast<std::uint32_t>(hardpoint)];
    return record.m_barrel != nullptr ? record.m_barrel.get() : record.m_attach.get();
}

// The game's own firing comes first and makes the projectile; the rest adds what the client shows.
// The projectile may be null, and fire effects are still played then, since they depend on owner
// and hardpoint only.
CRefPtr<CGameProjectile> CClientWeaponManager::fireWeapon(std::int32_t owner, std::int32_t hardpoint,
                                                          const SVec3DD& position, const SQuaternionF& orientation,
                                                          const SVec3DD& velocity, std::uint32_t weaponID,
                                                          std::uint16_t seed)
{
    CRefPtr<CGameProjectile> projectile =
        CGameWeaponManager::fireWeapon(owner, hardpoint, position, orientation, velocity, weaponID, seed);
    // The list's own range error for an id beyond it.
    CGameWeapon* definition = m_weapons[weaponID].get();
    auto* weapon = dynamic_cast<CClientWeapon*>(definition);
    // A weapon of another kind has no client data to draw from, so its shot flies without visuals.
    if (weapon == nullptr)
    {
        return projectile;
    }
    // Row 2 of the rotation matrix is the local z axis in world space, the direction of the shot.
    const SVec3DF forward = orientation.toMatrix().getRowXYZ(2);
    if (projectile)
    {
        TLockGuard guard(m_lock);
        // The shot starts twice the offset ahead: an offset of 1.5 moves it 3 units along its
        // direction. The position parameter stays as it was, so sound, shake and flash keep to the
        // original point.
        projectile->translate(SVec3DD(forward).scaled(2.0 * static_cast<double>(weapon->m_shotOffset)));
    }

    CClient* client = clientOfWeaponManager(this);
    // Stays 0 without a camera, and the flash is then shown only if the application's fade start
    // lies below zero.
    float apparentSize = 0.0f;
    if (CCamera* camera = refreshedCamera(applicationOfWeaponManager(this)))
    {
        auto* perspective = dynamic_cast<CPerspectiveCamera*>(camera);
        const double fov = perspective != nullptr ? perspective->getFov() : C_DEFAULT_FOV;
        const double distance = camera->getWorldPosition().distance(position);
        // Angle of the flash as a share of half the field of view. A cutoff of 2000 is 2 m; seen
        // from 100 m that is atan(0.02), about 0.02 rad, and over half of 1.5708 it gives about
        // 0.025.
        apparentSize = static_cast<float>(
            std::atan(static_cast<double>(weapon->m_muzzleLightCutoff) * C_CUTOFF_TO_METRES / distance) / (0.5 * fov));
    }

    // Both locks stay held until the method returns, covering the queue, the shot's visuals and
    // the fire effects.
    const CKorvessa::SGameLocks locks = _lockWithClient(client);
    auto* shot = dynamic_cast<CClientProjectile*>(projectile.get());
    // Read once, so the shot's visuals and its fire effects agree even if the switch flips in
    // between.
    const bool effects = m_projectileEffects.load() != 0;
    if (shot != nullptr)
    {
        const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
        // Without a viewed planet, marked by -1, the shot is not put in the ray-cast queue.
        if (player != nullptr && player->m_viewedPlanetID.load() != -1)
        {
            m_raycastQueue->enqueue(CRefPtr<CClientProjectile>(shot));
        }
        shot->attachShotVisuals(weapon, effects);
    }
    if (client == nullptr)
    {
        return projectile;
    }
    // The -1 marks for "no owner" and "no hardpoint" must be filtered here, because the owner is
    // cast to an unsigned actor id next.
    if (effects && owner != -1 && hardpoint != -1)
    {
        _fireEffects(*client, *weapon, owner, hardpoint, position, orientation, apparentSize);
    }
    return projectile;
}

// The three effects have separate conditions: the shake depends on who is viewed, the sound on
// being audible, the flash on its apparent size. One being left out does not stop the others.
void CClientWeaponManager::_fireEffects(CClient& client, const CClientWeapon& weapon, std::int32_t owner,
                                        std::int32_t hardpoint, const SVec3DD& position,
                                        const SQuaternionF& orientation, float apparentSize)
{
    CMyEntity* shooter = _actor(static_cast<std::uint32_t>(owner));
    CActorComponent* actorComp = shooter != nullptr ? *shooter->getComponent<CActorComponent>() : nullptr;
    // The sound needs the shooter's velocity from this component, so without it the shot stays
    // silent and unlit.
    if (actorComp == nullptr)
    {
        return;
    }
    CNodeComponent* nodeComp = *shooter->getComponent<CNodeComponent>();
    CTransformNode* actorNode = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    CTransformNode* hardpointNode = _hardpointNode(shooter, hardpoint);

    const CClientPlayer* player = client.m_player.get();
    CClientEffectManager* effects = effectsOf(&client);
    // Only shots of the actor the player is viewing shake the camera, not those of ships nearby.
    if (player != nullptr && static_cast<std::uint32_t>(owner) == player->m_viewedActorID && effects != nullptr)
    {
        // For a cutoff of 2000 the second argument is 2000 * 0.001 * 0.05 = 0.1.
        effects->getVibrator()->addVibrationAt(
            position, static_cast<double>(weapon.m_muzzleLightCutoff) * C_CUTOFF_TO_METRES * C_SHAKE_REACH, 1.5f,
            0.2f, 1.0f, 0.005f, weapon.m_muzzleLightDuration, 2.0f, 0.1f);
    }
    _playFireSound(client, weapon, *actorComp, actorNode, hardpointNode, position);
    CApplication* application = client.m_application.get();
    // The threshold is the same value the light later gets as its fade start, so a flash too small
    // on screen costs neither a particle instance nor a light.
    if (hardpointNode != nullptr && application != nullptr && apparentSize > application->m_lightFadeStart)
    {
        _showMuzzleFlash(weapon, *hardpointNode, position, orientation);
    }
}

// Works out the sound's name, drops it if it cannot be heard, then hangs it on the hardpoint's
// node or, failing that, on the ship's node.
void CClientWeaponManager::_playFireSound(CClient& client, const CClientWeapon& weapon, CActorComponent& actorComp,
                                          CTransformNode* actorNode, CTransformNode* hardpointNode,
                                          const SVec3DD& position)
{
    CClientAudioManager* audio = client.m_audioManager.get();
    if (audio == nullptr || !isNamed(weapon.m_sound))
    {
        return;
    }
    CString name = weapon.m_sound.getString();
    // A count of -1 means a single sound without a number. Otherwise a random index is appended: a
    // count of 3 gives the suffixes 0, 1 or 2. Raising the count to at least 1 keeps the modulo
    // from dividing by zero, so a count of 0 gives suffix 0.
    if (weapon.m_soundVariantCount != -1)
    {
        const auto count = static_cast<unsigned>(std::max(weapon.m_soundVariantCount, 1));
        CString number;
        number.format("%u", static_cast<unsigned>(std::rand()) % count);
        name += number;
    }
    const CNameTag tag(name);
    CTransformNode* node = hardpointNode != nullptr ? hardpointNode : actorNode;
    // Audibility is judged at the shot's world position before anything is created, so distant
    // fire costs no sound object.
    if (node == nullptr || !audio->isAudible(tag, position, static_cast<double>(weapon.m_soundDistanceScale)))
    {
        return;
    }
    SVec3DD local(0.0, 0.0, 0.0);
    // On the hardpoint the sound sits at the node's origin. On the ship's node the world position
    // is converted to that node's frame, so the sound keeps its place on the hull as the ship
    // moves.
    if (hardpointNode == nullptr)
    {
        local = actorNode->getWorldMatrix().inverse().transformPoint(position);
    }
    const SVec3DD shooterVelocity = actorComp.getLinearVelocity();
    CRefPtr<C3DSound> sound = audio->create3DSound(tag.getID(), local, shooterVelocity, false, true);
    if (!sound)
    {
        return;
    }
    auto component = CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), sound->isLooping()));
    // The component places the sound where the offset lies in its node's frame.
    component->setOffset(local);
    node->addComponent(component.get());
    sound->setVelocity(shooterVelocity);
    const SVec2DF range = sound->getDistanceRange();
    // Both ends of the range grow by the factor the audibility test used: 10 to 500 with a scale
    // of 2 becomes 20 to 1000. Scaling only one of the two places would make them disagree.
    sound->setDistanceRange(SVec2DF(range.x * weapon.m_soundDistanceScale, range.y * weapon.m_soundDistanceScale));
    // Started last, with offset, velocity and range already in place.
    sound->play();
}

// Particles and light become children of the hardpoint's node so that they follow the barrel. The
// world position and orientation are therefore converted into that node's frame first.
void CClientWeaponManager::_showMuzzleFlash(const CClientWeapon& weapon, CTransformNode& hardpointNode,
                                            const SVec3DD& position, const SQuaternionF& orientation)
{
    CApplication* application = applicationOfWeaponManager(this);
    CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
    if (scene == nullptr)
    {
        return;
    }
    const SMatrix44D inverse = hardpointNode.getWorldMatrix().inverse();
    // The muzzle offset is added after the conversion, so it runs along the node's own z axis and
    // not along the shot's direction.
    const SVec3DD local =
        inverse.transformPoint(position) + SVec3DD(0.0, 0.0, static_cast<double>(weapon.m_muzzleOffset));
    const SMatrix44F axes = orientation.toMatrix();
    SMatrix44F localAxes;
    // Carries the shot's three world axes into the node's frame one by one. Normalizing removes
    // any scale of the node, since the quaternion has to be built from unit axes.
    for (int row = 0; row < 3; ++row)
    {
        const SVec3DF axis = inverse.rotateVector(axes.getRowXYZ(row)).normalized();
        localAxes(row, 0) = axis.x;
        localAxes(row, 1) = axis.y;
        localAxes(row, 2) = axis.z;
    }
    const SQuaternionF localOrientation(localAxes);
    if (weapon.m_muzzleEffect)
    {
        CRefPtr<CParticleSystemInstance> instance =
            weapon.m_muzzleEffect->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
        // The method keeps no reference of its own, so the instance has to leave the hardpoint by
        // itself when it finishes.
        instance->m_detachWhenDone = true;
        // The group of the weapons' shot instances.
        instance->m_groupMask = 2;
        instance->setScale(weapon.m_muzzleScale);
        instance->setPosition(local);
        instance->setOrientation(localOrientation);
        hardpointNode.addChild(instance.get());
    }
    if (weapon.m_muzzleLightIntensity > C_MUZZLE_LIGHT_EPSILON)
    {
        CRefPtr<CPointLight> light = scene->getResourceManager()->createPointLight();
        light->setSpectrum(weapon.m_muzzleLightColor);
        light->setPower(weapon.m_muzzleLightIntensity);
        light->setCutoffIntensity(weapon.m_muzzleLightCutoff);
        light->updateVolume();
        light->setPosition(local);
        light->setFadeStart(application->m_lightFadeStart);
        light->setFadeEnd(application->m_lightFadeEnd);
        auto fade = CRefPtr<CLightFadeComponent>::adopt(new CLightFadeComponent(scene, weapon.m_muzzleLightDuration));
        fade->m_fadePower = 1.0f;
        // The fade ends the light's life after the weapon's light duration; without it each shot
        // would leave another light on the hardpoint.
        fade->m_removeAtEnd = true;
        light->addComponent(fade.get());
        hardpointNode.addChild(light.get());
    }
}

// The returned object owns the locks. The caller must keep it in a local for as long as it needs
// them, since a discarded result unlocks at once.
CKorvessa::SGameLocks CClientWeaponManager::_lockWithClient(CClient* client)
{
    CKorvessa::SGameLocks locks;
    locks.m_weapons = std::unique_lock<std::recursive_mutex>(m_lock);
    // A game other than the client has no client lock to take.
    if (client != nullptr)
    {
        locks.m_game = std::unique_lock<std::recursive_mutex>(client->m_gameLock);
    }
    return locks;
}

// Needs the manager lock. The reference is dropped before the index goes back, so a slot that can
// be handed out again never holds the old shot.
void CClientWeaponManager::_freeProjectileSlot(std::uint32_t projectileID)
{
    m_projectiles[projectileID] = nullptr;
    m_projectiles.free(projectileID);
}

// The game's update runs before this method takes the lock. Walking by index lets slots be emptied
// during the loop without upsetting it.
void CClientWeaponManager::update(float dt)
{
    CGameWeaponManager::update(dt);
    TLockGuard guard(m_lock);
    for (std::uint64_t i = 0; i < m_projectiles.getSize(); ++i)
    {
        const auto id = static_cast<std::uint32_t>(i);
        auto* projectile = dynamic_cast<CClientProjectile*>(m_projectiles[id].get());
        // Skips emptied slots as well as projectiles that are not the client's kind.
        if (projectile == nullptr)
        {
            continue;
        }
        projectile->followShot(getClientWeapon(projectile->m_weaponID));
        // The age grows by whole frames, so a hit shows on the first frame at or past its time:
        // with an impact time of 0.25 and frames of 0.1 that is the third, at age 0.3.
        projectile->m_clientAge += dt;
        if (projectile->m_clientAge < projectile->m_impactTime)
        {
            continue;
        }
        // With no actor predicted (-1) the shot ends without any impact effect.
        if (projectile->m_impactActor != -1)
        {
            const auto actorID = static_cast<std::uint32_t>(projectile->m_impactActor);
            const bool shield = _isShielded(_actor(actorID), projectile->m_weaponID);
            onProjectileHit(id, actorID, projectile->m_impactPart, projectile->m_impactPoint,
                            projectile->m_impactNormal, shield);
        }
        // The server owns the shot: once its predicted hit has been shown, bounced or not, it is gone here.
        _freeProjectileSlot(id);
    }
    for (std::uint64_t i = 0; i < m_chaff.getSize(); ++i)
    {
        if (auto* chaff = dynamic_cast<CClientChaff*>(m_chaff[static_cast<std::uint32_t>(i)].get()))
        {
            chaff->updateVisual();
        }
    }
    m_raycastQueue->releaseDone();
}

// Decides what a hit does and plays the matching effect. Only kinetic shots on a metal surface
// with a hull component can pass through or bounce; other hits stop. The third parameter, the
// part, plays no role in the decision.
std::int32_t CClientWeaponManager::onProjectileHit(std::uint32_t projectileID, std::uint32_t actorID, std::int32_t,
                                                   const SVec3DD& point, const SVec3DF& normal, bool shield)
{
    ORVANE_ASSERT_TEXT(projectileID < 1000000, "projectileID < 1000000");
    ORVANE_ASSERT_TEXT(actorID < 100000, "actorID < 100000");
    CClient* client = clientOfWeaponManager(this);
    if (client == nullptr)
    {
        return C_HIT_STOP;
    }
    // The manager lock before the client lock, as everywhere in the weapon code; the frame and the step's grid
    // test call this with the manager lock already held.
    TLockGuard guard(m_lock);
    std::lock_guard<std::recursive_mutex> clientGuard(client->m_gameLock);
    // A counted reference keeps the shot alive to the end of the method, whatever happens to its
    // slot meanwhile.
    CRefPtr<CGameProjectile> projectile;
    if (projectileID < m_projectiles.getSize())
    {
        projectile = m_projectiles[projectileID];
    }
    const CRefPtr<CMyEntity> actor(_actor(actorID));
    ORVANE_ASSERT_TEXT(actor.get() != nullptr, "actor != nullptr");
    CActorComponent* actorComp = actor ? *actor->getComponent<CActorComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    const CClientWeapon* weapon = projectile ? getClientWeapon(projectile->m_weaponID) : nullptr;
    // The weapon is looked up through the projectile, so passing this test also proves the
    // projectile is not null for everything below.
    if (actorComp == nullptr || weapon == nullptr)
    {
        return C_HIT_STOP;
    }
    CHullComponent* hullComp = *actor->getComponent<CHullComponent>();
    const auto surface = static_cast<std::uint32_t>(actorComp->m_surfaceType);
    // A shielded hit uses the shield entry whatever the hull is made of. Otherwise the surface
    // type is the index, so both enumerations must keep the same order; values past the table use
    // its last entry.
    const SWeaponImpact& entry =
        weapon->m_impacts[shield ? static_cast<std::uint32_t>(TImpactMaterial::Shield)
                                 : std::min(surface, C_IMPACT_MATERIAL_COUNT - 1)];
    const CClientPlayer* player = client->m_player.get();
    if (player != nullptr && actorID == player->m_controlledActorID && isNamed(entry.m_selfEffect))
    {
        return C_HIT_STOP;
    }
    CClientEffectManager* effects = effectsOf(client);
    std::int32_t result = C_HIT_STOP;
    if (actorComp->m_surfaceType == TSurfaceType::Metal && weapon->m_damageType == TDamageType::Kinetic &&
        hullComp != nullptr)
    {
        const float damage = weapon->m_damage;
        const float hitPoints = hullComp->m_hitPoints.getValue();
        const float maxHitPoints = hullComp->m_maxHitPoints.getValue();
        const float armor = hullComp->m_armorPoints.getValue();
        // With 1000 maximum hit points, damage of 250 or more passes through at any time, while
        // damage from 10 up does so only once 100 or fewer hit points are left.
        if (damage >= 0.25f * maxHitPoints || (damage >= 0.01f * maxHitPoints && hitPoints <= 0.1f * maxHitPoints))
        {
            // Halved before the shared effect call at the end, which therefore receives the slower
            // velocity.
            projectile->m_velocity = projectile->m_velocity.scaled(0.5);
            result = C_HIT_PASS_THROUGH;
        }
        else if (damage > C_WEAPON_EPSILON)
        {
            // Share of the damage that armour lets through, mapped to 0.25 to 1. Damage 40 against
            // armour 10 gives 0.75 * 0.75 + 0.25 = 0.8125; armour at or above the damage gives
            // 0.25.
            const double t = std::clamp((damage - armor) / damage, 0.0f, 1.0f) * 0.75 + 0.25;
            const double speed = projectile->m_velocity.length();
            // Points back along the flight. The speed test avoids dividing by zero for a shot at
            // rest.
            const SVec3DD toShooter = speed > 0.0 ? projectile->m_velocity.scaled(-1.0 / speed) : SVec3DD(0.0, 0.0, 0.0);
            const SVec3DD surfaceNormal(normal);
            // Cosine between the way back and the surface normal: 1 for a head-on hit, near 0 for
            // a grazing one.
            const double e = toShooter.dot(surfaceNormal);
            // The chance to bounce is 1 - |e| * t. With t at 0.8125 a head-on hit bounces in about
            // 19 of 100 cases, a shallow one with e at 0.2 in about 84.
            if (randomFraction() >= std::fabs(e) * t)
            {
                if (effects != nullptr)
                {
                    // Has to come before the velocity is changed, since the effect is given the
                    // incoming one.
                    effects->generateImpactEffect(SVec3DF(projectile->m_velocity), actorID, point, normal,
                                                  entry.m_bounceEffect.getID(), entry.m_bounceEffectScale,
                                                  entry.m_bounce);
                }
                // Mirrors the flight about the normal. Coming in along (-0.6, -0.8, 0) on a normal
                // of (0, 1, 0), e is 0.8 and the shot leaves along (-0.6, 0.8, 0).
                const SVec3DD away = (surfaceNormal.scaled(2.0 * e) - toShooter).normalized();
                // The look-at rotation needs an up vector that is not parallel to the direction,
                // so steep shots switch from y to x.
                const SVec3DF up = std::fabs(away.y) >= 0.9 ? SVec3DF(1.0f, 0.0f, 0.0f) : SVec3DF(0.0f, 1.0f, 0.0f);
                projectile->m_orientation =
                    SQuaternionF(SMatrix44F::lookAtRotation(SVec3DF(0.0f, 0.0f, 0.0f), SVec3DF(away), up));
                projectile->m_velocity = away.scaled(speed);
                CApplication* application = client->m_application.get();
                CPhysics* physics = application != nullptr ? application->m_physics.get() : nullptr;
                // Without physics the default step applies and the fraction is 0, which draws the
                // shot at its starting point.
                const double step = physics != nullptr ? physics->getTimeStep() : C_PHYSICS_STEP;
                const double fraction = physics != nullptr ? physics->getInterpolation() : 0.0;
                const SVec3DD start = point + surfaceNormal.scaled(C_BOUNCE_LIFT);
                const SVec3DD next = start + projectile->m_velocity.scaled(step);
                // All three positions are replaced together, so that drawing does not blend from a
                // point before the bounce. At speed 900 and a step of 1/60 the next point is 15
                // units on, and a fraction of 0.5 draws it at 7.5.
                projectile->setPositions(start, SVec3DD::lerp(start, next, fraction), next);
                // Returns here because the bounce effect has replaced the ordinary impact effect
                // below.
                return C_HIT_BOUNCE;
            }
        }
    }
    // Reached by both stopped and passing shots, with the entry's normal effect.
    if (effects != nullptr)
    {
        effects->generateImpactEffect(SVec3DF(projectile->m_velocity), actorID, point, normal, entry.m_effect.getID(),
                                      entry.m_scale, entry.m_bounce);
    }
    return result;
}

// Must run while the slot still holds the projectile, because weapon, position and orientation are
// read from it. Shots that end at their predicted impact skip this, as the update empties their
// slots directly.
void CClientWeaponManager::onProjectileRemoved(std::uint32_t projectileID)
{
    ORVANE_ASSERT_TEXT(projectileID < 1000000, "projectileID < 1000000");
    CClient* client = clientOfWeaponManager(this);
    CClientEffectManager* effects = effectsOf(client);
    // A null client gives null effects too, so the client can be dereferenced from here on.
    if (effects == nullptr)
    {
        return;
    }
    // The manager lock before the client lock, as everywhere in the weapon code.
    TLockGuard guard(m_lock);
    std::lock_guard<std::recursive_mutex> clientGuard(client->m_gameLock);
    CGameProjectile* projectile = projectileID < m_projectiles.getSize() ? m_projectiles[projectileID].get() : nullptr;
    const CClientWeapon* weapon = projectile != nullptr ? getClientWeapon(projectile->m_weaponID) : nullptr;
    if (weapon == nullptr)
    {
        return;
    }
    // The weapon's metal impact effect doubles as the expiry effect; a weapon that names none
    // expires without a trace.
    const SWeaponImpact& metal = weapon->m_impacts[static_cast<std::uint32_t>(TImpactMaterial::Metal)];
    if (!isNamed(metal.m_effect))
    {
        return;
    }
    // Placed in world space at the position last drawn, with no parent node, and drifting on at
    // half the shot's velocity.
    effects->generateEffect(metal.m_effect.getID(), projectile->m_renderPosition, projectile->m_orientation,
                            projectile->m_velocity.scaled(0.5), metal.m_scale, nullptr, true, 0.0f, 1.0f);
}

CRefPtr<CGameChaff> CClientWeaponManager::spawnChaff(const SVec3DD& position, const SQuaternionF& orientation,
                                                     const SVec3DD& velocity, float lifeTime)
{
    CRefPtr<CGameChaff> chaff = CGameWeaponManager::spawnChaff(position, orientation, velocity, lifeTime);
    CClient* client = clientOfWeaponManager(this);
    auto* clientChaff = dynamic_cast<CClientChaff*>(chaff.get());
    if (client == nullptr || clientChaff == nullptr)
    {
        return chaff;
    }
    const CKorvessa::SGameLocks locks = _lockWithClient(client);
    // Brings the visual up to date at once instead of waiting for the next frame's update, before
    // the effect is hung on the node.
    clientChaff->updateVisual();
    if (CClientEffectManager* effects = effectsOf(client))
    {
        static const CNameTag s_chaff("Chaff");
        // Zero position and default orientation, because the effect is parented to the chaff's
        // node and moves with it.
        effects->generateEffect(s_chaff.getID(), SVec3DD(0.0, 0.0, 0.0), SQuaternionF(), SVec3DD(0.0, 0.0, 0.0), 1.0f,
                                clientChaff->m_node.get(), true, 0.0f, 1.0f);
    }
    return chaff;
}
