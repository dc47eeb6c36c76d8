#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

class CClient;

namespace Orvane::Engine
{
    class C2DSound;
} // namespace Orvane::Engine

// The situations a track suits, by the names of the music file.
enum class TMusicTrackType : std::uint32_t
{
    Menu = 0,
    SpaceAmbient = 1,
    PlanetAmbient = 2,
    GasGiantAmbient = 3,
    SpaceExploration = 4,
    PlanetExploration = 5,
    Battle = 6,
};

constexpr std::uint32_t C_MUSIC_TYPE_MAX = 7;

struct SMusicTrack
{
    // Bit t set when the track suits type t.
    std::uint32_t m_typeMask = 0;
    Orvane::Engine::CString m_path;
    Orvane::Engine::CRefPtr<Orvane::Engine::C2DSound> m_sound;
    float m_volume = 1.0f;
    // Fade level in [0, 1].
    float m_level = 0.0f;
    std::uint32_t m_playCount[C_MUSIC_TYPE_MAX] = {};
};

// The game's music: the tracks of the music file, each an event of the sound service and the situations it
// suits. Every frame the director classifies the viewed actor's situation, picks the least-played track for
// it and cross-fades towards it. Main thread only.
class CClientMusicDirector : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_NO_TRACK = 0xFFFFFFFFu;

    explicit CClientMusicDirector(CClient* owner);
    ~CClientMusicDirector() override;
    CClientMusicDirector(const CClientMusicDirector&) = delete;
    CClientMusicDirector& operator=(const CClientMusicDirector&) = delete;

    // Reads the music file, loads its banks and makes every track's sound, silent and not looping. A missing
    // or malformed file and an event that cannot be made throw. True otherwise.
    bool load(const Orvane::Engine::CString& path);
    void update(float dt);
    // The situation of the viewed actor now.
    TMusicTrackType classify();

    Orvane::Engine::CWeakPtr<CClient> m_owner;
    Orvane::Engine::CArray<SMusicTrack> m_tracks;
    float m_volume = 1.0f;
    // Fraction of the remaining distance a level covers per second.
    float m_fadeFactor = 0.2f;
    std::uint32_t m_currentTrack = 0;
    std::uint32_t m_trackPerType[C_MUSIC_TYPE_MAX] = {C_NO_TRACK, C_NO_TRACK, C_NO_TRACK, C_NO_TRACK,
                                                      C_NO_TRACK, C_NO_TRACK, C_NO_TRACK};
    bool m_enabled = true;
    bool m_firstStart = true;

    // 2 x clamp(0.1 / d, 0, 1) summed over the live projectiles at distance d from the camera, clamped to
    // [0, 1]; above 0.5 is battle.
    float computeBattleIntensity();
    // clamp(30 x speed, 50, 500).
    static double enemyRadius(double speed);

private:
    // Least-played candidate of the type, earlier in the file on a tie; C_NO_TRACK without one.
    std::uint32_t _chooseTrack(std::uint32_t type);
};
