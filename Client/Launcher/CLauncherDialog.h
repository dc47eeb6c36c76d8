#pragma once

#include "Client/Launcher/CLauncherSettings.h"

#include "IInput/CInputManager.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "Platform/Dialogs/DialogTypes.h"

#include <cstdint>
#include <functional>

// What the launcher edits; built and owned by the program entry, handed to the dialog as its creation
// parameter and kept in the dialog window's user data. The three lists are filled by the dialog, one entry
// per item of its list in list order.
struct SLauncherDialogParameters
{
    CLauncherSettings m_settings;
    Orvane::Engine::CString m_settingsPath;
    // height * 65536 + width, one per Resolution item.
    Orvane::Engine::CArray<std::uint64_t> m_resolutionKeys;
    Orvane::Engine::CString m_fallbackPlayerName;
    // Entry 0 is "None" with an empty identifier.
    Orvane::Engine::CArray<Orvane::Engine::SJoystickDescriptor> m_joysticks;
    Orvane::Engine::CArray<Orvane::Engine::CString> m_profileNames;
};

namespace LauncherDialog
{
    inline constexpr int C_RESOURCE_ID = 200;
    inline constexpr int C_CALLSIGN = 1014;
    inline constexpr int C_SHIP = 1016;
    inline constexpr int C_TEAM = 1024;
    inline constexpr int C_DEADZONE = 1009;
    inline constexpr int C_POWER = 1011;
    inline constexpr int C_SENSITIVITY = 1012;
    inline constexpr int C_RADAR = 1028;
    inline constexpr int C_AUTO_THROTTLE = 1029;
    inline constexpr int C_LEAD_RETICLES = 1023;
    inline constexpr int C_SPEED_CAP = 1034;
    inline constexpr int C_QUALITY = 1013;
    inline constexpr int C_WINDOW_MODE = 1017;
    inline constexpr int C_RESOLUTION = 1018;
    inline constexpr int C_MONITOR = 1019;
    inline constexpr int C_VSYNC = 1033;
    inline constexpr int C_MUSIC = 1010;
    inline constexpr int C_DEBRIS = 1030;
    inline constexpr int C_PROFILE = 1020;
    inline constexpr int C_CONTROLLERS[4] = {1022, 1025, 1031, 1032};
    inline constexpr int C_INVERT_PITCH = 1015;
    inline constexpr int C_INVERT_ROLL = 1021;
    inline constexpr int C_EDIT_KEYS = 1006;
    inline constexpr int C_VIEW_SENSITIVITY = 1026;
    inline constexpr int C_VIEW_ROLL = 1027;
    // "LAUNCH GAME", and the end code that starts the game.
    inline constexpr int C_LAUNCH = 1005;

    // Quality list position of "Extreme", which warns.
    inline constexpr int C_EXTREME = 3;
    // Edits are read up to this many UTF-16 characters.
    inline constexpr std::size_t C_MAX_TEXT = 1020;
    inline constexpr const char* C_FAILURE_CAPTION = "Korvessa Launcher Failure";

    // The dialog "Korvessa Launcher": the banner, the Gameplay, Graphics and Controls groups, "EDIT KEY
    // BINDINGS" and "LAUNCH GAME".
    Orvane::Platform::SDialogTemplate getTemplate();

    // The wait of each pass of the key-binding editor's loop (50 ms); tests pass a function that does not
    // sleep, and an empty one restores the real wait.
    void setSleepFunction(std::function<void(std::uint32_t milliseconds)> sleep);
} // namespace LauncherDialog

// The launcher's procedure: "LAUNCH GAME" ends with 1005 once the call sign passes, cancel (closing the window)
// with 2, "EDIT KEY BINDINGS" runs the editor of the selected profile; Window Mode enables Resolution or Monitor.
std::intptr_t launcherDialogProc(Orvane::Platform::WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam);

// Fills the controls from the settings and the block's lists from the machine: monitors, screen modes, input
// profiles of "$User/Profiles" and game controllers.
void initLauncherDialog(SLauncherDialogParameters* parameters, Orvane::Platform::WindowHandle dialog);

// Copies every control into the settings (a list without selection keeps the stored value); false, after a
// message box, when the call sign is shorter than 3 bytes.
bool applyLauncherDialog(SLauncherDialogParameters* parameters, Orvane::Platform::WindowHandle dialog);

// Resolution is enabled in "Windowed" and "Exclusive Fullscreen", Monitor only in "Borderless Windowed".
void updateWindowModeControls(Orvane::Platform::WindowHandle dialog);

// Runs the launcher modally on the block: 1005 to launch, 2 when the player leaves, -1 when the dialog cannot
// be created.
std::intptr_t runLauncherDialog(SLauncherDialogParameters& parameters);
