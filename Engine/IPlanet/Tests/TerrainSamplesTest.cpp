/*
 * Tests the path from raw heights to drawable patch vertices: copying heights, projecting the grid
 * onto the sphere, raising it, inheriting from a parent and building vertices with or without
 * skirts. Grids have one border sample on every side, so interior sample (1, 1) is the patch's
 * corner. Heights and base geometry must be in place before applyHeights, and buildVertices comes
 * last because it reads the finished samples. Two helpers provide a root node and its filled grid,
 * and a Python script decodes the written vertices independently. The pooled sample grids are
 * tested for reuse and for giving back their memory.
 */
#include "IPlanet/Terrain/TerrainFaceGeometry.h"
#include "IPlanet/Terrain/TerrainSamples.h"

#include "IKernel/Tests/ImageFileTestSupport.h"
#include "IKernel/Tests/TempFolder.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace TerrainSamplesTestDetail
    {
        constexpr std::uint32_t kSize = 33;
        // One border sample on each side makes 35 per row, so sample (row, column) is at row * 35
        // + column.
        constexpr std::uint32_t kSide = kSize + 2;
        constexpr float kGridRadius = 100.0f;
        const float kGridEdge = kGridRadius * TerrainFaceGeometry::EdgeFactor;

        // Describes the node that covers a whole cube face: centred on the origin in the plane y =
        // 0, with UVs from 0 to 1.
        STerrainNodePlace rootPlace()
        {
            STerrainNodePlace place;
            place.m_centre = SVec3DD(0.0, 0.0, 0.0);
            place.m_halfSize = kGridEdge * 0.5;
            place.m_uvCentre = SVec3DD(0.5, 0.0, 0.5);
            place.m_uvHalfSize = 0.5;
            place.m_edgeLength = kGridEdge;
            return place;
        }

        // A root grid with heights rising along x and z.
        std::vector<STerrainSample> rootGrid()
        {
            std::vector<STerrainSample> samples(TerrainSamples::getSampleCount(kSize));
            std::vector<float> heights(samples.size());
            for (std::uint32_t k = 0; k < heights.size(); ++k)
            {
                // The height is (column + row) / 70, so it is 0 at the first border corner, 34 /
                // 70 in the middle and 68 / 70 at the last one.
                heights[k] = static_cast<float>(k % kSide + k / kSide) / (2.0f * kSide);
            }
            // The source is tightly packed: 4 bytes from one float to the next and 140 bytes from
            // row to row.
            TerrainSamples::copyData(samples.data(), kSize, TerrainSamples::Heights,
                                     reinterpret_cast<const std::uint8_t*>(heights.data()), 4, kSide * 4);
            TerrainSamples::computeBaseGeometry(samples.data(), kSize, rootPlace());
            // Heights from 0 to 1 are mapped onto 0 to 2 units above the sphere, so the middle
            // sample ends up about 0.97 above the radius of 100.
            TerrainSamples::applyHeights(samples.data(), kSize, kGridEdge, kGridRadius, 0.0f, 2.0f);
            return samples;
        }

        // Saves each patch and lets numpy decode them all in one run.
        std::string runCheck(const std::vector<std::pair<const STerrainPatchVertices*, bool>>& patches)
        {
            // The folder must outlive the command, which reads the files by path.
            CTempFolder folder;
            std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/TerrainVertexCheck.py";
            for (std::size_t k = 0; k < patches.size(); ++k)
            {
                const std::string path = folder.path() + "/vertices" + std::to_string(k) + ".bin";
                // The stream is local to the loop body, so each file is flushed and closed before
                // the script starts.
                std::ofstream file(path, std::ios::binary);
                const STerrainPatchVertices& patch = *patches[k].first;
                file.write(reinterpret_cast<const char*>(patch.m_vertices.getData()),
                           static_cast<std::streamsize>(patch.m_vertices.getSize() * sizeof(STerrainVertex)));
                // The size passed is the interior one for both kinds of patch; the flag after it
                // tells the script whether a skirt surrounds it.
                command += " " + path + " " + std::to_string(kSize) + (patches[k].second ? " 1" : " 0");
            }
            // Error output is merged into the result, so a failing script shows its message in the
            // comparison instead of just an empty string.
            return runCommand(command + " 2>&1");
        }
    } // namespace TerrainSamplesTestDetail

    using namespace TerrainSamplesTestDetail;

    // A new node's grid is zero, also when it reuses the grid of a node deleted before (written all over), grids in
    // use never overlap, and the blocks go back to the kernel once no grid of theirs is in use.
    TEST(TerrainSamplesTest, SampleGridsAreZeroDistinctAndReused)
    {
        // Memory in use is compared with this starting value rather than with zero, so grids
        // already held elsewhere in the process do not matter.
        const std::size_t before = TerrainSamples::sampleGridBlockBytes();
        const std::uint32_t count = TerrainSamples::getSampleCount(65);
        auto isZero = [&](const STerrainSample* s)
        {
            const std::vector<std::uint8_t> zero(count * sizeof(STerrainSample), 0);
            return std::memcmp(s, zero.data(), zero.size()) == 0;
        };
        {
            // More grids than one block holds.
            std::vector<TerrainSamples::TSampleGrid> grids;
            for (int i = 0; i < 120; ++i)
            {
                grids.push_back(TerrainSamples::makeSampleGrid(65));
                ASSERT_TRUE(isZero(grids.back().get())) << i;
                // The zero check comes first, then the grid is filled with a pattern, so a reused
                // grid that was not cleared would be noticed.
                std::memset(static_cast<void*>(grids.back().get()), 0x5A, count * sizeof(STerrainSample));
            }
            std::vector<std::uintptr_t> starts;
            for (const auto& g : grids)
            {
                starts.push_back(reinterpret_cast<std::uintptr_t>(g.get()));
            }
            // Once the starts are sorted, comparing neighbours is enough to show that no two grids
            // overlap.
            std::sort(starts.begin(), starts.end());
            for (std::size_t i = 1; i < starts.size(); ++i)
            {
                EXPECT_GE(starts[i] - starts[i - 1], count * sizeof(STerrainSample)) << "grids overlap";
            }
            EXPECT_GT(TerrainSamples::sampleGridBlockBytes(), before);
            // The address is noted before reset() clears the pointer, so the next grid can be
            // compared with it.
            const STerrainSample* released = grids[5].get();
            grids[5].reset();
            TerrainSamples::TSampleGrid again = TerrainSamples::makeSampleGrid(65);
            EXPECT_EQ(again.get(), released) << "a deleted node's grid serves the next";
            EXPECT_TRUE(isZero(again.get()));
        }
        // The inner scope has ended, so all its grids have been given back by now and their blocks
        // must be gone too.
        EXPECT_EQ(TerrainSamples::sampleGridBlockBytes(), before);
    }

    TEST(TerrainSamplesTest, HeightsAreCopiedOnlyFromDeliveredHeightBuffers)
    {
        std::vector<STerrainSample> samples(TerrainSamples::getSampleCount(3));
        // Every other float of rows padded to 48 bytes.
        std::vector<std::uint8_t> bytes(5 * 48, 0xFF);
        for (std::uint32_t i = 0; i < 5; ++i)
        {
            for (std::uint32_t j = 0; j < 5; ++j)
            {
                const float value = static_cast<float>(i * 10 + j);
                // Five floats 8 bytes apart take 36 of a row's 48 bytes. The value spells out its
                // place: row 1, column 2 holds 12.
                std::memcpy(bytes.data() + i * 48 + j * 8, &value, 4);
            }
        }
        TerrainSamples::copyData(samples.data(), 3, TerrainSamples::Heights, bytes.data(), 8, 48);
        EXPECT_EQ(samples[0].m_height, 0.0f);
        EXPECT_EQ(samples[1 * 5 + 2].m_height, 12.0f);
        EXPECT_EQ(samples[3 * 5 + 3].m_height, 33.0f);
        EXPECT_EQ(samples[4 * 5 + 4].m_height, 44.0f);

        // The source is null here, so this type must return without reading it, and the earlier
        // heights must survive.
        TerrainSamples::copyData(samples.data(), 3, TerrainSamples::NoData, nullptr, 4, 20);
        EXPECT_EQ(samples[1 * 5 + 2].m_height, 12.0f) << "type 4 copies nothing";
        EXPECT_EQ(messageOf([&] { TerrainSamples::copyData(samples.data(), 3, TerrainSamples::GeneratedData,
                                                           bytes.data(), 4, 20); }),
                  "This type of data must be generated, and not copied\n");
        EXPECT_THROW(TerrainSamples::copyData(samples.data(), 3, 3, bytes.data(), 4, 20), CInvalidOperationException);
        // A distance of 0 bytes between elements is refused as a bad argument, unlike the wrong
        // data types above, which are invalid operations.
        EXPECT_THROW(TerrainSamples::copyData(samples.data(), 3, TerrainSamples::Heights, bytes.data(), 0, 20),
                     CInvalidArgumentException);
    }

    TEST(TerrainSamplesTest, BaseGeometryAndHeightsPlaceSamplesOnTheSphere)
    {
        const std::vector<STerrainSample> samples = rootGrid();
        // The planet's centre lies half an edge below the face, so a sample's direction is its
        // point on the flat face minus this centre, normalised.
        const SVec3DD centre(0.0, -kGridEdge * 0.5, 0.0);
        const double step = kGridEdge / (kSize - 1.0);
        // Sample (1, 1) is the face's -x -z corner; the border lies one step outside.
        const SVec3DD corner(-kGridEdge * 0.5, 0.0, -kGridEdge * 0.5);
        EXPECT_NEAR((samples[kSide + 1].m_direction - (corner - centre).normalized()).length(), 0.0, 1e-12);
        const SVec3DD border(-kGridEdge * 0.5 - step, 0.0, -kGridEdge * 0.5 - step);
        EXPECT_NEAR((samples[0].m_direction - (border - centre).normalized()).length(), 0.0, 1e-12);
        float lowest = 0.0f;
        float highest = 0.0f;
        TerrainSamples::getElevationBounds(samples.data(), kSize, 0.0f, 2.0f, lowest, highest);
        EXPECT_EQ(lowest, 0.0f);
        // The last border corner has height 68 / 70, or about 1.943 once scaled by 2. The interior
        // alone would reach only 66 / 70, about 1.886.
        EXPECT_NEAR(highest, 2.0f * (2.0f * (kSide - 1)) / (2.0f * kSide), 1e-6) << "border included";
        // Covers the first border corner, the first interior sample, the middle and the last
        // border corner, so both the interior and the border are checked.
        for (std::uint32_t k : {0u, kSide + 1, 17 * kSide + 17, kSide * kSide - 1})
        {
            const STerrainSample& s = samples[k];
            EXPECT_NEAR((s.m_position - centre).length(), kGridRadius + 2.0 * s.m_height, 1e-9) << k;
            EXPECT_NEAR(s.m_tangent.length(), 1.0f, 1e-5f) << k;
            // The tolerance is wide because the tangent follows a chord between samples, which is
            // not exactly at right angles to the sample's direction.
            EXPECT_NEAR(s.m_tangent.dot(SVec3DF(s.m_direction)), 0.0f, 0.05f) << k << ": a chord one step along the sphere";
            EXPECT_NEAR(s.m_bitangent.dot(s.m_tangent), 0.0f, 1e-5f) << k;
            EXPECT_GT(s.m_tangent.x, 0.75f) << k << ": the tangent runs along +x";
        }
    }

    TEST(TerrainSamplesTest, ChildrenInheritTheParentsSharedGridPoints)
    {
        const std::vector<STerrainSample> parent = rootGrid();
        // A child covers half the parent's cells in each direction, which is 17 of its 33 interior
        // points with both ends counted. Neighbouring children share the parent's middle line.
        const std::uint32_t m = (kSize + 1) / 2;
        struct SCase
        {
            std::uint32_t m_child;
            std::uint32_t m_row0;
            std::uint32_t m_column0;
        };
        // Each case names a child and the parent's interior row and column where its quarter
        // begins: child 1 starts at column 16 and child 2 at row 16.
        for (const SCase& c : {SCase{0, 0, 0}, SCase{1, 0, m - 1}, SCase{2, m - 1, 0}, SCase{3, m - 1, m - 1}})
        {
            std::vector<STerrainSample> child(parent.size());
            TerrainSamples::inheritParentSamples(child.data(), parent.data(), kSize, c.m_child);
            for (std::uint32_t i = 0; i < m; ++i)
            {
                for (std::uint32_t j = 0; j < m; ++j)
                {
                    const STerrainSample& from = parent[(c.m_row0 + i + 1) * kSide + c.m_column0 + j + 1];
                    // Parent points land on every other interior sample of the child. For child 0,
                    // i = 16 takes the parent's row 17 to the child's row 33, its last interior
                    // row.
                    const STerrainSample& to = child[(2 * i + 1) * kSide + 2 * j + 1];
                    ASSERT_EQ(to.m_height, from.m_height) << c.m_child << " " << i << " " << j;
                    ASSERT_TRUE(to.m_position == from.m_position);
                }
            }
            EXPECT_EQ(child[2 * kSide + 2].m_height, 0.0f) << "points between are left to the generator";
        }
    }

    TEST(TerrainSamplesTest, PatchVerticesWithAndWithoutSkirts)
    {
        const std::vector<STerrainSample> samples = rootGrid();
        STerrainPatchVertices skirted;
        TerrainSamples::buildVertices(samples.data(), kSize, rootPlace(), true, skirted);
        STerrainPatchVertices plain;
        TerrainSamples::buildVertices(samples.data(), kSize, rootPlace(), false, plain);
        // With skirts the full 35 x 35 grid becomes vertices, and without them only the 33 x 33
        // interior does.
        ASSERT_EQ(skirted.m_vertices.getSize(), 1225u);
        ASSERT_EQ(plain.m_vertices.getSize(), 1089u);
        EXPECT_EQ(skirted.m_positions.getSize(), 1225u);
        EXPECT_TRUE(skirted.m_patchCentre == plain.m_patchCentre) << "the centre is the interior's";

        // Interior sample (1, 1): patch UV (0, 0), its own coarse sample.
        const STerrainVertex& first = plain.m_vertices[0];
        // Comparing the stored bits demands an exact positive zero, which a comparison of values
        // would not.
        EXPECT_EQ(first.m_uv.z.m_bits, 0u);
        EXPECT_EQ(first.m_uv.w.m_bits, 0u);
        EXPECT_EQ(first.m_morphPosition[0], 0.0f);
        EXPECT_EQ(first.m_morphUV.x.m_bits, 0u);
        // The plain patch has no border, so its vertex 34 is at row 1, column 1, which is sample
        // (2, 2) of the grid.
        const STerrainVertex& second = plain.m_vertices[kSize + 1];
        // Sample (2, 2) morphs onto (1, 1), and lands there to single precision.
        const SVec3DF expected(samples[kSide + 1].m_position - samples[2 * kSide + 2].m_position);
        // The delta is subtracted in double precision and narrowed once, so the floats must match
        // exactly.
        EXPECT_EQ(second.m_morphPosition[0], expected.x);
        EXPECT_EQ(second.m_morphPosition[1], expected.y);
        EXPECT_EQ(second.m_morphPosition[2], expected.z);
        for (int axis = 0; axis < 3; ++axis)
        {
            // The sum of two rounded floats may be off in its last digits, so the tolerance grows
            // with the size of the coordinate.
            EXPECT_NEAR(second.m_position[axis] + second.m_morphPosition[axis], first.m_position[axis],
                        std::fabs(first.m_position[axis]) * 2e-7f + 1e-9f);
        }
        // Morphing moves the vertex back by one of the 32 cells, and its UV shifts by the same
        // amount.
        EXPECT_NEAR(second.m_morphUV.x.toFloat(), -1.0f / 32.0f, 1e-5f);
        // Vertex 36 of the skirted patch is the same sample as vertex 0 of the plain one, so
        // adding a skirt must not move the interior.
        EXPECT_EQ(skirted.m_vertices[kSide + 1].m_position[0], first.m_position[0]);

        // A skirt hangs 0.03 half sizes below its edge sample.
        const STerrainVertex& skirt = skirted.m_vertices[0];
        // The skirt vertex starts from edge sample (1, 1), not from the border sample at its own
        // index, and drops along that sample's direction towards the planet's centre.
        const SVec3DD hanging =
            samples[kSide + 1].m_position - samples[kSide + 1].m_direction.scaled(0.03 * kGridEdge * 0.5) -
            skirted.m_patchCentre;
        EXPECT_NEAR(skirt.m_position[0], hanging.x, 1e-4);
        EXPECT_NEAR(skirt.m_position[1], hanging.y, 1e-4);
        EXPECT_NEAR(skirt.m_position[2], hanging.z, 1e-4);
        // The bounding box has to take in the hanging skirt, so it can reach lower than the plain
        // one but never end higher.
        EXPECT_LE(skirted.m_box.min.y, plain.m_box.min.y);

        EXPECT_EQ(runCheck({{&skirted, true}, {&plain, false}}), "ok\nok\n");
    }
    // Where a parent draws the quarter beside a child, the child's edge lies on the parent's middle line with
    // no skirt of the parent's there: fully morphed (as it is at that edge), the child's vertices must land on
    // the parent's to float precision. Morph deltas in halves missed them by up to 1/4000 of a cell, which
    // showed as pinholes along the line.
    TEST(TerrainSamplesTest, AFullyMorphedChildEdgeLandsOnItsParentsVertices)
    {
        // Heights depend only on the UV, so parent and child agree wherever they share a point.
        // Subtracting 1 puts interior sample 1 at the node's start and the border one step
        // outside.
        const auto heights = [](std::vector<STerrainSample>& samples, double u0, double v0, double span)
        {
            for (std::uint32_t i = 0; i < kSide; ++i)
            {
                for (std::uint32_t j = 0; j < kSide; ++j)
                {
                    const double u = u0 + span * (static_cast<double>(j) - 1.0) / (kSize - 1.0);
                    const double v = v0 + span * (static_cast<double>(i) - 1.0) / (kSize - 1.0);
                    samples[i * kSide + j].m_height = static_cast<float>(0.5 + 0.3 * std::sin(23.0 * u) * std::cos(17.0 * v));
                }
            }
        };
        std::vector<STerrainSample> parent(TerrainSamples::getSampleCount(kSize));
        heights(parent, 0.0, 0.0, 1.0);
        const STerrainNodePlace parentPlace = rootPlace();
        TerrainSamples::computeBaseGeometry(parent.data(), kSize, parentPlace);
        TerrainSamples::applyHeights(parent.data(), kSize, kGridEdge, kGridRadius, 0.0f, 2.0f);
        STerrainPatchVertices parentPatch;
        TerrainSamples::buildVertices(parent.data(), kSize, parentPlace, true, parentPatch);

        // Child 0, the -x -z quarter: its +x edge lies on the parent's middle column.
        std::vector<STerrainSample> child(parent.size());
        heights(child, 0.0, 0.0, 0.5);
        // This follows the child's own heights, so at the shared points the values taken from the
        // parent are the ones that stay.
        TerrainSamples::inheritParentSamples(child.data(), parent.data(), kSize, 0);
        // Starting from a copy keeps the edge length of the whole face, which the child needs as
        // well; only its centre, half size and UV square differ.
        STerrainNodePlace childPlace = parentPlace;
        childPlace.m_centre = SVec3DD(-kGridEdge * 0.25, 0.0, -kGridEdge * 0.25);
        childPlace.m_halfSize = kGridEdge * 0.25;
        childPlace.m_uvCentre = SVec3DD(0.25, 0.0, 0.25);
        childPlace.m_uvHalfSize = 0.25;
        TerrainSamples::computeBaseGeometry(child.data(), kSize, childPlace);
        TerrainSamples::applyHeights(child.data(), kSize, kGridEdge, kGridRadius, 0.0f, 2.0f);
        STerrainPatchVertices childPatch;
        TerrainSamples::buildVertices(child.data(), kSize, childPlace, true, childPatch);

        // The child's edge is half the face's and has 32 cells, so the error is measured in child
        // cells, each half as wide as a parent cell.
        const double cell = kGridEdge * 0.5 / (kSize - 1.0);
        double worst = 0.0;
        for (std::uint32_t row = 1; row <= kSize; ++row)
        {
            // Both patches have skirts, so rows are 35 vertices long and column 33 is the last one
            // inside the skirt.
            const STerrainVertex& vertex = childPatch.m_vertices[row * kSide + kSize];
            // Positions are relative to each patch's own centre, and the two centres differ, so
            // both vertices are moved back to the common space before they are compared.
            const SVec3DD landed = childPatch.m_patchCentre +
                                   SVec3DD(vertex.m_position[0] + vertex.m_morphPosition[0],
                                           vertex.m_position[1] + vertex.m_morphPosition[1],
                                           vertex.m_position[2] + vertex.m_morphPosition[2]);
            // Odd child rows lie on a parent row, and even ones morph onto the row before: rows 1
            // and 2 both go to parent row 1, and row 33 goes to 17. The target column is also 17,
            // the parent's middle.
            const std::uint32_t parentRow = (row + 1) / 2;
            const STerrainVertex& target = parentPatch.m_vertices[parentRow * kSide + (kSize + 1) / 2];
            const SVec3DD drawn = parentPatch.m_patchCentre +
                                  SVec3DD(target.m_position[0], target.m_position[1], target.m_position[2]);
            worst = std::max(worst, (landed - drawn).length() / cell);
        }
        // The limit is 25 times smaller than the 1/4000 of a cell that showed as pinholes.
        EXPECT_LT(worst, 1e-5) << "cells";
    }
} // namespace Orvane::Engine::Testing
