/*
 * Supplies the user input for dialogs, from a script or from a person at a terminal. A dialog loop
 * calls takeTurn with the active dialog; the host picks one action, finds the control through
 * CDialogs and performs it. Both hosts share the helpers at the top: changeValue stores a value
 * and then, for edits, lists and check boxes, sends the matching command, while sendCommand and
 * sendDoubleClick build the messages a dialog procedure expects. An action may run a dialog loop
 * of its own and so call takeTurn again before it returns. A false result from takeTurn makes the
 * loop cancel the dialog.
 */
#include "Platform/Dialogs/CDialogHost.h"

#include "Platform/Dialogs/CDialogs.h"
#include "Platform/Window/CWindowLayer.h"

#include <cerrno>
#include <cstdio>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace Orvane::Platform
{
    namespace
    {
        // Strips blanks, tabs and carriage returns from both ends; inner ones stay. Text made of
        // nothing else gives an empty string.
        std::string trimmed(const std::string& text)
        {
            const std::size_t first = text.find_first_not_of(" \t\r");
            if (first == std::string::npos)
            {
                return std::string();
            }
            // Cannot fail here, as a character to keep was found above. For "  ab " first is 2 and
            // last is 3, so two characters are taken.
            const std::size_t last = text.find_last_not_of(" \t\r");
            return text.substr(first, last - first + 1);
        }

        // The whole text must be one number, apart from blanks around it. Use value only after a
        // true result: "12a" returns false but has already stored 12.
        bool parseInt(const std::string& text, int& value)
        {
            const std::string t = trimmed(text);
            if (t.empty())
            {
                return false;
            }
            std::size_t used = 0;
            try
            {
                // Base 0 lets the prefix choose the base: "16", "0x10" and "020" all give 16.
                value = std::stoi(t, &used, 0);
            }
            catch (...)
            {
                // std::stoi throws both for text without digits and for a number outside the range
                // of int.
                return false;
            }
            return used == t.size();
        }

        bool isButton(TControlKind kind)
        {
            return kind == TControlKind::PushButton || kind == TControlKind::DefaultPushButton;
        }

        // Packs the command as the dialog procedure expects it: notification in the high 16 bits,
        // control id in the low 16. Notification 1 from control 5 gives 0x10005. The 16-bit cast
        // keeps a negative id from spilling into the notification.
        void sendCommand(WindowHandle dialog, const SControlState& control, std::uint32_t notification)
        {
            CWindowLayer::sendMessage(dialog, DialogMessages::Command,
                                      (static_cast<std::uintptr_t>(notification) << 16) |
                                          static_cast<std::uint16_t>(control.description.id),
                                      static_cast<std::intptr_t>(control.handle));
        }

        // Sends a list view's notification with the address of a local record. The address is good
        // only during the call, so a receiver must copy whatever it wants to keep.
        void sendDoubleClick(WindowHandle dialog, const SControlState& control, int row, int column)
        {
            SNotifyItem notify;
            notify.from = control.handle;
            notify.fromId = static_cast<std::uintptr_t>(control.description.id);
            notify.code = Notifications::DoubleClick;
            notify.item = row;
            notify.subItem = column;
            CWindowLayer::sendMessage(dialog, DialogMessages::Notify, notify.fromId,
                                      reinterpret_cast<std::intptr_t>(&notify));
        }

        // A user's change of an input control, with the command it makes; false when the kind takes no value.
        bool changeValue(WindowHandle dialog, const SControlState& control, const std::string& value)
        {
            int number = 0;
            switch (control.description.kind)
            {
            case TControlKind::Edit:
                if ((control.description.style & ControlStyles::EditReadOnly) != 0)
                {
                    return false;
                }
                // The text is stored before the command goes out, so a procedure that reads the
                // edit while handling the command gets the new text. The command is sent even when
                // the text stays the same, although CDialogs then records no change.
                CDialogs::setControlText(control.handle, value);
                sendCommand(dialog, control, Notifications::EditChange);
                return true;
            case TControlKind::DropDownList:
                // Text that is no number, or an index without an item, ends here and no command is
                // sent.
                if (!parseInt(value, number) || !CDialogs::comboSetCurSel(control.handle, number))
                {
                    return false;
                }
                sendCommand(dialog, control, Notifications::ComboSelectionChange);
                return true;
            case TControlKind::CheckBox:
                if (!parseInt(value, number))
                {
                    return false;
                }
                // Any number but zero checks the box, so "2" does the same as "1".
                CDialogs::checkDlgButton(control.parent, control.description.id, number != 0);
                sendCommand(dialog, control, Notifications::ButtonClicked);
                return true;
            case TControlKind::TrackBar:
                // A position outside the range is clamped by trackBarSetPos, not refused. No
                // command follows; the position is only stored and recorded.
                return parseInt(value, number) && CDialogs::trackBarSetPos(control.handle, number);
            default:
                return false;
            }
        }

        // Gives 0 for a button outside 1 to 5, which the caller uses as its error sign. wParam is
        // non-zero for buttons 4 and 5 only.
        std::uint32_t mouseMessage(int button, bool down, std::uintptr_t& wParam)
        {
            wParam = 0;
            switch (button)
            {
            case 1:
                return down ? Messages::LButtonDown : Messages::LButtonUp;
            case 2:
                return down ? Messages::RButtonDown : Messages::RButtonUp;
            case 3:
                return down ? Messages::MButtonDown : Messages::MButtonUp;
            case 4:
            case 5:
                // The two extra buttons share one message and are told apart by the high word:
                // button 4 gives 1 there, button 5 gives 2.
                wParam = static_cast<std::uintptr_t>(button - 3) << 16;
                return down ? Messages::XButtonDown : Messages::XButtonUp;
            default:
                return 0;
            }
        }
    } // namespace

    CScriptedDialogHost::CScriptedDialogHost(const std::string& script)
    {
        addSteps(script);
    }

    // Appends without moving m_next, so it may be called between turns. After a failed or finished
    // script m_next stands at the end, and the steps added then are the next to run.
    void CScriptedDialogHost::addSteps(const std::string& script)
    {
        std::istringstream lines(script);
        std::string line;
        while (std::getline(lines, line))
        {
            // std::getline splits at the line feed only. A carriage return left behind would
            // become part of the text of a set step.
            if (!line.empty() && line.back() == '\r')
            {
                line.pop_back();
            }
            const std::string step = trimmed(line);
            if (!step.empty() && step[0] != '#')
            {
                // Only the leading blanks go: the ones at the end may belong to the text of a set
                // step.
                m_steps.push_back(line.substr(line.find_first_not_of(" \t")));
            }
        }
    }

    // Uses up one waiting turn or runs one step. It gives false only when no turns are left to
    // wait and no step is left to run.
    bool CScriptedDialogHost::takeTurn(WindowHandle activeDialog)
    {
        // Checked before the end of the script, so a wait as the last step still holds the dialog
        // open. A final "wait 3" uses its own turn and two more; the turn after that gives false.
        if (m_waiting > 0)
        {
            --m_waiting;
            return true;
        }
        if (m_next >= m_steps.size())
        {
            return false;
        }
        // Taken before it runs: a step may run a loop that takes the next turns.
        const std::size_t index = m_next++;
        if (!_run(m_steps[index], activeDialog))
        {
            // The step needs a dialog and did nothing, so it is put back for a later turn. No
            // other turn can have run in between, which is why the plain index is still right.
            m_next = index;
        }
        return true;
    }

    // Values of password controls arrive already masked by CDialogs, so they can be stored and
    // printed as they are.
    void CScriptedDialogHost::onControlChanged(const SControlChange& change)
    {
        m_record.push_back(change);
        if (m_echo)
        {
            std::fprintf(stderr, "[dialog] %s: %d %s = %s\n", change.caption.c_str(), change.controlId,
                         change.what.c_str(), change.value.c_str());
        }
    }

    // Records the error and ends the script. The caller must return true from _run afterwards: on
    // false, takeTurn would move m_next back to the failed step.
    void CScriptedDialogHost::_fail(const std::string& step, const std::string& why)
    {
        // A value may be a password: errors name the step and the control only.
        std::istringstream words(step);
        std::string verb;
        std::string id;
        words >> verb >> id;
        // "set 12 abc" is reported as "set 12"; steps with another verb are shown whole.
        const std::string shown = verb == "set" ? verb + " " + id : step;
        m_errors.push_back(shown + ": " + why);
        if (m_echo)
        {
            std::fprintf(stderr, "[dialog] script step \"%s\": %s\n", shown.c_str(), why.c_str());
        }
        // Skips all remaining steps, so the next turn reports that the host has nothing more to
        // give.
        m_next = m_steps.size();
    }

    // Reads the verb and then only the operands that verb needs. The wait and key steps work
    // without a dialog and come first; the others need one. A step that fails also returns true,
    // as it is used up and must not be tried again.
    bool CScriptedDialogHost::_run(const std::string& step, WindowHandle dialog)
    {
        std::istringstream words(step);
        std::string verb;
        words >> verb;
        if (verb == "wait")
        {
            int turns = 1;
            std::string count;
            // Without a count the default of one turn stands. The count goes through parseInt, so
            // trailing letters are refused.
            if (words >> count && (!parseInt(count, turns) || turns < 1))
            {
                _fail(step, "the count is not a positive number");
                return true;
            }
            // The turn that runs this step is the first of the count: "wait 3" leaves 2 and "wait"
            // leaves 0.
            m_waiting = turns - 1;
            return true;
        }
        if (verb == "key")
        {
            int makeCode = 0;
            int flags = 0;
            int virtualKey = 0;
            // The stream reads decimal numbers here, unlike parseInt: a code written as 0x1E stops
            // at the x and ends in the error below.
            if (!(words >> makeCode >> flags >> virtualKey))
            {
                _fail(step, "expected the make code, the flags and the virtual key");
                return true;
            }
            SRawKeyboard keyboard;
            keyboard.makeCode = static_cast<std::uint16_t>(makeCode);
            keyboard.flags = static_cast<std::uint16_t>(flags);
            keyboard.virtualKey = static_cast<std::uint16_t>(virtualKey);
            // The message is derived from the flags so that the two agree: with the break bit set
            // it is a key release, otherwise a key press.
            keyboard.message = (flags & RawFlags::Break) != 0 ? Messages::KeyUp : Messages::KeyDown;
            CWindowLayer::injectRawKeyboard(keyboard);
            return true;
        }
        // Tested before the dialog check, so that a misspelt verb fails at once instead of waiting
        // for a dialog.
        if (verb != "set" && verb != "press" && verb != "dblclick" && verb != "select" && verb != "mouse" &&
            verb != "close")
        {
            _fail(step, "unknown step");
            return true;
        }
        if (dialog == 0)
        {
            // Waits for a dialog to take input.
            return false;
        }
        if (verb == "close")
        {
            // Posted, so a message loop handles it later. dialogWindowProc then turns it into the
            // cancel command if the dialog's procedure returns 0 for it.
            CWindowLayer::postMessage(dialog, Messages::Close, 0, 0);
            return true;
        }
        if (verb == "mouse")
        {
            int button = 0;
            std::string direction;
            std::uintptr_t wParam = 0;
            // A missing operand, a wrong direction and an unknown button all end as message 0, so
            // one test below covers them.
            const std::uint32_t message = (words >> button >> direction) && (direction == "down" || direction == "up")
                                              ? mouseMessage(button, direction == "down", wParam)
                                              : 0;
            if (message == 0)
            {
                _fail(step, "expected a button 1 to 5 and down or up");
                return true;
            }
            CWindowLayer::postMessage(dialog, message, wParam, 0);
            return true;
        }
        int id = 0;
        if (!(words >> id))
        {
            _fail(step, "expected a control id");
            return true;
        }
        // An unknown id gives handle 0, which no control has, and so a null pointer. The pointer
        // leads into the state held by CDialogs and must not be used once a sent message may have
        // destroyed the dialog.
        const SControlState* control = CDialogs::getControl(CDialogs::getDlgItem(dialog, id));
        if (control == nullptr)
        {
            _fail(step, "no such control in \"" + std::string(CWindowLayer::getWindowText(dialog)) + "\"");
            return true;
        }
        // A script may do no more than a user could: a hidden or disabled control ends the script,
        // it is not waited for.
        if (!control->enabled || !control->visible)
        {
            _fail(step, "the control takes no input now");
            return true;
        }
        if (verb == "press")
        {
            if (!isButton(control->description.kind))
            {
                _fail(step, "not a button");
                return true;
            }
            // The dialog procedure may open another modal dialog while it handles this, and the
            // next steps then run on that one before this call returns.
            sendCommand(dialog, *control, Notifications::ButtonClicked);
            return true;
        }
        if (verb == "set")
        {
            // The text is the rest of the line after one blank; it may be empty or hold blanks.
            std::string value;
            // Reading the id stopped right behind its last digit, so the rest still starts with
            // the separating blank. "set 5  ab" with two blanks sets " ab", and "set 5" sets an
            // empty text.
            std::getline(words, value);
            if (!value.empty() && value[0] == ' ')
            {
                value.erase(0, 1);
            }
            if (!changeValue(dialog, *control, value))
            {
                _fail(step, "the control does not take that value");
            }
            return true;
        }
        int row = 0;
        int column = 0;
        // A select step needs only the row, so its column stays 0 and is not used.
        if (control->description.kind != TControlKind::ListView || !(words >> row) ||
            (verb == "dblclick" && !(words >> column)))
        {
            _fail(step, "expected a list view, a row and (double click) a column");
            return true;
        }
        if (verb == "select")
        {
            // Row -1 is accepted and clears the selection. Unlike a double click, this sends the
            // dialog no message.
            if (!CDialogs::listViewSetSelected(control->handle, row))
            {
                _fail(step, "no such row");
            }
            return true;
        }
        sendDoubleClick(dialog, *control, row, column);
        return true;
    }

    // The descriptors are borrowed: the host never closes them.
    CTerminalDialogHost::CTerminalDialogHost(int inputFd, int outputFd) : m_input(inputFd), m_output(outputFd) {}

    // Loops because write may take only part of the text. On an error the rest is dropped without
    // a report, so a closed output does not stop the dialog.
    void CTerminalDialogHost::_write(const std::string& text)
    {
        std::size_t done = 0;
        while (done < text.size())
        {
            const ssize_t written = ::write(m_output, text.data() + done, text.size() - done);
            if (written < 0 && errno == EINTR)
            {
                // A signal came before any byte was written; the same rest is tried again.
                continue;
            }
            if (written <= 0)
            {
                return;
            }
            done += static_cast<std::size_t>(written);
        }
    }

    // Reads byte by byte so that nothing behind the line feed is taken from the descriptor. An
    // empty line gives true with an empty text, and so does a last line without a line feed; false
    // means that not one byte came. A read error counts as end of input.
    bool CTerminalDialogHost::_readLine(std::string& line)
    {
        line.clear();
        bool any = false;
        for (;;)
        {
            char c = 0;
            const ssize_t got = ::read(m_input, &c, 1);
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got <= 0)
            {
                break;
            }
            any = true;
            if (c == '\n')
            {
                break;
            }
            if (c != '\r')
            {
                line.push_back(c);
            }
        }
        return any;
    }

    bool CTerminalDialogHost::_ask(const std::string& prompt, std::string& answer, bool hidden)
    {
        // Echo goes off before the prompt shows: a password typed as soon as it appears is never echoed.
        termios saved{};
        // Reading the settings fails when the input is no terminal, such as a pipe. The answer is
        // then read without touching any settings.
        const bool quiet = hidden && tcgetattr(m_input, &saved) == 0;
        if (quiet)
        {
            termios noEcho = saved;
            noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // Still echoes the line feed, so that output after the hidden answer starts on a new
            // line.
            noEcho.c_lflag |= ECHONL;
            tcsetattr(m_input, TCSANOW, &noEcho);
        }
        _write(prompt);
        const bool any = _readLine(answer);
        if (quiet)
        {
            // Put back at end of input too, or the shell would be left without echo.
            tcsetattr(m_input, TCSANOW, &saved);
        }
        return any;
    }

    // False means end of input only. An answer that is no number becomes -1, which also replaces
    // the 12 that parseInt leaves behind for "12a".
    bool CTerminalDialogHost::_askNumber(const std::string& prompt, int& number)
    {
        std::string answer;
        if (!_ask(prompt, answer))
        {
            return false;
        }
        if (!parseInt(answer, number))
        {
            number = -1;
        }
        return true;
    }

    // Builds the menu, reads one choice and carries it out, so the menu is built afresh from the
    // current state on each turn. It blocks while it waits for the person. A wrong choice still
    // counts as a turn; false is returned only at end of input.
    bool CTerminalDialogHost::takeTurn(WindowHandle dialog)
    {
        if (dialog == 0)
        {
            // Told once, then not again until a dialog has been active in between, as this branch
            // may be reached on many turns in a row.
            if (!m_toldNoKeys)
            {
                m_toldNoKeys = true;
                _write("(keys are read by the capture window, not by the terminal)\n");
            }
            return true;
        }
        m_toldNoKeys = false;
        std::ostringstream menu;
        menu << "\n== " << CWindowLayer::getWindowText(dialog) << " ==\n";
        // The pointers lead into the control map of CDialogs. Nothing sends a message between here
        // and the chosen action, so they stay good until then.
        std::vector<const SControlState*> choices;
        for (const ControlHandle handle : CDialogs::getControls(dialog))
        {
            const SControlState& control = *CDialogs::getControl(handle);
            const SDialogControl& description = control.description;
            // Controls with the shared static id are left out whatever their kind.
            if (!control.visible || description.id == DialogIds::Static)
            {
                continue;
            }
            // Such controls show their text but get no number, so they cannot be chosen.
            const bool readOnly =
                description.kind == TControlKind::Static ||
                (description.kind == TControlKind::Edit && (description.style & ControlStyles::EditReadOnly) != 0);
            const std::string name = !description.label.empty() ? description.label : description.text;
            if (readOnly)
            {
                if (!control.text.empty())
                {
                    menu << "    " << (name.empty() ? std::string() : name + " ") << control.text << "\n";
                }
                continue;
            }
            if (!control.enabled || description.kind == TControlKind::GroupBox ||
                description.kind == TControlKind::Bitmap)
            {
                continue;
            }
            // Added before the number is printed, so the menu counts from 1.
            choices.push_back(&control);
            menu << "  " << choices.size() << ") " << name;
            switch (description.kind)
            {
            case TControlKind::Edit:
                // A password shows one star for each byte of its text.
                menu << " [" << (control.isPassword() ? std::string(control.text.size(), '*') : control.text) << "]";
                break;
            case TControlKind::CheckBox:
                menu << " [" << (control.checked ? "x" : " ") << "]";
                break;
            case TControlKind::DropDownList:
                // Without a selection the index is -1 and must not reach the item list; the
                // brackets stay empty.
                menu << " ["
                     << (control.selection >= 0 ? control.items[static_cast<std::size_t>(control.selection)] : "")
                     << "]";
                break;
            case TControlKind::TrackBar:
                menu << " [" << control.position << " of " << control.rangeMin << "-" << control.rangeMax << "]";
                break;
            case TControlKind::ListView:
                menu << " (" << control.rows.size() << " rows)";
                break;
            default:
                break;
            }
            menu << "\n";
        }
        _write(menu.str());
        int choice = 0;
        if (!_askNumber("Choice: ", choice))
        {
            return false;
        }
        // Also catches the -1 that _askNumber gives for an answer that is no number.
        if (choice < 1 || choice > static_cast<int>(choices.size()))
        {
            _write("No such choice.\n");
            return true;
        }
        const SControlState& control = *choices[static_cast<std::size_t>(choice - 1)];
        const SDialogControl& description = control.description;
        const std::string name = !description.label.empty() ? description.label : description.text;
        std::string answer;
        switch (description.kind)
        {
        case TControlKind::Edit:
            if (!_ask(name + " ", answer, control.isPassword()))
            {
                return false;
            }
            // The result needs no check: read-only edits, the only ones changeValue refuses, never
            // get a menu number. An empty line empties the edit.
            changeValue(dialog, control, answer);
            return true;
        case TControlKind::CheckBox:
            changeValue(dialog, control, control.checked ? "0" : "1");
            return true;
        case TControlKind::DropDownList:
        {
            std::ostringstream items;
            // Items count from 0, unlike the menu, because the answer goes to comboSetCurSel as
            // the index.
            for (std::size_t i = 0; i < control.items.size(); ++i)
            {
                items << "  " << i << ") " << control.items[i] << "\n";
            }
            _write(items.str());
            if (!_ask("Item: ", answer))
            {
                return false;
            }
            if (!changeValue(dialog, control, answer))
            {
                _write("No such item.\n");
            }
            return true;
        }
        case TControlKind::TrackBar:
            if (!_ask("Position: ", answer))
            {
                return false;
            }
            // Positions out of range are clamped, so an answer that is no number is what leads to
            // this message.
            if (!changeValue(dialog, control, answer))
            {
                _write("Not a number.\n");
            }
            return true;
        case TControlKind::ListView:
        {
            std::ostringstream rows;
            for (const SListColumn& column : control.columns)
            {
                rows << column.text << " | ";
            }
            rows << "\n";
            for (std::size_t r = 0; r < control.rows.size(); ++r)
            {
                rows << r << ":";
                for (const std::string& cell : control.rows[r].cells)
                {
                    rows << " " << cell << " |";
                }
                rows << "\n";
            }
            _write(rows.str());
            if (!_ask("Row and column to double-click (empty: back): ", answer))
            {
                return false;
            }
            std::istringstream cell(answer);
            int row = 0;
            int column = 0;
            // Both numbers are needed; an empty line or a single number goes back to the menu
            // without sending anything.
            if (cell >> row >> column)
            {
                sendDoubleClick(dialog, control, row, column);
            }
            return true;
        }
        default:
            // Push buttons, and any other kind that got a number above but has no case here, are
            // clicked.
            sendCommand(dialog, control, Notifications::ButtonClicked);
            return true;
        }
    }
} // namespace Orvane::Platform
