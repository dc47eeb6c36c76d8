/*
 * Draws the chat entry's background and, on top of it, the end of the typed text with its cursor.
 * draw turns the box width into pixels and shownText trims the text to it; m_text itself is not
 * changed.
 */
#include "Client/GUI/CClientTextInput.h"

#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CHUDPipe.h"
#include "IGUI/Text/CGUIFont.h"
#include "IKernel/Types/CString.h"

using namespace Orvane::Engine;

CClientTextInput::CClientTextInput(CHUDPipe* pipe, const SVec4DF& rect) : m_pipe(pipe), m_rect(rect)
{
}

CClientTextInput::~CClientTextInput()
{
    m_text = CUCString();
    m_pipe.reset();
}

CString CClientTextInput::shownText(float width) const
{
    const CHUDPipe* pipe = m_pipe.get();
    CGUIFont* font = pipe != nullptr ? pipe->getFont(CClientTextArea::C_FONT) : nullptr;
    CUCString shown = m_text + u"_";
    CString text(shown);
    // Drops one unit from the front per round and measures again, so the underscore at the end
    // survives. Without a font nothing is measured and the full text is returned.
    while (font != nullptr && shown.getLength() > 2 && font->measureText(text) > width)
    {
        shown = shown.substring(1, shown.getLength() - 1);
        text = CString(shown);
    }
    return text;
}

void CClientTextInput::draw()
{
    CHUDPipe* pipe = m_pipe.get();
    if (pipe == nullptr || !m_visible)
    {
        return;
    }
    pipe->beginUntextured();
    pipe->drawRect(pipe->hudToScreenX(m_rect.x), pipe->hudToScreenY(m_rect.y), pipe->hudToScreenX(m_rect.z),
                   pipe->hudToScreenY(m_rect.w), pipe->textBackgroundColor());
    // The background is drawn even when there is no font.
    CGUIFont* font = pipe->getFont(CClientTextArea::C_FONT);
    if (font == nullptr)
    {
        return;
    }
    pipe->beginText();
    // Leaves 8 units free at each side, matching the left offset below.
    const CString text = shownText(pipe->hudToScreenWidth(m_rect.z - m_rect.x - 16.0f));
    pipe->drawShadowedText(font, pipe->hudToScreenX(m_rect.x + 8.0f),
                           pipe->hudToScreenY(m_rect.w - 4.0f) - static_cast<float>(font->getSize()), text,
                           pipe->m_color);
}
