#pragma once

#include "IGUI/New/Text/CGlyphRun.h"
#include "IGUI/New/Text/SGlyphFontMetrics.h"
#include "IKernel/Maths/2D/SRect.h"

namespace Orvane::Engine
{
    // One laid-out line: its glyph runs in logical order and the order to draw them in.
    class CGlyphLine
    {
    public:
        virtual ~CGlyphLine() = default;
        virtual std::uint32_t getGlyphRunCount() const = 0;
        // Throws the array's out-of-range exception for a bad index.
        virtual CGlyphRun* getGlyphRun(std::uint32_t index) const = 0;
        // Position k holds the index of the run drawn k-th from the left.
        virtual const std::uint16_t* getVisualOrder() const = 0;

        float getWidth() const { return m_width; }
        const SRect<float>& getRect() const { return m_rect; }
        const SGlyphLineMetrics& getMetrics() const { return m_metrics; }

    protected:
        float m_width = 0.0f;
        SRect<float> m_rect;
        SGlyphLineMetrics m_metrics;
    };
} // namespace Orvane::Engine
