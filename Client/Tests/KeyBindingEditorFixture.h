/*
 * Runs the key-binding editor without a real desktop: SetUp puts up the kernel, scripted input,
 * the headless window layer and two profile files, and points the "User" alias at a temporary
 * folder. run() builds the profile and its dialog, then loops until the profile says it is done
 * and leaves the dialog open, so that a test can still read cells and mapper state. close() has to
 * come before another run(), which overwrites the dialog handle and the profile pointer; TearDown
 * closes the last editor. The collected messages, questions and skipped waits add up over the runs
 * of one test.
 */
#pragma once
// The key-binding editor opened on a profile of a test user folder, driven as the launcher drives it.

#include "Client/Launcher/CLauncherInputProfile.h"

#include "IKernel/IKernel.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "Platform/Dialogs/CDialogHost.h"
#include "Platform/Dialogs/CDialogs.h"
#include "Platform/Input/TestSupport/CScriptedInputSystem.h"
#include "Platform/Win32/CMessageBox.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KeyBindingEditorTesting
{
    using namespace Orvane::Engine;
    using namespace Orvane::Platform;
    using Orvane::Engine::Testing::CTempFolder;

    // Rows in the order of the profile file.
    enum TRow
    {
        // The values serve as list rows and also as event indices of the mapper, as in
        // getEvent(C_PITCH), so they must follow the Input elements of C_PILOT_PROFILE.
        C_FIRE,
        C_BOOST,
        C_PITCH,
        // Row of the event "Pad", bound to KeyPad7; the event on the key named Home is in row
        // C_NAV.
        C_HOME,
        C_NAV,
        C_ENTER,
    };

    // Only Fire has secondary keys, only Boost a double tap and only Pitch the reverse flag. Fire
    // and Boost name group 0; the other four name no group. Tests compare the saved file with this
    // text exactly.
    const char* const C_PILOT_PROFILE =
        "<InputMapper Version=\"0.0.1.5\"><Settings><MouseSensitivity>5</MouseSensitivity></Settings>"
        "<Group ID=\"0\" Name=\"Flight\"/>"
        "<Input Event=\"Fire\" Keys=\"LeftCtrl+u\" SecKeys=\"Space\" Type=\"ToggleButton\" GroupID=\"0\"/>"
        "<Input Event=\"Boost\" Keys=\"b\" Type=\"ToggleButton\" DoubleTap=\"true\" GroupID=\"0\"/>"
        "<Input Event=\"Pitch\" Keys=\"MouseAxisY\" Type=\"AxisY\" Reverse=\"true\"/>"
        "<Input Event=\"Pad\" Keys=\"KeyPad7\" Type=\"ToggleButton\"/>"
        "<Input Event=\"Nav\" Keys=\"Home\" Type=\"ToggleButton\"/>"
        "<Input Event=\"Enter\" Keys=\"KeyPadEnter\" Type=\"ToggleButton\"/>"
        "</InputMapper>";

    // Both events use the key j, so saving this profile runs into the conflict question.
    const char* const C_CLASH_PROFILE = "<InputMapper Version=\"0.0.1.5\">"
                                        "<Input Event=\"Jump\" Keys=\"j\" Type=\"ToggleButton\"/>"
                                        "<Input Event=\"Shoot\" Keys=\"j\" Type=\"ToggleButton\"/>"
                                        "</InputMapper>";

    class KeyBindingEditorFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            IKernel::install();
            m_input = Input::Testing::CScriptedInputSystem::install();
            CWindowLayer::selectHeadless();
            // The alias outlives the fixture, so its old value is kept for TearDown to put back.
            m_savedUser = CFileUtils::getAlias("User");
            CFileUtils::setAlias("User", CString(m_folder.path().c_str()));
            std::filesystem::create_directories(m_folder / "Profiles");
            Orvane::Engine::Testing::writeText(m_folder / "Profiles/Pilot.xml", C_PILOT_PROFILE);
            Orvane::Engine::Testing::writeText(m_folder / "Profiles/Clash.xml", C_CLASH_PROFILE);
            // Both handlers capture this fixture, so TearDown has to remove them before the object
            // goes away.
            CMessageBox::setMessageHandler([this](const char* text, const char* caption)
                                           { m_boxes.push_back(std::string(caption) + ": " + text); });
            CMessageBox::setAnswerHandler(
                [this](const char* text, const char* caption)
                {
                    // The question is recorded before it is answered; m_answer is read at that
                    // moment, so a test sets it before run().
                    m_questions.push_back(std::string(caption) + ": " + text);
                    return m_answer;
                });
        }

        void TearDown() override
        {
            // The editor goes first, while the host, the window layer's handlers and the kernel it
            // was built on are still in place.
            close();
            CDialogs::setHost(nullptr);
            CMessageBox::setMessageHandler(nullptr);
            CMessageBox::setAnswerHandler(nullptr);
            CFileUtils::setAlias("User", m_savedUser);
            Input::Testing::CScriptedInputSystem::uninstall();
            IKernel::uninstall();
        }

        // Opens the editor as the launcher does and runs the launcher's loop on the script until the editor is
        // done; a script that runs out cancels the editor. The loop's and the capture's waits are skipped unless
        // m_realSleep is set.
        void run(const std::string& steps, const char* name = "Pilot")
        {
            run(std::make_shared<Orvane::Platform::CScriptedDialogHost>(steps), name);
        }

        // Takes a ready host, so that a test can pass a subclass that adds its own input to the
        // script.
        void run(std::shared_ptr<Orvane::Platform::CScriptedDialogHost> host, const char* name = "Pilot")
        {
            using namespace Orvane::Platform;
            m_host = std::move(host);
            CDialogs::setHost(m_host);
            Orvane::Engine::CArray<Orvane::Engine::CString> joysticks;
            // Four empty identifiers: no slot names a controller.
            for (int slot = 0; slot < 4; ++slot)
            {
                joysticks.add(Orvane::Engine::CString());
            }
            m_profile = new CLauncherInputProfile(name, joysticks);
            if (!m_realSleep)
            {
                // Records the length of each wait instead of waiting, which lets a test count
                // them: 500 entries of 10 stand for five seconds.
                m_profile->setSleepFunction([this](std::uint32_t milliseconds) { m_slept.push_back(milliseconds); });
            }
            // The profile pointer travels to the dialog procedure as the creation parameter.
            m_dialog =
                CDialogs::createDialog(KeyBindingDialog::getTemplate(), 0, &CLauncherInputProfile::keyBindingDialogProc,
                                       reinterpret_cast<std::intptr_t>(m_profile));
            // A failed ASSERT leaves only run(), not the calling test, which then goes on with a
            // zero dialog handle.
            ASSERT_NE(m_dialog, 0u);
            CWindowLayer::showWindow(m_dialog, ShowCommands::Normal);
            CWindowLayer::setFocus(m_dialog);
            // The limit turns an editor that never finishes into a failed check below instead of a
            // hang. With real waits, 1000 passes of at least 5 ms give it five seconds or more.
            for (int pass = 0; pass < 1000 && !m_profile->isDone(); ++pass)
            {
                if (m_realSleep)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                m_profile->update(m_dialog);
                m_profile->getCaptureWindow()->processMessages();
                CDialogs::pumpDialog(m_dialog);
            }
            EXPECT_TRUE(m_profile->isDone());
            // The message part is evaluated only when the check fails, so index 0 is not read from
            // an empty list.
            EXPECT_TRUE(m_host->getErrors().empty()) << m_host->getErrors()[0];
        }

        void close()
        {
            // Both members are cleared as they are let go, so the call from TearDown after an
            // explicit close() skips these two blocks.
            if (m_dialog != 0)
            {
                // Cleared before the window is destroyed, so messages sent during the destruction
                // find no profile pointer there.
                CWindowLayer::setWindowLongPtr(m_dialog, WindowLongs::UserData, 0);
                CWindowLayer::destroyWindow(m_dialog);
                m_dialog = 0;
            }
            // Read before the release, because the profile must not be used after it; only the
            // handle is needed for the last check.
            const WindowHandle capture = m_profile != nullptr ? m_profile->getCaptureWindow()->getHandle() : 0;
            if (m_profile != nullptr)
            {
                m_profile->release();
                m_profile = nullptr;
            }
            // The capture window closes through the messages it posted as it went, as the launcher's loop
            // would dispatch them.
            SMessage message;
            while (CWindowLayer::peekMessage(message, 0, 0, 0, true))
            {
                CWindowLayer::dispatchMessage(message);
            }
            // Destroying the editor lets the capture window go.
            EXPECT_FALSE(capture != 0 && CWindowLayer::isWindow(capture));
        }

        // Columns are 0 event name, 1 primary keys, 2 secondary keys, 3 current value, 4 type and
        // 5 reverse flag.
        std::string cell(int row, int column) const
        {
            return CDialogs::listViewGetItemText(CDialogs::getDlgItem(m_dialog, KeyBindingDialog::C_LIST), row, column);
        }

        // Formats the codes with the mapper's own key names, so expectations do not spell them
        // out. Needs the profile, so call it between run() and close().
        std::string keys(std::initializer_list<TKeyCode> codes) const
        {
            CArray<TKeyCode> list;
            for (const TKeyCode code : codes)
            {
                list.add(code);
            }
            return m_profile->getMapper()->getKeyCodeNames().keysToString(list, "+").getBuffer();
        }

        // The values the script's run gave one control, in order.
        std::vector<std::string> recorded(int controlId) const
        {
            std::vector<std::string> values;
            for (const SControlChange& change : m_host->getRecord())
            {
                // Other kinds of change, such as "cell", are left out.
                if (change.controlId == controlId && change.what == "text")
                {
                    values.push_back(change.value);
                }
            }
            return values;
        }

        std::shared_ptr<Input::Testing::CScriptedInputSystem> m_input;
        CTempFolder m_folder;
        CString m_savedUser;
        std::shared_ptr<CScriptedDialogHost> m_host;
        // Set by run() and released by close(); null outside that span.
        CLauncherInputProfile* m_profile = nullptr;
        WindowHandle m_dialog = 0;
        std::vector<std::string> m_boxes;
        std::vector<std::string> m_questions;
        std::vector<std::uint32_t> m_slept;
        // The answer to each question: false stands for Cancel, true for Ok.
        bool m_answer = false;
        // Set when the keys come from outside the script and need real time to arrive.
        bool m_realSleep = false;
    };
} // namespace KeyBindingEditorTesting
