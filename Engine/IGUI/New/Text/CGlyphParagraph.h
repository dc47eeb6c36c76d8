#pragma once

#include "IGUI/New/Text/CGlyphLine.h"
#include "IGUI/New/Text/SGlyphRunProperties.h"

namespace Orvane::Engine
{
    // A laid-out paragraph.
    class CGlyphParagraph : public CReferenced
    {
    public:
        virtual std::uint32_t getLineCount() const = 0;
        // Throws the array's out-of-range exception for a bad index.
        virtual const CGlyphLine& getLine(std::uint32_t index) const = 0;

        const SGlyphParagraphProperties& getProperties() const { return m_properties; }
        // The widest line's width and the sum of the line heights.
        float getLayoutWidth() const { return m_layoutWidth; }
        float getLayoutHeight() const { return m_layoutHeight; }

    protected:
        SGlyphParagraphProperties m_properties;
        float m_layoutWidth = 0.0f;
        float m_layoutHeight = 0.0f;
    };
} // namespace Orvane::Engine
