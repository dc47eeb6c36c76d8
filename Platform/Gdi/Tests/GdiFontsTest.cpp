/*
 * Checks the font calls of CGdiFonts against known numbers of the DejaVu faces: face matching,
 * text metrics, kerning, widths and glyph outlines. Each test builds an SFont, which selects a
 * font into a memory context of its own, and then queries that context. Most measurements use a
 * height of -2048, because DejaVu Sans has 2048 units per em and results then come out in the
 * font's own design units. The test font configuration is installed by a static initializer,
 * before a test can make the first font call.
 */
#include "Platform/Gdi/CGdiFonts.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orvane::Platform;

namespace
{
    // fontconfig reads its configuration once: it must be ours from the start.
    const std::string s_fonts = Tests::useTestFonts();

    // Owns a context and the font selected into it for the length of one scope. It is not meant to
    // be copied, since the destructor deletes both handles.
    struct SFont
    {
        // Made by the member initializer, so the context exists before the constructor body
        // selects the font into it.
        HDC dc = CGdiFonts::createCompatibleDC(nullptr);
        HFONT font;
        SFont(int height, const char* face, int weight = 400, bool italic = false)
            : font(CGdiFonts::createFontA(height, 0, 0, 0, weight, italic ? 1 : 0, 0, 0, DefaultCharset, OutTtPrecis,
                                          0, 5, 0, face))
        {
            CGdiFonts::selectObject(dc, font);
        }
        ~SFont()
        {
            // The font is deselected first, so that the context no longer refers to it when it is
            // deleted.
            CGdiFonts::selectObject(dc, nullptr);
            CGdiFonts::deleteObject(font);
            CGdiFonts::deleteDC(dc);
        }
        std::string face() const
        {
            // The zeroed buffer leaves an empty string, not garbage, if the call writes nothing.
            char name[256] = {};
            CGdiFonts::getTextFaceA(dc, 256, name);
            return name;
        }
        STextMetricA metrics() const
        {
            STextMetricA m;
            CGdiFonts::getTextMetricsA(dc, &m);
            return m;
        }
    };
}

// Asks for faces by name, weight and slant and compares what the context reports. The empty name
// has to resolve to DejaVu Sans, the sans-serif preference of the test configuration.
TEST(GdiFontsTest, MatchesFacesStylesAndTheDefault)
{
    struct SCase
    {
        const char* face;
        int weight;
        bool italic;
        const char* family;
        int tmWeight;
        int tmItalic;
    };
    const SCase cases[] = {{"DejaVu Sans", 400, false, "DejaVu Sans", 400, 0},
                           {"", 400, false, "DejaVu Sans", 400, 0},
                           {"DejaVu Sans", 700, false, "DejaVu Sans", 700, 0},
                           {"DejaVu Serif", 400, true, "DejaVu Serif", 400, 1},
                           {"DejaVu Sans Mono", 400, false, "DejaVu Sans Mono", 400, 0}};
    for (const SCase& c : cases)
    {
        // A negative height asks for an em of 16 pixels; the expected values here do not depend on
        // the size.
        SFont font(-16, c.face, c.weight, c.italic);
        ASSERT_NE(font.font, nullptr) << c.face;
        EXPECT_EQ(font.face(), c.family) << c.face;
        EXPECT_EQ(font.metrics().tmWeight, c.tmWeight) << c.face;
        EXPECT_EQ(font.metrics().tmItalic, c.tmItalic) << c.face;
    }
}

// A negative height sets the em size and a positive one the whole cell, ascent plus descent. At
// -2048 the cell is 1901 + 483 = 2384, and the internal leading is what the cell has beyond the
// em, 2384 - 2048 = 336.
TEST(GdiFontsTest, HeightRuleCellAgainstEm)
{
    // DejaVu Sans: 2048 units per em, windows ascent 1901 and descent 483.
    SFont em(-2048, "DejaVu Sans");
    const STextMetricA m = em.metrics();
    EXPECT_EQ(m.tmAscent, 1901);
    EXPECT_EQ(m.tmDescent, 483);
    EXPECT_EQ(m.tmHeight, 2384);
    EXPECT_EQ(m.tmInternalLeading, 2384 - 2048);

    // The same font reached from the other side: a cell of 2384 must lead back to an em of 2048,
    // hence the same leading of 336.
    SFont cell(2384, "DejaVu Sans");
    EXPECT_EQ(cell.metrics().tmHeight, 2384);
    EXPECT_EQ(cell.metrics().tmInternalLeading, 336);
    // At a small size rounding of ascent and descent could make their sum miss the request by a
    // pixel; the cell must still be exactly 20.
    SFont small(20, "DejaVu Sans");
    EXPECT_EQ(small.metrics().tmHeight, 20);
}

TEST(GdiFontsTest, KerningPairsInCharacterCodes)
{
    SFont font(-2048, "DejaVu Sans");
    // A null buffer asks for the number of pairs, which then sizes the vector for the second call.
    const std::uint32_t count = CGdiFonts::getKerningPairsA(font.dc, 0, nullptr);
    ASSERT_GT(count, 100u);
    std::vector<SKerningPair> pairs(count);
    EXPECT_EQ(CGdiFonts::getKerningPairsA(font.dc, count, pairs.data()), count);
    bool foundAV = false;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (pairs[i].wFirst == 'A' && pairs[i].wSecond == 'V')
        {
            // Design units again, as the em is 2048; the negative amount pulls the V towards the
            // A.
            EXPECT_EQ(pairs[i].iKernAmount, -131);
            foundAV = true;
        }
        if (i > 0)
        {
            // Less-or-equal, because many pairs share a first code; the order of the second codes
            // is left open.
            EXPECT_LE(pairs[i - 1].wFirst, pairs[i].wFirst) << "pairs of one first code stay together";
        }
    }
    EXPECT_TRUE(foundAV);
}

TEST(GdiFontsTest, AbcWidthsAndNativeOutlines)
{
    SFont font(-2048, "DejaVu Sans");
    SAbc abc[2];
    ASSERT_TRUE(CGdiFonts::getCharABCWidthsW(font.dc, ' ', '!', abc));
    // A + B + C is the advance: the bearing before the ink, the ink's width and the bearing after
    // it. abcB is unsigned, so it is cast to keep the sum signed.
    EXPECT_EQ(abc[0].abcA + static_cast<int>(abc[0].abcB) + abc[0].abcC, 651) << "the space's advance";

    // SFixed lists the fraction first, so {0, 1} is 1.0 and {1, 0} would be 1/65536.
    const SMat2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    SGlyphMetrics metrics;
    // A space has no contours: the answer is zero bytes, which is distinct from GdiError, the
    // answer to format 1 below.
    EXPECT_EQ(CGdiFonts::getGlyphOutlineW(font.dc, ' ', GgoNative, &metrics, 0, nullptr, &identity), 0u);
    EXPECT_EQ(CGdiFonts::getGlyphOutlineW(font.dc, 'o', 1, &metrics, 0, nullptr, &identity), GdiError);

    // With no buffer the call answers the number of bytes the outline needs; the next call must
    // fill exactly that many.
    const std::uint32_t size = CGdiFonts::getGlyphOutlineW(font.dc, 'o', GgoNative, &metrics, 0, nullptr, &identity);
    ASSERT_GT(size, 0u);
    std::vector<std::uint8_t> buffer(size);
    ASSERT_EQ(CGdiFonts::getGlyphOutlineW(font.dc, 'o', GgoNative, &metrics, size, buffer.data(), &identity), size);
    // Two contours of quadratic splines, every point inside the black box (y up from the baseline).
    int polygons = 0, splines = 0;
    std::uint32_t at = 0;
    while (at < size)
    {
        STtPolygonHeader header;
        // The records are copied out with memcpy because the byte buffer makes no promise about
        // their alignment or type.
        std::memcpy(&header, buffer.data() + at, sizeof(header));
        EXPECT_EQ(header.dwType, TtPolygonType);
        ++polygons;
        // Curves begin right after the polygon header and run until at + cb, since cb counts the
        // header as well.
        std::uint32_t c = at + sizeof(header);
        while (c < at + header.cb)
        {
            STtPolyCurveHeader curve;
            std::memcpy(&curve, buffer.data() + c, sizeof(curve));
            splines += curve.wType == TtPrimQSpline ? 1 : 0;
            EXPECT_TRUE(curve.wType == TtPrimLine || curve.wType == TtPrimQSpline);
            c += sizeof(curve);
            // Points follow their curve header directly, so c moves on by one point per round and
            // ends at the next curve header.
            for (int i = 0; i < curve.cpfx; ++i, c += sizeof(SPointFx))
            {
                SPointFx p;
                std::memcpy(&p, buffer.data() + c, sizeof(p));
                // The origin is the box's upper left corner with y upwards, so the box spans x
                // from origin.x to origin.x + width and y from origin.y - height to origin.y. One
                // unit of slack on each side absorbs rounding.
                EXPECT_GE(fixedToFloat(p.x), metrics.gmptGlyphOrigin.x - 1.0f);
                EXPECT_LE(fixedToFloat(p.x), metrics.gmptGlyphOrigin.x + metrics.gmBlackBoxX + 1.0f);
                EXPECT_LE(fixedToFloat(p.y), metrics.gmptGlyphOrigin.y + 1.0f);
                EXPECT_GE(fixedToFloat(p.y), metrics.gmptGlyphOrigin.y - static_cast<float>(metrics.gmBlackBoxY) - 1.0f);
            }
        }
        // The curves must end exactly where cb says; otherwise the step to the next polygon would
        // land in the middle of a record.
        EXPECT_EQ(c, at + header.cb);
        at += header.cb;
    }
    // The letter o has an outer and an inner contour.
    EXPECT_EQ(polygons, 2);
    EXPECT_GT(splines, 2);
    EXPECT_EQ(metrics.gmCellIncX, 1253);
}
