#include "IKernel/Maths/HashRandom.h"

namespace Orvane::Engine
{
    std::int32_t hashRandomInt(std::uint32_t seed, std::int32_t minimum, std::int32_t maximum)
    {
        const std::uint32_t range = static_cast<std::uint32_t>(maximum) - static_cast<std::uint32_t>(minimum) + 1u;
        const std::uint32_t hash = hashInt(hashInt(seed));
        // The full 32-bit range wraps to 0: every hash is then already in range.
        const std::uint32_t offset = range == 0u ? hash : hash % range;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(minimum) + offset);
    }
} // namespace Orvane::Engine
