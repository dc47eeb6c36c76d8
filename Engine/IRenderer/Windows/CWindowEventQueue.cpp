/*
 * Buffers window events between the code that records them and the handlers of a CWindow. push
 * appends to m_events, processEvents takes the whole array and passes its events in order to
 * dispatch, and dispatch picks the handler by event type. m_lock guards only the array, so a slow
 * handler does not hold up a thread that is pushing. The drain ends when a check made under the
 * lock finds the array empty, so a handler that pushes a new event on each call keeps it running.
 */
#include "IRenderer/Windows/CWindowEventQueue.h"

#include "IRenderer/Windows/CWindow.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CSpinLockGuard.h"

#include <cstdlib>

namespace Orvane::Engine
{
    void CWindowEventQueue::push(const SWindowEvent& event)
    {
        CSpinLockGuard guard(&m_lock);
        m_events.add(event);
    }

    std::uint64_t CWindowEventQueue::getSize()
    {
        CSpinLockGuard guard(&m_lock);
        return m_events.getSize();
    }

    void CWindowEventQueue::processEvents(CWindow* window)
    {
        m_lock.lock();
        while (!m_events.isEmpty())
        {
            // The move must leave m_events empty, because the loop condition tests it again and
            // later pushes start the next batch there. Events 1 and 2 in this batch are both
            // handled before an event 3 that the handler of 1 pushes.
            CArray<SWindowEvent> batch(std::move(m_events));
            m_lock.unlock();
            // A throwing handler leaves with the lock free and drops the rest of the batch.
            for (std::uint64_t i = 0; i < batch.getSize(); ++i)
            {
                dispatch(window, batch[i]);
            }
            m_lock.lock();
        }
        m_lock.unlock();
    }

    void CWindowEventQueue::dispatch(CWindow* window, const SWindowEvent& event)
    {
        switch (event.type)
        {
        case TWindowEventType::KeyDown:
        case TWindowEventType::KeyUp:
        case TWindowEventType::Char:
        {
            SKeyEvent keyEvent;
            keyEvent.code = event.code;
            if (event.type == TWindowEventType::KeyDown)
            {
                window->onKeyDown(keyEvent);
            }
            else if (event.type == TWindowEventType::KeyUp)
            {
                window->onKeyUp(keyEvent);
            }
            else
            {
                window->onChar(keyEvent);
            }
            // Runs after the handler returns, so payload must by then be null or point to memory
            // from the malloc family.
            std::free(keyEvent.payload);
            return;
        }
        case TWindowEventType::MouseButtonDown:
            window->onMouseButtonDown(event.code, event.x, event.y);
            return;
        case TWindowEventType::MouseButtonUp:
            window->onMouseButtonUp(event.code, event.x, event.y);
            return;
        case TWindowEventType::Resized:
            window->onResized(event.x, event.y);
            return;
        case TWindowEventType::FocusGained:
            window->onFocusGained();
            return;
        case TWindowEventType::FocusLost:
            window->onFocusLost();
            return;
        case TWindowEventType::Moved:
            // The coordinates travel as unsigned values and get their sign back here: a window
            // moved to x = -8 is queued as 0xFFFFFFF8 and reported as -8.
            window->onMoved(static_cast<std::int32_t>(event.x), static_cast<std::int32_t>(event.y));
            return;
        case TWindowEventType::MouseMove:
            window->onMouseMove(event.x, event.y);
            return;
        case TWindowEventType::MouseWheel:
            window->onMouseWheel(event.delta);
            return;
        case TWindowEventType::SetCursor:
            window->onSetCursor();
            return;
        }
        // The handled cases return, so only a type without a case gets here.
        ORVANE_RAISE(CInvalidOperationException,
                     CString("Unknown event to process from event queue: ") +
                         CString::fromUInt(static_cast<std::uint32_t>(event.type)) + "\n");
    }
} // namespace Orvane::Engine
