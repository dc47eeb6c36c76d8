#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CClient;
class CClientAudioManager;

namespace Orvane::Engine
{
    class C3DSound;
    class CXMLNode;
} // namespace Orvane::Engine

// A looping-sound slot of an actor: it holds a sound while audible and gives it back to the pool when
// it falls out of range or below its minimum volume.
struct SClientAudioSound
{
    bool m_valid = false;
    Orvane::Engine::CRefPtr<Orvane::Engine::C3DSound> m_sound;
    // Name of the 3D sound definition.
    Orvane::Engine::CNameTag m_target;
    Orvane::Engine::SVec2DF m_distanceRange{0.0f, 1.0f};
    Orvane::Engine::SVec2DF m_volumeRange{0.0f, 1.0f};
    // Seconds; carried from one sound to the next so that a loop continues where it stopped.
    float m_playPosition = 0.0f;
    float m_pitch = 1.0f;
    double m_cutoffRange = 1.0;
    float m_fadeLength = 0.0f;
    float m_minimumVolume = 0.0001f;
};

struct SClientSoundPoolEntry
{
    Orvane::Engine::CRefPtr<Orvane::Engine::C3DSound> m_sound;
    // Clock reading, nanoseconds, when the sound was given back.
    std::int64_t m_releaseTime = 0;
};

// Looping 3D sounds shared by the slots of every actor: a sound given back fades out and waits here for
// 10 seconds, and a slot that needs a sound of the same event in that time takes it instead of a new one.
// The entries are guarded by the pool's lock; slots belong to the job of their entity.
class CClientSoundPool : public Orvane::Engine::CReferenced
{
public:
    static constexpr float C_EXPIRY_SECONDS = 10.0f;
    // Nanoseconds of a monotonic clock.
    using TClock = std::int64_t (*)();

    explicit CClientSoundPool(CClientAudioManager* audioManager);
    ~CClientSoundPool() override;
    CClientSoundPool(const CClientSoundPool&) = delete;
    CClientSoundPool& operator=(const CClientSoundPool&) = delete;

    // Releases the entries given back 10 seconds ago or more.
    void update();
    // Reads the slot's "Target", "FadeLength" and "DistRangeScale" from the node's child of that name;
    // the slot's valid flag.
    bool configureSound(SClientAudioSound& slot, Orvane::Engine::CXMLNode* node,
                        const Orvane::Engine::CString& childName);
    // Once per frame per valid slot.
    void updateSound(SClientAudioSound& slot, const Orvane::Engine::SVec3DD& listenerPosition,
                     const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& velocity, float volume,
                     float pitch);
    // The oldest pooled sound of the target's event, else a new one.
    Orvane::Engine::CRefPtr<Orvane::Engine::C3DSound> acquireSound(Orvane::Engine::CNameTag target);

    std::uint64_t getEntryCount();
    // Tests move time on through their own clock.
    void setClock(TClock clock) { m_clock = clock; }

    Orvane::Engine::CWeakPtr<CClientAudioManager> m_audioManager;
    Orvane::Engine::CWeakPtr<CClient> m_client;

private:
    static std::int64_t _steadyNow();

    std::vector<SClientSoundPoolEntry> m_entries;
    std::mutex m_lock;
    TClock m_clock = &_steadyNow;
};
