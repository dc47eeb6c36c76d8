/*
 * Turns effect requests into particles, lights, sounds, camera shakes and smog. load fills a map
 * keyed by name tag id; after that a request runs through createEffect at once, or waits in
 * m_pending until update has counted its delay down. createEffect settles position, size on screen
 * and culling, then passes the same request to one helper each for particles, light and sound.
 * Smoke and smog work differently: they spawn single particles in persistent instances that
 * _fedEmitter looks up. The client's m_gameLock covers creation and feeding, while m_bumpsLock
 * covers the list of recent shrapnel bumps.
 */
#include "Client/Effects/CClientEffectManager.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/CClientSceneComponent.h"
#include "Client/ClientCamera.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightFadeComponent.h"
#include "ISceneGraph/Components/CVelocityComponent.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleMotionBehaviors.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleVelocityBehaviors.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CSceneResource.h"
#include "ISound/C3DSound.h"
#include "ISound/C3DSoundComponent.h"
#include "ISound/CSound.h"
#include "Platform/Win32/CKeyboardState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // The float machine epsilon, used throughout as the limit below which a delay, power, gain or
    // range counts as zero.
    constexpr float C_EFFECT_EPSILON = 1.1920929e-7f;
    // 1 / (4 pi): power times this is the quantity per unit of solid angle when the light spreads
    // over a full sphere.
    constexpr double C_INVERSE_FULL_SPHERE = 0.0795775;
    // Light quantity at which the flash's visible radius ends.
    constexpr double C_VISIBLE_QUANTITY = 4096.0;
    // Screen coverage from which an effect shakes the camera.
    constexpr float C_VIBRATION_COVERAGE = 0.1f;
    // Lowest m_shadowQuality at which flashes cast shadows.
    constexpr std::uint32_t C_SHADOW_QUALITY = 3;
    constexpr float C_SHADOW_OCCLUSION = 5000.0f;
    constexpr float C_SHADOW_POWER = 1.0f;
    constexpr float C_SHADOW_MIN_RATE = 0.1f;
    constexpr float C_SHADOW_MAX_RATE = 0.02f;
    // Sounds quieter than this, or not starting, playing, pausing or stopping, do not count as duplicates.
    constexpr float C_DUPLICATE_MIN_VOLUME = 0.1f;
    constexpr std::uint32_t C_DUPLICATE_STATES = (1u << static_cast<std::uint32_t>(TSoundState::Starting)) |
                                                 (1u << static_cast<std::uint32_t>(TSoundState::Playing)) |
                                                 (1u << static_cast<std::uint32_t>(TSoundState::Pausing)) |
                                                 (1u << static_cast<std::uint32_t>(TSoundState::Stopping));
    constexpr int C_KEY_F5 = 0x74;
    // Shrapnel that bumps the ship: a short jolt that fades quickly, and its clink.
    constexpr double C_BUMP_FALLOFF = 0.1;
    constexpr float C_BUMP_LACUNARITY = 2.0f;
    constexpr float C_BUMP_H = 0.5f;
    constexpr float C_BUMP_FREQUENCY = 1.0f;
    constexpr float C_BUMP_DURATION = 0.25f;
    // This exponent and the fraction below also shape the shakes that createEffect starts, not
    // just the bumps.
    constexpr float C_FADE_OUT_EXPONENT = 2.0f;
    constexpr float C_FADE_IN_FRACTION = 0.1f;
    constexpr const char* C_BUMP_SOUND = "CollisionShrapnel";
    // Smog particles asked for by one occurrence of an effect with "Smog", and near a fight.
    constexpr std::uint32_t C_SMOG_BURST = 16;
    // Full width of the random offset, so each axis moves by -0.6 to 0.6.
    constexpr double C_SMOG_SPREAD = 1.2;
    // 0.3 squared: compared with squared distances to save the root.
    constexpr double C_SMOG_MIN_DISTANCE_SQUARED = 0.09;
    constexpr float C_SMOG_DRIFT = 0.03f;
    constexpr double C_SMOG_CARRY = 0.25;
    constexpr float C_SMOG_SIZE = 0.65f;
    constexpr float C_SMOG_LIFETIME = 30.0f;
    constexpr float C_SMOG_LIFETIME_SPREAD = 10.0f;
    // 10 squared, again for squared distances.
    constexpr double C_SMOG_FIGHT_RANGE_SQUARED = 100.0;
    constexpr std::uint32_t C_SMOG_FIGHT_CHANCE = 10;
    // Lights weaker than this leave the smog unlit; the ambient part of the sunlight on it.
    constexpr float C_SMOG_LIGHT_THRESHOLD = 1.0e8f;
    constexpr float C_SMOG_AMBIENT = 0.3f;
    // Per graphics quality 0 to 3.
    constexpr float C_CONTRAIL_LIFETIMES[4] = {0.0f, 4.0f, 7.5f, 10.0f};
    constexpr float C_DAMAGE_SMOKE_LIFETIMES[4] = {1.5f, 2.5f, 3.75f, 5.0f};
    // Factors on the lifetime a particle spawns with, unlike the two tables above, which replace
    // it. In all three, 0 means that nothing is spawned at that quality.
    constexpr float C_WEAPON_SMOKE_FACTORS[4] = {0.0f, 0.5f, 0.8f, 1.0f};
    // Shrapnel keeps clear of the player's ship by this share of its size and brakes in air.
    constexpr float C_SHRAPNEL_REACH = 0.35f;
    constexpr float C_SHRAPNEL_FRICTION = 0.005f;
    constexpr const char* C_DEFAULT_DEATH_EFFECT = "SmallShipExplosion";
    constexpr double C_SHRAPNEL_SPREAD = 0.01;
    // With the spread below, the random explosion scale runs from 0.66 to 1.33.
    constexpr float C_DEATH_SCALE_BASE = 0.66f;
    constexpr float C_DEATH_SCALE_SPREAD = 0.67f;
    constexpr std::uint32_t C_MAX_IMPACT_ACTOR = 100000;
    constexpr double C_SPARKS_RIGHT_ANGLE = 1.5707963267948966;

    // rand() / 32767, the C runtime's fraction.
    float effectFraction()
    {
        return static_cast<float>(Orvane::Engine::rand()) / 32767.0f;
    }

    // A child's text, or the default for a missing or empty one.
    CString effectTextOr(CXMLNode* element, const char* name, const char* defaultValue)
    {
        const CString& value = element->getChild(name)->getValue();
        return value.isEmpty() ? CString(defaultValue) : value;
    }

    // Both 0 and 0xFFFFFFFF stand for no name, so either one switches an effect or sound off.
    bool isValidTag(std::uint32_t id)
    {
        return id != 0 && id != 0xFFFFFFFFu;
    }

    CScene* sceneOf(CApplication* application)
    {
        return application != nullptr ? application->m_scene.get() : nullptr;
    }
} // namespace

void SClientEffectHandles::clear()
{
    m_sound = nullptr;
    m_light = nullptr;
    m_instance = nullptr;
}

CClientEffectManager::CClientEffectManager(CClient* owner) : m_owner(owner)
{
    m_effects.reserve(8);
    m_effects.max_load_factor(1.0f);
    m_vibrator = CRefPtr<CClientCameraVibrator>::adopt(new CClientCameraVibrator(this));
}

CClientEffectManager::~CClientEffectManager()
{
    m_pending.clear();
    m_bumps.clear();
    // If the manager holds the last reference to an effect, this runs its destructor, which takes
    // the persistent instance out of the scene tree.
    m_effects.clear();
    m_vibrator = nullptr;
}

// Null when the client is gone or has no application; callers have to check.
CApplication* CClientEffectManager::getApplication() const
{
    CClient* client = m_owner.get();
    return client != nullptr ? client->m_application.get() : nullptr;
}

// False only for a missing file. Elements without a name or with an unknown particle system are
// skipped and the rest still load.
bool CClientEffectManager::load(const CString& path)
{
    if (!CFileUtils::exists(path))
    {
        logPrint("Cannot locate effects list '%s'\n", path.getBuffer());
        return false;
    }
    CXML document(path);
    // The elements belong to document, so these pointers must not outlive this call.
    CArray<CXMLNode*> elements = document.getRoot()->getChildren("Effect");
    for (std::uint64_t i = 0; i < elements.getSize(); ++i)
    {
        CXMLNode* element = elements[i];
        const CString& name = element->getChild("Name")->getValue();
        if (name.isEmpty())
        {
            continue;
        }
        const CNameTag tag(name);
        auto effect = CRefPtr<CClientEffect>::adopt(new CClientEffect(this, tag.getID(), tag.getString()));
        if (!effect->readXML(element))
        {
            continue;
        }
        // A later name that differs only in case has the same id: the first definition stays.
        m_effects.emplace(tag.getID(), effect);
        logPrint("Added effect %d: %s\n", static_cast<std::int32_t>(tag.getID()), effect->m_name.getBuffer());
    }
    // Only after the loop, because the hooks look the two effects up in m_effects.
    _hookShrapnel("ShrapnelSmall");
    _hookShrapnel("ShrapnelBig");
    return true;
}

// Sets the callback on the "Shrapnel" emitter of the effect's particle system, so that particles
// near the ship reach onShrapnelBump. A missing effect, emitter or behavior is logged and leaves
// the effect itself usable.
void CClientEffectManager::_hookShrapnel(const char* effectName)
{
    CRefPtr<CClientEffect> effect = findEffect(CNameTag(effectName).getID());
    CParticleSystem* system = effect ? effect->m_particleSystem.get() : nullptr;
    CRefPtr<CParticleEmitter> emitter = system != nullptr ? system->findEmitter(CNameTag("Shrapnel")) : nullptr;
    if (!emitter)
    {
        logPrint("Warning: no shrapnel particle emitter found\n");
        return;
    }
    CParticleBehavior* behavior = emitter->findBehavior(CNameTag("CameraRepulsor"));
    if (behavior == nullptr)
    {
        logPrint("Warning: cannot find camera repulsor in shrapnel particle effect\n");
        return;
    }
    auto* camBehavior = dynamic_cast<CParticleWorldAttractorBehavior*>(behavior);
    ORVANE_ASSERT_TEXT(camBehavior != nullptr, "camBehavior != nullptr");
    if (camBehavior == nullptr)
    {
        return;
    }
    // The callback is stored in the behavior, which can outlive the manager. A weak pointer turns
    // late calls into no-ops, and a strong one would keep the manager alive.
    CWeakPtr<CClientEffectManager> manager(this);
    camBehavior->m_onParticleInRange = [manager](std::uint32_t index, SParticle* particle)
    {
        if (CClientEffectManager* owner = manager.get(); owner != nullptr && particle != nullptr)
        {
            owner->onShrapnelBump(index, *particle);
        }
    };
}

// Null for an unknown id.
CRefPtr<CClientEffect> CClientEffectManager::findEffect(std::uint32_t effectID) const
{
    auto found = m_effects.find(effectID);
    return found != m_effects.end() ? found->second : CRefPtr<CClientEffect>();
}

void CClientEffectManager::generateEffect(std::uint32_t effectID, const SVec3DD& position,
                                          const SQuaternionF& orientation, const SVec3DD& velocity, float scale,
                                          CTransformNode* node, bool cull, float delay, float soundGain)
{
    SClientEffectInstance request =
        SClientEffectInstance::make(effectID, position, orientation, velocity, scale, node, cull, delay, soundGain);
    // A request without delay is created on the spot and its handles are dropped. Callers that
    // need the light, sound or instance use generateEffectNow instead.
    if (delay < C_EFFECT_EPSILON)
    {
        SClientEffectHandles handles;
        createEffect(request, handles);
        return;
    }
    m_pending.add(std::move(request));
}

// The request carries no velocity, so the created nodes do not drift, and no delay, so the handles
// are filled on return.
bool CClientEffectManager::generateEffectNow(std::uint32_t effectID, const SVec3DD& position,
                                             const SQuaternionF& orientation, float scale, CTransformNode* node,
                                             bool cull, float soundGain, SClientEffectHandles& handles)
{
    return createEffect(SClientEffectInstance::make(effectID, position, orientation, SVec3DD(0.0, 0.0, 0.0), scale, node,
                                                    cull, 0.0f, soundGain),
                        handles);
}

// True means that the request passed every check, not that each handle is set: an effect without a
// particle system, or whose sound is out of earshot, still returns true with that handle null.
bool CClientEffectManager::createEffect(const SClientEffectInstance& request, SClientEffectHandles& handles)
{
    CClient* client = m_owner.get();
    CApplication* application = getApplication();
    if (client == nullptr || application == nullptr)
    {
        return false;
    }
    // Without a weapon manager, or with m_projectileEffects at 0, no effect is created here at
    // all.
    auto* weapons = dynamic_cast<CClientWeaponManager*>(client->m_weaponManager.get());
    if (weapons == nullptr || weapons->m_projectileEffects == 0)
    {
        return false;
    }
    CRefPtr<CClientEffect> effect = findEffect(request.m_effectID);
    if (!effect)
    {
        logPrint("Warning: cannot generate effect '%s', does not exist in effect manager\n",
                 CNameTag::fromID(request.m_effectID).getString().getBuffer());
        return false;
    }
    // The returns above leave the caller's handles untouched; from here on they hold only what
    // this request creates, and a culled request leaves them empty.
    handles.clear();

    // With a node, m_position is in the node's space. Distance, gravity and audibility need the
    // world position, while the created nodes keep the local one.
    SVec3DD worldPosition = request.m_position;
    if (request.m_node)
    {
        worldPosition = request.m_node->getWorldMatrix().transformPoint(request.m_position);
    }
    // Placed before the culling test, so the smog appears even when the flash is too small to be
    // worth creating.
    if (effect->m_smog)
    {
        for (std::uint32_t i = 0; i < C_SMOG_BURST; ++i)
        {
            addBattleSmog(worldPosition, request.m_velocity);
        }
    }

    const double power = effect->m_lightPower;
    const double scale = request.m_scale;
    // The distance at which the quantity has fallen to m_lightMinQuantity, unless the definition
    // sets a cutoff. With power * C_INVERSE_FULL_SPHERE = 20480 and a minimum of 2048 it is
    // sqrt(10 - 1) = 3 times the scale. max keeps the root real for weak lights, whose range
    // becomes 0.
    const double range =
        effect->m_lightCutoff > C_EFFECT_EPSILON
            ? effect->m_lightCutoff * scale
            : std::sqrt(std::max(power * C_INVERSE_FULL_SPHERE / effect->m_lightMinQuantity - 1.0, 0.0)) * scale;
    // The same formula for a fixed quantity, times 0.001. The example above gives sqrt(5 - 1) *
    // 0.001 = 0.002 times the scale. Below a power of about 51472 it is 0, and such an effect does
    // not shake the camera.
    const double visibleRadius =
        std::sqrt(std::max(power * C_INVERSE_FULL_SPHERE / C_VISIBLE_QUANTITY - 1.0, 0.0)) * 0.001 * scale;
    float coverage = 0.0f;
    if (CCamera* camera = refreshedCamera(application))
    {
        auto* perspective = dynamic_cast<CPerspectiveCamera*>(camera);
        const double fov = perspective != nullptr ? perspective->getFov() : 1.5707964;
        const double distance = camera->getWorldPosition().distance(worldPosition);
        // Angle of the visible radius as a share of half the field of view. A radius of a tenth of
        // the distance at a field of view of pi / 2 gives 0.0997 / 0.785 = 0.127, enough to shake
        // the camera. Without a camera the coverage stays 0.
        coverage = static_cast<float>(std::atan(visibleRadius / distance) / (fov * 0.5));
    }
    // Coverage is derived from the light, so an effect without light power cannot be judged by it
    // and is not culled here.
    if (request.m_cull && coverage < application->m_lightFadeStart && power > C_EFFECT_EPSILON)
    {
        return false;
    }

    // Recursive, because generateImpactEffect already holds this lock when it gets here through
    // generateEffectNow.
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    if (coverage >= C_VIBRATION_COVERAGE && effect->m_vibrationAmplitude > C_EFFECT_EPSILON)
    {
        // The definition's size and duration are factors: the shake reaches in proportion to the
        // visible radius and lasts in proportion to the flash.
        m_vibrator->addVibrationAt(
            worldPosition, effect->m_vibrationSize * visibleRadius, effect->m_vibrationLacunarity,
            effect->m_vibrationRoughness, effect->m_vibrationFrequency, effect->m_vibrationAmplitude,
            effect->m_vibrationDuration * effect->m_lightDuration, C_FADE_OUT_EXPONENT, C_FADE_IN_FRACTION);
    }
    if (effect->m_particleSystem)
    {
        _createParticles(*effect, request, worldPosition, handles);
    }
    if (power > C_EFFECT_EPSILON)
    {
        _createLight(*effect, request, range, handles);
    }
    if (isValidTag(effect->m_soundName))
    {
        _createSound(*effect, request, worldPosition, handles);
    }
    return true;
}

// Puts a new node under the request's node or, without one, under the scene root. Position and
// orientation must be set before, since the node may be drawn once it is in the tree.
void CClientEffectManager::_attach(CTransformNode* node, const SClientEffectInstance& request)
{
    CApplication* application = getApplication();
    CScene* scene = sceneOf(application);
    CSceneNode* parent = request.m_node ? static_cast<CSceneNode*>(request.m_node.get())
                                        : static_cast<CSceneNode*>(application->m_sceneRoot.get());
    // Only a free node gets its own motion; one under a request's node already moves with it.
    if (!request.m_node && request.m_velocity.length() > C_EFFECT_EPSILON && scene != nullptr)
    {
        node->addComponent(CRefPtr<CVelocityComponent>::adopt(new CVelocityComponent(scene, request.m_velocity)).get());
    }
    // Without a parent the node stays out of the tree and only the caller's handle refers to it.
    if (parent == nullptr)
    {
        return;
    }
    // From an entity-system job the node joins the tree at the start of the next scene update.
    if (scene != nullptr)
    {
        scene->requestAddChild(parent, node);
    }
    else
    {
        parent->addChild(node);
    }
}

// Needs effect.m_particleSystem, which createEffect has checked. Each call makes its own unnamed
// instance, separate from the effect's persistent one.
void CClientEffectManager::_createParticles(const CClientEffect& effect, const SClientEffectInstance& request,
                                            const SVec3DD& worldPosition, SClientEffectHandles& handles)
{
    CRefPtr<CParticleSystemInstance> instance =
        effect.m_particleSystem->createInstance(CNameTag::fromID(CNameTag::UnnamedID));
    instance->m_detachWhenDone = true;
    instance->setPosition(request.m_position);
    instance->setOrientation(request.m_orientation);
    instance->setScale(effect.m_scale * request.m_scale);
    instance->m_distanceSortOffset = effect.m_distanceSortOffset;
    _attach(instance.get(), request);

    // Stays zero unless the player is viewing a planet.
    instance->m_gravity = SVec3DF(0.0f, 0.0f, 0.0f);
    CClient* client = m_owner.get();
    const std::int32_t planetID = client->m_player != nullptr ? client->m_player->m_viewedPlanetID.load() : -1;
    CMyEntity* planet = planetID != -1 && client->m_actorManager != nullptr
                            ? client->m_actorManager->getActor(static_cast<std::uint32_t>(planetID))
                            : nullptr;
    CPlanetComponent* planetComp = planet != nullptr ? *planet->getComponent<CPlanetComponent>() : nullptr;
    if (planetComp != nullptr)
    {
        // Taken once, at the place of creation; the instance keeps this vector even if it moves.
        const SVec3DD gravity = planetComp->computeGravity(worldPosition, 1.0);
        const SMatrix44D& inverse = instance->getInverseWorldMatrix();
        // Brings the world vector into the instance's space with the 3 x 3 part only, since a
        // direction has no position. The inverse also divides by the scale: at scale 2 a gravity
        // of 10 becomes 5 local units, which the instance's scale makes 10 again.
        instance->m_gravity = SVec3DF(
            static_cast<float>(gravity.x * inverse(0, 0) + gravity.y * inverse(1, 0) + gravity.z * inverse(2, 0)),
            static_cast<float>(gravity.x * inverse(0, 1) + gravity.y * inverse(1, 1) + gravity.z * inverse(2, 1)),
            static_cast<float>(gravity.x * inverse(0, 2) + gravity.y * inverse(1, 2) + gravity.z * inverse(2, 2)));
    }
    handles.m_instance = instance;
}

void CClientEffectManager::_createLight(const CClientEffect& effect, const SClientEffectInstance& request, double range,
                                        SClientEffectHandles& handles)
{
    CApplication* application = getApplication();
    CScene* scene = sceneOf(application);
    if (scene == nullptr)
    {
        return;
    }
    const double scale = request.m_scale;
    CRefPtr<CPointLight> light = scene->getResourceManager()->createPointLight();
    light->setSpectrum(effect.m_lightColor);
    // Power grows with the square of the scale while the range grows linearly. At scale 2, four
    // times the power at twice the distance gives the same brightness, so a larger flash keeps its
    // look.
    light->setPower(effect.m_lightPower * scale * scale);
    light->setRange(range);
    light->updateVolume();
    // Row 1 is the request's up axis; the light is lifted along it so that it need not sit exactly
    // at the point of the effect.
    const SVec3DF up = request.m_orientation.toMatrix().getRowXYZ(1);
    light->setPosition(request.m_position + SVec3DD(up).scaled(effect.m_lightOffset * scale));
    light->setFadeStart(application->m_lightFadeStart);
    light->setFadeEnd(application->m_lightFadeEnd);
    if (effect.m_lightShadows > 0 && application->m_shadowQuality >= static_cast<std::int32_t>(C_SHADOW_QUALITY))
    {
        light->enableShadows();
        // m_lightShadows is both the switch and the resolution of the shadow map.
        light->setShadowMapResolution(effect.m_lightShadows);
        light->setOcclusionFactor(C_SHADOW_OCCLUSION);
        light->setShadowResolutionPower(C_SHADOW_POWER);
        light->setShadowUpdateRates(C_SHADOW_MIN_RATE, C_SHADOW_MAX_RATE);
    }
    // The fade component is given the flash's duration and is set to remove the light at its end,
    // so nothing else here tracks the light's life.
    auto fade = CRefPtr<CLightFadeComponent>::adopt(new CLightFadeComponent(scene, effect.m_lightDuration));
    fade->m_fadePower = 1.0f;
    fade->m_removeAtEnd = true;
    light->addComponent(fade.get());
    _attach(light.get(), request);
    handles.m_light = light;
}

// True when enough similar sounds are already active within m_duplicateRange of the position. With
// the default m_maxDuplicates of 1 a single match blocks the next one; a value of 0 blocks every
// sound that has a range. Needs a valid m_audioManager, which _createSound checks.
bool CClientEffectManager::_tooManyDuplicates(const CClientEffect& effect, const SVec3DD& position) const
{
    CClient* client = m_owner.get();
    CSound* sounds = client->m_audioManager->getSoundManager();
    if (sounds == nullptr)
    {
        return false;
    }
    std::uint32_t count = 0;
    // Searched by the name from the definition, without the random number that _createSound
    // appends.
    sounds->findSounds(position, effect.m_duplicateRange, C_DUPLICATE_MIN_VOLUME,
                       SVec2DF(0.0f, effect.m_duplicateLength), CNameTag::fromID(effect.m_soundName).getString(),
                       C_DUPLICATE_STATES, &count);
    return count >= effect.m_maxDuplicates;
}

// Runs the tests for audibility, duplicates and gain before anything is created, and leaves
// handles.m_sound null when one of them fails.
void CClientEffectManager::_createSound(const CClientEffect& effect, const SClientEffectInstance& request,
                                        const SVec3DD& worldPosition, SClientEffectHandles& handles)
{
    CClient* client = m_owner.get();
    CClientAudioManager* audio = client->m_audioManager.get();
    if (audio == nullptr)
    {
        return;
    }
    CString name = CNameTag::fromID(effect.m_soundName).getString();
    if (effect.m_soundPostfixCount != -1)
    {
        // A count of 3 picks one of the suffixes 0, 1 and 2. Raising 0 to 1 avoids a division by
        // zero and gives the suffix 0.
        const int count = std::max(effect.m_soundPostfixCount, 1);
        CString number;
        number.format("%d", std::rand() % count);
        name += number;
    }
    const CNameTag tag(name);
    if (!audio->isAudible(tag, worldPosition, 1.0))
    {
        return;
    }
    // A range of 0 turns the duplicate limiter off.
    if (effect.m_duplicateRange > C_EFFECT_EPSILON && _tooManyDuplicates(effect, worldPosition))
    {
        return;
    }
    // Written as a negated test so that a NaN gain is rejected too.
    if (!(request.m_soundGain > C_EFFECT_EPSILON))
    {
        return;
    }
    const SVec3DD zero(0.0, 0.0, 0.0);
    // A sound on a node starts at the origin because the component added below ties it to the
    // node; a free one is placed in the world directly.
    CRefPtr<C3DSound> sound = request.m_node
                                  ? audio->create3DSound(tag.getID(), zero, zero, false, true)
                                  : audio->create3DSound(tag.getID(), worldPosition, request.m_velocity, false, true);
    if (!sound)
    {
        return;
    }
    const SVec2DF distances = sound->getDistanceRange();
    // Scales both ends of the range, so the sound carries further or less far with the same shape
    // of falloff.
    sound->setDistanceRange(SVec2DF(distances.x * effect.m_distRangeScale, distances.y * effect.m_distRangeScale));
    // The sound's setter accepts [0, 1] only; a loud definition at a high request gain is as loud as it gets.
    sound->setVolume(std::clamp(effect.m_gain * request.m_soundGain, 0.0f, 1.0f));
    if (request.m_node)
    {
        request.m_node->addComponent(
            CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), sound->isLooping())).get());
    }
    sound->setVelocity(request.m_velocity);
    // Last, so that range, volume and velocity already apply when the sound starts.
    sound->play();
    handles.m_sound = sound;
}

// Once per frame: due requests first, then the bump timers, the camera shake and the values that
// smog and shrapnel take from the current scene.
void CClientEffectManager::update(float dt)
{
    for (std::uint64_t i = 0; i < m_pending.getSize();)
    {
        SClientEffectInstance& request = m_pending[i];
        request.m_delay = std::max(request.m_delay - dt, 0.0f);
        // A waiting request drifts with its velocity, so a delayed explosion appears where the
        // wreck has moved to. With a delay of 0.05 and steps of 0.02 it fires in the third update,
        // moved by 0.06 times its velocity.
        request.m_position += request.m_velocity.scaled(static_cast<double>(dt));
        if (request.m_delay < C_EFFECT_EPSILON)
        {
            SClientEffectHandles handles;
            createEffect(request, handles);
            // i stays as it is, because after the removal another waiting request, if there is
            // one, can be at this index.
            m_pending.removeAt(i);
            continue;
        }
        ++i;
    }
    {
        // onShrapnelBump adds to this list from worker threads.
        std::lock_guard<std::mutex> guard(m_bumpsLock);
        for (std::uint64_t i = 0; i < m_bumps.getSize(); ++i)
        {
            m_bumps[i].m_time -= dt;
            if (m_bumps[i].m_time <= 0.0f)
            {
                m_bumps.removeAt(i);
                break;
            }
        }
    }
    m_vibrator->update(dt);
    _lightBattleSmog();
    _steerShrapnel("ShrapnelSmall");
    _steerShrapnel("ShrapnelBig");
    // The high bit means that the key is down now, so the usage is logged in every frame while it
    // is held.
    if ((Orvane::Platform::getAsyncKeyState(C_KEY_F5) & 0x8000) != 0)
    {
        _logParticleUsage();
    }
}

// Counts enabled instances and their live particles per particle system over the whole scene, and
// logs one line for each system and a total.
void CClientEffectManager::_logParticleUsage()
{
    CApplication* application = getApplication();
    CScene* scene = sceneOf(application);
    if (scene == nullptr)
    {
        return;
    }
    CArray<CSceneNode*> nodes;
    scene->getRootNode()->getNodesByType(CSceneResource::ParticleSystemInstanceBit, nodes, true);
    struct SUsage
    {
        CString name;
        std::int32_t instances = 0;
        std::int32_t particles = 0;
    };
    // Keyed by the system's name id, so instances of one system add up; the lines come out in
    // order of id, not of name.
    std::map<std::uint32_t, SUsage> groups;
    std::int32_t instances = 0;
    std::int32_t particles = 0;
    for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
    {
        auto* instance = dynamic_cast<CParticleSystemInstance*>(nodes[i]);
        if (instance == nullptr || !instance->isEnabled() || instance->getSystem() == nullptr)
        {
            continue;
        }
        CParticleSystem* system = instance->getSystem();
        SUsage& usage = groups[system->getName().getID()];
        usage.name = system->getName().getString();
        const auto live = static_cast<std::int32_t>(instance->getLiveParticleCount());
        ++usage.instances;
        usage.particles += live;
        ++instances;
        particles += live;
    }
    logPrint("Particle systems usage:\n");
    for (const auto& [id, usage] : groups)
    {
        logPrint("    %s -> %d instances, %d particles\n", usage.name.getBuffer(), usage.instances, usage.particles);
    }
    logPrint("    Total: %d indices, %d particles\n", instances, particles);
}

// Called for a shrapnel particle within reach of the ship: shakes the camera and plays a clink. A
// particle index that is still in m_bumps is ignored, otherwise a particle that stays in range
// would bump again in each frame.
void CClientEffectManager::onShrapnelBump(std::uint32_t particleIndex, const SParticle& particle)
{
    CClient* client = m_owner.get();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player == nullptr || player->m_controlledActorID == CClientPlayer::C_NONE || client->m_actorManager == nullptr)
    {
        return;
    }
    // Checked and recorded at once: two workers may bump the same particle index of two instances.
    std::unique_lock<std::mutex> bumps(m_bumpsLock);
    for (std::uint64_t i = 0; i < m_bumps.getSize(); ++i)
    {
        if (m_bumps[i].m_particle == particleIndex)
        {
            return;
        }
    }
    CMyEntity* actor = client->m_actorManager->getActor(player->m_controlledActorID);
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    CParticleSystemInstance* instance =
        particle.m_emitter != nullptr ? particle.m_emitter->getSystemInstance() : nullptr;
    if (actorComp == nullptr || instance == nullptr)
    {
        return;
    }
    // The particle is in the instance's space, while the shake and the sound need world space.
    const SMatrix44D& world = instance->getWorldMatrix();
    const SVec3DD position = world.transformPoint(particle.m_position);
    const SVec3DF& v = particle.m_velocity;
    // Only the 3 x 3 part is applied, since a velocity must not pick up the instance's position.
    const SVec3DD velocity(v.x * world(0, 0) + v.y * world(1, 0) + v.z * world(2, 0),
                           v.x * world(0, 1) + v.y * world(1, 1) + v.z * world(2, 1),
                           v.x * world(0, 2) + v.y * world(1, 2) + v.z * world(2, 2));
    // The speed between ship and particle sets both the strength of the shake and the volume of
    // the clink, so a fragment drifting along with the ship is hardly felt.
    const auto speed = static_cast<float>((actorComp->getLinearVelocity() - velocity).length());
    // Added only once ship and instance are known, so a failed lookup does not block the index.
    // The entry starts with 1.0f of time, which update counts down.
    m_bumps.add(SClientShrapnelBump{particleIndex, 1.0f});
    // Released before the shake and the sound, so that update and other workers do not wait for
    // them.
    bumps.unlock();
    m_vibrator->addVibrationAt(position, C_BUMP_FALLOFF, C_BUMP_LACUNARITY, C_BUMP_H, C_BUMP_FREQUENCY, speed,
                               C_BUMP_DURATION, C_FADE_OUT_EXPONENT, C_FADE_IN_FRACTION);
    if (client->m_audioManager != nullptr)
    {
        CRefPtr<C3DSound> sound =
            client->m_audioManager->create3DSound(CNameTag(C_BUMP_SOUND).getID(), position, velocity, false, true);
        if (sound)
        {
            // The clink reaches full volume at a relative speed of 1.
            sound->setVolume(std::clamp(speed, 0.0f, 1.0f));
            sound->play();
        }
    }
}

// First emitter instance of an effect's persistent instance, or null. The pointer is not owned by
// the caller; it relies on the effect staying in m_effects.
CParticleEmitterInstance* CClientEffectManager::_fedEmitter(const char* effectName, const char* condition)
{
    CRefPtr<CClientEffect> effect = findEffect(CNameTag(effectName).getID());
    CParticleSystemInstance* instance = effect ? effect->m_instance.get() : nullptr;
    if (instance != nullptr && instance->getEmitterInstanceCount() > 0 && instance->getEmitterInstanceAt(0) != nullptr)
    {
        return instance->getEmitterInstanceAt(0);
    }
    // The smoke and smog functions come here under m_gameLock but _lightBattleSmog does not, so
    // the report list has its own lock. Each effect name is reported once, as feeding can happen
    // many times per frame.
    std::lock_guard<std::mutex> guard(m_reportLock);
    if (!m_reportedMissing[effectName])
    {
        m_reportedMissing[effectName] = true;
        ORVANE_ASSERT_TEXT(false, condition);
        logPrint("Warning: effect '%s' without its persistent instance, nothing is fed to it\n", effectName);
    }
    return nullptr;
}

// Spreads a ship's explosions over its bounding box and over the death duration, as its class's
// configuration asks. Position and orientation place the box in the world; all effects move on
// with the given velocity.
void CClientEffectManager::generateDeathEffects(std::uint32_t classIndex, const SVec3DD& position,
                                                const SMatrix44F& orientation, const SVec3DD& velocity,
                                                const SVec3DF& boxMin, const SVec3DF& boxMax)
{
    CClient* client = m_owner.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    const SActorClassEntry* classEntry = actors != nullptr ? actors->getActorClass(classIndex) : nullptr;
    ORVANE_ASSERT_TEXT(classEntry != nullptr, "classEntry != nullptr");
    if (classEntry == nullptr || classEntry->m_config == nullptr)
    {
        return;
    }
    CXMLNode* description = classEntry->m_config->getRoot();
    CXMLNode* clientHull = description->getChild("CClientHullComponent");
    const CString deathName = effectTextOr(clientHull, "DeathEffect", C_DEFAULT_DEATH_EFFECT);
    const CString coreName = clientHull->getChild("DeathCoreEffect")->getValue();
    const CString shrapnelName = clientHull->getChild("ShrapnelEffect")->getValue();
    const int explosions = clientHull->getChild("DeathExplosions")->getIntValue(1);
    const float deathScale = clientHull->getChild("DeathEffectScale")->getFloatValue(1.0f);
    const float coreScale = clientHull->getChild("DeathCoreEffectScale")->getFloatValue(1.0f);
    const float shrapnelScale = clientHull->getChild("ShrapnelEffectScale")->getFloatValue(1.0f);
    const float duration = description->getChild("CHullComponent")->getChild("DeathDuration")->getFloatValue(0.1f);

    const std::uint32_t deathEffect = CNameTag(deathName).getID();
    // An invalid death effect ends the whole sequence, including core and shrapnel.
    if (!isValidTag(deathEffect))
    {
        return;
    }
    const std::uint32_t coreEffect = coreName.isEmpty() ? 0 : CNameTag(coreName).getID();
    const std::uint32_t shrapnelEffect = shrapnelName.isEmpty() ? 0 : CNameTag(shrapnelName).getID();
    // Rotation from the argument with the translation in row 3, so that points of the box can be
    // taken to world space.
    SMatrix44D world(orientation);
    world(3, 0) = position.x;
    world(3, 1) = position.y;
    world(3, 2) = position.z;
    const SQuaternionF identity;
    if (isValidTag(coreEffect))
    {
        generateEffect(coreEffect, position, identity, velocity, coreScale, nullptr, false, 0.0f, 1.0f);
    }
    const SVec3DF size = boxMax - boxMin;
    for (int i = 0; i < explosions; ++i)
    {
        float fz = effectFraction();
        float fy = effectFraction();
        float fx = effectFraction();
        if (i == 0)
        {
            // The first explosion is the centre's, though its draws still happen.
            fx = fy = fz = 0.5f;
        }
        // Fractions 0 to 1 span the box: from -2 with a size of 4, 0.5 gives 0. The centre of the
        // box need not be the ship's origin.
        const SVec3DF local(boxMin.x + fx * size.x, boxMin.y + fy * size.y, boxMin.z + fz * size.z);
        const SVec3DD point = world.transformPoint(SVec3DD(local));
        const float scale = (effectFraction() * C_DEATH_SCALE_SPREAD + C_DEATH_SCALE_BASE) * deathScale;
        // The first explosion is immediate, the others start at random within the duration.
        const float delay = i == 0 ? 0.0f : effectFraction() * duration;
        generateEffect(deathEffect, point, identity, velocity, scale, nullptr, false, delay, 1.0f);
        if (shrapnelEffect != 0)
        {
            SVec3DD spread;
            spread.randomDirection(C_SHRAPNEL_SPREAD * shrapnelScale);
            // Uses the explosion's point and delay, so that the fragments leave together with it.
            // Only the shrapnel may be culled.
            generateEffect(shrapnelEffect, point, identity, velocity + spread, shrapnelScale, nullptr, true, delay,
                           1.0f);
        }
    }
}

// Creates an impact effect attached to the hit actor, turned between the surface normal and the
// reflected direction by blend, and shapes its sparks by the angle of the hit. direction may have
// any length but zero; normal is used as it is and must have unit length.
void CClientEffectManager::generateImpactEffect(const SVec3DF& direction, std::uint32_t actorID,
                                                const SVec3DD& hitPosition, const SVec3DF& normal,
                                                std::uint32_t effectID, float scale, float blend)
{
    ORVANE_ASSERT_TEXT(actorID < C_MAX_IMPACT_ACTOR, "actorID < 100000");
    CClient* client = m_owner.get();
    if (!isValidTag(effectID) || client == nullptr || client->m_actorManager == nullptr)
    {
        return;
    }
    // Held through the whole function so that the actor cannot change between the lookup and the
    // attachment; createEffect takes the same lock again.
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    CMyEntity* actor = client->m_actorManager->getActor(actorID);
    ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    if (actorComp == nullptr)
    {
        return;
    }
    SMatrix44D world(actorComp->getOrientation());
    const SVec3DD position = actorComp->getPosition();
    world(3, 0) = position.x;
    world(3, 1) = position.y;
    world(3, 2) = position.z;
    // The effect becomes a child of the actor's node, so the hit point has to be in the actor's
    // space.
    const SVec3DD localHit = world.inverse().transformPoint(hitPosition);

    const SVec3DF d = direction.normalized();
    // Cosine between the reversed direction and the normal: 1 for a head-on hit, 0 for a grazing
    // one.
    const float c = -d.dot(normal);
    // Mirrors the direction at the surface. A direction of (0.707, -0.707, 0) on a normal of (0,
    // 1, 0) has c = 0.707 and reflects to (0.707, 0.707, 0).
    const SVec3DF reflected = d + normal.scaled(2.0f * c);
    // A blend of 0 gives the normal and 1 the reflection; 0.5 in that example gives about (0.383,
    // 0.924, 0).
    const SVec3DF e = (normal.scaled(1.0f - blend) + reflected.scaled(blend)).normalized();
    // Perpendicular to e by construction, as the products -e.y * e.z and e.z * e.y cancel out. The
    // cross product then completes the axes, with e as the up axis.
    const SVec3DF v = SVec3DF(0.0f, -e.z, e.y).normalized();
    const SVec3DF x = e.cross(v).normalized();
    SMatrix44F basis;
    const SVec3DF rows[3] = {x, e, v};
    for (int r = 0; r < 3; ++r)
    {
        basis(r, 0) = rows[r].x;
        basis(r, 1) = rows[r].y;
        basis(r, 2) = rows[r].z;
    }
    // The basis is in world space; the inverse rotation makes it relative to the actor, whose node
    // will turn it back.
    const SMatrix44F relative = basis * SMatrix44F(world.withoutTranslation().inverse());
    CNodeComponent* nodeComp = *actor->getComponent<CNodeComponent>();
    SClientEffectHandles handles;
    if (!generateEffectNow(effectID, localHit, SQuaternionF(relative), scale,
                           nodeComp != nullptr ? nodeComp->m_node.get() : nullptr, true, 1.0f, handles) ||
        !handles.m_instance)
    {
        return;
    }
    CRefPtr<CParticleEmitterInstance> sparks = handles.m_instance->findEmitterInstance(CNameTag("Sparks"));
    if (!sparks)
    {
        return;
    }
    // The instance's own copy: other impacts of the same system keep their cones.
    CRefPtr<CParticleBehavior> behavior = sparks->getBehavior(CNameTag("SparksConeVelocity"));
    auto* coneVel = dynamic_cast<CParticleConeVelocityBehavior*>(behavior.get());
    ORVANE_ASSERT_TEXT(coneVel != nullptr, "coneVel != nullptr");
    if (coneVel == nullptr)
    {
        return;
    }
    // The clamp keeps rounding just above 1 from making acos return NaN.
    const double a = std::max(std::acos(std::clamp(static_cast<double>(c), -1.0, 1.0)), 0.0);
    const double f = a / C_SPARKS_RIGHT_ANGLE;
    // The cone narrows towards grazing hits: head-on gives 1.571 and half the radius, 45 degrees
    // gives 0.793 and 1.25 times the radius, grazing gives 0.016 and twice the radius.
    coneVel->m_angle = static_cast<float>(C_SPARKS_RIGHT_ANGLE - 0.99 * a);
    coneVel->m_maxRadius *= static_cast<float>(0.5 * (1.0 - f) + 2.0 * f);
    // The reflection expressed in the axes x, e and v, because the instance itself is turned by
    // that basis.
    coneVel->m_direction = SVec3DF(x.dot(reflected), e.dot(reflected), v.dot(reflected));
}

// Spawns one particle in a persistent instance and overwrites what the emitter gave it. The table
// holds one value per graphics quality, and lifetimeFactor tells whether it scales the spawned
// lifetime or replaces it.
void CClientEffectManager::_feedSmoke(const char* effectName, const float (&table)[4], bool lifetimeFactor,
                                      const SVec3DD& position, const SVec3DD& velocity, const float color[4],
                                      float userValue)
{
    CClient* client = m_owner.get();
    if (client == nullptr)
    {
        return;
    }
    // The level must lie between 0 and 3, as the table has four entries.
    const float value = table[client->m_settings.fallbackLevel()];
    if (!(value > C_EFFECT_EPSILON))
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    CParticleEmitterInstance* emitter = _fedEmitter(effectName, "effect != nullptr");
    if (emitter == nullptr)
    {
        return;
    }
    CParticleSystemInstance* instance = emitter->getSystemInstance();
    const std::uint32_t index = emitter->_spawnParticle();
    SParticle& particle = instance->getParticle(index);
    const SVec4DF tint =
        client->m_sceneComponent ? client->m_sceneComponent->m_particleTint : SVec4DF(1.0f, 1.0f, 1.0f, 1.0f);
    // Written without a transform: the persistent instance is given none when it is created under
    // the scene root.
    particle.m_position = position;
    particle.m_velocity = SVec3DF(velocity);
    // The scene's tint colours the smoke but leaves its opacity alone.
    particle.m_color = SVec4DF(color[0] * tint.x, color[1] * tint.y, color[2] * tint.z, color[3]);
    // At quality 1 a contrail lives for 4, whatever the emitter chose, while weapon smoke lives
    // for half of what it was given.
    particle.m_lifeTime = lifetimeFactor ? value * particle.m_lifeTime : value;
    if (instance->getPool().getStreamCount() > 0)
    {
        *instance->getParticleData(0, index) = SVec4DF(userValue, userValue, userValue, userValue);
    }
    // After the position is set, so that the bounds take in the particle where it really is.
    emitter->_expandBounds(particle);
}

void CClientEffectManager::addContrail(const SVec3DD& position, const SVec3DD& velocity, const float color[4],
                                       float userValue)
{
    _feedSmoke("SmokeTrail", C_CONTRAIL_LIFETIMES, false, position, velocity, color, userValue);
}

// Shares the contrails' effect but has a lifetime above 0 at every quality, so damage stays
// visible where contrails are off.
void CClientEffectManager::addDamageSmoke(const SVec3DD& position, const SVec3DD& velocity, const float color[4],
                                          float userValue)
{
    _feedSmoke("SmokeTrail", C_DAMAGE_SMOKE_LIFETIMES, false, position, velocity, color, userValue);
}

void CClientEffectManager::addWeaponDamageSmoke(const SVec3DD& position, const SVec3DD& velocity, const float color[4],
                                                float userValue)
{
    _feedSmoke("WeaponDamageSmoke", C_WEAPON_SMOKE_FACTORS, true, position, velocity, color, userValue);
}

// Adds at most one smog particle near the position, and none where another is already close. A
// burst therefore fills an empty place and adds little to a full one.
void CClientEffectManager::addBattleSmog(const SVec3DD& position, const SVec3DD& velocity)
{
    CClient* client = m_owner.get();
    if (client == nullptr)
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    CParticleEmitterInstance* emitter = _fedEmitter("BattleSmog", "smogEffect != nullptr");
    if (emitter == nullptr)
    {
        return;
    }
    const double dz = effectFraction() * C_SMOG_SPREAD - C_SMOG_SPREAD * 0.5;
    const double dy = effectFraction() * C_SMOG_SPREAD - C_SMOG_SPREAD * 0.5;
    const double dx = effectFraction() * C_SMOG_SPREAD - C_SMOG_SPREAD * 0.5;
    const SVec3DD candidate(SVec3DF(position + SVec3DD(dx, dy, dz)));
    CParticleSystemInstance* instance = emitter->getSystemInstance();
    const std::uint32_t maxParticles = instance->getPool().getSlotCount();
    // Scans the emitter's whole list, so the cost of a call grows with the amount of smog.
    for (std::uint64_t i = 0; i < emitter->m_localList.getSize(); ++i)
    {
        const std::uint32_t pid = emitter->m_localList[i];
        ORVANE_ASSERT_TEXT(pid < maxParticles, "pid < maxParticles");
        // One neighbour closer than 0.3 rejects the candidate; it is dropped, not moved. The index
        // test keeps the read inside the pool.
        if (pid < maxParticles &&
            instance->getParticle(pid).m_position.squaredDistance(candidate) < C_SMOG_MIN_DISTANCE_SQUARED)
        {
            return;
        }
    }
    // Spawned only after the scan, so a rejected candidate takes no slot.
    const std::uint32_t index = emitter->_spawnParticle();
    SParticle& particle = instance->getParticle(index);
    SVec3DF drift;
    drift.randomDirection(C_SMOG_DRIFT);
    particle.m_position = candidate;
    // A small random drift plus a quarter of the source's velocity, so the smog lags behind what
    // made it.
    particle.m_velocity = drift + SVec3DF(velocity.scaled(C_SMOG_CARRY));
    // Starts with an opacity of 0, so the smog does not pop into view.
    particle.m_color = SVec4DF(1.0f, 1.0f, 1.0f, 0.0f);
    // 0.9 to 1.1 times the base size, so 0.585 to 0.715.
    const float size = (effectFraction() * 0.2f + 0.9f) * C_SMOG_SIZE;
    particle.m_size = SVec3DF(size, size, size);
    particle.m_lifeRatio = 0.0f;
    particle.m_lifeTime = C_SMOG_LIFETIME + effectFraction() * C_SMOG_LIFETIME_SPREAD;
    emitter->_expandBounds(particle);
}

// Gives a ship near an actor of another team a random chance of smog halfway between them. Actors
// that are not small, medium or large ships are ignored.
void CClientEffectManager::addBattleSmogNearEnemies(std::uint32_t actorID)
{
    CClient* client = m_owner.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    CMyEntity* entity = actors != nullptr ? actors->getActor(actorID) : nullptr;
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    if (actorComp == nullptr)
    {
        return;
    }
    const TTargetIndicatorType kind = actorComp->m_targetIndicator;
    if (kind != TTargetIndicatorType::SmallShip && kind != TTargetIndicatorType::MediumShip &&
        kind != TTargetIndicatorType::LargeShip)
    {
        return;
    }
    const std::uint32_t playerActor =
        client->m_player != nullptr ? client->m_player->m_controlledActorID : CClientPlayer::C_NONE;
    const SVec3DD position = actorComp->getPosition();
    const std::uint8_t team = actorComp->m_teamID.getValue();
    for (std::uint64_t i = 0; i < actors->m_actors.getSize(); ++i)
    {
        const auto otherID = static_cast<std::uint32_t>(i);
        // Skips the ship itself and the player's own; the test below drops actors of the same
        // team.
        CMyEntity* other = otherID != actorID && otherID != playerActor ? actors->getActor(otherID) : nullptr;
        CActorComponent* otherComp = other != nullptr ? *other->getComponent<CActorComponent>() : nullptr;
        if (otherComp == nullptr || otherComp->m_teamID.getValue() == team)
        {
            continue;
        }
        const SVec3DD otherPosition = otherComp->getPosition();
        if (otherPosition.squaredDistance(position) <= C_SMOG_FIGHT_RANGE_SQUARED &&
            randomUInt(100) <= C_SMOG_FIGHT_CHANCE)
        {
            const SVec3DD midpoint = (position + otherPosition).scaled(0.5);
            for (std::uint32_t k = 0; k < C_SMOG_BURST; ++k)
            {
                // Every attempt picks its own offset around the midpoint, and addBattleSmog
                // discards those that fall too close together. Battle smog here has no velocity to
                // inherit.
                addBattleSmog(midpoint, SVec3DD(0.0, 0.0, 0.0));
            }
        }
    }
}

// Renews the smog's lighting in each update, because the sun's colour can change with the scene.
void CClientEffectManager::_lightBattleSmog()
{
    CParticleEmitterInstance* emitter = _fedEmitter("BattleSmog", "smogEffect != nullptr");
    if (emitter == nullptr)
    {
        return;
    }
    emitter->getSystemInstance()->m_lightThreshold = C_SMOG_LIGHT_THRESHOLD;
    // The material belongs to the emitter behind the instance, so the parameters apply to whatever
    // shares that material.
    CParticleEmitter* shared = emitter->getEmitter();
    CCompiledMaterialInstance* material = shared != nullptr ? shared->m_materialInstance.get() : nullptr;
    if (material == nullptr)
    {
        return;
    }
    CClient* client = m_owner.get();
    const SVec3DF sun = client != nullptr && client->m_sceneComponent ? client->m_sceneComponent->m_sunColor
                                                                      : SVec3DF(1.0f, 1.0f, 1.0f);
    // The parameter hashes are computed on the first call only.
    static const std::uint32_t s_ambient = CString("Ambient").getHash();
    static const std::uint32_t s_fadeParams = CString("FadeParams").getHash();
    // With a white sun, also the fallback without a scene component, this is (0.3, 0.3, 0.3, 1).
    material->setVectorParameter(s_ambient,
                                 SVec4DF(C_SMOG_AMBIENT * sun.x, C_SMOG_AMBIENT * sun.y, C_SMOG_AMBIENT * sun.z, 1.0f));
    material->setVectorParameter(s_fadeParams, SVec4DF(1.0f, 1.0f, 0.0f, 1.0f));
}

// Moves the shrapnel's repulsor to the controlled actor and sets its friction from the air
// density. Both are set on the particle system's emitter, so no instances have to be searched.
// Without an emitter or a controlled actor the old values stay.
void CClientEffectManager::_steerShrapnel(const char* effectName)
{
    CClient* client = m_owner.get();
    CRefPtr<CClientEffect> effect = findEffect(CNameTag(effectName).getID());
    CParticleSystem* system = effect ? effect->m_particleSystem.get() : nullptr;
    CRefPtr<CParticleEmitter> emitter = system != nullptr ? system->findEmitter(CNameTag("Shrapnel")) : nullptr;
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    CMyEntity* actor = player != nullptr && client->m_actorManager != nullptr
                           ? client->m_actorManager->getActor(player->m_controlledActorID)
                           : nullptr;
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    if (!emitter || actorComp == nullptr)
    {
        return;
    }
    if (CParticleBehavior* behavior = emitter->findBehavior(CNameTag("CameraRepulsor")))
    {
        auto* camBehavior = dynamic_cast<CParticleWorldAttractorBehavior*>(behavior);
        ORVANE_ASSERT_TEXT(camBehavior != nullptr, "camBehavior != nullptr");
        if (camBehavior != nullptr)
        {
            camBehavior->m_position = SVec3DF(actorComp->getPosition());
            // A ship with a bounding size of 20 keeps shrapnel 7 away; this is also the reach at
            // which the bump callback matters.
            camBehavior->m_dist = static_cast<float>(C_SHRAPNEL_REACH * actorComp->m_boundingSize);
        }
    }
    if (CParticleBehavior* behavior = emitter->findBehavior(CNameTag("Friction")))
    {
        auto* friction = dynamic_cast<CParticleFrictionBehavior*>(behavior);
        ORVANE_ASSERT_TEXT(friction != nullptr, "friction != nullptr");
        if (friction != nullptr)
        {
            const float density = client->m_sceneComponent ? client->m_sceneComponent->m_atmosphereDensity : 0.0f;
            // No friction without atmosphere. A density of 100 gives 0.5, and from 200 on the
            // clamp holds it at 1.
            friction->m_friction = std::clamp(C_SHRAPNEL_FRICTION * density, 0.0f, 1.0f);
        }
    }
}
