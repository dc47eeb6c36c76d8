/*
 * Shows the launcher window, loads the stored settings into its controls and writes the player's
 * choices back. A settings block owned by the caller travels as the creation parameter into the
 * dialog's user data, where the dialog procedure finds it again for each command. Initialisation
 * fills the lists together with parallel arrays in that block, and applying uses a list position
 * as the index into the same arrays, so both must keep the same order. Launching applies the
 * controls first and closes the dialog only if the call sign is accepted. The key-binding editor
 * runs in a polling loop nested inside the launcher's command handling.
 */
#include "Client/Launcher/CLauncherDialog.h"

#include "Client/Launcher/CLauncherInputProfile.h"
#include "Common/Game/CGameSettings.h"
#include "IInput/Windows/CWin32InputManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CMonitor.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "Platform/Dialogs/CDialogs.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/CWindowLayer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Platform;

namespace
{
    constexpr std::uint32_t C_EDITOR_PASS_MS = 50;
    constexpr const char* C_EXTREME_WARNING =
        "Warning: extreme mode requires a high-end video card with at least 4 GB of dedicated video ram !";
    constexpr const char* C_EXTREME_CAPTION = "Extreme quality mode";
    constexpr const char* C_NAME_TOO_SHORT = "User name must be at least 3 characters long";

    // The settings store positions in these arrays, not the texts, so reordering or inserting
    // entries changes the meaning of saved values. C_EXTREME must stay the position of "Extreme",
    // and updateWindowModeControls relies on the window modes being 0, 1 and 2 in this order.
    const char* const C_SHIPS[] = {"Interceptor", "Bomber", "Corvette"};
    const char* const C_TEAMS[] = {"Havoc Exc", "Scoria Inc", "CPL Tech"};
    const char* const C_RADARS[] = {"Both", "Ring", "Front/Back"};
    const char* const C_QUALITIES[] = {"Low", "Medium", "High", "Extreme", "Custom [debug]"};
    const char* const C_WINDOW_MODES[] = {"Windowed", "Borderless Windowed", "Exclusive Fullscreen"};

    // Holds the replaceable wait of the editor loop. A local static is built on first use, so
    // setSleepFunction can be called at any point, even during static initialisation. While it is
    // empty, the loop falls back to a real thread sleep.
    std::function<void(std::uint32_t)>& editorSleep()
    {
        static std::function<void(std::uint32_t)> sleep;
        return sleep;
    }

    // Reads back the pointer that launcherDialogProc stores while handling InitDialog. Callers
    // check it for null, because a command can be handled before that pointer is set.
    SLauncherDialogParameters* parametersOf(WindowHandle dialog)
    {
        return reinterpret_cast<SLauncherDialogParameters*>(
            CWindowLayer::getWindowLongPtr(dialog, WindowLongs::UserData));
    }

    ControlHandle item(WindowHandle dialog, int id)
    {
        return CDialogs::getDlgItem(dialog, id);
    }

    // The array length is deduced from the argument, so a list grows with its array. Each text
    // goes in at its own array index, which makes the selected position equal to the stored
    // setting.
    template <std::size_t N> void fillList(WindowHandle dialog, int id, const char* const (&items)[N])
    {
        for (std::size_t i = 0; i < N; ++i)
        {
            CDialogs::comboInsertString(item(dialog, id), static_cast<int>(i), items[i]);
        }
    }

    // A value past the list's end leaves it without selection.
    void select(WindowHandle dialog, int id, std::uint32_t value)
    {
        // The settings are unsigned while the list takes a signed position with -1 for no
        // selection. A stored 2 selects item 2; a stored 0xFFFFFFFF fails the comparison and
        // becomes -1 instead of going through the cast.
        CDialogs::comboSetCurSel(item(dialog, id), value < 0x7FFFFFFF ? static_cast<int>(value) : -1);
    }

    // The result is negative when nothing is selected, so callers test for that before using it as
    // an index.
    int selection(WindowHandle dialog, int id)
    {
        return CDialogs::comboGetCurSel(item(dialog, id));
    }

    // A list without selection keeps what the settings hold.
    void storeSelection(WindowHandle dialog, int id, std::uint32_t& field)
    {
        const int selected = selection(dialog, id);
        if (selected >= 0)
        {
            field = static_cast<std::uint32_t>(selected);
        }
    }

    // Ties a check box to the bool it edits through a pointer to member. Initialising and applying
    // walk the same table, so one row covers both directions; a new box also needs its control in
    // getTemplate.
    struct SCheckBox
    {
        int id;
        bool CLauncherSettings::*field;
    };
    const SCheckBox C_CHECK_BOXES[] = {
        {LauncherDialog::C_AUTO_THROTTLE, &CLauncherSettings::m_autoThrottle},
        {LauncherDialog::C_LEAD_RETICLES, &CLauncherSettings::m_leadReticles},
        {LauncherDialog::C_SPEED_CAP, &CLauncherSettings::m_speedCap},
        {LauncherDialog::C_VSYNC, &CLauncherSettings::m_verticalSync},
        {LauncherDialog::C_INVERT_PITCH, &CLauncherSettings::m_invertPitch},
        {LauncherDialog::C_INVERT_ROLL, &CLauncherSettings::m_invertRoll},
        {LauncherDialog::C_VIEW_ROLL, &CLauncherSettings::m_viewRoll},
    };

    // Ties a slider to a float setting. The slider works in whole steps from 0 to 100 and the
    // setting holds a hundredth of that, so 75 on the bar is 0.75 in the settings.
    struct STrackBar
    {
        int id;
        float CLauncherSettings::*field;
    };
    const STrackBar C_TRACK_BARS[] = {
        {LauncherDialog::C_DEADZONE, &CLauncherSettings::m_cursorDeadZone},
        {LauncherDialog::C_POWER, &CLauncherSettings::m_cursorPower},
        {LauncherDialog::C_MUSIC, &CLauncherSettings::m_musicVolume},
        {LauncherDialog::C_VIEW_SENSITIVITY, &CLauncherSettings::m_viewSensitivity},
        {LauncherDialog::C_SENSITIVITY, &CLauncherSettings::m_cursorSensitivity},
        {LauncherDialog::C_DEBRIS, &CLauncherSettings::m_spaceDebris},
    };

    // The monitor's enumeration index, which its item's text begins with: "[i] : ...".
    int monitorIndexOf(const std::string& text)
    {
        // Only the leading number is parsed: "[2] : 1920 x 1080" gives 2. Text that does not start
        // with a bracketed number gives -1, which callers treat as no monitor.
        int index = -1;
        return std::sscanf(text.c_str(), "[%d]", &index) == 1 ? index : -1;
    }

    // Works in two passes: the enumeration inserts the items, then the finished list is searched
    // for the stored monitor. The search compares the index in the text, because position and
    // index differ once a monitor was left out. If nothing matches, no item is selected here and
    // applyLauncherDialog keeps the stored monitor.
    void fillMonitors(const CLauncherSettings& settings, WindowHandle dialog)
    {
        const ControlHandle list = item(dialog, LauncherDialog::C_MONITOR);
        int index = 0;
        const TMonitorCallback callback = [&](CMonitor* monitor)
        {
            SMonitorInfo info;
            if (monitor->getInfo(info))
            {
                // With three monitors of which number 1 gives no information, the items are "[0]"
                // and "[2]". The last one is inserted at min(2, 1) = 1, so the position stays
                // within the list while the text still says 2.
                const std::string text = "[" + std::to_string(index) + "] : " + std::to_string(info.m_width) + " x " +
                                         std::to_string(info.m_height);
                // After a monitor that gave no item, the later ones follow at the next positions: their
                // items keep their enumeration index in their text.
                CDialogs::comboInsertString(list, std::min(index, CDialogs::comboGetCount(list)), text);
            }
            // Counts monitors without information too, so the number stays the enumeration index
            // that the settings store.
            ++index;
            return TIterationContinueState::Continue;
        };
        enumMonitors(&callback);
        const SControlState* control = CDialogs::getControl(list);
        for (std::size_t i = 0; control != nullptr && i < control->items.size(); ++i)
        {
            if (monitorIndexOf(control->items[i]) == static_cast<int>(settings.m_monitor))
            {
                CDialogs::comboSetCurSel(list, static_cast<int>(i));
            }
        }
    }

    // Lists the profiles that can be loaded and are recent enough, adding each name to
    // m_profileNames at the position of its list item. That array must be empty on entry, since
    // positions are taken from its size.
    void fillProfiles(SLauncherDialogParameters& parameters, WindowHandle dialog)
    {
        const ControlHandle list = item(dialog, LauncherDialog::C_PROFILE);
        const SFileVersion minimum(0, 0, 0, 6);
        CArray<CString> files;
        CFileUtils::listFiles("$User/Profiles", files, "xml");
        int selected = -1;
        for (std::uint64_t i = 0; i < files.getSize(); ++i)
        {
            try
            {
                CXML document(files[i]);
                if (SFileVersion(document.getRoot()->getAttribute("Version", "0.0.0.0").getBuffer()) < minimum)
                {
                    continue;
                }
            }
            catch (const CException&)
            {
                continue;
            }
            const CString name = CFileName(files[i]).getBaseName();
            // The position counts accepted profiles, not files: if the first file is skipped, the
            // second one still gets position 0. Using the file index here would break the match
            // between list and array.
            const int at = static_cast<int>(parameters.m_profileNames.getSize());
            parameters.m_profileNames.add(name);
            CDialogs::comboInsertString(list, at, name.getBuffer());
            if (name == parameters.m_settings.m_inputProfile)
            {
                selected = at;
            }
            else if (i == 0 && selected < 0)
            {
                // The first file of the listing stands in while no profile has the stored name.
                selected = 0;
            }
        }
        CDialogs::comboSetCurSel(list, selected);
    }

    // Offers each screen size once and records its key at the same position in m_resolutionKeys.
    // That array must be empty on entry: leftover keys would make their sizes count as known and
    // keep them out of the list.
    void fillResolutions(SLauncherDialogParameters& parameters, WindowHandle dialog)
    {
        const ControlHandle list = item(dialog, LauncherDialog::C_RESOLUTION);
        CArray<SScreenMode> modes;
        // The engine's window manager once the engine is installed; before it a manager of its own.
        std::unique_ptr<CWindowManager> own;
        CWindowManager* manager = CWindowManager::getGlobal();
        if (manager == nullptr)
        {
            own = std::make_unique<CWindowManager>();
            manager = own.get();
        }
        manager->getScreenModes(CString(), modes);
        const CLauncherSettings& settings = parameters.m_settings;
        for (std::uint64_t i = 0; i < modes.getSize(); ++i)
        {
            const SScreenMode& mode = modes[i];
            // Packs height and width into one number that applyLauncherDialog splits again. For
            // 1920 x 1080 this is 1080 * 65536 + 1920 = 70780800. The width has to stay below
            // 65536 or it would spill into the height.
            const std::uint64_t key = static_cast<std::uint64_t>(mode.m_height) * 65536u + mode.m_width;
            bool known = false;
            for (std::uint64_t k = 0; k < parameters.m_resolutionKeys.getSize() && !known; ++k)
            {
                known = parameters.m_resolutionKeys[k] == key;
            }
            // Drops modes with fewer than 24 bits per pixel and modes whose size is already
            // listed, such as those that differ only in a property the key does not contain.
            if (mode.m_bitsPerPixel < 24 || known)
            {
                continue;
            }
            // Taken before the key is added, so it is the index the key is about to get as well as
            // the item's position.
            const int at = static_cast<int>(parameters.m_resolutionKeys.getSize());
            parameters.m_resolutionKeys.add(key);
            CDialogs::comboInsertString(list, at,
                                        std::to_string(mode.m_width) + " x " + std::to_string(mode.m_height));
            if (mode.m_width == settings.m_windowWidth && mode.m_height == settings.m_windowHeight)
            {
                CDialogs::comboSetCurSel(list, at);
            }
        }
    }

    // Enumerates the game controllers once and offers the same list for every slot, so one array
    // serves all four lists. Nothing here stops two slots from showing the same controller.
    void fillControllers(SLauncherDialogParameters& parameters, WindowHandle dialog)
    {
        parameters.m_joysticks.clear();
        {
            // The input manager is needed only for the enumeration. adopt takes over the reference
            // that new created, and the inner block gives it up before the lists are filled from
            // the collected descriptors.
            CRefPtr<CInputManager> manager = CRefPtr<CInputManager>::adopt(new CWin32InputManager);
            manager->enumerateJoysticks(parameters.m_joysticks);
        }
        SJoystickDescriptor none;
        none.displayName = "None";
        // Inserted after the enumeration so that "None" sits at position 0 and the devices follow
        // from 1. The slot lists copy this order, which lets selectedController index the array
        // directly.
        parameters.m_joysticks.insertAt(0, none);
        for (std::uint32_t slot = 0; slot < CLauncherSettings::C_JOYSTICK_SLOTS; ++slot)
        {
            const ControlHandle list = item(dialog, LauncherDialog::C_CONTROLLERS[slot]);
            // Starts at "None", which remains selected when the stored identifier matches no
            // entry, for example because that controller is not connected.
            int selected = 0;
            for (std::uint64_t i = 0; i < parameters.m_joysticks.getSize(); ++i)
            {
                const SJoystickDescriptor& joystick = parameters.m_joysticks[i];
                CDialogs::comboInsertString(list, static_cast<int>(i), joystick.displayName.getBuffer());
                if (joystick.identifier == parameters.m_settings.m_joystickIdentifiers[slot])
                {
                    selected = static_cast<int>(i);
                }
            }
            CDialogs::comboSetCurSel(list, selected);
        }
    }

    // The identifier of the controller a slot's list shows; empty without selection.
    CString selectedController(const SLauncherDialogParameters& parameters, WindowHandle dialog, std::uint32_t slot)
    {
        const int selected = selection(dialog, LauncherDialog::C_CONTROLLERS[slot]);
        return selected >= 0 && static_cast<std::uint64_t>(selected) < parameters.m_joysticks.getSize()
                   ? parameters.m_joysticks[static_cast<std::uint64_t>(selected)].identifier
                   : CString();
    }

    // The editor of the selected profile, run on this thread while the launcher is hidden and disabled.
    void runKeyBindingEditor(const SLauncherDialogParameters& parameters, WindowHandle dialog)
    {
        // Disabling and hiding the launcher keeps the player from launching or opening a second
        // editor while the loop below pumps messages.
        CDialogs::enableWindow(dialog, false);
        CWindowLayer::showWindow(dialog, ShowCommands::Hide);
        CArray<CString> joystickIDs;
        for (std::uint32_t slot = 0; slot < CLauncherSettings::C_JOYSTICK_SLOTS; ++slot)
        {
            // Takes the controllers currently shown in the lists, not those in the settings, so a
            // choice that has not been applied yet already counts in the editor.
            joystickIDs.add(selectedController(parameters, dialog, slot));
        }
        const int selected = selection(dialog, LauncherDialog::C_PROFILE);
        // Without a valid profile selection no editor is created, and the launcher is simply shown
        // again.
        if (selected >= 0 && static_cast<std::uint64_t>(selected) < parameters.m_profileNames.getSize())
        {
            auto* profile =
                new CLauncherInputProfile(parameters.m_profileNames[static_cast<std::uint64_t>(selected)], joystickIDs);
            // The profile object is passed as the creation parameter, so the editor's procedure
            // and the loop below work on the same object. This function holds its reference until
            // after the window is gone.
            const WindowHandle editor =
                CDialogs::createDialog(KeyBindingDialog::getTemplate(), dialog,
                                       &CLauncherInputProfile::keyBindingDialogProc,
                                       reinterpret_cast<std::intptr_t>(profile));
            if (editor != 0)
            {
                CWindowLayer::showWindow(editor, ShowCommands::Normal);
                CWindowLayer::setFocus(editor);
                const std::function<void(std::uint32_t)>& sleep = editorSleep();
                // Stands in for a modal loop: each pass waits, updates the profile, handles the
                // capture window's messages and then the editor's. Nothing else leaves the loop,
                // so it runs until the profile reports that it is done.
                while (!profile->isDone())
                {
                    if (sleep)
                    {
                        sleep(C_EDITOR_PASS_MS);
                    }
                    else
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(C_EDITOR_PASS_MS));
                    }
                    profile->update(editor);
                    profile->getCaptureWindow()->processMessages();
                    CDialogs::pumpDialog(editor);
                }
                // Clears the window's pointer to the profile before destroying it, so that
                // messages sent during destruction do not find an object that is about to be
                // released.
                CWindowLayer::setWindowLongPtr(editor, WindowLongs::UserData, 0);
                CWindowLayer::destroyWindow(editor);
            }
            else
            {
                logPrint("Failed to create launcher dialog box..\n");
                CLog::logLastWin32Error();
            }
            // Runs whether or not the editor window could be created, and gives up the reference
            // held since new.
            profile->release();
        }
        // Enabled before it is shown and focused, because a disabled window cannot take the
        // keyboard focus.
        CDialogs::enableWindow(dialog, true);
        CWindowLayer::showWindow(dialog, ShowCommands::Normal);
        CWindowLayer::setFocus(dialog);
    }
} // namespace

// Builds the whole layout in code. The ids given here are the ones the other functions look
// controls up by; frames and the banner share DialogIds::Static because no code addresses them.
// The small lambdas fix the label size, slider width and check box height, leaving only position
// and text per row.
SDialogTemplate LauncherDialog::getTemplate()
{
    SDialogTemplate dialog;
    dialog.resourceId = C_RESOURCE_ID;
    dialog.caption = "Korvessa Launcher";
    dialog.fontName = "Tahoma";
    dialog.fontSize = 8;
    dialog.width = 657;
    dialog.height = 446;
    dialog.style = DialogStyles::ModalFrame | DialogStyles::Centered;
    // Labels are right-aligned texts 61 units wide beside their control.
    const auto list = [](int id, int x, int y, int width, int height, const char* text, int labelX, int labelY)
    {
        return dialogControl(id, TControlKind::DropDownList, "", 0, dialogRect(x, y, width, height), text,
                             dialogRect(labelX, labelY, 61, 12));
    };
    const auto track = [](int id, int x, int y, int height, const char* text, int labelX, int labelY)
    {
        return dialogControl(id, TControlKind::TrackBar, "", 0, dialogRect(x, y, 110, height), text,
                             dialogRect(labelX, labelY, 61, 12));
    };
    const auto check = [](int id, const char* text, int x, int y, int width)
    { return dialogControl(id, TControlKind::CheckBox, text, 0, dialogRect(x, y, width, 13)); };
    const auto group = [](const char* text, int x, int y, int width, int height)
    { return dialogControl(DialogIds::Static, TControlKind::GroupBox, text, 0, dialogRect(x, y, width, height)); };
    dialog.controls = {
        dialogControl(DialogIds::Static, TControlKind::Bitmap, "107", 0, dialogRect(7, 7, 640, 194)),
        group("Gameplay", 7, 206, 204, 78),
        group("Graphics", 224, 206, 204, 127),
        group("Controls", 442, 206, 204, 231),
        group("Virtual Navigation Cursor (relative mode only):", 17, 284, 158, 12),
        dialogControl(C_CALLSIGN, TControlKind::Edit, "", ControlStyles::EditAutoHScroll, dialogRect(90, 220, 110, 12),
                      "Callsign:", dialogRect(17, 220, 61, 12)),
        list(C_SHIP, 90, 241, 110, 76, "Starting Ship:", 17, 241),
        list(C_TEAM, 90, 261, 110, 76, "Join Team:", 17, 261),
        track(C_DEADZONE, 90, 306, 14, "Deadzone:", 17, 306),
        track(C_POWER, 90, 326, 15, "Curve power:", 17, 326),
        track(C_SENSITIVITY, 90, 344, 14, "Sensitivity:", 17, 344),
        list(C_RADAR, 90, 366, 110, 76, "Radar:", 17, 366),
        check(C_AUTO_THROTTLE, "Automatic throttle", 90, 389, 110),
        check(C_LEAD_RETICLES, "Lead Reticles", 90, 406, 110),
        check(C_SPEED_CAP, "Flight Assist Speed Cap", 90, 424, 110),
        list(C_QUALITY, 307, 225, 110, 76, "Quality:", 234, 225),
        list(C_WINDOW_MODE, 307, 247, 110, 78, "Window Mode:", 234, 246),
        list(C_RESOLUTION, 307, 267, 110, 75, "Resolution:", 234, 266),
        list(C_MONITOR, 307, 289, 110, 67, "Monitor:", 234, 287),
        check(C_VSYNC, "VSync", 307, 311, 110),
        track(C_MUSIC, 307, 344, 14, "Music volume:", 233, 346),
        track(C_DEBRIS, 307, 362, 14, "Space debris:", 234, 362),
        list(C_PROFILE, 525, 220, 110, 86, "Input profile:", 451, 220),
        list(C_CONTROLLERS[0], 525, 241, 110, 86, "Controller 1:", 451, 241),
        list(C_CONTROLLERS[1], 525, 261, 110, 86, "Controller 2:", 451, 261),
        list(C_CONTROLLERS[2], 525, 284, 110, 86, "Controller 3:", 451, 284),
        list(C_CONTROLLERS[3], 525, 306, 110, 86, "Controller 4:", 451, 306),
        check(C_INVERT_PITCH, "Invert Pitch", 451, 344, 61),
        check(C_INVERT_ROLL, "Invert Roll", 525, 344, 110),
        dialogControl(C_EDIT_KEYS, TControlKind::PushButton, "EDIT KEY BINDINGS", 0, dialogRect(525, 366, 110, 15),
                      "Input / Profile:", dialogRect(451, 366, 61, 12)),
        track(C_VIEW_SENSITIVITY, 525, 389, 14, "View sensitivity:", 451, 389),
        check(C_VIEW_ROLL, "View roll on strafing", 525, 414, 110),
        dialogControl(C_LAUNCH, TControlKind::PushButton, "LAUNCH GAME", 0, dialogRect(234, 414, 183, 23)),
    };
    return dialog;
}

// The function is shared by the whole process and stays in effect for later editor runs until it
// is replaced.
void LauncherDialog::setSleepFunction(std::function<void(std::uint32_t milliseconds)> sleep)
{
    editorSleep() = std::move(sleep);
}

void updateWindowModeControls(WindowHandle dialog)
{
    const int mode = selection(dialog, LauncherDialog::C_WINDOW_MODE);
    // Mode 1 enables only the monitor list, modes 0 and 2 only the resolution list. Without a
    // selection the mode is negative and both lists are disabled.
    CDialogs::enableControl(item(dialog, LauncherDialog::C_RESOLUTION), mode == 0 || mode == 2);
    CDialogs::enableControl(item(dialog, LauncherDialog::C_MONITOR), mode == 1);
}

// Expects a block whose resolution keys and profile names are still empty. The window mode has to
// be selected before the final updateWindowModeControls, which reads it back from the list.
void initLauncherDialog(SLauncherDialogParameters* parameters, WindowHandle dialog)
{
    const CLauncherSettings& settings = parameters->m_settings;
    CWindowLayer::setWindowText(dialog, (CString("Korvessa Prototype v") + g_productVersion).getBuffer());
    CDialogs::setDlgItemText(dialog, LauncherDialog::C_CALLSIGN, settings.m_playerName.getBuffer());

    fillList(dialog, LauncherDialog::C_SHIP, C_SHIPS);
    select(dialog, LauncherDialog::C_SHIP, settings.m_shipClass);
    fillList(dialog, LauncherDialog::C_TEAM, C_TEAMS);
    // C_NO_TEAM leaves the list without a selection. applyLauncherDialog stores a team only when
    // one is selected, so the marker survives until the player picks one.
    if (settings.m_team != CLauncherSettings::C_NO_TEAM)
    {
        select(dialog, LauncherDialog::C_TEAM, settings.m_team);
    }
    fillList(dialog, LauncherDialog::C_RADAR, C_RADARS);
    select(dialog, LauncherDialog::C_RADAR, settings.m_radar);
    fillList(dialog, LauncherDialog::C_QUALITY, C_QUALITIES);
    select(dialog, LauncherDialog::C_QUALITY, settings.m_qualityLevel);

    for (const SCheckBox& box : C_CHECK_BOXES)
    {
        // Member access binds tighter than the pointer-to-member operator, so this reads
        // settings.*(box.field).
        CDialogs::checkDlgButton(dialog, box.id, settings.*box.field);
    }

    fillList(dialog, LauncherDialog::C_WINDOW_MODE, C_WINDOW_MODES);
    select(dialog, LauncherDialog::C_WINDOW_MODE, settings.m_screenMode);

    fillMonitors(settings, dialog);
    fillProfiles(*parameters, dialog);

    for (const STrackBar& bar : C_TRACK_BARS)
    {
        const ControlHandle control = item(dialog, bar.id);
        CDialogs::trackBarSetRange(control, 0, 100);
        // The cast drops the fraction: a stored 0.755 puts the slider at 75, and applying the
        // dialog then stores 0.75.
        CDialogs::trackBarSetPos(control, static_cast<int>(settings.*bar.field * 100.0f));
    }

    fillResolutions(*parameters, dialog);
    fillControllers(*parameters, dialog);
    updateWindowModeControls(dialog);
}

// Copies the controls straight into the settings and checks the name last. When it returns false,
// the block already holds the new values, including the short name.
bool applyLauncherDialog(SLauncherDialogParameters* parameters, WindowHandle dialog)
{
    CLauncherSettings& settings = parameters->m_settings;
    const std::string name = CDialogs::getDlgItemText(dialog, LauncherDialog::C_CALLSIGN, LauncherDialog::C_MAX_TEXT);
    settings.m_playerName = CString(name.c_str(), static_cast<int>(name.size()), true);

    storeSelection(dialog, LauncherDialog::C_SHIP, settings.m_shipClass);
    // Handled apart from storeSelection, which writes a 32-bit field, while the team is stored as
    // an 8-bit value.
    const int team = selection(dialog, LauncherDialog::C_TEAM);
    if (team >= 0)
    {
        settings.m_team = static_cast<std::uint8_t>(team);
    }
    storeSelection(dialog, LauncherDialog::C_RADAR, settings.m_radar);
    storeSelection(dialog, LauncherDialog::C_QUALITY, settings.m_qualityLevel);
    storeSelection(dialog, LauncherDialog::C_WINDOW_MODE, settings.m_screenMode);
    const ControlHandle monitors = item(dialog, LauncherDialog::C_MONITOR);
    const int monitor = CDialogs::comboGetCurSel(monitors);
    if (monitor >= 0)
    {
        // Stores the index from the item's text instead of the list position: with the items "[0]"
        // and "[2]", picking the second one stores 2. If the text cannot be parsed, the old
        // monitor stays.
        const int index = monitorIndexOf(CDialogs::getControl(monitors)->items[static_cast<std::size_t>(monitor)]);
        settings.m_monitor = index >= 0 ? static_cast<std::uint32_t>(index) : settings.m_monitor;
    }

    for (const SCheckBox& box : C_CHECK_BOXES)
    {
        settings.*box.field = CDialogs::isDlgButtonChecked(dialog, box.id);
    }
    for (const STrackBar& bar : C_TRACK_BARS)
    {
        settings.*bar.field = static_cast<float>(CDialogs::trackBarGetPos(item(dialog, bar.id))) / 100.0f;
    }

    const int resolution = selection(dialog, LauncherDialog::C_RESOLUTION);
    if (resolution >= 0 && static_cast<std::uint64_t>(resolution) < parameters->m_resolutionKeys.getSize())
    {
        const std::uint64_t key = parameters->m_resolutionKeys[static_cast<std::uint64_t>(resolution)];
        // Undoes the packing of fillResolutions: from 70780800 the low 16 bits give the width
        // 1920, and the shift by 16 gives the height 1080.
        settings.m_windowWidth = static_cast<std::uint32_t>(key & 0xFFFF);
        settings.m_windowHeight = static_cast<std::uint32_t>(key >> 16);
    }

    for (std::uint32_t slot = 0; slot < CLauncherSettings::C_JOYSTICK_SLOTS; ++slot)
    {
        // selectedController returns an empty identifier when nothing is selected. Without this
        // test, that would overwrite the stored controller.
        if (selection(dialog, LauncherDialog::C_CONTROLLERS[slot]) >= 0)
        {
            settings.m_joystickIdentifiers[slot] = selectedController(*parameters, dialog, slot);
        }
    }

    const int profile = selection(dialog, LauncherDialog::C_PROFILE);
    if (profile >= 0 && static_cast<std::uint64_t>(profile) < parameters->m_profileNames.getSize())
    {
        settings.m_inputProfile = parameters->m_profileNames[static_cast<std::uint64_t>(profile)];
    }

    if (name.size() < 3)
    {
        CMessageBox::showMessage(nullptr, C_NAME_TOO_SHORT, LauncherDialog::C_FAILURE_CAPTION);
        return false;
    }
    return true;
}

// InitDialog must come first, as it stores the block that the command branches need. Messages
// other than InitDialog and Command return 0, which leaves them to the default dialog handling.
std::intptr_t launcherDialogProc(WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam)
{
    if (message == DialogMessages::InitDialog)
    {
        // Stored before the controls are filled, so that a command raised during filling can
        // already find the block.
        CWindowLayer::setWindowLongPtr(dialog, WindowLongs::UserData, lParam);
        initLauncherDialog(reinterpret_cast<SLauncherDialogParameters*>(lParam), dialog);
        return 1;
    }
    if (message != DialogMessages::Command)
    {
        return 0;
    }
    // The low 16 bits hold the control id and the bits above them the notification. 0x000103F5,
    // for example, is control 1013 (the quality list) with notification 1.
    const int id = static_cast<int>(wParam & 0xFFFF);
    const auto notification = static_cast<std::uint32_t>(wParam >> 16);
    SLauncherDialogParameters* parameters = parametersOf(dialog);
    if (id == LauncherDialog::C_LAUNCH)
    {
        // When the call sign is refused, the dialog is not ended and the player can correct the
        // name; the command still counts as handled.
        if (parameters != nullptr && applyLauncherDialog(parameters, dialog))
        {
            CDialogs::endDialog(dialog, LauncherDialog::C_LAUNCH);
        }
        return 1;
    }
    if (id == LauncherDialog::C_EDIT_KEYS)
    {
        if (parameters != nullptr)
        {
            runKeyBindingEditor(*parameters, dialog);
        }
        return 1;
    }
    if (id == DialogIds::Cancel)
    {
        CDialogs::endDialog(dialog, DialogIds::Cancel);
    }
    else if (id == LauncherDialog::C_QUALITY && notification == Notifications::ComboSelectionChange &&
             selection(dialog, LauncherDialog::C_QUALITY) == LauncherDialog::C_EXTREME)
    {
        // Only a warning: the selection stays on "Extreme" after the box is closed. Passing the
        // dialog makes it the owner of the message box.
        CMessageBox::showMessage(reinterpret_cast<void*>(dialog), C_EXTREME_WARNING, C_EXTREME_CAPTION);
    }
    // Reached by every command except launching and editing keys, so a change of window mode needs
    // no branch of its own. Repeating the update for other controls only sets the same state
    // again.
    updateWindowModeControls(dialog);
    return 0;
}

// Passes the address of the caller's block, which arrives as lParam in InitDialog. The call is
// modal, so the block outlives the dialog's use of it, and the edited settings are in it on
// return.
std::intptr_t runLauncherDialog(SLauncherDialogParameters& parameters)
{
    return CDialogs::dialogBox(LauncherDialog::getTemplate(), 0, launcherDialogProc,
                               reinterpret_cast<std::intptr_t>(&parameters));
}
