/*
 * Folds evdev events into a device snapshot, one event at a time. Each raw axis value is placed in
 * its reported range as a fraction from 0 to 1, then stretched over the output range, which a
 * joystick's caller may change and a pad has fixed. Between events the state stays as the latest
 * ones left it. Event types other than keys and absolute axes are dropped, EV_SYN among them, so a
 * read between two events of one report sees that report half applied. There is no locking here,
 * so apply must not run at the same time as a reader.
 */
#include "Platform/Input/CEvdevState.h"

#include <algorithm>
#include <cmath>

namespace Orvane::Platform::Input
{
    namespace
    {
        SAxisRange rangeOf(const std::vector<SAxisRange>& ranges, std::uint16_t code)
        {
            // The table may be shorter than the highest code an event carries, so the index is
            // tested before use.
            return code < ranges.size() ? ranges[code] : SAxisRange();
        }

        // The value's place in its range, 0 to 1.
        double unitOf(const SAxisRange& range, std::int32_t value)
        {
            // An empty range would divide by zero and an inverted one would give a meaningless
            // fraction, so the axis reads as centred instead.
            if (range.maximum <= range.minimum)
            {
                return 0.5;
            }
            // Both ends are widened to double before subtracting, since the span of two 32-bit
            // values may not fit in 32 bits. In a range of 0 to 255, 51 gives 0.2 and a stray 300
            // is held at 1.0.
            return std::clamp((static_cast<double>(value) - range.minimum) / (static_cast<double>(range.maximum) - range.minimum),
                              0.0, 1.0);
        }
    } // namespace

    CEvdevJoystickState::CEvdevJoystickState(const std::vector<SAxisRange>& absRanges,
                                             const std::vector<std::uint16_t>& buttons)
        : m_ranges(absRanges), m_buttons(buttons)
    {
        const std::int32_t middle = m_outMinimum + (m_outMaximum - m_outMinimum) / 2;
        // Without this the axes would read 0, the low end of the default output range, until their
        // first event. The middle of 0 to 65535 is 32767 by integer division.
        m_state.x = m_state.y = m_state.z = m_state.rx = m_state.ry = m_state.rz = middle;
        m_state.sliders[0] = m_state.sliders[1] = middle;
    }

    void CEvdevJoystickState::setOutputRange(std::int32_t minimum, std::int32_t maximum)
    {
        m_outMinimum = minimum;
        m_outMaximum = maximum;
        // Positions already applied are not rescaled but replaced by the new middle, and each axis
        // stays there until its next event.
        const std::int32_t middle = minimum + (maximum - minimum) / 2;
        m_state.x = m_state.y = m_state.z = m_state.rx = m_state.ry = m_state.rz = middle;
        m_state.sliders[0] = m_state.sliders[1] = middle;
    }

    int CEvdevJoystickState::axisCode(std::uint32_t axis)
    {
        // Keep this in step with the switch in apply: the position here is the axis number, and
        // both must pair a code with the same field.
        static const int codes[8] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_THROTTLE, ABS_RUDDER};
        return axis < 8 ? codes[axis] : -1;
    }

    std::int32_t CEvdevJoystickState::_scale(std::uint16_t code, std::int32_t value) const
    {
        // With the default ranges a raw 0 lies 32768 / 65535 of the way up and gives 32768. An
        // output minimum above the maximum makes the span negative, which reverses the axis.
        const double unit = unitOf(rangeOf(m_ranges, code), value);
        return static_cast<std::int32_t>(std::lround(m_outMinimum + unit * (static_cast<double>(m_outMaximum) - m_outMinimum)));
    }

    void CEvdevJoystickState::_updatePov(std::uint32_t hat)
    {
        const int x = m_hats[hat][0];
        const int y = m_hats[hat][1];
        // A centred hat has no angle, so it is settled before the table is read.
        if (x == 0 && y == 0)
        {
            m_state.povs[hat] = 0xFFFFFFFFu;
            return;
        }
        // Clockwise from up, in hundredths of degrees.
        static const std::uint32_t angles[3][3] = {
            {31500, 0, 4500},      // y up: left, centre, right
            {27000, 0xFFFFFFFFu, 9000},
            {22500, 18000, 13500}, // y down
        };
        // Each coordinate is -1, 0 or 1, so adding 1 makes it an index. Up and right, x = 1 and y
        // = -1, reads angles[0][2], which is 4500.
        m_state.povs[hat] = angles[y + 1][x + 1];
    }

    void CEvdevJoystickState::apply(const input_event& event)
    {
        if (event.type == EV_KEY)
        {
            // The position in m_buttons is the button number. A key that is not listed is ignored,
            // and one listed twice moves only the first. The limit of 128 is the size of the
            // state's button array.
            auto found = std::find(m_buttons.begin(), m_buttons.end(), event.code);
            if (found != m_buttons.end() && found - m_buttons.begin() < 128)
            {
                // Key repeat arrives as value 2 and still counts as pressed.
                m_state.buttons[found - m_buttons.begin()] = event.value != 0 ? 0x80 : 0;
            }
            return;
        }
        if (event.type != EV_ABS)
        {
            return;
        }
        if (event.code >= ABS_HAT0X && event.code <= ABS_HAT3Y)
        {
            // The hat codes run in X, Y pairs. ABS_HAT1Y is 3 past ABS_HAT0X, so it is hat 3 / 2 =
            // 1, coordinate 3 % 2 = 1.
            const std::uint32_t hat = (event.code - ABS_HAT0X) / 2;
            // Only the sign is kept, because _updatePov builds table indexes from it. The other
            // coordinate is remembered in m_hats, since an event carries one and the angle needs
            // both.
            const int sign = event.value < 0 ? -1 : (event.value > 0 ? 1 : 0);
            m_hats[hat][(event.code - ABS_HAT0X) % 2] = sign;
            _updatePov(hat);
            return;
        }
        std::int32_t* target = nullptr;
        switch (event.code)
        {
        case ABS_X:
            target = &m_state.x;
            break;
        case ABS_Y:
            target = &m_state.y;
            break;
        case ABS_Z:
            target = &m_state.z;
            break;
        case ABS_RX:
            target = &m_state.rx;
            break;
        case ABS_RY:
            target = &m_state.ry;
            break;
        case ABS_RZ:
            target = &m_state.rz;
            break;
        case ABS_THROTTLE:
            target = &m_state.sliders[0];
            break;
        case ABS_RUDDER:
            target = &m_state.sliders[1];
            break;
        // Leaving here for an axis without a field ensures that target is set when the switch
        // ends.
        default:
            return;
        }
        *target = _scale(event.code, event.value);
    }

    CEvdevPadState::CEvdevPadState(const std::vector<SAxisRange>& absRanges) : m_ranges(absRanges) {}

    void CEvdevPadState::_setButton(std::uint16_t bit, bool pressed)
    {
        // The operands are promoted to int, so the result is narrowed back to 16 bits; the other
        // buttons' bits are kept.
        m_state.buttons = static_cast<std::uint16_t>(pressed ? (m_state.buttons | bit) : (m_state.buttons & ~bit));
    }

    void CEvdevPadState::apply(const input_event& event)
    {
        if (event.type == EV_KEY)
        {
            const bool pressed = event.value != 0;
            switch (event.code)
            {
            case BTN_SOUTH:
                _setButton(PadButtons::A, pressed);
                break;
            case BTN_EAST:
                _setButton(PadButtons::B, pressed);
                break;
            // In the kernel's header BTN_NORTH and BTN_X are one code, as are BTN_WEST and BTN_Y,
            // so this mapping follows the letters.
            case BTN_NORTH:
                _setButton(PadButtons::X, pressed);
                break;
            case BTN_WEST:
                _setButton(PadButtons::Y, pressed);
                break;
            case BTN_TL:
                _setButton(PadButtons::LeftShoulder, pressed);
                break;
            case BTN_TR:
                _setButton(PadButtons::RightShoulder, pressed);
                break;
            case BTN_SELECT:
                _setButton(PadButtons::Back, pressed);
                break;
            case BTN_START:
                _setButton(PadButtons::Start, pressed);
                break;
            case BTN_THUMBL:
                _setButton(PadButtons::LeftThumb, pressed);
                break;
            case BTN_THUMBR:
                _setButton(PadButtons::RightThumb, pressed);
                break;
            case BTN_DPAD_UP:
                _setButton(PadButtons::DPadUp, pressed);
                break;
            case BTN_DPAD_DOWN:
                _setButton(PadButtons::DPadDown, pressed);
                break;
            case BTN_DPAD_LEFT:
                _setButton(PadButtons::DPadLeft, pressed);
                break;
            case BTN_DPAD_RIGHT:
                _setButton(PadButtons::DPadRight, pressed);
                break;
            default:
                break;
            }
            // Counts key events even when no bit changed, so a new number does not prove a new
            // state.
            ++m_state.packet;
            return;
        }
        if (event.type != EV_ABS)
        {
            return;
        }
        const double unit = unitOf(rangeOf(m_ranges, event.code), event.value);
        auto stick = [unit](bool flip)
        {
            // Fractions 0 and 1 give -32768 and 32767. The flip subtracts 1 as well as negating,
            // so the two ends swap exactly; negation alone would turn -32768 into 32768, which
            // does not fit. A centred 0 becomes -1 when flipped.
            const double value = -32768.0 + unit * 65535.0;
            return static_cast<std::int16_t>(std::clamp(std::lround(flip ? -value - 1.0 : value), -32768L, 32767L));
        };
        switch (event.code)
        {
        case ABS_X:
            m_state.thumbLX = stick(false);
            break;
        case ABS_Y:
            // evdev reports down as positive; pads report up as positive.
            m_state.thumbLY = stick(true);
            break;
        case ABS_RX:
            m_state.thumbRX = stick(false);
            break;
        case ABS_RY:
            m_state.thumbRY = stick(true);
            break;
        case ABS_Z:
            // With a reported range of 0 to 1023, a raw 256 gives 0.25024 * 255 = 63.8, rounded to
            // 64.
            m_state.leftTrigger = static_cast<std::uint8_t>(std::lround(unit * 255.0));
            break;
        case ABS_RZ:
            m_state.rightTrigger = static_cast<std::uint8_t>(std::lround(unit * 255.0));
            break;
        case ABS_HAT0X:
            // One hat event settles both directions: -1 sets left and clears right, and 0 clears
            // both. The BTN_DPAD codes write the same bits, so the latest event wins.
            _setButton(PadButtons::DPadLeft, event.value < 0);
            _setButton(PadButtons::DPadRight, event.value > 0);
            break;
        case ABS_HAT0Y:
            _setButton(PadButtons::DPadUp, event.value < 0);
            _setButton(PadButtons::DPadDown, event.value > 0);
            break;
        default:
            return;
        }
        ++m_state.packet;
    }
} // namespace Orvane::Platform::Input
