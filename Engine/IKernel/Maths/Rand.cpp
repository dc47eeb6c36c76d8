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
}
