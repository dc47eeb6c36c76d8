/*
 * Launcher choices travel from an XML file into plain fields, back out to a new XML file, and out
 * to the engine as named settings. load lays the file's values over whatever the object holds,
 * then _applyBoundsAndName brings numbers into range and settles the player's name, so the bounds
 * hold after a load but not after a direct write to a public field. querySetting reads the same
 * fields without changing them and turns some into other forms, such as a window attribute string
 * or a frame time. The XML element names form a contract between load and save: a name changed in
 * one must change in the other, or the value falls back to its default at the next start.
 */
#include "Client/Launcher/CLauncherSettings.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/XMLValueErrors.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Types/CArray.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Orvane::Engine;

namespace
{
    // These two serve twice: as the constructor's window size and as the replacement for a side
    // that readWindowSide refuses.
    constexpr std::uint32_t C_DEFAULT_WIDTH = 1280;
    constexpr std::uint32_t C_DEFAULT_HEIGHT = 720;
    // The largest texture side the device makes: a larger window cannot get its back buffer and targets.
    constexpr int C_MAX_WINDOW_SIDE = 8192;

    // The current value goes in as the default, so an entry the file lacks changes nothing. A
    // negative number wraps to a large unsigned one: -1 for ShipClassID becomes 4294967295, which
    // _applyBoundsAndName then lowers to 5.
    std::uint32_t readUInt(CXMLNode* node, std::uint32_t current)
    {
        return static_cast<std::uint32_t>(node->getIntValue(static_cast<int>(current)));
    }

    // "nan" and "inf" read as numbers and pass every clamp: such a value is refused and the field keeps
    // what it had.
    float readFloat(CXMLNode* node, float current)
    {
        // The check below is on the value after parsing, so the current value also passes through
        // it when the node gives none.
        const float value = node->getFloatValue(current);
        if (std::isfinite(value))
        {
            return value;
        }
        logPrint("Warning: %s",
                 describeXMLValue(*node, (CString("Invalid launcher setting ") + node->getName()).getBuffer(), node->getValue())
                     .getBuffer());
        return current;
    }

    // A negative size (which the unsigned lower bound would let through) or one beyond the device's limit is
    // refused with a warning, and the default stands.
    std::uint32_t readWindowSide(CXMLNode* node, std::uint32_t current, std::uint32_t fallback)
    {
        // Sides from 0 to 8192 leave here as read. A 0 is not refused: it is raised later to 640
        // or 480 by _applyBoundsAndName.
        const int side = node->getIntValue(static_cast<int>(current));
        if (side < 0)
        {
            return fallback;
        }
        if (side > C_MAX_WINDOW_SIDE)
        {
            logPrint("Warning: %s", describeXMLValue(*node, (CString("Invalid launcher setting ") + node->getName()).getBuffer(),
                                                     node->getValue())
                                        .getBuffer());
            // The built-in default is returned, not the largest allowed side: a width of 9000
            // becomes 1280, not 8192.
            return fallback;
        }
        return static_cast<std::uint32_t>(side);
    }

    // An empty element counts the same as none, so a text setting cannot be cleared through the
    // file: an empty Profile leaves "Qwerty" in a new object.
    CString readText(CXMLNode* node, const CString& current)
    {
        return node->getValue().isEmpty() ? current : node->getValue();
    }

    const char* boolText(bool value) { return value ? "true" : "false"; }

    // The format must take one long long, as "%lld" or "%llu" does, because smaller integers are
    // widened to that type by the parameter. The longest 64-bit number has 20 characters with its
    // sign, so 32 bytes hold it and the terminator.
    CString intText(const char* format, long long value)
    {
        char text[32];
        std::snprintf(text, sizeof(text), format, value);
        return CString(text);
    }

    // Version "%d.%d.%d.%d"; a text that does not give four numbers, or gives -1, is unreadable.
    void readVersion(const CString& text, int version[4])
    {
        const int read = std::sscanf(text.getBuffer(), "%d.%d.%d.%d", &version[0], &version[1], &version[2], &version[3]);
        if (read < 4 || std::find(version, version + 4, -1) != version + 4)
        {
            std::fill(version, version + 4, -1);
        }
    }

    // The whole name has to match, so "Admin" is refused while "Admin2" may become a player name.
    bool isRefusedAccountName(const CString& name)
    {
        return name == "Guest" || name == "Admin" || name == "Administrator" || name == "User";
    }
}

// These values are what a missing file or a missing entry leaves in place. The seven item
// qualities start at -1, so a new object answers texture quality with the general level, 2. The
// joystick identifiers start as empty strings.
CLauncherSettings::CLauncherSettings()
    : m_playerName("Unknown")
    , m_shipClass(0)
    , m_qualityLevel(2)
    , m_textureQuality(-1)
    , m_lightingQuality(-1)
    , m_shadowQuality(-1)
    , m_geometryQuality(-1)
    , m_terrainQuality(-1)
    , m_planetsQuality(-1)
    , m_antiAliasingQuality(-1)
    , m_windowWidth(C_DEFAULT_WIDTH)
    , m_windowHeight(C_DEFAULT_HEIGHT)
    , m_monitor(0)
    , m_screenMode(1)
    , m_team(C_NO_TEAM)
    , m_radar(1)
    , m_inputProfile("Qwerty")
    , m_invertPitch(false)
    , m_invertRoll(true)
    , m_verticalSync(false)
    , m_cursorDeadZone(0.05f)
    , m_cursorPower(0.25f)
    , m_cursorSensitivity(0.33f)
    , m_musicVolume(0.3f)
    , m_viewSensitivity(0.25f)
    , m_spaceDebris(0.5f)
    , m_viewRoll(true)
    , m_joystickForceFeedback{false, false, false, false}
    , m_autoThrottle(false)
    , m_crosshair(C_DEFAULT_CROSSHAIR)
    , m_leadReticles(true)
    , m_speedCap(true)
    , m_fpsLimit(0)
{
}

// May be called on an object that already holds values: most entries keep the present value when
// the file gives none, but the item qualities go back to -1. The fallback name matters when
// neither the file nor the object has a real player name.
void CLauncherSettings::load(const CString& path, const CString& fallbackName)
{
    if (CFileUtils::exists(path))
    {
        try
        {
            // The document is opened before a field is assigned, so a parse error thrown here
            // leaves the fields as they were.
            CXML document(path);
            CXMLNode* root = document.getRoot();
            int version[4];
            readVersion(root->getAttribute("Version", "0.0.0.0"), version);

            CXMLNode* player = root->getChild("Player");
            CXMLNode* window = root->getChild("Window");
            CXMLNode* graphics = root->getChild("Graphics");
            CXMLNode* input = root->getChild("Input");
            m_playerName = readText(player->getChild("Name"), m_playerName);
            m_shipClass = readUInt(player->getChild("ShipClassID"), m_shipClass);
            m_qualityLevel = readUInt(graphics->getChild("Quality"), m_qualityLevel);
            // The flag depends on whether the text is there, not on the number: a file that says
            // 2, the same as the default, still counts as a choice. SGraphicsChoice::choose relies
            // on this. save writes Quality each time, so a file written by it counts as one with a
            // chosen level.
            m_qualityLevelRead = !graphics->getChild("Quality")->getValue().isEmpty();
            // The default here is -1 and not the present member, so an item missing from the file
            // follows the quality level again.
            m_textureQuality = graphics->getChild("TexQuality")->getIntValue(-1);
            m_lightingQuality = graphics->getChild("LightingQuality")->getIntValue(-1);
            m_shadowQuality = graphics->getChild("ShadowQuality")->getIntValue(-1);
            m_geometryQuality = graphics->getChild("GeomQuality")->getIntValue(-1);
            m_terrainQuality = graphics->getChild("TerrainQuality")->getIntValue(-1);
            m_planetsQuality = graphics->getChild("PlanetsQuality")->getIntValue(-1);
            m_antiAliasingQuality = graphics->getChild("AAQuality")->getIntValue(-1);
            // Two defaults are passed on purpose: the present size stands when the entry is
            // missing, the built-in size when the entry is refused.
            m_windowWidth = readWindowSide(window->getChild("Width"), m_windowWidth, C_DEFAULT_WIDTH);
            m_windowHeight = readWindowSide(window->getChild("Height"), m_windowHeight, C_DEFAULT_HEIGHT);
            m_monitor = readUInt(window->getChild("Monitor"), m_monitor);
            m_screenMode = readUInt(graphics->getChild("ScreenMode"), m_screenMode);
            // The number is cut to eight bits before it is bounded. -1 becomes 255, which is
            // C_NO_TEAM, while 7 stays 7 and is lowered to 2 afterwards.
            m_team = static_cast<std::uint8_t>(player->getChild("TeamID")->getIntValue(m_team));
            m_radar = readUInt(player->getChild("Radar"), m_radar);
            m_inputProfile = readText(input->getChild("Profile"), m_inputProfile);
            m_invertPitch = input->getChild("InvertPitch")->getBool(m_invertPitch);
            m_invertRoll = input->getChild("InvertRoll")->getBool(m_invertRoll);
            m_verticalSync = graphics->getChild("VSync")->getBool(m_verticalSync);
            CXMLNode* cursor = input->getChild("Cursor");
            m_cursorDeadZone = readFloat(cursor->getChild("DeadZone"), m_cursorDeadZone);
            m_cursorPower = readFloat(cursor->getChild("Power"), m_cursorPower);
            m_cursorSensitivity = readFloat(cursor->getChild("Sensitivity"), m_cursorSensitivity);
            m_musicVolume = readFloat(root->getChild("Audio")->getChild("Music")->getChild("Volume"), m_musicVolume);
            m_viewSensitivity = readFloat(input->getChild("ViewSensitivity"), m_viewSensitivity);
            m_spaceDebris = readFloat(graphics->getChild("SpaceDebris"), m_spaceDebris);
            m_viewRoll = input->getChild("ViewRoll")->getBool(m_viewRoll);
            const CArray<CXMLNode*> joysticks = input->getChildren("Joystick");
            // The ID attribute picks the slot, not the position in the file. When two elements
            // carry the same ID, the later one overwrites what it gives a value for and leaves the
            // rest from the earlier one.
            for (std::uint64_t j = 0; j < joysticks.getSize(); ++j)
            {
                CXMLNode* joystick = joysticks[j];
                const CString idText = joystick->getAttribute("ID", CString());
                // An element without an ID goes to slot 0.
                const int id = idText.isEmpty() ? 0 : parseIntC(idText.getBuffer());
                // The ID indexes two fixed arrays of four, so it has to be checked before either
                // is touched. A bad ID drops that one joystick, and the loop goes on with the
                // others.
                if (id < 0 || id >= static_cast<int>(C_JOYSTICK_SLOTS))
                {
                    logPrint("Warning: launcher settings load, invalid joystick ID %d\n", id);
                    continue;
                }
                m_joystickIdentifiers[id] = readText(joystick->getChild("Identifier"), m_joystickIdentifiers[id]);
                m_joystickForceFeedback[id] = joystick->getChild("ForceFeedback")->getBool(m_joystickForceFeedback[id]);
            }
            m_autoThrottle = input->getChild("AutoThrottle")->getBool(m_autoThrottle);
            CXMLNode* hud = root->getChild("HUD");
            const CString& crosshair = hud->getChild("Crosshair")->getValue();
            // An empty name is skipped, so the tag keeps the default and is not built from an
            // empty text.
            if (!crosshair.isEmpty())
            {
                m_crosshair = CNameTag(crosshair);
            }
            m_leadReticles = hud->getChild("LeadReticles")->getBool(m_leadReticles);
            m_speedCap = input->getChild("SpeedCap")->getBool(m_speedCap);
            m_fpsLimit = readUInt(graphics->getChild("FPSLimit"), m_fpsLimit);

            // Files from before the version was written knew only the diagonal crosshair.
            if (version[0] == 0 && version[1] == 0 && version[2] == 0 && version[3] == 0)
            {
                // This overwrites the crosshair read a few lines above, so it has to come after
                // that read. A malformed version was set to -1 four times and does not reach this
                // line, so such a file keeps its own crosshair.
                m_crosshair = CNameTag(C_DEFAULT_CROSSHAIR);
            }
        }
        catch (const CException&)
        {
            // An unreadable file would fail every start: it goes, and the defaults stand.
            CFileUtils::deleteDirectory(path);
        }
    }
    // Reached after a good read, a missing file and a caught CException alike, so the player name
    // is settled even on a first start without a file.
    _applyBoundsAndName(fallbackName);
}

// The unsigned fields get mostly upper bounds, which also catch negative input that wrapped in
// readUInt. The window size gets lower bounds, because readWindowSide has already applied the
// upper one.
void CLauncherSettings::_applyBoundsAndName(const CString& fallbackName)
{
    m_shipClass = std::min(m_shipClass, 5u);
    // 255 means no team and must skip the bound, or min would turn it into team 2.
    if (m_team != C_NO_TEAM)
    {
        m_team = std::min<std::uint8_t>(m_team, 2);
    }
    m_radar = std::min(m_radar, 2u);
    // 4, the custom level, is kept here as a level of its own. fallbackLevel lowers it to 3 where
    // a table needs an index.
    m_qualityLevel = std::min(m_qualityLevel, 4u);
    m_windowWidth = std::max(m_windowWidth, 640u);
    m_windowHeight = std::max(m_windowHeight, 480u);
    m_monitor = std::min(m_monitor, 256u);
    m_screenMode = std::min(m_screenMode, 2u);
    // clamp passes a nan through unchanged. These four bounds therefore depend on readFloat having
    // refused such values.
    m_cursorDeadZone = std::clamp(m_cursorDeadZone, 0.0f, 1.0f);
    m_cursorPower = std::clamp(m_cursorPower, 0.0f, 1.0f);
    m_cursorSensitivity = std::clamp(m_cursorSensitivity, 0.0f, 1.0f);
    m_musicVolume = std::clamp(m_musicVolume, 0.0f, 1.0f);

    // The file's name and the caller's fallback are both tried before the account name, and the
    // result replaces the member, so a later save writes the chosen name.
    m_playerName = choosePlayerName(m_playerName, fallbackName, CSystem::getUserName());
}

// Static and free of system calls: the account name comes in as an argument, so the rule depends
// on its three inputs alone.
CString CLauncherSettings::choosePlayerName(const CString& name, const CString& fallbackName, const CString& accountName)
{
    if (!name.isEmpty() && name != "Unknown")
    {
        return name;
    }
    if (!fallbackName.isEmpty())
    {
        return fallbackName;
    }
    // With a refused account name the original comes back, which at this point is empty or
    // "Unknown". For example "Unknown", an empty fallback and "Guest" give "Unknown".
    return isRefusedAccountName(accountName) ? name : accountName;
}

void CLauncherSettings::save(const CString& path) const
{
    // The document starts empty and the old file is not read, so entries in it that are not
    // written below are lost.
    CXML document;
    CXMLNode* root = document.getRoot()->createChild("UserClientConfig");
    root->setAttribute("Version", C_FILE_VERSION);
    // Parents are fetched or created by name, so the calls need not be grouped: SpaceDebris comes
    // after several Input entries and still lands under the same Graphics element as Quality.
    const auto write = [root](const char* parent, const char* name, const CString& text) {
        root->getOrCreateChild(parent)->getOrCreateChild(name)->setValue(text);
    };
    write("Player", "Name", m_playerName);
    write("Player", "ShipClassID", intText("%llu", m_shipClass));
    write("Player", "TeamID", intText("%lld", m_team));
    write("Player", "Radar", intText("%lld", static_cast<std::int32_t>(m_radar)));
    write("Window", "Width", intText("%llu", m_windowWidth));
    write("Window", "Height", intText("%llu", m_windowHeight));
    write("Window", "Monitor", intText("%llu", m_monitor));
    write("Graphics", "Quality", intText("%llu", m_qualityLevel));
    // Signed format, because -1 is a real value here. With "%llu" it would be written as
    // 18446744073709551615 and not read back as -1.
    write("Graphics", "TexQuality", intText("%lld", m_textureQuality));
    write("Graphics", "LightingQuality", intText("%lld", m_lightingQuality));
    write("Graphics", "ShadowQuality", intText("%lld", m_shadowQuality));
    write("Graphics", "GeomQuality", intText("%lld", m_geometryQuality));
    write("Graphics", "TerrainQuality", intText("%lld", m_terrainQuality));
    write("Graphics", "PlanetsQuality", intText("%lld", m_planetsQuality));
    write("Graphics", "AAQuality", intText("%lld", m_antiAliasingQuality));
    write("Graphics", "ScreenMode", intText("%llu", m_screenMode));
    write("Graphics", "VSync", boolText(m_verticalSync));
    write("Graphics", "FPSLimit", intText("%llu", m_fpsLimit));
    write("Input", "Profile", m_inputProfile);
    write("Input", "InvertPitch", boolText(m_invertPitch));
    write("Input", "InvertRoll", boolText(m_invertRoll));
    write("Input", "ViewSensitivity", CString(m_viewSensitivity));
    write("Graphics", "SpaceDebris", CString(m_spaceDebris));
    write("Input", "ViewRoll", boolText(m_viewRoll));
    write("Input", "AutoThrottle", boolText(m_autoThrottle));
    CXMLNode* input = root->getOrCreateChild("Input");
    for (std::uint32_t i = 0; i < C_JOYSTICK_SLOTS; ++i)
    {
        // The four joysticks are siblings with the same name, so each is added as a new node
        // instead of being fetched by name. load tells them apart by the ID attribute set next,
        // which counts from 0 like the array slots.
        CXMLNode* joystick = input->addChild(new CXMLNode(&document, CString("Joystick"), CString()));
        joystick->setAttribute("ID", intText("%llu", i));
        // Unused slots are written too, with an empty identifier, which readText treats as no
        // value given.
        joystick->createChild("Identifier")->setValue(m_joystickIdentifiers[i]);
        joystick->createChild("ForceFeedback")->setValue(boolText(m_joystickForceFeedback[i]));
    }
    CXMLNode* cursor = input->getOrCreateChild("Cursor");
    cursor->getOrCreateChild("DeadZone")->setValue(CString(m_cursorDeadZone));
    cursor->getOrCreateChild("Power")->setValue(CString(m_cursorPower));
    cursor->getOrCreateChild("Sensitivity")->setValue(CString(m_cursorSensitivity));
    root->getOrCreateChild("Audio")->getOrCreateChild("Music")->getOrCreateChild("Volume")->setValue(CString(m_musicVolume));
    write("HUD", "Crosshair", m_crosshair.getString());
    write("HUD", "LeadReticles", boolText(m_leadReticles));
    write("Input", "SpeedCap", boolText(m_speedCap));

    // The failure is caught and logged here and the method returns nothing, so a caller cannot
    // tell a failed save from a good one.
    try
    {
        document.saveFile(path);
    }
    catch (const CException& exception)
    {
        logPrintLevel(2, "Warning: launcher settings could not be saved to '%s': %s\n", path.getBuffer(),
                      exception.getMessage().getBuffer());
    }

    // The summary follows a failed save as well. It shows the values in memory, not what is on
    // disk.
    logPrint("Launcher settings:\n");
    logPrint("Quality level: %d\n", static_cast<int>(m_qualityLevel));
    logPrint("Name: %s\n", m_playerName.getBuffer());
    logPrint("Team: %d\n", static_cast<int>(m_team));
    logPrint("Radar: %d\n", static_cast<int>(m_radar));
    logPrint("Ship: %d\n", static_cast<int>(m_shipClass));
    logPrint("Resolution: %d x %d [mode: %d monitor: %d vsync: %d]\n", static_cast<int>(m_windowWidth),
             static_cast<int>(m_windowHeight), static_cast<int>(m_screenMode), static_cast<int>(m_monitor),
             static_cast<int>(m_verticalSync));
    logPrint("FPS limit: %d\n", static_cast<int>(m_fpsLimit));
    logPrint("Input profile: %s\n", m_inputProfile.getBuffer());
    logPrint("HUD crosshair: %s\n", m_crosshair.getString().getBuffer());
}

// Levels 0 to 3 pass unchanged and 4 becomes 3, so the result can index a four-entry table even if
// the level was set without load's bounds.
std::int32_t CLauncherSettings::fallbackLevel() const
{
    return static_cast<std::int32_t>(std::min(m_qualityLevel, 3u));
}

// Compares the name with each known setting in turn and returns at the first match. The value
// pointer is not checked for null. For a String setting it must point to a constructed CString,
// because the answer is assigned to it.
bool CLauncherSettings::querySetting(const CNameTag& name, TGameSettingType type, void* value) const
{
    // Each setting answers only in its own type: the caller's buffer is as large as that type.
    const auto answer = [type, value](TGameSettingType own, const char* condition, auto result) {
        // The test after the assertion makes the same check again, so the write is skipped even
        // where an assertion lets the run go on.
        ORVANE_ASSERT_TEXT(type == own, condition);
        if (type != own)
        {
            return false;
        }
        *static_cast<decltype(result)*>(value) = result;
        return true;
    };
    // An item set by the file wins over the level. With level 1 and shadow quality 3, shadows
    // answer 3 and the items left at -1 answer 1.
    const auto quality = [this, &answer](std::int32_t item)
    { return answer(TGameSettingType::Int, "type == TGameSettingType::Int", item == -1 ? fallbackLevel() : item); };
    if (name == CNameTag("Settings.TextureQuality")) return quality(m_textureQuality);
    if (name == CNameTag("Settings.LightingQuality")) return quality(m_lightingQuality);
    if (name == CNameTag("Settings.ShadowQuality")) return quality(m_shadowQuality);
    if (name == CNameTag("Settings.GeometryQuality")) return quality(m_geometryQuality);
    if (name == CNameTag("Settings.TerrainQuality")) return quality(m_terrainQuality);
    if (name == CNameTag("Settings.AntiAliasingQuality"))
    {
        // Unlike the other items, an unset anti-aliasing quality does not follow the level: it
        // answers 1 at each level.
        return answer(TGameSettingType::Int, "type == TGameSettingType::Int",
                      m_antiAliasingQuality == -1 ? std::int32_t(1) : m_antiAliasingQuality);
    }
    if (name == CNameTag("Settings.PlanetsQuality")) return quality(m_planetsQuality);
    if (name == CNameTag("Settings.MaxAnisotropy"))
    {
        static constexpr float C_ANISOTROPY[4] = {1.0f, 4.0f, 8.0f, 8.0f};
        // Level 0 gives 1, level 1 gives 4, and levels 2, 3 and 4 give 8. The index stays below 4
        // because fallbackLevel stops at 3.
        return answer(TGameSettingType::Float, "type == TGameSettingType::Float", C_ANISOTROPY[fallbackLevel()]);
    }
    if (name == CNameTag("Window.Size"))
    {
        // The type check is written out here because answer stores a single value, while this
        // setting fills two integers in a row, width first.
        ORVANE_ASSERT_TEXT(type == TGameSettingType::Vec2DI, "type == TGameSettingType::Vec2DI");
        if (type != TGameSettingType::Vec2DI)
        {
            return false;
        }
        auto* size = static_cast<std::int32_t*>(value);
        size[0] = static_cast<std::int32_t>(m_windowWidth);
        size[1] = static_cast<std::int32_t>(m_windowHeight);
        return true;
    }
    if (name == CNameTag("Window.Attribs"))
    {
        // Each optional part brings its own semicolon and "Centered" closes the list without one.
        // The constructor's values give "NoVSync;Fullwindow;Centered", and a windowed mode with
        // vertical sync gives just "Centered".
        CString attributes;
        if (!m_verticalSync)
        {
            attributes += "NoVSync;";
        }
        if (m_screenMode == 1)
        {
            attributes += "Fullwindow;";
        }
        else if (m_screenMode == 2)
        {
            attributes += "Fullscreen;";
        }
        attributes += "Centered";
        return answer(TGameSettingType::String, "type == TGameSettingType::String", attributes);
    }
    if (name == CNameTag("Window.Monitor"))
    {
        // The cast decides what is stored, since answer writes the type of its argument. The same
        // goes for the other integer answers, which must be std::int32_t.
        return answer(TGameSettingType::Int, "type == TGameSettingType::Int", static_cast<std::int32_t>(m_monitor));
    }
    for (std::uint32_t i = 0; i < C_JOYSTICK_SLOTS; ++i)
    {
        // The longest key is 29 characters with a one-digit slot, and even ten digits would give
        // 38, so 48 bytes are enough.
        char key[48];
        std::snprintf(key, sizeof(key), "Input.Joystick%u.Identifier", i);
        if (name == CNameTag(key))
        {
            return answer(TGameSettingType::String, "type == TGameSettingType::String", m_joystickIdentifiers[i]);
        }
        // The buffer is used again for the second key, which is fine because the first comparison
        // is already done.
        std::snprintf(key, sizeof(key), "Input.Joystick%u.ForceFeedback", i);
        if (name == CNameTag(key))
        {
            return answer(TGameSettingType::Bool, "type == TGameSettingType::Bool", m_joystickForceFeedback[i]);
        }
    }
    if (name == CNameTag("Input.Profile"))
    {
        // The setting is a file path and not the bare profile name: "Qwerty" answers
        // "$User/Profiles/Qwerty.xml".
        return answer(TGameSettingType::String, "type == TGameSettingType::String",
                      CString("$User/Profiles/") + m_inputProfile + ".xml");
    }
    if (name == CNameTag("Music.Volume"))
    {
        return answer(TGameSettingType::Float, "type == TGameSettingType::Float", m_musicVolume);
    }
    if (name == CNameTag("Graphics.FPSLimitTime"))
    {
        // The limit is answered as the time of one frame: 60 gives about 0.0167. 0 means no limit
        // and is answered as 0, which also avoids a division by zero.
        return answer(TGameSettingType::Float, "type == TGameSettingType::Float",
                      m_fpsLimit == 0 ? 0.0f : 1.0f / static_cast<float>(m_fpsLimit));
    }
    // An unknown name returns false without an assertion, unlike a known name asked with the wrong
    // type.
    return false;
}
