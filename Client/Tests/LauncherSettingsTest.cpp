/*
 * Checks how the launcher's settings are read from XML, bounded, written back and answered by
 * name. The fixture gives a test its own temporary folder and one settings path in it: write puts
 * a file there, loaded reads it into a fresh object, and the log capture shows the warnings. Since
 * one path is shared, a second write within a test replaces the first file. Some tests instead
 * save an object and read the file back, through load or through an outside parser, and the last
 * ones query an object in memory with no file at all.
 */
#include "Client/Launcher/CLauncherSettings.h"

#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Tests/ImageFileTestSupport.h"
#include "IKernel/Tests/LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class LauncherSettingsTest : public ::testing::Test
    {
    protected:
        // A settings file with the given elements under its root; version null leaves the attribute out.
        CString write(const std::string& elements, const char* version = "0.0.1.0")
        {
            // Opening truncates, so nothing of an earlier file remains. The stream closes as the
            // function returns, which puts the whole text on disk before the caller hands the path
            // to load.
            std::ofstream file(m_path);
            // The elements go in as they are, without escaping, so a test can pass any markup.
            // Both arms of the choice are made std::string, as a conditional needs one common
            // type.
            file << "<UserClientConfig" << (version ? std::string(" Version=\"") + version + "\"" : std::string()) << ">"
                 << elements << "</UserClientConfig>";
            return CString(m_path.c_str());
        }
        CLauncherSettings loaded(const std::string& elements, const char* version = "0.0.1.0")
        {
            // A new object each time: a field the file does not set, or sets to something refused,
            // shows its default and not a value from an earlier load.
            CLauncherSettings settings;
            settings.load(write(elements, version), "Fallback");
            return settings;
        }

        CLogCapture m_log;
        CTempFolder m_folder;
        // Built from m_folder, so it must stay declared after it: members are initialised in the
        // order of their declaration.
        std::string m_path = m_folder.path() + "/UserClientConfig.xml";
    };
}

TEST_F(LauncherSettingsTest, AMissingFileGivesTheDefaultsAndTheFallbackName)
{
    // Nothing has been written to m_path yet, so this load finds no file.
    CLauncherSettings settings;
    settings.load(CString(m_path.c_str()), "Pilot");
    const CLauncherSettings defaults;
    EXPECT_STREQ(settings.m_playerName.getBuffer(), "Pilot");
    EXPECT_EQ(settings.m_qualityLevel, 2u);
    EXPECT_EQ(settings.m_windowWidth, 1280u);
    EXPECT_EQ(settings.m_windowHeight, 720u);
    EXPECT_EQ(settings.m_team, 255);
    EXPECT_EQ(settings.m_textureQuality, -1);
    EXPECT_STREQ(settings.m_inputProfile.getBuffer(), "Qwerty");
    EXPECT_TRUE(settings.m_invertRoll);
    EXPECT_FLOAT_EQ(settings.m_cursorSensitivity, 0.33f);
    EXPECT_EQ(settings.m_crosshair, CNameTag("CrosshairDiagonal"));
    // Loading must not create the file it did not find; only save writes one.
    EXPECT_FALSE(CFileUtils::exists(CString(m_path.c_str())));

    CLauncherSettings unnamed;
    unnamed.load(CString(m_path.c_str()), CString());
    // Without a fallback the name depends on the account that runs the test, so the expected value
    // is worked out by the same chooser instead of being a fixed text.
    EXPECT_EQ(unnamed.m_playerName, CLauncherSettings::choosePlayerName("Unknown", CString(), CSystem::getUserName()));
}

TEST_F(LauncherSettingsTest, ValuesAreBoundedAsTheyLoad)
{
    // Nearly every number here lies outside its range and must come back at the nearest bound:
    // width 320 becomes 640, quality 7 becomes 4, dead zone -0.5 becomes 0. Power 0.75 is in
    // range, and view sensitivity 1.5 and space debris 3.5 show that these two are not held to 1.
    const CLauncherSettings settings = loaded(
        "<Player><ShipClassID>-1</ShipClassID><TeamID>7</TeamID><Radar>9</Radar></Player>"
        "<Window><Width>320</Width><Height>200</Height><Monitor>300</Monitor></Window>"
        "<Graphics><Quality>7</Quality><ScreenMode>-1</ScreenMode><SpaceDebris>3.5</SpaceDebris></Graphics>"
        "<Input><ViewSensitivity>1.5</ViewSensitivity><Cursor><DeadZone>-0.5</DeadZone><Power>0.75</Power>"
        "<Sensitivity>1.5</Sensitivity></Cursor></Input><Audio><Music><Volume>2</Volume></Music></Audio>");
    // -1 ends at the upper bound 5 and not at 0, as a negative number does when it is turned into
    // an unsigned one before it is bounded. The screen mode -1 ends at 2 in the same way.
    EXPECT_EQ(settings.m_shipClass, 5u);
    EXPECT_EQ(settings.m_team, 2);
    EXPECT_EQ(settings.m_radar, 2u);
    EXPECT_EQ(settings.m_windowWidth, 640u);
    EXPECT_EQ(settings.m_windowHeight, 480u);
    EXPECT_EQ(settings.m_monitor, 256u);
    EXPECT_EQ(settings.m_qualityLevel, 4u);
    EXPECT_EQ(settings.m_screenMode, 2u);
    EXPECT_FLOAT_EQ(settings.m_cursorDeadZone, 0.0f);
    EXPECT_FLOAT_EQ(settings.m_cursorPower, 0.75f);
    EXPECT_FLOAT_EQ(settings.m_cursorSensitivity, 1.0f);
    EXPECT_FLOAT_EQ(settings.m_musicVolume, 1.0f);
    EXPECT_FLOAT_EQ(settings.m_viewSensitivity, 1.5f);
    EXPECT_FLOAT_EQ(settings.m_spaceDebris, 3.5f);

    // The value 255 lies outside the range 0 to 2 and must survive the bounding. -1 gives the same
    // 255, an empty element keeps the default, which is also 255, and 258 comes out as 2.
    struct
    {
        const char* team;
        int expected;
    } teams[] = {{"255", 255}, {"-1", 255}, {"0", 0}, {"258", 2}, {"", 255}};
    for (const auto& t : teams)
    {
        SCOPED_TRACE(t.team);
        EXPECT_EQ(loaded(std::string("<Player><TeamID>") + t.team + "</TeamID></Player>").m_team, t.expected);
    }

    // A negative size keeps the default rather than passing the unsigned lower bound.
    const CLauncherSettings negative = loaded("<Window><Width>-5</Width><Height>-1</Height></Window>");
    EXPECT_EQ(negative.m_windowWidth, 1280u);
    EXPECT_EQ(negative.m_windowHeight, 720u);

    // Beyond the device's largest texture side the window would never get its targets: refused by name, the
    // default kept; the limit itself is taken.
    const CLauncherSettings huge = loaded("<Window><Width>100000</Width><Height>16384</Height></Window>");
    // 100000 and 16384 are both above the limit of 8192. Unlike a quality of 7, which is pulled
    // down to 4, they are not reduced to the limit but dropped.
    EXPECT_EQ(huge.m_windowWidth, 1280u);
    EXPECT_EQ(huge.m_windowHeight, 720u);
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Invalid launcher setting Width '100000' in " + m_path + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid launcher setting Height '16384' in " + m_path + "\n"), std::string::npos) << log;
    const CLauncherSettings limit = loaded("<Window><Width>8192</Width><Height>8192</Height></Window>");
    EXPECT_EQ(limit.m_windowWidth, 8192u);
    EXPECT_EQ(limit.m_windowHeight, 8192u);
}

// "nan" passes std::clamp: a non-finite number is refused with a warning naming the file and the text, and the
// field keeps what was loaded before.
TEST_F(LauncherSettingsTest, NonFiniteNumbersAreRefusedAndKeepTheField)
{
    // The first load sets values that differ from the defaults, 0.3 for the volume and 0.05 for
    // the dead zone. Only so can the second load show that a refused number keeps the field rather
    // than resetting it.
    CLauncherSettings settings;
    settings.load(write("<Audio><Music><Volume>0.625</Volume></Music></Audio><Input><Cursor><DeadZone>0.125</DeadZone>"
                        "</Cursor></Input>"),
                  "Fallback");
    {
        // The sample is copied to m_path so that the warnings name a path the test knows and the
        // sample itself is never at risk of deletion. The inner block closes both streams: without
        // it the copy could still sit in the buffer when load opens the file.
        std::ifstream in(std::string(ORVANE_TEST_DIR) + "/Data/Malformed/nan-passes-the-bounds.xml", std::ios::binary);
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    settings.load(CString(m_path.c_str()), "Fallback");
    EXPECT_FLOAT_EQ(settings.m_musicVolume, 0.625f);
    EXPECT_FLOAT_EQ(settings.m_cursorDeadZone, 0.125f);
    const std::string log = m_log.read();
    // The warning quotes the text as the file spells it, 'nan' here and 'NaN' for the dead zone,
    // so the search minds the case.
    EXPECT_NE(log.find("Invalid launcher setting Volume 'nan' in " + m_path + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid launcher setting DeadZone 'NaN' in " + m_path + "\n"), std::string::npos) << log;

    // Infinities are refused like nan. Clamping would have turned inf into an upper bound and
    // hidden the bad text; here the four fields must equal those of an untouched object.
    const CLauncherSettings others = loaded("<Input><ViewSensitivity>inf</ViewSensitivity><Cursor><Power>-inf</Power>"
                                            "<Sensitivity>nan</Sensitivity></Cursor></Input><Graphics><SpaceDebris>NAN"
                                            "</SpaceDebris></Graphics>");
    const CLauncherSettings defaults;
    EXPECT_FLOAT_EQ(others.m_viewSensitivity, defaults.m_viewSensitivity);
    EXPECT_FLOAT_EQ(others.m_cursorPower, defaults.m_cursorPower);
    EXPECT_FLOAT_EQ(others.m_cursorSensitivity, defaults.m_cursorSensitivity);
    EXPECT_FLOAT_EQ(others.m_spaceDebris, defaults.m_spaceDebris);
    // Only a file that does not parse is deleted; one with a bad number in it stays.
    EXPECT_TRUE(CFileUtils::exists(CString(m_path.c_str()))) << "a refused value is no reason to drop the file";
}

TEST_F(LauncherSettingsTest, ElementsReadWithoutRegardToCaseAndEmptyOnesKeepTheField)
{
    // Element names and the words true and false are mixed in case on purpose. Empty elements
    // stand beside absent ones, as both must leave the default alone.
    const CLauncherSettings settings = loaded(
        "<pLaYeR><nAmE>Ace</nAmE></pLaYeR><GRAPHICS><VSYNC>TRUE</VSYNC><TexQuality>3</TexQuality>"
        "<LightingQuality></LightingQuality><FPSLimit>144</FPSLimit></GRAPHICS>"
        "<Input><Profile></Profile><InvertPitch>2</InvertPitch><InvertRoll>FaLsE</InvertRoll><ViewRoll>yes</ViewRoll>"
        "<AutoThrottle>1</AutoThrottle><SpeedCap>0</SpeedCap></Input><HUD><LeadReticles>false</LeadReticles></HUD>");
    EXPECT_STREQ(settings.m_playerName.getBuffer(), "Ace");
    EXPECT_TRUE(settings.m_verticalSync);
    EXPECT_EQ(settings.m_textureQuality, 3);
    // LightingQuality is present but empty and ShadowQuality is absent: both stay at -1.
    EXPECT_EQ(settings.m_lightingQuality, -1);
    EXPECT_EQ(settings.m_shadowQuality, -1);
    EXPECT_EQ(settings.m_fpsLimit, 144u);
    EXPECT_STREQ(settings.m_inputProfile.getBuffer(), "Qwerty");
    // A number other than 0 counts as true, here 2.
    EXPECT_TRUE(settings.m_invertPitch);
    EXPECT_FALSE(settings.m_invertRoll);
    // The default is true, so "yes" is not ignored: a text that is not understood as true reads as
    // false.
    EXPECT_FALSE(settings.m_viewRoll);
    EXPECT_TRUE(settings.m_autoThrottle);
    EXPECT_FALSE(settings.m_speedCap);
    EXPECT_FALSE(settings.m_leadReticles);
}

TEST_F(LauncherSettingsTest, OnlyFilesWithoutAVersionLoseTheirCrosshair)
{
    // The same crosshair is loaded under five versions, so the version alone decides the outcome.
    const std::string hud = "<HUD><Crosshair>CrosshairLauncherRing</Crosshair></HUD>";
    EXPECT_EQ(loaded(hud, nullptr).m_crosshair, CNameTag("CrosshairDiagonal"));
    EXPECT_EQ(loaded(hud, "0.0.0.0").m_crosshair, CNameTag("CrosshairDiagonal"));
    EXPECT_EQ(loaded(hud, "0.0.1.0").m_crosshair, CNameTag("CrosshairLauncherRing"));
    EXPECT_EQ(loaded(hud, "1.2").m_crosshair, CNameTag("CrosshairLauncherRing"));
    EXPECT_EQ(loaded(hud, "9.9.9.9").m_crosshair, CNameTag("CrosshairLauncherRing"));
}

TEST_F(LauncherSettingsTest, JoystickElementsFillTheirSlots)
{
    // An element without an ID fills slot 0. Slots run from 0 to 3, so 4 is the first number too
    // high and -1 the first too low; slot 1 is left out to show that the elements are placed by ID
    // and not by their order.
    const CLauncherSettings settings = loaded(
        "<Input><Joystick><Identifier>pad-a</Identifier><ForceFeedback>true</ForceFeedback></Joystick>"
        "<joystick ID=\"2\"><Identifier>pad-c</Identifier></joystick>"
        "<Joystick ID=\"4\"><Identifier>pad-x</Identifier><ForceFeedback>true</ForceFeedback></Joystick>"
        "<Joystick ID=\"-1\"><Identifier>pad-y</Identifier></Joystick></Input>");
    EXPECT_STREQ(settings.m_joystickIdentifiers[0].getBuffer(), "pad-a");
    EXPECT_TRUE(settings.m_joystickForceFeedback[0]);
    EXPECT_STREQ(settings.m_joystickIdentifiers[1].getBuffer(), "");
    EXPECT_STREQ(settings.m_joystickIdentifiers[2].getBuffer(), "pad-c");
    EXPECT_FALSE(settings.m_joystickForceFeedback[2]);
    // Slot 3 must stay empty: an ID out of range is skipped, not moved to the nearest slot.
    EXPECT_STREQ(settings.m_joystickIdentifiers[3].getBuffer(), "");
    EXPECT_FALSE(settings.m_joystickForceFeedback[3]);
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Warning: launcher settings load, invalid joystick ID 4\n"), std::string::npos);
    EXPECT_NE(log.find("Warning: launcher settings load, invalid joystick ID -1\n"), std::string::npos);
}

TEST_F(LauncherSettingsTest, AFileThatDoesNotParseIsDeletedAndTheDefaultsStand)
{
    // The root and Player are never closed, which makes the file invalid. The temporary stream is
    // destroyed at the end of this statement, so the text is on disk before load runs.
    std::ofstream(m_path) << "<UserClientConfig><Player><Name>Ace</Name>";
    CLauncherSettings settings;
    settings.load(CString(m_path.c_str()), "Fallback");
    // The name Ace stands complete in the broken file, yet nothing of it is taken.
    EXPECT_STREQ(settings.m_playerName.getBuffer(), "Fallback");
    EXPECT_EQ(settings.m_qualityLevel, 2u);
    EXPECT_FALSE(CFileUtils::exists(CString(m_path.c_str())));
}

TEST(LauncherSettingsNameTest, TheNameFallsBackToTheFallbackThenToAnAccountThatIsNotShared)
{
    // An empty name and "Unknown" both count as no name, and the fallback comes before the
    // account. Guest, Admin, Administrator and User are not used as names; the original name is
    // then returned, so "" with Admin stays "". The comparisons mind the case: "unknown" is kept
    // as a real name and the account "guest" is accepted.
    struct
    {
        const char* name;
        const char* fallback;
        const char* account;
        const char* expected;
    } cases[] = {
        {"Ace", "Fb", "acct", "Ace"},        {"Unknown", "Fb", "acct", "Fb"},      {"", "Fb", "acct", "Fb"},
        {"Unknown", "", "acct", "acct"},     {"Unknown", "", "Guest", "Unknown"},  {"", "", "Admin", ""},
        {"Unknown", "", "Administrator", "Unknown"}, {"Unknown", "", "User", "Unknown"}, {"unknown", "Fb", "acct", "unknown"},
        {"Unknown", "", "guest", "guest"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + "/" + c.fallback + "/" + c.account);
        EXPECT_STREQ(CLauncherSettings::choosePlayerName(c.name, c.fallback, c.account).getBuffer(), c.expected);
    }
}

TEST_F(LauncherSettingsTest, SavedDefaultsReadBackInTheFileOrder)
{
    CLauncherSettings settings;
    settings.save(CString(m_path.c_str()));
    // An outside XML reader lists every element with its text, in document order.
    const std::string listing = runCommand("/usr/bin/python3 -c '" + std::string(
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "print(r.tag, r.get(\"Version\"))\n"
        "def walk(n, p):\n"
        "    for c in n:\n"
        "        print(p + c.tag + (\"[\" + c.get(\"ID\") + \"]\" if c.get(\"ID\") is not None else \"\") + \"=\" + (c.text or \"\").strip())\n"
        "        walk(c, p + c.tag + \"/\")\n"
        "walk(r, \"\")\n") + "' " + m_path);
    // The whole listing is compared, so a new element in save needs its line here, at the place
    // where it is written. 0.33 and 0.3 have no exact float, which is why they appear as
    // 0.33000001 and 0.30000001.
    const std::string expected =
        "UserClientConfig 0.0.1.0\n"
        "Player=\nPlayer/Name=Unknown\nPlayer/ShipClassID=0\nPlayer/TeamID=255\nPlayer/Radar=1\n"
        "Window=\nWindow/Width=1280\nWindow/Height=720\nWindow/Monitor=0\n"
        "Graphics=\nGraphics/Quality=2\nGraphics/TexQuality=-1\nGraphics/LightingQuality=-1\nGraphics/ShadowQuality=-1\n"
        "Graphics/GeomQuality=-1\nGraphics/TerrainQuality=-1\nGraphics/PlanetsQuality=-1\nGraphics/AAQuality=-1\n"
        "Graphics/ScreenMode=1\nGraphics/VSync=false\nGraphics/FPSLimit=0\nGraphics/SpaceDebris=0.5\n"
        "Input=\nInput/Profile=Qwerty\nInput/InvertPitch=false\nInput/InvertRoll=true\nInput/ViewSensitivity=0.25\n"
        "Input/ViewRoll=true\nInput/AutoThrottle=false\n"
        "Input/Joystick[0]=\nInput/Joystick/Identifier=\nInput/Joystick/ForceFeedback=false\n"
        "Input/Joystick[1]=\nInput/Joystick/Identifier=\nInput/Joystick/ForceFeedback=false\n"
        "Input/Joystick[2]=\nInput/Joystick/Identifier=\nInput/Joystick/ForceFeedback=false\n"
        "Input/Joystick[3]=\nInput/Joystick/Identifier=\nInput/Joystick/ForceFeedback=false\n"
        "Input/Cursor=\nInput/Cursor/DeadZone=0.05\nInput/Cursor/Power=0.25\nInput/Cursor/Sensitivity=0.33000001\n"
        "Input/SpeedCap=true\n"
        "Audio=\nAudio/Music=\nAudio/Music/Volume=0.30000001\n"
        "HUD=\nHUD/Crosshair=CrosshairDiagonal\nHUD/LeadReticles=true\n";
    EXPECT_EQ(listing, expected);

    // Saving also logs the settings, so the same call is checked twice: in the file and in the
    // log.
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Launcher settings:\n"), std::string::npos);
    EXPECT_NE(log.find("Resolution: 1280 x 720 [mode: 1 monitor: 0 vsync: 0]\n"), std::string::npos);
    EXPECT_NE(log.find("HUD crosshair: CrosshairDiagonal\n"), std::string::npos);
}

TEST_F(LauncherSettingsTest, WhatIsSavedLoadsBackUnchanged)
{
    // Each field set here gets a value other than its default, so one that save or load forgets
    // shows up as a difference.
    CLauncherSettings saved;
    saved.m_playerName = "Ace";
    saved.m_shipClass = 2;
    saved.m_qualityLevel = 3;
    saved.m_shadowQuality = 1;
    saved.m_windowWidth = 1920;
    saved.m_windowHeight = 1080;
    saved.m_monitor = 1;
    saved.m_screenMode = 2;
    saved.m_team = 1;
    saved.m_radar = 0;
    saved.m_inputProfile = "Azerty";
    saved.m_invertPitch = true;
    // 0.125 and 1.75 are exact in binary, so they are compared below with EXPECT_EQ, without a
    // tolerance.
    saved.m_cursorDeadZone = 0.125f;
    saved.m_viewSensitivity = 1.75f;
    // Zero must come back as a value of its own and not be taken for a missing element, which
    // would give 0.5.
    saved.m_spaceDebris = 0.0f;
    // The last slot is used, so a loop that stops one short would lose it.
    saved.m_joystickIdentifiers[3] = "pad-d";
    saved.m_joystickForceFeedback[3] = true;
    saved.m_crosshair = CNameTag("CrosshairSavedRing");
    saved.m_fpsLimit = 60;
    saved.save(CString(m_path.c_str()));

    CLauncherSettings read;
    // The fallback differs from the saved name, which proves that Ace came from the file.
    read.load(CString(m_path.c_str()), "Fallback");
    EXPECT_STREQ(read.m_playerName.getBuffer(), "Ace");
    EXPECT_EQ(read.m_shipClass, 2u);
    EXPECT_EQ(read.m_qualityLevel, 3u);
    EXPECT_EQ(read.m_shadowQuality, 1);
    // This field was left alone: -1 is saved as it is, not replaced by the quality level 3.
    EXPECT_EQ(read.m_textureQuality, -1);
    EXPECT_EQ(read.m_windowWidth, 1920u);
    EXPECT_EQ(read.m_windowHeight, 1080u);
    EXPECT_EQ(read.m_monitor, 1u);
    EXPECT_EQ(read.m_screenMode, 2u);
    EXPECT_EQ(read.m_team, 1);
    EXPECT_EQ(read.m_radar, 0u);
    EXPECT_STREQ(read.m_inputProfile.getBuffer(), "Azerty");
    EXPECT_TRUE(read.m_invertPitch);
    EXPECT_EQ(read.m_cursorDeadZone, 0.125f);
    EXPECT_EQ(read.m_viewSensitivity, 1.75f);
    EXPECT_EQ(read.m_spaceDebris, 0.0f);
    EXPECT_STREQ(read.m_joystickIdentifiers[3].getBuffer(), "pad-d");
    EXPECT_TRUE(read.m_joystickForceFeedback[3]);
    EXPECT_EQ(read.m_crosshair, CNameTag("CrosshairSavedRing"));
    EXPECT_EQ(read.m_fpsLimit, 60u);
}

TEST_F(LauncherSettingsTest, AFileThatCannotBeWrittenIsAWarningOnly)
{
    const CLauncherSettings settings;
    // The folder "missing" does not exist and save does not make it, so the file cannot be opened.
    EXPECT_NO_THROW(settings.save(CString((m_folder.path() + "/missing/UserClientConfig.xml").c_str())));
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Warning: launcher settings could not be saved to '"), std::string::npos);
    // The settings are logged even though no file could be written.
    EXPECT_NE(log.find("Launcher settings:\n"), std::string::npos);
}

TEST_F(LauncherSettingsTest, SettingsAnswerInTheirOwnTypes)
{
    CLauncherSettings settings;
    settings.m_qualityLevel = 1;
    settings.m_shadowQuality = 3;
    settings.m_windowWidth = 800;
    settings.m_windowHeight = 600;
    settings.m_monitor = 2;
    settings.m_joystickIdentifiers[1] = "pad-b";
    settings.m_joystickForceFeedback[2] = true;
    settings.m_inputProfile = "Azerty";
    settings.m_musicVolume = 0.5f;
    settings.m_fpsLimit = 60;

    // The start value -99 is none of the expected answers, so a query that returns true without
    // writing is noticed. The float helper does the same.
    const auto queryInt = [&](const char* name) {
        std::int32_t value = -99;
        EXPECT_TRUE(settings.querySetting(CNameTag(name), TGameSettingType::Int, &value)) << name;
        return value;
    };
    const auto queryFloat = [&](const char* name) {
        float value = -99.0f;
        EXPECT_TRUE(settings.querySetting(CNameTag(name), TGameSettingType::Float, &value)) << name;
        return value;
    };
    // A string setting is written into a CString, so the pointer must lead to a constructed object
    // and not to a character buffer.
    const auto queryString = [&](const char* name) {
        CString value;
        EXPECT_TRUE(settings.querySetting(CNameTag(name), TGameSettingType::String, &value)) << name;
        return std::string(value.getBuffer());
    };
    // The texture quality is still -1 and answers with the overall level 1. The shadow quality has
    // its own 3, which wins over that level.
    EXPECT_EQ(queryInt("Settings.TextureQuality"), 1);
    EXPECT_EQ(queryInt("Settings.ShadowQuality"), 3);
    EXPECT_EQ(queryInt("Settings.GeometryQuality"), 1);
    EXPECT_EQ(queryInt("Settings.AntiAliasingQuality"), 1);
    EXPECT_EQ(queryInt("Window.Monitor"), 2);
    EXPECT_FLOAT_EQ(queryFloat("Settings.MaxAnisotropy"), 4.0f);
    EXPECT_FLOAT_EQ(queryFloat("Music.Volume"), 0.5f);
    // The limit answers as the time of one frame: 60 frames per second give 1/60.
    EXPECT_FLOAT_EQ(queryFloat("Graphics.FPSLimitTime"), 1.0f / 60.0f);
    // The number in the name counts from 0, so Joystick1 is the slot with index 1.
    EXPECT_EQ(queryString("Input.Joystick1.Identifier"), "pad-b");
    // The field holds the bare name; the query puts the folder and the .xml ending around it.
    EXPECT_EQ(queryString("Input.Profile"), "$User/Profiles/Azerty.xml");
    bool feedback = false;
    EXPECT_TRUE(settings.querySetting(CNameTag("Input.Joystick2.ForceFeedback"), TGameSettingType::Bool, &feedback));
    EXPECT_TRUE(feedback);
    // A Vec2DI answer fills two 32-bit integers, width first, so the target needs room for both.
    std::int32_t size[2] = {};
    EXPECT_TRUE(settings.querySetting(CNameTag("Window.Size"), TGameSettingType::Vec2DI, size));
    EXPECT_EQ(size[0], 800);
    EXPECT_EQ(size[1], 600);

    // The custom level answers as the highest level the quality tables have.
    settings.m_qualityLevel = 4;
    // Its own 0 must stand: only a negative quality falls back to the overall level, so the next
    // lines expect 3 for the terrain and 0 here.
    settings.m_antiAliasingQuality = 0;
    EXPECT_EQ(queryInt("Settings.TerrainQuality"), 3);
    EXPECT_EQ(queryInt("Settings.AntiAliasingQuality"), 0);
    EXPECT_FLOAT_EQ(queryFloat("Settings.MaxAnisotropy"), 8.0f);
    // Indexed by quality level; levels 2 and 3 share 8.
    const float anisotropy[] = {1.0f, 4.0f, 8.0f, 8.0f};
    for (std::uint32_t level = 0; level < 4; ++level)
    {
        settings.m_qualityLevel = level;
        EXPECT_FLOAT_EQ(queryFloat("Settings.MaxAnisotropy"), anisotropy[level]) << level;
    }
    // No limit is stored as 0 and must answer 0, not the result of dividing by it.
    settings.m_fpsLimit = 0;
    EXPECT_FLOAT_EQ(queryFloat("Graphics.FPSLimitTime"), 0.0f);

    // The order of the words is fixed: NoVSync first when it is off, then the word of the mode,
    // then Centered. Mode 0 adds no word, 1 adds Fullwindow and 2 adds Fullscreen.
    struct
    {
        bool verticalSync;
        std::uint32_t screenMode;
        const char* expected;
    } attributes[] = {{true, 0, "Centered"}, {false, 1, "NoVSync;Fullwindow;Centered"}, {true, 2, "Fullscreen;Centered"},
                      {false, 0, "NoVSync;Centered"}};
    for (const auto& a : attributes)
    {
        settings.m_verticalSync = a.verticalSync;
        settings.m_screenMode = a.screenMode;
        EXPECT_EQ(queryString("Window.Attribs"), a.expected);
    }
}

TEST_F(LauncherSettingsTest, UnknownNamesAndWrongTypesLeaveTheValueUntouched)
{
    const CLauncherSettings settings;
    std::int32_t value = 77;
    EXPECT_FALSE(settings.querySetting(CNameTag("Settings.NoSuchSetting"), TGameSettingType::Int, &value));
    EXPECT_EQ(value, 77);
    // An unknown name is answered quietly with false. This must be checked before the queries
    // below, which do log assertions.
    EXPECT_EQ(m_log.read().find("Assert failed"), std::string::npos);

    // Asked as a one-byte value, a float setting must not write four bytes.
    unsigned char bytes[4] = {1, 2, 3, 4};
    EXPECT_FALSE(settings.querySetting(CNameTag("Music.Volume"), TGameSettingType::Bool, bytes));
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
    // The reverse case: a pair of integers asked for as one would write eight bytes over a value
    // of four.
    EXPECT_FALSE(settings.querySetting(CNameTag("Window.Size"), TGameSettingType::Int, &value));
    EXPECT_EQ(value, 77);
    const std::string log = m_log.read();
    // The logged condition names the type the setting really has, so the text shows which check
    // refused the query. The failed assertion does not stop the program; the query just returns
    // false.
    EXPECT_NE(log.find("Assert failed: type == TGameSettingType::Float (Launcher/CLauncherSettings:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Assert failed: type == TGameSettingType::Vec2DI (Launcher/CLauncherSettings:"),
              std::string::npos);
}
