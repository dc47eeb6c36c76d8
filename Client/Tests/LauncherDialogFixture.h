/*
 * Runs the launcher from opening to end code on a made-up machine, with the process-wide state it
 * reads replaced in SetUp and put back in TearDown. A test adjusts m_settings, calls run() with a
 * script, then reads the stored values from m_parameters and the display from the host's turns.
 * The turns are copies taken before each step, because the launcher has already ended when run()
 * returns. Each run gets a new host and parameter block, while m_boxes and m_slept keep growing
 * until the test clears them.
 */
#pragma once
// The launcher run through the dialog layer's scripted host on a test user folder with six profiles, two headless
// monitors and one scripted game pad; the host keeps what the active dialog showed at each of its turns.

#include "Client/Launcher/CLauncherDialog.h"

#include "Client/Tests/KeyBindingEditorFixture.h"
#include "Common/Game/CGameSettings.h"
#include "IRenderer/Windows/CWindowManager.h"
#include "Platform/Window/CDisplayLayer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace LauncherDialogTesting
{
    using namespace Orvane::Engine;
    using namespace Orvane::Platform;
    using Orvane::Engine::Testing::CTempFolder;

    // What the active dialog showed at one turn of the host, and the launcher's own state then.
    struct STurn
    {
        // Empty, like the controls, at a turn without an active dialog.
        std::string caption;
        // Full copies by control id, so later changes do not alter an earlier turn.
        std::map<int, SControlState> controls;
        // These two describe the launcher even when another dialog is the active one.
        bool launcherVisible = false;
        bool launcherEnabled = false;
    };

    class CLauncherHost : public CScriptedDialogHost
    {
    public:
        using CScriptedDialogHost::CScriptedDialogHost;

        bool takeTurn(WindowHandle active) override
        {
            // The first active dialog is taken for the launcher and kept, so its state can still
            // be asked for while the editor is active.
            m_launcher = m_launcher == 0 ? active : m_launcher;
            STurn turn;
            if (active != 0)
            {
                turn.caption = CWindowLayer::getWindowText(active);
                for (const ControlHandle control : CDialogs::getControls(active))
                {
                    const SControlState& state = *CDialogs::getControl(control);
                    turn.controls[state.description.id] = state;
                }
            }
            turn.launcherVisible = CWindowLayer::isWindowVisible(m_launcher);
            turn.launcherEnabled = CDialogs::isWindowEnabled(m_launcher);
            // Stored before the base class plays the next step, so a turn shows the state its step
            // started from, and the effect appears in a later turn.
            m_turns.push_back(std::move(turn));
            return CScriptedDialogHost::takeTurn(active);
        }

        std::vector<STurn> m_turns;

    private:
        WindowHandle m_launcher = 0;
    };

    inline SDisplayMonitor monitor(const char* name, int x, int width, int height, std::vector<SDisplayMode> modes)
    {
        SDisplayMonitor shown;
        shown.name = name;
        shown.x = x;
        shown.width = width;
        shown.height = height;
        // The monitor at the left origin counts as primary; with the two below, that is HDMI-1.
        shown.primary = x == 0;
        shown.modes = std::move(modes);
        return shown;
    }

    class LauncherDialogFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            IKernel::install();
            m_input = Input::Testing::CScriptedInputSystem::install();
            // Only pad 1 is connected, which the launcher knows as "XInput:1".
            m_input->pads[1].connected = true;
            CWindowLayer::selectHeadless();
            // The first monitor's modes include repeats at another rate or depth, sizes offered at
            // 16 bits as well or at 16 bits only, and one out of size order, so that the filtering
            // of the resolution list shows.
            CDisplayLayer::setHeadlessMonitors(
                {monitor("HDMI-1", 0, 1920, 1080,
                         {{1920, 1080, 32, 60}, {1920, 1080, 32, 144}, {1920, 1080, 16, 60}, {1280, 720, 32, 60},
                          {1280, 720, 24, 50}, {800, 600, 16, 60}, {1024, 768, 32, 60}}),
                 monitor("DP-1", 1920, 2560, 1440, {{2560, 1440, 32, 60}})});
            // Makes the headless monitors the window manager's source; TearDown takes this away
            // before it resets the monitors.
            CWindowManager::installMonitorSource();
            m_savedUser = CFileUtils::getAlias("User");
            CFileUtils::setAlias("User", CString(m_folder.path().c_str()));
            std::filesystem::create_directories(m_folder / "Profiles");
            const std::pair<const char*, std::string> profiles[] = {
                {"Bare", "<InputMapper><Input Event=\"Fire\" Keys=\"f\"/></InputMapper>"},
                {"Broken", "<InputMapper Version=\"0.0.1.5\">"},
                {"Odd", "<InputMapper Version=\"latest\"/>"},
                {"Old", "<InputMapper Version=\"0.0.0.5\"/>"},
                {"Qwerty", KeyBindingEditorTesting::C_PILOT_PROFILE},
                {"Six", "<InputMapper Version=\"0.0.0.6\"/>"},
            };
            for (const auto& [name, text] : profiles)
            {
                Orvane::Engine::Testing::writeText(m_folder / (std::string("Profiles/") + name + ".xml"), text);
            }
            // A file of another type in the same folder, which must not show up as a profile.
            Orvane::Engine::Testing::writeText(m_folder / "Profiles/notes.txt", "not a profile");
            m_savedVersion = g_productVersion;
            // The launcher puts this version in its caption.
            g_productVersion = "1.2.3.4";
            CMessageBox::setMessageHandler([this](const char* text, const char* caption)
                                           { m_boxes.push_back(std::string(caption) + ": " + text); });
            LauncherDialog::setSleepFunction([this](std::uint32_t milliseconds) { m_slept.push_back(milliseconds); });

            // Values the tests can tell apart from an empty dialog: most selections are not the
            // first item, and the monitor is the second one.
            CLauncherSettings& settings = m_settings;
            settings.m_playerName = "Ace";
            settings.m_shipClass = 2;
            settings.m_team = 1;
            settings.m_radar = 0;
            settings.m_qualityLevel = 1;
            settings.m_screenMode = 0;
            settings.m_monitor = 1;
            settings.m_windowWidth = 1280;
            settings.m_windowHeight = 720;
            settings.m_verticalSync = true;
            settings.m_autoThrottle = true;
            settings.m_invertRoll = false;
            settings.m_cursorDeadZone = 0.05f;
            settings.m_musicVolume = 0.42f;
            // Above 1, the end of the slider's scale, to show how such a value opens and is
            // stored.
            settings.m_viewSensitivity = 1.5f;
            settings.m_inputProfile = "Qwerty";
            settings.m_joystickIdentifiers[0] = "XInput:1";
            // Names a device that is not connected, so its list has no matching item.
            settings.m_joystickIdentifiers[1] = "DirectInput:{unplugged}";
        }

        void TearDown() override
        {
            // The handlers set here capture the fixture and are removed first; the kernel,
            // installed first, goes last.
            CDialogs::setHost(nullptr);
            LauncherDialog::setSleepFunction(nullptr);
            CMessageBox::setMessageHandler(nullptr);
            g_productVersion = m_savedVersion;
            CFileUtils::setAlias("User", m_savedUser);
            CWindowManager::removeMonitorSource();
            CDisplayLayer::resetHeadlessMonitors();
            Input::Testing::CScriptedInputSystem::uninstall();
            IKernel::uninstall();
        }

        // Runs the launcher on the script with a block holding m_settings; answers its end code.
        std::intptr_t run(const std::string& steps)
        {
            m_host = std::make_shared<CLauncherHost>(steps);
            CDialogs::setHost(m_host);
            // A fresh block for each run, so nothing stored by an earlier run carries over;
            // m_settings itself is only copied from.
            m_parameters = std::make_unique<SLauncherDialogParameters>();
            m_parameters->m_settings = m_settings;
            const std::intptr_t result = runLauncherDialog(*m_parameters);
            EXPECT_TRUE(m_host->getErrors().empty()) << m_host->getErrors()[0];
            return result;
        }

        // A control as the launcher showed it at its first turn.
        const SControlState& shown(int id) const { return m_host->m_turns.front().controls.at(id); }

        std::shared_ptr<Input::Testing::CScriptedInputSystem> m_input;
        CTempFolder m_folder;
        CString m_savedUser;
        CString m_savedVersion;
        // What the next run starts from. The launcher's results go to m_parameters, not here.
        CLauncherSettings m_settings;
        std::shared_ptr<CLauncherHost> m_host;
        std::unique_ptr<SLauncherDialogParameters> m_parameters;
        std::vector<std::string> m_boxes;
        // Lengths in milliseconds of the waits the launcher asked for, none of them really waited.
        std::vector<std::uint32_t> m_slept;
    };

} // namespace LauncherDialogTesting
