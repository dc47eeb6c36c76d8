#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The back-off of a thread that waits for something without blocking: runs of processor pauses, each
    // run followed by a yield, and after many yields 1 ms sleeps.
    class CSpinWait
    {
    public:
        static constexpr std::uint32_t C_DEFAULT_SPIN_COUNT = 10000;
        // Yields this many times before settling into 1 ms sleeps.
        static constexpr std::uint32_t C_YIELDS_BEFORE_SLEEP = 32768;

        // A spin count of 0 stands for C_DEFAULT_SPIN_COUNT.
        explicit CSpinWait(std::uint32_t spinCount = 0)
            : m_spinCount(spinCount != 0 ? spinCount : C_DEFAULT_SPIN_COUNT)
        {
        }

        // Waits one step.
        void step();

    private:
        std::uint32_t m_spinCount;
        std::uint32_t m_spins = 0;
        std::uint32_t m_yields = 0;
    };
} // namespace Orvane::Engine
