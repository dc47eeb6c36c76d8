#pragma once

#include "Client/Audio/CClientSoundPool.h"
#include "Common/Entities/CMyEntityComponent.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    class C2DSound;
    class CMyEntity;
    class CXMLNode;
} // namespace Orvane::Engine

class CClient;

// A ship's looping sounds: engine idle, slow and fast engine, turbo, warp ambience, the power and engine
// alarms, one sound per thruster and, on the player's own ship, the scanner's echo tones. Each looping sound
// lives in a pooled slot that holds a real sound only while audible; the shield-down sound plays once.
class CClientAudioComponent : public Orvane::Engine::CMyEntityComponent
{
public:
    enum TSlot : std::uint32_t
    {
        EngineIdle = 0,
        EngineSlow = 1,
        EngineFast = 2,
        EngineTurbo = 3,
        WarpAmbient = 4,
        DamagePower = 5,
        DamageEngine = 6,
        C_SLOT_COUNT = 8,
    };

    explicit CClientAudioComponent(CClient* client);
    ~CClientAudioComponent() override;

    // Configures the seven slots and one slot per thruster, ranges scaled by the ship's size; the null or
    // empty element reads nothing. Always true.
    bool load(Orvane::Engine::CXMLNode* element);
    // The player took control: marks the ship as the player's and makes the "AtmoFriction" sound of the
    // class description's element, not playing. Always true.
    bool loadPlayerSounds(Orvane::Engine::CXMLNode* actorClass);
    // The player gave control up: the ship is no longer the player's and its friction sound goes.
    void unloadPlayerSounds();
    // The shield failed: the "DamageShield" sound plays once at the ship's node. Under the client lock.
    void playShieldDamageSound();

    // The procedure of "updateAudio".
    static void updateAudio(float dt, Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::SVec3DD m_mainThrusterCenter{0.0, 0.0, 0.0};
    Orvane::Engine::CArray<SClientAudioSound> m_thrusterSounds;
    bool m_isPlayerActor = false;
    SClientAudioSound m_sounds[C_SLOT_COUNT];
    // Index 0: the "AtmoFriction" sound of the player's ship.
    Orvane::Engine::CRefPtr<Orvane::Engine::C2DSound> m_sounds2D[C_SLOT_COUNT];
    // Index 0: the "DamageShield" sound's name.
    Orvane::Engine::CString m_soundNames[C_SLOT_COUNT];
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::C2DSound>> m_scanSounds;

private:
    void _update(Orvane::Engine::CMyEntity* entity);
    void _updateScanSounds(Orvane::Engine::CMyEntity* entity);
    CClientSoundPool* _soundPool() const;
};
