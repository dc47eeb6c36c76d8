/*
 * Exercises CGUIFont and CGUIFontManager against a recording renderer, so atlas pixels, vertices
 * and state changes can be compared as plain values. The fixture makes an image manager if the
 * process has none, then the renderer, then a font manager on top of it. A test takes a font from
 * that manager, adds characters, and either reads their cells back from the atlas image or
 * inspects what drawText left in the renderer's lists. Later tests cover shared font references,
 * font file installation and text extents larger than the cell bitmap.
 */
#include "IGUI/Text/CGUIFont.h"
#include "IGUI/Text/CGUIFontManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IRenderer/3DRenderer/CBuffer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::CRecordingRenderer;

namespace
{
    // Kept at namespace scope because the install test also builds its file paths from this
    // folder.
    const std::string s_guiFonts = Orvane::Platform::Tests::useTestFonts();

    class GUIFontTest : public ::testing::Test
    {
    protected:
        GUIFontTest()
        {
            // An image manager may already exist in the process; the fixture makes and owns one
            // only when there is none, so m_images can stay null.
            if (CImageManager::getInstance() == nullptr)
            {
                m_images = std::make_unique<CImageManager>();
            }
            m_renderer.init();
            m_renderer.makeImmediateTechniques();
            m_renderer.makeTextureUnits(1);
            m_manager = CRefPtr<CGUIFontManager>::adopt(new CGUIFontManager(&m_renderer));
        }
        // Drops the fixture's reference while the renderer the manager was built on still exists.
        // Fonts held as locals of a test body are released before this runs.
        ~GUIFontTest() override { m_manager = nullptr; }

        CRefPtr<CGUIFont> font(int size, bool antialiased = true)
        {
            // getFont hands out a counted reference, so the pointer is adopted rather than counted
            // again; the font is released when the returned CRefPtr goes.
            return CRefPtr<CGUIFont>::adopt(m_manager->getFont("DejaVu Sans", size, false, false, antialiased));
        }

        // The alpha values of a character's cell, rows as stored (bottom-up).
        std::vector<std::uint8_t> cellAlpha(CGUIFont& f, char16_t c)
        {
            // The character must have been added before, since the cell pointer is used unchecked.
            // The cell holds x and y as its atlas corner, z as width and w as height.
            const SVec4DF* cell = f.getCharacterCell(c);
            std::vector<std::uint8_t> alpha;
            const C2DImage& image = *f.getAtlasImage();
            for (int y = 0; y < static_cast<int>(cell->w); ++y)
            {
                for (int x = 0; x < static_cast<int>(cell->z); ++x)
                {
                    // Four bytes per pixel with alpha last: in a 32 wide atlas, a cell at (0, 14)
                    // starts at byte 14 * 32 * 4 = 1792, and its first alpha is byte 1795.
                    const std::size_t at =
                        ((static_cast<std::size_t>(cell->y) + y) * image.getWidth() + static_cast<std::size_t>(cell->x) + x) * 4;
                    alpha.push_back(image.getPixels()[at + 3]);
                }
            }
            return alpha;
        }

        // Members are destroyed in reverse order, so an image manager made here outlives both the
        // renderer and the font manager.
        std::unique_ptr<CImageManager> m_images;
        CRecordingRenderer m_renderer;
        CRefPtr<CGUIFontManager> m_manager;
    };
}

TEST_F(GUIFontTest, AtlasDoublesWhenARowNoLongerFitsAndKeepsEveryCharacter)
{
    auto f = font(12);
    ASSERT_EQ(f->getAtlasSize(), 32u);
    EXPECT_EQ(f->getAtlasTexture()->getWidth(), 32u);
    EXPECT_FALSE(f->getAtlasTexture()->hasMips());
    EXPECT_EQ(f->getAtlasTexture()->getFilter(), TTexFilter::Point);

    std::map<char16_t, std::vector<std::uint8_t>> before;
    char16_t next = u'A';
    // Adds letters until one forces the atlas to grow. That last letter is not recorded in the
    // map, which is why the character count below is one more than the map's size.
    while (f->getAtlasSize() == 32u)
    {
        const char16_t c = next++;
        f->addCharacter(c);
        if (f->getAtlasSize() == 32u)
        {
            const SVec4DF* cell = f->getCharacterCell(c);
            ASSERT_NE(cell, nullptr);
            EXPECT_LT(cell->x + cell->z, 32.0f);
            EXPECT_LT(cell->y + cell->w, 32.0f);
            // Two rows of 14 fill 28 of the 32 pixels; a third would end at 42, so the atlas has
            // to double.
            EXPECT_TRUE(cell->y == 0.0f || cell->y == 14.0f) << "rows are size + 2 high";
            before[c] = cellAlpha(*f, c);
        }
    }
    // Four recorded letters guarantee that A, B and C are among them, so drawing "ABC" below adds
    // no character and leaves the atlas at 64.
    ASSERT_GE(before.size(), 4u);
    EXPECT_EQ(f->getAtlasSize(), 64u);
    EXPECT_EQ(f->getAtlasTexture()->getWidth(), 64u);
    EXPECT_EQ(f->getCharacterCount(), before.size() + 1);
    for (const auto& [c, alpha] : before)
    {
        ASSERT_NE(f->getCharacterCell(c), nullptr);
        // Cells may have moved in the larger atlas, so the alpha values are compared and not the
        // positions.
        EXPECT_EQ(cellAlpha(*f, c), alpha) << "character " << static_cast<char>(c) << " copied again unchanged";
    }
    // Earlier characters are drawn from the new atlas.
    const float end = f->drawText(0.0f, 0.0f, "ABC", SColorF(1.0f, 1.0f, 1.0f, 1.0f), false);
    EXPECT_EQ(end, f->measureText("ABC"));
    EXPECT_EQ(f->getAtlasSize(), 64u);
}

TEST_F(GUIFontTest, CellsHoldWhiteWithCoverageAsAlphaFromTheBottomRowUp)
{
    auto smooth = font(16);
    auto sharp = font(16, false);
    for (CGUIFont* f : {smooth.get(), sharp.get()})
    {
        // These two characters carry their ink at opposite ends of the cell, which makes a
        // vertically flipped copy show up.
        f->addCharacter('_');
        f->addCharacter('^');
        const SVec4DF& cell = *f->getCharacterCell('_');
        const auto underscore = cellAlpha(*f, '_');
        const auto caret = cellAlpha(*f, '^');
        const int width = static_cast<int>(cell.z);
        const int height = static_cast<int>(cell.w);
        auto inkRows = [&](const std::vector<std::uint8_t>& alpha, int from, int to) {
            int ink = 0;
            for (int y = from; y < to; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    ink += alpha[static_cast<std::size_t>(y * width + x)] > 0 ? 1 : 0;
                }
            }
            return ink;
        };
        EXPECT_GT(inkRows(underscore, 0, height / 3), 0) << "the underscore lies in the first stored rows";
        EXPECT_EQ(inkRows(underscore, height / 2, height), 0);
        EXPECT_EQ(inkRows(caret, 0, height / 3), 0) << "the caret lies in the last stored rows";
        EXPECT_GT(inkRows(caret, height / 2, height), 0);

        const C2DImage& image = *f->getAtlasImage();
        const std::size_t at = (static_cast<std::size_t>(cell.y) * image.getWidth() + static_cast<std::size_t>(cell.x)) * 4;
        // The colour is checked at the cell's corner pixel whatever its alpha, as white has to
        // fill the cell and not just the glyph.
        EXPECT_EQ(image.getPixels()[at], 255);
        EXPECT_EQ(image.getPixels()[at + 1], 255);
        EXPECT_EQ(image.getPixels()[at + 2], 255);
        bool partial = false;
        for (std::uint8_t a : underscore)
        {
            partial = partial || (a != 0 && a != 255);
        }
        // The comparison works both ways: the smooth font must have some alpha strictly between 0
        // and 255, and the sharp one must have none.
        EXPECT_EQ(partial, f == smooth.get()) << "only the antialiased font has partial coverage";
    }
    // The cast holds because the atlas texture was created by the recording renderer. Two added
    // characters give two region updates.
    auto* texture = static_cast<Testing::CRecordingTexture*>(smooth->getAtlasTexture());
    EXPECT_EQ(texture->m_regionUpdates, 2) << "each character's cell is uploaded";
}

TEST_F(GUIFontTest, DrawsOneStripPerCharacterAndAdvancesByCellsAndKerning)
{
    auto f = font(12);
    // The comma operator makes sure the character is added before its cell is read; the cell width
    // z doubles as the pen advance.
    const float a = (f->addCharacter('A'), f->getCharacterCell('A')->z);
    const float v = (f->addCharacter('V'), f->getCharacterCell('V')->z);
    const float kern = f->getKerning().amount('A', 'V');
    ASSERT_NE(kern, 0.0f) << "DejaVu Sans kerns A and V";
    EXPECT_EQ(f->measureText("AV"), a + kern + v);
    EXPECT_EQ(f->measureText(""), 0.0f);

    // Starts the draw and vertex records afresh. The blend states are left alone, so finding them
    // empty below also shows that adding and measuring characters set none.
    m_renderer.m_draws.clear();
    m_renderer.m_uploadedVertices.clear();
    EXPECT_EQ(f->drawText(7.0f, 3.0f, "", SColorF(1, 0, 0, 1), true), 7.0f);
    EXPECT_TRUE(m_renderer.m_draws.empty());
    EXPECT_TRUE(m_renderer.m_blendStates.empty()) << "an empty text sets nothing";

    const SColorF red(1.0f, 0.0f, 0.0f, 0.5f);
    const float end = f->drawText(7.0f, 3.0f, "AV", red, true);
    EXPECT_EQ(end, 7.0f + f->measureText("AV"));
    ASSERT_EQ(m_renderer.m_draws.size(), 2u);
    EXPECT_EQ(m_renderer.m_draws[0].m_type, TPrimitiveType::TriangleStrip);
    EXPECT_EQ(m_renderer.m_draws[0].m_count, 4u);
    // The states are set once for the whole text, although each of the two characters has its own
    // draw.
    ASSERT_EQ(m_renderer.m_blendStates.size(), 1u);
    EXPECT_EQ(m_renderer.m_depthStencilStates.size(), 1u);
    EXPECT_EQ(m_renderer.m_rasterStates.size(), 1u);
    EXPECT_EQ(m_renderer.getTextureUnit(0)->getTexture(), nullptr) << "the atlas is detached afterwards";

    ASSERT_EQ(m_renderer.m_uploadedVertices.size(), 8u);
    const SVec4DF cell = *f->getCharacterCell('A');
    const float side = static_cast<float>(f->getAtlasSize());
    struct SExpected
    {
        float x, y, u, v;
    };
    // The strip runs right before left and, on each side, larger y before smaller. Larger y takes
    // the smaller v because cells are stored bottom-up. For a 9 x 14 cell at the atlas origin, x
    // goes from 7 to 15 and u from 0.51 / 32 to 8.51 / 32: 8 texels over 8 pixels, so one texel
    // per pixel.
    const SExpected expected[4] = {
        {7.0f + cell.z - 1.0f, 3.0f + cell.w - 1.0f, (cell.x + cell.z - 0.49f) / side, (cell.y + 0.51f) / side},
        {7.0f + cell.z - 1.0f, 3.0f, (cell.x + cell.z - 0.49f) / side, (cell.y + cell.w - 0.49f) / side},
        {7.0f, 3.0f + cell.w - 1.0f, (cell.x + 0.51f) / side, (cell.y + 0.51f) / side},
        {7.0f, 3.0f, (cell.x + 0.51f) / side, (cell.y + cell.w - 0.49f) / side}};
    for (int i = 0; i < 4; ++i)
    {
        const SImmediateModeVertex& vertex = m_renderer.m_uploadedVertices[static_cast<std::size_t>(i)];
        EXPECT_FLOAT_EQ(vertex.m_position[0], expected[i].x) << i;
        EXPECT_FLOAT_EQ(vertex.m_position[1], expected[i].y) << i;
        EXPECT_FLOAT_EQ(vertex.m_texCoords[0][0], expected[i].u) << i;
        EXPECT_FLOAT_EQ(vertex.m_texCoords[0][1], expected[i].v) << i;
        EXPECT_EQ(vertex.m_color[3], 0.5f);
    }
    // Vertex 7 is the last of the second strip, its left edge, and so gives the pen position of V.
    EXPECT_FLOAT_EQ(m_renderer.m_uploadedVertices[7].m_position[0], 7.0f + a + kern) << "V starts after A's cell and the kerning";

    m_renderer.m_blendStates.clear();
    f->drawText(0.0f, 0.0f, "A", red, false);
    EXPECT_TRUE(m_renderer.m_blendStates.empty()) << "states are the caller's when not asked for";
}

TEST_F(GUIFontTest, ManagerSharesFontsAndReusesFreedSlots)
{
    // The raw pointers each carry a reference, so this test must release every one it gets by
    // hand.
    CGUIFont* a = m_manager->getFont("DejaVu Sans", 14, false, false, true);
    CGUIFont* b = m_manager->getFont("DejaVu Sans", 14, false, false, true);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->getRefCount(), 2);
    CGUIFont* bold = m_manager->getFont("DejaVu Sans", 14, true, false, true);
    CGUIFont* otherCase = m_manager->getFont("dejavu sans", 14, false, false, true);
    EXPECT_NE(bold, a);
    EXPECT_NE(otherCase, a) << "faces compare byte for byte";
    EXPECT_EQ(m_manager->getFonts().getSize(), 3u);
    // Read while the font is still referenced, because the pointer must not be used after the last
    // release.
    const std::uint32_t slot = a->getManagedID();

    a->release();
    EXPECT_EQ(m_manager->getFonts()[slot], a) << "one reference left";
    b->release();
    EXPECT_EQ(m_manager->getFonts()[slot], nullptr);
    // Italic differs from the two fonts still alive, so it needs a new entry and cannot be
    // answered by sharing.
    CGUIFont* italic = m_manager->getFont("DejaVu Sans", 14, false, true, true);
    EXPECT_EQ(italic->getManagedID(), slot) << "the freed slot is taken again";
    for (CGUIFont* f : {bold, otherCase, italic})
    {
        f->release();
    }
    EXPECT_EQ(CGUIFontManager::getInstance(), m_manager.get()) << "the first manager made is the process's";
}

TEST_F(GUIFontTest, InstallsFontFilesAndReportsTheFaceName)
{
    // A folder of the test's own: another test program may install and remove its fonts at the same time.
    const Orvane::Engine::Testing::CTempFolder folder;
    const std::string bogus = folder / "broken.ttf";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // install is tried.
    std::ofstream(bogus) << "not a font";
    try
    {
        m_manager->installFont(bogus.c_str());
        ADD_FAILURE() << "a file the system refuses throws";
    }
    catch (const CInvalidArgumentException& e)
    {
        EXPECT_EQ(std::string(e.getMessage().getBuffer()), "Could not install font " + bogus + "\n");
    }
    // The result is the face name and not the file name: the bold serif file below gives "DejaVu
    // Serif" without its style.
    EXPECT_EQ(std::string(m_manager->installFont((s_guiFonts + "/DejaVuSans.ttf").c_str()).getBuffer()), "DejaVu Sans");
    EXPECT_EQ(std::string(m_manager->installFont((s_guiFonts + "/DejaVuSerif-Bold.ttf").c_str()).getBuffer()),
              "DejaVu Serif");
}

// Size 0 asks the system for its default height: the text extent (14 rows, 8 columns) is larger than the
// one-row cell bitmap and wider than the first 2 x 2 atlas. Only what the bitmap holds is copied, and
// the atlas grows until the character fits inside it.
TEST_F(GUIFontTest, ExtentsLargerThanTheCellBitmapOrTheAtlasStayInside)
{
    auto f = font(0);
    EXPECT_EQ(f->getAtlasSize(), 2u);
    f->addCharacter('H');
    const SVec4DF& cell = *f->getCharacterCell('H');
    EXPECT_GT(cell.w, 1.0f);
    EXPECT_LT(cell.x + cell.z, static_cast<float>(f->getAtlasSize()));
    EXPECT_LT(cell.y + cell.w, static_cast<float>(f->getAtlasSize()));
    const auto alpha = cellAlpha(*f, 'H');
    const std::size_t rowWidth = static_cast<std::size_t>(cell.z);
    // Starts after the first stored row, the only one the bitmap can supply. For an 8 x 14 cell,
    // indexes 8 to 111 must be zero.
    for (std::size_t i = rowWidth; i < alpha.size(); ++i)
    {
        EXPECT_EQ(alpha[i], 0) << "row " << i / rowWidth << " is past the cell bitmap";
    }
    // The second H follows at exactly one cell width, so this pair has no kerning.
    EXPECT_EQ(f->drawText(0.0f, 0.0f, "HH", SColorF(1, 1, 1, 1), false), 2.0f * cell.z);
}
