/*
 * Loads input profiles from XML text and checks the settings, groups and events that result, the
 * conflict messages between bindings, and that a saved profile reads back equal. The helpers wrap
 * a body in the profile's root element, build a mapper from it and turn its keys or conflict
 * messages into plain strings for comparison. A mapper from loadProfile belongs to the caller, who
 * must release it. Loading does not look for conflicts by itself: checkConflicts collects the
 * messages, and reportConflicts also logs them and shows them in a message box.
 */
#include "IInput/CInputMapper.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "Platform/Win32/CMessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    std::string profileText(const std::string& body)
    {
        return "<InputMapper Version=\"0.0.1.5\">" + body + "</InputMapper>";
    }

    // A fresh mapper loaded from the profile body; errorText gets the loader's first error.
    CInputMapper* loadProfile(const std::string& body, bool* ok = nullptr, std::string* errorText = nullptr)
    {
        // Both the text and the document end with this function while the mapper lives on, so what
        // the tests read later must not depend on either.
        const std::string text = profileText(body);
        CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
        // The mapper is returned even when loading fails, so that tests can inspect what was still
        // read.
        auto* mapper = new CInputMapper;
        CString error;
        const bool loaded = mapper->loadXML(document.getRoot(), error);
        if (ok != nullptr)
        {
            *ok = loaded;
        }
        if (errorText != nullptr)
        {
            *errorText = error.getBuffer();
        }
        return mapper;
    }

    // The messages land in a local array of strings, so the mapper can be released before they are
    // copied out.
    std::vector<std::string> conflictsOf(const std::string& body)
    {
        CInputMapper* mapper = loadProfile(body);
        CNameTag last;
        CArray<CString> messages;
        mapper->checkConflicts(last, messages);
        mapper->release();
        std::vector<std::string> result;
        for (std::uint64_t i = 0; i < messages.getSize(); ++i)
        {
            result.push_back(messages[i].getBuffer());
        }
        return result;
    }

    // Secondary is 0 for the primary binding and 1 for the secondary one. The "+" comes out with
    // blanks around it, as in "leftctrl + u".
    std::string keysText(const CInputMapper& mapper, std::uint32_t event, std::uint32_t secondary)
    {
        return mapper.getKeyCodeNames().keysToString(mapper.getEventKeys(event, secondary), "+").getBuffer();
    }

    // The event declared later is named first: the bodies declare Shoot before Jump.
    const char* const SameKeysMessage = "Conflict between events Jump and Shoot: same keys are assigned";
} // namespace

TEST(InputProfile, LoadsSettingsGroupsAndEvents)
{
    bool ok = false;
    std::string error;
    // Mixes good entries with bad ones: axis 9 and joystick 7 lie outside the 4 by 8 table, one
    // group has no ID, one event has no type, and "fire" repeats "Fire" in another case.
    CInputMapper* mapper = loadProfile(
        "<Settings><MouseSensitivity>2.5</MouseSensitivity>"
        "<Joystick ID=\"1\"><Axis ID=\"3\" Deadzone=\"0.2\" Power=\"2\"/><Axis ID=\"9\" Deadzone=\"0.5\"/></Joystick>"
        "<Joystick ID=\"7\"><Axis ID=\"0\" Deadzone=\"0.5\"/></Joystick></Settings>"
        "<Group ID=\"2\" Name=\"Weapons\" ExcludeGroups=\"1;\"/><Group Name=\"NoID\"/>"
        "<Input Event=\"Fire\" Keys=\"leftctrl+u\" SecKeys=\"Joystick0Button0\" Type=\"togglebutton\" GroupID=\"2\""
        " Data=\"x=1\" IgnoreConflicts=\"Boost;;Roll\"/>"
        "<Nested><Input Event=\"Pitch\" Keys=\"MouseAxisY\" Type=\"AxisY\" Reverse=\"true\" UserID=\"3\"/></Nested>"
        "<Input Event=\"NoType\" Keys=\"Space\"/>"
        "<Input Event=\"fire\" Keys=\"F\" Type=\"ToggleButton\"/>",
        &ok, &error);

    EXPECT_FALSE(ok);
    // Only the first error is returned; loading runs to the end.
    EXPECT_EQ(error, "Invalid value type for event 'NoType': expecting ToggleButton, AnalogButton, AxisX, AxisY, "
                     "Arrow or Throttle\n");
    EXPECT_FLOAT_EQ(mapper->getMouseSensitivity(), 2.5f);
    // The profile does not set the wheel sensitivity or joystick 0, so 5 and, below, 0.075 are the
    // defaults.
    EXPECT_FLOAT_EQ(mapper->getWheelSensitivity(), 5.0f);
    EXPECT_FLOAT_EQ(mapper->getJoystickDeadzone(1, 3), 0.2f);
    EXPECT_FLOAT_EQ(mapper->getJoystickPower(1, 3), 2.0f);
    EXPECT_FLOAT_EQ(mapper->getJoystickDeadzone(0, 0), 0.075f);

    // Size 3 follows from the highest ID, 2; the group without an ID adds no entry.
    ASSERT_EQ(mapper->getGroups().getSize(), 3u);
    const SInputEventGroup& group = mapper->getGroups()[2];
    EXPECT_EQ(group.name, "Weapons");
    ASSERT_EQ(group.excludeGroups.getSize(), 2u);
    EXPECT_EQ(group.excludeGroups[0], 1u);
    // The text "1;" yields two entries, since the empty piece after the semicolon is read as 0.
    // The IgnoreConflicts list behaves differently: "Boost;;Roll" drops its empty piece and gives
    // two names.
    EXPECT_EQ(group.excludeGroups[1], 0u);

    // The three are Fire, Pitch and NoType. Pitch counts although it sits inside another element,
    // the duplicate "fire" does not.
    ASSERT_EQ(mapper->getEventCount(), 3u);
    const SInputEvent& fire = mapper->getEvent(0);
    EXPECT_EQ(fire.type, TInputEventType::ToggleButton);
    EXPECT_EQ(fire.groupID, 2);
    EXPECT_EQ(fire.data, "x=1");
    EXPECT_EQ(keysText(*mapper, 0, 0), "leftctrl + u");
    EXPECT_EQ(keysText(*mapper, 0, 1), "joystick0button0");
    ASSERT_EQ(fire.ignoreConflicts.getSize(), 2u);
    EXPECT_EQ(fire.ignoreConflicts[1], CNameTag("roll"));
    const SInputEvent& pitch = mapper->getEvent(1);
    EXPECT_EQ(pitch.type, TInputEventType::AxisY);
    EXPECT_TRUE(pitch.reverse);
    EXPECT_EQ(pitch.userID, 3u);
    // A missing type is reported as an error, but the event is kept with type Unknown.
    EXPECT_EQ(mapper->getEvent(2).type, TInputEventType::Unknown);
    mapper->release();

    mapper = loadProfile("<Input Event=\"A\" Keys=\"A\" Type=\"Arrow\"/><Input Event=\"a\" Keys=\"B\" Type=\"Arrow\"/>",
                         &ok, &error);
    EXPECT_FALSE(ok);
    // The message quotes the name as the second entry spells it, while the event kept is the
    // first.
    EXPECT_EQ(error, "Event 'a' has already been assigned..\n");
    EXPECT_EQ(mapper->getEventCount(), 1u);
    mapper->release();
}

// Each body declares Shoot and then Jump, and the table says whether the pair clashes. An ignore
// list or a group exclusion on either of the two events is enough to settle it, and key order
// within a chord does not matter.
TEST(InputProfile, ConflictsBetweenEvents)
{
    struct Case
    {
        const char* body;
        bool conflict;
    };
    const Case cases[] = {
        {"<Input Event=\"Shoot\" Keys=\"LeftCtrl + 1\" Type=\"ToggleButton\"/>"
         "<Input Event=\"Jump\" Keys=\"1 + LeftCtrl\" Type=\"ToggleButton\"/>",
         true},
        // A secondary binding conflicts like a primary one.
        {"<Input Event=\"Shoot\" Keys=\"Q\" SecKeys=\"LeftCtrl + 1\" Type=\"ToggleButton\"/>"
         "<Input Event=\"Jump\" Keys=\"1 + LeftCtrl\" Type=\"ToggleButton\"/>",
         true},
        {"<Input Event=\"Shoot\" Keys=\"LeftCtrl + 1\" Type=\"ToggleButton\"/>"
         "<Input Event=\"Jump\" Keys=\"1 + LeftCtrl\" Type=\"ToggleButton\" IgnoreConflicts=\"X;shoot\"/>",
         false},
        {"<Input Event=\"Shoot\" Keys=\"LeftCtrl + 1\" Type=\"ToggleButton\" IgnoreConflicts=\"Jump\"/>"
         "<Input Event=\"Jump\" Keys=\"1 + LeftCtrl\" Type=\"ToggleButton\"/>",
         false},
        {"<Input Event=\"Shoot\" Keys=\"LeftCtrl + 1\" Type=\"ToggleButton\" DoubleTap=\"true\"/>"
         "<Input Event=\"Jump\" Keys=\"1 + LeftCtrl\" Type=\"ToggleButton\"/>",
         false},
        {"<Group ID=\"0\" ExcludeGroups=\"1\"/><Group ID=\"1\"/>"
         "<Input Event=\"Shoot\" Keys=\"1\" Type=\"ToggleButton\" GroupID=\"0\"/>"
         "<Input Event=\"Jump\" Keys=\"1\" Type=\"ToggleButton\" GroupID=\"1\"/>",
         false},
        {"<Group ID=\"0\"/><Group ID=\"1\" ExcludeGroups=\"0\"/>"
         "<Input Event=\"Shoot\" Keys=\"1\" Type=\"ToggleButton\" GroupID=\"0\"/>"
         "<Input Event=\"Jump\" Keys=\"1\" Type=\"ToggleButton\" GroupID=\"1\"/>",
         false},
        // Excluding some other group does not help.
        {"<Group ID=\"0\" ExcludeGroups=\"2\"/><Group ID=\"1\"/>"
         "<Input Event=\"Shoot\" Keys=\"1\" Type=\"ToggleButton\" GroupID=\"0\"/>"
         "<Input Event=\"Jump\" Keys=\"1\" Type=\"ToggleButton\" GroupID=\"1\"/>",
         true},
        // One hat may drive both axes; one stick axis may not.
        {"<Input Event=\"Shoot\" Keys=\"Joystick0Arrow0\" Type=\"AxisX\"/>"
         "<Input Event=\"Jump\" Keys=\"Joystick0Arrow0\" Type=\"AxisY\"/>",
         false},
        {"<Input Event=\"Shoot\" Keys=\"Joystick0Axis0\" Type=\"AxisX\"/>"
         "<Input Event=\"Jump\" Keys=\"Joystick0Axis0\" Type=\"AxisY\"/>",
         true},
    };
    for (const Case& c : cases)
    {
        const std::vector<std::string> messages = conflictsOf(c.body);
        if (c.conflict)
        {
            // Comparing the whole list also proves that a clashing pair is reported once, not once
            // from each side.
            EXPECT_EQ(messages, std::vector<std::string>{SameKeysMessage}) << c.body;
        }
        else
        {
            EXPECT_TRUE(messages.empty()) << c.body << ": " << (messages.empty() ? "" : messages[0]);
        }
    }
}

TEST(InputProfile, ConflictsWithinOneEventAndTypeChecks)
{
    // Messages come event by event in the order of declaration. Turn has no secondary keys and
    // gets no complaint about them, whereas Look has a secondary binding without an arrow and is
    // reported for both. Mixed holds real axis keys, so its faults are the repeated joystick axis
    // and the pairing of mouse with joystick.
    EXPECT_EQ(conflictsOf("<Input Event=\"Turn\" Keys=\"Space\" Type=\"AxisX\"/>"
                          "<Input Event=\"Look\" Keys=\"A + S\" SecKeys=\"S\" Type=\"Arrow\"/>"
                          "<Input Event=\"Mixed\" Keys=\"MouseAxisX + Joystick0Axis1\" SecKeys=\"Joystick0Axis1\""
                          " Type=\"Throttle\"/>"),
              (std::vector<std::string>{
                  "Event Turn is an axis, but does not have any primary axis key assigned to it",
                  "Conflict in event Look: primary key s is also a secondary key",
                  "Event Look is an arrow, but does not have any primary arrow key assigned to it",
                  "Event Look is an arrow, but does not have any secondary arrow key assigned to it",
                  "Conflict in event Mixed: primary key joystick0axis1 is also a secondary key",
                  "Conflict in event Mixed: can't mix mouse and joystick axis",
              }));

    CInputMapper* mapper = loadProfile("<Input Event=\"Shoot\" Keys=\"1\" Type=\"ToggleButton\"/>");
    // Starts with a name in it to show that checkConflicts clears the output even when it finds
    // nothing and returns false.
    CNameTag last("stale");
    CArray<CString> messages;
    EXPECT_FALSE(mapper->checkConflicts(last, messages));
    EXPECT_EQ(last, CNameTag());
    EXPECT_EQ(mapper->reportConflicts(nullptr), false);
    mapper->release();
}

TEST(InputProfile, ReportConflictsLogsAndShowsTheMessages)
{
    Testing::CLogCapture log;
    std::string shownText;
    std::string shownCaption;
    // The handler stands in for the real message box, which lets the test run without a user. It
    // is shared by the whole process and refers to local strings, so it has to be taken out again
    // before this test returns.
    Orvane::Platform::CMessageBox::setMessageHandler(
        [&](const char* text, const char* caption)
        {
            shownText = text;
            shownCaption = caption;
        });
    // Jump clashes with Shoot on key 1 and is also an arrow without an arrow key, which gives two
    // messages to join.
    CInputMapper* mapper = loadProfile("<Input Event=\"Shoot\" Keys=\"1\" Type=\"ToggleButton\"/>"
                                       "<Input Event=\"Jump\" Keys=\"1\" Type=\"Arrow\"/>");
    CNameTag last;
    CArray<CString> messages;
    EXPECT_TRUE(mapper->checkConflicts(last, messages));
    EXPECT_EQ(last, CNameTag("Jump"));
    EXPECT_TRUE(mapper->reportConflicts(nullptr));
    Orvane::Platform::CMessageBox::setMessageHandler(nullptr);
    mapper->release();

    // Messages are joined by "\n\r" with nothing after the last one in the box; the log line adds
    // its own prefix and a final newline.
    const std::string joined = std::string(SameKeysMessage) +
                               "\n\rEvent Jump is an arrow, but does not have any primary arrow key assigned to it";
    EXPECT_EQ(shownText, joined);
    EXPECT_EQ(shownCaption, "Key bindings / mapping conflict");
    EXPECT_NE(log.read().find("Warning: input mapper key conflicts: " + joined + "\n"), std::string::npos);
}

TEST(InputProfile, SavedProfileLoadsBackAndIsWellFormed)
{
    Testing::CTempFolder folder;
    Testing::CAliasScope aliases;
    // Values differ from the defaults and names contain an ampersand and a less-than sign, so a
    // field that is not saved, or not escaped, shows up in the comparison.
    CInputMapper* original = loadProfile(
        "<Settings><MouseSensitivity>2.5</MouseSensitivity><WheelSensitivity>3</WheelSensitivity>"
        "<Joystick ID=\"2\"><Axis ID=\"6\" Deadzone=\"0.125\" Power=\"1.5\"/></Joystick></Settings>"
        "<Group ID=\"0\" Name=\"Flight\" ExcludeGroups=\"1;3\"/><Group ID=\"3\" Name=\"Menu &amp; more\"/>"
        "<Input Event=\"WeaponGroup0\" Keys=\"LeftCtrl + 1\" SecKeys=\"Joystick1Button4\" Type=\"ToggleButton\""
        " GroupID=\"3\" IgnoreConflicts=\"Boost;Roll\"/>"
        "<Input Event=\"Roll\" Keys=\"Joystick0Axis0\" Type=\"AxisX\" Reverse=\"true\" DoubleTap=\"1\" UserID=\"2\""
        " Data=\"a &lt; b\"/>");

    const std::string path = folder / "profile.xml";
    {
        // The inner block ends the writing document before the file is read again.
        CXML document;
        // The caller creates the root element and its version; saveXML fills in what goes beneath
        // it.
        CXMLNode* root = document.getRoot()->createChild("InputMapper");
        root->setAttribute("Version", "0.0.1.5");
        original->saveXML(root);
        document.saveFile(path.c_str());
    }
    const std::string text = Testing::readText(path);
    EXPECT_NE(text.find("<MouseSensitivity>2.5</MouseSensitivity>"), std::string::npos) << text;
    EXPECT_NE(text.find("Keys=\"leftctrl + 1\""), std::string::npos) << text;
    EXPECT_NE(text.find("IgnoreConflicts=\""), std::string::npos) << text;
    // A separate parser judges the file, so a mistake shared by the engine's own writer and reader
    // would still be noticed. The test needs xmllint on the machine, as a missing command also
    // gives a result other than 0.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << text;

    CXML reread(path.c_str());
    auto* copy = new CInputMapper;
    CString error;
    EXPECT_TRUE(copy->loadXML(reread.getRoot(), error)) << error.getBuffer();
    EXPECT_FLOAT_EQ(copy->getMouseSensitivity(), 2.5f);
    EXPECT_FLOAT_EQ(copy->getWheelSensitivity(), 3.0f);
    // Covers all 4 joysticks with 8 axes, not just the one that was set, so a value written to the
    // wrong slot is found. The comparison is exact: a default such as 0.075 has to come back as
    // the very same float.
    for (std::uint32_t j = 0; j < 4; ++j)
    {
        for (std::uint32_t a = 0; a < 8; ++a)
        {
            EXPECT_EQ(copy->getJoystickDeadzone(j, a), original->getJoystickDeadzone(j, a));
            EXPECT_EQ(copy->getJoystickPower(j, a), original->getJoystickPower(j, a));
        }
    }
    // Sizes are asserted before the loop because the entries are then read by index from both
    // mappers. IDs 0 and 3 leave two unused entries between them, which must survive as well.
    ASSERT_EQ(copy->getGroups().getSize(), original->getGroups().getSize());
    for (std::uint64_t g = 0; g < copy->getGroups().getSize(); ++g)
    {
        const SInputEventGroup& a = original->getGroups()[g];
        const SInputEventGroup& b = copy->getGroups()[g];
        EXPECT_EQ(a.groupID, b.groupID);
        EXPECT_EQ(a.name, b.name);
        ASSERT_EQ(a.excludeGroups.getSize(), b.excludeGroups.getSize());
        for (std::uint64_t k = 0; k < a.excludeGroups.getSize(); ++k)
        {
            EXPECT_EQ(a.excludeGroups[k], b.excludeGroups[k]);
        }
    }
    ASSERT_EQ(copy->getEventCount(), original->getEventCount());
    // Events are matched by index, so saving has to keep their order.
    for (std::uint32_t i = 0; i < copy->getEventCount(); ++i)
    {
        const SInputEvent& a = original->getEvent(i);
        const SInputEvent& b = copy->getEvent(i);
        EXPECT_EQ(a.nameTag, b.nameTag);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.userID, b.userID);
        EXPECT_EQ(a.reverse, b.reverse);
        EXPECT_EQ(a.doubleTap, b.doubleTap);
        EXPECT_EQ(a.data, b.data);
        EXPECT_EQ(a.groupID, b.groupID);
        EXPECT_EQ(keysText(*original, i, 0), keysText(*copy, i, 0));
        EXPECT_EQ(keysText(*original, i, 1), keysText(*copy, i, 1));
        ASSERT_EQ(a.ignoreConflicts.getSize(), b.ignoreConflicts.getSize());
        for (std::uint64_t k = 0; k < a.ignoreConflicts.getSize(); ++k)
        {
            EXPECT_EQ(a.ignoreConflicts[k], b.ignoreConflicts[k]);
        }
    }
    // The loop above would also pass if both lists were empty; this makes sure the two names were
    // really there.
    EXPECT_EQ(copy->getEvent(0).ignoreConflicts.getSize(), 2u);
    copy->release();
    original->release();
}

// Deadzone is held to 0 to 1 and power to 0.01 to 10. So 7 becomes 1, -1 becomes 0, -3 becomes
// 0.01 and 1e9 becomes 10.
TEST(InputProfile, OutOfRangeJoystickSettingsAreClamped)
{
    CInputMapper* mapper = loadProfile("<Settings><Joystick ID=\"0\"><Axis ID=\"0\" Deadzone=\"1\" Power=\"0\"/>"
                                       "<Axis ID=\"1\" Deadzone=\"7\" Power=\"-3\"/><Axis ID=\"2\" Power=\"nan\"/>"
                                       "<Axis ID=\"5\" Deadzone=\"-1\" Power=\"1e9\"/></Joystick></Settings>");
    EXPECT_FLOAT_EQ(mapper->getJoystickDeadzone(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(mapper->getJoystickPower(0, 0), 0.01f);
    EXPECT_FLOAT_EQ(mapper->getJoystickDeadzone(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(mapper->getJoystickPower(0, 1), 0.01f);
    // NaN fails every ordered comparison, so a simple pair of limit checks could let it through;
    // here it must end at the lower limit.
    EXPECT_FLOAT_EQ(mapper->getJoystickPower(0, 2), 0.01f);
    EXPECT_FLOAT_EQ(mapper->getJoystickDeadzone(0, 5), 0.0f);
    EXPECT_FLOAT_EQ(mapper->getJoystickPower(0, 5), 10.0f);
    mapper->release();
}
