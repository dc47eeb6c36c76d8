/*
 * Checks drawing into memory bitmaps with CGdiRaster and the installing of font files with
 * CGdiFontFiles. The raster tests draw through an SRasterContext, copy the bitmap's bytes out and
 * look at single colour channels, four bytes a pixel. The font file test works in a folder named
 * after the process and follows one font from installation, through fontconfig's list, to the
 * description that the looked-up GetFontResourceInfoW gives. The static initializer installs the
 * test configuration before the first font call, and its folder also supplies the file that gets
 * copied.
 */
#include "Platform/Gdi/CGdiFontFiles.h"
#include "Platform/Gdi/CGdiFonts.h"
#include "Platform/Gdi/CGdiRaster.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace Orvane::Platform;

namespace
{
    const std::string s_rasterFonts = Tests::useTestFonts();

    // A 32-bit bitmap in a memory context with a 12-pixel DejaVu Sans of the quality selected.
    struct SRasterContext
    {
        // Members are initialized in declaration order, so the context is there first, then bitmap
        // and font; the constructor body selects both.
        HDC dc = CGdiFonts::createCompatibleDC(nullptr);
        HBITMAP bitmap;
        HFONT font;
        int width;
        int height;
        SRasterContext(int w, int h, std::uint32_t quality)
            : bitmap(CGdiRaster::createBitmap(w, h, 1, 32, nullptr)),
              font(CGdiFonts::createFontA(12, 0, 0, 0, 400, 0, 0, 0, DefaultCharset, OutTtPrecis, 0, quality, 0,
                                          "DejaVu Sans")),
              width(w), height(h)
        {
            // Bitmap and font are selected through different classes, yet into the same context:
            // drawing needs both at once.
            CGdiRaster::selectObject(dc, bitmap);
            CGdiFonts::selectObject(dc, font);
        }
        ~SRasterContext()
        {
            // Both objects leave the context before they are deleted, and the context goes last.
            CGdiRaster::selectObject(dc, nullptr);
            CGdiFonts::selectObject(dc, nullptr);
            CGdiRaster::deleteObject(bitmap);
            CGdiFonts::deleteObject(font);
            CGdiFonts::deleteDC(dc);
        }
        std::vector<std::uint8_t> bits() const
        {
            // Rows are packed without padding, so the copy takes width * height * 4 bytes: 8 by 6
            // pixels make 192. The call must report that same count.
            std::vector<std::uint8_t> result(static_cast<std::size_t>(width * height * 4));
            EXPECT_EQ(CGdiRaster::getBitmapBits(bitmap, static_cast<std::int32_t>(result.size()), result.data()),
                      static_cast<std::int32_t>(result.size()));
            return result;
        }
    };
}

// Each case breaks one condition, in turn the bit depth, the width and the number of planes, and
// gets a null handle.
TEST(GdiRasterTest, OnlyThirtyTwoBitBitmapsAreMade)
{
    EXPECT_EQ(CGdiRaster::createBitmap(8, 8, 1, 24, nullptr), nullptr);
    EXPECT_EQ(CGdiRaster::createBitmap(0, 8, 1, 32, nullptr), nullptr);
    EXPECT_EQ(CGdiRaster::createBitmap(8, 8, 2, 32, nullptr), nullptr);
}

// Right and bottom are exclusive: the rectangle (1, 1, 6, 5) covers x 1 to 5 and y 1 to 4, with a
// one-pixel border of pen and the brush inside.
TEST(GdiRasterTest, RectangleOutlinesWithTheDefaultPenAndFillsWithTheDefaultBrush)
{
    SRasterContext c(8, 6, ClearTypeQuality);
    ASSERT_TRUE(CGdiRaster::rectangle(c.dc, 1, 1, 6, 5));
    const auto bits = c.bits();
    // Blue is the first byte of a pixel; (5, 4) is at (4 * 8 + 5) * 4 = 148. Black and untouched
    // pixels both read 0 here, so it is the white interior that shows the border's width.
    auto blue = [&](int x, int y) { return bits[static_cast<std::size_t>((y * 8 + x) * 4)]; };
    EXPECT_EQ(blue(0, 0), 0) << "outside stays as it was";
    EXPECT_EQ(blue(1, 1), 0) << "the black pen";
    EXPECT_EQ(blue(5, 4), 0) << "right and bottom edges are the last pixels inside";
    EXPECT_EQ(blue(6, 4), 0);
    EXPECT_EQ(blue(2, 2), 255) << "the white brush";
    EXPECT_EQ(blue(4, 3), 255);
}

// Draws white text on black over a white area, once per quality. Inside the text extent the black
// background must have replaced what was there, and outside it the area must be unchanged.
TEST(GdiRasterTest, TextIsDrawnOverItsOpaqueExtentAsTheQualityAsks)
{
    const char16_t text[] = u"Hg";
    for (std::uint32_t quality : {ClearTypeQuality, NonAntialiasedQuality})
    {
        SCOPED_TRACE(quality);
        SRasterContext c(32, 16, quality);
        // Far larger than the 32 by 16 bitmap, so the right and bottom pen edges are clipped away;
        // the left column and top row stay black and the rest turns white.
        CGdiRaster::rectangle(c.dc, 0, 0, 512, 512);
        CGdiRaster::setTextColor(c.dc, rgb(255, 255, 255));
        // The setter answers the previous colour, which is white in a new context.
        EXPECT_EQ(CGdiRaster::setBkColor(c.dc, rgb(0, 0, 0)), 0xFFFFFFu);
        ASSERT_TRUE(CGdiRaster::textOutW(c.dc, 0, 0, text, 2));

        SSize extent;
        ASSERT_TRUE(CGdiRaster::getTextExtentPointW(c.dc, text, 2, &extent));
        SAbc abc[2];
        ASSERT_TRUE(CGdiFonts::getCharABCWidthsW(c.dc, 'H', 'H', &abc[0]));
        ASSERT_TRUE(CGdiFonts::getCharABCWidthsW(c.dc, 'g', 'g', &abc[1]));
        STextMetricA metrics;
        CGdiFonts::getTextMetricsA(c.dc, &metrics);
        // The width of the string is the sum of both advances, with no kerning between them.
        EXPECT_EQ(extent.cx, abc[0].abcA + static_cast<int>(abc[0].abcB) + abc[0].abcC + abc[1].abcA +
                                 static_cast<int>(abc[1].abcB) + abc[1].abcC);
        EXPECT_EQ(extent.cy, metrics.tmHeight);
        // The pixel loop relies on the extent fitting into the bitmap's width.
        ASSERT_LE(extent.cx, 32);

        const auto bits = c.bits();
        std::set<int> levels;
        int inkBelowBaseline = 0;
        for (int y = 0; y < 16; ++y)
        {
            for (int x = 0; x < 32; ++x)
            {
                // Red is the third byte of a pixel, hence the + 2: pixel (3, 1) is at (32 + 3) * 4
                // + 2 = 142. With white on black this value tells how much ink covers the pixel.
                const int red = bits[static_cast<std::size_t>((y * 32 + x) * 4 + 2)];
                if (x >= extent.cx || y >= extent.cy)
                {
                    // The pen's left and top edges, the brush elsewhere.
                    EXPECT_EQ(red, x == 0 || y == 0 ? 0 : 255) << "outside the extent at " << x << "," << y;
                    continue;
                }
                levels.insert(red);
                // Row tmAscent is the first one below the baseline, so ink from there on belongs
                // to the descender of the g.
                if (red > 0 && y >= metrics.tmAscent)
                {
                    ++inkBelowBaseline;
                }
            }
        }
        EXPECT_TRUE(levels.count(0)) << "the black background";
        // A set is ordered, so its last element is the brightest level. Antialiased strokes need
        // not reach full white, hence a threshold and not 255.
        EXPECT_GE(*levels.rbegin(), 224) << "white ink";
        EXPECT_GT(inkBelowBaseline, 0) << "g descends below the baseline";
        if (quality == NonAntialiasedQuality)
        {
            // Without antialiasing a pixel is either background or ink, so exactly two levels may
            // occur.
            EXPECT_EQ(levels.size(), 2u);
        }
        else
        {
            EXPECT_GT(levels.size(), 2u) << "antialiased edges";
        }
    }
}

TEST(GdiFontFilesTest, InstallsFontFilesAndReportsTheirFaces)
{
    // The process's own: another test program may copy its fonts there and remove them at the same time.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvane-gdi-font-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path bogus = folder / "not-a-font.ttf";
    std::ofstream(bogus) << "plain text";
    const std::string bogusText = bogus.string();
    // Widening byte by byte gives correct UTF-16 as long as the path is ASCII.
    const std::u16string bogusWide(bogusText.begin(), bogusText.end());
    // The result is the number of fonts added, so a file that is no font and a null path both give
    // 0.
    EXPECT_EQ(CGdiFontFiles::addFontResourceExW(bogusWide.c_str(), FrPrivate, nullptr), 0);
    EXPECT_EQ(CGdiFontFiles::addFontResourceExW(nullptr, FrPrivate, nullptr), 0);

    // A copy under a name of its own, so that fontconfig's list of application fonts shows this one.
    const std::filesystem::path copy = folder / "InstalledBold.ttf";
    // Overwriting lets the test run again when an earlier process with the same id left its folder
    // behind.
    std::filesystem::copy_file(s_rasterFonts + "/DejaVuSans-Bold.ttf", copy,
                               std::filesystem::copy_options::overwrite_existing);
    const std::string copyText = copy.string();
    const std::u16string path(copyText.begin(), copyText.end());
    EXPECT_EQ(CGdiFontFiles::addFontResourceExW(path.c_str(), FrPrivate, nullptr), 1);
    bool listed = false;
    // Null means the current configuration. The set belongs to fontconfig and is not freed here;
    // it may be null when no application font was added, which the loop condition covers.
    FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i)
    {
        FcChar8* file = nullptr;
        // The string still belongs to the pattern, so it is compared in place and not released.
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
            copy.string() == reinterpret_cast<const char*>(file))
        {
            listed = true;
        }
    }
    EXPECT_TRUE(listed) << "fontconfig holds the file as an application font";

    ASSERT_EQ(CGdiFontFiles::loadLibraryA("kernel32.dll"), nullptr);
    // Upper case on purpose: the library name has to match regardless of case, while kernel32.dll
    // above gets no handle.
    void* gdi = CGdiFontFiles::loadLibraryA("GDI32.DLL");
    ASSERT_NE(gdi, nullptr);
    // The A variant is not offered, so the lookup must compare the whole name.
    EXPECT_EQ(CGdiFontFiles::getProcAddress(gdi, "GetFontResourceInfoA"), nullptr);
    auto query = reinterpret_cast<GetFontResourceInfoWProc>(CGdiFontFiles::getProcAddress(gdi, "GetFontResourceInfoW"));
    ASSERT_NE(query, nullptr);

    SLogFontW descriptions[4];
    // Size goes in as the buffer's capacity and comes out as the bytes used: 4 * 92 = 368 in, and
    // 92 out for the file's single font.
    std::uint32_t size = sizeof(descriptions);
    ASSERT_TRUE(query(path.c_str(), &size, descriptions, FontResourceInfoLogFonts));
    EXPECT_EQ(size, sizeof(SLogFontW));
    EXPECT_EQ(std::u16string(descriptions[0].lfFaceName), u"DejaVu Sans");
    EXPECT_EQ(descriptions[0].lfWeight, 700);
    EXPECT_EQ(descriptions[0].lfItalic, 0);

    // One byte short of a description, 91. The query still succeeds and reports zero bytes, so a
    // caller has to check the size as well as the result.
    size = sizeof(SLogFontW) - 1;
    ASSERT_TRUE(query(path.c_str(), &size, descriptions, FontResourceInfoLogFonts));
    EXPECT_EQ(size, 0u) << "no room for one description";
    // Unlike a short buffer, a file that is no font and an information code of 1 make the query
    // itself fail.
    EXPECT_FALSE(query(bogusWide.c_str(), &size, descriptions, FontResourceInfoLogFonts));
    EXPECT_FALSE(query(path.c_str(), &size, descriptions, 1));
    std::filesystem::remove_all(folder);
}
