#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // How a stack panel lines up its children.
    enum class TUIOrientation : std::int32_t
    {
        Horizontal = 0,
        Vertical = 1,
    };
} // namespace Orvane::Engine
