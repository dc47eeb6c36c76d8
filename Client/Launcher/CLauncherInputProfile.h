#pragma once

#include "IInput/CInputDevice.h"
#include "IInput/CInputManager.h"
#include "IInput/CInputMapper.h"
#include "IInput/TKeyCode.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "IRenderer/Windows/CWindow.h"
#include "IRenderer/Windows/CWindowEventListener.h"
#include "Platform/Dialogs/DialogTypes.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Orvane::Engine
{
    class CWindowManager;
}

namespace KeyBindingDialog
{
    inline constexpr int C_RESOURCE_ID = 104;
    inline constexpr int C_LIST = 1004;
    inline constexpr int C_MOUSE_SENSITIVITY = 1011;
    inline constexpr int C_MOUSE_FACTOR = 1009;
    inline constexpr int C_RAISED_EVENT = 1005;
    inline constexpr int C_POWER[4] = {1012, 1013, 1014, 1015};
    inline constexpr int C_DEADZONE[4] = {1018, 1019, 1022, 1023};
    inline constexpr int C_EXCLUDE_MOUSE = 1008;
    inline constexpr int C_CLEAR_SELECTED = 1007;
    inline constexpr int C_CLEAR_ALL = 1002;
    inline constexpr int C_RESET = 1006;
    inline constexpr int C_SAVE_AND_QUIT = 1003;
    // The label of the capture window.
    inline constexpr int C_CAPTURE_LABEL = 501;
    enum TColumn
    {
        C_COLUMN_NAME = 0,
        C_COLUMN_PRIMARY = 1,
        C_COLUMN_SECONDARY = 2,
        C_COLUMN_VALUE = 3,
        C_COLUMN_TYPE = 4,
        C_COLUMN_REVERSE = 5,
    };

    // The editor's dialog: the event list, the sliders, "Exclude mouse movements" and four buttons.
    Orvane::Platform::SDialogTemplate getTemplate();
} // namespace KeyBindingDialog

// The key-binding editor of one input profile ("$User/Profiles/<name>.xml"), opened by the launcher as a
// modeless dialog whose creation parameter is this object. It owns its own input manager and mapper, apart
// from the engine's, and a capture window whose key and mouse-button events it hears while capturing.
class CLauncherInputProfile : public Orvane::Engine::CWindowEventListener
{
public:
    static constexpr std::uint32_t C_JOYSTICK_SLOTS = 4;

    // Loads the profile (a failure is shown in a message box; the editor opens all the same) and makes the
    // hidden capture window.
    CLauncherInputProfile(const Orvane::Engine::CString& name,
                          const Orvane::Engine::CArray<Orvane::Engine::CString>& joystickIDs);
    ~CLauncherInputProfile() override;

    static std::intptr_t keyBindingDialogProc(Orvane::Platform::WindowHandle dialog, std::uint32_t message,
                                              std::uintptr_t wParam, std::intptr_t lParam);

    // The periodic step, every 50 ms while the dialog is open: devices, sliders and the live values.
    void update(Orvane::Platform::WindowHandle dialog);

    bool isDone() const { return m_done; }
    Orvane::Engine::CWindow* getCaptureWindow() const { return m_captureWindow.get(); }
    Orvane::Engine::CInputMapper* getMapper() const { return m_mapper.get(); }
    const Orvane::Engine::CString& getName() const { return m_name; }
    // The file the profile is read from and saved to.
    Orvane::Engine::CString getPath() const;

    // The capture window's listener operations.
    void onKeyDown(Orvane::Engine::CWindow* window, const Orvane::Engine::SKeyEvent& event) override;
    void onKeyUp(Orvane::Engine::CWindow* window, const Orvane::Engine::SKeyEvent& event) override;
    void onMouseButtonDown(Orvane::Engine::CWindow* window, std::uint32_t button, std::uint32_t x,
                           std::uint32_t y) override;
    void onMouseButtonUp(Orvane::Engine::CWindow* window, std::uint32_t button, std::uint32_t x,
                         std::uint32_t y) override;

    // The waits of the capture loop (10 ms a pass); tests pass a function that does not sleep.
    void setSleepFunction(std::function<void(std::uint32_t milliseconds)> sleep) { m_sleep = std::move(sleep); }

private:
    bool _loadProfile(Orvane::Engine::CString& errorText);
    void _createCaptureWindow();
    void _initDialog(Orvane::Platform::WindowHandle dialog);
    void _fillList(Orvane::Platform::WindowHandle dialog);
    void _setSlidersFromMapper(Orvane::Platform::WindowHandle dialog);
    void _applySliders(Orvane::Platform::WindowHandle dialog);
    void _pollDevices(Orvane::Platform::WindowHandle dialog);
    void _rawKeyboard(std::uint16_t makeCode, std::uint16_t flags, std::uint16_t virtualKey);
    void _itemStep(Orvane::Platform::WindowHandle dialog, int row, int column);
    bool _save(Orvane::Platform::WindowHandle dialog);
    void _clearKeys(std::uint64_t eventIndex);
    void _end(Orvane::Platform::WindowHandle dialog, std::intptr_t result);
    static void _onEventRaised(void* context, Orvane::Engine::SInputEvent& event, std::uint32_t state);

    Orvane::Engine::CString m_name;
    Orvane::Engine::CString m_joystickIDs[C_JOYSTICK_SLOTS];
    Orvane::Platform::WindowHandle m_dialog = 0;
    Orvane::Platform::ControlHandle m_captureLabel = 0;
    Orvane::Engine::CArray<Orvane::Engine::SJoystickDescriptor> m_joysticks;
    Orvane::Engine::CRefPtr<Orvane::Engine::CInputManager> m_inputManager;
    Orvane::Engine::CRefPtr<Orvane::Engine::CInputMapper> m_mapper;
    Orvane::Engine::CRefPtr<Orvane::Engine::CMouse> m_mouse;
    Orvane::Engine::CRefPtr<Orvane::Engine::CJoystick> m_joystickDevices[C_JOYSTICK_SLOTS];
    Orvane::Engine::CRefPtr<Orvane::Engine::CWindow> m_captureWindow;
    bool m_done = false;
    Orvane::Engine::CArray<Orvane::Engine::CString> m_currentValues;
    std::uint8_t m_keyDown[Orvane::Engine::KeyCodes::Count] = {};
    bool m_excludeMouse = true;
    float m_mouseSensitivity = 0.25f;
    float m_deadzones[C_JOYSTICK_SLOTS] = {};
    float m_powers[C_JOYSTICK_SLOTS] = {};

    // Registered with the capture window for this object: the window counts its listeners, and a reference
    // from the window this object owns would keep both alive for ever.
    Orvane::Engine::CRefPtr<Orvane::Engine::CWindowEventListener> m_captureListener;
    // The window manager the capture window comes from when the engine has none yet (before it starts).
    std::unique_ptr<Orvane::Engine::CWindowManager> m_ownWindowManager;
    std::function<void(std::uint32_t milliseconds)> m_sleep;
};
