/*
 * Drives ring map generation and checks the pixels it leaves in the image: colour in the first
 * three bytes of each pixel, density in the fourth. A recording subclass notes the bands requested
 * through virtual calls and then lets the base class draw them, so tests can check both the
 * requests and the result. The fixture installs the kernel around its tests, since generating
 * needs the image manager. Tests of single bands generate once to get an image, clear its bytes,
 * then draw bands with known numbers. The last test compares the density row with one computed
 * separately in Python.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/IKernel.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CScene.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Fields/CRingFieldMap.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Records the drawing steps generate takes through the class's table.
    class CRecordingMap : public CRingFieldMap
    {
    public:
        using CRingFieldMap::CRingFieldMap;

        // Forwarding to the base keeps the drawn image the same as an unrecorded map's. The half
        // width is stored as requested, before the base moves a band that reaches over an edge.
        void paintColorBand(const SColorB& color, int centre, int halfWidth) override
        {
            colorHalfWidths.push_back(halfWidth);
            CRingFieldMap::paintColorBand(color, centre, halfWidth);
        }
        // The base recursion comes back through this override, so without the depth filter the
        // sub-bands would be counted as bands of their own. A test that calls this directly with
        // depth 32 is recorded too.
        void addDensityBands(unsigned seed, int amplitude, int centre, int halfWidth, int depth,
                             float factor) override
        {
            // Only the top level of each recursion starts at depth 32.
            if (depth == 32)
            {
                topDensityBands.push_back({amplitude, halfWidth, factor});
            }
            CRingFieldMap::addDensityBands(seed, amplitude, centre, halfWidth, depth, factor);
        }

        struct SBand
        {
            int amplitude;
            int halfWidth;
            float factor;
        };
        // Entries stay in call order, so front() is the first band painted. Nothing clears either
        // list, so a second generate on the same map would append to the first run's bands; the
        // counting tests make a new map for each seed.
        std::vector<int> colorHalfWidths;
        std::vector<SBand> topDensityBands;
    };

    class RingFieldMapTest : public ::testing::Test
    {
    protected:
        // Runs before each test body. Maps held by a test's local pointers are released when the
        // body ends, which is before TearDown uninstalls the kernel.
        void SetUp() override { IKernel::install(); }
        void TearDown() override { IKernel::uninstall(); }

        // Copies one byte of each pixel, row after row, so the entry for row 0 and column c is
        // simply element c. The map must already have an image.
        static std::vector<std::uint8_t> channel(const CRingFieldMap& map, int k)
        {
            const C2DImage* image = map.getImage();
            std::vector<std::uint8_t> bytes;
            for (std::uint32_t i = 0; i < image->getWidth() * image->getHeight(); ++i)
            {
                bytes.push_back(image->getPixels()[i * 4 + k]);
            }
            return bytes;
        }

        // The pointer goes straight into the image's bytes, without a range check. It belongs to
        // the current image, so fetch it again after generate, which replaces that image.
        static std::uint8_t* pixel(CRingFieldMap& map, int row, int column)
        {
            return map.getImage()->getPixels() + (static_cast<std::size_t>(row) * map.m_width + column) * 4;
        }

        // Both contrast limits are 0.95, which leaves a single possible factor and lets tests
        // compare it exactly.
        static CRefPtr<CRecordingMap> makeMap(int width, int height, float noise = 0.1f)
        {
            return CRefPtr<CRecordingMap>::adopt(new CRecordingMap(width, height, 1, 0.95f, 0.95f, noise));
        }
    };
} // namespace

TEST_F(RingFieldMapTest, FactoryMakesAMapWithTheDefaultTable)
{
    // Declared first so that it is destroyed last, after the scene that was given its address.
    CEntityManager entities{1};
    auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag("RingScene"), nullptr, &entities));
    auto manager = CRefPtr<CSpaceManager>::adopt(new CSpaceManager(scene.get()));
    CRefPtr<CRingFieldMap> map;
    manager->createRingFieldMap(map, 1024, 64, 3, 0.9f, 0.95f, 0.2f);
    // Stops here if the factory left the pointer empty, because the lines below dereference it.
    ASSERT_TRUE(map);
    EXPECT_EQ(map->m_width, 1024);
    EXPECT_EQ(map->m_height, 64);
    EXPECT_EQ(map->m_colorRange, 3u);
    // Exact float comparison works because the value is expected to be stored unchanged, with no
    // arithmetic on it.
    EXPECT_EQ(map->m_contrastMin, 0.9f);
    EXPECT_EQ(map->m_contrastMax, 0.95f);
    EXPECT_EQ(map->m_noiseAmplitude, 0.2f);
    // Creating a map makes no image; that waits for generate.
    EXPECT_EQ(map->getImage(), nullptr);
    const CArray<SColorB>& table = map->getColorTable();
    ASSERT_EQ(table.getSize(), 3u);
    EXPECT_EQ(table[0].r, 109);
    EXPECT_EQ(table[0].a, 200);
    EXPECT_EQ(table[1].b, 157);
    EXPECT_EQ(table[2].a, 50);
}

TEST_F(RingFieldMapTest, BandCountsFollowTheWidth)
{
    struct SCase
    {
        int width;
        std::size_t fewest, most;
    };
    // The bounds equal width / 50 and width / 20 in whole numbers: 1024 gives 20 and 51, 100 gives
    // 2 and 5.
    for (const SCase& c : {SCase{1024, 20, 51}, SCase{100, 2, 5}})
    {
        // Smallest and largest count so far, started beyond the possible range so that the first
        // seed replaces both.
        std::size_t seen[2] = {1000, 0};
        for (unsigned seed = 0; seed < 60; ++seed)
        {
            auto map = makeMap(c.width, 2);
            map->generate(CString(), seed);
            const std::size_t count = map->colorHalfWidths.size();
            EXPECT_GE(count, c.fewest) << c.width << " " << seed;
            EXPECT_LE(count, c.most) << c.width << " " << seed;
            seen[0] = std::min(seen[0], count);
            seen[1] = std::max(seen[1], count);
            // Unlike the colour bands, the density bands have the same limits for both widths.
            EXPECT_GE(map->topDensityBands.size(), 5u);
            EXPECT_LE(map->topDensityBands.size(), 15u);
            for (const CRecordingMap::SBand& band : map->topDensityBands)
            {
                EXPECT_GE(band.amplitude, 64);
                EXPECT_LE(band.amplitude, 191);
                EXPECT_EQ(band.factor, 0.95f);
            }
            // The first band is the broadest kind: 3 to 40 times 6.
            ASSERT_FALSE(map->colorHalfWidths.empty());
            EXPECT_EQ(map->colorHalfWidths.front() % 6, 0);
        }
        // Fails if the count ignores the seed, which the range checks alone would not notice.
        EXPECT_LT(seen[0], seen[1]) << c.width;
    }
}

TEST_F(RingFieldMapTest, ASingleColourBandIsAFirstBand)
{
    // Widths 20 to 39 draw zero or one colour band.
    int singles = 0;
    for (unsigned seed = 0; seed < 40; ++seed)
    {
        auto map = makeMap(30, 1);
        map->generate(CString(), seed);
        ASSERT_LE(map->colorHalfWidths.size(), 1u);
        if (map->colorHalfWidths.size() == 1)
        {
            ++singles;
            const int halfWidth = map->colorHalfWidths[0];
            EXPECT_EQ(halfWidth % 6, 0) << seed;
            EXPECT_GE(halfWidth, 18);
            EXPECT_LE(halfWidth, 240);
        }
    }
    // Without this the test would pass even if no seed ever drew a band, since the checks above
    // would be skipped.
    EXPECT_GT(singles, 0);
}

TEST_F(RingFieldMapTest, OneSeedGivesOneAlphaChannelAndTheTimeIsLogged)
{
    // Must exist before the first generate so that the timing message is captured.
    Testing::CLogCapture log;
    auto first = makeMap(1024, 8);
    auto second = makeMap(1024, 8);
    first->generate(CString(), 77);
    second->generate(CString(), 77);
    // Only density is compared; nothing here requires the colour bytes to repeat for one seed.
    EXPECT_EQ(channel(*first, 3), channel(*second, 3));
    // Every row holds the same density profile.
    for (int column = 0; column < 1024; ++column)
    {
        EXPECT_EQ(pixel(*first, 7, column)[3], pixel(*first, 0, column)[3]);
    }
    // Regenerating replaces the image; another seed gives another ring.
    CRefPtr<C2DImage> before(first->getImage());
    // The reference held in before keeps the old image alive, so the new one cannot reuse its
    // address and make the pointer comparison meaningless.
    first->generate(CString(), 78);
    EXPECT_NE(first->getImage(), before.get());
    EXPECT_NE(channel(*first, 3), channel(*second, 3));
    EXPECT_NE(log.read().find("Ring map generated in "), std::string::npos);
}

TEST_F(RingFieldMapTest, ColourBandsBlendByTheirProfile)
{
    auto map = makeMap(200, 3, 0.0f);
    map->generate(CString(), 5);
    // Generate was needed only to create the image. Clearing it gives a black, empty start, so the
    // values below come from the painted bands alone.
    std::memset(map->getImage()->getPixels(), 0, 200 * 3 * 4);
    map->paintColorBand(SColorB(200, 100, 50, 255), 100, 10);
    for (int row = 0; row < 3; ++row)
    {
        const std::uint8_t* centre = pixel(*map, row, 100);
        EXPECT_EQ(centre[0], 200);
        EXPECT_EQ(centre[1], 100);
        EXPECT_EQ(centre[2], 50);
        // Colour bands leave the density byte alone, even though the colour passed in has alpha
        // 255.
        EXPECT_EQ(centre[3], 0);
        // At the full half width t is 1 and the colour's share is 0, so the outermost columns stay
        // untouched.
        EXPECT_EQ(pixel(*map, row, 90)[0], 0);
        EXPECT_EQ(pixel(*map, row, 110)[1], 0);
        // t = 0.5 keeps three quarters of the colour.
        EXPECT_EQ(pixel(*map, row, 95)[0], 150);
    }
    // A band reaching over the edge is moved inside: centre 0 with half width 5 becomes 6.
    map->paintColorBand(SColorB(255, 255, 255, 255), 0, 5);
    EXPECT_EQ(pixel(*map, 0, 6)[0], 255);
    EXPECT_EQ(pixel(*map, 0, 0)[0], 0);
    map->paintColorBand(SColorB(255, 255, 255, 255), 199, 5);
    // Centre 199 becomes 200 - 5 - 1; its outer column 199 keeps its colour.
    EXPECT_EQ(pixel(*map, 0, 194)[0], 255);
    // One column from the centre t is 1 / 5 = 0.2, so the share is 1 - 0.04 = 0.96 and 255 × 0.96
    // = 244.8 is cut to 244.
    EXPECT_EQ(pixel(*map, 0, 193)[0], 244);
    EXPECT_EQ(pixel(*map, 0, 199)[0], 0);
}

TEST_F(RingFieldMapTest, DensityBandsAddAndSaturate)
{
    auto map = makeMap(200, 2, 0.0f);
    map->generate(CString(), 5);
    std::memset(map->getImage()->getPixels(), 0, 200 * 2 * 4);
    map->addDensityBand(100, 50, 10);
    map->addDensityBand(100, 50, 10);
    EXPECT_EQ(pixel(*map, 1, 50)[3], 200);
    // t = 0.9: each band adds trunc(100 × (1 − 0.9^16)) = 81 on top of what is there.
    EXPECT_EQ(pixel(*map, 1, 59)[3], 162);
    EXPECT_EQ(pixel(*map, 1, 60)[3], 0);
    // The reverse of the colour case: density bands write only the fourth byte.
    EXPECT_EQ(pixel(*map, 1, 50)[0], 0);
    map->addDensityBand(100, 50, 10);
    // The sum would be 300, so it stops at 255 instead of wrapping round to 44.
    EXPECT_EQ(pixel(*map, 0, 50)[3], 255);
    map->addDensityBand(-300, 50, 10);
    // A negative amplitude subtracts, and 255 - 300 stops at 0.
    EXPECT_EQ(pixel(*map, 0, 50)[3], 0);

    // A half width below 1 draws nothing and stops the recursion.
    std::vector<std::uint8_t> before = channel(*map, 3);
    map->addDensityBands(3, 100, 120, 0, 32, 0.95f);
    EXPECT_EQ(channel(*map, 3), before);
    // A recursion adds its half-width sub-bands around the first one.
    map->addDensityBands(3, 100, 120, 8, 32, 0.95f);
    int changed = 0;
    for (int column = 112; column <= 128; ++column)
    {
        changed += pixel(*map, 0, column)[3] != before[column] ? 1 : 0;
    }
    // Columns 112 to 128 are 17, but the two outermost get nothing from the first band at t = 1,
    // which leaves 15 certain to be reached.
    EXPECT_GE(changed, 15);
    EXPECT_EQ(pixel(*map, 0, 140)[3], 0);
}

TEST_F(RingFieldMapTest, EmptyColourTableIsRefusedAndKeepsTheTable)
{
    auto map = makeMap(100, 1);
    // The refused call must leave the three default entries in place.
    EXPECT_EQ(Testing::messageOf([&] { map->setColorTable(CArray<SColorB>()); }), "Invalid color table size\n");
    EXPECT_EQ(map->getColorTable().getSize(), 3u);

    // A table whose only entry has probability 0 still finishes: only draws of 0 accept it.
    CArray<SColorB> table;
    table.add(SColorB(10, 20, 30, 0));
    map->setColorTable(table);
    // These fields are changed after construction and still count, because generate reads them
    // when it runs.
    map->m_colorRange = 0;
    map->m_noiseAmplitude = 0.0f;
    map->generate(CString(), 11);
    ASSERT_EQ(map->getColorTable().getSize(), 1u);
    ASSERT_FALSE(map->colorHalfWidths.empty());
    // With no jitter and no noise the band centres hold the table colour exactly.
    bool exact = false;
    for (int column = 0; column < 100; ++column)
    {
        const std::uint8_t* p = pixel(*map, 0, column);
        // One exact column is enough, since columns away from a band's centre hold only a share of
        // the colour.
        exact = exact || (p[0] == 10 && p[1] == 20 && p[2] == 30);
        EXPECT_LE(p[0], 10);
        EXPECT_LE(p[2], 30);
    }
    EXPECT_TRUE(exact);

    auto empty = makeMap(0, 4);
    EXPECT_EQ(Testing::messageOf([&] { empty->generate(CString(), 1); }), "Invalid ring map size\n");
    EXPECT_EQ(empty->getImage(), nullptr);
}

// Sizes past the pixel bound and contrast factors outside 0..1 (NaN, infinite, huge: the recursion depth is
// cast to an integer) are refused before any image is made.
TEST_F(RingFieldMapTest, OversizedMapsAndWildContrastsAreRefused)
{
    EXPECT_TRUE(CRingFieldMap::isValidSize(1024, 64));
    EXPECT_TRUE(CRingFieldMap::isValidSize(CRingFieldMap::MaxSize, 256));
    // Two limits apply. This size has allowed sides but too many pixels, while MaxSize + 1 by 1
    // has few pixels but too long a side.
    EXPECT_FALSE(CRingFieldMap::isValidSize(CRingFieldMap::MaxSize, CRingFieldMap::MaxSize));
    EXPECT_FALSE(CRingFieldMap::isValidSize(CRingFieldMap::MaxSize + 1, 1));
    EXPECT_FALSE(CRingFieldMap::isValidSize(4096, 2048));
    // Construction accepts any size; the refusal comes from generate.
    auto huge = makeMap(16384, 16384);
    EXPECT_EQ(Testing::messageOf([&] { huge->generate(CString(), 1); }), "Invalid ring map size\n");
    EXPECT_EQ(huge->getImage(), nullptr);

    // NaN makes every ordered comparison false, so a check written only as "below 0 or above 1"
    // would let it through. The lower limit stays at a valid 0.5, so the upper one causes the
    // refusal.
    for (const float contrast : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f,
                                 -0.25f, 1.5f})
    {
        auto map = CRefPtr<CRecordingMap>::adopt(new CRecordingMap(64, 4, 1, 0.5f, contrast, 0.1f));
        EXPECT_EQ(Testing::messageOf([&] { map->generate(CString(), 1); }), "Invalid ring map contrast range\n")
            << contrast;
        EXPECT_EQ(map->getImage(), nullptr);
        EXPECT_TRUE(map->topDensityBands.empty());
    }
    // Both ends of the range, 0 and 1, are allowed.
    auto edges = CRefPtr<CRecordingMap>::adopt(new CRecordingMap(64, 4, 1, 0.0f, 1.0f, 0.1f));
    edges->generate(CString(), 1);
    EXPECT_NE(edges->getImage(), nullptr);
}

// Without an installed kernel there is no image manager to make the map in: refused, not a null call.
TEST(RingFieldMapWithoutKernelTest, GenerateWithoutAnImageManagerIsRefused)
{
    // This test uses no fixture, so it relies on earlier tests having uninstalled the kernel. Size
    // and contrast are valid below, leaving the missing manager as the only reason to refuse.
    ASSERT_EQ(CImageManager::getInstance(), nullptr);
    auto map = CRefPtr<CRingFieldMap>::adopt(new CRingFieldMap(64, 4, 1, 0.95f, 0.95f, 0.1f));
    EXPECT_EQ(Testing::messageOf([&] { map->generate(CString(), 1); }), "Ring map needs the image manager\n");
    EXPECT_EQ(map->getImage(), nullptr);
}

// Outside check: RingMapNumpyCheck.py rebuilds the density row from the seed in numpy float32.
TEST_F(RingFieldMapTest, AlphaRowMatchesTheNumpyReference)
{
    // Contrasts are kept as text so that the script and std::stof start from the same digits, with
    // no reformatting in between.
    struct SCase
    {
        int width;
        unsigned seed;
        const char* contrastMin;
        const char* contrastMax;
    };
    // The last seed is the largest 32-bit value, which shows a difference if either side treats
    // seeds as signed.
    const SCase cases[] = {{1024, 77, "0.95", "0.95"},
                           {100, 3, "0.9", "0.99"},
                           {30, 5, "0.8", "0.95"},
                           {512, 0xFFFFFFFFu, "0.5", "1.0"}};
    Testing::CTempFolder folder;
    std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/RingMapNumpyCheck.py " +
                          (folder / "alpha.txt");
    // Each case adds four arguments after the output path, and the script handles all cases in one
    // run.
    for (const SCase& c : cases)
    {
        command += " " + std::to_string(c.width) + " " + std::to_string(c.seed) + " " + c.contrastMin + " " +
                   c.contrastMax;
    }
    command += " 2>&1";
    ASSERT_EQ(Testing::runPython(command), 0) << "the check needs /usr/bin/python3 with numpy (python3-numpy)";
    std::ifstream answer(folder / "alpha.txt");
    // The answer holds one line per case in argument order, so this loop must walk the cases in
    // the same order as the one above.
    for (const SCase& c : cases)
    {
        std::string line;
        ASSERT_TRUE(std::getline(answer, line));
        std::istringstream values(line);
        std::vector<int> expected;
        // Read as int, because extracting into an 8-bit type would take single characters instead
        // of numbers.
        for (int value; values >> value;)
        {
            expected.push_back(value);
        }
        auto map = CRefPtr<CRingFieldMap>::adopt(
            new CRingFieldMap(c.width, 2, 1, std::stof(c.contrastMin), std::stof(c.contrastMax), 0.1f));
        map->generate(CString(), c.seed);
        std::vector<int> actual;
        for (int column = 0; column < c.width; ++column)
        {
            actual.push_back(pixel(*map, 1, column)[3]);
        }
        // Comparing whole vectors also catches a line with too few or too many values.
        EXPECT_EQ(actual, expected) << c.width << " " << c.seed;
    }
}
