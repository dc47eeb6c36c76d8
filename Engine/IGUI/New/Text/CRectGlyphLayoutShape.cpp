/*
 * Places each line directly below the height already consumed.
 */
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
    // With a height of 50 and 40 consumed, a line of 20 gets 10.
    rect = SRect<float>{m_x, m_y + m_consumed, m_width, std::min(height, m_height - m_consumed)};
    return true;
}
