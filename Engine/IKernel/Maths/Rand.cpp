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
        randState = state;
    }
}
