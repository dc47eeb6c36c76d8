#pragma once

#include "IKernel/Maths/2D/SRect.h"

namespace Orvane::Engine
{
    // Hands out line rectangles from top to bottom for paragraph layout.
    class IGlyphLayoutShape
    {
    public:
        virtual ~IGlyphLayoutShape() = default;
        // The next line's rectangle for a line of the given height, consumed.
        virtual bool takeLine(float height, SRect<float>& rect) = 0;
        // The same rectangle without consuming it.
        virtual bool peekLine(float height, SRect<float>& rect) = 0;
        virtual void advance(float height) = 0;
        virtual void setOffset(float offset) = 0;
        virtual float getOffset() const = 0;
        virtual void reset() = 0;
    };
} // namespace Orvane::Engine
