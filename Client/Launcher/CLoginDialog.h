#pragma once

#include "IKernel/Types/CString.h"
#include "Platform/Dialogs/DialogTypes.h"

#include <cstdint>

// What the login dialog asks for; built and owned by the program entry, handed to the dialog as its
// creation parameter and kept in the dialog window's user data.
struct SLoginDialogParameters
{
    Orvane::Engine::CString m_host;
    Orvane::Engine::CString m_login;
    Orvane::Engine::CString m_password;
    std::int32_t m_port = 7778;
};

namespace LoginDialog
{
    inline constexpr int C_RESOURCE_ID = 102;
    inline constexpr int C_HOST_EDIT = 1001;
    inline constexpr int C_LOGIN_EDIT = 1002;
    inline constexpr int C_PASSWORD_EDIT = 1003;
    // Edits are read up to this many UTF-16 characters.
    inline constexpr std::size_t C_MAX_TEXT = 1020;
    inline constexpr const char* C_FAILURE_CAPTION = "Korvessa Launcher Failure";

    // The dialog "Korvessa: connect to remote server": host, login and password edits, "CONNECT" (OK) and
    // "EXIT" (cancel).
    Orvane::Platform::SDialogTemplate getTemplate();
} // namespace LoginDialog

// The login dialog's procedure: OK ends with 1 once the input passes checkLoginDialog, cancel with 2.
std::intptr_t loginDialogProc(Orvane::Platform::WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam);

// Copies the three edits into the block, checks the login and the password (a refusal is a message box and
// false) and splits the port off the host ("name:7000"; 7778 without a colon).
bool checkLoginDialog(SLoginDialogParameters* parameters, Orvane::Platform::WindowHandle dialog);

// Runs the dialog modally on the block: 1 with the block filled, 2 when the player leaves, -1 when the
// dialog cannot be created.
std::intptr_t runLoginDialog(SLoginDialogParameters& parameters);
