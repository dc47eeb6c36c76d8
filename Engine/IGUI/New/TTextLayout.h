#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // How text that does not fit its line is cut.
    enum class TTextTrimming : std::int32_t
    {
        None = 0,
        CharacterEllipsis = 1,
        WordEllipsis = 2,
    };

    // Whether text breaks into several lines.
    enum class TTextWrapping : std::int32_t
    {
        WrapWithOverflow = 0,
        NoWrap = 1,
        Wrap = 2,
    };
} // namespace Orvane::Engine
