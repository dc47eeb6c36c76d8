#pragma once

#include "IInput/CInputDevice.h"
#include "Platform/Input/CInputSystem.h"

#include <memory>

namespace Orvane::Engine
{
    // A joystick read through the DirectInput-shaped device layer: axes scaled to [-1, 1], hats as angles
    // and as 8 buttons each after the real buttons, a constant-force effect when force feedback is wanted.
    class CDirectInputJoystick : public CJoystick
    {
    public:
        // A null device throws.
        CDirectInputJoystick(WindowHandle window, bool foreground, bool forceFeedback,
                             std::unique_ptr<Platform::Input::IJoystickDevice> device);
        ~CDirectInputJoystick() override;

        void poll(float frameTime) override;
        // Restarts the effect at full magnitude; the strengths are not used.
        void setForceFeedback(float a, float b) override;

        std::uint32_t getBaseButtons() const { return m_baseButtons; }
        std::uint32_t getBaseArrows() const { return m_baseArrows; }
        std::uint32_t getAxisCount() const { return m_axisCount; }
        bool hasEffect() const { return m_effect != nullptr; }

    private:
        void _onEnumObject(const Platform::Input::SDeviceObject& object, std::uint32_t index);
        void _startEffect();

        std::unique_ptr<Platform::Input::IJoystickDevice> m_device;
        std::unique_ptr<Platform::Input::IEffect> m_effect;
        std::uint32_t m_axisCount = 0;
        std::uint32_t m_baseButtons = 0;
        std::uint32_t m_baseArrows = 0;
        std::uint32_t m_forceFeedbackAxes = 0;
        // Hats the device has and the buttons can hold (the rest is not mapped).
        std::uint32_t m_mappedArrows = 0;
    };

    // A game pad read through the XInput-shaped layer.
    class CXInputJoystick : public CJoystick
    {
    public:
        // Acquired, axes 0 to 5 and hat 0 present, buttons 11 to 14 standing for hat 0.
        CXInputJoystick(WindowHandle window, bool foreground, bool forceFeedback,
                        std::shared_ptr<Platform::Input::IInputSystem> system, std::uint32_t userIndex);

        void poll(float frameTime) override;
        void setForceFeedback(float a, float b) override;
        std::uint32_t getUserIndex() const { return m_userIndex; }

    private:
        std::shared_ptr<Platform::Input::IInputSystem> m_system;
        std::uint32_t m_userIndex;
    };

    // The system mouse's relative movement and wheel.
    class CDirectInputMouse : public CMouse
    {
    public:
        // Sets the data format and cooperative level and acquires (logging failures).
        CDirectInputMouse(WindowHandle window, bool foreground, std::unique_ptr<Platform::Input::IMouseDevice> device);
        ~CDirectInputMouse() override;

        void poll(float frameTime) override;
        bool isAcquired() const { return m_acquired; }

    private:
        std::unique_ptr<Platform::Input::IMouseDevice> m_device;
        bool m_acquired = false;
    };
} // namespace Orvane::Engine
