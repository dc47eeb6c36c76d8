/*
 * One-shot hashing built on the virtual streaming calls; anything fed earlier is discarded.
 */
#include "IKernel/Types/CHashFunction.h"

namespace Orvane::Engine
{
    unsigned int CHashFunction::hash(const void* data, unsigned int length)
    {
        reset();
        update(data, length);
        return getValue();
    }
} // namespace Orvane::Engine
