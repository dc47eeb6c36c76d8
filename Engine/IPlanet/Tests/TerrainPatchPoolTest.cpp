/*
 * Checks how a terrain patch pool builds index buffers for masks of quadrants and hands out
 * patches from shared blocks of vertices. The tests run on a recording renderer, so buffer
 * contents and draw calls are read back from memory. The fixture sets up the name manager and the
 * renderer, and the pools, being locals of the test bodies, are gone before the fixture takes both
 * down. Where a block's size or a missing index buffer matters, the log is captured and searched
 * as text.
 */
#include "IPlanet/Terrain/CTerrainPatch.h"
#include "IPlanet/Terrain/CTerrainPatchPool.h"

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace TerrainPatchPoolTestDetail
    {
        class TerrainPatchPoolTest : public ::testing::Test
        {
        protected:
            // The name manager is installed before the renderer is made, and the destructor undoes
            // the two in reverse order, so it is there for the renderer's whole life.
            TerrainPatchPoolTest()
            {
                CNameManager::install();
                m_renderer = new CRecordingRenderer();
                m_renderer->init();
            }
            ~TerrainPatchPoolTest() override
            {
                m_renderer->release();
                CNameManager::uninstall();
            }

            // The indices a pool's buffer holds, widened.
            static std::vector<std::uint32_t> contents(CIndexBuffer* buffer)
            {
                // The cast holds only for buffers made by the recording renderer, which keep their
                // bytes in m_contents.
                auto* recorded = static_cast<CRecordingBuffer<CIndexBuffer>*>(buffer);
                std::vector<std::uint32_t> indices(buffer->getElementCount());
                for (std::size_t i = 0; i < indices.size(); ++i)
                {
                    // The element size sets the stride: index 3 starts at byte 6 in a 16-bit
                    // buffer and at byte 12 in a 32-bit one.
                    if (buffer->getElementSize() == 2)
                    {
                        std::uint16_t narrow;
                        std::memcpy(&narrow, recorded->m_contents.data() + 2 * i, 2);
                        indices[i] = narrow;
                    }
                    else
                    {
                        std::memcpy(&indices[i], recorded->m_contents.data() + 4 * i, 4);
                    }
                }
                return indices;
            }

            CRecordingRenderer* m_renderer = nullptr;
        };
    } // namespace TerrainPatchPoolTestDetail

    using TerrainPatchPoolTestDetail::TerrainPatchPoolTest;

    TEST_F(TerrainPatchPoolTest, QuadrantIndexBuffersCoverTheirCellsOnce)
    {
        CTerrainPatchPool pool(m_renderer, 33);
        // Mask 0 selects no quadrant, so the pool answers null rather than an empty buffer.
        EXPECT_EQ(pool.getIndexBuffer(0), nullptr);
        const std::uint32_t n = 33;
        for (std::uint32_t mask = 1; mask < 16; ++mask)
        {
            CIndexBuffer* buffer = pool.getIndexBuffer(mask);
            ASSERT_NE(buffer, nullptr) << mask;
            EXPECT_EQ(buffer->getElementSize(), 2u) << "16-bit indices for " << mask;
            const std::vector<std::uint32_t> indices = contents(buffer);
            const std::uint32_t bits = __builtin_popcount(mask);
            // A 33 grid has 32 x 32 cells, so a quadrant holds 16 x 16 = 256 cells of two
            // triangles, 512 in all. The full mask gives 2048 triangles, or 6144 indices.
            EXPECT_EQ(indices.size(), 3u * (mask == 15 ? 2048u : 512u * bits)) << mask;
            // Every triangle's cell lies in a quadrant of the mask, and no cell is drawn twice.
            std::set<std::uint32_t> cells;
            for (std::size_t t = 0; t < indices.size(); t += 6)
            {
                // A cell's six indices start with its low corner, which therefore identifies the
                // cell: b = 49 gives x = 16 and y = 1, a cell of quadrant 1.
                const std::uint32_t b = indices[t];
                const std::uint32_t x = b % n, y = b / n;
                EXPECT_TRUE(cells.insert(b).second) << mask;
                const std::uint32_t quadrant = (x >= 16 ? 1u : 0u) + (y >= 16 ? 2u : 0u);
                EXPECT_NE(mask & (1u << quadrant), 0u) << "mask " << mask << " cell " << x << "," << y;
                // Both triangles share the diagonal from b to b + n + 1. For b = 0 they are 0, 1,
                // 34 and 0, 34, 33, and comparing in order also pins their winding.
                const std::uint32_t expected[6] = {b, b + 1, b + n + 1, b, b + n + 1, b + n};
                EXPECT_TRUE(std::equal(expected, expected + 6, indices.begin() + t)) << mask;
            }
        }
        // Quadrant 1 is the +x -z one: its first cell is (16, 0).
        EXPECT_EQ(contents(pool.getIndexBuffer(2))[0], 16u);
    }

    TEST_F(TerrainPatchPoolTest, GridsAbove256TakeThirtyTwoBitIndices)
    {
        // A 257 grid has 66049 vertices, so its last index, 66048, is past the 65535 that 16 bits
        // can hold.
        for (std::uint32_t size : {257u, 259u})
        {
            CTerrainPatchPool pool(m_renderer, size);
            CIndexBuffer* whole = pool.getIndexBuffer(15);
            EXPECT_EQ(whole->getElementSize(), 4u) << size;
            const std::vector<std::uint32_t> indices = contents(whole);
            ASSERT_EQ(indices.size(), 6u * (size - 1) * (size - 1));
            EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), size * size - 1)
                << "the last vertex is reached, not wrapped";
        }
        // 255 x 255 = 65025 vertices still fit 16-bit indices.
        CTerrainPatchPool narrow(m_renderer, 255);
        EXPECT_EQ(narrow.getIndexBuffer(15)->getElementSize(), 2u);
    }

    TEST_F(TerrainPatchPoolTest, BlocksOfPatchesComeAndGoWhole)
    {
        // The capture starts before the pool exists, so it catches what is logged while blocks are
        // made.
        CLogCapture log;
        CTerrainPatchPool pool(m_renderer, 33);
        EXPECT_TRUE(pool.getBlocks().getSize() == 0);
        std::vector<CRefPtr<CTerrainPatch>> taken;
        // A block holds 128 patches, so the 129th take makes a second one. The patch count then
        // reads 256 because it includes the free patches.
        for (int i = 0; i < 129; ++i)
        {
            taken.push_back(pool.takePatch());
        }
        ASSERT_EQ(pool.getBlocks().getSize(), 2u);
        EXPECT_EQ(pool.getPatchCount(), 256u);
        CVertexFormat* format = pool.getVertexFormat();
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->getVertexSize(), 64u);
        EXPECT_EQ(format->getComponentOffset(3), 12u);
        EXPECT_EQ(format->getComponentOffset(9), 44u);
        EXPECT_EQ(format->getComponentOffset(10), 56u);
        EXPECT_EQ(format->getComponentOffset(5), 60u);
        CVertexBuffer* first = pool.getBlocks()[0].m_vertexBuffer.get();
        // 128 patches of 1089 vertices make 139392, and at 64 bytes each that is 8921088 bytes.
        // This is about 8.5 times 1048576, which the log message cuts down to 8 MB.
        EXPECT_EQ(first->getElementCount(), 139392u);
        EXPECT_EQ(first->getElementSize() * first->getElementCount(), 8921088u);
        EXPECT_EQ(taken[0]->getFirstVertex(), 0u) << "the patch over the first vertices is on top";
        EXPECT_EQ(taken[1]->getFirstVertex(), 33u * 33u);
        EXPECT_EQ(taken[0]->getVertexBuffer(), first);
        EXPECT_EQ(taken[128]->getVertexBuffer(), pool.getBlocks()[1].m_vertexBuffer.get());
        EXPECT_EQ(taken[0]->getBoundingSphere().radius, -1.0);
        EXPECT_NE(log.read().find("Generating planet patch pool 2 (8 MB)\n"), std::string::npos) << log.read();

        // A patch given back is taken again before a new block is made.
        pool.returnPatch(taken[5].get());
        // The returned reference is dropped at once, but the pool counts the patch as taken again.
        // The loop below can therefore return every patch in the list exactly once.
        EXPECT_EQ(pool.takePatch().get(), taken[5].get());

        for (auto& patch : taken)
        {
            pool.returnPatch(patch.get());
            patch = nullptr;
        }
        EXPECT_EQ(pool.getBlocks().getSize(), 0u);
        EXPECT_EQ(pool.getPatchCount(), 0u) << "the patches left the pool with their blocks";
    }

    TEST_F(TerrainPatchPoolTest, SkirtedGridBlockIsLoggedAsNineMegabytes)
    {
        CLogCapture log;
        CTerrainPatchPool pool(m_renderer, 35);
        CRefPtr<CTerrainPatch> patch = pool.takePatch();
        // 128 x 35 x 35 = 156800 vertices take 10035200 bytes, about 9.57 MB, logged as 9.
        EXPECT_EQ(pool.getBlocks()[0].m_vertexBuffer->getElementCount(), 156800u);
        EXPECT_NE(log.read().find("Generating planet patch pool 1 (9 MB)\n"), std::string::npos) << log.read();
    }

    TEST_F(TerrainPatchPoolTest, PatchesWriteTheirOwnVertexRangeAndWarnWithoutIndices)
    {
        CLogCapture log;
        CTerrainPatchPool pool(m_renderer, 3);
        CRefPtr<CTerrainPatch> a = pool.takePatch();
        CRefPtr<CTerrainPatch> b = pool.takePatch();
        std::vector<std::uint8_t> vertices(9 * 64, 0xAB);
        b->updateVertices(vertices.data());
        auto* buffer = static_cast<CRecordingBuffer<CVertexBuffer>*>(b->getVertexBuffer());
        // With nine vertices of 64 bytes to a patch, the first patch owns bytes 0 to 575 and the
        // second bytes 576 to 1151. The four checks sit on either side of both ends of the second
        // range.
        EXPECT_EQ(buffer->m_contents[9 * 64 - 1], 0) << "the first patch's range is untouched";
        EXPECT_EQ(buffer->m_contents[9 * 64], 0xAB);
        EXPECT_EQ(buffer->m_contents[18 * 64 - 1], 0xAB);
        EXPECT_EQ(buffer->m_contents[18 * 64], 0);

        const std::size_t draws = m_renderer->m_draws.size();
        // This patch was never given an index buffer, so render() must log the warning and leave
        // the draw count as it was.
        a->render();
        EXPECT_EQ(m_renderer->m_draws.size(), draws);
        EXPECT_NE(log.read().find("WARNING: Unable to render planet terrain patch due to missing index buffer!\n"),
                  std::string::npos);
    }
} // namespace Orvane::Engine::Testing
