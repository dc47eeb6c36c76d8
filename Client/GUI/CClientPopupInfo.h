#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

class CHUDPipe;

// One banner at the top centre of the HUD announcing a server event or the match state: it opens sideways
// with a whoosh, shows a title, lines of text and a footer, and closes again before its duration is over.
// The HUD pipe queues them and shows only the first, so queued ones wait with their clocks stopped.
class CClientPopupInfo : public Orvane::Engine::CReferenced
{
public:
    // Kinds: 0 plain, 1 victory, 2 defeat, 3 match won, 4 match lost.
    static constexpr float C_DEFAULT_DURATION = 7.5f;
    // The warm-up and end-of-match popup's, the longest the HUD shows; a server's popup may last no longer.
    static constexpr float C_LONGEST_DURATION = 10000.0f;
    // Opening and closing each take 1 / 1.5 s.
    static constexpr float C_OPEN_RATE = 1.5f;

    // rect: left, top, right, bottom in the reference frame.
    CClientPopupInfo(CHUDPipe* pipe, const Orvane::Engine::SVec4DF& rect, std::uint8_t kind);
    ~CClientPopupInfo() override;

    // Advances by at most 1 s a frame and plays the opening and closing sounds once each; a sound name
    // missing from the sound table throws.
    void update(float dt);
    // Nothing while the player has hidden the HUD.
    void render();

    // The sound of a kind after "WhooshIn", null for none.
    static const char* kindSound(std::uint8_t kind);
    // The lines of a text: split at every backslash followed by "n" (the two characters, not a line feed).
    static Orvane::Engine::CArray<Orvane::Engine::CString> splitLines(const Orvane::Engine::CString& text);

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    std::uint8_t m_kind = 0;
    Orvane::Engine::CNameTag m_icon;
    Orvane::Engine::SVec4DF m_rect;
    float m_visibility = 0.0f;
    Orvane::Engine::CString m_title;
    Orvane::Engine::CString m_text;
    Orvane::Engine::CString m_footer;
    float m_elapsed = 0.0f;
    float m_duration = C_DEFAULT_DURATION;
    bool m_opened = false;
    bool m_closing = false;
    bool m_finished = false;

private:
    void _play(const char* name);
};
