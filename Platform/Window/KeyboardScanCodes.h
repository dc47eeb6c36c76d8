#pragma once
// Set-1 keyboard scan codes (the "make codes" of raw keyboard input) and the virtual keys of the US
// layout that Windows reports for them.

#include <cstdint>

namespace Orvane::Platform
{
    // The virtual key of a make code, with the generic Shift, Control and Alt keys (0x10, 0x11, 0x12)
    // and the navigation keys for the keypad with num lock off; 0 for none.
    std::uint16_t scanCodeToVirtualKey(std::uint16_t makeCode, bool e0);
    // The same with left and right Shift, Control and Alt apart; 0xE0 in the high byte marks e0 keys.
    std::uint16_t scanCodeToVirtualKeyEx(std::uint32_t scanCode);
    // An X11 (evdev) key code as a make code and its e0/e1 flags: key code − 8, except the extended keys.
    // False for key codes with no set-1 form.
    bool x11KeycodeToMakeCode(std::uint32_t keycode, std::uint16_t& makeCode, std::uint16_t& flags);
} // namespace Orvane::Platform
