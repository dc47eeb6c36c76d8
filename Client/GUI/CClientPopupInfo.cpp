/*
 * Drives a popup from one clock: each update advances the elapsed time and turns it into a
 * visibility between 0 and 1, and rendering derives both the width of the box and the opacity of
 * the text from that value. Flags make each sound play once, although the conditions behind them
 * stay true over many frames. At the end the popup only raises m_finished; it does not remove
 * itself.
 */
#include "Client/GUI/CClientPopupInfo.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/GUI/CClientIcons.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "IGUI/Text/CGUIFont.h"

#include <algorithm>
#include <string>
#include <string_view>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t C_POPUP_TITLE_FONT = 24;
    constexpr std::uint32_t C_POPUP_TEXT_FONT = 32;
    // While the observer banner holds the top of the frame (its band to y 75, the viewed actor's name in its
    // large font to y 82), a popup opens under it rather than over its texts.
    constexpr float C_POPUP_UNDER_BANNER = 84.0f;

    // Eases 0 to 1 with a flat start and end; 0.5 stays 0.5. Callers clamp x first, as the curve
    // leaves the range outside it: 2 would give -4.
    float popupSmoothStep(float x)
    {
        return (3.0f - 2.0f * x) * x * x;
    }
} // namespace

CClientPopupInfo::CClientPopupInfo(CHUDPipe* pipe, const SVec4DF& rect, std::uint8_t kind)
    : m_pipe(pipe), m_kind(kind), m_icon("PopupDialogWhite"), m_rect(rect)
{
}

CClientPopupInfo::~CClientPopupInfo()
{
    m_footer = CString();
    m_text = CString();
    m_title = CString();
    m_pipe.reset();
}

const char* CClientPopupInfo::kindSound(std::uint8_t kind)
{
    static constexpr const char* C_SOUNDS[] = {nullptr, "VictoryPopup", "DefeatPopup", "VictoryMatch", "DefeatMatch"};
    // Kind 0 holds null, and a kind past the table, such as 5, gives null as well, so update plays
    // only the opening whoosh for both.
    return kind < std::size(C_SOUNDS) ? C_SOUNDS[kind] : nullptr;
}

CArray<CString> CClientPopupInfo::splitLines(const CString& text)
{
    CArray<CString> lines;
    // A negative length would become a huge size_t, hence the lower bound of 0.
    const std::string_view all(text.getBuffer() != nullptr ? text.getBuffer() : "",
                               static_cast<std::size_t>(std::max(text.getLength(), 0)));
    std::size_t start = 0;
    for (;;)
    {
        // An empty text still gives one empty line, and a separator at the very end adds an empty
        // last line, so the result is never empty.
        const std::size_t at = all.find("\\n", start);
        const std::string_view line = all.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        // The view does not end in a null character at the line's end, so the line is copied into
        // a std::string before its c_str is used.
        lines.add(CString(std::string(line).c_str()));
        if (at == std::string_view::npos)
        {
            break;
        }
        start = at + 2;
    }
    return lines;
}

void CClientPopupInfo::_play(const char* name)
{
    CHUDPipe* pipe = m_pipe.get();
    CClient* client = pipe != nullptr ? pipe->getClient() : nullptr;
    if (client != nullptr && client->m_audioManager != nullptr)
    {
        client->m_audioManager->create2DSound(CNameTag::computeHash(CString(name)), true, true);
    }
}

void CClientPopupInfo::update(float dt)
{
    const float a = std::min(dt, 1.0f);
    // The opening sounds belong to the first update, not to construction, so a popup waiting in
    // the queue stays silent.
    if (!m_opened)
    {
        m_opened = true;
        _play("WhooshIn");
        if (const char* sound = kindSound(m_kind))
        {
            _play(sound);
        }
    }
    m_elapsed = std::min(m_elapsed + a, m_duration);
    // With a duration of 7.5 s the visibility reaches 1 after about 0.67 s, starts to fall after
    // 6.5 s and is 0 at about 7.17 s. For durations under 2 s the two phases overlap, and opening
    // wins during the first second.
    if (m_elapsed < 1.0f)
    {
        m_visibility = std::min(m_visibility + C_OPEN_RATE * a, 1.0f);
    }
    else if (m_elapsed > m_duration - 1.0f)
    {
        m_visibility = std::max(m_visibility - C_OPEN_RATE * a, 0.0f);
    }
    else
    {
        // Set outright, so the popup is fully open here even if long frames cut the opening short.
        m_visibility = 1.0f;
    }
    if (m_elapsed >= m_duration - 1.0f && !m_closing)
    {
        m_closing = true;
        _play("WhooshOut");
    }
    // The elapsed time is capped at m_duration, so it ends up exactly equal and this test is met.
    if (m_elapsed >= m_duration && !m_finished)
    {
        m_finished = true;
    }
}

void CClientPopupInfo::render()
{
    CHUDPipe* pipe = m_pipe.get();
    if (pipe == nullptr || pipe->m_hudLevelSetting == 0)
    {
        return;
    }
    // Added to top and bottom alike, so the box moves down without changing its height.
    const float drop = pipe->m_observing ? C_POPUP_UNDER_BANNER : 0.0f;
    const float l = m_rect.x;
    const float t = m_rect.y + drop;
    const float r = m_rect.z;
    const float b = m_rect.w + drop;
    const float v = m_visibility;
    // The box reaches full width at a visibility of 0.6, while the text starts to appear at 0.5.
    // At 0.3 the box is half as wide as its rectangle and the text invisible; at 0.75 the box is
    // full and the text at half opacity. Closing runs the same way backwards.
    const float g = popupSmoothStep(std::clamp(v / 0.6f, 0.0f, 1.0f));
    const float textAlpha = popupSmoothStep(std::clamp((v - 0.5f) * 2.0f, 0.0f, 1.0f));
    const float cx = (l + r) * 0.5f;
    const float w = (r - l) * 0.5f * g;
    const float cy = (t + b) * 0.5f;

    const SColorF background(pipe->m_color.r * g, pipe->m_color.g * g, pipe->m_color.b * g, pipe->m_color.a * g);
    const SClientIcon* icon = pipe->getIcons() != nullptr ? pipe->getIcons()->find(m_icon.getID()) : nullptr;
    // A missing icon only leaves out the background; the texts are still drawn.
    if (background.a > CHUDPipe::C_ALPHA_EPSILON && icon != nullptr)
    {
        pipe->beginTextured(pipe->m_iconTexture.get());
        pipe->drawTexturedRect(pipe->hudToScreenX(cx - w), pipe->hudToScreenY(t), pipe->hudToScreenX(cx + w),
                               pipe->hudToScreenY(b), icon->m_coords, background, 0.0f);
    }

    pipe->beginText();
    CClient* client = pipe->getClient();
    CClientUIManager* ui = client != nullptr ? client->m_uiManager.get() : nullptr;
    if (ui == nullptr)
    {
        return;
    }
    const SColorF color(pipe->m_color.r, pipe->m_color.g, pipe->m_color.b, textAlpha);
    CGUIFont* small = ui->getFont(C_POPUP_TITLE_FONT);
    CGUIFont* large = ui->getFont(C_POPUP_TEXT_FONT);
    const float x = pipe->hudToScreenX(cx);
    const auto centred = [pipe, x, &color](CGUIFont* font, const CString& text, float top) {
        if (font != nullptr)
        {
            pipe->drawText(font, x - font->measureText(text) * 0.5f, top, text, color);
        }
    };
    const float h24 = small != nullptr ? static_cast<float>(small->getSize()) : 0.0f;
    const float h32 = large != nullptr ? static_cast<float>(large->getSize()) : 0.0f;
    centred(small, m_title, pipe->hudToScreenY(t + 46.0f) - h24 * 0.5f);
    const CArray<CString> lines = splitLines(m_text);
    const float n = static_cast<float>(lines.getSize());
    for (std::uint64_t i = 0; i < lines.getSize(); ++i)
    {
        // The block of lines is centred 10 reference units below the middle of the box. Three
        // lines of height 32 start at -48, -16 and +16 from that point.
        centred(large, lines[i], pipe->hudToScreenY(cy + 10.0f) - n * h32 * 0.5f + static_cast<float>(i) * h32);
    }
    centred(small, m_footer, pipe->hudToScreenY(b - 24.0f) - h24 * 0.5f);
}
