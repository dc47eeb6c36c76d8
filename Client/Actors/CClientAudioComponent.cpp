/*
 * Turns a ship's current state into volumes and pitches for its looping sounds. load fills the
 * slots from the ship's description and finds the middle of the rear-facing thrusters. From then
 * on the "updateAudio" system, ordered after "updateCamera", calls _update, which passes the slots
 * to the client's sound pool with position, velocity, volume and pitch. m_isPlayerActor, switched
 * by loadPlayerSounds and unloadPlayerSounds, quietens the thrusters and lets the scanner tones
 * run; those are 2D sounds held here and not in the pool. Thruster slots and scan sounds are
 * matched by index to the thrusters and the echoes.
 */
#include "Client/Actors/CClientAudioComponent.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/ClientCamera.h"
#include "Client/Entities/CClientEntitySystemDeclaration.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Resources/CXMLNode.h"
#include "ISceneGraph/Components/CThrusterComponent.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Orvane::Engine;

namespace
{
    // Bits tested in the actor's status word; each one drives an alarm slot in _update.
    constexpr std::uint16_t C_POWER_DAMAGED = 0x8;
    constexpr std::uint16_t C_ENGINE_DAMAGED = 0x40;
    // The player hears the own ship's thrusters from inside: an eighth of their throttle.
    constexpr float C_OWN_SHIP_FACTOR = 0.125f;
    constexpr std::uint32_t C_NO_TARGET = 0xFFFFFFFFu;

    // The order must follow TSlot: load uses the same index for the name and for m_sounds. The
    // array has an eighth entry, which load leaves unconfigured.
    const char* const C_SLOT_NAMES[7] = {"EngineIdle",  "EngineSlow",  "EngineFast",  "EngineTurbo",
                                         "WarpAmbient", "DamagePower", "DamageEngine"};

    const CClientEntitySystemDeclaration s_audioSystem(
        "updateAudio", {getComponentTypeID<CClientAudioComponent>(), getComponentTypeID<CNodeComponent>()},
        {"updateCamera"}, CClientAudioComponent::updateAudio);

    // Null when the entity is null, has no node component, or its node is of another kind than
    // CObject, so callers need one check for all three.
    CObject* objectOf(CMyEntity* entity)
    {
        CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
        return nodeComp != nullptr ? dynamic_cast<CObject*>(nodeComp->m_node.get()) : nullptr;
    }

    CThrusterComponent* thrustersOf(CObject* object)
    {
        // The type ID is looked up on the first call and kept, as this runs for every ship in
        // every update.
        static const std::int32_t s_thrusterType = componentTypeID("Thruster");
        return object != nullptr ? dynamic_cast<CThrusterComponent*>(object->findComponent(s_thrusterType)) : nullptr;
    }

    // Empties the slot of its sound but keeps its target and ranges. The reference goes after the
    // guard's scope has ended: if it is the last one, the sound must not be destroyed while its
    // lock is still held.
    void stopAndRelease(SClientAudioSound& slot)
    {
        if (C3DSound* sound = slot.m_sound.get())
        {
            std::lock_guard<std::recursive_mutex> guard(*sound->getLock());
            sound->stop();
        }
        slot.m_sound = nullptr;
    }

    void stopAndRelease(CRefPtr<C2DSound>& sound)
    {
        if (sound != nullptr)
        {
            std::lock_guard<std::recursive_mutex> guard(*sound->getLock());
            sound->stop();
        }
        sound = nullptr;
    }
} // namespace

CClientAudioComponent::CClientAudioComponent(CClient* client) : m_client(client) {}

CClientAudioComponent::~CClientAudioComponent()
{
    for (std::uint64_t i = 0; i < m_thrusterSounds.getSize(); ++i)
    {
        stopAndRelease(m_thrusterSounds[i]);
    }
    for (SClientAudioSound& slot : m_sounds)
    {
        stopAndRelease(slot);
    }
    for (std::uint64_t i = 0; i < m_scanSounds.getSize(); ++i)
    {
        stopAndRelease(m_scanSounds[i]);
    }
    for (CRefPtr<C2DSound>& sound : m_sounds2D)
    {
        sound = nullptr;
    }
}

// Null once the client is gone or while it has no audio manager. load and _update take that as
// nothing to do.
CClientSoundPool* CClientAudioComponent::_soundPool() const
{
    CClient* client = m_client.get();
    return client != nullptr && client->m_audioManager != nullptr ? client->m_audioManager->getSoundPool() : nullptr;
}

bool CClientAudioComponent::load(CXMLNode* element)
{
    CClientSoundPool* pool = _soundPool();
    if (element == nullptr || element->isEmpty() || pool == nullptr)
    {
        return true;
    }
    CMyEntity* entity = m_entity.get();
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    // The description gives ranges for a ship of size 1. A configured range of 2 and 50 on a ship
    // with bounding size 30 becomes 60 and 1500; without an actor component the range stays as it
    // was read.
    const float size = actorComp != nullptr ? static_cast<float>(actorComp->m_boundingSize) : 1.0f;
    for (std::uint32_t i = 0; i < 7; ++i)
    {
        SClientAudioSound& slot = m_sounds[i];
        if (pool->configureSound(slot, element, C_SLOT_NAMES[i]))
        {
            slot.m_distanceRange.x *= size;
            slot.m_distanceRange.y *= size;
        }
    }
    // The name is kept as text and hashed when the sound is played. If it is empty,
    // playShieldDamageSound does nothing.
    m_soundNames[0] = element->getChild("DamageShield")->getAttribute("Target", CString());

    CObject* object = objectOf(entity);
    ORVANE_ASSERT_TEXT(object != nullptr, "obj != nullptr");
    // Reset before the early return below, so a ship without thrusters has its engine sounds at
    // its own origin, and a repeated load does not add to the old sum.
    m_mainThrusterCenter = SVec3DD(0.0, 0.0, 0.0);
    CThrusterComponent* thrusters = thrustersOf(object);
    if (thrusters == nullptr)
    {
        return true;
    }
    const std::uint64_t count = thrusters->m_thrusters.getSize();
    // One slot per thruster at the same index. _update relies on this pairing to find the throttle
    // and position for a slot.
    m_thrusterSounds.setSize(count);
    std::uint32_t mainCount = 0;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        const SThrusterObject& thruster = thrusters->m_thrusters[i];
        SClientAudioSound slot;
        if (thruster.isRearFacing())
        {
            // Sums the positions of the rear-facing thrusters; the division comes after the loop.
            // Two of them at (-4, 0, 10) and (4, 0, 10) add up to (0, 0, 20), and halved they give
            // (0, 0, 10).
            m_mainThrusterCenter += SVec3DD(thruster.m_position);
            ++mainCount;
            pool->configureSound(slot, element, "MainThruster");
        }
        else
        {
            pool->configureSound(slot, element, "SideThruster");
        }
        slot.m_distanceRange.x *= size;
        slot.m_distanceRange.y *= size;
        // A thruster's sound goes only out of range, never for being quiet.
        slot.m_minimumVolume = 0.0f;
        // A repeated load can find a sound still playing in this place. It has to be stopped
        // first, because overwriting the slot would merely drop the reference.
        stopAndRelease(m_thrusterSounds[i]);
        m_thrusterSounds.set(i, std::move(slot));
    }
    // With side thrusters alone there is nothing to average; the test avoids a division by zero
    // and leaves the centre at the ship's origin.
    if (mainCount > 0)
    {
        m_mainThrusterCenter = m_mainThrusterCenter.scaled(1.0 / static_cast<double>(mainCount));
    }
    return true;
}

bool CClientAudioComponent::loadPlayerSounds(CXMLNode* actorClass)
{
    // Set ahead of the checks, so a class without an audio element still counts as the player's
    // ship and gets the quieter thrusters and the scan tones.
    m_isPlayerActor = true;
    CXMLNode* element = actorClass != nullptr ? actorClass->getChild("CClientAudioComponent") : nullptr;
    CClient* client = m_client.get();
    if (element == nullptr || element->isEmpty() || client == nullptr || client->m_audioManager == nullptr)
    {
        return true;
    }
    const CString target = element->getChild("AtmoFriction")->getAttribute("Target", CString());
    m_sounds2D[0] = target.isEmpty() ? CRefPtr<C2DSound>()
                                     : client->m_audioManager->create2DSound(CNameTag::computeHash(target), false,
                                                                             false);
    return true;
}

void CClientAudioComponent::unloadPlayerSounds()
{
    m_isPlayerActor = false;
    m_sounds2D[0] = nullptr;
}

void CClientAudioComponent::playShieldDamageSound()
{
    CClient* client = m_client.get();
    CMyEntity* entity = m_entity.get();
    CNodeComponent* nodeComp = entity != nullptr ? *entity->getComponent<CNodeComponent>() : nullptr;
    CTransformNode* node = nodeComp != nullptr ? nodeComp->m_node.get() : nullptr;
    // An empty name means the description gave no such sound. The scene node is used here without
    // taking a lock, so the caller must already hold it.
    if (m_soundNames[0].isEmpty() || client == nullptr || client->m_audioManager == nullptr || node == nullptr)
    {
        return;
    }
    client->m_audioManager->attach3DSound(CNameTag::computeHash(m_soundNames[0]), node, true);
}

// The system's declaration asks for the audio and node components but not for the actor component,
// which _update dereferences. That is why it is fetched and checked here.
void CClientAudioComponent::updateAudio(float dt, CMyEntity* entity)
{
    (void)dt;
    CClientAudioComponent* audioComp = *entity->getComponent<CClientAudioComponent>();
    CNodeComponent* nodeComp = *entity->getComponent<CNodeComponent>();
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    ORVANE_ASSERT_TEXT(audioComp != nullptr, "audioComp != nullptr");
    ORVANE_ASSERT_TEXT(nodeComp != nullptr, "nodeComp != nullptr");
    ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
    if (audioComp != nullptr && nodeComp != nullptr && actorComp != nullptr)
    {
        audioComp->_update(entity);
    }
}

void CClientAudioComponent::_update(CMyEntity* entity)
{
    CObject* object = objectOf(entity);
    CClient* client = m_client.get();
    CClientSoundPool* pool = _soundPool();
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    if (object == nullptr || client == nullptr || pool == nullptr)
    {
        return;
    }
    SMatrix44D world;
    SVec3DD velocity;
    // Stays at the world's origin when there is no camera.
    SVec3DD listener(0.0, 0.0, 0.0);
    {
        // Only the poses need the client lock; the sounds lock themselves.
        std::lock_guard<std::recursive_mutex> guard(client->m_gameLock);
        // The world matrix is read right after this, so a pending change has to be worked in first
        // or the sounds would lag behind the ship. The matrix, velocity and listener are copied
        // out, and the rest of the method uses the copies without the client lock.
        if (object->isTransformDirty())
        {
            object->updateTransform();
        }
        world = object->getWorldMatrix();
        velocity = actorComp->getLinearVelocity();
        if (CCamera* camera = refreshedCamera(client->m_application.get()))
        {
            listener = camera->getWorldPosition();
        }
    }
    // Every slot of m_sounds is heard from this one point; the thrusters' slots use their own
    // positions instead.
    const SVec3DD engine = world.transformPoint(m_mainThrusterCenter);
    const double speed = velocity.length();

    CEngineComponent* engineComp = *entity->getComponent<CEngineComponent>();
    // These defaults hold for a ship without an engine component: its main thrusters sound at full
    // factor and its alarms are not muted. With the component, power on and an output of 0.6 give
    // 0.6, and any other power state gives 0.
    float engineFactor = 1.0f;
    bool engineOn = true;
    if (engineComp != nullptr)
    {
        engineOn = engineComp->m_powerState.getValue() == TPowerState::On;
        engineFactor = (engineOn ? 1.0f : 0.0f) * engineComp->m_outputFactor;
    }
    const float ownShip = m_isPlayerActor ? C_OWN_SHIP_FACTOR : 1.0f;

    if (CThrusterComponent* thrusters = thrustersOf(object))
    {
        for (std::uint64_t i = 0; i < m_thrusterSounds.getSize(); ++i)
        {
            SClientAudioSound& slot = m_thrusterSounds[i];
            // The last test below covers a thruster list that has become shorter since load made
            // the slots.
            const std::uint32_t target = slot.m_target.getID();
            // A target without a definition stays silent instead of asking the pool for it every frame.
            if (target == 0 || target == C_NO_TARGET || !slot.m_valid || i >= thrusters->m_thrusters.getSize())
            {
                continue;
            }
            const SThrusterObject& thruster = thrusters->m_thrusters[i];
            // Side thrusters, and all thrusters of the player's ship, follow the throttle alone.
            // Full throttle gives 1 on another ship and 0.125 on the player's.
            float volume = thruster.m_throttle * ownShip;
            if (thruster.isRearFacing() && !m_isPlayerActor)
            {
                // Another ship's main engines are heard while they run, throttled or not.
                volume = (thruster.m_throttle * 0.5f + 0.5f) * engineFactor;
            }
            pool->updateSound(slot, listener, world.transformPoint(SVec3DD(thruster.m_position)), velocity, volume,
                              1.0f);
        }
    }
    // Both slots have to be valid because they are two halves of one crossfade; one alone would
    // fade out with nothing to replace it.
    if (engineComp != nullptr && m_sounds[EngineSlow].m_valid && m_sounds[EngineFast].m_valid)
    {
        // The slow share falls exponentially with speed: 1 at rest, about 0.37 at speed 1 and
        // below 0.01 at speed 5. The fast sound takes the remainder, so the two volumes add up to
        // engineFactor.
        const float k = std::exp(-static_cast<float>(speed));
        pool->updateSound(m_sounds[EngineSlow], listener, engine, velocity, k * engineFactor, 1.0f);
        pool->updateSound(m_sounds[EngineFast], listener, engine, velocity, (1.0f - k) * engineFactor, 1.0f);
    }
    if (engineComp != nullptr && m_sounds[EngineIdle].m_valid)
    {
        pool->updateSound(m_sounds[EngineIdle], listener, engine, velocity, engineFactor * ownShip, 1.0f);
    }
    CTurboBoostComponent* turbo = *entity->getComponent<CTurboBoostComponent>();
    if (turbo != nullptr && m_sounds[EngineTurbo].m_valid)
    {
        // Boost off still passes a volume of 0 instead of skipping the call, so that the pool
        // learns the sound is no longer audible.
        const float volume = turbo->m_boostMode.getValue() ? std::clamp(turbo->getBoostIntensity(), 0.0f, 1.0f) : 0.0f;
        pool->updateSound(m_sounds[EngineTurbo], listener, engine, velocity, volume, 1.0f);
    }
    CWarpComponent* warp = *entity->getComponent<CWarpComponent>();
    if (warp != nullptr && m_sounds[WarpAmbient].m_valid)
    {
        const float volume = warp->m_warpMode.getValue() == TWarpMode::Warping ? engineFactor : 0.0f;
        // Only speed gained beyond that at the start of the warp counts. The lower bound of 0
        // matters, since std::pow of a negative base with exponent 0.2 gives NaN.
        const double excess = std::max(speed - warp->m_warpStartVelocity.length(), 0.0);
        // The pitch starts at 0.75 with no excess, reaches 1.75 at an excess of 100000 and stops
        // at 2 from about 305000 on.
        const float pitch = std::min(static_cast<float>(std::pow(excess * 0.00001, 0.2)) + 0.75f, 2.0f);
        pool->updateSound(m_sounds[WarpAmbient], listener, engine, velocity, volume, pitch);
    }
    const auto status = static_cast<std::uint16_t>(actorComp->m_actorStatus.getValue());
    if (m_sounds[DamagePower].m_valid)
    {
        // The alarms are either full or silent: they need the damage bit and a powered engine, and
        // ignore the engine's output factor.
        const float volume = (status & C_POWER_DAMAGED) != 0 && engineOn ? 1.0f : 0.0f;
        pool->updateSound(m_sounds[DamagePower], listener, engine, velocity, volume, 1.0f);
    }
    if (m_sounds[DamageEngine].m_valid)
    {
        const float volume = (status & C_ENGINE_DAMAGED) != 0 && engineOn ? 1.0f : 0.0f;
        pool->updateSound(m_sounds[DamageEngine], listener, engine, velocity, volume, 1.0f);
    }
    if (m_isPlayerActor)
    {
        _updateScanSounds(entity);
    }
}

// Keeps one tone per scanner echo, at the same index. A ship without a scanner counts as having no
// echoes, so its tones all end.
void CClientAudioComponent::_updateScanSounds(CMyEntity* entity)
{
    CScannerComponent* scanner = *entity->getComponent<CScannerComponent>();
    const std::uint64_t echoes = scanner != nullptr ? scanner->m_echoes.getSize() : 0;
    // Surplus tones are stopped before the array shrinks, as shrinking drops the references
    // without stopping them. Going from five echoes to three stops indices 3 and 4.
    for (std::uint64_t i = echoes; i < m_scanSounds.getSize(); ++i)
    {
        stopAndRelease(m_scanSounds[i]);
    }
    m_scanSounds.setSize(echoes);
    CClient* client = m_client.get();
    CClientAudioManager* audio = client != nullptr ? client->m_audioManager.get() : nullptr;
    for (std::uint64_t i = 0; i < echoes && audio != nullptr; ++i)
    {
        // Created when its echo first appears and reused afterwards. If creation gives null, the
        // echo is skipped and the next update tries again.
        if (m_scanSounds[i] == nullptr)
        {
            m_scanSounds.set(i, audio->create2DSound(CNameTag::computeHash("Scan"), true, false));
        }
        C2DSound* sound = m_scanSounds[i].get();
        if (sound == nullptr)
        {
            continue;
        }
        const SScanEcho& echo = scanner->m_echoes[i];
        // High at the start of the band, low at its end.
        const float band = std::clamp(echo.m_smoothedValue, 0.0f, 1.0f);
        // A straight line from pitch 4 at value 0 to 0.25 at value 1; a value of 0.5 gives 2.125.
        // The volume below is at most a quarter, reached at strength 1.
        sound->setPitch(band * 0.25f + (1.0f - band) * 4.0f);
        sound->setVolumeAutoPause(std::clamp(echo.m_strength, 0.0f, 1.0f) * 0.25f);
    }
}
