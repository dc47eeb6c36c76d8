/*
 * Range checks that throw on a bad volume or pitch and otherwise change nothing.
 */
#include "ISound/SoundChecks.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine::SoundChecks
{
    void checkVolume(float volume)
    {
        // Negated as a whole because NaN fails both comparisons and must be refused too.
        if (!(volume >= 0.0f && volume <= 1.0f))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid volume range, should be [0-1]");
        }
    }

    void checkPitch(float pitch)
    {
        if (!(pitch > Epsilon))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Pitch must be strictly positive");
        }
    }
} // namespace Orvane::Engine::SoundChecks
