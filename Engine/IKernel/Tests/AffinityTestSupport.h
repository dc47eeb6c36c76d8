#pragma once

#include <sched.h>

namespace Orvane::Engine::Testing
{
    // Narrows the calling thread to the first processor it may run on; false when that is refused.
    inline bool pinCallingThreadToOneProcessor()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        {
            return false;
        }
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        {
            if (CPU_ISSET(cpu, &allowed))
            {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                return sched_setaffinity(0, sizeof(one), &one) == 0;
            }
        }
        return false;
    }
} // namespace Orvane::Engine::Testing
