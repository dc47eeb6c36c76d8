/*
 * Finds game controllers and mice through the platform input system and builds the device objects
 * for them. enumerateJoysticks() writes descriptors whose identifier has the form "XInput:0" or
 * "DirectInput:" plus a GUID, and selectJoystick() parses that same text to open the device again,
 * so the two must change together. The system is created once in the constructor; if that fails it
 * stays null, and the methods then add nothing or return null. New devices are tied to this
 * manager before they are handed out.
 */
#include "IInput/Windows/CWin32InputManager.h"

#include "IInput/Windows/CDirectInputJoystick.h"
#include "IKernel/Debugging/CLog.h"

#include <cstdlib>
#include <string>

namespace Orvane::Engine
{
    namespace Input = Platform::Input;

    CWin32InputManager::CWin32InputManager()
    {
        logPrint("Creating DInput8 device\n");
        const Input::TResult result = Input::CInputSystem::create(m_system);
        if (result != Input::Results::Ok || !m_system)
        {
            logPrint("Failed to create DInput8 device: %d\n", result);
            // A failed create could still have set the pointer, and the other methods test nothing
            // but the pointer.
            m_system.reset();
        }
    }

    CWin32InputManager::~CWin32InputManager()
    {
        // Devices are torn down by the base; the ones still registered keep the system alive until then.
        m_system.reset();
    }

    void CWin32InputManager::enumerateJoysticks(CArray<SJoystickDescriptor>& joysticks)
    {
        if (!m_system)
        {
            return;
        }
        // Entries are added to the caller's list without clearing it. XInput slots are probed by
        // reading their state, since an empty slot fails that call.
        for (std::uint32_t user = 0; user < Input::XInputUserCount; ++user)
        {
            Input::SPadState state;
            if (m_system->getPadState(user, state) == Input::XInputSuccess)
            {
                logPrint("XInput controller #%d found\n", user);
                SJoystickDescriptor descriptor;
                descriptor.displayName = CString("XInput Controller #") + CString::fromUInt(user);
                descriptor.identifier = CString("XInput:") + CString::fromUInt(user);
                joysticks.add(descriptor);
            }
        }
        const Input::TResult result = m_system->enumJoysticks(
            [&](const Input::SDeviceInstance& instance)
            {
                std::unique_ptr<Input::IJoystickDevice> device;
                // Opens the device as a trial and releases it at once: a device that cannot be
                // created is not offered. Returning true goes on with the next one.
                if (m_system->createJoystick(instance.instance, device) != Input::Results::Ok || !device)
                {
                    return true;
                }
                device.reset();
                logPrint("DInput Joystick found: '%s' from %s\n", instance.instanceName.c_str(),
                         instance.productName.c_str());
                SJoystickDescriptor descriptor;
                descriptor.displayName = CString("DirectInput ") + instance.instanceName.c_str();
                // The GUID and not the name goes into the identifier, as two devices of one model
                // can share a name.
                descriptor.identifier = CString("DirectInput:") + Input::guidToString(instance.instance).c_str();
                joysticks.add(descriptor);
                return true;
            });
        if (result != Input::Results::Ok)
        {
            logPrint("Failed to enum DInput joystick devices: %d\n", result);
        }
    }

    CRefPtr<CJoystick> CWin32InputManager::selectJoystick(CInputDevice::WindowHandle window,
                                                          const SJoystickDescriptor& descriptor, bool foreground,
                                                          bool forceFeedback)
    {
        if (!m_system)
        {
            return nullptr;
        }
        const std::string identifier = descriptor.identifier.getBuffer();
        // Splits at the first colon: "XInput:2" gives prefix "XInput" and rest "2". Text without a
        // colon selects nothing.
        const std::size_t colon = identifier.find(':');
        if (colon == std::string::npos)
        {
            return nullptr;
        }
        const std::string prefix = identifier.substr(0, colon);
        const std::string rest = identifier.substr(colon + 1);
        CJoystick* joystick = nullptr;
        if (prefix == "DirectInput")
        {
            std::unique_ptr<Input::IJoystickDevice> device;
            const Input::TResult result = m_system->enumJoysticks(
                [&](const Input::SDeviceInstance& instance)
                {
                    if (Input::guidToString(instance.instance) != rest)
                    {
                        return true;
                    }
                    // A failed create leaves device null and is reported below as not located.
                    // Returning false ends the search at the first match.
                    m_system->createJoystick(instance.instance, device);
                    return false;
                });
            if (result != Input::Results::Ok)
            {
                logPrint("Failed to select DInput joystick device %s: %d\n", identifier.c_str(), result);
                return nullptr;
            }
            if (!device)
            {
                logPrint("Could not locate a DInput joystick of name %s\n", identifier.c_str());
                return nullptr;
            }
            joystick = new CDirectInputJoystick(window, foreground, forceFeedback, std::move(device));
        }
        else if (prefix == "XInput")
        {
            const std::uint32_t user = static_cast<std::uint32_t>(std::strtoul(rest.c_str(), nullptr, 10));
            Input::SPadState state;
            // The pad may have gone since it was listed, so it is probed again before an object is
            // made.
            if (m_system->getPadState(user, state) != Input::XInputSuccess)
            {
                logPrint("XInput controller %d not active\n", user);
                return nullptr;
            }
            // The pad shares ownership of the system, so it can go on polling after the manager
            // has let go of its own pointer.
            joystick = new CXInputJoystick(window, foreground, forceFeedback, m_system, user);
        }
        else
        {
            return nullptr;
        }
        joystick->setManager(this);
        return CRefPtr<CJoystick>::adopt(joystick);
    }

    CRefPtr<CMouse> CWin32InputManager::createMouse(CInputDevice::WindowHandle window, bool foreground)
    {
        if (!m_system)
        {
            return nullptr;
        }
        std::unique_ptr<Input::IMouseDevice> device;
        // CDirectInputMouse uses its device without a null check, so a missing one has to be
        // stopped here.
        if (m_system->createMouse(device) != Input::Results::Ok || !device)
        {
            logPrint("Failed to create a Direct Input mouse device\n");
            return nullptr;
        }
        auto* mouse = new CDirectInputMouse(window, foreground, std::move(device));
        mouse->setManager(this);
        return CRefPtr<CMouse>::adopt(mouse);
    }
} // namespace Orvane::Engine
