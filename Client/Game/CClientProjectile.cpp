/*
 * Ties a fired shot to what is drawn for it: one particle in the emitter that its weapon's shots
 * share and, when allowed, a point light under the scene root. attachShotVisuals creates both and
 * stores the particle's index, followShot moves them to the drawn position, and the destructor
 * kills the particle and detaches the light. The index is the only link to the particle, so the
 * later steps go through _trailParticle, which checks it against the weapon's present shot
 * instance. Whether a shot is lit is decided once, when the visuals are attached.
 */
#include "Client/Game/CClientProjectile.h"

#include "Client/CClient.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/Game/ClientWeaponAccess.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitterInstance.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPointLight.h"

using namespace Orvane::Engine;

namespace
{
    // An intensity at or below this counts as no light, so a weapon with LightIntensity 0 gets no
    // light node.
    constexpr float C_SHOT_LIGHT_EPSILON = 1.1920928955078125e-7f;
    // The light quality from which the viewed actor's own shots are lit whatever the weapon asks.
    constexpr std::uint32_t C_VIEWED_SHOT_LIGHT_QUALITY = 2;

    CParticleEmitterInstance* firstShotEmitter(CParticleSystemInstance* instance)
    {
        return instance != nullptr && instance->getEmitterInstanceCount() > 0 ? instance->getEmitterInstanceAt(0)
                                                                              : nullptr;
    }
}

CClientProjectile::~CClientProjectile()
{
    if (m_particleIndex != -1)
    {
        // The weapon is looked up again by its ID instead of being kept as a pointer. A manager
        // that is gone or an ID beyond its list gives null, and _trailParticle then returns null
        // too.
        CGameWeaponManager* manager = m_manager.get();
        CClientWeapon* weapon = manager != nullptr && m_weaponID < manager->m_weapons.getSize()
                                    ? dynamic_cast<CClientWeapon*>(manager->m_weapons[m_weaponID].get())
                                    : nullptr;
        if (SParticle* particle = _trailParticle(weapon))
        {
            particle->m_emitter->_killParticle(static_cast<std::uint32_t>(m_particleIndex));
        }
        m_particleIndex = -1;
    }
    if (m_light)
    {
        if (CSceneNode* parent = m_light->getParent())
        {
            parent->removeChild(m_light.get());
        }
        m_light = nullptr;
    }
}

SParticle* CClientProjectile::_trailParticle(const CClientWeapon* weapon) const
{
    CParticleSystemInstance* instance = weapon != nullptr ? weapon->m_shotInstance.get() : nullptr;
    CParticleEmitterInstance* emitter = firstShotEmitter(instance);
    // The -1 test must come before the cast below, which would turn -1 into 4294967295.
    if (m_particleIndex == -1 || emitter == nullptr || emitter->getSystemInstance() == nullptr)
    {
        return nullptr;
    }
    const auto index = static_cast<std::uint32_t>(m_particleIndex);
    // With 64 slots, index 64 is rejected here, while 63 must still belong to the weapon's first
    // emitter to count as this shot's.
    if (index >= instance->getPool().getSlotCount() || instance->getParticle(index).m_emitter != emitter)
    {
        return nullptr;
    }
    return &instance->getParticle(index);
}

void CClientProjectile::followShot(const CClientWeapon* weapon)
{
    if (SParticle* particle = _trailParticle(weapon))
    {
        // Row 2 of the rotation serves as the forward direction. With forward (0, 0, 1), a drawn
        // position at z 100 and m_shotOffset 3, the particle sits at z 97; a negative offset puts
        // it ahead of the shot.
        const SVec3DF forward = m_orientation.toMatrix().getRowXYZ(2);
        particle->m_position = m_renderPosition - SVec3DD(forward).scaled(static_cast<double>(weapon->m_shotOffset));
        particle->m_random = 0.0;
        particle->m_velocity = forward;
        particle->m_alignDir = forward;
    }
    // Tested apart from the particle, so the light keeps following when the particle is gone.
    if (m_light)
    {
        m_light->setPosition(m_renderPosition);
    }
}

bool CClientProjectile::_lightAllowed(const CClientWeapon& weapon) const
{
    CGameWeaponManager* manager = m_manager.get();
    CApplication* application = applicationOfWeaponManager(manager);
    if (application == nullptr)
    {
        return false;
    }
    const auto quality = static_cast<std::uint32_t>(application->m_lightingQuality);
    // With the default m_shotLightQuality of 4, every shot passes at quality 4, only those of the
    // viewed actor at 2 or 3, and none at 0 or 1.
    if (quality >= static_cast<std::uint32_t>(weapon.m_shotLightQuality))
    {
        return true;
    }
    CClient* client = clientOfWeaponManager(manager);
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    // An owner of -1 is ruled out before the cast, so an unowned shot cannot match a viewed ID of
    // 4294967295.
    return quality >= C_VIEWED_SHOT_LIGHT_QUALITY && player != nullptr && m_owner != -1 &&
           static_cast<std::uint32_t>(m_owner) == player->m_viewedActorID;
}

void CClientProjectile::attachShotVisuals(CClientWeapon* weapon, bool effectsEnabled)
{
    CParticleSystemInstance* instance = weapon->m_shotInstance.get();
    CParticleEmitterInstance* emitter = firstShotEmitter(instance);
    if (emitter != nullptr)
    {
        const SVec3DF forward = m_orientation.toMatrix().getRowXYZ(2);
        const auto index = emitter->_spawnParticle();
        m_particleIndex = static_cast<std::int32_t>(index);
        SParticle& particle = instance->getParticle(index);
        particle.m_position = m_renderPosition - SVec3DD(forward).scaled(static_cast<double>(weapon->m_shotOffset));
        particle.m_velocity = forward;
        particle.m_alignDir = forward;
        // The weapon's scale multiplies the size the particle has after spawning: 2 with a scale
        // of 1.5 becomes 3.
        particle.m_size = SVec3DF(particle.m_size.x * weapon->m_shotScale.x, particle.m_size.y * weapon->m_shotScale.y,
                                  particle.m_size.z * weapon->m_shotScale.z);
        particle.m_lifeRatio = 0.0f;
        particle.m_age = 0.0f;
        particle.m_lifeTime = m_lifeTime;
        // The shot owns its particle: it dies with the shot, never of age, so its index stays ours.
        particle.m_flags = SParticle::ImmortalFlag;
        emitter->_expandBounds(particle);

        CParticleSystem* system = instance->getSystem();
        ORVANE_ASSERT_TEXT(system != nullptr && system->getNbUserParams() > 0,
                           "shotEffect->getParentSystem()->getNbUserParams() > 0");
        // Stream 0 takes the size in xyz and the life ratio in w; a pool without streams has no
        // place for them.
        if (instance->getPool().getStreamCount() > 0)
        {
            *instance->getParticleData(0, index) =
                SVec4DF(particle.m_size.x, particle.m_size.y, particle.m_size.z, particle.m_lifeRatio);
        }
    }

    if (!effectsEnabled || !_lightAllowed(*weapon) || !(weapon->m_shotLightIntensity > C_SHOT_LIGHT_EPSILON))
    {
        return;
    }
    // _lightAllowed has already returned false for a null application, so only the scene and its
    // root are tested.
    CApplication* application = applicationOfWeaponManager(m_manager.get());
    CScene* scene = application->m_scene.get();
    if (scene == nullptr || !application->m_sceneRoot)
    {
        return;
    }
    m_light = scene->getResourceManager()->createPointLight();
    m_light->setSpectrum(weapon->m_shotLightColor);
    m_light->setPower(weapon->m_shotLightIntensity);
    m_light->setCutoffIntensity(weapon->m_shotLightCutoff);
    m_light->updateVolume();
    m_light->setPosition(m_renderPosition);
    m_light->setFadeStart(application->m_lightFadeStart);
    m_light->setFadeEnd(application->m_lightFadeEnd);
    // The light joins the scene last, once its power, cut-off, position and fade range are set.
    application->m_sceneRoot->addChild(m_light.get());
}
