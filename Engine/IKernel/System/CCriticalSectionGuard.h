#pragma once

#include <mutex>

namespace Orvane::Engine
{
    // Holds a critical section (re-entrant for its owner: a std::recursive_mutex) for the guard's scope.
    class CCriticalSectionGuard
    {
    public:
        explicit CCriticalSectionGuard(std::recursive_mutex* criticalSection) : m_criticalSection(criticalSection)
        {
            m_criticalSection->lock();
        }
        ~CCriticalSectionGuard() { m_criticalSection->unlock(); }
        CCriticalSectionGuard(const CCriticalSectionGuard&) = delete;
        CCriticalSectionGuard& operator=(const CCriticalSectionGuard&) = delete;

    private:
        std::recursive_mutex* m_criticalSection;
    };
} // namespace Orvane::Engine
