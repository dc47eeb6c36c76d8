/*
 * Keeps one atomic byte per virtual key, written by key events and read by getAsyncKeyState, which
 * also clears the record of a press.
 */
#include "Platform/Win32/CKeyboardState.h"

#include <atomic>

namespace Orvane::Platform
{
    namespace
    {
        constexpr std::uint8_t KeyDown = 1;
        constexpr std::uint8_t PressedSinceQuery = 2;

        std::atomic<std::uint8_t> s_keys[256];
    } // namespace

    void setAsyncKeyDown(std::uint32_t virtualKey, bool down)
    {
        if (virtualKey >= 256)
        {
            return;
        }
        if (down)
        {
            // Both bits are set together so that a tap shorter than the polling interval is not
            // lost: after down and up the byte holds 2, and the next query returns 1.
            s_keys[virtualKey].fetch_or(KeyDown | PressedSinceQuery);
        }
        else
        {
            s_keys[virtualKey].fetch_and(static_cast<std::uint8_t>(~KeyDown));
        }
    }

    void releaseAsyncKeys()
    {
        for (auto& key : s_keys)
        {
            key.fetch_and(static_cast<std::uint8_t>(~KeyDown));
        }
    }

    std::int16_t getAsyncKeyState(int virtualKey)
    {
        if (virtualKey < 0 || virtualKey >= 256)
        {
            return 0;
        }
        // Reading and clearing are one atomic step, so two callers cannot both receive the same
        // press.
        const std::uint8_t state = s_keys[virtualKey].fetch_and(static_cast<std::uint8_t>(~PressedSinceQuery));
        std::uint16_t result = 0;
        if ((state & KeyDown) != 0)
        {
            // This is the sign bit, so a held key gives a negative result.
            result |= 0x8000;
        }
        if ((state & PressedSinceQuery) != 0)
        {
            result |= 0x0001;
        }
        return static_cast<std::int16_t>(result);
    }
} // namespace Orvane::Platform
