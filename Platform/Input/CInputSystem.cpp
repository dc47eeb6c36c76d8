/*
 * Chooses which input system the process gets, and supplies the mouse that reads from the window
 * layer. An installed factory takes precedence over the evdev system, and a lock guards it against
 * being replaced while it is copied. The mouse needs its steps in order: a data format, then
 * acquisition, then reads, each of which takes the movement gathered so far out of the window
 * layer.
 */
#include "Platform/Input/CInputSystem.h"

#include "Platform/Window/CWindowLayer.h"

#include <cstdio>
#include <mutex>

namespace Orvane::Platform::Input
{
    namespace
    {
        std::mutex s_lock;
        CInputSystem::Factory s_factory;
    } // namespace

    bool SGuid::operator==(const SGuid& other) const
    {
        return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
            std::equal(std::begin(data4), std::end(data4), std::begin(other.data4));
    }

    std::string guidToString(const SGuid& guid)
    {
        char text[40];
        // The text is 32 digits, four hyphens and two braces, 38 characters, so 40 bytes hold it
        // with its terminator.
        std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.data1, guid.data2,
                      guid.data3, guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3], guid.data4[4],
                      guid.data4[5], guid.data4[6], guid.data4[7]);
        return text;
    }

    TResult CInputSystem::create(std::shared_ptr<IInputSystem>& system)
    {
        Factory factory;
        {
            // The factory is copied under the lock but called after its release, so it may itself
            // call setFactory; std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> guard(s_lock);
            factory = s_factory;
        }
        if (factory)
        {
            return factory(system);
        }
        system = makeEvdevInputSystem();
        return Results::Ok;
    }

    void CInputSystem::setFactory(Factory factory)
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_factory = std::move(factory);
    }

    bool CInputSystem::hasKeyboardFocus(WindowHandle window)
    {
        // Zero is refused first, or it would count as focused whenever getFocus gives 0.
        return window != 0 && CWindowLayer::getFocus() == window;
    }

    TResult CWindowMouse::setDataFormat(TDataFormat format)
    {
        if (format != TDataFormat::Mouse)
        {
            return Results::InvalidParam;
        }
        m_formatSet = true;
        return Results::Ok;
    }

    TResult CWindowMouse::setCooperativeLevel(WindowHandle, std::uint32_t flags)
    {
        // The window layer's mouse is always shared.
        return (flags & Cooperation::Exclusive) != 0 ? Results::Unsupported : Results::Ok;
    }

    TResult CWindowMouse::acquire()
    {
        if (!m_formatSet)
        {
            return Results::InvalidParam;
        }
        // Only the step from unacquired to acquired discards movement; a repeated call keeps what
        // is waiting for getState.
        if (!m_acquired)
        {
            // Movement from before the acquisition is not this device's.
            std::int32_t dx;
            std::int32_t dy;
            std::int32_t wheel;
            CWindowLayer::takeRawMouse(dx, dy, wheel);
        }
        m_acquired = true;
        return Results::Ok;
    }

    TResult CWindowMouse::unacquire()
    {
        m_acquired = false;
        return Results::Ok;
    }

    TResult CWindowMouse::getState(SMouseState& state)
    {
        if (!m_acquired)
        {
            return Results::NotAcquired;
        }
        // The reset also clears the caller's buttons, which takeRawMouse is not given to fill.
        state = SMouseState();
        CWindowLayer::takeRawMouse(state.x, state.y, state.z);
        return Results::Ok;
    }
} // namespace Orvane::Platform::Input
