#pragma once

#include "IRenderer/Windows/WindowEvents.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/Types/CArray.h"

namespace Orvane::Engine
{
    class CWindow;

    // Events pushed by the window procedure, drained on the pumping thread: each batch is swapped out under
    // the lock and dispatched without it, so handlers may push more (handled by the same drain).
    class CWindowEventQueue
    {
    public:
        void push(const SWindowEvent& event);
        void processEvents(CWindow* window);
        // Calls the window's handler of the event; unknown types throw.
        static void dispatch(CWindow* window, const SWindowEvent& event);

        std::uint64_t getSize();

    private:
        CSpinLock m_lock;
        CArray<SWindowEvent> m_events;
    };
} // namespace Orvane::Engine
