/*
 * Keeps a fixed rectangle and one running height, from which the line rectangles are worked out.
 * Taking a line or advancing adds to that height, setOffset replaces it and reset goes back to the
 * top.
 */
#pragma once

#include "IGUI/New/Text/IGlyphLayoutShape.h"

namespace Orvane::Engine
{
    // Lines stacked down one rectangle; the last one is cut to the height left.
    class CRectGlyphLayoutShape : public IGlyphLayoutShape
    {
    public:
        CRectGlyphLayoutShape(float x, float y, float width, float height)
            : m_x(x), m_y(y), m_width(width), m_height(height)
        {
        }

        bool takeLine(float height, SRect<float>& rect) override;
        bool peekLine(float height, SRect<float>& rect) override;
        void advance(float height) override { m_consumed += height; }
        void setOffset(float offset) override { m_consumed = offset; }
        float getOffset() const override { return m_consumed; }
        void reset() override { m_consumed = 0.0f; }

    private:
        float m_x;
        float m_y;
        float m_width;
        float m_height;
        // Measured down from m_y, so offsets are distances within the rectangle and not absolute
        // positions.
        float m_consumed = 0.0f;
    };
} // namespace Orvane::Engine
