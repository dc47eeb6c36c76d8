#pragma once

#include <pthread.h>
#include <sched.h>

namespace Orvane::Testing
{
    // Narrows the calling thread to the first count processors the process may use; threads it starts
    // afterwards inherit that. False when the system refuses or the process may use fewer.
    inline bool narrowToProcessors(int count)
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        {
            return false;
        }
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
        {
            if (CPU_ISSET(cpu, &allowed))
            {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        return taken == count && pthread_setaffinity_np(pthread_self(), sizeof(narrowed), &narrowed) == 0;
    }

    inline bool narrowToOneProcessor()
    {
        return narrowToProcessors(1);
    }
} // namespace Orvane::Testing
