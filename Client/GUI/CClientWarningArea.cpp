/*
 * Keeps a list of warnings keyed by id and draws one of them as a band with text. setWarning only
 * changes the stored data; update turns the remaining duration into a fade and removes finished
 * entries; render asks chooseWarning for an entry and scales its colours by that fade. A new entry
 * starts at fade 0, so it becomes visible only after update has run.
 */
#include "Client/GUI/CClientWarningArea.h"

#include "Client/GUI/CHUDPipe.h"
#include "IGUI/Text/CGUIFont.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    constexpr float C_WARNING_EPSILON = 1.1920929e-7f;
    constexpr float C_WARNING_FADE_RATE = 2.0f;
    constexpr float C_BAND_ALPHA = 0.95f;
} // namespace

CClientWarningArea::CClientWarningArea(CHUDPipe* pipe, const SVec4DF& rect) : m_pipe(pipe), m_rect(rect)
{
}

CClientWarningArea::~CClientWarningArea()
{
    m_warnings.clear();
    m_pipe.reset();
}

void CClientWarningArea::setWarning(const CNameTag& id, const CString& text, const CString& subtext, float duration,
                                    std::int32_t priority)
{
    // An update leaves the fade and the place in the list alone, and chooseWarning settles ties by
    // that place.
    for (std::uint64_t i = 0; i < m_warnings.getSize(); ++i)
    {
        SClientWarningMessage& warning = m_warnings[i];
        if (warning.m_id == id.getID())
        {
            warning.m_text = text;
            warning.m_subtext = subtext;
            warning.m_duration = duration;
            warning.m_priority = priority;
            return;
        }
    }
    SClientWarningMessage warning;
    warning.m_id = id.getID();
    warning.m_priority = priority;
    warning.m_duration = duration;
    warning.m_text = text;
    warning.m_subtext = subtext;
    m_warnings.add(std::move(warning));
}

void CClientWarningArea::update(float dt)
{
    // One clock serves all warnings, so a change of the chosen one does not restart the blink.
    m_blinkTime += dt;
    for (std::uint64_t i = 0; i < m_warnings.getSize();)
    {
        SClientWarningMessage& warning = m_warnings[i];
        warning.m_duration = std::max(warning.m_duration - dt, 0.0f);
        if (warning.m_duration > C_WARNING_EPSILON && !warning.m_text.isEmpty())
        {
            warning.m_fade += C_WARNING_FADE_RATE * dt;
        }
        else
        {
            // Reached when the time has run out or the text is empty, whatever duration is left.
            // Posting the id again with a text and a duration during the fade-out makes it rise
            // from its present value.
            warning.m_fade -= C_WARNING_FADE_RATE * dt;
            if (warning.m_fade < 0.0f)
            {
                // The next entry moves into index i, so the loop continues without advancing; the
                // warning reference must not be used after this.
                m_warnings.removeAt(i);
                continue;
            }
        }
        warning.m_fade = std::clamp(warning.m_fade, 0.0f, 1.0f);
        ++i;
    }
}

// Starting at 0 with >= rules out negative priorities and lets a later entry win a tie: 2, 5, 5,
// -1 picks the second 5. The pointer refers into m_warnings, so it holds only until the list
// changes.
const SClientWarningMessage* CClientWarningArea::chooseWarning() const
{
    const SClientWarningMessage* chosen = nullptr;
    std::int32_t best = 0;
    for (std::uint64_t i = 0; i < m_warnings.getSize(); ++i)
    {
        if (m_warnings[i].m_priority >= best)
        {
            best = m_warnings[i].m_priority;
            chosen = &m_warnings[i];
        }
    }
    return chosen;
}

void CClientWarningArea::render()
{
    CHUDPipe* pipe = m_pipe.get();
    if (pipe == nullptr || pipe->m_hudLevelSetting == 0)
    {
        return;
    }
    const SClientWarningMessage* warning = chooseWarning();
    if (warning == nullptr)
    {
        return;
    }
    const float f = warning->m_fade;
    const float left = m_rect.x;
    const float top = m_rect.y;
    const float right = m_rect.z;
    const float bottom = m_rect.w;
    const float cx = (left + right) * 0.5f;
    const float cy = (top + bottom) * 0.5f;
    const float x = pipe->hudToScreenX(cx);
    const float y = pipe->hudToScreenY(cy);

    // The band's half thickness is in pixels: it keeps its size on any window.
    pipe->beginUntextured();
    const SColorF clear(0.0f, 0.0f, 0.0f, 0.0f);
    const SColorF dark(0.0f, 0.0f, 0.0f, C_BAND_ALPHA * f);
    const float halfWidth = (bottom - top) * 0.5f;
    // Two segments meet at the centre, where both are dark, and each runs out to zero alpha at its
    // outer end.
    pipe->drawThickLine(pipe->hudToScreenX(left), y, x, y, halfWidth, clear, dark);
    pipe->drawThickLine(x, y, pipe->hudToScreenX(right), y, halfWidth, dark, clear);

    pipe->beginText();
    // Without the large font only the band appears, as the subtext is placed by that font's
    // height.
    CGUIFont* font = pipe->getFont(C_TEXT_FONT);
    if (font == nullptr)
    {
        return;
    }
    // Blinks between 0.2 and 1 about 1.6 times a second.
    const SColorF color =
        CHUDPipe::scaleColor(pipe->m_enemyColor, f * (std::cos(10.0f * m_blinkTime) * 0.4f + 0.6f));
    const float h = static_cast<float>(font->getSize());
    const float textY = pipe->hudToScreenY(cy + 2.0f);
    // The text starts half a font height above textY and the subtext half a height below it: for
    // size 40, at textY - 20 and textY + 20, so the two lines adjoin.
    pipe->drawShadowedText(font, x - font->measureText(warning->m_text) * 0.5f, textY - h * 0.5f, warning->m_text, color);
    if (!warning->m_subtext.isEmpty())
    {
        if (CGUIFont* small = pipe->getFont(C_SUBTEXT_FONT))
        {
            pipe->drawShadowedText(small, x - small->measureText(warning->m_subtext) * 0.5f, textY + h * 0.5f,
                                   warning->m_subtext, color);
        }
    }
}
