/*
 * Tests text from single glyphs up to wrapped lines: advances and kerning, glyph placement, font
 * sharing, outline accuracy and line breaking. The test fonts are set up during static
 * initialisation, before the first font manager is made. Most tests take fonts from one shared
 * manager, while the sharing test makes its own to count the entries. Glyph triangles are drawn
 * into a CCoverageMask and compared with FreeType's bitmap of the same character. Line breaking
 * goes through formatLines, which also checks what the formatter must hold to on every call.
 */
#include "IGUI/Text/CUIFont.h"
#include "IGUI/Text/CUIFontManager.h"
#include "IGUI/Text/CUITextFormatter.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include "ShapeRaster.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Tests::CCoverageMask;

namespace
{
    // fontconfig reads its configuration once per process: ours, before anything asks it.
    const std::string s_fonts = Orvane::Platform::Tests::useTestFonts();

    // Built on the first call, so after s_fonts is initialised. Fonts stay cached in it from one
    // test to the next, so its font count depends on which tests have run.
    CRefPtr<CUIFontManager> manager()
    {
        static CRefPtr<CUIFontManager> instance = CRefPtr<CUIFontManager>::adopt(new CUIFontManager("DejaVu Sans"));
        return instance;
    }

    // Searches the pairs one by one and returns the first match, in the units of this font's
    // height. A pair that is not listed has no kerning, hence 0.
    float kerning(CUIFont& font, char16_t a, char16_t b)
    {
        for (std::uint64_t i = 0; i < font.m_kerning.m_pairs.getSize(); ++i)
        {
            if (font.m_kerning.m_pairs[i].wFirst == a && font.m_kerning.m_pairs[i].wSecond == b)
            {
                return static_cast<float>(font.m_kerning.m_pairs[i].iKernAmount);
            }
        }
        return 0.0f;
    }
}

TEST(UIFontTest, MeasuresAdvancesAndKerning)
{
    // A negative height asks for the em size rather than the cell height. At 2048 pixels it equals
    // the font's 2048 units per em, so kerning comes out in design units, and whole numbers allow
    // exact comparison.
    auto font = manager()->getFont("DejaVu Sans", -2048, false, false, 0.0f);
    const float a = font->getGlyph('A').m_advance;
    const float v = font->getGlyph('V').m_advance;
    EXPECT_EQ(kerning(*font, 'A', 'V'), -131.0f);
    EXPECT_EQ(font->measureText("AV"), a - 131.0f + v);
    EXPECT_EQ(font->measureText("VA"), v + kerning(*font, 'V', 'A') + a);
    EXPECT_EQ(font->measureText("A"), a) << "the last character has no kerning";
    // 0x110000 is the first value past the last Unicode code point. The lookup still returns a
    // glyph, but one with a null shape, so callers must test m_shape.
    EXPECT_FALSE(font->getGlyph(0x110000).m_shape) << "no glyph beyond UTF-16, and no cache growth";
    EXPECT_LT(font->m_glyphs.getSize(), 65536u);

    SUIFontGlyph& space = font->getGlyph(' ');
    EXPECT_GT(space.m_advance, 0.0f);
    ASSERT_TRUE(space.m_shape);
    // Unlike a code point out of range, a space has a shape; it just holds no triangles.
    EXPECT_TRUE(space.m_shape->m_indices.isEmpty());
    EXPECT_EQ(font->measureText("A V"), a + space.m_advance + v);

    // Walking at scale 2: advances and kerning double, y stays.
    std::vector<std::pair<float, float>> pens;
    font->forEachGlyph(10.0f, 7.0f, "AVA",
                       [&](float x, float y, int, SUIFontGlyph&, float scale) {
                           EXPECT_EQ(scale, 2.0f);
                           pens.emplace_back(x, y);
                       },
                       2.0f);
    ASSERT_EQ(pens.size(), 3u);
    // The callback gets the pen position before the glyph's own advance. The second pen is
    // therefore the start plus the scaled advance of A and the AV kerning, while the start
    // position itself is not scaled.
    EXPECT_EQ(pens[1].first, 10.0f + 2.0f * (a - 131.0f));
    EXPECT_EQ(pens[2].first, pens[1].first + 2.0f * (v + kerning(*font, 'V', 'A')));
    EXPECT_EQ(pens[2].second, 7.0f);
}

TEST(UIFontTest, GlyphsLieInTheCellAboveThePen)
{
    auto font = manager()->getFont("DejaVu Sans", -64, false, false, 0.0f);
    const CUIShape& h = *font->getGlyph('H').m_shape;
    ASSERT_FALSE(h.m_indices.isEmpty());
    // y grows downwards and the pen is at the bottom of the cell, so glyphs have negative y and
    // the baseline lies tmDescent above the pen. The half pixel allows for rounding.
    EXPECT_GE(h.m_bounds.min.y, -font->m_textMetrics.tmHeight - 0.5);
    EXPECT_LE(h.m_bounds.max.y, 0.0);
    EXPECT_NEAR(h.m_bounds.max.y, -font->m_textMetrics.tmDescent, 0.5) << "H sits on the baseline";
    EXPECT_EQ(h.m_colour.a, 1.0f);
}

TEST(UIFontManagerTest, SharesFontsByExactRequest)
{
    // A manager of its own, so that the count below covers just the fonts requested here.
    auto m = CRefPtr<CUIFontManager>::adopt(new CUIFontManager("DejaVu Sans"));
    auto a = m->getDefaultFont(14, false, false, 0.0f);
    EXPECT_EQ(m->getFont("DejaVu Sans", 14, false, false, 0.0f).get(), a.get());
    // Fonts are shared by the quality asked for, not the one in effect: the first font also works
    // at 0.95, yet an explicit 0.95 gives another font.
    EXPECT_NE(m->getFont("DejaVu Sans", 14, false, false, 0.95f).get(), a.get());
    EXPECT_NE(m->getFont("dejavu sans", 14, false, false, 0.0f).get(), a.get());
    EXPECT_NE(m->getFont("DejaVu Sans", 14, true, false, 0.0f).get(), a.get());
    // The first font, then one each for the other quality, the other spelling and the changed
    // flag. The repeated request adds none.
    EXPECT_EQ(m->m_fonts.getSize(), 4u);

    // A requested quality of 0 means one chosen by height, finer for larger fonts: 0.95 at 14,
    // 0.98 at 20, 0.99 at 40 and 0.999 at 80. Any other request, such as 0.5, is used as it is.
    EXPECT_EQ(a->getEffectiveQuality(), 0.95f);
    EXPECT_EQ(m->getDefaultFont(40, false, false, 0.0f)->getEffectiveQuality(), 0.99f);
    EXPECT_EQ(m->getDefaultFont(20, false, false, 0.0f)->getEffectiveQuality(), 0.98f);
    EXPECT_EQ(m->getDefaultFont(80, false, false, 0.0f)->getEffectiveQuality(), 0.999f);
    EXPECT_EQ(m->getDefaultFont(40, false, false, 0.5f)->getEffectiveQuality(), 0.5f);
}

// Each glyph drawn from our triangles against FreeType's own rendering of it.
TEST(UIFontTest, GlyphsMatchFreeTypeRendering)
{
    // A 64-pixel cell: flattened at 0.99 by its height; FreeType at the same em size.
    auto font = manager()->getFont("DejaVu Sans", 64, false, false, 0.0f);
    ASSERT_EQ(font->getEffectiveQuality(), 0.99f);
    // A positive height is the whole cell, here 1901 + 483 = 2384 font units, so the em is 64 *
    // 2048 / 2384, about 54.98 pixels. Passing 64 to FreeType would draw larger glyphs.
    const double em = 64.0 * 2048.0 / (1901.0 + 483.0);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, (s_fonts + "/DejaVuSans.ttf").c_str(), 0, &face), 0);
    // FreeType takes sizes in 1/64 point, and at 72 DPI a point is a pixel: 54.98 * 64 rounds to
    // 3519.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64.0)), 72, 72);
    double worst = 1.0;
    for (char c : std::string("Hamburgefonstiv"))
    {
        // Hinting would move the outlines to the pixel grid and away from our unhinted triangles.
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        // A margin around the bitmap catches triangles that stray outside it.
        const int margin = 4;
        const int width = static_cast<int>(bitmap.width) + 2 * margin;
        const int height = static_cast<int>(bitmap.rows) + 2 * margin;
        CCoverageMask reference(width, height);
        for (unsigned int y = 0; y < bitmap.rows; ++y)
        {
            for (unsigned int x = 0; x < bitmap.width; ++x)
            {
                // Rows are pitch bytes apart, which may be more than the width. Grey values become
                // covered from half coverage up, the closest match to a test at the pixel centre.
                const unsigned char value = bitmap.buffer[y * bitmap.pitch + x];
                reference[(y + margin) * width + x + margin] = value >= 128 ? 1 : 0;
            }
        }
        // Glyph space: y = -outline y - descent; bitmap rows count down from bitmap_top.
        const double offsetX = face->glyph->bitmap_left - margin;
        // With bitmap_top 40, margin 4 and descent 13 the offset is -57. An outline point at y =
        // 40 has glyph y = -53 and lands in row 4, just below the margin.
        const double offsetY = -(face->glyph->bitmap_top + margin) - font->m_textMetrics.tmDescent;
        CCoverageMask ours(width, height);
        ours.addShape(*font->getGlyph(static_cast<std::uint32_t>(c)).m_shape, 1.0, offsetX, offsetY);
        const double iou = CCoverageMask::iou(ours, reference);
        EXPECT_GE(iou, 0.97) << c;
        worst = std::min(worst, iou);
    }
    RecordProperty("WorstIoU", std::to_string(worst));
    // The face goes first, because closing the library destroys its faces as well.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

namespace
{
    // Formats the text and returns one string per line, and the line widths on request. On the way
    // it checks that each line is a single run at offset 0.
    std::vector<std::string> formatLines(CUIFont* font, float scale, const std::string& text, float maxWidth,
                                         std::vector<float>* widths = nullptr)
    {
        auto formatter = CRefPtr<CUITextFormatter>::adopt(new CUITextFormatter());
        CArray<CArray<SUITextRun>> lines;
        // The formatter gets a copy that can be compared with the input afterwards.
        CString working(text.c_str());
        formatter->format(font, scale, working, maxWidth, lines);
        EXPECT_EQ(std::string(working.getBuffer()), text) << "the text is given back unchanged";
        std::vector<std::string> result;
        for (std::uint64_t i = 0; i < lines.getSize(); ++i)
        {
            EXPECT_EQ(lines[i].getSize(), 1u);
            result.push_back(lines[i][0].m_text.getBuffer());
            EXPECT_EQ(lines[i][0].m_offset, 0.0f);
            if (widths != nullptr)
            {
                widths->push_back(lines[i][0].m_width);
            }
        }
        return result;
    }
}

TEST(UITextFormatterTest, BreaksAndWraps)
{
    auto font = manager()->getFont("DejaVu Sans", 14, false, false, 0.0f);
    using Lines = std::vector<std::string>;
    const float wide = 10000.0f;
    // The exact width of two words is the edge case: a line fits only if it is narrower than the
    // limit, so "alpha beta" breaks at this width and stays whole at one pixel more.
    const float twoWords = font->measureText("alpha beta");
    struct SCase
    {
        std::string text;
        float maxWidth;
        Lines expected;
    };
    // A break marker works in any letter case, and each one adds a line, even an empty one at the
    // end. Spaces beside a marker stay, while the space at a wrap and a trailing space after
    // wrapping are dropped. Empty text gives one empty line, but none at width 0, where nothing is
    // narrower than the limit. A word that is too long is not split.
    const SCase cases[] = {
        {"one[br]two", wide, {"one", "two"}},
        {"one[BR]two", wide, {"one", "two"}},
        {"one[bR][Br]two", wide, {"one", "", "two"}},
        {"[br]", wide, {"", ""}},
        {"one [br] two", wide, {"one ", " two"}},
        {"", wide, {""}},
        {"", 0.0f, {}},
        {"alpha beta gamma", twoWords + 1.0f, {"alpha beta", "gamma"}},
        {"alpha beta gamma ", twoWords + 1.0f, {"alpha beta", "gamma"}},
        {"alpha beta", twoWords, {"alpha", "beta"}},
        {"incomprehensibilities", 10.0f, {"incomprehensibilities"}},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(formatLines(font.get(), 1.0f, c.text, c.maxWidth), c.expected) << c.text << " in " << c.maxWidth;
    }

    // Widths are measured and scaled; a word wider than the line keeps its full width.
    std::vector<float> widths;
    formatLines(font.get(), 2.0f, "incomprehensibilities", 10.0f, &widths);
    EXPECT_EQ(widths, std::vector<float>{2.0f * font->measureText("incomprehensibilities")});
    // Without a font nothing can be measured: every text fits.
    EXPECT_EQ(formatLines(nullptr, 1.0f, "a b", 1.0f), Lines{"a b"});
}
