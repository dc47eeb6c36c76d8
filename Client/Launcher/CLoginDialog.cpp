/*
 * A modal dialog asks for server, login and password and fills a block that the caller owns.
 * runLoginDialog passes the block's address as the creation parameter, and loginDialogProc stores
 * it in the window's user data when the dialog is set up and fetches it again on OK.
 * checkLoginDialog then copies the edits into the block and judges them. A refusal shows a message
 * and leaves the dialog open for another try, so the block's contents count as valid only when the
 * dialog ended with OK.
 */
#include "Client/Launcher/CLoginDialog.h"

#include "Platform/Dialogs/CDialogs.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/CWindowLayer.h"

#include <cstdlib>
#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Platform;

namespace
{
    CString readEdit(WindowHandle dialog, int id)
    {
        const std::string text = CDialogs::getDlgItemText(dialog, id, LoginDialog::C_MAX_TEXT);
        return CString(text.c_str(), static_cast<int>(text.size()), true);
    }

    // Returns false in each case, so a check can show its message and fail in one statement.
    bool refuse(const char* message)
    {
        CMessageBox::showMessage(nullptr, message, LoginDialog::C_FAILURE_CAPTION);
        return false;
    }
} // namespace

SDialogTemplate LoginDialog::getTemplate()
{
    SDialogTemplate dialog;
    dialog.resourceId = C_RESOURCE_ID;
    dialog.caption = "Korvessa: connect to remote server";
    dialog.fontName = "MS Shell Dlg";
    dialog.fontSize = 8;
    dialog.width = 235;
    dialog.height = 121;
    dialog.style = DialogStyles::ModalFrame | DialogStyles::Centered;
    const std::uint32_t edit = ControlStyles::EditAutoHScroll;
    // The identifiers tie this list to the rest: checkLoginDialog reads the edits by them, and
    // loginDialogProc waits for Ok and Cancel. Edits and the CONNECT button end at 228 (112 + 116
    // and 153 + 75), which leaves the same margin of 7 on the right as on the left.
    dialog.controls = {
        dialogControl(C_HOST_EDIT, TControlKind::Edit, "", edit, dialogRect(112, 18, 116, 14),
                      "Server Hostname:", dialogRect(7, 18, 91, 15)),
        dialogControl(C_LOGIN_EDIT, TControlKind::Edit, "", edit, dialogRect(112, 43, 116, 14),
                      "Login:", dialogRect(7, 43, 91, 15)),
        // Masked: the password is never shown.
        dialogControl(C_PASSWORD_EDIT, TControlKind::Edit, "", edit | ControlStyles::EditPassword,
                      dialogRect(112, 68, 116, 14), "Password:", dialogRect(7, 68, 91, 15)),
        dialogControl(DialogIds::Ok, TControlKind::DefaultPushButton, "CONNECT", 0, dialogRect(153, 100, 75, 14)),
        dialogControl(DialogIds::Cancel, TControlKind::PushButton, "EXIT", 0, dialogRect(7, 100, 68, 14)),
    };
    return dialog;
}

bool checkLoginDialog(SLoginDialogParameters* parameters, WindowHandle dialog)
{
    // The edits are copied before they are checked, so a refused attempt leaves its texts in the
    // block until the next OK overwrites them.
    parameters->m_host = readEdit(dialog, LoginDialog::C_HOST_EDIT);
    parameters->m_login = readEdit(dialog, LoginDialog::C_LOGIN_EDIT);
    parameters->m_password = readEdit(dialog, LoginDialog::C_PASSWORD_EDIT);

    const int loginLength = parameters->m_login.getLength();
    // Lengths 3 and 20 are both accepted. A space anywhere in the login refuses it, including one
    // at either end, since nothing is trimmed.
    if (loginLength < 3 || loginLength > 20 || std::strchr(parameters->m_login.getBuffer(), ' ') != nullptr)
    {
        return refuse("Login is invalid: too short, too long, or contains invalid characters");
    }
    if (parameters->m_password.isEmpty())
    {
        return refuse("Password is invalid");
    }
    // Set whatever the block held before, so a host without a colon gets this port.
    parameters->m_port = 7778;
    const char* host = parameters->m_host.getBuffer();
    if (const char* colon = std::strchr(host, ':'))
    {
        // The port has to be read before m_host is assigned, because colon points into the text of
        // the old host.
        parameters->m_port = std::atoi(colon + 1);
        // The shortened copy is built before the assignment replaces the text it is taken from.
        // For "name:7000" the length is 4, the distance from the start to the colon.
        parameters->m_host = CString(host, static_cast<int>(colon - host), parameters->m_host.isUTF8());
    }
    return true;
}

std::intptr_t loginDialogProc(WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message == DialogMessages::InitDialog)
    {
        // Later messages do not carry this pointer, so it is kept with the window for the OK
        // branch.
        CWindowLayer::setWindowLongPtr(dialog, WindowLongs::UserData, lParam);
        return 1;
    }
    if (message != DialogMessages::Command)
    {
        return 0;
    }
    // The low 16 bits of wParam hold the control's identifier, and the high bits hold a
    // notification code that must be masked off.
    const int id = static_cast<int>(wParam & 0xFFFF);
    if (id == DialogIds::Ok)
    {
        auto* parameters =
            reinterpret_cast<SLoginDialogParameters*>(CWindowLayer::getWindowLongPtr(dialog, WindowLongs::UserData));
        // A failed check skips endDialog, which keeps the dialog open with what the player typed.
        if (parameters != nullptr && checkLoginDialog(parameters, dialog))
        {
            CDialogs::endDialog(dialog, DialogIds::Ok);
        }
        // The command counts as handled even when the input was refused.
        return 1;
    }
    if (id == DialogIds::Cancel)
    {
        CDialogs::endDialog(dialog, DialogIds::Cancel);
        return 1;
    }
    return 0;
}

// The block is passed by address, not copied. That works because the call returns after the dialog
// has closed, so the caller's object outlives its use by the procedure.
std::intptr_t runLoginDialog(SLoginDialogParameters& parameters)
{
    return CDialogs::dialogBox(LoginDialog::getTemplate(), 0, loginDialogProc,
                               reinterpret_cast<std::intptr_t>(&parameters));
}
