#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The answer of an enumeration callback.
    enum class TIterationContinueState : std::int32_t
    {
        Continue = 0,
        Stop = 1,
    };
} // namespace Orvane::Engine
