/*
 * Lets a player edit one input profile in a dialog: key bindings, reverse flags, mouse
 * sensitivity, stick dead zones and stick power. The mapper holds the working state; the list and
 * sliders are views of it, rebuilt by _fillList after an edit. Messages reach
 * keyBindingDialogProc, which finds the profile through the dialog's user data, while update()
 * feeds devices and slider positions into the mapper. A double click on a key cell runs a nested
 * capture loop in _itemStep. Changes reach the profile file only through _save, so cancelling
 * drops them.
 */
#include "Client/Launcher/CLauncherInputProfile.h"

#include "IInput/Windows/CWin32InputManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "Platform/Dialogs/CDialogs.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/CWindowLayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Platform;

namespace
{
    // Matches C_CAPTURE_SLEEP_MS: a pass of the capture loop sleeps 10 ms and advances the mapper
    // by 0.01 s, so change the two together or the seconds shown while capturing drift from real
    // time.
    constexpr float C_STEP_SECONDS = 0.01f;
    constexpr std::uint32_t C_CAPTURE_SLEEP_MS = 10;
    // The axes of the two sticks, which the dead-zone and power sliders set.
    constexpr std::uint32_t C_STICK_AXES[] = {0, 1, 3, 4};
    constexpr const char* C_LOAD_FAILURE_CAPTION = "Key bindings / mapping loading failure";
    constexpr const char* C_CONFLICT_CAPTION = "Input profile conflict(s) detected";
    constexpr const char* C_FAILURE_CAPTION = "Korvessa Launcher Failure";
    constexpr const char* C_MISC_GROUP = "Misc. controls";

    // The table follows the numeric order of TInputEventType, so a value of 2 gives
    // "AnalogButton". The cast to unsigned sends negative values past the end as well, and
    // whatever lies outside the table, such as 7, reads "Unknown".
    const char* eventTypeName(TInputEventType type)
    {
        static const char* const names[] = {"Unknown", "ToggleButton", "AnalogButton", "AxisX",
                                            "AxisY",   "Arrow",        "Throttle"};
        const auto index = static_cast<std::uint32_t>(type);
        return index < sizeof(names) / sizeof(names[0]) ? names[index] : names[0];
    }

    // Serves both the list cells and the capture label, so a combination is written the same way
    // in both, with "+" between its keys.
    std::string keysText(const CInputMapper& mapper, const CArray<TKeyCode>& keys)
    {
        return mapper.getKeyCodeNames().keysToString(keys, "+").getBuffer();
    }

    // Turns a track bar position of 0 to 100 into a fraction: position 25 gives 0.25. The range is
    // set in _initDialog.
    float sliderValue(WindowHandle dialog, int id)
    {
        return static_cast<float>(CDialogs::trackBarGetPos(CDialogs::getDlgItem(dialog, id))) / 100.0f;
    }

    // The inverse of sliderValue. Values outside 0 to 1 are clamped first, so 1.3 puts the slider
    // at 100, and the fraction of a step is cut off by the cast.
    void showSliderValue(WindowHandle dialog, int id, float value)
    {
        CDialogs::trackBarSetPos(CDialogs::getDlgItem(dialog, id),
                                 static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 100.0f));
    }

    // Hands the capture window's events to the profile without holding a reference to it.
    class CCaptureListener : public CWindowEventListener
    {
    public:
        explicit CCaptureListener(CLauncherInputProfile* profile) : m_profile(profile) {}

        void onKeyDown(CWindow* window, const SKeyEvent& event) override { m_profile->onKeyDown(window, event); }
        void onKeyUp(CWindow* window, const SKeyEvent& event) override { m_profile->onKeyUp(window, event); }
        void onMouseButtonDown(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y) override
        {
            m_profile->onMouseButtonDown(window, button, x, y);
        }
        void onMouseButtonUp(CWindow* window, std::uint32_t button, std::uint32_t x, std::uint32_t y) override
        {
            m_profile->onMouseButtonUp(window, button, x, y);
        }

    private:
        // Not counted as a reference, so the listener must be taken off the window before the
        // profile dies; the profile's destructor does this first.
        CLauncherInputProfile* m_profile;
    };

    // Gives null until InitDialog has stored the pointer, and the dialog procedure relies on that
    // to ignore messages that arrive earlier.
    CLauncherInputProfile* profileOf(WindowHandle dialog)
    {
        return reinterpret_cast<CLauncherInputProfile*>(CWindowLayer::getWindowLongPtr(dialog, WindowLongs::UserData));
    }
} // namespace

// Builds the dialog layout in code. Control ids come from the KeyBindingDialog constants, which
// the message handling and the slider code use to find the controls again.
SDialogTemplate KeyBindingDialog::getTemplate()
{
    SDialogTemplate dialog;
    dialog.resourceId = C_RESOURCE_ID;
    dialog.caption = "Dialog";
    dialog.fontName = "MS Shell Dlg";
    dialog.fontSize = 8;
    dialog.width = 577;
    dialog.height = 500;
    const std::uint32_t ticks = ControlStyles::TrackBarAutoTicks;
    dialog.controls = {
        dialogControl(C_LIST, TControlKind::ListView, "",
                      ControlStyles::ListReport | ControlStyles::ListSingleSelection |
                          ControlStyles::ListShowSelectionAlways | ControlStyles::ListNoSortHeader,
                      dialogRect(7, 7, 563, 339)),
        dialogControl(C_MOUSE_SENSITIVITY, TControlKind::TrackBar, "", ticks, dialogRect(73, 355, 93, 12),
                      "Mouse sensitivity:", dialogRect(7, 355, 66, 12)),
        dialogControl(C_MOUSE_FACTOR, TControlKind::Static, "", 0, dialogRect(166, 355, 22, 12)),
        dialogControl(C_RAISED_EVENT, TControlKind::Edit, "", ControlStyles::EditReadOnly,
                      dialogRect(393, 355, 177, 14), "Raised event:", dialogRect(302, 353, 91, 14)),
    };
    static const char* const powerLabels[] = {
        "Controller 0 power:", "Controller 1 power:", "Controller 2 power:", "Controller 3 power:"};
    static const char* const deadzoneLabels[] = {
        "Controller 0 deadzone:", "Controller 1 deadzone:", "Controller 2 deadzone:", "Controller 3 deadzone:"};
    // One vertical position per controller, shared by both loops below, so the power and dead-zone
    // sliders of a controller stand on the same line.
    const int rows[] = {379, 403, 427, 449};
    for (int slot = 0; slot < 4; ++slot)
    {
        dialog.controls.push_back(dialogControl(C_POWER[slot], TControlKind::TrackBar, "", ticks,
                                                dialogRect(73, rows[slot], 93, 12), powerLabels[slot],
                                                dialogRect(7, rows[slot], 66, 12)));
    }
    for (int slot = 0; slot < 4; ++slot)
    {
        // The dead-zone ids are not consecutive: slot 1 is 1019 and slot 2 is 1022. Always go
        // through the array instead of adding the slot to the first id.
        dialog.controls.push_back(dialogControl(C_DEADZONE[slot], TControlKind::TrackBar, "", ticks,
                                                dialogRect(279, rows[slot], 93, 12), deadzoneLabels[slot],
                                                dialogRect(201, rows[slot], 78, 12)));
    }
    dialog.controls.push_back(dialogControl(1020, TControlKind::Static, "", 0, dialogRect(166, 379, 22, 12)));
    dialog.controls.push_back(dialogControl(1021, TControlKind::Static, "", 0, dialogRect(166, 403, 22, 12)));
    dialog.controls.push_back(dialogControl(C_EXCLUDE_MOUSE, TControlKind::CheckBox, "Exclude mouse movements", 0,
                                            dialogRect(468, 379, 102, 12)));
    dialog.controls.push_back(
        dialogControl(C_CLEAR_SELECTED, TControlKind::PushButton, "Clear selected", 0, dialogRect(7, 476, 85, 17)));
    dialog.controls.push_back(
        dialogControl(C_CLEAR_ALL, TControlKind::PushButton, "Clear all", 0, dialogRect(166, 476, 85, 17)));
    dialog.controls.push_back(
        dialogControl(C_RESET, TControlKind::PushButton, "Reset to defaults", 0, dialogRect(329, 476, 85, 17)));
    dialog.controls.push_back(dialogControl(C_SAVE_AND_QUIT, TControlKind::DefaultPushButton, "Save and Quit", 0,
                                            dialogRect(485, 476, 85, 17)));
    return dialog;
}

// Takes at most four joystick identifiers, one per slot; further ones are ignored, and missing
// ones leave their slot's identifier as constructed. The default sleep blocks the calling thread
// until setSleepFunction replaces it.
CLauncherInputProfile::CLauncherInputProfile(const CString& name, const CArray<CString>& joystickIDs)
    : m_name(name),
      m_sleep([](std::uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); })
{
    for (std::uint32_t slot = 0; slot < C_JOYSTICK_SLOTS && slot < joystickIDs.getSize(); ++slot)
    {
        m_joystickIDs[slot] = joystickIDs[slot];
    }
    m_inputManager = CRefPtr<CInputManager>::adopt(new CWin32InputManager);
    // The mapper has to exist before _loadProfile, which reads the file into it.
    m_mapper = m_inputManager->createInputMapper();
    // Only the descriptors are gathered here. The devices are opened in _initDialog, because
    // selecting one needs the dialog's handle.
    m_inputManager->enumerateJoysticks(m_joysticks);

    CString errorText;
    if (!_loadProfile(errorText))
    {
        CMessageBox::showMessage(nullptr, errorText.getBuffer(), C_LOAD_FAILURE_CAPTION);
    }
    _createCaptureWindow();
}

// Order matters. The listener goes first, since it holds a plain pointer to this object; then the
// devices, the mapper and the manager that made them. The private window manager goes last: left
// to the member order, it would be destroyed before m_captureWindow, the window it created.
CLauncherInputProfile::~CLauncherInputProfile()
{
    if (m_captureWindow)
    {
        m_captureWindow->removeListener(m_captureListener.get());
        m_captureWindow = nullptr;
    }
    m_mouse = nullptr;
    for (CRefPtr<CJoystick>& joystick : m_joystickDevices)
    {
        joystick = nullptr;
    }
    m_mapper = nullptr;
    m_inputManager = nullptr;
    m_ownWindowManager.reset();
}

CString CLauncherInputProfile::getPath() const
{
    return CString("$User/Profiles/") + m_name + ".xml";
}

// Reports both kinds of failure in the same way: a document the mapper rejects returns false with
// the mapper's text, and a thrown CException is turned into false with its message. Callers
// therefore need no try block of their own.
bool CLauncherInputProfile::_loadProfile(CString& errorText)
{
    try
    {
        CXML document(getPath());
        return m_mapper->loadXML(document.getRoot(), errorText);
    }
    catch (const CException& exception)
    {
        errorText = exception.getMessage();
        return false;
    }
}

// Called by the constructor, and again by _itemStep once the player has closed the window. The
// listener is made once and moved from the old window to the new one.
void CLauncherInputProfile::_createCaptureWindow()
{
    if (m_captureWindow)
    {
        m_captureWindow->removeListener(m_captureListener.get());
    }
    if (!m_captureListener)
    {
        m_captureListener = CRefPtr<CWindowEventListener>::adopt(new CCaptureListener(this));
    }
    // The global manager is preferred. The private one is created on first need and kept, so a
    // later call can use it again.
    CWindowManager* manager = CWindowManager::getGlobal();
    if (manager == nullptr)
    {
        if (!m_ownWindowManager)
        {
            m_ownWindowManager = std::make_unique<CWindowManager>();
        }
        manager = m_ownWindowManager.get();
    }
    m_captureWindow = manager->createWindow("Press one key (or many at the same time..)", 500, 100,
                                            WindowAttribs::Centered | WindowAttribs::NoMinMaxBox);
    // Made at once, hidden: "closed" then means only that the player closed it.
    if (auto* window = dynamic_cast<CWindowWin32*>(m_captureWindow.get()))
    {
        window->create();
    }
    m_captureWindow->addListener(m_captureListener.get());
    // The label was a child of the previous window, so its handle must not be reused; zero makes
    // _itemStep create a new one.
    m_captureLabel = 0;
}

// The dialog procedure, static because the system calls it without an object. It returns 1 for
// InitDialog and for the commands it handles, and 0 otherwise, which leaves the message to the
// default dialog handling.
std::intptr_t CLauncherInputProfile::keyBindingDialogProc(WindowHandle dialog, std::uint32_t message,
                                                          std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == DialogMessages::InitDialog)
    {
        // The creation parameter is the profile itself. It is stored before anything else, because
        // every later message looks it up here.
        CWindowLayer::setWindowLongPtr(dialog, WindowLongs::UserData, lParam);
        if (auto* profile = profileOf(dialog))
        {
            profile->_initDialog(dialog);
        }
        return 1;
    }
    CLauncherInputProfile* profile = profileOf(dialog);
    if (profile == nullptr)
    {
        return 0;
    }
    CInputMapper& mapper = *profile->m_mapper;
    switch (message)
    {
    case Messages::SetFocus:
    {
        // Page 1, usage 6 is the keyboard in the HID usage tables. Windows keeps one target window
        // per device class in a process, so the dialog claims the keyboard again each time it
        // gains the focus.
        SRawInputDevice keyboard{1, 6, 0, dialog};
        CWindowLayer::registerRawInputDevices(&keyboard, 1);
        return 0;
    }
    case Messages::Input:
    {
        SRawInput raw;
        std::uint32_t size = sizeof(raw);
        // A result of 0xFFFFFFFF means the read failed. The type check keeps the keyboard fields
        // from being read out of another device's data.
        if (CWindowLayer::getRawInputData(lParam, RawInputData, &raw, &size, sizeof(SRawInputHeader)) != 0xFFFFFFFFu &&
            raw.header.type == RawTypeKeyboard)
        {
            profile->_rawKeyboard(raw.keyboard.makeCode, raw.keyboard.flags, raw.keyboard.virtualKey);
        }
        return 0;
    }
    case DialogMessages::Notify:
    {
        const auto* notify = reinterpret_cast<const SNotifyItem*>(lParam);
        // The notification must come from the event list and be a double click; the row and column
        // clicked then decide what _itemStep does.
        if (notify != nullptr && notify->fromId == static_cast<std::uintptr_t>(KeyBindingDialog::C_LIST) &&
            notify->code == Notifications::DoubleClick)
        {
            profile->_itemStep(dialog, notify->item, notify->subItem);
        }
        return 0;
    }
    case Messages::LButtonDown:
    case Messages::RButtonDown:
    case Messages::MButtonDown:
    case Messages::LButtonUp:
    case Messages::RButtonUp:
    case Messages::MButtonUp:
    {
        const bool down =
            message == Messages::LButtonDown || message == Messages::RButtonDown || message == Messages::MButtonDown;
        // Left, right and middle become 1, 2 and 4, so RButtonUp ends as mouseButtonUp(2).
        const std::uint32_t button =
            (message == Messages::LButtonDown || message == Messages::LButtonUp)
                ? 1u
                : ((message == Messages::RButtonDown || message == Messages::RButtonUp) ? 2u : 4u);
        down ? mapper.mouseButtonDown(button) : mapper.mouseButtonUp(button);
        return 0;
    }
    case Messages::XButtonDown:
    case Messages::XButtonUp:
    {
        const std::uint32_t button = 4u + highWord(wParam);
        message == Messages::XButtonDown ? mapper.mouseButtonDown(button) : mapper.mouseButtonUp(button);
        return 0;
    }
    case DialogMessages::Command:
        break;
    default:
        return 0;
    }

    // The low word of wParam is the control's id; the high word, which carries the notification
    // code, is masked off.
    switch (static_cast<int>(wParam & 0xFFFF))
    {
    case KeyBindingDialog::C_CLEAR_ALL:
        for (std::uint64_t i = 0; i < mapper.getEventCount(); ++i)
        {
            profile->_clearKeys(i);
        }
        profile->_fillList(dialog);
        return 1;
    case KeyBindingDialog::C_CLEAR_SELECTED:
    {
        const int row = CDialogs::listViewGetSelected(CDialogs::getDlgItem(dialog, KeyBindingDialog::C_LIST));
        // Without a selection the row is negative and nothing happens. The upper check keeps the
        // row a valid event index, because _clearKeys does not test it.
        if (row >= 0 && static_cast<std::uint64_t>(row) < mapper.getEventCount())
        {
            profile->_clearKeys(static_cast<std::uint64_t>(row));
            profile->_fillList(dialog);
        }
        return 1;
    }
    case KeyBindingDialog::C_RESET:
    {
        // The file is the state reset to; unsaved changes go.
        mapper.reset();
        CString ignored;
        profile->_loadProfile(ignored);
        profile->_fillList(dialog);
        return 1;
    }
    case KeyBindingDialog::C_SAVE_AND_QUIT:
        // The dialog ends only when the save went through; after a failure, or a Cancel in the
        // conflict question, it stays open.
        if (profile->_save(dialog))
        {
            profile->_end(dialog, KeyBindingDialog::C_SAVE_AND_QUIT);
        }
        return 1;
    case DialogIds::Cancel:
        profile->_end(dialog, DialogIds::Cancel);
        return 1;
    default:
        return 0;
    }
}

// Sets the flag that isDone() reports, besides ending the dialog, so whoever drives update() can
// see that the editor has finished.
void CLauncherInputProfile::_end(WindowHandle dialog, std::intptr_t result)
{
    CDialogs::endDialog(dialog, result);
    m_done = true;
}

// Unbinds an event by giving it empty primary and secondary key lists. The index must be below
// getEventCount(), and the caller refreshes the list afterwards; clearing all events thus needs
// only one refresh.
void CLauncherInputProfile::_clearKeys(std::uint64_t eventIndex)
{
    const CNameTag name = m_mapper->getEvent(eventIndex).nameTag;
    m_mapper->setEventKeys(name, CArray<TKeyCode>());
    m_mapper->setEventSecondaryKeys(name, CArray<TKeyCode>());
}

// One-time setup when the dialog appears. Groups, columns and slider ranges must be in place
// before _fillList, which inserts rows into the groups, writes cells by column and sets slider
// positions.
void CLauncherInputProfile::_initDialog(WindowHandle dialog)
{
    m_dialog = dialog;
    CWindowLayer::setWindowText(dialog, (CString("Input profile: ") + m_name).getBuffer());
    // Starts checked, so moving the mouse about the editor does not drive the axis events.
    CDialogs::checkDlgButton(dialog, KeyBindingDialog::C_EXCLUDE_MOUSE, true);
    m_mouse = m_inputManager->createMouse(dialog, false);
    for (std::uint32_t slot = 0; slot < C_JOYSTICK_SLOTS; ++slot)
    {
        // Searches from the last descriptor to the first, so among joysticks with equal
        // identifiers the last one is taken. The decrement inside the condition keeps the unsigned
        // index from wrapping: three entries visit 2, 1, 0, and an empty list visits none. A slot
        // without a match keeps a null device, which _pollDevices skips.
        for (std::uint64_t i = m_joysticks.getSize(); i-- > 0;)
        {
            if (m_joysticks[i].identifier == m_joystickIDs[slot])
            {
                m_joystickDevices[slot] = m_inputManager->selectJoystick(dialog, m_joysticks[i], false, false);
                break;
            }
        }
    }

    const ControlHandle list = CDialogs::getDlgItem(dialog, KeyBindingDialog::C_LIST);
    const CArray<SInputEventGroup>& groups = m_mapper->getGroups();
    for (std::uint64_t i = 0; i < groups.getSize(); ++i)
    {
        if (groups[i].groupID != -1)
        {
            CDialogs::listViewInsertGroup(list, groups[i].groupID, groups[i].name.getBuffer());
        }
    }
    // Events with group -1 go under this extra group. Its id is the number of groups, so with five
    // groups it is 5; _fillList computes the same id and must stay in step.
    CDialogs::listViewInsertGroup(list, static_cast<int>(groups.getSize()), C_MISC_GROUP);

    static const std::pair<const char*, int> columns[] = {{"Event name", 150},    {"Primary Key", 200},
                                                          {"Secondary Key", 200}, {"Current value", 90},
                                                          {"Event type", 90},     {"Reverse", 80}};
    for (int c = 0; c < 6; ++c)
    {
        CDialogs::listViewInsertColumn(list, c, columns[c].first, columns[c].second);
    }
    for (const int id :
         {KeyBindingDialog::C_MOUSE_SENSITIVITY, KeyBindingDialog::C_POWER[0], KeyBindingDialog::C_POWER[1],
          KeyBindingDialog::C_POWER[2], KeyBindingDialog::C_POWER[3], KeyBindingDialog::C_DEADZONE[0],
          KeyBindingDialog::C_DEADZONE[1], KeyBindingDialog::C_DEADZONE[2], KeyBindingDialog::C_DEADZONE[3]})
    {
        const ControlHandle slider = CDialogs::getDlgItem(dialog, id);
        CDialogs::trackBarSetRange(slider, 0, 100);
        CDialogs::trackBarSetTicks(slider, 10, 10, 1);
    }
    _fillList(dialog);
    CDialogs::listViewEnableGroupView(list, true);
    CDialogs::listViewSetExtendedStyle(list, ControlStyles::ListFullRowSelect);
}

// Called by the mapper with the profile as context; shows the name of the latest raised event in
// the read-only field.
void CLauncherInputProfile::_onEventRaised(void* context, SInputEvent& event, std::uint32_t /*state*/)
{
    auto* profile = static_cast<CLauncherInputProfile*>(context);
    CDialogs::setDlgItemText(profile->m_dialog, KeyBindingDialog::C_RAISED_EVENT, event.name.getBuffer());
}

// Rebuilds the whole list from the mapper, keeping scroll position and selection. Row numbers
// equal event indexes, and update(), _itemStep and "Clear selected" depend on that, so the rows
// must not be sorted or filtered.
void CLauncherInputProfile::_fillList(WindowHandle dialog)
{
    const ControlHandle list = CDialogs::getDlgItem(dialog, KeyBindingDialog::C_LIST);
    int originX = 0;
    int originY = 0;
    // Read before the rows are deleted, since deleting them loses both the scroll position and the
    // selection.
    CDialogs::listViewGetOrigin(list, originX, originY);
    const int selected = CDialogs::listViewGetSelected(list);
    CDialogs::listViewDeleteAllItems(list);

    const int miscGroup = static_cast<int>(m_mapper->getGroups().getSize());
    const SInputEventCallback callback{this, &CLauncherInputProfile::_onEventRaised};
    // One text per row, kept parallel to the events. They start empty like the new value cells, so
    // the next update() writes only the events that are pressed.
    m_currentValues.clear();
    for (std::uint64_t i = 0; i < m_mapper->getEventCount(); ++i)
    {
        const SInputEvent& event = m_mapper->getEvent(i);
        const int row = static_cast<int>(i);
        std::string name = event.name.getBuffer();
        if (event.doubleTap)
        {
            name += " (**)";
        }
        CDialogs::listViewInsertItem(list, row, event.groupID != -1 ? event.groupID : miscGroup, name);
        CDialogs::listViewSetItemText(list, row, KeyBindingDialog::C_COLUMN_PRIMARY,
                                      keysText(*m_mapper, m_mapper->getEventKeys(static_cast<std::uint32_t>(i), 0)));
        CDialogs::listViewSetItemText(list, row, KeyBindingDialog::C_COLUMN_SECONDARY,
                                      keysText(*m_mapper, m_mapper->getEventKeys(static_cast<std::uint32_t>(i), 1)));
        CDialogs::listViewSetItemText(list, row, KeyBindingDialog::C_COLUMN_TYPE, eventTypeName(event.type));
        CDialogs::listViewSetItemText(list, row, KeyBindingDialog::C_COLUMN_REVERSE, event.reverse ? "yes" : "no");
        // Both callbacks are the same function, so the raised-event field follows either of them.
        m_mapper->setEventCallbacks(event.nameTag, callback, callback);
        m_currentValues.add(CString());
    }

    CDialogs::listViewScroll(list, originX, originY);
    // If the list has become shorter than the old selection, nothing is selected.
    CDialogs::listViewSetSelected(list, selected < CDialogs::listViewGetItemCount(list) ? selected : -1);

    SRawInputDevice keyboard{1, 6, 0, dialog};
    CWindowLayer::registerRawInputDevices(&keyboard, 1);
    // Lets go of keys the mapper still counts as held, such as those just used for a capture, so
    // they do not carry over into the refreshed list.
    m_mapper->releaseAllKeys();
    _setSlidersFromMapper(dialog);
}

// Inverts the formulas of _applySliders, and the two must change together, since update() writes
// the sliders back into the mapper. A sensitivity of 5 gives sqrt(5 / 20) = 0.5, position 50; a
// power of 2 gives (2 - 1) / 2 = 0.5, also position 50. Axis 0 stands for all the stick axes, as
// they are set alike.
void CLauncherInputProfile::_setSlidersFromMapper(WindowHandle dialog)
{
    showSliderValue(dialog, KeyBindingDialog::C_MOUSE_SENSITIVITY, std::sqrt(m_mapper->getMouseSensitivity() / 20.0f));
    for (std::uint32_t slot = 0; slot < C_JOYSTICK_SLOTS; ++slot)
    {
        showSliderValue(dialog, KeyBindingDialog::C_DEADZONE[slot], m_mapper->getJoystickDeadzone(slot, 0));
        showSliderValue(dialog, KeyBindingDialog::C_POWER[slot], (m_mapper->getJoystickPower(slot, 0) - 1.0f) / 2.0f);
    }
}

// Copies slider positions into the mapper. Sensitivity grows with the square, which gives finer
// control at the low end: position 50 makes 20 * 0.5 * 0.5 = 5, shown as "x 5.0", and position 100
// makes 20. Power runs from 1 at the left end to 3 at the right.
void CLauncherInputProfile::_applySliders(WindowHandle dialog)
{
    m_mouseSensitivity = sliderValue(dialog, KeyBindingDialog::C_MOUSE_SENSITIVITY);
    const float sensitivity = 20.0f * m_mouseSensitivity * m_mouseSensitivity;
    m_mapper->setMouseSensitivity(sensitivity);
    char label[32];
    std::snprintf(label, sizeof(label), "x %.1f", static_cast<double>(sensitivity));
    CDialogs::setDlgItemText(dialog, KeyBindingDialog::C_MOUSE_FACTOR, label);
    for (std::uint32_t slot = 0; slot < C_JOYSTICK_SLOTS; ++slot)
    {
        m_deadzones[slot] = sliderValue(dialog, KeyBindingDialog::C_DEADZONE[slot]);
        m_powers[slot] = sliderValue(dialog, KeyBindingDialog::C_POWER[slot]);
        // A controller has one slider of each kind, so its value goes to all four stick axes.
        for (const std::uint32_t axis : C_STICK_AXES)
        {
            m_mapper->setJoystickDeadzone(slot, axis, m_deadzones[slot]);
            m_mapper->setJoystickPower(slot, axis, 1.0f + 2.0f * m_powers[slot]);
        }
    }
}

// Feeds mouse and joystick state into the mapper, both from update() and from the capture loop.
// The check box is read on each call, so a change takes effect at once.
void CLauncherInputProfile::_pollDevices(WindowHandle dialog)
{
    m_excludeMouse = CDialogs::isDlgButtonChecked(dialog, KeyBindingDialog::C_EXCLUDE_MOUSE);
    if (m_mouse)
    {
        // Exclusion sends zeros instead of skipping the call, so the axes are still refreshed and
        // fall to rest. The wheel is passed on either way.
        m_mapper->updateMouseAxes(m_excludeMouse ? 0.0f : static_cast<float>(m_mouse->getDX()),
                                  m_excludeMouse ? 0.0f : static_cast<float>(m_mouse->getDY()));
        m_mapper->updateMouseWheel(m_mouse->getWheelDelta());
    }
    for (std::uint32_t slot = 0; slot < C_JOYSTICK_SLOTS; ++slot)
    {
        if (m_joystickDevices[slot])
        {
            m_mapper->updateJoystick(slot, *m_joystickDevices[slot]);
        }
    }
}

void CLauncherInputProfile::update(WindowHandle dialog)
{
    m_inputManager->update(C_STEP_SECONDS);
    m_mapper->update(C_STEP_SECONDS);
    _applySliders(dialog);
    _pollDevices(dialog);

    const ControlHandle list = CDialogs::getDlgItem(dialog, KeyBindingDialog::C_LIST);
    // The second bound covers the time before _fillList has run, when there are no stored texts
    // yet.
    for (std::uint64_t i = 0; i < m_mapper->getEventCount() && i < m_currentValues.getSize(); ++i)
    {
        const SInputEvent& event = m_mapper->getEvent(i);
        char text[32] = {};
        if (event.pressed)
        {
            std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(event.value));
        }
        // Compares the formatted text, not the number, so a cell is redrawn only on a visible
        // change: 0.501 to 0.502 both print "0.50" and write nothing. An event that is no longer
        // pressed has an empty text, which clears its cell.
        if (!(m_currentValues[i] == text))
        {
            m_currentValues[i] = text;
            CDialogs::listViewSetItemText(list, static_cast<int>(i), KeyBindingDialog::C_COLUMN_VALUE, text);
        }
    }
}

// Turns raw keyboard data into single press and release calls. Windows repeats the press while a
// key is held, and m_keyDown filters that: press, repeat, repeat, release gives one keyDown and
// one keyUp. A release without a recorded press is dropped.
void CLauncherInputProfile::_rawKeyboard(std::uint16_t makeCode, std::uint16_t flags, std::uint16_t virtualKey)
{
    const TKeyCode code = CWindowWin32::rawKeyToKeyCode(makeCode, flags, virtualKey);
    // Must come before m_keyDown is indexed, as the array has exactly KeyCodes::Count entries.
    if (code >= KeyCodes::Count)
    {
        return;
    }
    const bool released = (flags & RawFlags::Break) != 0;
    if (!released && m_keyDown[code] == 0)
    {
        m_keyDown[code] = 1;
        m_mapper->keyDown(code);
    }
    else if (released && m_keyDown[code] != 0)
    {
        m_keyDown[code] = 0;
        m_mapper->keyUp(code);
    }
}

// Reached through CCaptureListener while the capture window processes its messages. Keys count as
// fully pressed, 1.0, and the source is derived from the key code.
void CLauncherInputProfile::onKeyDown(CWindow* /*window*/, const SKeyEvent& event)
{
    m_mapper->setKeyState(event.code, true, 1.0f, getKeySource(event.code));
}

void CLauncherInputProfile::onKeyUp(CWindow* /*window*/, const SKeyEvent& event)
{
    m_mapper->setKeyState(event.code, false, 0.0f, getKeySource(event.code));
}

void CLauncherInputProfile::onMouseButtonDown(CWindow* /*window*/, std::uint32_t button, std::uint32_t, std::uint32_t)
{
    m_mapper->mouseButtonDown(button);
}

void CLauncherInputProfile::onMouseButtonUp(CWindow* /*window*/, std::uint32_t button, std::uint32_t, std::uint32_t)
{
    m_mapper->mouseButtonUp(button);
}

// Handles a double click on a cell. The reverse column flips the flag at once; a key column hides
// the editor and waits in a loop here until a combination is captured or the window is closed.
// Other columns do nothing.
void CLauncherInputProfile::_itemStep(WindowHandle dialog, int row, int column)
{
    if (row < 0 || static_cast<std::uint64_t>(row) >= m_mapper->getEventCount())
    {
        return;
    }
    const SInputEvent& event = m_mapper->getEvent(static_cast<std::uint64_t>(row));
    // Copied, because the bindings are set by name after the capture loop, long after the event
    // was looked up.
    const CNameTag name = event.nameTag;
    if (column == KeyBindingDialog::C_COLUMN_REVERSE)
    {
        m_mapper->setEventReverse(name, !event.reverse);
        _fillList(dialog);
        return;
    }
    if (column != KeyBindingDialog::C_COLUMN_PRIMARY && column != KeyBindingDialog::C_COLUMN_SECONDARY)
    {
        return;
    }

    m_excludeMouse = CDialogs::isDlgButtonChecked(dialog, KeyBindingDialog::C_EXCLUDE_MOUSE);
    if (!m_captureWindow || m_captureWindow->isClosed())
    {
        _createCaptureWindow();
    }
    m_captureWindow->show();
    if (m_captureLabel == 0 || CDialogs::getControl(m_captureLabel) == nullptr)
    {
        SDialogControl label;
        label.id = KeyBindingDialog::C_CAPTURE_LABEL;
        label.kind = TControlKind::Static;
        label.rect = SRect{40, 30, 460, 50};
        m_captureLabel = CDialogs::createControl(m_captureWindow->getHandle(), label);
    }
    // The window is made 500 by 100, so this offset puts the cursor at its middle, over the window
    // that must receive the mouse buttons.
    CWindowLayer::setCursorPos(m_captureWindow->getPositionX() + 250, m_captureWindow->getPositionY() + 50);
    // The editor is disabled as well as hidden, so it takes no input while this call is still
    // running inside its own dialog procedure.
    CDialogs::enableWindow(dialog, false);
    CWindowLayer::showWindow(dialog, ShowCommands::Hide);

    // Capture starts from an empty key list, and the event's type tells the mapper what kind of
    // input is wanted.
    m_mapper->startKeyCapture(CArray<TKeyCode>(), event.type);
    while (!m_captureWindow->isClosed())
    {
        const TKeyCaptureState state = m_mapper->getCaptureState();
        if (state != TKeyCaptureState::Waiting && state != TKeyCaptureState::Capturing)
        {
            break;
        }
        m_sleep(C_CAPTURE_SLEEP_MS);
        m_inputManager->update(C_STEP_SECONDS);
        // Delivers the key and button events to the listener, so it has to run before the mapper's
        // update for them to count in the same pass.
        m_captureWindow->processMessages();
        // Whoever plays the user (a script, a person) has a turn while the dialog is hidden.
        CDialogs::hostTurn();
        m_mapper->update(C_STEP_SECONDS);
        _pollDevices(dialog);
        char text[512];
        std::snprintf(text, sizeof(text), "Detected keys: %s [%d s]",
                      keysText(*m_mapper, m_mapper->getCapturedKeys()).c_str(),
                      static_cast<int>(m_mapper->getCaptureTime()));
        CDialogs::setControlText(m_captureLabel, text);
    }
    // Leaves capture mode however the loop ended. Closing the window does not skip the assignment
    // below: whatever getCapturedKeys returns is stored, and an empty list unbinds that column.
    m_mapper->setCaptureState(TKeyCaptureState::Idle);
    const CArray<TKeyCode> keys = m_mapper->getCapturedKeys();
    if (!m_captureWindow->isClosed())
    {
        m_captureWindow->hide();
    }
    // Enabled before it is shown and focused, because a disabled window cannot take the keyboard
    // focus.
    CDialogs::enableWindow(dialog, true);
    CWindowLayer::showWindow(dialog, ShowCommands::Normal);
    // Shown again, the editor takes the focus back, and with it the raw keyboard.
    CWindowLayer::setFocus(dialog);

    if (column == KeyBindingDialog::C_COLUMN_SECONDARY)
    {
        m_mapper->setEventSecondaryKeys(name, keys);
    }
    else
    {
        m_mapper->setEventKeys(name, keys);
    }
    _fillList(dialog);
}

// Returns true only once the file is written. Conflicts do not forbid saving: the player sees them
// joined in one question and may go ahead, while Cancel returns false before anything is written.
bool CLauncherInputProfile::_save(WindowHandle dialog)
{
    // Picks up slider moves made since the last update(), which would otherwise be missing from
    // the file.
    _applySliders(dialog);
    CNameTag lastEvent;
    CArray<CString> messages;
    if (m_mapper->checkConflicts(lastEvent, messages))
    {
        CString text;
        for (std::uint64_t i = 0; i < messages.getSize(); ++i)
        {
            // The break goes between messages only, so a single conflict has none before it.
            if (i > 0)
            {
                text += "\n\r";
            }
            text += messages[i];
        }
        text += "\n\r\n\rClick Ok to save and exit the profile or Cancel to return to the editor to fix them..";
        if (!CMessageBox::askYesNo(reinterpret_cast<void*>(dialog), text.getBuffer(), C_CONFLICT_CAPTION))
        {
            return false;
        }
    }
    try
    {
        CXML document;
        CXMLNode* root = document.getRoot()->createChild("InputMapper");
        root->setAttribute("Version", "0.0.1.5");
        m_mapper->saveXML(root);
        document.saveFile(getPath());
    }
    catch (const CException& exception)
    {
        // The editor stays open with the changes, so nothing is lost.
        logPrint("Failed to save input profile %s: %s\n", getPath().getBuffer(), exception.getMessage().getBuffer());
        CMessageBox::showMessage(nullptr, exception.getMessage().getBuffer(), C_FAILURE_CAPTION);
        return false;
    }
    return true;
}
