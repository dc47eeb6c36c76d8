/*
 * Turns raw device state into the engine's joystick and mouse state: axes in [-1, 1], hats as
 * fractions of a turn, buttons as 0 or 1. The constructors prepare the device; poll() then
 * refreshes the state kept in the base class, or resets it when focus or the device is lost. For
 * DirectInput joysticks, enumeration in the constructor decides which axes and hats poll() reads.
 * Hats also appear as buttons, so both joystick constructors record which button slots belong to
 * which hat. A null joystick device throws, while failed setup steps are logged.
 */
#include "IInput/Windows/CDirectInputJoystick.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

namespace Orvane::Engine
{
    namespace Input = Platform::Input;

    namespace
    {
        // Matches the -10000 to 10000 range set on each axis during enumeration: 10000 * 0.0001 =
        // 1. Change both together.
        constexpr float AxisScale = 0.0001f;
        // 1 / 36000: hats report hundredths of a degree, so 9000 (right) becomes 0.25 of a turn.
        constexpr float HundredthsToTurns = 2.7777778e-5f;
        constexpr int AcquireRetries = 100;

        // The 8 hat buttons in order: up, right, down, left, then the diagonals.
        const float s_hatButtonAngles[8] = {0.0f, 0.25f, 0.5f, 0.75f, 0.125f, 0.375f, 0.625f, 0.875f};

        // Each button covers 0.05 of a turn to both sides of its angle. Neighbours lie 0.125
        // apart, so an angle between bands, such as 0.06, presses none. Up needs its own test
        // because its band wraps through 0. The angle must not be the -1 of a centred hat, which
        // would pass as up.
        bool hatButtonPressed(std::uint32_t button, float angle)
        {
            if (button == 0)
            {
                return angle <= 0.05f || angle >= 0.95f;
            }
            return std::fabs(angle - s_hatButtonAngles[button]) <= 0.05f;
        }
    } // namespace

    CDirectInputJoystick::CDirectInputJoystick(WindowHandle window, bool foreground, bool forceFeedback,
                                               std::unique_ptr<Input::IJoystickDevice> device)
        : CJoystick(window, foreground, forceFeedback), m_device(std::move(device))
    {
        if (!m_device)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid joystick handle\n");
        }
        // DirectInput takes the data format and the cooperative level while the device is not
        // acquired, so acquire() comes at the very end.
        Input::TResult result = m_device->setDataFormat(Input::TDataFormat::Joystick);
        if (result != Input::Results::Ok)
        {
            logPrint("Cannot set data format on joystick (Err: %d)\n", result);
            return;
        }

        const std::uint32_t cooperation = (hasForceFeedback() ? Input::Cooperation::Exclusive : Input::Cooperation::NonExclusive) |
            (foreground ? Input::Cooperation::Foreground : Input::Cooperation::Background);
        result = m_device->setCooperativeLevel(window, cooperation);
        if (result != Input::Results::Ok)
        {
            logPrint("Cannot set cooperative level on joystick.. trying non exclusive background (Err: %d)\n", result);
            // Bit 0 is the force-feedback request. The fallback is non-exclusive, which rules out
            // effects in DirectInput, so the bit is cleared.
            m_forceFeedback &= ~1u;
            result = m_device->setCooperativeLevel(window, Input::Cooperation::NonExclusive | Input::Cooperation::Background);
            if (result != Input::Results::Ok)
            {
                logPrint("Cannot set cooperative level on joystick (2) - joystick might not work (Err: %d)\n", result);
            }
        }

        if (hasForceFeedback())
        {
            result = m_device->setAutoCenter(false);
            if (result != Input::Results::Ok)
            {
                logPrint("Failed to disabled the auto-centering spring on joystick: force feedback disabled (Err: %d)\n",
                         result);
                m_forceFeedback &= ~1u;
            }
        }

        Input::SDeviceCaps caps;
        result = m_device->getCapabilities(caps);
        if (result != Input::Results::Ok)
        {
            logPrint("Cannot get joystick device caps (Err: %d)\n", result);
            return;
        }
        m_axisCount = caps.axes;
        m_baseButtons = caps.buttons;
        m_baseArrows = caps.povs;
        logPrint("Joystick %x caps: %d axes, %d buttons, %d arrows\n",
                 static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(this)), m_axisCount, m_baseButtons,
                 m_baseArrows);

        result = m_device->enumObjects(
            [this](const Input::SDeviceObject& object, std::uint32_t index)
            {
                _onEnumObject(object, index);
                return true;
            });
        if (result != Input::Results::Ok)
        {
            logPrint("Cannot enumerate objects on joystick (Err: %d)\n", result);
        }

        // Each hat also counts as 8 buttons after the real ones; hats whose buttons would pass the array are
        // left unmapped rather than written past it.
        ORVANE_ASSERT(m_baseButtons + 8 * m_baseArrows < C_MAX_BUTTONS);
        m_mappedArrows = 0;
        for (std::uint32_t hat = 0; hat < m_baseArrows && hat < MaxArrows; ++hat)
        {
            // Hat h takes the 8 slots from m_baseButtons + 8 * h. With 12 buttons and 2 hats, hat
            // 0 gets 12 to 19 and hat 1 gets 20 to 27. The test asks for the whole block, so no
            // hat is mapped in part.
            if (m_baseButtons + 8 * (hat + 1) > C_MAX_BUTTONS)
            {
                logPrint("Warning: joystick hats from %d on are not mapped: their buttons would pass the %d buttons\n",
                         hat, C_MAX_BUTTONS);
                break;
            }
            for (std::uint32_t button = 0; button < 8; ++button)
            {
                m_buttonHatSources[m_baseButtons + 8 * hat + button] = static_cast<std::int32_t>(hat);
            }
            ++m_mappedArrows;
        }

        if (hasForceFeedback())
        {
            m_forceFeedbackAxes = std::min<std::uint32_t>(m_axisCount, 2);
            result = m_device->createConstantForceEffect(m_forceFeedbackAxes, m_effect);
            if (result == Input::Results::Ok && m_effect)
            {
                // The effect begins with zero force, so starting it after acquire() pushes nothing
                // until setForceFeedback() is called.
                result = m_effect->setConstantForce(0, 0, 0);
            }
            if (result != Input::Results::Ok || !m_effect)
            {
                logPrint("Failed to create a force-feedback effect (Err: %d)\n", result);
                m_effect.reset();
                m_forceFeedback &= ~1u;
            }
            else
            {
                logPrint("Force-feedback effect successfully created\n");
            }
        }

        result = m_device->acquire();
        m_acquired = result == Input::Results::Ok;
        if (!m_acquired)
        {
            logPrint("Warning: failed to activate joystick - usage conflict with another application ? (Err: %d)\n", result);
        }
        else if (m_effect)
        {
            _startEffect();
        }
    }

    CDirectInputJoystick::~CDirectInputJoystick()
    {
        if (m_device)
        {
            m_device->unacquire();
        }
        m_effect.reset();
        m_device.reset();
    }

    void CDirectInputJoystick::_onEnumObject(const Input::SDeviceObject& object, std::uint32_t index)
    {
        namespace Flags = Input::ObjectFlags;
        std::string text = "Object ID " + std::to_string(object.instance) + ": (" + std::to_string(object.type) + ") " +
            object.name + " ";
        const struct
        {
            std::uint32_t flag;
            bool all;
            const char* tag;
        } tags[] = {
            {Flags::AbsAxis, true, "(AbsAxis) "},    {Flags::Alias, true, "(Alias) "},
            {Flags::Axis, false, "(Axis) "},         {Flags::Button, false, "(Button) "},
            {Flags::Collection, true, "(Coll) "},    {Flags::FFActuator, true, "(FFactuator) "},
            {Flags::FFEffectTrigger, true, "(FxTrigger) "}, {Flags::NoCollection, false, "(NoColl) "},
            {Flags::NoData, true, "(NoData) "},      {Flags::Output, true, "(Output) "},
            {Flags::POV, true, "(POV) "},            {Flags::PushButton, true, "(PushButton) "},
            {Flags::RelAxis, true, "(RelAxis) "},    {Flags::ToggleButton, true, "(ToggleButton) "},
            {Flags::VendorDefined, true, "(Vendor) "},
        };
        for (const auto& tag : tags)
        {
            // Rows with all set need their whole mask, the others any shared bit. In DirectInput,
            // Axis joins the absolute and relative bits, so an absolute axis gets both (AbsAxis)
            // and (Axis).
            if (tag.all ? (object.type & tag.flag) == tag.flag : (object.type & tag.flag) != 0)
            {
                text += tag.tag;
            }
        }

        if ((object.type & Flags::Axis) != 0)
        {
            // If the range cannot be set, the axis stays unmarked and poll() skips it, since its
            // values would not fit AxisScale. The line for this object is then not logged.
            if (m_device->setAxisRange(index, -10000, 10000) != Input::Results::Ok)
            {
                logPrint("Cannot set axis range property on joystick\n");
                return;
            }
            static const char* axisNames[6] = {"GUID_XAxis", "GUID_YAxis", "GUID_ZAxis",
                                               "GUID_RxAxis", "GUID_RyAxis", "GUID_RzAxis"};
            // The enum value doubles as the axis slot: X, Y, Z, Rx, Ry, Rz are 0 to 5, so
            // m_axisPresent and axisNames depend on that order.
            const auto kind = static_cast<std::uint32_t>(object.kind);
            if (kind <= static_cast<std::uint32_t>(Input::TObjectKind::RzAxis))
            {
                m_axisPresent[kind] = true;
                text += axisNames[kind];
            }
            else if (object.kind == Input::TObjectKind::Slider)
            {
                // Sliders share one kind and are told apart by arrival: the first takes slot 6,
                // the second 7, and further ones are ignored.
                for (std::uint32_t slot = 0; slot < 2; ++slot)
                {
                    if (!m_axisPresent[6 + slot])
                    {
                        m_axisPresent[6 + slot] = true;
                        text += "GUID_Slider" + std::to_string(slot);
                        break;
                    }
                }
            }
            else
            {
                text += "GUID_Unknown";
            }
        }
        if (object.kind == Input::TObjectKind::Button)
        {
            text += "GUID_Button";
        }
        if (object.kind == Input::TObjectKind::POV)
        {
            text += "GUID_POV";
            // Hats fill the flags from the front, which makes the nth hat enumerated match the nth
            // block of hat buttons.
            for (bool& present : m_arrowPresent)
            {
                if (!present)
                {
                    present = true;
                    break;
                }
            }
        }
        logPrint("Joystick enumeration: %s\n", text.c_str());
    }

    void CDirectInputJoystick::_startEffect()
    {
        if (m_effect)
        {
            m_effect->start();
        }
    }

    void CDirectInputJoystick::poll(float)
    {
        if (isForeground() && !Input::CInputSystem::hasKeyboardFocus(m_window))
        {
            m_acquired = false;
            resetState();
            return;
        }
        if (m_device->poll() != Input::Results::Ok)
        {
            Input::TResult result = m_device->acquire();
            // Only InputLost is worth another try; another result ends the loop at once. With the
            // first call that makes at most 101 attempts.
            for (int retry = 0; retry < AcquireRetries && result == Input::Results::InputLost; ++retry)
            {
                std::this_thread::yield();
                logPrint("Trying to acquire joystick device..\n");
                result = m_device->acquire();
            }
            m_acquired = result == Input::Results::Ok;
            // Effects stop when the device is lost, so the effect is started again with the force
            // last set.
            if (m_acquired && m_effect)
            {
                _startEffect();
            }
            // Even a regained device gives a reset state for this frame; real values return with
            // the next poll().
            resetState();
            return;
        }

        Input::SJoystickState state;
        if (m_device->getState(state) != Input::Results::Ok)
        {
            resetState();
            m_acquired = false;
            return;
        }
        // The high bit means pressed. This also writes the slots after the real buttons, so the
        // hat buttons must be filled in later.
        for (std::uint32_t button = 0; button < 128; ++button)
        {
            m_buttons[button] = (state.buttons[button] & 0x80) != 0 ? 1 : 0;
        }
        const std::int32_t values[MaxAxes] = {state.x, state.y, state.z, state.rx, state.ry, state.rz,
                                              state.sliders[0], state.sliders[1]};
        for (std::uint32_t axis = 0; axis < MaxAxes; ++axis)
        {
            if (m_axisPresent[axis])
            {
                m_axes[axis] = static_cast<float>(values[axis]) * AxisScale;
            }
        }
        calibrate();

        // base steps on by 8 for each mapped hat, following the layout laid down in the
        // constructor. Hats beyond m_mappedArrows still get an angle but touch no buttons.
        std::uint32_t base = m_baseButtons;
        std::uint32_t mapped = 0;
        for (std::uint32_t hat = 0; hat < MaxArrows; ++hat)
        {
            if (!m_arrowPresent[hat])
            {
                continue;
            }
            const bool hasButtons = mapped < m_mappedArrows;
            const std::uint32_t pov = state.povs[hat];
            // Centred is judged by the low 16 bits, so 0xFFFF and 0xFFFFFFFF both give -1.
            if ((pov & 0xFFFF) == 0xFFFF)
            {
                m_arrows[hat] = -1.0f;
            }
            else
            {
                // Example: 4500 becomes 0.125, which presses button 4 of the block, up-right.
                // 35500 becomes about 0.986 and presses up.
                m_arrows[hat] = std::clamp(static_cast<float>(pov) * HundredthsToTurns, 0.0f, 1.0f);
            }
            if (hasButtons)
            {
                for (std::uint32_t button = 0; button < 8; ++button)
                {
                    m_buttons[base + button] = m_arrows[hat] >= 0.0f && hatButtonPressed(button, m_arrows[hat]) ? 1 : 0;
                }
                base += 8;
                ++mapped;
            }
        }
        m_acquired = true;
    }

    void CDirectInputJoystick::setForceFeedback(float, float)
    {
        if (!m_effect)
        {
            return;
        }
        m_effect->setConstantForce(10000, 0, 0);
        _startEffect();
    }

    // There is no device object to set up: the pad is addressed by its user index and the shared
    // system. Buttons 11 to 14 are marked as belonging to hat 0 because poll() puts the D-pad
    // there.
    CXInputJoystick::CXInputJoystick(WindowHandle window, bool foreground, bool forceFeedback,
                                     std::shared_ptr<Input::IInputSystem> system, std::uint32_t userIndex)
        : CJoystick(window, foreground, forceFeedback), m_system(std::move(system)), m_userIndex(userIndex)
    {
        m_acquired = true;
        for (std::uint32_t axis = 0; axis < 6; ++axis)
        {
            m_axisPresent[axis] = true;
        }
        m_arrowPresent[0] = true;
        for (std::uint32_t button = 11; button <= 14; ++button)
        {
            m_buttonHatSources[button] = 0;
        }
    }

    void CXInputJoystick::poll(float)
    {
        Input::SPadState pad;
        // The system is asked again on each call, so an unplugged pad comes back by itself when
        // reconnected.
        if (m_system->getPadState(m_userIndex, pad) != Input::XInputSuccess)
        {
            resetState();
            m_acquired = false;
            return;
        }
        m_acquired = true;
        namespace Bits = Input::PadButtons;
        // The position in this list is the button number. Slot 10 has no source and stays 0, and
        // the D-pad has to stay at 11 to 14 to agree with the constructor.
        const std::uint16_t order[15] = {Bits::A,         Bits::B,          Bits::X,      Bits::Y,
                                         Bits::LeftShoulder, Bits::RightShoulder, Bits::Back, Bits::Start,
                                         Bits::LeftThumb, Bits::RightThumb, 0,            Bits::DPadUp,
                                         Bits::DPadRight, Bits::DPadDown,   Bits::DPadLeft};
        for (std::uint32_t button = 0; button < 15; ++button)
        {
            m_buttons[button] = order[button] != 0 && (pad.buttons & order[button]) != 0 ? 1 : 0;
        }
        // 1 / 32767. The clamp is needed for -32768, which comes out slightly below -1. XInput
        // counts up as positive, so Y is negated to make up negative.
        constexpr float StickScale = 3.0518509e-5f;
        m_axes[0] = std::clamp(static_cast<float>(pad.thumbLX) * StickScale, -1.0f, 1.0f);
        m_axes[1] = std::clamp(-static_cast<float>(pad.thumbLY) * StickScale, -1.0f, 1.0f);
        m_axes[3] = std::clamp(static_cast<float>(pad.thumbRX) * StickScale, -1.0f, 1.0f);
        m_axes[4] = std::clamp(-static_cast<float>(pad.thumbRY) * StickScale, -1.0f, 1.0f);
        // Triggers rest at -1, not 0: a raw 0 gives -1 and 255 gives 1.
        m_axes[2] = static_cast<float>(pad.leftTrigger) / 255.0f * 2.0f - 1.0f;
        m_axes[5] = static_cast<float>(pad.rightTrigger) / 255.0f * 2.0f - 1.0f;
        calibrate();

        static const float dpadAngles[16] = {-1.0f, 0.0f,  0.25f, 0.125f, 0.5f,  -1.0f, 0.375f, 0.25f,
                                             0.75f, 0.875f, -1.0f, 0.0f,   0.625f, 0.75f, 0.5f,  -1.0f};
        // Each direction is one bit of the table index. Up and right give 1 + 2 = 3, so 0.125; up
        // with down gives 5, so -1, as opposites cancel; up, right and down give 7, so 0.25, the
        // direction left over.
        const std::uint32_t index = ((pad.buttons & Bits::DPadUp) != 0 ? 1 : 0) + ((pad.buttons & Bits::DPadRight) != 0 ? 2 : 0) +
            ((pad.buttons & Bits::DPadDown) != 0 ? 4 : 0) + ((pad.buttons & Bits::DPadLeft) != 0 ? 8 : 0);
        m_arrows[0] = dpadAngles[index];
    }

    void CXInputJoystick::setForceFeedback(float a, float b)
    {
        // The base call comes first because the strengths are read back just below. They are
        // expected in 0 to 1: 0.5 gives 32767.
        CJoystick::setForceFeedback(a, b);
        if (m_acquired && hasForceFeedback())
        {
            Input::SPadVibration vibration;
            vibration.leftMotor = static_cast<std::uint16_t>(m_forceFeedbackStrengths[0] * 65535.0f);
            vibration.rightMotor = static_cast<std::uint16_t>(m_forceFeedbackStrengths[1] * 65535.0f);
            m_system->setPadVibration(m_userIndex, vibration);
        }
    }

    // The device must not be null, as it is used unchecked here, in the destructor and in poll().
    // Access is non-exclusive in both modes.
    CDirectInputMouse::CDirectInputMouse(WindowHandle window, bool foreground,
                                         std::unique_ptr<Input::IMouseDevice> device)
        : CMouse(window, foreground), m_device(std::move(device))
    {
        if (m_device->setDataFormat(Input::TDataFormat::Mouse) != Input::Results::Ok)
        {
            logPrint("Cannot set data format on mouse\n");
            return;
        }
        const std::uint32_t cooperation =
            Input::Cooperation::NonExclusive | (foreground ? Input::Cooperation::Foreground : Input::Cooperation::Background);
        if (m_device->setCooperativeLevel(window, cooperation) != Input::Results::Ok)
        {
            logPrint("Cannot set cooperative level on joystick\n");
        }
        m_acquired = m_device->acquire() == Input::Results::Ok;
    }

    CDirectInputMouse::~CDirectInputMouse()
    {
        m_device->unacquire();
    }

    void CDirectInputMouse::poll(float)
    {
        if (isForeground() && !Input::CInputSystem::hasKeyboardFocus(m_window))
        {
            m_acquired = false;
            m_dx = m_dy = 0;
            m_wheel = 0.0f;
            return;
        }
        Input::SMouseState state;
        const Input::TResult result = m_device->getState(state);
        if (result == Input::Results::Ok)
        {
            m_dx = state.x;
            m_dy = state.y;
            // One wheel notch is 120 units, so 240 becomes 2.0.
            m_wheel = static_cast<float>(state.z) * (1.0f / 120.0f);
            return;
        }
        // Tries once to get the device back, which is also how reading resumes after focus
        // returns. This frame reports no movement.
        if (result == Input::Results::InputLost || result == Input::Results::NotAcquired)
        {
            m_acquired = m_device->acquire() == Input::Results::Ok;
        }
        else
        {
            m_acquired = false;
        }
        m_dx = m_dy = 0;
        m_wheel = 0.0f;
    }
} // namespace Orvane::Engine
