// The HUD's icon table read from its file.
#include "Client/GUI/CClientIcons.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "IKernel/Types/CNameTag.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The fixture of the icon tests. Its helpers feed small tables through a real file, so
    // parsing, the skip rules and the lookup run together; the temporary folder and the captured
    // log come from the base fixture.
    class ClientIconsTest : public CD3DKernelTest
    {
    protected:
        // Takes just the elements to go inside the root and wraps them itself. Every call
        // overwrites the same Icons.xml, and the table returned belongs to the caller through its
        // reference.
        CRefPtr<CClientIcons> load(const std::string& icons)
        {
            const std::string path = m_folder / "Icons.xml";
            writeText(path, "<Icons>" + icons + "</Icons>");
            // adopt() takes over the reference that new hands out, so no release is needed here.
            // The table gets no client: these tests need it for reading and lookup alone.
            auto table = CRefPtr<CClientIcons>::adopt(new CClientIcons(nullptr));
            table->load(CString(path.c_str()));
            return table;
        }

        // The four coordinates are the left and top edges in x and y, the right and bottom edges
        // in z and w. The null check ends only this helper, so an icon that was not found fails
        // here without being dereferenced and the calling test goes on.
        static void expectCoords(const SClientIcon* icon, float u0, float v0, float u1, float v1)
        {
            ASSERT_NE(icon, nullptr);
            EXPECT_FLOAT_EQ(icon->m_coords.x, u0);
            EXPECT_FLOAT_EQ(icon->m_coords.y, v0);
            EXPECT_FLOAT_EQ(icon->m_coords.z, u1);
            EXPECT_FLOAT_EQ(icon->m_coords.w, v1);
        }
    };
} // namespace

TEST_F(ClientIconsTest, CellsReplaceCoordsAndTheFirstIconOfANameWins)
{
    // One table holds all the cases: a full cell, half a cell, a negative cell, a repeated name,
    // and entries that lack a usable name, texture or element tag.
    CRefPtr<CClientIcons> icons = load(
        "<Icon><Name>Both</Name><Texture>0</Texture><Coords X='0.1' Y='0.2' Z='0.3' W='0.4'/>"
        "<ICoords64 X='5' Y='2'/></Icon>"
        "<Icon><Name>HalfCell</Name><Texture>0</Texture><Coords X='0.1' Y='0.2'/><ICoords64 X='5'/></Icon>"
        "<Icon><Name>NoCell</Name><Texture>0</Texture><Coords X='0.1' Y='0.2' Z='0.3' W='0.4'/>"
        "<ICoords64 X='-1' Y='3'/></Icon>"
        "<Icon><Name>both</Name><Texture>1</Texture><ICoords64 X='0' Y='0'/></Icon>"
        "<Icon><Name>Word</Name><Texture>abc</Texture></Icon>"
        "<Icon><Texture>0</Texture></Icon>"
        "<Icon><Name>NoTexture</Name></Icon>"
        "<Icon><Name>EmptyTexture</Name><Texture></Texture></Icon>"
        "<Icon><Name>Minus</Name><Texture>-1</Texture></Icon>"
        "<Other><Name>Other</Name><Texture>0</Texture></Other>");
    // Both, HalfCell, NoCell and Word remain. The second "both" adds nothing, and the other five
    // entries are dropped.
    EXPECT_EQ(icons->getCount(), 4u);
    // A cell is 1/32 of the atlas: X 5 gives 5/32 = 0.15625 to 6/32 = 0.1875, and Y 2 gives 2/32 =
    // 0.0625 to 3/32 = 0.09375. The Coords of the same icon are ignored.
    expectCoords(icons->find(CNameTag("Both").getID()), 0.15625f, 0.0625f, 0.1875f, 0.09375f);
    // Another case of the name is the same icon, the first one read.
    EXPECT_EQ(icons->find(CNameTag("BOTH").getID())->m_texture, 0);
    // A cell without its Y does not count, so the Coords stay, and their absent Z and W read as 0.
    expectCoords(icons->find(CNameTag("HalfCell").getID()), 0.1f, 0.2f, 0.0f, 0.0f);
    // A negative index means no cell, so all four Coords survive.
    expectCoords(icons->find(CNameTag("NoCell").getID()), 0.1f, 0.2f, 0.3f, 0.4f);
    // A texture text that is no number reads as 0 and keeps the icon.
    ASSERT_NE(icons->find(CNameTag("Word").getID()), nullptr);
    EXPECT_EQ(icons->find(CNameTag("Word").getID())->m_texture, 0);
    // An absent or empty texture and a negative one drop the icon, unlike the unreadable text
    // above. An element not called Icon is passed over even when its content would do.
    for (const char* skipped : {"NoTexture", "EmptyTexture", "Minus", "Other"})
    {
        EXPECT_EQ(icons->find(CNameTag(skipped).getID()), nullptr) << skipped;
    }
    // The ids map back to the names.
    EXPECT_STREQ(CNameTag::fromID(CNameTag("HalfCell").getID()).getString().getBuffer(), "HalfCell");
}

TEST_F(ClientIconsTest, AMissingFileIsLoggedAndLeavesTheTableEmpty)
{
    auto icons = CRefPtr<CClientIcons>::adopt(new CClientIcons(nullptr));
    icons->load(CString((m_folder / "Missing.xml").c_str()));
    EXPECT_EQ(icons->getCount(), 0u);
    EXPECT_NE(log().find("HUD icons: could not read"), std::string::npos);
}

TEST_F(ClientIconsTest, TheGameDataTableNamesEveryIconInItsOwnCell)
{
    // The alias is shared by the whole process, so it is set just for the load and removed before
    // the checks, where a failed assertion could otherwise leave it behind.
    CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
    auto icons = CRefPtr<CClientIcons>::adopt(new CClientIcons(nullptr));
    icons->load(CClientIcons::C_ICONS_PATH);
    CFileUtils::removeAlias("Dev");
    // A lower bound, so that adding icons to the shipped table does not break the test.
    EXPECT_GE(icons->getCount(), 8u);
    const SClientIcon* armor = icons->find(CNameTag("Armor").getID());
    ASSERT_NE(armor, nullptr);
    EXPECT_FLOAT_EQ(armor->m_coords.z - armor->m_coords.x, CClientIcons::C_CELL_SIZE);
}

// Every icon the client draws by name, and every weapon's "Icon", is in the shipped table, and its cell of the
// shipped atlas (read by PIL) holds a picture of its own.
TEST_F(ClientIconsTest, EveryIconTheClientDrawsHasAPictureOfItsOwnInTheShippedAtlas)
{
    // The order matters further down: where two icons may share a picture, the one named as the
    // owner has to come first, as LargeBlob does before TargetCircleFill.
    std::vector<std::string> names = {
        // Markers, frames, reticles and the radars.
        "LargeBlob", "SmallBlob", "TargetVelocity", "Supply", "Crate", "ProximityMine", "NavBeacon", "TargetMissile",
        "TargetTorpedo", "TargetTriangle", "TargetTriangleFill", "TargetDiamond", "TargetDiamondFill", "TargetHexagon",
        "TargetHexagonFill", "TargetSquare", "TargetSquareFill", "TargetCircle", "TargetCircleFill", "TargetTriangle1",
        "TargetDiamond4", "TargetSquare4", "TargetHexagon6", "FormationBeacon", "LeadReticleNormal",
        "LeadReticleLocked", "LeadReticleOutOfRange", "CrosshairDiagonal", "CrosshairLauncherRing",
        "NavCursorCrosshair", "NavCursorDot", "ScreenCenter2", "PopupDialogWhite",
        // The instruments and the weapon rows.
        "Speed", "AirSpeed", "Armor", "Shield", "Energy", "Heat", "Group_Primary", "Group_Secondary", "Group_Missile",
        "Ammo_Energy", "Ammo_Mg56mm", "Ammo_Missile", "Ammo_Mg96mm", "Ammo_Torpedo", "Ammo_Chaff", "Radioactive",
        // The ship systems' tiles.
        "Engine", "Warp", "FlightAssist", "Reverse", "Land", "Light", "Formation",
        // The score bar and the leaderboard.
        "ObjectiveMatch", "Team0", "Team1", "Team2"};
    const std::string weapons = readText(ORVANE_SOURCE_DIR "/Data/Dev/Config/Weapons.xml");
    // The group stops at the next tag, so a match covers one element, and match[1] is the text
    // inside it.
    const CPattern iconSetting("<Icon>([^<]*)</Icon>");
    std::size_t weaponIcons = 0;
    for (const std::vector<std::string>& match : iconSetting.allIn(weapons))
    {
        // A weapon may use an icon already listed or share one with another weapon. The name is
        // then checked twice, which the last expectation allows for.
        names.push_back(match[1]);
        ++weaponIcons;
    }
    // One for each weapon.
    EXPECT_EQ(weaponIcons, 6u);

    CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
    auto icons = CRefPtr<CClientIcons>::adopt(new CClientIcons(nullptr));
    icons->load(CClientIcons::C_ICONS_PATH);
    CFileUtils::removeAlias("Dev");
    // The quotes keep a path with spaces in one argument. The loop appends four pixel numbers for
    // each icon, so a single run of the script checks them all.
    std::string command = "/usr/bin/python3 '" ORVANE_TEST_DIR "/IconAtlasCheck.py' '" ORVANE_SOURCE_DIR
                          "/Data/Dev/Client/GUI/HUD/Icons.tga'";
    // The names in the order their rectangles are appended. The script's answers carry no names
    // and are matched to these by position, so both must grow together.
    std::vector<std::string> checked;
    for (const std::string& name : names)
    {
        const SClientIcon* icon = icons->find(CNameTag(name.c_str()).getID());
        if (icon == nullptr)
        {
            // Recorded without leaving the loop, so one run reports every icon that is missing.
            ADD_FAILURE() << name << " is not in the table";
            continue;
        }
        EXPECT_EQ(icon->m_texture, 0) << name;
        // Texture coordinates to pixels of a 2048 wide atlas: 0.15625 becomes 320 and 0.1875
        // becomes 384, a cell of 64 pixels. Rounding absorbs the small errors of float coordinates
        // that truncation would turn into a pixel less.
        const auto pixel = [](float coordinate) { return std::lround(coordinate * 2048.0f); };
        const long x0 = pixel(icon->m_coords.x), y0 = pixel(icon->m_coords.y);
        const long x1 = pixel(icon->m_coords.z), y1 = pixel(icon->m_coords.w);
        // The right and bottom edges are exclusive, so 2048 is still inside. Empty or reversed
        // rectangles are kept from the script.
        if (x1 <= x0 || y1 <= y0 || x0 < 0 || y0 < 0 || x1 > 2048 || y1 > 2048)
        {
            ADD_FAILURE() << name << " has no rectangle inside the atlas";
            continue;
        }
        command += " " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
                   std::to_string(y1);
        checked.push_back(name);
    }
    // Starts as a failure, so a run that sets no status does not pass for a good one.
    int status = -1;
    // The script's error output is merged into the text, which puts its message into the assertion
    // below.
    std::istringstream lines(runPythonOutput(command + " 2>&1", &status));
    ASSERT_EQ(status, 0) << lines.str();
    // The same filled disc serves both as a radar blob and as a marker or the cursor's dot.
    const std::map<std::string, std::string> sharedPictures = {{"TargetCircleFill", "LargeBlob"},
                                                               {"NavCursorDot", "SmallBlob"}};
    std::map<std::string, std::string> pictures;
    for (const std::string& name : checked)
    {
        long opaque = 0;
        std::string digest;
        // One pair for each name: the count of opaque pixels and a digest of the picture. Too few
        // pairs stop the test, since the pairing would be lost.
        ASSERT_TRUE(lines >> opaque >> digest) << name << ": " << lines.str();
        EXPECT_GT(opaque, 0) << name << " is blank";
        // emplace keeps the first name stored for a digest, so a later icon with the same picture
        // is compared with the earliest one.
        const auto [it, added] = pictures.emplace(digest, name);
        const auto shared = sharedPictures.find(name);
        // Passes for a new picture, for the same name met again, or for a pair listed as shared.
        // The shared entry is looked up by the later name, so it works in that one direction.
        EXPECT_TRUE(added || it->second == name || (shared != sharedPictures.end() && shared->second == it->second))
            << name << " looks like " << it->second;
    }
}
