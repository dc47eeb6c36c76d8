/*
 * Serves the text as one contiguous piece by pointing into the stored string, without copying.
 */
#include "IGUI/New/Text/CStringGlyphTextSource.h"

using namespace Orvane::Engine;

bool CStringGlyphTextSource::getTextAtPosition(std::uint32_t position, const char16_t*& text, std::uint32_t& length)
{
    // With 5 units of text, position 3 gives the last 2; position 5 gives false and leaves the
    // outputs untouched.
    if (position >= m_text.getLength())
    {
        return false;
    }
    text = m_text.getData() + position;
    length = static_cast<std::uint32_t>(m_text.getLength() - position);
    return true;
}

bool CStringGlyphTextSource::getTextBeforePosition(std::uint32_t position, const char16_t*& text,
                                                   std::uint32_t& length)
{
    if (position == 0)
    {
        text = nullptr;
        length = 0;
        return true;
    }
    // The end position itself is valid here, since the whole text lies before it.
    if (position > m_text.getLength())
    {
        return false;
    }
    text = m_text.getData();
    length = position;
    return true;
}

std::uint32_t CStringGlyphTextSource::getLength() const
{
    return static_cast<std::uint32_t>(m_text.getLength());
}
