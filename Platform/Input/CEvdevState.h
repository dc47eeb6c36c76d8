#pragma once
// Turning evdev events into the layer's device states: the part of the Linux back end that needs no device.

#include "Platform/Input/InputTypes.h"

#include <linux/input.h>

#include <cstdint>
#include <vector>

namespace Orvane::Platform::Input
{
    // The range an absolute axis reports (libevdev's absinfo).
    struct SAxisRange
    {
        std::int32_t minimum = -32768;
        std::int32_t maximum = 32767;
    };

    // A joystick's state from its events: ABS_X..ABS_RZ are axes 0 to 5, ABS_THROTTLE and ABS_RUDDER the
    // sliders, ABS_HAT0X..ABS_HAT3Y the POVs (hundredths of degrees, 0xFFFFFFFF centred), buttons in the order
    // given.
    class CEvdevJoystickState
    {
    public:
        // absRanges is indexed by ABS code (missing entries use the default range); buttons lists the
        // device's key codes in button order.
        CEvdevJoystickState(const std::vector<SAxisRange>& absRanges, const std::vector<std::uint16_t>& buttons);

        // Axes report in this range (DirectInput's default is 0 to 65535).
        void setOutputRange(std::int32_t minimum, std::int32_t maximum);
        void apply(const input_event& event);
        const SJoystickState& getState() const { return m_state; }

        // Which ABS code feeds axis a (0 to 7), -1 for none.
        static int axisCode(std::uint32_t axis);

    private:
        std::int32_t _scale(std::uint16_t code, std::int32_t value) const;
        void _updatePov(std::uint32_t hat);

        std::vector<SAxisRange> m_ranges;
        std::vector<std::uint16_t> m_buttons;
        std::int32_t m_outMinimum = 0;
        std::int32_t m_outMaximum = 65535;
        std::int32_t m_hats[4][2] = {};
        SJoystickState m_state;
    };

    // A game pad's state from its events, XInput-shaped: sticks as signed 16-bit values with up positive,
    // triggers 0 to 255, buttons and the D-pad (from BTN_DPAD_* or ABS_HAT0X/Y) as bits.
    class CEvdevPadState
    {
    public:
        explicit CEvdevPadState(const std::vector<SAxisRange>& absRanges);

        void apply(const input_event& event);
        const SPadState& getState() const { return m_state; }

    private:
        void _setButton(std::uint16_t bit, bool pressed);

        std::vector<SAxisRange> m_ranges;
        SPadState m_state;
    };
} // namespace Orvane::Platform::Input
