#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // 64-bit hash of a byte string (CityHash64, version 1.1). Keys the GUI's property registry.
    std::uint64_t hashString64(const void* data, std::uint64_t length);
} // namespace Orvane::Engine
