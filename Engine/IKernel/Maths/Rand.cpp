/*
 * Advances one 32-bit state per thread for every draw, so single values, byte fills and wide
 * ranges all consume the same sequence.
 */
#include "IKernel/Maths/Rand.h"

namespace Orvane::Engine
{
    namespace
    {
        thread_local unsigned int randState = 1;
    }

    void srand(unsigned int seed)
    {
        randState = seed;
    }

    int rand()
    {
        randState = randState * 214013u + 2531011u;
        // Bits 16 to 30 are the result: seed 1 steps to 2745024, which gives 41.
        return static_cast<int>((randState >> 16) & 0x7fffu);
    }

    void randBytes(unsigned char* out, std::size_t count)
    {
        // A local copy of the state: the loop then needs no thread-local access per byte.
        unsigned int state = randState;
        for (std::size_t i = 0; i < count; ++i)
        {
            state = state * 214013u + 2531011u;
            out[i] = static_cast<unsigned char>(state >> 16);
        }
        // Without this write-back the next draw would repeat these bytes.
        randState = state;
    }

    std::uint32_t randomUInt(std::int32_t n)
    {
        // Separate statements fix the order of the two draws.
        const std::int32_t r1 = rand();
        const std::int32_t r2 = rand();
        const std::int32_t value = ((r2 & 0x7fff) << 16) + (r1 & 0x7fff);
        // For the largest n, n + 1 would overflow.
        if (n < 0 || n == 0x7fffffff)
        {
            return n == 0x7fffffff ? static_cast<std::uint32_t>(value) : 0u;
        }
        return static_cast<std::uint32_t>(value % (n + 1));
    }
}
