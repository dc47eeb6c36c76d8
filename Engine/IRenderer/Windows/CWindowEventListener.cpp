/*
 * Supplies the empty default for each window notification, so a listener overrides just the events
 * it cares about and ignores the rest.
 */
#include "IRenderer/Windows/CWindowEventListener.h"

namespace Orvane::Engine
{
    // Parameters are unnamed because no body reads them. A changed signature must match in the
    // header, in the overrides and in the CWindow handler that makes the call.
    void CWindowEventListener::onMoved(CWindow*, std::int32_t, std::int32_t) {}
    void CWindowEventListener::onResized(CWindow*, std::uint32_t, std::uint32_t) {}
    void CWindowEventListener::onChar(CWindow*, const SKeyEvent&) {}
    void CWindowEventListener::onKeyDown(CWindow*, const SKeyEvent&) {}
    void CWindowEventListener::onKeyUp(CWindow*, const SKeyEvent&) {}
    void CWindowEventListener::onMouseWheel(CWindow*, float) {}
    void CWindowEventListener::onMouseMove(CWindow*, std::uint32_t, std::uint32_t) {}
    void CWindowEventListener::onMouseButtonDown(CWindow*, std::uint32_t, std::uint32_t, std::uint32_t) {}
    void CWindowEventListener::onMouseButtonUp(CWindow*, std::uint32_t, std::uint32_t, std::uint32_t) {}
    void CWindowEventListener::onFocusGained(CWindow*) {}
    void CWindowEventListener::onFocusLost(CWindow*) {}
    void CWindowEventListener::onSetCursor(CWindow*) {}
} // namespace Orvane::Engine
