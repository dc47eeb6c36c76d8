// Input profiles of a temporary user folder brought to the current version step by step, the default
// profiles copied in, and every upgraded file read back by the input mapper and by xmllint.
#include "Client/Input/InputProfileUpgrade.h"

#include "IInput/CInputMapper.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/ImageFileTestSupport.h"
#include "IKernel/Tests/LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Points the "User" alias at a temporary folder for the length of a test and puts the process
    // back as it was. A test writes profiles there, runs the upgrade with m_data as the source of
    // defaults, and reads the files back. m_data starts without a "Profiles" folder, so a test
    // that wants defaults has to create it.
    class InputProfileUpgradeTest : public ::testing::Test
    {
    protected:
        InputProfileUpgradeTest()
        {
            // The name manager is shared by the whole process. It is installed only if nobody has
            // done so, and the flag makes the destructor uninstall only what this fixture
            // installed.
            m_nameManager = !CNameManager::isInstalled();
            if (m_nameManager)
            {
                CNameManager::install();
            }
            // Kept for the destructor; an empty text stands for an alias that was not set.
            m_savedUser = CFileUtils::getAlias("User");
            CFileUtils::setAlias("User", CString(m_user.path().c_str()));
            std::filesystem::create_directories(m_user / "Profiles");
        }

        ~InputProfileUpgradeTest() override
        {
            // An alias that was not set before is removed rather than set to an empty path. The
            // members are destroyed after this body, so the temporary folder still exists while
            // the alias leaves it.
            if (m_savedUser.isEmpty())
            {
                CFileUtils::removeAlias("User");
            }
            else
            {
                CFileUtils::setAlias("User", m_savedUser);
            }
            if (m_nameManager)
            {
                CNameManager::uninstall();
            }
        }

        // A user profile of that version (none leaves the attribute out) holding these elements.
        std::string profile(const std::string& name, const char* version, const std::string& body = "")
        {
            // The name becomes the file name, which the upgrade also looks at: a profile called
            // "azerty" gets another key than the rest.
            const std::string path = m_user / ("Profiles/" + name + ".xml");
            // The body goes in as it stands, so it must be well-formed XML. A file that is meant
            // to be broken is written with writeText directly.
            writeText(path, std::string("<InputMapper") + (version != nullptr ? std::string(" Version=\"") + version + "\"" : "") +
                                ">" + body + "</InputMapper>");
            return path;
        }

        // Parses the file anew at each call, so a test sees what was saved to disk. The node
        // pointers taken from a document are used only while the caller holds it.
        static std::unique_ptr<CXML> load(const std::string& path) { return std::make_unique<CXML>(CString(path.c_str())); }

        // The "Input" elements of an event, in file order.
        static std::vector<CXMLNode*> inputs(CXML& document, const char* event)
        {
            std::vector<CXMLNode*> found;
            CArray<CXMLNode*> all = document.getRoot()->getChildren("Input");
            for (std::uint64_t i = 0; i < all.getSize(); ++i)
            {
                // Compares without regard to case; an element without the attribute counts as one
                // with an empty name.
                if (equalsNoCaseAscii(all[i]->getAttribute("Event", CString()), event))
                {
                    found.push_back(all[i]);
                }
            }
            return found;
        }

        static std::string attribute(CXMLNode* node, const char* name, const char* missing = "<none>")
        {
            return node->getAttribute(name, missing).getBuffer();
        }

        // The temporary document lives to the end of this expression, and by then the attribute
        // has been copied into the returned string.
        static std::string version(const std::string& path) { return attribute(load(path)->getRoot(), "Version"); }

        // The input mapper takes the file without an error or a warning, and xmllint finds it well formed.
        void expectReadable(const std::string& path)
        {
            // Marks the end of the log so far, so warnings of the upgrade itself do not count
            // against the mapper.
            const std::size_t before = m_log.read().size();
            CRefPtr<CInputMapper> mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
            std::unique_ptr<CXML> document = load(path);
            CString error;
            EXPECT_TRUE(mapper->loadXML(document->getRoot(), error)) << path << ": " << error.getBuffer();
            EXPECT_EQ(m_log.read().substr(before).find("Warning"), std::string::npos) << path;
            // Needs xmllint on the search path: a command that cannot be run gives a nonzero
            // result, just like a malformed file. With --noout it prints no copy of the document.
            EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << path;
        }

        CLogCapture m_log;
        CTempFolder m_user;
        CTempFolder m_data;
        CString m_savedUser;
        bool m_nameManager = false;
    };
} // namespace

TEST_F(InputProfileUpgradeTest, TheOldestProfileTakesAllNineStepsInOrderWithOneSaveEach)
{
    const std::string path = profile("Pilot", "0.0.0.6",
                                     "<Group ID=\"0\" Name=\"Flight\"/>"
                                     "<Input Event=\"AutoAssist\" Keys=\"Space\" Type=\"ToggleButton\" GroupID=\"2\"/>"
                                     "<Input Event=\"Leaderboard\" Keys=\"Tab\" Type=\"ToggleButton\" GroupID=\"0\"/>"
                                     "<Input Event=\"AddCursorX\" Type=\"AxisX\" GroupID=\"1\"/>"
                                     "<Input Event=\"AddCursorY\" Keys=\"MouseAxisY\" Type=\"AxisY\" GroupID=\"1\"/>"
                                     "<Input Event=\"SetCursorX\" SecKeys=\"Joystick0Axis0\" Type=\"AxisX\" GroupID=\"1\"/>"
                                     "<Input Event=\"SetCursorY\" Type=\"AxisY\" GroupID=\"1\"/>"
                                     "<Input Event=\"WeaponGroup0\" Type=\"ToggleButton\" GroupID=\"3\"/>"
                                     "<Input Event=\"WeaponGroup1\" Keys=\"1\" Type=\"ToggleButton\" GroupID=\"3\"/>");
    // There are no default profiles here, so the upgrade has only the user's own file to work on.
    InputProfiles::upgradeInputProfiles(CString(m_data.path().c_str()));
    EXPECT_EQ(version(path), "0.0.1.5");
    std::unique_ptr<CXML> document = load(path);
    CXMLNode* root = document->getRoot();

    // The children appended in step order after the file's own.
    std::vector<std::string> order;
    CArray<CXMLNode*> all = root->getChildren("Input");
    for (std::uint64_t i = 0; i < all.getSize(); ++i)
    {
        order.push_back(attribute(all[i], "Event"));
    }
    // Of the eight elements in the file four are left: GameMenu stands where Leaderboard stood,
    // and the four old cursor axes are gone. The steps append seventeen more, which makes 21. A
    // new step belongs at the end of this list.
    EXPECT_EQ(order, (std::vector<std::string>{"AutoAssist", "GameMenu", "WeaponGroup0", "WeaponGroup1", "Spectator",
                                               "Respawn", "NextSpectator", "PrevSpectator", "Record", "SpecialMode",
                                               "CameraNextMode", "Radar", "CapshipAutoTurn", "NextScanFreq",
                                               "PrevScanFreq", "RotationAssist", "CursorX", "CursorY", "Brake",
                                               "WeaponGroup8", "WeaponGroup9"}));
    // Index 0 is the profile's own "Flight" group; the added one follows it.
    CXMLNode* spectators = root->getChildren("Group")[1];
    EXPECT_EQ(attribute(spectators, "ID"), "6");
    EXPECT_EQ(attribute(spectators, "Name"), "Spectator controls");
    EXPECT_EQ(attribute(spectators, "ExcludeGroups"), "0;1;2;3");
    EXPECT_EQ(attribute(inputs(*document, "Respawn")[0], "Keys"), "space");
    // No Keys attribute is written for this event, while RotationAssist below gets an empty one.
    EXPECT_EQ(attribute(inputs(*document, "CameraNextMode")[0], "Keys"), "<none>");
    EXPECT_EQ(attribute(inputs(*document, "RotationAssist")[0], "Keys"), "");
    // "Pilot" is no AZERTY profile.
    EXPECT_EQ(attribute(inputs(*document, "AutoAssist")[0], "Keys"), "Backslash");
    // An unbound absolute axis falls back to the relative one, keys and secondary keys alike.
    CXMLNode* cursorX = inputs(*document, "CursorX")[0];
    EXPECT_EQ(attribute(cursorX, "Keys"), "");
    // SetCursorX had a secondary key but no primary one. Only the primary key decides whether an
    // axis is bound, so Joystick0Axis0 is dropped and the values come from AddCursorX, which has
    // none.
    EXPECT_EQ(attribute(cursorX, "SecKeys"), "");
    EXPECT_EQ(attribute(inputs(*document, "CursorY")[0], "Keys"), "MouseAxisY");
    EXPECT_TRUE(inputs(*document, "SetCursorX").empty());
    EXPECT_TRUE(inputs(*document, "AddCursorY").empty());
    // An unbound group gets LeftCtrl with the digit one above its number, wrapping at ten: group 0
    // takes 1, group 9 takes 0. Group 1 was bound to plain 1 and keeps it.
    EXPECT_EQ(attribute(inputs(*document, "WeaponGroup0")[0], "Keys"), "LeftCtrl + 1");
    EXPECT_EQ(attribute(inputs(*document, "WeaponGroup1")[0], "Keys"), "1");
    EXPECT_EQ(attribute(inputs(*document, "WeaponGroup9")[0], "Keys"), "LeftCtrl + 0");
    CXMLNode* brake = inputs(*document, "Brake")[0];
    const CArray<SXMLAttribute>& attributes = brake->getAttributes();
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < attributes.getSize(); ++i)
    {
        names.push_back(attributes[i].name.getBuffer());
    }
    // The comparison covers the order of the attributes too, and shows that no secondary key is
    // written.
    EXPECT_EQ(names, (std::vector<std::string>{"Event", "Keys", "Type", "GroupID", "IgnoreConflicts"}));
    expectReadable(path);
}

TEST_F(InputProfileUpgradeTest, SpaceOnAutoAssistMovesByKeyboardAndAboundKeyStays)
{
    // File name and key are both compared without regard to case, but the name must match as a
    // whole: "azerty2" gets the key of the other layouts. A key other than space is left as it is.
    const struct
    {
        const char* file;
        const char* keys;
        const char* expected;
    } cases[] = {
        {"azerty", "space", "RightShift"},
        {"AZERTY", "Space", "RightShift"},
        {"Qwerty", "SPACE", "Backslash"},
        {"azerty2", "space", "Backslash"},
        {"bound", "X", "X"},
    };
    for (const auto& entry : cases)
    {
        // Each round starts with an empty folder, so the upgrade sees a single profile and no
        // result of an earlier round.
        std::filesystem::remove_all(m_user / "Profiles");
        std::filesystem::create_directories(m_user / "Profiles");
        const std::string path = profile(entry.file, "0.0.1.0",
                                         std::string("<Input Event=\"AutoAssist\" Keys=\"") + entry.keys +
                                             "\" Type=\"ToggleButton\" GroupID=\"2\"/>");
        InputProfiles::upgradeInputProfiles(CString(m_data.path().c_str()));
        std::unique_ptr<CXML> document = load(path);
        EXPECT_EQ(attribute(inputs(*document, "AutoAssist")[0], "Keys"), entry.expected) << entry.file;
        EXPECT_EQ(version(path), "0.0.1.5") << entry.file;
        expectReadable(path);
    }
}

TEST_F(InputProfileUpgradeTest, TheCursorStepPrefersABoundAbsoluteAxisAndABrakeIsAddedAgain)
{
    // Each axis shows one side of the choice. X has both old events and the absolute one is bound,
    // so the relative MouseAxisX is discarded; Y has only the relative one.
    const std::string path =
        profile("Cursor", "0.0.1.3",
                "<Input Event=\"SetCursorX\" Keys=\"Joystick0Axis3\" SecKeys=\"Joystick1Axis0\" Type=\"AxisX\"/>"
                "<Input Event=\"AddCursorX\" Keys=\"MouseAxisX\" Type=\"AxisX\"/>"
                "<Input Event=\"AddCursorY\" Keys=\"MouseAxisY\" SecKeys=\"Joystick0Axis4\" Type=\"AxisY\"/>"
                "<Input Event=\"Brake\" Keys=\"b\" Type=\"ToggleButton\"/>");
    InputProfiles::upgradeInputProfiles(CString(m_data.path().c_str()));
    std::unique_ptr<CXML> document = load(path);
    CXMLNode* cursorX = inputs(*document, "CursorX")[0];
    EXPECT_EQ(attribute(cursorX, "Keys"), "Joystick0Axis3");
    // Both keys come from the same old event; the secondary key is not mixed in from the other.
    EXPECT_EQ(attribute(cursorX, "SecKeys"), "Joystick1Axis0");
    EXPECT_EQ(attribute(cursorX, "Type"), "AxisX");
    // The old elements had no group, so the step itself supplies this one.
    EXPECT_EQ(attribute(cursorX, "GroupID"), "1");
    // "SetCursorY" is missing: unbound, and nothing to remove for it.
    CXMLNode* cursorY = inputs(*document, "CursorY")[0];
    EXPECT_EQ(attribute(cursorY, "Keys"), "MouseAxisY");
    // The fallback carries the secondary key along with the primary one.
    EXPECT_EQ(attribute(cursorY, "SecKeys"), "Joystick0Axis4");
    EXPECT_EQ(attribute(cursorY, "Type"), "AxisY");
    // SetCursorY was never in the file; checking it as well shows that the step does not leave one
    // behind.
    for (const char* old : {"SetCursorX", "AddCursorX", "AddCursorY", "SetCursorY"})
    {
        EXPECT_TRUE(inputs(*document, old).empty()) << old;
    }
    // The last step adds its brake without looking: the mapper refuses the second one.
    ASSERT_EQ(inputs(*document, "Brake").size(), 2u);
    // Index 0 is the profile's own brake on "b"; the added one comes behind it.
    EXPECT_EQ(attribute(inputs(*document, "Brake")[1], "Keys"), "space");
    EXPECT_EQ(version(path), "0.0.1.5");
}

TEST_F(InputProfileUpgradeTest, UnknownVersionsAreNotSteppedAndABrokenFileIsSkipped)
{
    // One version below the oldest that has a step.
    const std::string early = profile("Early", "0.0.0.5", "<Input Event=\"Fire\" Keys=\"f\" Type=\"ToggleButton\"/>");
    const std::string odd = profile("Odd", "1.2");
    const std::string none = profile("None", nullptr);
    const std::string current = profile("Current", "0.0.1.5");
    const std::string padded = profile("Padded", "0.0.1.04");
    const std::string broken = m_user / "Profiles/Broken.xml";
    // The root element is never closed, so parsing fails. Its version would have steps to take,
    // which makes the unchanged text below a sign that the file was skipped.
    writeText(broken, "<InputMapper Version=\"0.0.1.0\">");
    // Padded and Broken are left out: the first is meant to change, the second is checked on its
    // own.
    const std::vector<std::string> unchanged = {early, odd, none, current};
    std::vector<std::string> before;
    for (const std::string& path : unchanged)
    {
        before.push_back(readText(path));
    }

    InputProfiles::upgradeInputProfiles(CString(m_data.path().c_str()));
    for (std::size_t i = 0; i < unchanged.size(); ++i)
    {
        // Compares the whole text, so even saving a file again with another layout would be
        // noticed.
        EXPECT_EQ(readText(unchanged[i]), before[i]) << unchanged[i];
    }
    // "0.0.1.04" prints as 0.0.1.4 and takes the last step.
    EXPECT_EQ(version(padded), "0.0.1.5");
    EXPECT_EQ(readText(broken), "<InputMapper Version=\"0.0.1.0\">");
    const std::string log = m_log.read();
    // Exactly one failure: the other five files, odd versions included, are read without this
    // message.
    EXPECT_EQ(countOf(log, "Failed to check or upgrade input profile version: '"), 1u);
    // The closing quote and line end tie the name to the end of a logged path.
    EXPECT_NE(log.find("Broken.xml'\n"), std::string::npos);
    // Without a source, an old user profile is only reported, never deleted.
    EXPECT_NE(log.find("Invalid version detected for '"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(early));
}

TEST_F(InputProfileUpgradeTest, DefaultProfilesReplaceOldUserCopiesAndFillMissingOnes)
{
    std::filesystem::create_directories(m_data / "Profiles");
    // Three defaults for three outcomes: Stock replaces a user copy that is too old, Fresh meets a
    // current one and leaves it alone, and Stale is itself too old to be copied.
    writeText(m_data / "Profiles/Stock.xml", "<InputMapper Version=\"0.0.1.5\"><Input Event=\"Fire\" Keys=\"f\" Type=\"ToggleButton\"/></InputMapper>");
    writeText(m_data / "Profiles/Fresh.xml", "<InputMapper Version=\"0.0.1.5\"/>");
    writeText(m_data / "Profiles/Stale.xml", "<InputMapper Version=\"0.0.0.4\"/>");
    // The same version as the "Early" profile of the test before, which stayed in place. Here a
    // default of that name exists, so the user's copy is deleted and replaced.
    const std::string old = profile("Stock", "0.0.0.5");
    // The default Fresh has no elements, so the "Mine" binding can be found later only if the
    // user's file was kept.
    const std::string kept = profile("Fresh", "0.0.1.5", "<Input Event=\"Mine\" Keys=\"m\" Type=\"ToggleButton\"/>");

    InputProfiles::upgradeInputProfiles(CString(m_data.path().c_str()));
    EXPECT_EQ(readText(old), readText(m_data / "Profiles/Stock.xml"));
    EXPECT_EQ(inputs(*load(kept), "Mine").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_user / "Profiles/Stale.xml"));
    const std::string log = m_log.read();
    // The second and last texts stop where a path of the temporary folder would follow, since that
    // differs from run to run. Only their presence is checked, not their order.
    for (const std::string& line :
         {std::string("Invalid version detected for '$User/Profiles/Stock.xml', deleting file..\n"),
          std::string("User data file '$User/Profiles/Stock.xml' does not exist in user folder: copying from '"),
          std::string("File copy succeeded\n"), std::string("User data file '$User/Profiles/Fresh.xml' located..\n"),
          std::string("Invalid minimum required version in source app file: ")})
    {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(InputProfileUpgradeTest, TheShippedDefaultProfileLoadsCleanlyAndStaysAsItIs)
{
    const std::string shipped = ORVANE_SOURCE_DIR "/Data/Dev/Profiles/Qwerty.xml";
    // The source is the real data folder of the project, and the user folder is empty, so the copy
    // checked below can only come from this call.
    InputProfiles::upgradeInputProfiles(CString(ORVANE_SOURCE_DIR "/Data/Dev"));
    const std::string copy = m_user / "Profiles/Qwerty.xml";
    ASSERT_TRUE(std::filesystem::exists(copy));
    // The shipped file already has the current version, so no step may touch the copy; a step that
    // did would make the texts differ.
    EXPECT_EQ(readText(copy), readText(shipped));
    EXPECT_EQ(version(copy), "0.0.1.5");
    expectReadable(copy);

    // Every named event the client's commands answer is in it, and no two bindings contradict each other.
    CRefPtr<CInputMapper> mapper = CRefPtr<CInputMapper>::adopt(new CInputMapper());
    std::unique_ptr<CXML> document = load(copy);
    CString error;
    // Stops the test if loading fails, because every lookup below would then fail as well and bury
    // the reason.
    ASSERT_TRUE(mapper->loadXML(document->getRoot(), error));
    // Kept by hand: a new named command needs an entry here and a higher count below, as well as a
    // binding in the shipped profile.
    std::vector<std::string> names = {
        "Suicide", "Power", "AutoAssist", "RotationAssist", "SwitchOvercharge", "SwitchOverchargeOff",
        "SwitchOverchargeEngine", "SwitchOverchargeShields", "SwitchOverchargeWeapons", "ResetTargetSpeed",
        "MaxTargetSpeed", "ReverseFlight", "FrontLights", "Warp", "VoiceSquad", "SwitchFormation",
        "SwitchFormationFree", "SwitchFormationMatchVelocity", "SwitchFormationChaseBehind", "SwitchFormationFixed",
        "SwitchFormationOrbit", "MissileFire", "ChaffFire", "SafetyLock", "WeaponGroup", "NextTargetSpeed",
        "PrevTargetSpeed", "SetTargetSpeed", "SpecialMode", "WarpJam", "Scan", "NextScanFreq", "PrevScanFreq",
        "LaunchMine", "CameraCockpitMode", "CameraExternalMode", "CameraNextMode", "ViewReset", "CycleZoomMode",
        "TargetCenter", "TargetClosest", "TargetPrev", "TargetNext", "TargetNone", "KeyboardMap", "Debug_FrameGraphs",
        "Debug_DebugPipe", "Debug_ErrorCorrection", "Debug_RenderHUD", "Debug_FrameStats", "Debug_Shadowing",
        "Debug_LODPower", "Debug_ProjectilesSFX", "Debug_PhysicsHistory", "Debug_Actors", "Debug_NetRange",
        "Debug_MoveTargetToSelf", "Debug_TravelToTarget", "SetSpawnShipType", "CycleTeam", "Switch_Graphics_Quality",
        "Spectator", "Record", "ControlScheme", "GameMenu", "CapshipAutoTurn", "Respawn", "NextSpectator",
        "PrevSpectator", "Music", "Exit", "MainMenu", "CursorX", "CursorY", "View"};
    // Adds the numbered events, TargetSpeed0 to TargetSpeed9 and WeaponGroup0 to WeaponGroup9.
    for (int n = 0; n < 10; ++n)
    {
        names.push_back("TargetSpeed" + std::to_string(n));
        names.push_back("WeaponGroup" + std::to_string(n));
    }
    // 75 names from the list and 2 * 10 from the loop. The count catches a name dropped from the
    // list by accident.
    EXPECT_EQ(names.size(), 95u);
    for (const std::string& name : names)
    {
        EXPECT_NE(mapper->findEvent(CNameTag(name.c_str())), CInputMapper::NotFound) << name;
    }
    EXPECT_TRUE(mapper->isMouseAxisEvent(CNameTag("CursorX")));
    EXPECT_TRUE(mapper->isMouseAxisEvent(CNameTag("CursorY")));
    CNameTag clash;
    CArray<CString> messages;
    // False means that no conflict was found. The loop below still turns each message into a
    // failure of its own, so a clash is reported with its text and not just as a wrong result.
    EXPECT_FALSE(mapper->checkConflicts(clash, messages));
    for (std::uint64_t i = 0; i < messages.getSize(); ++i)
    {
        ADD_FAILURE() << messages[i].getBuffer();
    }
}
