// The launcher driven through the dialog layer's scripted host, on a test user folder, two headless monitors
// and scripted game controllers.
#include "Client/Tests/LauncherDialogFixture.h"

using namespace Orvane::Engine;
using namespace Orvane::Platform;
using namespace LauncherDialogTesting;

namespace
{
    namespace L = LauncherDialog;

    class LauncherDialogTest : public LauncherDialogFixture
    {
    };

    using TItems = std::vector<std::string>;
} // namespace

TEST_F(LauncherDialogTest, OpensOnTheSettingsWithTheMachinesMonitorsModesProfilesAndControllers)
{
    // The close step ends the launcher with Cancel; the checks below read the copies from its
    // first turn.
    EXPECT_EQ(run("close\n"), DialogIds::Cancel);
    EXPECT_EQ(m_host->m_turns.front().caption, "Korvessa Prototype v1.2.3.4");
    EXPECT_EQ(shown(L::C_CALLSIGN).text, "Ace");
    // For each list, the items in order and the index selected when the launcher opens.
    const struct
    {
        int id;
        TItems items;
        int selection;
    } lists[] = {
        {L::C_SHIP, {"Interceptor", "Bomber", "Corvette"}, 2},
        {L::C_TEAM, {"Havoc Exc", "Scoria Inc", "CPL Tech"}, 1},
        {L::C_RADAR, {"Both", "Ring", "Front/Back"}, 0},
        {L::C_QUALITY, {"Low", "Medium", "High", "Extreme", "Custom [debug]"}, 1},
        {L::C_WINDOW_MODE, {"Windowed", "Borderless Windowed", "Exclusive Fullscreen"}, 0},
        {L::C_MONITOR, {"[0] : 1920 x 1080", "[1] : 2560 x 1440"}, 1},
        // The primary display's modes: 16-bit ones give no item, a mode again at another rate or depth none more.
        {L::C_RESOLUTION, {"1920 x 1080", "1280 x 720", "1024 x 768"}, 1},
        // Below 0.0.0.6 (and without a version) left out; an unreadable version and a file that is no XML:
        // the first listed, the second left out.
        {L::C_PROFILE, {"Odd", "Qwerty", "Six"}, 1},
        {L::C_CONTROLLERS[0], {"None", "XInput Controller #1"}, 1},
        // Not plugged in.
        {L::C_CONTROLLERS[1], {"None", "XInput Controller #1"}, 0},
        {L::C_CONTROLLERS[3], {"None", "XInput Controller #1"}, 0},
    };
    for (const auto& list : lists)
    {
        EXPECT_EQ(shown(list.id).items, list.items) << list.id;
        EXPECT_EQ(shown(list.id).selection, list.selection) << list.id;
    }
    // A key holds the height above the low 16 bits and the width in them: 1080 * 65536 + 1920 is
    // 70780800. The keys stand in the order of the list items, so a selected index leads to its
    // size.
    EXPECT_EQ(std::vector<std::uint64_t>(m_parameters->m_resolutionKeys.getData(),
                                         m_parameters->m_resolutionKeys.getData() + 3),
              (std::vector<std::uint64_t>{1080u * 65536 + 1920, 720u * 65536 + 1280, 768u * 65536 + 1024}));
    // Index 0 belongs to "None", so the connected pad comes second, as in the controller lists.
    EXPECT_EQ(m_parameters->m_joysticks[1].identifier, "XInput:1");

    EXPECT_TRUE(shown(L::C_VSYNC).checked);
    EXPECT_TRUE(shown(L::C_AUTO_THROTTLE).checked);
    EXPECT_FALSE(shown(L::C_INVERT_ROLL).checked);
    // The fixture does not set this one; it is on by default.
    EXPECT_TRUE(shown(L::C_LEAD_RETICLES).checked);
    // Sliders show hundredths: 0.05 becomes 5 and 0.42 becomes 42.
    EXPECT_EQ(shown(L::C_DEADZONE).position, 5);
    EXPECT_EQ(shown(L::C_MUSIC).position, 42);
    // The stored 1.5 would be 150, past the end of the range.
    EXPECT_EQ(shown(L::C_VIEW_SENSITIVITY).position, 100) << "above 1 shows at the end";
    EXPECT_EQ(shown(L::C_DEBRIS).rangeMax, 100);
    // Windowed: the size applies, the monitor does not.
    EXPECT_TRUE(shown(L::C_RESOLUTION).enabled);
    // The monitor list keeps its selection while it is disabled.
    EXPECT_FALSE(shown(L::C_MONITOR).enabled);
    EXPECT_TRUE(m_boxes.empty());
    // Leaving copies nothing.
    EXPECT_FLOAT_EQ(m_parameters->m_settings.m_viewSensitivity, 1.5f);
    EXPECT_EQ(m_parameters->m_settings.m_joystickIdentifiers[1], "DirectInput:{unplugged}");
}

TEST_F(LauncherDialogTest, LaunchGameStoresEveryControlAndEndsWith1005)
{
    // The size is chosen while Windowed enables it, the monitor once Borderless Windowed does.
    const std::string changes = "set 1014 Maverick\nset 1016 1\nset 1024 2\nset 1028 2\nset 1013 4\nset 1018 2\n"
                                "set 1017 1\nset 1019 0\nset 1029 0\nset 1023 0\nset 1034 0\nset 1033 0\nset 1015 1\n"
                                "set 1021 1\nset 1027 0\nset 1009 20\nset 1011 30\nset 1012 40\nset 1010 0\n"
                                "set 1030 100\nset 1020 2\nset 1022 0\nset 1032 1\n";
    // The end code is the id of the button pressed.
    EXPECT_EQ(run(changes + "press 1005\n"), L::C_LAUNCH);
    const CLauncherSettings& settings = m_parameters->m_settings;
    EXPECT_EQ(settings.m_playerName, "Maverick");
    // Plain lists store the index of the selected item, so the second ship gives 1.
    EXPECT_EQ(settings.m_shipClass, 1u);
    EXPECT_EQ(settings.m_team, 2u);
    EXPECT_EQ(settings.m_radar, 2u);
    EXPECT_EQ(settings.m_qualityLevel, 4u);
    EXPECT_EQ(settings.m_screenMode, 1u);
    EXPECT_EQ(settings.m_monitor, 0u);
    // The third resolution item, "1024 x 768", is split back into width and height.
    EXPECT_EQ(settings.m_windowWidth, 1024u);
    EXPECT_EQ(settings.m_windowHeight, 768u);
    EXPECT_FALSE(settings.m_autoThrottle || settings.m_leadReticles || settings.m_speedCap || settings.m_verticalSync ||
                 settings.m_viewRoll);
    EXPECT_TRUE(settings.m_invertPitch && settings.m_invertRoll);
    // Slider positions are divided by 100 on the way back: 20 becomes 0.2.
    EXPECT_FLOAT_EQ(settings.m_cursorDeadZone, 0.2f);
    EXPECT_FLOAT_EQ(settings.m_cursorPower, 0.3f);
    EXPECT_FLOAT_EQ(settings.m_cursorSensitivity, 0.4f);
    EXPECT_FLOAT_EQ(settings.m_musicVolume, 0.0f);
    EXPECT_FLOAT_EQ(settings.m_spaceDebris, 1.0f);
    // The slider opened at its end for the stored 1.5, so launching stores 1.0 in its place.
    EXPECT_FLOAT_EQ(settings.m_viewSensitivity, 1.0f);
    // Profiles are stored by name, not by index: item 2 of the list is "Six".
    EXPECT_EQ(settings.m_inputProfile, "Six");
    EXPECT_EQ(settings.m_joystickIdentifiers[0], "");
    // The unplugged controller showed "None", which stores the empty identifier.
    EXPECT_EQ(settings.m_joystickIdentifiers[1], "");
    // The fourth slot held no controller before; choosing the pad stores its identifier, not the
    // text shown.
    EXPECT_EQ(settings.m_joystickIdentifiers[3], "XInput:1");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(LauncherDialogTest, ListsWithoutSelectionKeepTheStoredValues)
{
    // None of these values has an item: the indices lie past the ends of their lists, 1000 x 700
    // is not a mode of the primary monitor, and no profile has that name.
    m_settings.m_team = 255;
    m_settings.m_shipClass = 5;
    m_settings.m_windowWidth = 1000;
    m_settings.m_windowHeight = 700;
    m_settings.m_monitor = 7;
    m_settings.m_inputProfile = "Missing";
    EXPECT_EQ(run("press 1005\n"), L::C_LAUNCH);
    for (const int id : {L::C_TEAM, L::C_SHIP, L::C_RESOLUTION, L::C_MONITOR, L::C_PROFILE})
    {
        // -1 means that nothing is selected.
        EXPECT_EQ(shown(id).selection, -1) << id;
    }
    // A value out of range does not add an item of its own.
    EXPECT_EQ(shown(L::C_TEAM).items.size(), 3u);
    const CLauncherSettings& settings = m_parameters->m_settings;
    // Launching skips a list without a selection; storing its -1 would destroy a value the
    // launcher merely could not show.
    EXPECT_EQ(settings.m_team, 255u);
    EXPECT_EQ(settings.m_shipClass, 5u);
    EXPECT_EQ(settings.m_windowWidth, 1000u);
    EXPECT_EQ(settings.m_windowHeight, 700u);
    EXPECT_EQ(settings.m_monitor, 7u);
    EXPECT_EQ(settings.m_inputProfile, "Missing");
}

TEST_F(LauncherDialogTest, WindowModeEnablesResolutionOrMonitor)
{
    // Mode 1 enables the monitor list, modes 0 and 2 the resolution list. Eight steps and the turn
    // at which the script has run out give nine states.
    run("set 1017 1\nwait\nset 1017 2\nwait\nset 1017 1\nwait\nset 1017 0\nwait\n");
    std::vector<std::pair<bool, bool>> states;
    for (const STurn& turn : m_host->m_turns)
    {
        // Turns without an active dialog have no controls to look up.
        if (!turn.controls.empty())
        {
            states.emplace_back(turn.controls.at(L::C_RESOLUTION).enabled, turn.controls.at(L::C_MONITOR).enabled);
        }
    }
    // Each change shows at the second turn after it (the first runs the wait).
    const std::vector<std::pair<bool, bool>> expected = {{true, false}, {false, true}, {false, true}, {true, false},
                                                         {true, false}, {false, true}, {false, true}, {true, false},
                                                         {true, false}};
    // The opening mode 0 fills one turn, then modes 1, 2, 1 and 0 fill two turns each.
    EXPECT_EQ(states, expected);
}

TEST_F(LauncherDialogTest, ExtremeQualityWarnsAtEachChangeToIt)
{
    // From the stored quality 1 the script passes through 3, 2, 3 and 4. Only the two changes to 3
    // warn; 4 lies above it and does not.
    run("set 1013 3\nset 1013 2\nset 1013 3\nset 1013 4\npress 1005\n");
    const std::string warning = "Extreme quality mode: Warning: extreme mode requires a high-end video card with at "
                                "least 4 GB of dedicated video ram !";
    EXPECT_EQ(m_boxes, (std::vector<std::string>{warning, warning}));
    EXPECT_EQ(m_parameters->m_settings.m_qualityLevel, 4u);

    // The boxes of the first run would otherwise count in the next check.
    m_boxes.clear();
    EXPECT_EQ(run("set 1013 3\npress 1005\n"), L::C_LAUNCH);
    // Launching with the mode still selected does not warn a second time.
    EXPECT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_parameters->m_settings.m_qualityLevel, 3u) << "the selection stays";
}

TEST_F(LauncherDialogTest, ACallSignOfTwoBytesIsRefusedAndTheDialogStaysOpen)
{
    const std::string refusal = "Korvessa Launcher Failure: User name must be at least 3 characters long";
    // The refused launch leaves the dialog running, so it takes the close step to end it, and with
    // Cancel instead of the launch code.
    EXPECT_EQ(run("set 1014 Xy\nset 1028 2\npress 1005\nclose\n"), DialogIds::Cancel);
    EXPECT_EQ(m_boxes, std::vector<std::string>{refusal});
    // The values were copied before the refusal.
    EXPECT_EQ(m_parameters->m_settings.m_playerName, "Xy");
    // The radar changed in the same script arrived too, so the copy covers more than the name that
    // was refused.
    EXPECT_EQ(m_parameters->m_settings.m_radar, 2u);

    m_boxes.clear();
    // One character of two bytes is still too short; three letters pass.
    EXPECT_EQ(run("set 1014 \xC3\xA9\npress 1005\nset 1014 Xyz\npress 1005\n"), L::C_LAUNCH);
    // One refusal for two launch attempts in the same dialog: the second attempt, after the name
    // was corrected, went through.
    EXPECT_EQ(m_boxes, std::vector<std::string>{refusal});
    EXPECT_EQ(m_parameters->m_settings.m_playerName, "Xyz");
}

TEST_F(LauncherDialogTest, TheStoredProfileIsSelectedByItsExactNameElseTheFirstFileWhenListed)
{
    const struct
    {
        const char* stored;
        bool firstListed;
        // An exact match wins wherever it stands. "qwerty" differs from "Qwerty" in case only and
        // matches nothing, so the first file in the folder decides: while that is Bare, which is
        // not listed, nothing is selected; once it is Odd, item 0 is.
        int selection;
    } cases[] = {{"Six", false, 2}, {"qwerty", false, -1}, {"qwerty", true, 0}, {"Odd", true, 0}};
    for (const auto& c : cases)
    {
        if (c.firstListed)
        {
            // With these two gone, Odd is the first file. The files stay away for the cases that
            // follow, and removing them again has no effect, since std::filesystem::remove only
            // answers false for an absent file.
            std::filesystem::remove(m_folder / "Profiles/Bare.xml");
            std::filesystem::remove(m_folder / "Profiles/Broken.xml");
        }
        m_settings.m_inputProfile = c.stored;
        run("press 1005\n");
        EXPECT_EQ(shown(L::C_PROFILE).selection, c.selection) << c.stored;
        const std::string stored = m_parameters->m_settings.m_inputProfile.getBuffer();
        // Without a selection the stored name stays as it was; otherwise the launcher stores the
        // name of the selected item, even when the fallback chose it.
        EXPECT_EQ(stored, c.selection < 0 ? "qwerty" : shown(L::C_PROFILE).items[static_cast<std::size_t>(c.selection)]);
    }
}

TEST_F(LauncherDialogTest, EditKeyBindingsRunsTheSelectedProfilesEditorWhileTheLauncherIsHidden)
{
    // The first step opens the editor, the wait and the close are played to it, and the last step
    // goes to the launcher once it is back.
    EXPECT_EQ(run("press 1006\nwait 2\nclose\npress 1005\n"), L::C_LAUNCH);
    std::vector<std::string> captions;
    for (const STurn& turn : m_host->m_turns)
    {
        captions.push_back(turn.caption);
        if (turn.caption == "Input profile: Qwerty")
        {
            // The launcher is hidden and disabled for as long as the editor is the active dialog.
            EXPECT_FALSE(turn.launcherVisible);
            EXPECT_FALSE(turn.launcherEnabled);
        }
    }
    // Three turns belong to the editor: two for the wait and one for the close.
    EXPECT_EQ(captions, (std::vector<std::string>{"Korvessa Prototype v1.2.3.4", "Input profile: Qwerty",
                                                  "Input profile: Qwerty", "Input profile: Qwerty",
                                                  "Korvessa Prototype v1.2.3.4"}));
    // Closing the editor shows the launcher again and enables it.
    EXPECT_TRUE(m_host->m_turns.back().launcherVisible && m_host->m_turns.back().launcherEnabled);
    // One wait of the loop before each pass: three turns, then the pass that takes the posted close.
    EXPECT_EQ(m_slept, (std::vector<std::uint32_t>{50, 50, 50, 50}));
    EXPECT_TRUE(m_boxes.empty());

    // Without a profile nothing opens.
    std::filesystem::remove_all(m_folder / "Profiles");
    // With the folder gone the list is empty, so the edit button leads nowhere and the next step
    // already reaches the launcher.
    EXPECT_EQ(run("press 1006\npress 1005\n"), L::C_LAUNCH);
    EXPECT_TRUE(shown(L::C_PROFILE).items.empty());
    // One turn for each step, and none for an editor.
    EXPECT_EQ(m_host->m_turns.size(), 2u);
    EXPECT_TRUE(m_host->m_turns.back().launcherVisible && m_host->m_turns.back().launcherEnabled);
    // The empty list has no selection, so the stored profile name is kept.
    EXPECT_EQ(m_parameters->m_settings.m_inputProfile, "Qwerty");
}
