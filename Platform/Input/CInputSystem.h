#pragma once

#include "Platform/Input/InputTypes.h"

#include <functional>
#include <memory>

namespace Orvane::Platform::Input
{
    // A force-feedback effect of a joystick.
    class IEffect
    {
    public:
        virtual ~IEffect() = default;
        // A constant force of the magnitude (0 to 10000) in the direction (Cartesian, per force axis).
        virtual TResult setConstantForce(std::int32_t magnitude, std::int32_t directionX, std::int32_t directionY) = 0;
        virtual TResult start() = 0;
        virtual TResult stop() = 0;
    };

    // A joystick, DirectInput-shaped.
    class IJoystickDevice
    {
    public:
        virtual ~IJoystickDevice() = default;
        virtual TResult setDataFormat(TDataFormat format) = 0;
        virtual TResult setCooperativeLevel(WindowHandle window, std::uint32_t flags) = 0;
        virtual TResult setAutoCenter(bool enabled) = 0;
        virtual TResult getCapabilities(SDeviceCaps& caps) = 0;
        // The callback answers true to go on. The object index names the object for setAxisRange.
        virtual TResult enumObjects(const std::function<bool(const SDeviceObject& object, std::uint32_t index)>& callback) = 0;
        virtual TResult setAxisRange(std::uint32_t objectIndex, std::int32_t minimum, std::int32_t maximum) = 0;
        virtual TResult acquire() = 0;
        virtual TResult unacquire() = 0;
        virtual TResult poll() = 0;
        virtual TResult getState(SJoystickState& state) = 0;
        virtual TResult createConstantForceEffect(std::uint32_t axes, std::unique_ptr<IEffect>& effect) = 0;
    };

    // The system mouse, DirectInput-shaped: relative movement and wheel since the last read.
    class IMouseDevice
    {
    public:
        virtual ~IMouseDevice() = default;
        virtual TResult setDataFormat(TDataFormat format) = 0;
        virtual TResult setCooperativeLevel(WindowHandle window, std::uint32_t flags) = 0;
        virtual TResult acquire() = 0;
        virtual TResult unacquire() = 0;
        virtual TResult getState(SMouseState& state) = 0;
    };

    // The device system: the joysticks and pads attached, and the mouse.
    class IInputSystem
    {
    public:
        virtual ~IInputSystem() = default;
        // Attached game controllers other than pads; the callback answers true to go on.
        virtual TResult enumJoysticks(const std::function<bool(const SDeviceInstance& device)>& callback) = 0;
        virtual TResult createJoystick(const SGuid& instance, std::unique_ptr<IJoystickDevice>& device) = 0;
        virtual TResult createMouse(std::unique_ptr<IMouseDevice>& device) = 0;
        // XInputSuccess or XInputNotConnected.
        virtual std::uint32_t getPadState(std::uint32_t user, SPadState& state) = 0;
        virtual std::uint32_t setPadVibration(std::uint32_t user, const SPadVibration& vibration) = 0;
    };

    // Makes the process's device system: the one a test installed, else the Linux one over evdev.
    class CInputSystem
    {
    public:
        using Factory = std::function<TResult(std::shared_ptr<IInputSystem>& system)>;

        static TResult create(std::shared_ptr<IInputSystem>& system);
        // Replaces the default system (an empty factory restores it).
        static void setFactory(Factory factory);
        // Whether the window has the keyboard focus (foreground-only devices read only then).
        static bool hasKeyboardFocus(WindowHandle window);
    };

    // The mouse over the window layer's raw motion and wheel: used by the Linux system.
    class CWindowMouse : public IMouseDevice
    {
    public:
        TResult setDataFormat(TDataFormat format) override;
        TResult setCooperativeLevel(WindowHandle window, std::uint32_t flags) override;
        TResult acquire() override;
        TResult unacquire() override;
        TResult getState(SMouseState& state) override;

    protected:
        bool m_formatSet = false;
        bool m_acquired = false;
    };

    std::shared_ptr<IInputSystem> makeEvdevInputSystem();
} // namespace Orvane::Platform::Input
