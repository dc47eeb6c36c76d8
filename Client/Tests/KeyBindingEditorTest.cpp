/*
 * Drives the whole editor with scripts and checks three views of the result: the list cells, the
 * mapper behind them and the changes the host recorded. A script line names its control by number;
 * 1004 is the binding list, followed by row and column for a double click. A key line gives scan
 * code, flags and virtual key, where flag 1 marks a release and flag 2 an e0 key. Results are read
 * while the editor is still open, and tests that run it more than once close it in between.
 */
#include "Client/Tests/KeyBindingEditorFixture.h"

using namespace Orvane::Engine;
using namespace Orvane::Platform;
using namespace KeyBindingEditorTesting;

namespace
{
    class KeyBindingEditorTest : public KeyBindingEditorFixture
    {
    };
} // namespace

TEST_F(KeyBindingEditorTest, ListsEveryEventInItsGroupWithKeysTypeAndReverseFlag)
{
    // An empty script cancels the editor at once, yet its controls stay readable until close().
    run("");
    EXPECT_STREQ(CWindowLayer::getWindowText(m_dialog), "Input profile: Pilot");
    EXPECT_TRUE(CDialogs::isDlgButtonChecked(m_dialog, KeyBindingDialog::C_EXCLUDE_MOUSE));
    const SControlState& list = *CDialogs::getControl(CDialogs::getDlgItem(m_dialog, KeyBindingDialog::C_LIST));
    ASSERT_EQ(list.columns.size(), 6u);
    EXPECT_EQ(list.columns[1].text, "Primary Key");
    EXPECT_EQ(list.columns[5].width, 80);
    // One group comes from the file; the second collects the events that name no group, and its id
    // follows the last one of the file.
    ASSERT_EQ(list.groups.size(), 2u);
    EXPECT_EQ(list.groups[0].header, "Flight");
    EXPECT_EQ(list.groups[1].header, "Misc. controls");
    EXPECT_EQ(list.groups[1].groupId, 1) << "the number of group entries";
    EXPECT_TRUE(list.groupView);
    ASSERT_EQ(list.rows.size(), 6u);
    EXPECT_EQ(list.rows[C_FIRE].groupId, 0);
    EXPECT_EQ(list.rows[C_PITCH].groupId, 1);

    EXPECT_EQ(cell(C_FIRE, 0), "Fire");
    // The suffix marks the double tap set in the profile.
    EXPECT_EQ(cell(C_BOOST, 0), "Boost (**)");
    // 162 is the left Control key; the small u of the file becomes the code of the capital letter.
    EXPECT_EQ(cell(C_FIRE, 1), keys({162, 'U'}));
    // The line above compares with text from the same formatter, so this checks on its own that
    // two keys were joined.
    EXPECT_EQ(cell(C_FIRE, 1).find('+') != std::string::npos, true);
    EXPECT_EQ(cell(C_FIRE, 2), keys({32}));
    EXPECT_EQ(cell(C_BOOST, 2), "");
    EXPECT_EQ(cell(C_PITCH, 4), "AxisY");
    EXPECT_EQ(cell(C_FIRE, 4), "ToggleButton");
    EXPECT_EQ(cell(C_PITCH, 5), "yes");
    EXPECT_EQ(cell(C_FIRE, 5), "no");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(KeyBindingEditorTest, SlidersSetTheMapperOnTheirScales)
{
    // The profile's sensitivity 5 shows at 50.
    run("set 1011 100\nwait 2\nset 1011 50\nset 1013 50\nset 1019 40\nwait 2\n");
    // The first text comes from opening the editor, the others from the two moves. The scale is
    // not linear: 50 gives 5.0, but 100 gives 20.0.
    EXPECT_EQ(recorded(KeyBindingDialog::C_MOUSE_FACTOR), (std::vector<std::string>{"x 5.0", "x 20.0", "x 5.0"}));
    const CInputMapper& mapper = *m_profile->getMapper();
    EXPECT_FLOAT_EQ(mapper.getMouseSensitivity(), 5.0f);
    for (std::uint32_t axis = 0; axis < 8; ++axis)
    {
        // The slider values 50 and 40 reach only these four axes, as power 2.0 and dead zone 0.4;
        // the other four keep 1.0 and 0.0.
        const bool stick = axis == 0 || axis == 1 || axis == 3 || axis == 4;
        EXPECT_FLOAT_EQ(mapper.getJoystickPower(1, axis), stick ? 2.0f : 1.0f) << axis;
        EXPECT_FLOAT_EQ(mapper.getJoystickDeadzone(1, axis), stick ? 0.4f : 0.0f) << axis;
        // Index 0 stays at 1.0, so the sliders do not spill over from index 1.
        EXPECT_FLOAT_EQ(mapper.getJoystickPower(0, axis), 1.0f) << axis;
    }
}

TEST_F(KeyBindingEditorTest, CaptureStoresTheKeysPressedTogetherOnTheClickedColumn)
{
    // Control and A pressed and released on the capture window.
    const std::string controlA = "key 29 0 17\nkey 30 0 65\nkey 29 1 17\nkey 30 1 65\n";
    // Two captures in one run: Nav's primary keys in row 4, then Fire's secondary keys in row 0.
    run("dblclick 1004 4 1\n" + controlA + "dblclick 1004 0 2\n" + controlA);
    const CInputMapper& mapper = *m_profile->getMapper();
    // The script sends the general Control code 17 without the e0 flag, and it is stored as the
    // left Control key, 162.
    EXPECT_EQ(cell(C_NAV, 1), keys({162, 'A'}));
    EXPECT_EQ(cell(C_NAV, 2), "");
    EXPECT_EQ(cell(C_FIRE, 1), keys({162, 'U'})) << "the primary set stays";
    EXPECT_EQ(cell(C_FIRE, 2), keys({162, 'A'}));
    EXPECT_EQ(mapper.getCaptureState(), TKeyCaptureState::Idle);

    // The capture window showed the keys as they came; the editor is back.
    const std::vector<std::string> label = recorded(KeyBindingDialog::C_CAPTURE_LABEL);
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(label.front(), "Detected keys:  [0 s]");
    // Searched for rather than expected last, since the label is rewritten as keys and time
    // change.
    EXPECT_NE(std::find(label.begin(), label.end(), "Detected keys: " + keys({162, 'A'}) + " [0 s]"), label.end());
    EXPECT_TRUE(CDialogs::isWindowEnabled(m_dialog));
    EXPECT_FALSE(m_profile->getCaptureWindow()->isClosed());
}

TEST_F(KeyBindingEditorTest, CaptureWithoutAKeyEndsAfterFiveSecondsWithAnEmptySet)
{
    run("dblclick 1004 0 1\n");
    // Running out of time stores the empty set; the old primary keys are not kept.
    EXPECT_EQ(cell(C_FIRE, 1), "");
    EXPECT_EQ(cell(C_FIRE, 2), keys({32}));
    // 500 waits of 10 ms make the five seconds; one more is allowed for the step that notices the
    // end.
    EXPECT_GE(m_slept.size(), 500u);
    EXPECT_LE(m_slept.size(), 501u);
    EXPECT_EQ(m_slept.front(), 10u);
    EXPECT_EQ(recorded(KeyBindingDialog::C_CAPTURE_LABEL).back(), "Detected keys:  [5 s]");
}

TEST_F(KeyBindingEditorTest, DoubleClickOnReverseTogglesItOtherColumnsDoNothing)
{
    // Pitch starts reversed and is toggled once; Fire is toggled twice and ends where it began.
    // Columns 0, 3 and 4 and the absent row 9 must change nothing.
    run("dblclick 1004 2 5\ndblclick 1004 0 5\ndblclick 1004 0 5\ndblclick 1004 0 0\ndblclick 1004 0 3\n"
        "dblclick 1004 0 4\ndblclick 1004 9 1\n");
    EXPECT_EQ(cell(C_PITCH, 5), "no");
    EXPECT_EQ(cell(C_FIRE, 5), "no");
    EXPECT_FALSE(m_profile->getMapper()->getEvent(C_PITCH).reverse);
    EXPECT_EQ(cell(C_FIRE, 1), keys({162, 'U'}));
    EXPECT_TRUE(m_slept.empty()) << "no capture started";
}

TEST_F(KeyBindingEditorTest, RawKeysOutsideACaptureReachTheMapperByTheirExtendedFlag)
{
    // Home of the keypad (not extended), Home of the separate cluster (e0), keypad Enter (e0 Return).
    run("key 71 0 36\nkey 71 1 36\nkey 71 2 36\nkey 71 3 36\nkey 28 2 13\nkey 28 3 13\nwait 2\n");
    // Scan code 71 raises Pad without the e0 flag and Nav with it, although the virtual key is 36
    // both times.
    EXPECT_EQ(recorded(KeyBindingDialog::C_RAISED_EVENT), (std::vector<std::string>{"Pad", "Nav", "Enter"}));
    // 103 is keypad 7, released by the second step. 261 below is keypad Enter, a code above the
    // one-byte virtual keys that keeps it apart from Return.
    EXPECT_FALSE(m_profile->getMapper()->getKeyStatus(103).pressed);
    EXPECT_GE(m_profile->getMapper()->getKeyStatus(261).pressTime, 0.0);

    // The periodic step showed each held event's value in its row, and cleared it on release.
    std::vector<std::string> values;
    for (const SControlChange& change : m_host->getRecord())
    {
        // Column 3 holds the current value, and a record reads "row,column: text".
        if (change.what == "cell" && change.value.find(",3: ") != std::string::npos)
        {
            values.push_back(change.value);
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"3,3: 1.00", "3,3: ", "4,3: 1.00", "4,3: ", "5,3: 1.00", "5,3: "}));
}

TEST_F(KeyBindingEditorTest, SaveWithConflictsAsksAndCancelWritesNothing)
{
    const std::string path = m_folder / "Profiles/Clash.xml";
    // The slider is moved first so that there is a change to lose; after the refusal the editor is
    // still open and needs the close step.
    run("set 1011 100\npress 1003\nclose\n", "Clash");
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0],
              "Input profile conflict(s) detected: Conflict between events Shoot and Jump: same keys are "
              "assigned\n\r\n\rClick Ok to save and exit the profile or Cancel to return to the editor "
              "to fix them..");
    // The file still matches byte for byte, so neither the slider nor a rewrite reached it.
    EXPECT_EQ(Orvane::Engine::Testing::readText(path), C_CLASH_PROFILE);
    close();

    m_answer = true;
    run("set 1011 100\npress 1003\n", "Clash");
    // No close step this time: accepting the question saves and ends the editor by itself.
    EXPECT_EQ(m_host->getRemainingSteps(), 0u);
    // One question from each run, since the list is not cleared.
    EXPECT_EQ(m_questions.size(), 2u);
    CXML saved(CString(path.c_str()));
    EXPECT_EQ(saved.getRoot()->getName(), "InputMapper");
    EXPECT_EQ(saved.getRoot()->getAttribute("Version", CString()), "0.0.1.5");
    // A fresh mapper reads the file back, which shows that a profile saved with a conflict still
    // loads.
    CInputMapper reloaded;
    CString error;
    EXPECT_TRUE(reloaded.loadXML(saved.getRoot(), error)) << error.getBuffer();
    EXPECT_EQ(reloaded.getEventCount(), 2u);
    EXPECT_FLOAT_EQ(reloaded.getMouseSensitivity(), 20.0f);
}

TEST_F(KeyBindingEditorTest, ClearingAndResettingToTheFile)
{
    struct SCase
    {
        const char* steps;
        bool fireBound;
        bool boostBound;
    };
    // Each run ends with the editor cancelled, which saves nothing.
    const SCase cases[] = {
        {"select 1004 1\npress 1007\n", true, false},
        {"press 1007\n", true, true},
        {"press 1002\n", false, false},
        {"press 1002\npress 1006\n", true, true},
    };
    // Button 1007 clears the selected row and does nothing without a selection; 1002 clears all
    // rows, and 1006 brings back the bindings of the file.
    for (const SCase& c : cases)
    {
        run(c.steps);
        EXPECT_EQ(cell(C_FIRE, 1), c.fireBound ? keys({162, 'U'}) : "") << c.steps;
        EXPECT_EQ(cell(C_FIRE, 2), c.fireBound ? keys({32}) : "") << c.steps;
        EXPECT_EQ(cell(C_BOOST, 1), c.boostBound ? keys({'B'}) : "") << c.steps;
        // Clearing removes keys, not events.
        EXPECT_EQ(m_profile->getMapper()->getEventCount(), 6u) << c.steps;
        close();
    }
    EXPECT_EQ(Orvane::Engine::Testing::readText(m_folder / "Profiles/Pilot.xml"), C_PILOT_PROFILE);
}

TEST_F(KeyBindingEditorTest, ProfileThatDoesNotLoadIsReportedAndTheEditorStillOpens)
{
    run("", "Missing");
    ASSERT_EQ(m_boxes.size(), 1u);
    // A search from position 0 that answers 0 means the text starts with this prefix; the rest is
    // the loader's own message.
    EXPECT_EQ(m_boxes[0].rfind("Key bindings / mapping loading failure: ", 0), 0u) << m_boxes[0];
    EXPECT_EQ(CDialogs::listViewGetItemCount(CDialogs::getDlgItem(m_dialog, KeyBindingDialog::C_LIST)), 0);
}
