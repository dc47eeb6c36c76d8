/*
 * Stores a finished paragraph layout as lines, each owning references to its shaped glyph runs.
 * The arrays are moved in by the constructors, and afterwards the classes only answer queries
 * through the base class interfaces. Lines live by value inside the paragraph, so a line reference
 * is good only as long as its paragraph.
 */
#pragma once

#include "IGUI/New/Text/CGlyphParagraph.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphRun.h"

namespace Orvane::Engine
{
    class CDirectWriteGlyphLine : public CGlyphLine
    {
    public:
        CDirectWriteGlyphLine() = default;
        CDirectWriteGlyphLine(float width, const SRect<float>& rect, const SGlyphLineMetrics& metrics,
                              CArray<CRefPtr<CDirectWriteGlyphRun>>&& glyphRuns, CArray<std::uint16_t>&& visualOrder)
            : m_glyphRuns(std::move(glyphRuns)), m_visualOrder(std::move(visualOrder))
        {
            // These fields belong to the base class, so they can't be set in the initialiser list.
            m_width = width;
            m_rect = rect;
            m_metrics = metrics;
        }

        std::uint32_t getGlyphRunCount() const override { return static_cast<std::uint32_t>(m_glyphRuns.getSize()); }
        // Takes the stored index; the visual order is a separate array that does not affect this
        // lookup. The line holds the reference, so a caller that keeps the run longer than the
        // line needs its own.
        CGlyphRun* getGlyphRun(std::uint32_t index) const override { return m_glyphRuns[index].get(); }
        const std::uint16_t* getVisualOrder() const override { return m_visualOrder.getData(); }

    private:
        CArray<CRefPtr<CDirectWriteGlyphRun>> m_glyphRuns;
        CArray<std::uint16_t> m_visualOrder;
    };

    class CDirectWriteGlyphParagraph : public CGlyphParagraph
    {
    public:
        CDirectWriteGlyphParagraph(const SGlyphParagraphProperties& properties, float layoutWidth, float layoutHeight,
                                   CArray<CDirectWriteGlyphLine>&& lines)
            : m_lines(std::move(lines))
        {
            m_properties = properties;
            m_layoutWidth = layoutWidth;
            m_layoutHeight = layoutHeight;
        }

        std::uint32_t getLineCount() const override { return static_cast<std::uint32_t>(m_lines.getSize()); }
        // Hands out the stored element itself, not a copy.
        const CGlyphLine& getLine(std::uint32_t index) const override { return m_lines[index]; }

    private:
        CArray<CDirectWriteGlyphLine> m_lines;
    };
} // namespace Orvane::Engine
