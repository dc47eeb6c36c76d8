#pragma once

#include "IKernel/Maths/3D/SVec4DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CUCString.h"

class CHUDPipe;

// The one-line chat entry under the chat area: while open it shows the typed text followed by an underscore as
// the cursor, scrolled so that the end stays visible. The client's key handlers open, edit, send and close it.
// Main thread only.
class CClientTextInput : public Orvane::Engine::CReferenced
{
public:
    // UTF-16 units a line holds at most.
    static constexpr int C_MAX_LENGTH = 256;

    // rect: left, top, right, bottom in the reference frame. Closed.
    CClientTextInput(CHUDPipe* pipe, const Orvane::Engine::SVec4DF& rect);
    ~CClientTextInput() override;

    // Nothing while closed.
    void draw();
    // The text drawn: the typed text and the cursor, without as many leading units as keep it within the width
    // in pixels (at least two units stay).
    Orvane::Engine::CString shownText(float width) const;

    Orvane::Engine::CWeakPtr<CHUDPipe> m_pipe;
    // The line is open.
    bool m_visible = false;
    Orvane::Engine::SVec4DF m_rect;
    Orvane::Engine::CUCString m_text;
};
