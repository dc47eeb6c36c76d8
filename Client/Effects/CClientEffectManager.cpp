#include "Client/Effects/CClientEffectManager.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/ClientCamera.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Components/CLightFadeComponent.h"
#include "ISceneGraph/Components/CVelocityComponent.h"
#include "ISceneGraph/Effects/Particles/Behaviors/CParticleMotionBehaviors.h"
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
    constexpr float C_EFFECT_EPSILON = 1.1920929e-7f;
    constexpr double C_INVERSE_FULL_SPHERE = 0.0795775;
    // Light quantity at which the flash's visible radius ends.
    constexpr double C_VISIBLE_QUANTITY = 4096.0;
    // Screen coverage from which an effect shakes the camera.
    constexpr float C_VIBRATION_COVERAGE = 0.1f;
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
    constexpr float C_FADE_OUT_EXPONENT = 2.0f;
    constexpr float C_FADE_IN_FRACTION = 0.1f;
    constexpr const char* C_BUMP_SOUND = "CollisionShrapnel";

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
    m_effects.clear();
    m_vibrator = nullptr;
}

CApplication* CClientEffectManager::getApplication() const
{
    CClient* client = m_owner.get();
    return client != nullptr ? client->m_application.get() : nullptr;
}

bool CClientEffectManager::load(const CString& path)
{
    if (!CFileUtils::exists(path))
    {
        logPrint("Cannot locate effects list '%s'\n", path.getBuffer());
        return false;
    }
    CXML document(path);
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
    _hookShrapnel("ShrapnelSmall");
    _hookShrapnel("ShrapnelBig");
    return true;
}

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
    CWeakPtr<CClientEffectManager> manager(this);
    camBehavior->m_onParticleInRange = [manager](std::uint32_t index, SParticle* particle)
    {
        if (CClientEffectManager* owner = manager.get(); owner != nullptr && particle != nullptr)
        {
            owner->onShrapnelBump(index, *particle);
        }
    };
}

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
    if (delay < C_EFFECT_EPSILON)
    {
        SClientEffectHandles handles;
        createEffect(request, handles);
        return;
    }
    m_pending.add(std::move(request));
}

bool CClientEffectManager::generateEffectNow(std::uint32_t effectID, const SVec3DD& position,
                                             const SQuaternionF& orientation, float scale, CTransformNode* node,
                                             bool cull, float soundGain, SClientEffectHandles& handles)
{
    return createEffect(SClientEffectInstance::make(effectID, position, orientation, SVec3DD(0.0, 0.0, 0.0), scale, node,
                                                    cull, 0.0f, soundGain),
                        handles);
}

bool CClientEffectManager::createEffect(const SClientEffectInstance& request, SClientEffectHandles& handles)
{
    CClient* client = m_owner.get();
    CApplication* application = getApplication();
    if (client == nullptr || application == nullptr)
    {
        return false;
    }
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
    handles.clear();

    SVec3DD worldPosition = request.m_position;
    if (request.m_node)
    {
        worldPosition = request.m_node->getWorldMatrix().transformPoint(request.m_position);
    }
    // Battle smog joins with the smog feeder.

    const double power = effect->m_lightPower;
    const double scale = request.m_scale;
    const double range =
        effect->m_lightCutoff > C_EFFECT_EPSILON
            ? effect->m_lightCutoff * scale
            : std::sqrt(std::max(power * C_INVERSE_FULL_SPHERE / effect->m_lightMinQuantity - 1.0, 0.0)) * scale;
    const double visibleRadius =
        std::sqrt(std::max(power * C_INVERSE_FULL_SPHERE / C_VISIBLE_QUANTITY - 1.0, 0.0)) * 0.001 * scale;
    float coverage = 0.0f;
    if (CCamera* camera = refreshedCamera(application))
    {
        auto* perspective = dynamic_cast<CPerspectiveCamera*>(camera);
        const double fov = perspective != nullptr ? perspective->getFov() : 1.5707964;
        const double distance = camera->getWorldPosition().distance(worldPosition);
        coverage = static_cast<float>(std::atan(visibleRadius / distance) / (fov * 0.5));
    }
    if (request.m_cull && coverage < application->m_lightFadeStart && power > C_EFFECT_EPSILON)
    {
        return false;
    }

    std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
    if (coverage >= C_VIBRATION_COVERAGE && effect->m_vibrationAmplitude > C_EFFECT_EPSILON)
    {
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

void CClientEffectManager::_attach(CTransformNode* node, const SClientEffectInstance& request)
{
    CApplication* application = getApplication();
    CScene* scene = sceneOf(application);
    CSceneNode* parent = request.m_node ? static_cast<CSceneNode*>(request.m_node.get())
                                        : static_cast<CSceneNode*>(application->m_sceneRoot.get());
    if (!request.m_node && request.m_velocity.length() > C_EFFECT_EPSILON && scene != nullptr)
    {
        node->addComponent(CRefPtr<CVelocityComponent>::adopt(new CVelocityComponent(scene, request.m_velocity)).get());
    }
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

    instance->m_gravity = SVec3DF(0.0f, 0.0f, 0.0f);
    CClient* client = m_owner.get();
    const std::int32_t planetID = client->m_player != nullptr ? client->m_player->m_viewedPlanetID.load() : -1;
    CMyEntity* planet = planetID != -1 && client->m_actorManager != nullptr
                            ? client->m_actorManager->getActor(static_cast<std::uint32_t>(planetID))
                            : nullptr;
    CPlanetComponent* planetComp = planet != nullptr ? *planet->getComponent<CPlanetComponent>() : nullptr;
    if (planetComp != nullptr)
    {
        const SVec3DD gravity = planetComp->computeGravity(worldPosition, 1.0);
        const SMatrix44D& inverse = instance->getInverseWorldMatrix();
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
    light->setPower(effect.m_lightPower * scale * scale);
    light->setRange(range);
    light->updateVolume();
    const SVec3DF up = request.m_orientation.toMatrix().getRowXYZ(1);
    light->setPosition(request.m_position + SVec3DD(up).scaled(effect.m_lightOffset * scale));
    light->setFadeStart(application->m_lightFadeStart);
    light->setFadeEnd(application->m_lightFadeEnd);
    if (effect.m_lightShadows > 0 && application->m_shadowQuality >= static_cast<std::int32_t>(C_SHADOW_QUALITY))
    {
        light->enableShadows();
        light->setShadowMapResolution(effect.m_lightShadows);
        light->setOcclusionFactor(C_SHADOW_OCCLUSION);
        light->setShadowResolutionPower(C_SHADOW_POWER);
        light->setShadowUpdateRates(C_SHADOW_MIN_RATE, C_SHADOW_MAX_RATE);
    }
    auto fade = CRefPtr<CLightFadeComponent>::adopt(new CLightFadeComponent(scene, effect.m_lightDuration));
    fade->m_fadePower = 1.0f;
    fade->m_removeAtEnd = true;
    light->addComponent(fade.get());
    _attach(light.get(), request);
    handles.m_light = light;
}

bool CClientEffectManager::_tooManyDuplicates(const CClientEffect& effect, const SVec3DD& position) const
{
    CClient* client = m_owner.get();
    CSound* sounds = client->m_audioManager->getSoundManager();
    if (sounds == nullptr)
    {
        return false;
    }
    std::uint32_t count = 0;
    sounds->findSounds(position, effect.m_duplicateRange, C_DUPLICATE_MIN_VOLUME,
                       SVec2DF(0.0f, effect.m_duplicateLength), CNameTag::fromID(effect.m_soundName).getString(),
                       C_DUPLICATE_STATES, &count);
    return count >= effect.m_maxDuplicates;
}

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
    if (effect.m_duplicateRange > C_EFFECT_EPSILON && _tooManyDuplicates(effect, worldPosition))
    {
        return;
    }
    if (!(request.m_soundGain > C_EFFECT_EPSILON))
    {
        return;
    }
    const SVec3DD zero(0.0, 0.0, 0.0);
    CRefPtr<C3DSound> sound = request.m_node
                                  ? audio->create3DSound(tag.getID(), zero, zero, false, true)
                                  : audio->create3DSound(tag.getID(), worldPosition, request.m_velocity, false, true);
    if (!sound)
    {
        return;
    }
    const SVec2DF distances = sound->getDistanceRange();
    sound->setDistanceRange(SVec2DF(distances.x * effect.m_distRangeScale, distances.y * effect.m_distRangeScale));
    // The sound's setter accepts [0, 1] only; a loud definition at a high request gain is as loud as it gets.
    sound->setVolume(std::clamp(effect.m_gain * request.m_soundGain, 0.0f, 1.0f));
    if (request.m_node)
    {
        request.m_node->addComponent(
            CRefPtr<C3DSoundComponent>::adopt(new C3DSoundComponent(sound.get(), sound->isLooping())).get());
    }
    sound->setVelocity(request.m_velocity);
    sound->play();
    handles.m_sound = sound;
}

void CClientEffectManager::update(float dt)
{
    for (std::uint64_t i = 0; i < m_pending.getSize();)
    {
        SClientEffectInstance& request = m_pending[i];
        request.m_delay = std::max(request.m_delay - dt, 0.0f);
        request.m_position += request.m_velocity.scaled(static_cast<double>(dt));
        if (request.m_delay < C_EFFECT_EPSILON)
        {
            SClientEffectHandles handles;
            createEffect(request, handles);
            m_pending.removeAt(i);
            continue;
        }
        ++i;
    }
    for (std::uint64_t i = 0; i < m_bumps.getSize(); ++i)
    {
        m_bumps[i].m_time -= dt;
        if (m_bumps[i].m_time <= 0.0f)
        {
            m_bumps.removeAt(i);
            break;
        }
    }
    m_vibrator->update(dt);
    if ((Orvane::Platform::getAsyncKeyState(C_KEY_F5) & 0x8000) != 0)
    {
        _logParticleUsage();
    }
}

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

void CClientEffectManager::onShrapnelBump(std::uint32_t particleIndex, const SParticle& particle)
{
    CClient* client = m_owner.get();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player == nullptr || player->m_controlledActorID == CClientPlayer::C_NONE || client->m_actorManager == nullptr)
    {
        return;
    }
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
    const SMatrix44D& world = instance->getWorldMatrix();
    const SVec3DD position = world.transformPoint(particle.m_position);
    const SVec3DF& v = particle.m_velocity;
    const SVec3DD velocity(v.x * world(0, 0) + v.y * world(1, 0) + v.z * world(2, 0),
                           v.x * world(0, 1) + v.y * world(1, 1) + v.z * world(2, 1),
                           v.x * world(0, 2) + v.y * world(1, 2) + v.z * world(2, 2));
    const auto speed = static_cast<float>((actorComp->getLinearVelocity() - velocity).length());
    m_vibrator->addVibrationAt(position, C_BUMP_FALLOFF, C_BUMP_LACUNARITY, C_BUMP_H, C_BUMP_FREQUENCY, speed,
                               C_BUMP_DURATION, C_FADE_OUT_EXPONENT, C_FADE_IN_FRACTION);
    if (client->m_audioManager != nullptr)
    {
        CRefPtr<C3DSound> sound =
            client->m_audioManager->create3DSound(CNameTag(C_BUMP_SOUND).getID(), position, velocity, false, true);
        if (sound)
        {
            sound->setVolume(std::clamp(speed, 0.0f, 1.0f));
            sound->play();
        }
    }
    m_bumps.add(SClientShrapnelBump{particleIndex, 1.0f});
}
