#pragma once

#include "IInput/CInputManager.h"
#include "Platform/Input/CInputSystem.h"

#include <memory>

namespace Orvane::Engine
{
    // The input manager over the DirectInput- and XInput-shaped device layer: pads first, then joysticks.
    class CWin32InputManager : public CInputManager
    {
    public:
        // Logs and carries on without the device system when it cannot be made.
        CWin32InputManager();
        ~CWin32InputManager() override;

        void enumerateJoysticks(CArray<SJoystickDescriptor>& joysticks) override;
        CRefPtr<CJoystick> selectJoystick(CInputDevice::WindowHandle window, const SJoystickDescriptor& descriptor,
                                          bool foreground, bool forceFeedback) override;
        CRefPtr<CMouse> createMouse(CInputDevice::WindowHandle window, bool foreground) override;

        bool hasDeviceSystem() const { return m_system != nullptr; }

    private:
        std::shared_ptr<Platform::Input::IInputSystem> m_system;
    };
} // namespace Orvane::Engine
