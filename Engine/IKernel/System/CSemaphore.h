#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Orvane::Engine
{
    // Counting semaphore that starts with one free unit and holds at most 16.
    class CSemaphore
    {
    public:
        static constexpr std::uint32_t C_INITIAL_COUNT = 1;
        static constexpr std::uint32_t C_MAXIMUM_COUNT = 16;

        CSemaphore();
        ~CSemaphore();
        CSemaphore(const CSemaphore&) = delete;
        CSemaphore& operator=(const CSemaphore&) = delete;

        // Takes one unit, waiting without time-out.
        void lock();
        // Gives one unit back; throws CInvalidOperationException when the count is already at its maximum.
        void unlock();

    private:
        std::mutex m_mutex;
        std::condition_variable m_available;
        std::uint32_t m_count = C_INITIAL_COUNT;
    };
} // namespace Orvane::Engine
