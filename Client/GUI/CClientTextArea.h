#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Maths/SColorF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

namespace Orvane::Engine
{
    class CGUIFont;
}

class CHUDPipe;

// One stored line: its text, colour and the seconds it has left.
struct SClientTextAreaLine
{
    Orvane::Engine::CString m_text;
    Orvane::Engine::SColorF m_color{1.0f, 1.0f, 1.0f, 1.0f};
    float m_remaining = 0.0f;
};

// A rectangle of the HUD showing its most recent lines, newest at the bottom, each in its own colour and for
// its own time, word-wrapped to the rectangle's width and fading out in its last second. The whole area fades
// in while it has lines and out while it has none. Lines that do not fit stay stored, undrawn, until their
// time is up. Main thread only.
class CClientTextArea : public Orvane::Engine::CReferenced
{
public:
    // The HUD's text size index of the areas and the chat line.
    static constexpr std::uint32_t C_FONT = 28;
    // A duration at most this takes the default one; a line with less than this left is removed.
    static constexpr float C_EPSILON = 1.1920929e-7f;
    // Lines kept: far more than an area shows (its newest ones); an older line beyond them goes at once.
    static constexpr std::uint64_t C_MAX_LINES = 128;
    // Bytes of a line from the server: four chat lines (the chat line takes 256 characters).
    static constexpr std::size_t C_MAX_TEXT_BYTES = 1024;

    // rect: left, top, right, bottom in the reference frame. Colours from the pipe's m_color.
    CClientTextArea(CHUDPipe* pipe, const Orvane::Engine::SVec4DF& rect);
    ~CClientTextArea() override;

    // An empty text adds nothing.
    void addLine(const Orvane::Engine::CString& text, const Orvane::Engine::SColorF& color, float duration);
    void addLineDefault(const Orvane::Engine::CString& text);
    void clear();
    // The area's fade and the lines' clocks; expired lines leave.
    void update(float dt);
    // The background and as many wrapped lines as fit, newest at the bottom.
    void draw();

    // Appends the pieces of the text wrapped at spaces to the width in pixels; a word wider than the width
    // stays whole and overflows.
    static void wrapLine(const Orvane::Engine::CString& text, Orvane::Engine::CGUIFont* font, float width,
                         Orvane::Engine::CArray<Orvane::Engine::CString>& pieces);

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    bool m_visible = true;
    Orvane::Engine::SVec4DF m_rect;
    float m_fade = 0.0f;
    // Oldest first.
    Orvane::Engine::CArray<SClientTextAreaLine> m_lines;
    Orvane::Engine::SColorF m_backgroundColor;
    bool m_centred = false;
    Orvane::Engine::SColorF m_defaultLineColor;
    // Fades out while there are no lines.
    bool m_autoHide = true;
    // The box's top follows the visible lines, anchored at its bottom.
    bool m_fitToContent = true;
    float m_defaultDuration = 10.0f;
    // Change of m_fade per second.
    float m_fadeRate = 1.0f;
};
