#pragma once

#include <pthread.h>
#include <sched.h>

namespace Orvane::Testing
{
    // Narrows the calling thread to the first processor the process may use; threads it starts afterwards
    // inherit that. False when the system refuses.
    inline bool narrowToOneProcessor()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        {
            return false;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        {
            if (CPU_ISSET(cpu, &allowed))
            {
                CPU_SET(cpu, &one);
                break;
            }
        }
        return pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
    }
} // namespace Orvane::Testing
