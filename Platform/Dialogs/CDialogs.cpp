/*
 * Runs dialogs and their controls on top of the plain windows and messages of CWindowLayer. All
 * state sits in one static SDialogState: a record for each dialog, the order of creation and the
 * controls by handle. makeDialog creates window, record and controls and then sends InitDialog;
 * later messages reach the caller's procedure through dialogWindowProc. The loops in dialogBox and
 * pumpDialog handle waiting messages first, then give the host a turn, and cancel a dialog when
 * the host has nothing more to give. Control setters change the stored state and report many of
 * those changes to the host through record. The state has no lock, so calls must not overlap
 * between threads.
 */
#include "Platform/Dialogs/CDialogs.h"

#include "Platform/Dialogs/CDialogHost.h"
#include "Platform/Window/CWindowLayer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unistd.h>

namespace Orvane::Platform
{
    namespace
    {
        constexpr const char* DialogClassName = "OrvaneDialog";
        // The same text for every password, so the record does not tell its length.
        constexpr const char* MaskedText = "********";

        // What is known of one dialog from its creation until its window is destroyed. ended only
        // marks the dialog: a modal loop reads it and leaves, while a modeless dialog keeps its
        // record. cancelSent makes sure that the cancel command is tried once before the dialog is
        // ended by force.
        struct SDialogRecord
        {
            SDialogTemplate dialogTemplate;
            DialogProc proc = nullptr;
            bool modal = false;
            bool ended = false;
            bool cancelSent = false;
            std::intptr_t result = 0;
        };

        // The maps keep their entries in place when others are added or erased, so a pointer from
        // findDialog or findControl holds until that very entry goes.
        struct SDialogState
        {
            std::shared_ptr<IDialogHost> host;
            std::map<WindowHandle, SDialogRecord> dialogs;
            // Creation order, for the active dialog.
            std::vector<WindowHandle> order;
            std::map<ControlHandle, SControlState> controls;
            // Starts at 1 because 0 stands for no control. Handles only grow, so walking the map
            // visits controls in the order they were made.
            ControlHandle nextControl = 1;
        };

        // Built on the first call, so it does not depend on the order in which static objects of
        // other sources are set up.
        SDialogState& dialogState()
        {
            static SDialogState state;
            return state;
        }

        // Null for a plain window and for a dialog already destroyed. Look the record up again
        // after anything that can run a dialog procedure, as that may destroy the window.
        SDialogRecord* findDialog(WindowHandle window)
        {
            auto found = dialogState().dialogs.find(window);
            return found != dialogState().dialogs.end() ? &found->second : nullptr;
        }

        SControlState* findControl(ControlHandle control)
        {
            auto found = dialogState().controls.find(control);
            return found != dialogState().controls.end() ? &found->second : nullptr;
        }

        // Controls of windows that went away (plain windows tell this layer nothing when destroyed).
        void pruneControls()
        {
            auto& controls = dialogState().controls;
            for (auto it = controls.begin(); it != controls.end();)
            {
                // erase returns the next entry, so the walk goes on without using the erased one.
                it = CWindowLayer::isWindow(it->second.parent) ? std::next(it) : controls.erase(it);
            }
        }

        // Removes all traces of a dialog: its record, its place in the order and its controls.
        // Pointers into any of them are dead afterwards.
        void forgetDialog(WindowHandle window)
        {
            SDialogState& state = dialogState();
            state.dialogs.erase(window);
            state.order.erase(std::remove(state.order.begin(), state.order.end(), window), state.order.end());
            for (auto it = state.controls.begin(); it != state.controls.end();)
            {
                it = it->second.parent == window ? state.controls.erase(it) : std::next(it);
            }
        }

        // Tells the host about a change. Callers store the new state first, so a host that looks
        // at the control sees it already changed.
        void record(const SControlState& control, const char* what, const std::string& value)
        {
            SControlChange change;
            change.parent = control.parent;
            change.caption = CWindowLayer::getWindowText(control.parent);
            change.controlId = control.description.id;
            change.what = what;
            change.password = control.isPassword();
            // For a password control every non-empty value is masked, whatever changed: even
            // "enabled" with value "1" is reported as stars. An empty value stays empty, which
            // shows that the text was cleared.
            change.value = change.password && !value.empty() ? std::string(MaskedText) : value;
            // getHost returns a shared pointer by value, which keeps the host alive during the
            // call even if it is replaced meanwhile.
            CDialogs::getHost()->onControlChanged(change);
        }

        // The window procedure of the dialog class. It passes each message to the dialog's own
        // procedure and adds two things: closing becomes the cancel command, and destruction drops
        // the record.
        std::intptr_t dialogWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                       std::intptr_t lParam)
        {
            SDialogRecord* dialog = findDialog(window);
            // There is no record until createWindow has returned to makeDialog, and none after
            // forgetDialog. Such messages get the default handling, except that closing does
            // nothing.
            if (dialog == nullptr)
            {
                return message == Messages::Close ? 0 : CWindowLayer::defWindowProc(window, message, wParam, lParam);
            }
            // The procedure may end or destroy its dialog: nothing of the record is used after the call.
            const DialogProc proc = dialog->proc;
            const std::intptr_t result = proc(window, message, wParam, lParam);
            // Forgotten only after the procedure has run, so its handling of the destruction can
            // still read the controls.
            if (message == Messages::Destroy)
            {
                forgetDialog(window);
                return result;
            }
            if (message == Messages::Close && result == 0)
            {
                // As the default dialog procedure does: closing is the cancel command.
                CWindowLayer::sendMessage(window, DialogMessages::Command, DialogIds::Cancel, 0);
            }
            // Closing never destroys the window by itself; the dialog ends only if its procedure
            // answers the cancel command.
            return message == Messages::Close ? 0 : result;
        }

        // Succeeds when the class is there afterwards, whether it was registered now or earlier,
        // so it can be called for each new dialog.
        bool registerDialogClass()
        {
            if (CWindowLayer::getClassInfo(DialogClassName, nullptr))
            {
                return true;
            }
            SWindowClass windowClass;
            windowClass.name = DialogClassName;
            windowClass.windowProc = dialogWindowProc;
            return CWindowLayer::registerClass(windowClass) != 0 ||
                   CWindowLayer::getLastError() == ErrorClassAlreadyExists;
        }

        // Dialog units to pixels for an 8-point dialog font (base units 6 x 13).
        std::int32_t unitsToPixelsX(int units)
        {
            // Multiplied first, so that only the final division rounds down: 50 units give 300 / 4
            // = 75 pixels and 5 units give 30 / 4 = 7.
            return units * 6 / 4;
        }
        std::int32_t unitsToPixelsY(int units)
        {
            // 50 units give 650 / 8 = 81 pixels.
            return units * 13 / 8;
        }

        // Shared by modal and modeless dialogs. It returns 0 without a procedure, with a host that
        // allows no dialogs, or when the class or window cannot be made. The window is not shown
        // here: dialogBox shows its own, and a caller of createDialog has to do it.
        WindowHandle makeDialog(const SDialogTemplate& dialogTemplate, WindowHandle owner, DialogProc proc,
                                std::intptr_t parameter, bool modal)
        {
            if (proc == nullptr || !CDialogs::getHost()->canCreateDialogs() || !registerDialogClass())
            {
                return 0;
            }
            const std::uint32_t style = Styles::Caption | Styles::SysMenu;
            // The template gives the size of the inner area; the rectangle is then grown by the
            // caption and frame to get the outer size.
            Platform::SRect rect{0, 0, unitsToPixelsX(dialogTemplate.width), unitsToPixelsY(dialogTemplate.height)};
            CWindowLayer::adjustWindowRectEx(rect, style, false, 0);
            const std::int32_t width = rect.right - rect.left;
            const std::int32_t height = rect.bottom - rect.top;
            // Centred on the screen, not on the owner: on a screen 800 wide, a window of 300
            // starts at 250.
            const std::int32_t x = (CWindowLayer::getSystemMetrics(Metrics::ScreenWidth) - width) / 2;
            const std::int32_t y = (CWindowLayer::getSystemMetrics(Metrics::ScreenHeight) - height) / 2;
            const WindowHandle window =
                CWindowLayer::createWindow(Styles::ExWindowEdge, DialogClassName, dialogTemplate.caption.c_str(), style,
                                           x, y, width, height, owner, nullptr);
            if (window == 0)
            {
                return 0;
            }
            SDialogState& state = dialogState();
            // Entered before any control is made and before InitDialog is sent, because
            // dialogWindowProc finds the procedure through this record.
            SDialogRecord& dialog = state.dialogs[window];
            dialog.dialogTemplate = dialogTemplate;
            dialog.proc = proc;
            dialog.modal = modal;
            state.order.push_back(window);
            ControlHandle first = 0;
            for (const SDialogControl& control : dialogTemplate.controls)
            {
                const ControlHandle handle = CDialogs::createControl(window, control);
                // Keeps the first handle that is not 0; it goes along with InitDialog as the first
                // control of the template.
                first = first == 0 ? handle : first;
            }
            // Sent last, so that the procedure finds all controls in place and can fill them. It
            // may already end or destroy the dialog, so the returned handle need not be a live
            // window.
            CWindowLayer::sendMessage(window, DialogMessages::InitDialog, first, parameter);
            return window;
        }

        // Past the host's last turn the dialog is cancelled once, then ended.
        void cancelDialog(WindowHandle window)
        {
            // A dialog that is gone or already ended needs no cancel, so callers may ask without
            // checking first.
            SDialogRecord* dialog = findDialog(window);
            if (dialog == nullptr || dialog->ended)
            {
                return;
            }
            if (!dialog->cancelSent)
            {
                // Set before sending, since the procedure may run another loop or destroy the
                // dialog; the record is not touched after the call. A procedure that ignores the
                // command is given until the next refused turn.
                dialog->cancelSent = true;
                CWindowLayer::sendMessage(window, DialogMessages::Command, DialogIds::Cancel, 0);
                return;
            }
            CDialogs::endDialog(window, DialogIds::Cancel);
        }

        // The UTF-16 length of one UTF-8 lead byte's character.
        std::size_t utf16Units(unsigned char lead)
        {
            // Lead bytes from 0xF0 start characters above U+FFFF, which UTF-16 stores as two
            // units.
            return lead >= 0xF0 ? 2 : 1;
        }
        std::size_t utf8Length(unsigned char lead)
        {
            // A stray continuation byte, 0x80 to 0xBF, counts as one byte, so a walk over damaged
            // text still moves forward.
            return lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : (lead >= 0xC0 ? 2 : 1));
        }

        std::string numberText(long long value)
        {
            return std::to_string(value);
        }
    } // namespace

    // Chooses a host on the first call and keeps it: the script variable wins over a terminal, and
    // without either no dialogs can be made. A host given to setHost beforehand prevents the
    // choice.
    std::shared_ptr<IDialogHost> CDialogs::getHost()
    {
        SDialogState& state = dialogState();
        if (!state.host)
        {
            const char* script = std::getenv("ORVANE_DIALOG_SCRIPT");
            // Being set is enough. A script without steps also selects the scripted host, which
            // lets dialogs open and refuses their first turn, so they are cancelled.
            if (script != nullptr)
            {
                auto scripted = std::make_shared<CScriptedDialogHost>(script);
                scripted->setEcho(true);
                state.host = scripted;
            }
            else if (isatty(STDIN_FILENO) != 0)
            {
                state.host = std::make_shared<CTerminalDialogHost>();
            }
            else
            {
                state.host = std::make_shared<CNoDialogHost>();
            }
        }
        return state.host;
    }

    // A null host makes the next getHost call choose one again.
    void CDialogs::setHost(std::shared_ptr<IDialogHost> host)
    {
        dialogState().host = std::move(host);
    }

    // Runs a modal dialog until it is ended and returns the result given to endDialog. It returns
    // -1 when the dialog cannot be made or when its window is destroyed without having been ended.
    std::intptr_t CDialogs::dialogBox(const SDialogTemplate& dialogTemplate, WindowHandle owner, DialogProc proc,
                                      std::intptr_t parameter)
    {
        const WindowHandle window = makeDialog(dialogTemplate, owner, proc, parameter, true);
        if (window == 0)
        {
            return -1;
        }
        // Remembered so that an owner disabled by someone else is not enabled at the end.
        const bool ownerWasEnabled = owner != 0 && isWindowEnabled(owner);
        if (ownerWasEnabled)
        {
            enableWindow(owner, false);
        }
        CWindowLayer::showWindow(window, ShowCommands::Normal);
        CWindowLayer::setFocus(window);
        std::intptr_t result = -1;
        for (;;)
        {
            // Looked up on each pass, because a dispatched message or a host's turn may have
            // destroyed the dialog.
            const SDialogRecord* dialog = findDialog(window);
            if (dialog == nullptr)
            {
                break;
            }
            if (dialog->ended)
            {
                // Copied now: destroying the window below erases the record.
                result = dialog->result;
                break;
            }
            SMessage message;
            // Takes messages of all windows, not just this dialog's, so other windows keep working
            // while the loop runs.
            if (CWindowLayer::peekMessage(message, 0, 0, 0, true))
            {
                if (message.message == Messages::Quit)
                {
                    // The quit belongs to the loop outside.
                    CWindowLayer::postQuitMessage(static_cast<int>(message.wParam));
                    // Ending the dialog makes the next pass leave through the check above, before
                    // the quit just posted could be taken from the queue again.
                    endDialog(window, DialogIds::Cancel);
                    continue;
                }
                CWindowLayer::translateMessage(message);
                CWindowLayer::dispatchMessage(message);
                continue;
            }
            // Reached only with no message waiting, so everything one action of the host has
            // posted is handled before its next action.
            if (!hostTurn())
            {
                cancelDialog(window);
            }
        }
        // Done before the window is destroyed, so the owner is already enabled when the dialog's
        // procedure handles the destruction.
        if (ownerWasEnabled)
        {
            enableWindow(owner, true);
        }
        // The procedure may have destroyed the window itself.
        if (CWindowLayer::isWindow(window))
        {
            CWindowLayer::destroyWindow(window);
        }
        return result;
    }

    // Makes a modeless dialog and returns at once, with 0 on failure. The caller shows it, calls
    // pumpDialog regularly and destroys the window, because endDialog merely hides it.
    WindowHandle CDialogs::createDialog(const SDialogTemplate& dialogTemplate, WindowHandle owner, DialogProc proc,
                                        std::intptr_t parameter)
    {
        return makeDialog(dialogTemplate, owner, proc, parameter, false);
    }

    // Only marks the dialog and keeps the result, so a procedure can call it and still finish its
    // work: the window stays until the modal loop comes round. A second call replaces the result.
    // False means that the window is no dialog.
    bool CDialogs::endDialog(WindowHandle window, std::intptr_t result)
    {
        SDialogRecord* dialog = findDialog(window);
        if (dialog == nullptr)
        {
            return false;
        }
        dialog->ended = true;
        dialog->result = result;
        if (!dialog->modal)
        {
            CWindowLayer::showWindow(window, ShowCommands::Hide);
        }
        return true;
    }

    bool CDialogs::isDialog(WindowHandle window)
    {
        return findDialog(window) != nullptr;
    }

    // A window without a record counts as ended, so a caller that loops until the end also stops
    // when the dialog has been destroyed.
    bool CDialogs::isDialogEnded(WindowHandle window)
    {
        const SDialogRecord* dialog = findDialog(window);
        return dialog == nullptr || dialog->ended;
    }

    // Points into the dialog's record and holds only until its window is destroyed.
    const SDialogTemplate* CDialogs::getTemplate(WindowHandle window)
    {
        const SDialogRecord* dialog = findDialog(window);
        return dialog != nullptr ? &dialog->dialogTemplate : nullptr;
    }

    // One pass for callers with a loop of their own: handles the messages waiting for this window
    // and then gives the host one turn. It does not wait for the dialog to end.
    void CDialogs::pumpDialog(WindowHandle window)
    {
        SMessage message;
        while (CWindowLayer::peekMessage(message, window, 0, 0, true))
        {
            if (message.message == Messages::Quit)
            {
                // Posted again for the caller's loop. Returning at once matters: a further pass
                // here would take the same quit again.
                CWindowLayer::postQuitMessage(static_cast<int>(message.wParam));
                return;
            }
            CWindowLayer::translateMessage(message);
            CWindowLayer::dispatchMessage(message);
        }
        // Checked after the messages, as one of them may have ended the dialog; the host then gets
        // no turn for it.
        if (!isDialogEnded(window) && !hostTurn())
        {
            const WindowHandle active = getActiveDialog();
            // The host acts on the active dialog, which may be another one opened later. That one
            // is cancelled first, and this window only if none is active.
            cancelDialog(active != 0 ? active : window);
        }
    }

    // False when the host has nothing more to give. The turn goes to the active dialog, or to 0 if
    // there is none, and may itself run dialog loops before it returns.
    bool CDialogs::hostTurn()
    {
        return getHost()->takeTurn(getActiveDialog());
    }

    // The newest dialog that is shown, enabled and not ended. A dialog that owns an open modal
    // dialog is skipped because dialogBox has disabled it; once that one ends, the owner is found
    // again.
    WindowHandle CDialogs::getActiveDialog()
    {
        const SDialogState& state = dialogState();
        for (auto it = state.order.rbegin(); it != state.order.rend(); ++it)
        {
            const SDialogRecord* dialog = findDialog(*it);
            if (dialog != nullptr && !dialog->ended && CWindowLayer::isWindowVisible(*it) && isWindowEnabled(*it))
            {
                return *it;
            }
        }
        return 0;
    }

    // Keeps the state as a bit in the window's style. The result tells whether the window exists,
    // not its earlier state, which is why dialogBox asks isWindowEnabled first.
    bool CDialogs::enableWindow(WindowHandle window, bool enable)
    {
        if (!CWindowLayer::isWindow(window))
        {
            return false;
        }
        auto style = static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(window, WindowLongs::Style));
        // Changes that one bit and leaves the rest of the style alone.
        style = enable ? style & ~DialogStyles::Disabled : style | DialogStyles::Disabled;
        CWindowLayer::setWindowLongPtr(window, WindowLongs::Style, static_cast<std::intptr_t>(style));
        return true;
    }

    // False for a window that does not exist, as well as for a disabled one.
    bool CDialogs::isWindowEnabled(WindowHandle window)
    {
        return CWindowLayer::isWindow(window) &&
               (static_cast<std::uint32_t>(CWindowLayer::getWindowLongPtr(window, WindowLongs::Style)) &
                DialogStyles::Disabled) == 0;
    }

    // Adds a control to any existing window, dialog or not, and returns its handle, or 0 without a
    // window. The description is copied, and its text becomes the first text without being
    // reported as a change.
    ControlHandle CDialogs::createControl(WindowHandle parent, const SDialogControl& description)
    {
        if (!CWindowLayer::isWindow(parent))
        {
            return 0;
        }
        // Cleared out here, so that the controls of vanished plain windows do not pile up as new
        // ones are made.
        pruneControls();
        SDialogState& state = dialogState();
        const ControlHandle handle = state.nextControl++;
        SControlState& control = state.controls[handle];
        control.handle = handle;
        control.parent = parent;
        control.description = description;
        control.text = description.text;
        return handle;
    }

    // Walks the controls by rising handle, so of several with the same id the one made first is
    // found. 0 means none.
    ControlHandle CDialogs::getDlgItem(WindowHandle parent, int id)
    {
        for (const auto& [handle, control] : dialogState().controls)
        {
            // The window is checked too, since controls of a destroyed plain window stay in the
            // map until the next pruning.
            if (control.parent == parent && control.description.id == id && CWindowLayer::isWindow(parent))
            {
                return handle;
            }
        }
        return 0;
    }

    // A live view of the state, not a copy: later changes show through it, and it dies with the
    // control. Null for an unknown handle.
    const SControlState* CDialogs::getControl(ControlHandle control)
    {
        return findControl(control);
    }

    // Handles in order of creation. The list is a copy, so the caller can change or remove
    // controls while walking it.
    std::vector<ControlHandle> CDialogs::getControls(WindowHandle parent)
    {
        std::vector<ControlHandle> handles;
        for (const auto& [handle, control] : dialogState().controls)
        {
            if (control.parent == parent)
            {
                handles.push_back(handle);
            }
        }
        return handles;
    }

    // True means that the control exists, not that its text changed. Setting the same text again
    // is not reported, so a program that refreshes its dialog often does not flood the record.
    bool CDialogs::setControlText(ControlHandle handle, const std::string& text)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        if (control->text != text)
        {
            control->text = text;
            record(*control, "text", text);
        }
        return true;
    }

    std::string CDialogs::getControlText(ControlHandle handle)
    {
        const SControlState* control = findControl(handle);
        return control != nullptr ? control->text : std::string();
    }

    // A missing control gives handle 0, for which setControlText returns false.
    bool CDialogs::setDlgItemText(WindowHandle parent, int id, const std::string& text)
    {
        return setControlText(getDlgItem(parent, id), text);
    }

    // Returns at most maxUnits UTF-16 units of the text, cut between characters. With maxUnits 3,
    // the text "a", a four-byte character and "b" counts 1, 3 and 4 units, so the first two
    // characters, five bytes, are returned.
    std::string CDialogs::getDlgItemText(WindowHandle parent, int id, std::size_t maxUnits)
    {
        const std::string text = getControlText(getDlgItem(parent, id));
        std::size_t units = 0;
        std::size_t end = 0;
        while (end < text.size())
        {
            const auto lead = static_cast<unsigned char>(text[end]);
            // Tested before the character is added: with one unit left, a character that needs two
            // is dropped whole, not split.
            if (units + utf16Units(lead) > maxUnits)
            {
                break;
            }
            units += utf16Units(lead);
            // A character cut off at the end of the text would lead past it; the limit keeps end
            // inside.
            end = std::min(text.size(), end + utf8Length(lead));
        }
        return text.substr(0, end);
    }

    // Stores the state and reports it if it changed. It sends no command to the dialog, so calling
    // it from the dialog's procedure does not lead back into it.
    bool CDialogs::checkDlgButton(WindowHandle parent, int id, bool checked)
    {
        SControlState* control = findControl(getDlgItem(parent, id));
        if (control == nullptr)
        {
            return false;
        }
        if (control->checked != checked)
        {
            control->checked = checked;
            record(*control, "check", checked ? "1" : "0");
        }
        return true;
    }

    // A missing control reads as unchecked.
    bool CDialogs::isDlgButtonChecked(WindowHandle parent, int id)
    {
        const SControlState* control = findControl(getDlgItem(parent, id));
        return control != nullptr && control->checked;
    }

    // Only stores the flag; the hosts read it and offer or accept no input for a disabled control.
    bool CDialogs::enableControl(ControlHandle handle, bool enable)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        if (control->enabled != enable)
        {
            control->enabled = enable;
            record(*control, "enabled", enable ? "1" : "0");
        }
        return true;
    }

    bool CDialogs::showControl(ControlHandle handle, bool show)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        if (control->visible != show)
        {
            control->visible = show;
            record(*control, "visible", show ? "1" : "0");
        }
        return true;
    }

    // Returns the place where the item went, or -1. A negative index appends, while an index
    // beyond the end is refused: with 3 items, 3 still appends and 4 fails.
    int CDialogs::comboInsertString(ControlHandle handle, int index, const std::string& text)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr || index > static_cast<int>(control->items.size()))
        {
            return -1;
        }
        const int at = index < 0 ? static_cast<int>(control->items.size()) : index;
        control->items.insert(control->items.begin() + at, text);
        // Keeps the same item selected: with selection 2, an insert at 1 moves it to 3. No
        // selection is -1 and never reaches this, as the place is at least 0.
        if (control->selection >= at)
        {
            ++control->selection;
        }
        record(*control, "item", numberText(at) + ": " + text);
        return at;
    }

    // The selection goes with the items, so that it cannot point into an empty list. It is
    // reported even if the list was empty before.
    bool CDialogs::comboResetContent(ControlHandle handle)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        control->items.clear();
        control->selection = -1;
        record(*control, "items", "0");
        return true;
    }

    int CDialogs::comboGetCount(ControlHandle handle)
    {
        const SControlState* control = findControl(handle);
        return control != nullptr ? static_cast<int>(control->items.size()) : -1;
    }

    int CDialogs::comboGetCurSel(ControlHandle handle)
    {
        const SControlState* control = findControl(handle);
        return control != nullptr ? control->selection : -1;
    }

    // An index outside the list clears the selection instead of leaving it: with 3 items, index 3
    // sets -1 and returns false. Index -1 clears it on purpose and also returns false, so true
    // always means that an item is selected.
    bool CDialogs::comboSetCurSel(ControlHandle handle, int index)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        const bool valid = index >= -1 && index < static_cast<int>(control->items.size());
        const int selection = valid ? index : -1;
        if (control->selection != selection)
        {
            control->selection = selection;
            record(*control, "selection", numberText(selection));
        }
        return valid && index >= 0;
    }

    // A reversed range is refused, because std::clamp needs its lower bound not to exceed the
    // upper one. An equal pair is allowed.
    bool CDialogs::trackBarSetRange(ControlHandle handle, int minimum, int maximum)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr || maximum < minimum)
        {
            return false;
        }
        control->rangeMin = minimum;
        control->rangeMax = maximum;
        // Keeps the position inside the new range: 50 becomes 10 in a range of 0 to 10. This move
        // is not reported to the host.
        control->position = std::clamp(control->position, minimum, maximum);
        return true;
    }

    // Clamps instead of refusing, so false means only that the control is missing. The report
    // carries the clamped position.
    bool CDialogs::trackBarSetPos(ControlHandle handle, int position)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        position = std::clamp(position, control->rangeMin, control->rangeMax);
        if (control->position != position)
        {
            control->position = position;
            record(*control, "position", numberText(position));
        }
        return true;
    }

    // 0 may be a real position or stand for a missing control.
    int CDialogs::trackBarGetPos(ControlHandle handle)
    {
        const SControlState* control = findControl(handle);
        return control != nullptr ? control->position : 0;
    }

    // The values are only kept with the control; they do not limit the positions that
    // trackBarSetPos accepts.
    bool CDialogs::trackBarSetTicks(ControlHandle handle, int frequency, int pageSize, int lineSize)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        control->ticFrequency = frequency;
        control->pageSize = pageSize;
        control->lineSize = lineSize;
        return true;
    }

    // An index beyond the end appends the column. Rows already there keep their cells as they are,
    // so insert the columns before the rows.
    bool CDialogs::listViewInsertColumn(ControlHandle handle, int index, const std::string& text, int width)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr || index < 0)
        {
            return false;
        }
        const auto at = std::min<std::size_t>(static_cast<std::size_t>(index), control->columns.size());
        control->columns.insert(control->columns.begin() + static_cast<std::ptrdiff_t>(at), SListColumn{text, width});
        return true;
    }

    bool CDialogs::listViewInsertGroup(ControlHandle handle, int groupId, const std::string& header)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        control->groups.push_back(SListGroup{groupId, header});
        return true;
    }

    bool CDialogs::listViewEnableGroupView(ControlHandle handle, bool enable)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        control->groupView = enable;
        return true;
    }

    bool CDialogs::listViewSetExtendedStyle(ControlHandle handle, std::uint32_t style)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        control->extendedStyle = style;
        return true;
    }

    // Returns the place the row really got: with 2 rows, a request for row 9 gives 2. A negative
    // row is refused with -1, unlike in comboInsertString, where it appends.
    int CDialogs::listViewInsertItem(ControlHandle handle, int row, int groupId, const std::string& text)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr || row < 0)
        {
            return -1;
        }
        const int at = std::min(row, static_cast<int>(control->rows.size()));
        SListRow item;
        item.groupId = groupId;
        // One empty cell for each column, but at least one, so that the first cell exists even
        // before any column does.
        item.cells.assign(std::max<std::size_t>(control->columns.size(), 1), std::string());
        item.cells[0] = text;
        control->rows.insert(control->rows.begin() + at, std::move(item));
        // The selection stays with its row, which has moved down by one. With none selected, -1 is
        // below any place and stays.
        if (control->selectedRow >= at)
        {
            ++control->selectedRow;
        }
        record(*control, "row", numberText(at) + ": " + text);
        return at;
    }

    // The row must exist, but the column need not have a header: the row's cells grow as needed.
    bool CDialogs::listViewSetItemText(ControlHandle handle, int row, int column, const std::string& text)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr || row < 0 || row >= static_cast<int>(control->rows.size()) || column < 0)
        {
            return false;
        }
        std::vector<std::string>& cells = control->rows[static_cast<std::size_t>(row)].cells;
        if (static_cast<std::size_t>(column) >= cells.size())
        {
            // Setting column 4 in a row of 2 cells makes 5 cells, with 2 and 3 left empty.
            cells.resize(static_cast<std::size_t>(column) + 1);
        }
        if (cells[static_cast<std::size_t>(column)] != text)
        {
            cells[static_cast<std::size_t>(column)] = text;
            // The place comes first in the report: cell 1 of row 2 reads "2,1: " followed by the
            // text.
            record(*control, "cell", numberText(row) + "," + numberText(column) + ": " + text);
        }
        return true;
    }

    // Gives an empty text for a missing control, row or cell, so a caller cannot tell these from
    // an empty cell.
    std::string CDialogs::listViewGetItemText(ControlHandle handle, int row, int column)
    {
        const SControlState* control = findControl(handle);
        if (control == nullptr || row < 0 || row >= static_cast<int>(control->rows.size()) || column < 0)
        {
            return std::string();
        }
        const std::vector<std::string>& cells = control->rows[static_cast<std::size_t>(row)].cells;
        return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)]
                                                               : std::string();
    }

    // Resets the selection, the focused row and the scroll position along with the rows, as they
    // refer to rows that are gone. Columns and groups stay.
    bool CDialogs::listViewDeleteAllItems(ControlHandle handle)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        control->rows.clear();
        control->selectedRow = -1;
        control->focusedRow = -1;
        control->originX = 0;
        control->originY = 0;
        record(*control, "rows", "0");
        return true;
    }

    // Gives 0 for a missing control, where comboGetCount gives -1.
    int CDialogs::listViewGetItemCount(ControlHandle handle)
    {
        const SControlState* control = findControl(handle);
        return control != nullptr ? static_cast<int>(control->rows.size()) : 0;
    }

    int CDialogs::listViewGetSelected(ControlHandle handle)
    {
        const SControlState* control = findControl(handle);
        return control != nullptr ? control->selectedRow : -1;
    }

    // Row -1 clears the selection; any other row must exist, and a refused call changes nothing.
    bool CDialogs::listViewSetSelected(ControlHandle handle, int row)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr || row < -1 || row >= static_cast<int>(control->rows.size()))
        {
            return false;
        }
        if (control->selectedRow != row)
        {
            control->selectedRow = row;
            record(*control, "selection", numberText(row));
        }
        // Set even if the selection was already there, so that the focused row agrees with it
        // after each successful call.
        control->focusedRow = row;
        return true;
    }

    // Leaves x and y untouched when the control is missing, so check the result before using them.
    bool CDialogs::listViewGetOrigin(ControlHandle handle, int& x, int& y)
    {
        const SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        x = control->originX;
        y = control->originY;
        return true;
    }

    // Moves the origin by a distance, not to a place. It stops at 0 in both directions: from 10, a
    // step of -30 ends at 0. There is no upper limit.
    bool CDialogs::listViewScroll(ControlHandle handle, int dx, int dy)
    {
        SControlState* control = findControl(handle);
        if (control == nullptr)
        {
            return false;
        }
        control->originX = std::max(0, control->originX + dx);
        control->originY = std::max(0, control->originY + dy);
        return true;
    }
} // namespace Orvane::Platform
