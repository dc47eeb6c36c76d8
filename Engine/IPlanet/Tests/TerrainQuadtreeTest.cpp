/*
 * Pins down the arithmetic of the terrain quadtree: node numbering, child placement, distances, UV
 * and morph constants, culling and height lookup. The functions are called directly with small
 * hand-made inputs, so no planet, renderer or tree is built and the tests share no state. Quarters
 * are numbered alike throughout, with bit 0 of the index choosing +x and bit 1 choosing +z.
 * Expected values are mostly worked out by hand, while the morph test reads its own from a
 * computed table.
 */
#include "IPlanet/Terrain/TerrainQuadtree.h"

#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <vector>

namespace Orvane::Engine::Testing
{
    namespace TerrainQuadtreeTestDetail
    {
        // Compares each component within a few float rounding steps, since some expected values
        // are computed with divisions. The label tells which of several calls in one test failed.
        void expectVector(const SVec4DF& actual, const SVec4DF& expected, const char* what)
        {
            EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
            EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
            EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
            EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
        }
    } // namespace TerrainQuadtreeTestDetail

    using TerrainQuadtreeTestDetail::expectVector;

    TEST(TerrainQuadtreeTest, ChildrenAreNumberedAndPlacedByQuarter)
    {
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            // A child's id is 4 * id + k + 1, with the root as 0. Node 1 therefore has children 5
            // to 8 and node 4 has 17 to 20, so no two nodes of these levels share an id.
            EXPECT_EQ(TerrainQuadtree::getChildId(0, k), k + 1) << "the root's children are 1-4";
            for (std::uint32_t g = 0; g < 4; ++g)
            {
                const std::uint64_t id = TerrainQuadtree::getChildId(k + 1, g);
                EXPECT_GE(id, 5u);
                EXPECT_LE(id, 20u);
                EXPECT_EQ(id, 4 * (k + 1) + g + 1);
            }
        }
        // The limit is inclusive: 2^60 may still have children, and the next id up is refused. For
        // 2^60 the largest child id is 2^62 + 4, well inside 64 bits.
        const std::uint64_t deepest = std::uint64_t{1} << 60;
        EXPECT_NO_THROW(TerrainQuadtree::getChildId(deepest, 3));
        EXPECT_EQ(messageOf([&] { TerrainQuadtree::getChildId(deepest + 1, 0); }), "Too many depth levels in tree\n");
        EXPECT_THROW(TerrainQuadtree::getChildId(deepest + 1, 0), CInvalidOperationException);

        // The children's centres lie half the given size away from the parent's: with 2.0 they sit
        // 1 to either side, at x = 1 or 3 and z = 3 or 5.
        const SVec3DD centre(2.0, 0.0, 4.0);
        EXPECT_TRUE(TerrainQuadtree::getChildCentre(centre, 2.0, 0) == SVec3DD(1.0, 0.0, 3.0));
        EXPECT_TRUE(TerrainQuadtree::getChildCentre(centre, 2.0, 1) == SVec3DD(3.0, 0.0, 3.0));
        EXPECT_TRUE(TerrainQuadtree::getChildCentre(centre, 2.0, 2) == SVec3DD(1.0, 0.0, 5.0));
        EXPECT_TRUE(TerrainQuadtree::getChildCentre(centre, 2.0, 3) == SVec3DD(3.0, 0.0, 5.0));
    }

    TEST(TerrainQuadtreeTest, DistanceToTheUVSquareCountsOnlyWhatLiesOutside)
    {
        // The root square covers 0 to 1 in x and z. The point (-1, 0, 3) lies 1 outside in x and 2
        // outside in z, giving 1 + 4, while the y component counts in full.
        const SVec3DD root(0.5, 0.0, 0.5);
        EXPECT_EQ(TerrainQuadtree::getDistanceSquared(SVec3DF(0.3f, 0.0f, 0.7f), root, 0.5), 0.0f);
        EXPECT_FLOAT_EQ(TerrainQuadtree::getDistanceSquared(SVec3DF(0.5f, 0.9333f, 0.5f), root, 0.5), 0.9333f * 0.9333f);
        EXPECT_FLOAT_EQ(TerrainQuadtree::getDistanceSquared(SVec3DF(-1.0f, 0.0f, 3.0f), root, 0.5), 1.0f + 4.0f);
        // This square covers 0 to 0.5, so x = 1.5 is 1 outside, y adds 1, and z = 0.5 lies right
        // on the edge and adds nothing.
        EXPECT_FLOAT_EQ(TerrainQuadtree::getDistanceSquared(SVec3DF(1.5f, 1.0f, 0.5f), SVec3DD(0.25, 0.0, 0.25), 0.25),
                        1.0f + 1.0f + 0.0f);
    }

    TEST(TerrainQuadtreeTest, UVTransformsBetweenLevels)
    {
        // The path starts with the node's own index and goes up towards the root. Child 1 covers u
        // 0.5 to 1 and v 0 to 0.5, and child 3 of it starts at (0.75, 0.25) with a quarter of the
        // root's size, hence scale first and offset second.
        const std::uint32_t childThreeOfChildOne[] = {3, 1};
        expectVector(TerrainQuadtree::getUVTransform(0, 2, childThreeOfChildOne), SVec4DF(0.25f, 0.25f, 0.75f, 0.25f),
                     "to the root");
        expectVector(TerrainQuadtree::getUVTransform(1, 2, childThreeOfChildOne), SVec4DF(0.5f, 0.5f, 0.5f, 0.5f),
                     "to the parent");
        expectVector(TerrainQuadtree::getUVTransform(-1, 2, childThreeOfChildOne), SVec4DF(1.0f, 1.0f, 0.0f, 0.0f),
                     "no level");
        expectVector(TerrainQuadtree::getUVTransform(2, 2, childThreeOfChildOne), SVec4DF(1.0f, 1.0f, 0.0f, 0.0f),
                     "its own level");
        // A target level below the node's own scales up by two for each level, here 2^(5 - 2) = 8,
        // and has no offset.
        expectVector(TerrainQuadtree::getUVTransform(5, 2, childThreeOfChildOne), SVec4DF(8.0f, 8.0f, 0.0f, 0.0f),
                     "deeper");
    }

    TEST(TerrainQuadtreeTest, PerPatchTextureOffsetsAndMorphConstants)
    {
        // Here the offset comes first and the scale second, the reverse of getUVTransform. An
        // index of -1 means there is no parent, so the whole texture is used.
        expectVector(TerrainQuadtree::getTexParentOffset(-1), SVec4DF(0.0f, 0.0f, 1.0f, 1.0f), "root");
        expectVector(TerrainQuadtree::getTexParentOffset(0), SVec4DF(0.0f, 0.0f, 0.5f, 0.5f), "child 0");
        expectVector(TerrainQuadtree::getTexParentOffset(1), SVec4DF(0.5f, 0.0f, 0.5f, 0.5f), "child 1");
        expectVector(TerrainQuadtree::getTexParentOffset(2), SVec4DF(0.0f, 0.5f, 0.5f, 0.5f), "child 2");
        expectVector(TerrainQuadtree::getTexParentOffset(3), SVec4DF(0.5f, 0.5f, 0.5f, 0.5f), "child 3");

        STerrainLodTables tables;
        TerrainFaceGeometry::computeLodDistances(tables, 4, 2.0f, 2.0f, 0.66f, nullptr);
        // With these constants, z - d * y falls from 1 at distance s to 0 at distance e. For s = 2
        // and e = 4 they are (2, 0.5, 2, 0.5), and d = 3 gives 0.5.
        const auto morph = [](float s, float e) { return SVec4DF(s, 1.0f / (e - s), e / (e - s), 1.0f / (e - s)); };
        expectVector(TerrainQuadtree::getMorphConstant(tables, 4, 0), morph(1000000.0f, 1000001.0f), "root");
        // The table runs from the deepest level up: with 4 levels, level 3 reads entry 0 and level
        // 1 reads entry 2. Level 4 would lead to entry -1 and is held at 0.
        expectVector(TerrainQuadtree::getMorphConstant(tables, 4, 3),
                     morph(tables.m_morphStart[0], tables.m_morphEnd[0]), "deepest entry");
        expectVector(TerrainQuadtree::getMorphConstant(tables, 4, 1),
                     morph(tables.m_morphStart[2], tables.m_morphEnd[2]), "level 1");
        expectVector(TerrainQuadtree::getMorphConstant(tables, 4, 4),
                     morph(tables.m_morphStart[0], tables.m_morphEnd[0]), "a node below the last entry");
    }

    TEST(TerrainQuadtreeTest, NodesBeyondTheOccludersHorizonAreHidden)
    {
        const float radius = 100.0f;
        const float edge = radius * TerrainFaceGeometry::EdgeFactor;
        const double a = edge * 0.5;
        // The face lies in the plane y = 0, so the planet's centre is half an edge below it.
        const SVec3DD planet(0.0, -a, 0.0);
        // A camera just above the sphere over the face's -x edge; nodes near each edge, small.
        const SVec3DD camera = planet + SVec3DD(-a, a, 0.0).normalized().scaled(radius + 0.5);
        // Seen from the planet's centre, the near node is about 3 degrees from the camera and the
        // far one about 87. At 0.5 above a sphere of 100 the horizon is only about 5.7 degrees
        // away.
        const SVec3DD nearNode(-a * 0.9, 0.0, 0.0);
        const SVec3DD farNode(a * 0.9, 0.0, 0.0);
        EXPECT_FALSE(TerrainQuadtree::isBelowHorizon(camera, nearNode, 1.0, edge, radius, 0.0f, radius));
        EXPECT_TRUE(TerrainQuadtree::isBelowHorizon(camera, farNode, 1.0, edge, radius, 0.0f, radius));
        EXPECT_FALSE(TerrainQuadtree::isBelowHorizon(camera, farNode, 1.0, edge, radius, 0.0f, 0.0f))
            << "no occluder, nothing hidden";
        // Terrain 400 up can be seen about 78 degrees past the horizon, 84 from the camera, which
        // falls short of the far node's 87. At 1000 up the reach is about 90 degrees, so the node
        // shows.
        EXPECT_TRUE(TerrainQuadtree::isBelowHorizon(camera, farNode, 1.0, edge, radius, 400.0f, radius))
            << "seen at a grazing angle, the line to raised terrain still passes through the planet";
        EXPECT_FALSE(TerrainQuadtree::isBelowHorizon(camera, farNode, 1.0, edge, radius, 1000.0f, radius))
            << "terrain raised high enough rises over the horizon";
        // From ten radii out the horizon is about 84 degrees away, far beyond this node's 42.
        const SVec3DD high = planet + SVec3DD(0.0, radius * 10.0, 0.0);
        EXPECT_FALSE(TerrainQuadtree::isBelowHorizon(high, farNode, 1.0, edge, radius, 0.0f, radius))
            << "seen from far above";
    }

    TEST(TerrainQuadtreeTest, ElevationCullingByModeThresholdAndReference)
    {
        using TerrainQuadtree::SNodeElevation;
        const SNodeElevation low{0.1f, 0.4f, 100.0f};
        const SNodeElevation high{0.6f, 0.9f, 100.0f};
        // Mode 1 with threshold 0.5 on the range 0..1 hides what stays below 0.5.
        EXPECT_TRUE(TerrainQuadtree::isElevationCulled(1, 0.5f, 0.0f, 1.0f, low, nullptr));
        EXPECT_FALSE(TerrainQuadtree::isElevationCulled(1, 0.5f, 0.0f, 1.0f, high, nullptr));
        // Mode 2 is the mirror of mode 1: it hides a node whose lowest point is above the
        // threshold, so 0.6 goes and 0.1 stays.
        EXPECT_FALSE(TerrainQuadtree::isElevationCulled(2, 0.5f, 0.0f, 1.0f, low, nullptr));
        EXPECT_TRUE(TerrainQuadtree::isElevationCulled(2, 0.5f, 0.0f, 1.0f, high, nullptr));
        // The threshold is a fraction of the elevation range: 0.5 of 0 to 0.6 is 0.3, and this
        // node reaches 0.4.
        EXPECT_FALSE(TerrainQuadtree::isElevationCulled(1, 0.5f, 0.0f, 0.6f, low, nullptr)) << "threshold 0.3";
        EXPECT_FALSE(TerrainQuadtree::isElevationCulled(0, 0.5f, 0.0f, 1.0f, low, nullptr));

        // An ocean node against the ground's: radii count.
        const SNodeElevation ground{0.2f, 0.5f, 100.0f};
        // The ground spans radii 100.2 to 100.5, its base radius plus its elevations. Mode 3 hides
        // a node lying below that span, such as 100.1, and mode 4 one lying above it, such as
        // 100.6.
        EXPECT_TRUE(TerrainQuadtree::isElevationCulled(3, 0.0f, 0.0f, 1.0f, SNodeElevation{0.0f, 0.0f, 100.1f}, &ground));
        EXPECT_FALSE(TerrainQuadtree::isElevationCulled(3, 0.0f, 0.0f, 1.0f, SNodeElevation{0.0f, 0.0f, 100.3f}, &ground));
        EXPECT_TRUE(TerrainQuadtree::isElevationCulled(4, 0.0f, 0.0f, 1.0f, SNodeElevation{0.0f, 0.0f, 100.6f}, &ground));
        EXPECT_FALSE(TerrainQuadtree::isElevationCulled(4, 0.0f, 0.0f, 1.0f, SNodeElevation{0.0f, 0.0f, 100.4f}, &ground));
        EXPECT_FALSE(TerrainQuadtree::isElevationCulled(3, 0.0f, 0.0f, 1.0f, low, nullptr)) << "no reference node";
    }

    TEST(TerrainQuadtreeTest, HeightAtAPointReadsTheNearestLowerSample)
    {
        constexpr std::uint32_t n = 33;
        std::vector<STerrainSample> samples(TerrainSamples::getSampleCount(n));
        for (std::uint32_t k = 0; k < samples.size(); ++k)
        {
            // Each sample gets a height of its own, so reading a wrong row or column cannot give
            // the right answer by chance.
            samples[k].m_height = static_cast<float>(k) / static_cast<float>(samples.size());
        }
        const SVec3DD centre(4.0, 0.0, -2.0);
        const double half = 2.0;
        const auto heightOf = [&](std::uint32_t row, std::uint32_t column)
        { return 10.0f + 20.0f * samples[row * (n + 2) + column].m_height; };
        // The patch covers x 2 to 6 and z -4 to 0. Its corner is sample (1, 1), not (0, 0),
        // because a border of one sample surrounds the grid; index 36 of 1225 gives a height of
        // about 10.59.
        EXPECT_FLOAT_EQ(TerrainQuadtree::getSampleHeightAt(samples.data(), n, centre, half, SVec3DD(2.0, 0.0, -4.0),
                                                           10.0f, 30.0f),
                        heightOf(1, 1))
            << "near corner";
        EXPECT_FLOAT_EQ(TerrainQuadtree::getSampleHeightAt(samples.data(), n, centre, half, SVec3DD(6.0, 0.0, 0.0),
                                                           10.0f, 30.0f),
                        heightOf(n, n))
            << "far corner";
        // Only x is at its far end here, which tells rows from columns: the right sample is 1 * 35
        // + 33 = 68, while swapped axes would read 1156.
        EXPECT_FLOAT_EQ(TerrainQuadtree::getSampleHeightAt(samples.data(), n, centre, half, SVec3DD(6.0, 0.0, -4.0),
                                                           10.0f, 30.0f),
                        heightOf(1, n))
            << "x runs along a row";
        // Positions exactly on the edge are accepted above, so 6.01 is just past the limit in x.
        // The next check goes past it in z.
        EXPECT_EQ(messageOf([&] { TerrainQuadtree::getSampleHeightAt(samples.data(), n, centre, half,
                                                                      SVec3DD(6.01, 0.0, 0.0), 10.0f, 30.0f); }),
                  "Invalid surface position: not in patch space\n");
        EXPECT_THROW(TerrainQuadtree::getSampleHeightAt(samples.data(), n, centre, half, SVec3DD(4.0, 0.0, -4.5), 0.0f,
                                                        1.0f),
                     CInvalidArgumentException);
    }
} // namespace Orvane::Engine::Testing
