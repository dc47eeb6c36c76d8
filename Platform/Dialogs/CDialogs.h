#pragma once

#include "Platform/Dialogs/DialogTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Orvane::Platform
{
    class IDialogHost;

    // Dialogs described in code, shaped like the Windows dialog calls. A dialog is a window of the window
    // layer (class "OrvaneDialog"), so it owns a message queue entry, the focus and raw keyboard input like
    // any window; its controls are records of this layer, addressed by id. Nothing is drawn: a host
    // (IDialogHost) plays the user, taking a turn whenever a dialog loop has no message waiting.
    // Main thread only, like the dialogs that use it.
    class CDialogs
    {
    public:
        // The host that answers dialogs. Chosen at first use unless a test installed one: a script when
        // ORVANE_DIALOG_SCRIPT is set, the terminal when stdin is one, else none (no dialog can be created).
        static std::shared_ptr<IDialogHost> getHost();
        // Replaces the host; null goes back to the choice at next use.
        static void setHost(std::shared_ptr<IDialogHost> host);

        // Runs a modal dialog: sends InitDialog with the parameter, shows it, disables the owner and pumps
        // the thread's messages, giving the host its turns, until endDialog. Answers the end code, or -1
        // when the dialog cannot be created. When the host has nothing more to give, the dialog gets the
        // cancel command (and ends with 2 if it does not end then).
        static std::intptr_t dialogBox(const SDialogTemplate& dialogTemplate, WindowHandle owner, DialogProc proc,
                                       std::intptr_t parameter);
        // Creates a modeless dialog, hidden until shown (CWindowLayer::showWindow); 0 when it cannot be
        // created. The caller pumps it (pumpDialog) and destroys it (CWindowLayer::destroyWindow).
        static WindowHandle createDialog(const SDialogTemplate& dialogTemplate, WindowHandle owner, DialogProc proc,
                                         std::intptr_t parameter);
        // Marks the dialog ended with the code: a modal loop returns it, a modeless dialog is hidden.
        static bool endDialog(WindowHandle dialog, std::intptr_t result);
        static bool isDialog(WindowHandle dialog);
        static bool isDialogEnded(WindowHandle dialog);
        static const SDialogTemplate* getTemplate(WindowHandle dialog);
        // Dispatches every message waiting for the dialog, then gives the host a turn.
        static void pumpDialog(WindowHandle dialog);
        // Gives the host a turn with the active dialog (loops that run while no dialog takes input).
        // False when the host has nothing more to give.
        static bool hostTurn();
        // The latest dialog that is shown, enabled and not ended; 0 when none.
        static WindowHandle getActiveDialog();

        // Windows take no input while disabled (a style bit of the window layer's style word).
        static bool enableWindow(WindowHandle window, bool enable);
        static bool isWindowEnabled(WindowHandle window);

        // Controls: those of a template are made with their dialog; others are added to any window of the
        // layer and go with it.
        static ControlHandle createControl(WindowHandle parent, const SDialogControl& control);
        static ControlHandle getDlgItem(WindowHandle parent, int id);
        static const SControlState* getControl(ControlHandle control);
        // The controls of a window in creation order.
        static std::vector<ControlHandle> getControls(WindowHandle parent);

        static bool setControlText(ControlHandle control, const std::string& text);
        static std::string getControlText(ControlHandle control);
        static bool setDlgItemText(WindowHandle parent, int id, const std::string& text);
        // At most maxUnits UTF-16 units of the text (never half a character).
        static std::string getDlgItemText(WindowHandle parent, int id, std::size_t maxUnits);
        static bool checkDlgButton(WindowHandle parent, int id, bool checked);
        static bool isDlgButtonChecked(WindowHandle parent, int id);
        static bool enableControl(ControlHandle control, bool enable);
        static bool showControl(ControlHandle control, bool show);

        // Drop-down lists; index -1 appends. Answer the index, or -1.
        static int comboInsertString(ControlHandle combo, int index, const std::string& text);
        static bool comboResetContent(ControlHandle combo);
        static int comboGetCount(ControlHandle combo);
        static int comboGetCurSel(ControlHandle combo);
        // -1 clears the selection; an index out of range clears it and answers false.
        static bool comboSetCurSel(ControlHandle combo, int index);

        // Track bars; positions are kept inside the range.
        static bool trackBarSetRange(ControlHandle trackBar, int minimum, int maximum);
        static bool trackBarSetPos(ControlHandle trackBar, int position);
        static int trackBarGetPos(ControlHandle trackBar);
        static bool trackBarSetTicks(ControlHandle trackBar, int frequency, int pageSize, int lineSize);

        // List views in report style.
        static bool listViewInsertColumn(ControlHandle list, int index, const std::string& text, int width);
        static bool listViewInsertGroup(ControlHandle list, int groupId, const std::string& header);
        static bool listViewEnableGroupView(ControlHandle list, bool enable);
        static bool listViewSetExtendedStyle(ControlHandle list, std::uint32_t style);
        // Answers the new row's index (rows after it move down), or -1.
        static int listViewInsertItem(ControlHandle list, int row, int groupId, const std::string& text);
        static bool listViewSetItemText(ControlHandle list, int row, int column, const std::string& text);
        static std::string listViewGetItemText(ControlHandle list, int row, int column);
        static bool listViewDeleteAllItems(ControlHandle list);
        static int listViewGetItemCount(ControlHandle list);
        // The selected row, or -1.
        static int listViewGetSelected(ControlHandle list);
        // Selects and focuses the row (-1 clears).
        static bool listViewSetSelected(ControlHandle list, int row);
        static bool listViewGetOrigin(ControlHandle list, int& x, int& y);
        static bool listViewScroll(ControlHandle list, int dx, int dy);
    };
} // namespace Orvane::Platform
