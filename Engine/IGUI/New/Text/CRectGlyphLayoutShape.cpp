#include "IGUI/New/Text/CRectGlyphLayoutShape.h"

#include <algorithm>

using namespace Orvane::Engine;

bool CRectGlyphLayoutShape::takeLine(float height, SRect<float>& rect)
{
    peekLine(height, rect);
    m_consumed += height;
    return true;
}

bool CRectGlyphLayoutShape::peekLine(float height, SRect<float>& rect)
{
    // Past the bottom the rectangle has no height left (never a negative one).
    rect = SRect<float>{m_x, m_y + m_consumed, m_width, std::max(0.0f, std::min(height, m_height - m_consumed))};
    return true;
}
