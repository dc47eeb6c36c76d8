/*
 * Defines the plain data that passes between the input devices and their callers, with the result
 * codes and flag bits that go with it. Device calls answer in HRESULT form, while the pad calls
 * answer with XInput's own unsigned codes, so the two must be tested differently. The state
 * records start out neutral and are filled as a whole by a read. Numbers that mirror DirectInput
 * or XInput must keep their values, since callers compare them.
 */
#pragma once
// The records and numbers of the input-device layer: DirectInput-shaped joysticks and mouse, XInput-shaped
// game pads. Values are the ones the engine compares; the layer is our own.

#include "Platform/Window/WindowTypes.h"

#include <cstdint>
#include <string>

namespace Orvane::Platform::Input
{
    using TResult = std::int32_t;

    namespace Results
    {
        // As in an HRESULT, failures have the top bit set and are therefore negative in TResult,
        // while Ok and False are not. The hexadecimal literals are too large for a signed 32-bit
        // integer, hence the casts.
        inline constexpr TResult Ok = 0;
        inline constexpr TResult False = 1;
        inline constexpr TResult Generic = static_cast<TResult>(0x80004005);
        inline constexpr TResult InvalidParam = static_cast<TResult>(0x80070057);
        inline constexpr TResult NotAcquired = static_cast<TResult>(0x8007000C);
        inline constexpr TResult InputLost = static_cast<TResult>(0x8007001E);
        inline constexpr TResult DeviceNotRegistered = static_cast<TResult>(0x80040154);
        inline constexpr TResult Unsupported = static_cast<TResult>(0x80004001);
    } // namespace Results

    // XInput answers.
    inline constexpr std::uint32_t XInputSuccess = 0;
    // This is a positive number, so a test for negative results misses it; compare with
    // XInputSuccess instead.
    inline constexpr std::uint32_t XInputNotConnected = 1167;
    // Valid user numbers are 0 to 3.
    inline constexpr std::uint32_t XInputUserCount = 4;

    struct SGuid
    {
        std::uint32_t data1 = 0;
        std::uint16_t data2 = 0;
        std::uint16_t data3 = 0;
        // Kept as bytes in printed order: the first two form the fourth group of the text and the
        // other six the last.
        std::uint8_t data4[8] = {};

        bool operator==(const SGuid& other) const;
    };
    // Registry form: braces and upper-case hexadecimal digits.
    std::string guidToString(const SGuid& guid);

    // Cooperative levels.
    namespace Cooperation
    {
        // Single bits meant to be combined, one of the first pair with one of the second:
        // NonExclusive with Background is 2 | 8 = 10.
        inline constexpr std::uint32_t Exclusive = 1;
        inline constexpr std::uint32_t NonExclusive = 2;
        inline constexpr std::uint32_t Foreground = 4;
        inline constexpr std::uint32_t Background = 8;
    } // namespace Cooperation

    enum class TDataFormat : std::uint32_t
    {
        Joystick = 0,
        Mouse = 1,
    };

    // What a device object is.
    enum class TObjectKind : std::uint32_t
    {
        XAxis,
        YAxis,
        ZAxis,
        RxAxis,
        RyAxis,
        RzAxis,
        Slider,
        Button,
        POV,
        Unknown,
    };

    // Object type flags.
    namespace ObjectFlags
    {
        inline constexpr std::uint32_t RelAxis = 0x00000001;
        inline constexpr std::uint32_t AbsAxis = 0x00000002;
        // Both axis bits together, 1 | 2. Test an object with a bitwise and against this, not with
        // equality, since a real axis may carry just one of them. Button below is built the same
        // way from 4 | 8.
        inline constexpr std::uint32_t Axis = 0x00000003;
        inline constexpr std::uint32_t PushButton = 0x00000004;
        inline constexpr std::uint32_t ToggleButton = 0x00000008;
        inline constexpr std::uint32_t Button = 0x0000000C;
        inline constexpr std::uint32_t POV = 0x00000010;
        inline constexpr std::uint32_t Collection = 0x00000040;
        inline constexpr std::uint32_t NoData = 0x00000080;
        // The object's instance number lies in bits 8 to 23, above the kind bits: push button 2 is
        // (2 << 8) | 4 = 0x204.
        inline constexpr std::uint32_t InstanceMask = 0x00FFFF00;
        inline constexpr std::uint32_t FFActuator = 0x01000000;
        inline constexpr std::uint32_t FFEffectTrigger = 0x02000000;
        inline constexpr std::uint32_t Output = 0x10000000;
        inline constexpr std::uint32_t VendorDefined = 0x04000000;
        inline constexpr std::uint32_t Alias = 0x08000000;
        // The same bits as InstanceMask, so it can't be told apart from an instance number of
        // 0xFFFF.
        inline constexpr std::uint32_t NoCollection = 0x00FFFF00;
    } // namespace ObjectFlags

    struct SDeviceObject
    {
        TObjectKind kind = TObjectKind::Unknown;
        std::uint32_t type = 0;
        std::uint32_t instance = 0;
        std::string name;
    };

    struct SDeviceCaps
    {
        std::uint32_t axes = 0;
        std::uint32_t buttons = 0;
        std::uint32_t povs = 0;
        bool forceFeedback = false;
    };

    struct SDeviceInstance
    {
        // Identifies one particular device and is the value to hand to createJoystick; product
        // describes the model.
        SGuid instance;
        SGuid product;
        std::string instanceName;
        std::string productName;
    };

    // The extended joystick state: 8 axes (X, Y, Z, Rx, Ry, Rz, two sliders), 4 POVs in hundredths of
    // degrees (low word 0xFFFF centred) and 128 buttons (high bit pressed).
    struct SJoystickState
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t z = 0;
        std::int32_t rx = 0;
        std::int32_t ry = 0;
        std::int32_t rz = 0;
        std::int32_t sliders[2] = {};
        // Centred must be written out, because 0 is a real direction, straight up.
        std::uint32_t povs[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        std::uint8_t buttons[128] = {};
    };

    // Relative mouse movement since the last read; one wheel notch is 120 units.
    struct SMouseState
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        // The wheel, in the same relative sense as x and y: two notches give 240 in size.
        std::int32_t z = 0;
        std::uint8_t buttons[8] = {};
    };

    namespace PadButtons
    {
        // The bits match XInput's gamepad mask, which leaves 0x0400 and 0x0800 without a button
        // here.
        inline constexpr std::uint16_t DPadUp = 0x0001;
        inline constexpr std::uint16_t DPadDown = 0x0002;
        inline constexpr std::uint16_t DPadLeft = 0x0004;
        inline constexpr std::uint16_t DPadRight = 0x0008;
        inline constexpr std::uint16_t Start = 0x0010;
        inline constexpr std::uint16_t Back = 0x0020;
        inline constexpr std::uint16_t LeftThumb = 0x0040;
        inline constexpr std::uint16_t RightThumb = 0x0080;
        inline constexpr std::uint16_t LeftShoulder = 0x0100;
        inline constexpr std::uint16_t RightShoulder = 0x0200;
        inline constexpr std::uint16_t A = 0x1000;
        inline constexpr std::uint16_t B = 0x2000;
        inline constexpr std::uint16_t X = 0x4000;
        inline constexpr std::uint16_t Y = 0x8000;
    } // namespace PadButtons

    struct SPadState
    {
        // Lets a reader notice new input by comparing it with the number from its last read.
        std::uint32_t packet = 0;
        std::uint16_t buttons = 0;
        std::uint8_t leftTrigger = 0;
        std::uint8_t rightTrigger = 0;
        // Up is positive, as the pad reports it.
        std::int16_t thumbLX = 0;
        std::int16_t thumbLY = 0;
        std::int16_t thumbRX = 0;
        std::int16_t thumbRY = 0;
    };

    struct SPadVibration
    {
        // Motor speeds run from 0, which is off, to 65535. In XInput the left motor is the
        // low-frequency one and the right the high-frequency one.
        std::uint16_t leftMotor = 0;
        std::uint16_t rightMotor = 0;
    };
} // namespace Orvane::Platform::Input
