#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // Reading direction of text and layout.
    enum class TFlowDirection : std::int32_t
    {
        LeftToRight = 0,
        RightToLeft = 1,
    };
} // namespace Orvane::Engine
