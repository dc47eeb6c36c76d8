// The HUD's icon table read from its file.
#include "Client/GUI/CClientIcons.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "IKernel/Types/CNameTag.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class ClientIconsTest : public CD3DKernelTest
    {
    protected:
        CRefPtr<CClientIcons> load(const std::string& icons)
        {
            const std::string path = m_folder / "Icons.xml";
            writeText(path, "<Icons>" + icons + "</Icons>");
            auto table = CRefPtr<CClientIcons>::adopt(new CClientIcons(nullptr));
            table->load(CString(path.c_str()));
            return table;
        }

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
    EXPECT_EQ(icons->getCount(), 4u);
    expectCoords(icons->find(CNameTag("Both").getID()), 0.15625f, 0.0625f, 0.1875f, 0.09375f);
    // Another case of the name is the same icon, the first one read.
    EXPECT_EQ(icons->find(CNameTag("BOTH").getID())->m_texture, 0);
    expectCoords(icons->find(CNameTag("HalfCell").getID()), 0.1f, 0.2f, 0.0f, 0.0f);
    expectCoords(icons->find(CNameTag("NoCell").getID()), 0.1f, 0.2f, 0.3f, 0.4f);
    // A texture text that is no number reads as 0 and keeps the icon.
    ASSERT_NE(icons->find(CNameTag("Word").getID()), nullptr);
    EXPECT_EQ(icons->find(CNameTag("Word").getID())->m_texture, 0);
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
    CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
    auto icons = CRefPtr<CClientIcons>::adopt(new CClientIcons(nullptr));
    icons->load(CClientIcons::C_ICONS_PATH);
    CFileUtils::removeAlias("Dev");
    EXPECT_GE(icons->getCount(), 8u);
    const SClientIcon* armor = icons->find(CNameTag("Armor").getID());
    ASSERT_NE(armor, nullptr);
    EXPECT_FLOAT_EQ(armor->m_coords.z - armor->m_coords.x, CClientIcons::C_CELL_SIZE);
}
