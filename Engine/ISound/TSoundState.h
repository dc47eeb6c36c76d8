#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The play state of a sound.
    enum class TSoundState : std::int32_t
    {
        Initial = 0,  // created, never played
        Starting = 1, // playing and fading in
        Playing = 2,  // playing at full volume
        Pausing = 3,  // fading out toward Paused
        Paused = 4,
        Stopping = 5, // fading out toward Stopped
        Stopped = 6
    };
} // namespace Orvane::Engine
