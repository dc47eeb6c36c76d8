/*
 * Runs the login dialog without a screen or a player: a scripted host works the controls and a
 * handler collects the message boxes. The run helper starts the dialog with a script and returns
 * its end code, leaving the host, the parameters and the boxes in the fixture for the test to
 * read. The tests cover the checks on login and password, the splitting of host and port, leaving
 * the dialog, the masking of the password and a host that cannot show dialogs.
 */
#include "Client/Launcher/CLoginDialog.h"

#include "Platform/Dialogs/CDialogHost.h"
#include "Platform/Dialogs/CDialogs.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Platform;

namespace
{
    class LoginDialogTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            CWindowLayer::selectHeadless();
            // The handler holds a pointer to this fixture, so TearDown has to remove it before the
            // object goes away.
            CMessageBox::setMessageHandler([this](const char* text, const char* caption)
                                           { m_boxes.push_back(std::string(caption) + ": " + text); });
        }
        void TearDown() override
        {
            CMessageBox::setMessageHandler(nullptr);
            CDialogs::setHost(nullptr);
        }

        // Runs the dialog on a script; answers its end code.
        std::intptr_t run(const std::string& steps)
        {
            m_host = std::make_shared<CScriptedDialogHost>(steps);
            CDialogs::setHost(m_host);
            // Reset before each run, so a value found afterwards was read by this dialog and not
            // by the one before.
            m_parameters = SLoginDialogParameters();
            return runLoginDialog(m_parameters);
        }

        static std::string fill(const std::string& host, const std::string& login, const std::string& password)
        {
            // The script has one step per line: the host, login and password edits, then button 1,
            // which is CONNECT.
            return "set 1001 " + host + "\nset 1002 " + login + "\nset 1003 " + password + "\npress 1\n";
        }

        std::shared_ptr<CScriptedDialogHost> m_host;
        SLoginDialogParameters m_parameters;
        std::vector<std::string> m_boxes;
    };
} // namespace

TEST_F(LoginDialogTest, LoginAndPasswordAreCheckedBeforeTheDialogEnds)
{
    const std::string loginMessage =
        "Korvessa Launcher Failure: Login is invalid: too short, too long, or contains invalid characters";
    // The login must be 3 to 20 bytes long: 2 and 21 are refused, 3 and 20 pass. A space is
    // refused while a tab is accepted. The last case has both fields wrong and expects one box,
    // since the login is checked first.
    struct SCase
    {
        std::string login;
        std::string password;
        // Empty when the dialog ends with CONNECT.
        std::string box;
    };
    const SCase cases[] = {
        {"ab", "pw", loginMessage},
        {std::string(21, 'x'), "pw", loginMessage},
        {"ace pilot", "pw", loginMessage},
        {"abc", "pw", ""},
        {std::string(20, 'x'), "pw", ""},
        {"ace\tpilot", "pw", ""},
        // Bytes, not characters: three e-acutes are six bytes.
        {"\xC3\xA9\xC3\xA9\xC3\xA9", "pw", ""},
        {"ace", "", "Korvessa Launcher Failure: Password is invalid"},
        {"ab", "", loginMessage},
    };
    for (const SCase& c : cases)
    {
        m_boxes.clear();
        // A refusal leaves the dialog open: the player then leaves with EXIT.
        const std::intptr_t result = run(fill("host", c.login, c.password) + "press 2\n");
        if (c.box.empty())
        {
            EXPECT_EQ(result, 1) << c.login;
            EXPECT_TRUE(m_boxes.empty()) << c.login;
            // The closing "press 2" is still unused, which proves that CONNECT itself ended the
            // dialog.
            EXPECT_EQ(m_host->getRemainingSteps(), 1u) << c.login;
        }
        else
        {
            EXPECT_EQ(result, 2) << c.login;
            EXPECT_EQ(m_boxes, std::vector<std::string>{c.box}) << c.login;
        }
        // The block holds what was read either way.
        EXPECT_EQ(std::string(m_parameters.m_login.getBuffer()), c.login);
        EXPECT_EQ(std::string(m_parameters.m_password.getBuffer()), c.password);
        EXPECT_TRUE(m_host->getErrors().empty());
    }
}

TEST_F(LoginDialogTest, PortIsSplitOffTheHostAtTheFirstColon)
{
    struct SCase
    {
        const char* text;
        const char* host;
        int port;
    };
    // The default port 7778 applies only when there is no colon. With a colon the text after it is
    // read as a number: nothing or "x1" gives 0, and "7000:8000" gives 7000.
    const SCase cases[] = {
        {"name:7000", "name", 7000}, {"name", "name", 7778},           {"name:", "name", 0},
        {":7000", "", 7000},         {"name:7000:8000", "name", 7000}, {"name:x1", "name", 0},
    };
    for (const SCase& c : cases)
    {
        ASSERT_EQ(run(fill(c.text, "ace", "pw")), 1) << c.text;
        EXPECT_EQ(std::string(m_parameters.m_host.getBuffer()), c.host) << c.text;
        EXPECT_EQ(m_parameters.m_port, c.port) << c.text;
    }
}

TEST_F(LoginDialogTest, ExitAndClosingEndWithTwoWhateverTheEditsHold)
{
    EXPECT_EQ(run("set 1001 name:7000\nset 1002 ace\nset 1003 pw\npress 2\n"), 2);
    EXPECT_EQ(run("set 1002 x\nclose\n"), 2);
    EXPECT_TRUE(m_boxes.empty());
    // The second run had typed x into the login edit, so an empty login shows that the edit was
    // not read.
    EXPECT_TRUE(m_parameters.m_login.isEmpty()) << "EXIT reads nothing";
}

TEST_F(LoginDialogTest, PasswordEditIsMaskedAndItsTextNeverRecorded)
{
    const SDialogTemplate dialog = LoginDialog::getTemplate();
    EXPECT_EQ(dialog.resourceId, 102);
    EXPECT_EQ(dialog.caption, "Korvessa: connect to remote server");
    ASSERT_EQ(run(fill("name", "ace", "open sesame")), 1);
    EXPECT_EQ(std::string(m_parameters.m_password.getBuffer()), "open sesame");
    bool recordedPassword = false;
    for (const SControlChange& change : m_host->getRecord())
    {
        // A fragment is searched for, so a record holding just part of the text would be caught
        // too.
        EXPECT_EQ(change.value.find("sesame"), std::string::npos);
        recordedPassword = recordedPassword || (change.controlId == 1003 && change.password);
    }
    // Without this an empty record would pass the loop: a change of edit 1003, marked as a
    // password, must have been seen.
    EXPECT_TRUE(recordedPassword);
}

TEST_F(LoginDialogTest, WithoutAUserTheDialogCannotBeCreated)
{
    CDialogs::setHost(std::make_shared<CNoDialogHost>());
    SLoginDialogParameters parameters;
    // -1 differs from the codes 1 and 2 of the buttons, so the caller can tell a dialog that never
    // opened from one that was left.
    EXPECT_EQ(runLoginDialog(parameters), -1);
}
