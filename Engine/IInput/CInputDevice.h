#pragma once

#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Types/CString.h"
#include "Platform/Window/WindowTypes.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A device the input manager polls once per frame.
    class CInputDevice : public CManaged
    {
    public:
        using WindowHandle = Platform::WindowHandle;

        CInputDevice(WindowHandle window, bool foreground) : m_window(window), m_foreground(foreground ? 1 : 0) {}

        // Reads the hardware once; the frame time is not used by the devices.
        virtual void poll(float frameTime) = 0;

        WindowHandle getWindow() const { return m_window; }
        bool isForeground() const { return m_foreground != 0; }

    protected:
        WindowHandle m_window;
        // 1: reads only while the window has the keyboard focus.
        std::uint32_t m_foreground;
    };

    enum class TCalibrationMode : std::uint32_t
    {
        Automatic = 0,
        Disabled = 1,
    };

    // A joystick's state in the fixed layout the mapper reads: 256 buttons, 8 axes with their idle values,
    // 4 hats as angles (a fraction of a turn clockwise from up, -1 centred).
    class CJoystick : public CInputDevice
    {
    public:
        static constexpr std::uint32_t C_MAX_BUTTONS = 256;
        static constexpr std::uint32_t MaxAxes = 8;
        static constexpr std::uint32_t MaxArrows = 4;

        CJoystick(WindowHandle window, bool foreground, bool forceFeedback);

        void poll(float frameTime) override;
        // Stores both strengths clamped to [0, 1].
        virtual void setForceFeedback(float a, float b);

        // Every button released, axes at their idle values, hats centred: how a lost device reads.
        void resetState();
        // Sets each axis's idle value from its current value once (automatic mode only).
        void calibrate();
        // "* " or "! ", then present axes, buttons 0 to 31 (O pressed, X released) and present hat angles.
        CString dumpState() const;

        bool isAcquired() const { return m_acquired; }
        bool getButton(std::uint32_t button) const;
        std::int32_t getButtonHatSource(std::uint32_t button) const;
        bool isAxisPresent(std::uint32_t axis) const;
        float getAxis(std::uint32_t axis) const;
        float getAxisIdle(std::uint32_t axis) const;
        void setAxisIdle(std::uint32_t axis, float idle);
        bool isArrowPresent(std::uint32_t arrow) const;
        float getArrow(std::uint32_t arrow) const;
        float getForceFeedbackStrength(std::uint32_t index) const { return m_forceFeedbackStrengths[index & 1]; }
        TCalibrationMode getCalibrationMode() const { return m_calibrationMode; }
        void setCalibrationMode(TCalibrationMode mode) { m_calibrationMode = mode; }
        bool isCalibrated() const { return m_calibrated; }
        bool hasForceFeedback() const { return (m_forceFeedback & 1) != 0; }

    protected:
        bool m_acquired = false;
        std::uint8_t m_buttons[C_MAX_BUTTONS] = {};
        bool m_axisPresent[MaxAxes] = {};
        float m_axes[MaxAxes] = {};
        float m_axisIdle[MaxAxes] = {};
        bool m_arrowPresent[MaxArrows] = {};
        float m_arrows[MaxArrows] = {};
        std::int32_t m_buttonHatSources[C_MAX_BUTTONS];
        float m_forceFeedbackStrengths[2] = {};
        TCalibrationMode m_calibrationMode = TCalibrationMode::Automatic;
        bool m_calibrated = false;
        std::uint32_t m_forceFeedback = 0;
    };

    // Relative mouse movement of the last poll.
    class CMouse : public CInputDevice
    {
    public:
        using CInputDevice::CInputDevice;

        std::int32_t getDX() const { return m_dx; }
        std::int32_t getDY() const { return m_dy; }
        // Notches moved during the last poll.
        float getWheelDelta() const { return m_wheel; }

    protected:
        std::int32_t m_dx = 0;
        std::int32_t m_dy = 0;
        float m_wheel = 0.0f;
    };
} // namespace Orvane::Engine
