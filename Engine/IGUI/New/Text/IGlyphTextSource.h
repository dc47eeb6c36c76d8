#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The text of a paragraph, read by the glyph engine. Positions and lengths in UTF-16 units.
    class IGlyphTextSource
    {
    public:
        virtual ~IGlyphTextSource() = default;
        // The text from position to the end of a contiguous piece; false when there is none.
        virtual bool getTextAtPosition(std::uint32_t position, const char16_t*& text, std::uint32_t& length) = 0;
        // A contiguous piece ending just before position; null and 0 at position 0.
        virtual bool getTextBeforePosition(std::uint32_t position, const char16_t*& text, std::uint32_t& length) = 0;
        virtual std::uint32_t getLength() const = 0;
    };
} // namespace Orvane::Engine
