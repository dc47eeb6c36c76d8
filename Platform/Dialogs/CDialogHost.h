#pragma once

#include "Platform/Dialogs/DialogTypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Orvane::Platform
{
    // Plays the user of the dialogs: the layer gives it a turn whenever a dialog loop has no message waiting.
    class IDialogHost
    {
    public:
        virtual ~IDialogHost() = default;
        // False when dialogs cannot be made (they end with -1).
        virtual bool canCreateDialogs() const { return true; }
        // One turn with the active dialog (0 when none takes input). False when the host has nothing more to
        // give: a modal loop then cancels its dialog.
        virtual bool takeTurn(WindowHandle activeDialog) = 0;
        // Every change of a control, by the program or by the host.
        virtual void onControlChanged(const SControlChange& /*change*/) {}
    };

    // No user: every dialog ends with -1.
    class CNoDialogHost : public IDialogHost
    {
    public:
        bool canCreateDialogs() const override { return false; }
        bool takeTurn(WindowHandle) override { return false; }
    };

    // Runs a script, one step a line, on the active dialog (tests and unattended runs; ORVANE_DIALOG_SCRIPT
    // holds such a text). Steps:
    //   set <id> <text>          edit text, drop-down selection index, check box 0/1 or track bar position,
    //                            with the command a user's change makes
    //   press <id>               a button's click
    //   dblclick <id> <row> <column>   a double click on a list view cell
    //   select <id> <row>        selects a list view row
    //   key <make code> <flags> <virtual key>   a raw keyboard report to the focus window (flags: 1 break, 2 e0)
    //   mouse <button 1-5> down|up   a mouse button on the active dialog
    //   close                    closes the active dialog (its cancel command)
    //   wait [n]                 lets n turns pass (1 without n)
    // Empty lines and lines starting with '#' are skipped. Every control change is recorded, a password
    // edit's value masked. A step that does not apply (unknown verb or control) is recorded as an error and
    // ends the script.
    class CScriptedDialogHost : public IDialogHost
    {
    public:
        explicit CScriptedDialogHost(const std::string& script = std::string());

        // Appends steps.
        void addSteps(const std::string& script);
        bool takeTurn(WindowHandle activeDialog) override;
        void onControlChanged(const SControlChange& change) override;

        const std::vector<SControlChange>& getRecord() const { return m_record; }
        const std::vector<std::string>& getErrors() const { return m_errors; }
        std::size_t getRemainingSteps() const { return m_steps.size() - m_next; }
        // Also write every record line to stderr (unattended runs).
        void setEcho(bool echo) { m_echo = echo; }

    private:
        // False when the step cannot run yet (it needs a dialog and none is active).
        bool _run(const std::string& step, WindowHandle dialog);
        void _fail(const std::string& step, const std::string& why);

        std::vector<std::string> m_steps;
        std::size_t m_next = 0;
        int m_waiting = 0;
        bool m_echo = false;
        std::vector<SControlChange> m_record;
        std::vector<std::string> m_errors;
    };

    // A person at a terminal: each turn shows the active dialog's controls as a numbered menu and acts on the
    // choice; edits are read as lines, a password edit with echo off. Reads and writes the given descriptors
    // (stdin and stdout by default). End of input ends the turns.
    class CTerminalDialogHost : public IDialogHost
    {
    public:
        CTerminalDialogHost(int inputFd = 0, int outputFd = 1);

        bool takeTurn(WindowHandle activeDialog) override;

    private:
        void _write(const std::string& text);
        // False at end of input.
        bool _readLine(std::string& line);
        bool _ask(const std::string& prompt, std::string& answer, bool hidden = false);
        bool _askNumber(const std::string& prompt, int& number);

        int m_input;
        int m_output;
        bool m_toldNoKeys = false;
    };
} // namespace Orvane::Platform
