/*
 * Lays out one flat number space for input from keyboard, mouse and four joysticks, so a single
 * integer can name any of them. Keyboard and mouse buttons sit below 256, mouse axes and wheel
 * from 256, and joysticks from 356 in blocks of 200. The constexpr helpers turn a joystick number
 * and a control index into a code, and the predicates undo that arithmetic to classify a code.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // One input code: keyboard keys by their Windows virtual-key codes (left and right Shift, Ctrl and Alt
    // apart), mouse buttons, mouse axes and wheel, and the buttons, axes and hats of four joysticks.
    // Every code in use is below KeyCodes::Count.
    using TKeyCode = std::uint32_t;

    namespace KeyCodes
    {
        inline constexpr TKeyCode MouseButtonLeft = 1;
        inline constexpr TKeyCode MouseButtonRight = 2;
        inline constexpr TKeyCode MouseButtonMiddle = 4;
        inline constexpr TKeyCode MouseButtonX1 = 5;
        inline constexpr TKeyCode MouseButtonX2 = 6;

        inline constexpr TKeyCode Backspace = 8;
        inline constexpr TKeyCode Tab = 9;
        inline constexpr TKeyCode KeyPadClear = 12;
        inline constexpr TKeyCode Return = 13;
        inline constexpr TKeyCode Pause = 19;
        inline constexpr TKeyCode Capslock = 20;
        inline constexpr TKeyCode Escape = 27;
        inline constexpr TKeyCode Space = 32;
        inline constexpr TKeyCode PageUp = 33;
        inline constexpr TKeyCode PageDown = 34;
        inline constexpr TKeyCode End = 35;
        inline constexpr TKeyCode Home = 36;
        inline constexpr TKeyCode Left = 37;
        inline constexpr TKeyCode Up = 38;
        inline constexpr TKeyCode Right = 39;
        inline constexpr TKeyCode Down = 40;
        inline constexpr TKeyCode Print = 42;
        inline constexpr TKeyCode Insert = 45;
        inline constexpr TKeyCode Delete = 46;
        inline constexpr TKeyCode Help = 47;
        // First of a run: the digits follow in order, as the letters do from LetterA.
        inline constexpr TKeyCode Digit0 = 48;
        inline constexpr TKeyCode LetterA = 65;
        inline constexpr TKeyCode Command = 91;
        inline constexpr TKeyCode KeyPad0 = 96;
        inline constexpr TKeyCode KeyPadMultiply = 106;
        inline constexpr TKeyCode KeyPadPlus = 107;
        inline constexpr TKeyCode KeyPadMinus = 109;
        inline constexpr TKeyCode KeyPadDecimal = 110;
        inline constexpr TKeyCode KeyPadDivide = 111;
        inline constexpr TKeyCode F1 = 112;
        inline constexpr TKeyCode Numlock = 144;
        inline constexpr TKeyCode Scroll = 145;
        inline constexpr TKeyCode LeftShift = 160;
        inline constexpr TKeyCode RightShift = 161;
        inline constexpr TKeyCode LeftCtrl = 162;
        inline constexpr TKeyCode RightCtrl = 163;
        inline constexpr TKeyCode LeftAlt = 164;
        inline constexpr TKeyCode RightAlt = 165;

        inline constexpr TKeyCode MouseAxisX = 256;
        inline constexpr TKeyCode MouseAxisY = 257;
        inline constexpr TKeyCode MouseWheel = 258;
        inline constexpr TKeyCode MouseWheelUp = 259;
        inline constexpr TKeyCode MouseWheelDown = 260;
        // Windows reports both Enter keys with virtual-key code 13, so the keypad's needs a code
        // of its own above the virtual-key range.
        inline constexpr TKeyCode KeyPadEnter = 261;

        inline constexpr std::uint32_t JoystickCount = 4;
        inline constexpr std::uint32_t JoystickButtonCount = 160;
        inline constexpr std::uint32_t JoystickAxisCount = 8;
        inline constexpr std::uint32_t JoystickArrowCount = 4;
        // Joystick 0 has buttons 356 to 515, axes 516 to 523 and arrows 526 to 529; joystick 1
        // starts again at 556.
        inline constexpr TKeyCode JoystickButtonBase = 356;
        inline constexpr std::uint32_t JoystickStride = 200;
        inline constexpr std::uint32_t JoystickAxisOffset = 160;
        inline constexpr std::uint32_t JoystickArrowOffset = 170;

        // Size of the code space: one past joystick 3's last arrow.
        inline constexpr std::uint32_t Count = 1130;
        // Answer of lookups that find no code.
        inline constexpr TKeyCode Invalid = 0xFFFFFFFFu;

        // Nothing is range-checked here. The caller keeps joystick below JoystickCount and button
        // below JoystickButtonCount: button 160 of joystick 0 would be 516, the code of its axis
        // 0.
        constexpr TKeyCode joystickButton(std::uint32_t joystick, std::uint32_t button)
        {
            return JoystickButtonBase + JoystickStride * joystick + button;
        }
        constexpr TKeyCode joystickAxis(std::uint32_t joystick, std::uint32_t axis)
        {
            return joystickButton(joystick, JoystickAxisOffset + axis);
        }
        constexpr TKeyCode joystickArrow(std::uint32_t joystick, std::uint32_t arrow)
        {
            return joystickButton(joystick, JoystickArrowOffset + arrow);
        }

        constexpr bool isJoystickAxis(TKeyCode code)
        {
            // The lower bound keeps the unsigned subtraction below from wrapping, and the upper
            // one shuts out the blocks a fifth joystick would have.
            if (code < joystickAxis(0, 0) || code >= Count)
            {
                return false;
            }
            // The remainder drops the joystick number: 721 - 516 = 205, and 205 % 200 = 5, so 721
            // is axis 5 of joystick 1. Arrow code 526 leaves 10 and is refused.
            return (code - joystickAxis(0, 0)) % JoystickStride < JoystickAxisCount;
        }
        constexpr bool isJoystickArrow(TKeyCode code)
        {
            if (code < joystickArrow(0, 0) || code >= Count)
            {
                return false;
            }
            // For the last code, 1129 - 526 = 603 leaves 3, the fourth arrow of joystick 3.
            return (code - joystickArrow(0, 0)) % JoystickStride < JoystickArrowCount;
        }
        // The wheel codes don't count as mouse axes here.
        constexpr bool isMouseAxis(TKeyCode code) { return code == MouseAxisX || code == MouseAxisY; }
    } // namespace KeyCodes
} // namespace Orvane::Engine
