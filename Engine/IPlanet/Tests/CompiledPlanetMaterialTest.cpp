/*
 * Checks compiled planet materials: the heights they generate from a small stack program, their
 * noise texture warnings, the kinds the planet compiler creates and the normal strength per level.
 * The height tests share a program whose result weights each input component differently, so a
 * swapped or missing axis shows in the value. Grids start at -7 where a test must tell written
 * samples from untouched ones.
 */
#include "HeightProgram.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"

#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // x + 10 y + 100 z + 1000 w of the program's input.
    CRefPtr<CPlanetHeightGenerator> weightedInput()
    {
        // Each pass pushes the position, keeps one component and multiplies it by its weight. From
        // the second pass on, the product is added to the sum waiting on the stack; the first has
        // nothing to add to. The opcode arithmetic needs the four component opcodes to be
        // consecutive, in x, y, z, w order.
        CHeightProgram program;
        const double weights[4] = {1.0, 10.0, 100.0, 1000.0};
        for (int component = 0; component < 4; ++component)
        {
            program.op(HeightPushPlanetPosWorld).op(static_cast<std::uint8_t>(HeightPopVectorPushX + component));
            program.value(weights[component]).op(HeightMul);
            if (component > 0)
            {
                program.op(HeightAdd);
            }
        }
        return program.make();
    }

    // The expected value, worked out without the program. It has no w term, so a match also shows
    // that the input's w adds nothing.
    float weighted(const SVec3DD& point)
    {
        const SVec3DD d = point.normalized();
        return static_cast<float>(d.x + 10.0 * d.y + 100.0 * d.z);
    }

    // The face z = 1 of the unit cube, x and y from -1 to 1.
    SPatchFrame faceFrame()
    {
        // The origin is a corner, and the right and forward vectors span the whole edge: half of
        // the right vector leads from x = -1 to x = 0.
        SPatchFrame frame;
        frame.m_planetOrigin = SVec3DD(-1.0, -1.0, 1.0);
        frame.m_planetRight = SVec3DD(2.0, 0.0, 0.0);
        frame.m_planetForward = SVec3DD(0.0, 2.0, 0.0);
        return frame;
    }

    // The test framework builds a new fixture for each test, so every test starts with a material
    // that has no height program.
    class CompiledPlanetMaterialTest : public ::testing::Test
    {
    protected:
        CRefPtr<CCompiledPlanetLayeredMaterial> m_material =
            CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(new CCompiledPlanetLayeredMaterial(CNameTag(), nullptr));
    };
} // namespace

// The length of the point must not matter: (0, 0, 2) normalises to (0, 0, 1) and gives 100, and
// (0, -3, 0) gives -10. The zero vector has no direction and must still give 0.
TEST_F(CompiledPlanetMaterialTest, HeightsComeFromTheDirectionOfThePoint)
{
    EXPECT_EQ(m_material->getHeight(SVec3DD(0.0, 0.0, 2.0)), 0.0f) << "no program";
    m_material->m_heightGenerator = weightedInput();
    EXPECT_EQ(m_material->getHeight(SVec3DD(0.0, 0.0, 2.0)), 100.0f);
    EXPECT_EQ(m_material->getHeight(SVec3DD(0.0, -3.0, 0.0)), -10.0f);
    EXPECT_EQ(m_material->getHeight(SVec3DD(0.0, 0.0, 0.0)), 0.0f);
}

TEST_F(CompiledPlanetMaterialTest, GeneratedGridReachesPastThePatchByTheBorder)
{
    const SPatchFrame frame = faceFrame();
    // Prefilled with -7 so that the zeros checked below must have been written by the call.
    std::vector<float> heights(35 * 35, -7.0f);
    m_material->generateHeights(heights.data(), 35, 35, frame, 1.5);
    for (const float h : heights)
    {
        ASSERT_EQ(h, 0.0f) << "no program: zeros";
    }

    m_material->m_heightGenerator = weightedInput();
    m_material->generateHeights(heights.data(), 35, 35, frame, 1.5);
    // Column j lies at patch coordinate (j - 1) / 32: columns 1, 17, 33 at 0, 0.5, 1.
    const struct
    {
        std::uint32_t column;
        double x;
    } columns[] = {{1, -1.0}, {17, 0.0}, {33, 1.0}, {0, -1.0 - 2.0 / 32.0}, {34, 1.0 + 2.0 / 32.0}};
    // Row 17 lies at y = 0 and row 1 at y = -1. Columns 0 and 34 are the border, one step of 1/16
    // outside the face, at x = -1.0625 and 1.0625.
    for (const auto& c : columns)
    {
        EXPECT_NEAR(heights[17 * 35 + c.column], weighted(SVec3DD(c.x, 0.0, 1.0)), 2e-5) << c.column;
        EXPECT_NEAR(heights[1 * 35 + c.column], weighted(SVec3DD(c.x, -1.0, 1.0)), 2e-5) << c.column;
    }
    for (std::uint32_t i = 0; i < 35; ++i)
    {
        for (std::uint32_t j = 0; j < 35; ++j)
        {
            const double x = -1.0 + 2.0 * (j - 1.0) / 32.0;
            const double y = -1.0 + 2.0 * (i - 1.0) / 32.0;
            // Exact equality is possible because the coordinates are multiples of 1/16, which
            // doubles hold without rounding, so both calls can work on the same point.
            ASSERT_EQ(heights[i * 35 + j], m_material->getHeight(SVec3DD(x, y, 1.0))) << i << " " << j;
        }
    }
}

TEST_F(CompiledPlanetMaterialTest, RefinementWritesTheMiddleAndEdgeLinesOnly)
{
    const SPatchFrame frame = faceFrame();
    constexpr std::uint32_t stride = 2;
    std::vector<float> full(35 * 35);
    // Without a program the lines must be written as zeros, not skipped. The full grid is
    // generated again in each pass to compare with.
    for (const bool program : {false, true})
    {
        m_material->m_heightGenerator = program ? weightedInput() : nullptr;
        m_material->generateHeights(full.data(), 35, 35, frame, 1.5);
        std::vector<float> refined(35 * 35 * stride, -7.0f);
        m_material->refineHeights(refined.data(), stride, 35, 35, frame, 1.5);
        std::uint32_t written = 0;
        for (std::uint32_t i = 0; i < 35; ++i)
        {
            for (std::uint32_t j = 0; j < 35; ++j)
            {
                const bool inside = i >= 1 && i <= 33 && j >= 1 && j <= 33;
                const bool line = inside && (i == 1 || i == 17 || i == 33 || j == 1 || j == 17 || j == 33);
                const float value = refined[stride * (i * 35 + j)];
                // With a stride of 2, every second float belongs to the caller and must keep its
                // -7.
                EXPECT_EQ(refined[stride * (i * 35 + j) + 1], -7.0f);
                if (line)
                {
                    ++written;
                    EXPECT_EQ(value, full[i * 35 + j]) << i << " " << j;
                }
                else
                {
                    EXPECT_EQ(value, -7.0f) << i << " " << j;
                }
            }
        }
        // 3 x 33 + 3 x 33 writes, the nine crossings twice.
        EXPECT_EQ(written, 3u * 33u + 3u * 33u - 9u);
    }

    // Narrow grids leave out the lines that would not fit.
    std::vector<float> narrow(2 * 5, -7.0f);
    // The weighted program is still set from the loop's last pass. The grid is 2 wide and 5 high,
    // so index 3 is row 1, column 1, the first sample inside the border, and index 0 is a border
    // corner.
    m_material->refineHeights(narrow.data(), 1, 2, 5, frame, 0.0);
    EXPECT_EQ(narrow[0], -7.0f);
    EXPECT_NE(narrow[1 * 2 + 1], -7.0f);
}

// The expected grid is made on one thread first. The four threads then share the material and its
// program but write to separate results, and the outer array must not be resized before they are
// joined, since each holds a reference into it.
TEST_F(CompiledPlanetMaterialTest, ThreadsShareTheProgram)
{
    m_material->m_heightGenerator = weightedInput();
    const SPatchFrame frame = faceFrame();
    std::vector<float> expected(33 * 33);
    m_material->generateHeights(expected.data(), 33, 33, frame, 1.5);
    std::vector<std::vector<float>> results(4, std::vector<float>(33 * 33));
    std::vector<std::thread> threads;
    for (auto& result : results)
    {
        threads.emplace_back([&] { m_material->generateHeights(result.data(), 33, 33, frame, 1.5); });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (const auto& result : results)
    {
        EXPECT_EQ(result, expected);
    }
}

TEST_F(CompiledPlanetMaterialTest, MissingNoiseTexturesAreWarnedAboutAtEveryAttach)
{
    // Capturing has to begin before the first attach, or its warnings would be missed.
    CLogCapture capture;
    m_material->_attachNoiseTextures(nullptr);
    m_material->_attachNoiseTextures(nullptr);
    m_material->_detachNoiseTextures(nullptr);
    const std::string log = capture.read();
    for (const char* what : {"noise lookup table", "noise permutation lookup table", "fractal noise texture", "random noise texture"})
    {
        const std::string line = std::string("WARNING: Failed to attach ") + what +
                                 " in CCompiledPlanetMaterial::_attachNoiseTextures()!\n";
        // Two attaches must give two copies of each line, so the warning isn't limited to the
        // first time, and the detach must add none.
        std::size_t count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        {
            ++count;
        }
        EXPECT_EQ(count, 2u) << what;
    }
}

TEST(PlanetCompilerKinds, CompiledMaterialsAndTargetsAreThePlanetKinds)
{
    // The factory methods are held through base pointers, so the casts show which derived kind was
    // really created.
    CRefPtr<CPlanetMaterialCompiler> compiler = CRefPtr<CPlanetMaterialCompiler>::adopt(
        new CPlanetMaterialCompiler(nullptr, CNameTag::fromID(CNameTag::UnnamedID), nullptr));
    CRefPtr<CCompiledMaterial> material = compiler->createCompiledMaterial(CNameTag());
    EXPECT_NE(dynamic_cast<CCompiledPlanetLayeredMaterial*>(material.get()), nullptr);
    CRefPtr<CCompiledMaterialTarget> target = compiler->createCompiledTarget(5, nullptr, SMaterialSettings());
    EXPECT_NE(dynamic_cast<CCompiledPlanetMaterialTarget*>(target.get()), nullptr);
}

// From level 13 up the strength stays constant. Each level below divides it by 1.1, so level 10 is
// divided three times: 0.25 / 1.331, about 0.188. Those divided values are compared with a small
// rounding tolerance.
TEST(CompiledPlanetMaterialStrength, NormalStrengthFallsBelowLevelThirteen)
{
    EXPECT_EQ(CCompiledPlanetLayeredMaterial::normalStrength(13, 2.0f), 0.25f);
    EXPECT_EQ(CCompiledPlanetLayeredMaterial::normalStrength(20, 2.0f), 0.25f);
    EXPECT_FLOAT_EQ(CCompiledPlanetLayeredMaterial::normalStrength(12, 2.0f), 0.25f / 1.1f);
    EXPECT_FLOAT_EQ(CCompiledPlanetLayeredMaterial::normalStrength(10, 2.0f), 0.25f / (1.1f * 1.1f * 1.1f));
}
