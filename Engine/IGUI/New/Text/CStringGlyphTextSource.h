/*
 * A reference-counted text source that owns its string. The pointers it hands out lead into that
 * string, so they must not be used after the source is gone; no method here changes the text once
 * it is constructed.
 */
#pragma once

#include "IGUI/New/Text/IGlyphTextSource.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Types/CUtf16String.h"

namespace Orvane::Engine
{
    // A text source over its own copy of a string.
    class CStringGlyphTextSource : public CReferenced, public IGlyphTextSource
    {
    public:
        explicit CStringGlyphTextSource(const CUtf16String& text) : m_text(text) {}

        bool getTextAtPosition(std::uint32_t position, const char16_t*& text, std::uint32_t& length) override;
        bool getTextBeforePosition(std::uint32_t position, const char16_t*& text, std::uint32_t& length) override;
        std::uint32_t getLength() const override;

    private:
        CUtf16String m_text;
    };
} // namespace Orvane::Engine
