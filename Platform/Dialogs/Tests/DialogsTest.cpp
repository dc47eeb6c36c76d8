/*
 * Runs one small dialog under scripted, terminal and refusing hosts, then checks what its
 * procedure, its controls and the host saw. A test installs a host with setHost and opens
 * testTemplate, either with dialogBox or with createDialog followed by pumpDialog. The parameter
 * it passes is the address of an SDialogLog, which testDialogProc keeps in the window's user data
 * and fills message by message. The host and the window layer are state of the whole process, so
 * the fixtures reset them between tests. The X11 test takes its keys from a virtual server instead
 * of a script.
 */
#include "Platform/Dialogs/CDialogHost.h"
#include "Platform/Dialogs/CDialogs.h"
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane::Platform;

namespace
{
    // One message as the procedure got it. notify is filled for Notify messages and key for Input
    // messages; otherwise they keep their defaults.
    struct SSeen
    {
        std::uint32_t message = 0;
        std::uintptr_t wParam = 0;
        SNotifyItem notify;
        SRawKeyboard key;
    };

    // What the test dialog's procedure saw, and the parameter it was created with.
    struct SDialogLog
    {
        std::vector<SSeen> seen;
        std::intptr_t parameter = 0;
    };

    // Records messages in the log found through the window's user data. Messages that come before
    // InitDialog, or a dialog created with parameter 0, find no log and get 0 back unrecorded.
    std::intptr_t testDialogProc(WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam)
    {
        if (message == DialogMessages::InitDialog)
        {
            // Must come before the lookup below, so that InitDialog itself is already recorded.
            CWindowLayer::setWindowLongPtr(dialog, WindowLongs::UserData, lParam);
            // Names the dialog as the target of keyboard raw input; the Input messages counted by
            // the tests depend on this registration.
            SRawInputDevice keyboard{1, 6, 0, dialog};
            CWindowLayer::registerRawInputDevices(&keyboard, 1);
        }
        auto* log = reinterpret_cast<SDialogLog*>(CWindowLayer::getWindowLongPtr(dialog, WindowLongs::UserData));
        if (log == nullptr)
        {
            return 0;
        }
        SSeen seen;
        seen.message = message;
        seen.wParam = wParam;
        if (message == DialogMessages::InitDialog)
        {
            log->parameter = lParam;
        }
        if (message == DialogMessages::Notify)
        {
            // Copied by value, because the log is read long after the sender's structure may be
            // gone.
            seen.notify = *reinterpret_cast<const SNotifyItem*>(lParam);
        }
        if (message == Messages::Input)
        {
            SRawInput record;
            std::uint32_t size = sizeof(record);
            CWindowLayer::getRawInputData(lParam, RawInputData, &record, &size, sizeof(SRawInputHeader));
            seen.key = record.keyboard;
        }
        // Recorded before endDialog runs, so the closing command stands ahead of whatever messages
        // ending the dialog causes.
        log->seen.push_back(seen);
        // The low word of wParam is the control id and the high word the notification code. A
        // change in edit 10 has low word 10 and passes by, while "press 1" has low word 1 and ends
        // the dialog with result 1.
        if (message == DialogMessages::Command && (wParam & 0xFFFF) <= 2)
        {
            CDialogs::endDialog(dialog, static_cast<std::intptr_t>(wParam & 0xFFFF));
            return 1;
        }
        return message == DialogMessages::InitDialog ? 1 : 0;
    }

    // The scripts and the terminal answers rely on these ids and on this order: the terminal menu
    // numbers its choices by position, so moving a control changes which number reaches it.
    SDialogTemplate testTemplate()
    {
        SDialogTemplate dialog;
        dialog.resourceId = 900;
        dialog.caption = "Test dialog";
        dialog.width = 200;
        dialog.height = 100;
        auto add = [&](int id, TControlKind kind, const char* text, std::uint32_t style = 0, const char* label = "")
        { dialog.controls.push_back(dialogControl(id, kind, text, style, SRect(), label)); };
        add(10, TControlKind::Edit, "", 0, "Name:");
        add(11, TControlKind::Edit, "", ControlStyles::EditPassword, "Password:");
        add(12, TControlKind::CheckBox, "Remember");
        add(13, TControlKind::DropDownList, "", 0, "Colour:");
        add(14, TControlKind::TrackBar, "", 0, "Volume:");
        add(15, TControlKind::ListView, "", ControlStyles::ListReport);
        add(16, TControlKind::Static, "status");
        add(DialogIds::Ok, TControlKind::DefaultPushButton, "OK");
        add(DialogIds::Cancel, TControlKind::PushButton, "Cancel");
        return dialog;
    }

    // Keeps the whole wParam, so a comparison covers the notification code as well as the control
    // id, and the order in which they came.
    std::vector<std::uint32_t> commandsOf(const SDialogLog& log)
    {
        std::vector<std::uint32_t> commands;
        for (const SSeen& seen : log.seen)
        {
            if (seen.message == DialogMessages::Command)
            {
                commands.push_back(static_cast<std::uint32_t>(seen.wParam));
            }
        }
        return commands;
    }

    class DialogsTest : public ::testing::Test
    {
    protected:
        // Passes too when the layer is already headless, whatever selectHeadless returns then.
        void SetUp() override { ASSERT_TRUE(CWindowLayer::selectHeadless() || CWindowLayer::isHeadless()); }
        // With no host set, the next use of CDialogs chooses one afresh, so a used script does not
        // leak into the next test.
        void TearDown() override { CDialogs::setHost(nullptr); }

        // Returns the host it installs, so the test can still read its errors, record and
        // remaining steps after the dialog is gone.
        std::shared_ptr<CScriptedDialogHost> script(const std::string& steps)
        {
            auto host = std::make_shared<CScriptedDialogHost>(steps);
            CDialogs::setHost(host);
            return host;
        }
    };
} // namespace

// Follows a modal run from start to end: InitDialog prepares the controls, the script sets them
// one by one, and the Ok command reads them back before testDialogProc ends the dialog.
TEST_F(DialogsTest, ScriptedRunSetsControlsSendsTheirCommandsAndEndsWithTheButtonsCode)
{
    auto host = script("set 10 pilot one\nset 11 s3cret\nset 12 1\nset 13 1\nset 14 140\npress 1\n");
    SDialogLog log;
    // The procedure fills the list when it starts: the script's values come after.
    const std::intptr_t result = CDialogs::dialogBox(
        testTemplate(), 0,
        [](WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t
        {
            if (message == DialogMessages::InitDialog)
            {
                // Two entries must exist before "set 13 1" can select index 1, which is "Green".
                const ControlHandle combo = CDialogs::getDlgItem(dialog, 13);
                CDialogs::comboInsertString(combo, -1, "Red");
                CDialogs::comboInsertString(combo, -1, "Green");
                // With the range 0 to 100, the script's "set 14 140" is held at 100, as the Ok
                // branch checks.
                CDialogs::trackBarSetRange(CDialogs::getDlgItem(dialog, 14), 0, 100);
            }
            if (message == DialogMessages::Command && (wParam & 0xFFFF) == DialogIds::Ok)
            {
                // What the procedure reads before the dialog goes.
                auto* log =
                    reinterpret_cast<SDialogLog*>(CWindowLayer::getWindowLongPtr(dialog, WindowLongs::UserData));
                // A marker for the moment the Ok command was handled. It is not a Command message,
                // so commandsOf leaves it out.
                log->seen.push_back({0xFFFF, 0, {}, {}});
                EXPECT_EQ(CDialogs::getDlgItemText(dialog, 10, 1020), "pilot one");
                EXPECT_EQ(CDialogs::getDlgItemText(dialog, 11, 1020), "s3cret");
                EXPECT_TRUE(CDialogs::isDlgButtonChecked(dialog, 12));
                EXPECT_EQ(CDialogs::comboGetCurSel(CDialogs::getDlgItem(dialog, 13)), 1);
                EXPECT_EQ(CDialogs::trackBarGetPos(CDialogs::getDlgItem(dialog, 14)), 100);
            }
            // Called last, since for Ok it ends the dialog; the reads above need the controls
            // still in place.
            return testDialogProc(dialog, message, wParam, lParam);
        },
        reinterpret_cast<std::intptr_t>(&log));

    EXPECT_EQ(result, DialogIds::Ok);
    EXPECT_EQ(log.parameter, reinterpret_cast<std::intptr_t>(&log));
    EXPECT_TRUE(host->getErrors().empty());
    EXPECT_EQ(host->getRemainingSteps(), 0u);
    // In script order, with the notification code in the high word. The track bar has no entry:
    // setting control 14 sends no Command message.
    const std::vector<std::uint32_t> expected = {
        Notifications::EditChange << 16 | 10, Notifications::EditChange << 16 | 11,
        Notifications::ButtonClicked << 16 | 12, Notifications::ComboSelectionChange << 16 | 13, DialogIds::Ok};
    EXPECT_EQ(commandsOf(log), expected);
    ASSERT_FALSE(log.seen.empty());
    // dialogBox destroys the window before it returns, and the user data can still be read during
    // that last message.
    EXPECT_EQ(log.seen.back().message, Messages::Destroy);

    // The record holds every change; the password edit's value never appears.
    bool sawName = false;
    bool sawPassword = false;
    for (const SControlChange& change : host->getRecord())
    {
        EXPECT_EQ(change.value.find("s3cret"), std::string::npos);
        sawName = sawName || (change.controlId == 10 && change.value == "pilot one" && !change.password);
        // The mask has eight stars although "s3cret" has six characters, so the record does not
        // give away the length either.
        sawPassword = sawPassword || (change.controlId == 11 && change.password && change.value == "********");
        EXPECT_EQ(change.caption, "Test dialog");
    }
    EXPECT_TRUE(sawName);
    EXPECT_TRUE(sawPassword);
}

// Runs the same dialog under one host after another. -1 means that it was never created; Cancel
// means that it ran and the host gave up or closed it.
TEST_F(DialogsTest, DialogsEndWithoutAUserAsTheirHostDecides)
{
    struct SCase
    {
        const char* name;
        std::shared_ptr<IDialogHost> host;
        std::intptr_t result;
    };
    // The checks after the loop pick entries 2 and 5 by index, so a new case belongs at the end.
    const SCase cases[] = {
        {"no host: the dialog cannot be created", std::make_shared<CNoDialogHost>(), -1},
        {"script used up: cancelled", std::make_shared<CScriptedDialogHost>("set 10 a\n"), DialogIds::Cancel},
        {"step on a missing control: cancelled", std::make_shared<CScriptedDialogHost>("press 77\npress 1\n"),
         DialogIds::Cancel},
        {"close: the cancel command", std::make_shared<CScriptedDialogHost>("close\n"), DialogIds::Cancel},
        {"a label takes no value", std::make_shared<CScriptedDialogHost>("set 16 x\npress 1\n"), DialogIds::Cancel},
        {"a disabled edit takes no text", std::make_shared<CScriptedDialogHost>("set 11 hunter2\npress 1\n"),
         DialogIds::Cancel},
    };
    for (const SCase& c : cases)
    {
        CDialogs::setHost(c.host);
        SDialogLog log;
        // The password edit is disabled.
        const DialogProc proc = [](WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) -> std::intptr_t
        {
            // Disabled in all the cases, but it matters just for the last one, whose script sets
            // control 11.
            if (message == DialogMessages::InitDialog)
            {
                CDialogs::enableControl(CDialogs::getDlgItem(dialog, 11), false);
            }
            return testDialogProc(dialog, message, wParam, lParam);
        };
        EXPECT_EQ(CDialogs::dialogBox(testTemplate(), 0, proc, reinterpret_cast<std::intptr_t>(&log)), c.result)
            << c.name;
    }
    // The same refusal for a modeless dialog shows as handle 0, not as -1.
    CDialogs::setHost(std::make_shared<CNoDialogHost>());
    EXPECT_EQ(CDialogs::createDialog(testTemplate(), 0, testDialogProc, 0), 0u);

    // The cast holds because entry 2 was made as a CScriptedDialogHost; the table keeps only the
    // interface pointer.
    auto* failing = static_cast<CScriptedDialogHost*>(cases[2].host.get());
    // One error, because the run stops at the failed step: had "press 1" still been carried out,
    // the result would have been Ok.
    ASSERT_EQ(failing->getErrors().size(), 1u);
    EXPECT_NE(failing->getErrors()[0].find("press 77"), std::string::npos);
    // A refused value is not repeated in the error: it may be a password.
    auto* refused = static_cast<CScriptedDialogHost*>(cases[5].host.get());
    ASSERT_EQ(refused->getErrors().size(), 1u);
    EXPECT_EQ(refused->getErrors()[0], "set 11: the control takes no input now");
}

// Drives a dialog without a modal loop: the test itself calls pumpDialog, which takes the script's
// steps and delivers the messages to the procedure.
TEST_F(DialogsTest, ModelessDialogTakesRawKeysMouseButtonsAndListDoubleClicksThroughItsQueue)
{
    // A key step gives make code, flags and virtual key. Flags 2 is E0 and flags 3 is E0 with
    // Break, so the first two steps press and release the same key.
    auto host = script("key 71 2 36\nkey 71 3 36\nmouse 1 down\nmouse 5 up\ndblclick 15 1 2\nselect 15 0\n");
    SDialogLog log;
    const WindowHandle dialog =
        CDialogs::createDialog(testTemplate(), 0, testDialogProc, reinterpret_cast<std::intptr_t>(&log));
    ASSERT_NE(dialog, 0u);
    const ControlHandle list = CDialogs::getDlgItem(dialog, 15);
    // Three columns and two rows are the least that "dblclick 15 1 2" needs, as it names row 1 and
    // column 2, both counted from 0.
    CDialogs::listViewInsertColumn(list, 0, "Name", 100);
    CDialogs::listViewInsertColumn(list, 1, "Key", 100);
    CDialogs::listViewInsertColumn(list, 2, "Other", 100);
    for (int row = 0; row < 2; ++row)
    {
        CDialogs::listViewInsertItem(list, row, -1, "row" + std::to_string(row));
    }
    EXPECT_EQ(CDialogs::getActiveDialog(), 0u) << "hidden dialogs take no input";
    CWindowLayer::showWindow(dialog, ShowCommands::Normal);
    CWindowLayer::setFocus(dialog);
    EXPECT_EQ(CDialogs::getActiveDialog(), dialog);
    // The limit of twelve passes makes a step that never completes fail the checks below instead
    // of hanging the test.
    for (int pass = 0; pass < 12 && host->getRemainingSteps() > 0; ++pass)
    {
        CDialogs::pumpDialog(dialog);
    }
    // One more pump after the steps have run out, for messages that the last one may have left in
    // the queue.
    CDialogs::pumpDialog(dialog);

    std::vector<SSeen> keys;
    std::vector<std::uint32_t> buttons;
    SNotifyItem doubleClick;
    for (const SSeen& seen : log.seen)
    {
        if (seen.message == Messages::Input)
        {
            keys.push_back(seen);
        }
        if (seen.message == Messages::LButtonDown || seen.message == Messages::XButtonUp)
        {
            // Turns both messages into one number: a left press is 1, an X button is 4 plus the
            // high word of wParam. "mouse 5 up" carries 2 there and so gives 6.
            buttons.push_back(seen.message == Messages::XButtonUp ? 4u + static_cast<std::uint32_t>(seen.wParam >> 16)
                                                                  : 1u);
        }
        if (seen.message == DialogMessages::Notify)
        {
            // Keeps the last Notify, so the checks below also require that the later "select" step
            // sends none.
            doubleClick = seen.notify;
        }
    }
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key.makeCode, 71);
    EXPECT_EQ(keys[0].key.flags, RawFlags::E0);
    EXPECT_EQ(keys[0].key.virtualKey, 36);
    EXPECT_EQ(keys[1].key.flags, RawFlags::E0 | RawFlags::Break);
    EXPECT_EQ(buttons, (std::vector<std::uint32_t>{1u, 6u}));
    EXPECT_EQ(doubleClick.code, Notifications::DoubleClick);
    EXPECT_EQ(doubleClick.from, list);
    EXPECT_EQ(doubleClick.item, 1);
    EXPECT_EQ(doubleClick.subItem, 2);
    // The double click was on row 1, so row 0 here comes from the "select" step that follows it.
    EXPECT_EQ(CDialogs::listViewGetSelected(list), 0);

    // Disabled, the dialog is not the active one; ending a modeless dialog hides it.
    CDialogs::enableWindow(dialog, false);
    EXPECT_EQ(CDialogs::getActiveDialog(), 0u);
    CDialogs::enableWindow(dialog, true);
    // Ending a modeless dialog hides it and marks it as ended, but its window lives on until
    // destroyWindow.
    CDialogs::endDialog(dialog, 5);
    EXPECT_FALSE(CWindowLayer::isWindowVisible(dialog));
    EXPECT_TRUE(CDialogs::isDialogEnded(dialog));
    CWindowLayer::destroyWindow(dialog);
    EXPECT_FALSE(CDialogs::isDialog(dialog));
    // The controls go with their dialog: the old list handle no longer finds anything.
    EXPECT_EQ(CDialogs::getControl(list), nullptr);
}

// The last argument of getDlgItemText is a limit in UTF-16 units, while the text goes in and comes
// out as UTF-8.
TEST_F(DialogsTest, ItemTextIsCutAtWholeCharactersOfUtf16)
{
    script("");
    const WindowHandle dialog = CDialogs::createDialog(testTemplate(), 0, testDialogProc, 0);
    ASSERT_NE(dialog, 0u);
    // "a", e-acute (one unit), a G clef (two units).
    CDialogs::setDlgItemText(dialog, 10, "a\xC3\xA9\xF0\x9D\x84\x9E");
    EXPECT_EQ(CDialogs::getDlgItemText(dialog, 10, 2), "a\xC3\xA9");
    // Three units would cut the clef's surrogate pair in half, so the text stops after two units,
    // the same as with limit 2. Four units hold all of it.
    EXPECT_EQ(CDialogs::getDlgItemText(dialog, 10, 3), "a\xC3\xA9");
    EXPECT_EQ(CDialogs::getDlgItemText(dialog, 10, 4), "a\xC3\xA9\xF0\x9D\x84\x9E");
    CWindowLayer::destroyWindow(dialog);
}

namespace
{
    // A pseudo-terminal whose far side the host reads as its terminal.
    class CPseudoTerminal
    {
    public:
        // If a step fails, m_slave stays -1 and isOpen reports false. O_NOCTTY keeps the new
        // terminal from becoming the controlling terminal of the test process.
        CPseudoTerminal()
        {
            m_master = posix_openpt(O_RDWR | O_NOCTTY);
            if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            {
                m_slave = open(ptsname(m_master), O_RDWR | O_NOCTTY);
            }
            if (m_master >= 0)
            {
                // A blocking read would hold waitFor past its deadline when the host writes
                // nothing.
                fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
            }
        }
        ~CPseudoTerminal()
        {
            if (m_slave >= 0)
            {
                close(m_slave);
            }
            if (m_master >= 0)
            {
                close(m_master);
            }
        }

        bool isOpen() const { return m_slave >= 0; }
        int getSlave() const { return m_slave; }

        // Reads what the terminal shows until the text appears (five seconds at most).
        bool waitFor(const std::string& text)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < end)
            {
                char buffer[256];
                // With nothing to read this gives -1, and the loop sleeps briefly and tries again.
                const ssize_t got = read(m_master, buffer, sizeof(buffer));
                if (got > 0)
                {
                    m_shown.append(buffer, static_cast<std::size_t>(got));
                }
                // Searches all the text gathered so far, since a prompt can arrive split over two
                // reads.
                if (m_shown.find(text, m_searchFrom) != std::string::npos)
                {
                    // Moves past the match, so that the next wait for "Choice: " needs a new menu
                    // and is not met by the one already answered.
                    m_searchFrom = m_shown.find(text, m_searchFrom) + text.size();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return false;
        }

        // The negation uses the result of write, which keeps compilers quiet where a bare void
        // cast would not.
        void type(const std::string& text) { (void)!write(m_master, text.data(), text.size()); }
        // waitFor appends to this string without a lock, so read it only once the thread that
        // waits has been joined.
        const std::string& getShown() const { return m_shown; }

    private:
        int m_master = -1;
        int m_slave = -1;
        std::string m_shown;
        std::size_t m_searchFrom = 0;
    };
} // namespace

// The dialog runs on the test's thread while a second thread plays the person at the other end of
// the pseudo-terminal.
TEST_F(DialogsTest, TerminalHostPromptsThroughMenusAndReadsThePasswordWithoutEcho)
{
    CPseudoTerminal terminal;
    if (!terminal.isOpen())
    {
        GTEST_SKIP() << "no pseudo-terminal";
    }
    CDialogs::setHost(std::make_shared<CTerminalDialogHost>(terminal.getSlave(), terminal.getSlave()));
    // The person answers each prompt once it shows, as a person would.
    std::thread person(
        [&]
        {
            // Choices count from 1: 1 is Name, 2 Password, 4 the colour list and 7 OK, which is
            // the eighth control of the template, so one before it has no number. Items count from
            // 0: answer 1 selects "Green".
            const std::pair<const char*, const char*> answers[] = {
                {"Choice: ", "1\n"}, {"Name: ", "ace\n"}, {"Choice: ", "2\n"}, {"Password: ", "hunter2\n"},
                {"Choice: ", "4\n"}, {"Item: ", "1\n"},   {"Choice: ", "7\n"},
            };
            for (const auto& [prompt, answer] : answers)
            {
                if (!terminal.waitFor(prompt))
                {
                    // Stops at the first prompt that does not show in time, since later answers
                    // would go to the wrong questions.
                    return;
                }
                terminal.type(answer);
            }
        });
    SDialogLog log;
    const std::intptr_t result = CDialogs::dialogBox(
        testTemplate(), 0,
        [](WindowHandle dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t
        {
            if (message == DialogMessages::InitDialog)
            {
                CDialogs::comboInsertString(CDialogs::getDlgItem(dialog, 13), -1, "Red");
                CDialogs::comboInsertString(CDialogs::getDlgItem(dialog, 13), -1, "Green");
            }
            if (message == DialogMessages::Command && (wParam & 0xFFFF) == DialogIds::Ok)
            {
                EXPECT_EQ(CDialogs::getDlgItemText(dialog, 10, 1020), "ace");
                EXPECT_EQ(CDialogs::getDlgItemText(dialog, 11, 1020), "hunter2");
                EXPECT_EQ(CDialogs::comboGetCurSel(CDialogs::getDlgItem(dialog, 13)), 1);
            }
            return testDialogProc(dialog, message, wParam, lParam);
        },
        reinterpret_cast<std::intptr_t>(&log));
    // Must come before getShown, because the thread was still adding to the shown text.
    person.join();
    EXPECT_EQ(result, DialogIds::Ok);
    // Collects output that arrived after the thread's last read; the result does not matter here.
    terminal.waitFor("\n");
    const std::string& shown = terminal.getShown();
    EXPECT_NE(shown.find("== Test dialog =="), std::string::npos);
    EXPECT_NE(shown.find("ace"), std::string::npos) << "the login is echoed";
    EXPECT_EQ(shown.find("hunter2"), std::string::npos) << shown;
    // The menu shows one star per character, seven for "hunter2", unlike the record of the
    // scripted host.
    EXPECT_NE(shown.find("Password: [*******]"), std::string::npos) << shown;
}

namespace
{
    // Shares one X server among its tests, since it is started and stopped with the suite.
    // TearDown drops the host before it switches the layer back to headless.
    class DialogsX11Test : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { s_server = new Testing::CXvfbServer(); }
        static void TearDownTestSuite()
        {
            delete s_server;
            s_server = nullptr;
        }
        void TearDown() override
        {
            CDialogs::setHost(nullptr);
            CWindowLayer::selectHeadless();
        }
        static Testing::CXvfbServer* s_server;
    };
    Testing::CXvfbServer* DialogsX11Test::s_server = nullptr;
} // namespace

// Opens a second connection to the server and fakes keys there, so they reach the dialog's window
// by the same way as real ones.
TEST_F(DialogsX11Test, KeysPressedOnTheServerReachTheDialogAsRawReports)
{
    if (!s_server->isRunning())
    {
        GTEST_SKIP() << "no X server: " << s_server->getError();
    }
    ASSERT_TRUE(CWindowLayer::selectX11(s_server->getDisplayName().c_str()));
    Display* display = XOpenDisplay(s_server->getDisplayName().c_str());
    ASSERT_NE(display, nullptr);
    // A long wait keeps a step pending, so the script does not run out while the test waits for
    // the keys.
    auto host = std::make_shared<CScriptedDialogHost>("wait 100000\n");
    CDialogs::setHost(host);
    SDialogLog log;
    const WindowHandle dialog =
        CDialogs::createDialog(testTemplate(), 0, testDialogProc, reinterpret_cast<std::intptr_t>(&log));
    ASSERT_NE(dialog, 0u);
    CWindowLayer::showWindow(dialog, ShowCommands::Normal);
    CWindowLayer::setFocus(dialog);

    // Messages move only while the dialog is pumped, so waiting means pumping. Returns whether the
    // condition held at the end, even if the ten seconds ran out.
    auto pumpUntil = [&](auto done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && !done())
        {
            CDialogs::pumpDialog(dialog);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // The server sends keys to the window in focus, so faking them earlier could lose them.
    ASSERT_TRUE(pumpUntil([&] { return CWindowLayer::getFocus() == dialog; }));
    // Home of the separate cluster (an e0 key), then Home of the keypad with Num Lock off.
    for (const unsigned int keysym : {0xFF50u, 0xFF95u})
    {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
    // Xlib buffers requests; without the flush the fake keys could stay in this process while the
    // loop below waits.
    XFlush(display);
    std::vector<SRawKeyboard> keys;
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            // Rebuilt from the log on each try. Four entries are a press and a release for two
            // keys, which the indexes below rely on.
            keys.clear();
            for (const SSeen& seen : log.seen)
            {
                if (seen.message == Messages::Input)
                {
                    keys.push_back(seen.key);
                }
            }
            return keys.size() >= 4;
        }));
    EXPECT_EQ(keys[0].makeCode, 0x47);
    EXPECT_EQ(keys[0].flags, RawFlags::E0);
    EXPECT_EQ(keys[0].virtualKey, 0x24);
    EXPECT_EQ(keys[2].makeCode, 0x47);
    // Both keys have make code 0x47 (71); only the E0 flag tells the separate Home key from the
    // one on the keypad.
    EXPECT_EQ(keys[2].flags, 0);
    EXPECT_EQ(keys[3].flags, RawFlags::Break);
    CWindowLayer::destroyWindow(dialog);
    XCloseDisplay(display);
}

// Clears the host before each part, so that CDialogs has to choose again under the changed
// conditions.
TEST_F(DialogsTest, HostIsChosenFromTheScriptVariableElseTheTerminalElseNone)
{
    CDialogs::setHost(nullptr);
    setenv("ORVANE_DIALOG_SCRIPT", "set 10 from the environment\npress 1\n", 1);
    SDialogLog log;
    EXPECT_EQ(CDialogs::dialogBox(testTemplate(), 0, testDialogProc, reinterpret_cast<std::intptr_t>(&log)),
              DialogIds::Ok);
    EXPECT_NE(dynamic_cast<CScriptedDialogHost*>(CDialogs::getHost().get()), nullptr);
    unsetenv("ORVANE_DIALOG_SCRIPT");
    // Without this the scripted host would stay installed although its variable is gone.
    CDialogs::setHost(nullptr);
    // The outcome depends on how the tests are run: with a terminal as standard input the terminal
    // host is chosen, otherwise the one that refuses dialogs.
    if (isatty(STDIN_FILENO) != 0)
    {
        EXPECT_NE(dynamic_cast<CTerminalDialogHost*>(CDialogs::getHost().get()), nullptr);
        return;
    }
    EXPECT_NE(dynamic_cast<CNoDialogHost*>(CDialogs::getHost().get()), nullptr);
    EXPECT_EQ(CDialogs::dialogBox(testTemplate(), 0, testDialogProc, 0), -1);
}
