#pragma once

namespace Orvane::Engine::SoundChecks
{
    // The smallest step above 1 of a float: volumes and pitches below it count as zero.
    constexpr float Epsilon = 1.1920929e-7f;

    // Both throw CInvalidArgumentException: a volume outside 0 to 1 (or not a number), a pitch that
    // is not above Epsilon.
    void checkVolume(float volume);
    void checkPitch(float pitch);
} // namespace Orvane::Engine::SoundChecks
