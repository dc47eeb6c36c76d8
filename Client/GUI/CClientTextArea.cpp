/*
 * Stores timed text lines and draws the newest of them upwards from the bottom of a box. addLine
 * gives each line its lifetime, update runs those clocks and the fade of the whole area, and draw
 * wraps the stored text again on every call. No wrapped text is kept between frames, so a changed
 * rectangle or font takes effect at the next draw.
 */
#include "Client/GUI/CClientTextArea.h"

#include "Client/GUI/CHUDPipe.h"
#include "IGUI/Text/CGUIFont.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // Bytes start to end (exclusive) of the text.
    CString textAreaBytes(const CString& text, int start, int end)
    {
        // An empty or reversed range gives an empty string. The UTF-8 flag goes with the bytes so
        // that the piece is read like its source.
        return end > start ? CString(text.getBuffer() + start, end - start, text.isUTF8()) : CString();
    }

    // Bytes start to end (exclusive) without their trailing blanks.
    CString withoutTrailingBlanks(const CString& text, int start, int end)
    {
        const char* bytes = text.getBuffer();
        // Comparing single bytes can't split a UTF-8 character, since the bytes of a multi-byte
        // sequence are never a space or a tab. Leading blanks stay.
        while (end > start && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t'))
        {
            --end;
        }
        return textAreaBytes(text, start, end);
    }
} // namespace

CClientTextArea::CClientTextArea(CHUDPipe* pipe, const SVec4DF& rect)
    : m_pipe(pipe), m_rect(rect)
{
    // Without a pipe the base colour is white. The colours are computed once here and don't follow
    // later changes of the pipe's colour.
    const SColorF c = pipe != nullptr ? pipe->m_color : SColorF(1.0f, 1.0f, 1.0f, 1.0f);
    m_backgroundColor = CHUDPipe::scaleColor(c, 0.1f);
    m_defaultLineColor = CHUDPipe::scaleColor(c, 0.7f);
}

CClientTextArea::~CClientTextArea()
{
    m_lines.clear();
    m_pipe.reset();
}

void CClientTextArea::addLine(const CString& text, const SColorF& color, float duration)
{
    if (text.isEmpty())
    {
        return;
    }
    SClientTextAreaLine line;
    line.m_text = text;
    line.m_color = color;
    line.m_remaining = duration <= C_EPSILON ? m_defaultDuration : duration;
    // The oldest line leaves before the new one enters, so the count never passes the limit
    // through this method.
    if (m_lines.getSize() >= C_MAX_LINES)
    {
        m_lines.removeAt(0);
    }
    m_lines.add(std::move(line));
}

void CClientTextArea::addLineDefault(const CString& text)
{
    addLine(text, m_defaultLineColor, m_defaultDuration);
}

void CClientTextArea::clear()
{
    m_lines.clear();
}

void CClientTextArea::update(float dt)
{
    const CHUDPipe* pipe = m_pipe.get();
    const bool hidden = !m_visible || (m_autoHide && m_lines.isEmpty()) || (pipe != nullptr && pipe->m_hudLevelSetting == 0);
    // With a rate of 1, a fade of 0.5 and a dt of 0.25 gives 0.75 when shown and 0.25 when hidden.
    // It is decided before lines expire below, so the fade-out starts one update after the last
    // line leaves.
    m_fade = std::clamp(m_fade + (hidden ? -dt : dt) * m_fadeRate, 0.0f, 1.0f);
    // The index moves on only when a line stays, because a removal shifts the next line into the
    // same place.
    for (std::uint64_t i = 0; i < m_lines.getSize();)
    {
        m_lines[i].m_remaining -= dt;
        if (m_lines[i].m_remaining < C_EPSILON)
        {
            m_lines.removeAt(i);
        }
        else
        {
            ++i;
        }
    }
}

// Splits off one piece that fits and calls itself for the rest, so pieces come out in reading
// order. The caller must pass a font.
void CClientTextArea::wrapLine(const CString& text, CGUIFont* font, float width, CArray<CString>& pieces)
{
    const float whole = font->measureText(text);
    if (whole < width)
    {
        pieces.add(text);
        return;
    }
    const char* bytes = text.getBuffer();
    const int length = text.getLength();
    const auto fits = [&](int end) { return font->measureText(textAreaBytes(text, 0, end)) < width; };
    // The break is guessed from the average width of a byte, then looked for forwards and, failing that,
    // backwards: few prefixes are measured.
    const int estimate = static_cast<int>(std::floor(width / whole * static_cast<float>(length)));
    int at = -1;
    // Each space that still fits moves the break further right, and the first that is too wide
    // ends the search. For 60 bytes measuring 600 pixels and a width of 300 the scan starts at
    // byte 30.
    for (int i = std::max(estimate, 0); i < length; ++i)
    {
        if (bytes[i] != ' ')
        {
            continue;
        }
        if (font->measureText(textAreaBytes(text, 0, i)) > width)
        {
            break;
        }
        at = i;
    }
    if (at < 0)
    {
        // Starts no later than the last byte, because the estimate can equal the length.
        for (int i = std::min(estimate, length - 1); i >= 0; --i)
        {
            if (bytes[i] == ' ' && fits(i))
            {
                at = i;
                break;
            }
        }
    }
    // A first word wider than the width stays whole on its line; the words after it wrap as usual.
    for (int i = 1; at < 0 && i < length; ++i)
    {
        // Requiring a non-blank before the space steps over leading blanks: two spaces and a
        // four-letter word break at byte 6, not at 1.
        if (bytes[i] == ' ' && bytes[i - 1] != ' ')
        {
            at = i;
        }
    }
    if (at < 0)
    {
        pieces.add(text);
        return;
    }
    // The space at the break belongs to neither piece. The rest is therefore shorter than the
    // text, which makes the recursion end.
    const CString first = withoutTrailingBlanks(text, 0, at);
    const CString second = withoutTrailingBlanks(text, at + 1, length);
    if (!first.isEmpty())
    {
        pieces.add(first);
    }
    if (!second.isEmpty())
    {
        wrapLine(second, font, width, pieces);
    }
}

void CClientTextArea::draw()
{
    CHUDPipe* pipe = m_pipe.get();
    // A hidden area keeps drawing until its fade has run out.
    if (pipe == nullptr || (!m_visible && m_fade < C_EPSILON))
    {
        return;
    }
    CGUIFont* font = pipe->getFont(C_FONT);
    if (font == nullptr)
    {
        return;
    }
    const float f = 0.9f * m_fade;
    const float left = m_rect.x;
    const float right = m_rect.z;
    const float bottom = m_rect.w;
    float top = m_rect.y;
    // Line heights are reference units: the areas keep their number of lines on any window.
    const float g = pipe->screenToHudWidth(static_cast<float>(font->getSize()) + 2.0f);
    // Whole rows that fit: a box 208 units high with rows of 20 gives (208 - 8) / 20 = 10. The
    // lower bound of 0 keeps a tiny box from turning into a huge unsigned count.
    const auto n = static_cast<std::uint64_t>(std::max(0.0f, std::floor((bottom - top - 8.0f) / g)));
    const float width = pipe->hudToScreenWidth(right - left - 8.0f);

    CArray<CString> pieces;
    if (m_fitToContent)
    {
        // This pass only counts rows to size the box. The last line wrapped may take the count
        // past n, hence the minimum below.
        for (std::uint64_t i = m_lines.getSize(); i > 0 && pieces.getSize() < n; --i)
        {
            wrapLine(m_lines[i - 1].m_text, font, width, pieces);
        }
        top = bottom - static_cast<float>(std::min<std::uint64_t>(pieces.getSize(), n)) * g;
    }

    pipe->beginUntextured();
    pipe->drawRect(pipe->hudToScreenX(left), pipe->hudToScreenY(top), pipe->hudToScreenX(right),
                   pipe->hudToScreenY(bottom), CHUDPipe::scaleColor(m_backgroundColor, f));

    pipe->beginText();
    const float centre = pipe->hudToScreenX((left + right) * 0.5f);
    std::uint64_t drawn = 0;
    for (std::uint64_t i = m_lines.getSize(); i > 0 && drawn < n; --i)
    {
        const SClientTextAreaLine& line = m_lines[i - 1];
        // The line's last second fades it: 0.25 seconds left in a fully shown area gives 0.25 *
        // 0.9 = 0.225.
        const float a = std::clamp(line.m_remaining, 0.0f, 1.0f) * f;
        const SColorF color = CHUDPipe::scaleColor(line.m_color, a);
        pieces.clear();
        wrapLine(line.m_text, font, width, pieces);
        // Rows are filled from the bottom up, so a line's last piece goes first. When space runs
        // out, it is the beginning of the oldest shown line that is cut.
        for (std::uint64_t p = pieces.getSize(); p > 0 && drawn < n; --p)
        {
            ++drawn;
            const CString& piece = pieces[p - 1];
            const float y = pipe->hudToScreenY(bottom - static_cast<float>(drawn) * g);
            const float x = m_centred ? centre - font->measureText(piece) * 0.5f : pipe->hudToScreenX(left + 4.0f);
            pipe->drawShadowedText(font, x, y, piece, color);
        }
    }
}
