#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Value types of named settings; the value is passed by pointer.
    enum class TGameSettingType : std::uint32_t
    {
        Int = 0,
        Float = 1,
        Bool = 3,
        String = 4,
        Vec2DI = 8,
    };
} // namespace Orvane::Engine
