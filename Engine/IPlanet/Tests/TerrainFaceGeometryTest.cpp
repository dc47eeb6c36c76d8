/*
 * Checks the terrain face maths against numbers worked out by hand: the patch sizes accepted, the
 * split of a detail distance into LOD and morph tables, and the mapping of points and boxes
 * between world space and a face's flat terrain space. The mapping tests share one face of a
 * planet of radius 100 and give points as the planet centre plus an offset, so the expected values
 * follow from the ray through the centre.
 */
#include "IPlanet/Terrain/TerrainFaceGeometry.h"

#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Orvane::Engine::Testing
{
    namespace TerrainFaceGeometryTestDetail
    {
        constexpr float kRadius = 100.0f;
        const float kEdge = kRadius * TerrainFaceGeometry::EdgeFactor;
        const double kHalf = static_cast<double>(kEdge) * 0.5;
        // A ray (x, y, z) from this centre meets the plane y = 0 at x * kHalf / y and z * kHalf /
        // y.
        const SVec3DD kCentre(0.0, -kHalf, 0.0);

        void expectNear(const SVec3DD& actual, const SVec3DD& expected, double tolerance, const char* what)
        {
            EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
            EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
            EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
        }
    } // namespace TerrainFaceGeometryTestDetail

    using namespace TerrainFaceGeometryTestDetail;
    using namespace TerrainFaceGeometry;

    // Oddness is tested first: 34 breaks both rules, as 33 is no power of two, yet reports the odd
    // one. 1 is odd and fails because 0 does not count as a power of two.
    TEST(TerrainFaceGeometryTest, PatchSizesMustBeOddPowersOfTwoPlusOne)
    {
        for (std::uint32_t size : {3u, 33u, 65u, 257u})
        {
            EXPECT_NO_THROW(checkPatchSize(size)) << size;
        }
        struct SCase
        {
            std::uint32_t m_size;
            const char* m_message;
        };
        for (const SCase& c : {SCase{32, "Size must be odd\n"}, SCase{34, "Size must be odd\n"},
                               SCase{35, "Size must be a power of 2 + 1\n"}, SCase{1, "Size must be a power of 2 + 1\n"}})
        {
            EXPECT_EQ(messageOf([&] { checkPatchSize(c.m_size); }), c.m_message)
                << c.m_size;
        }
        EXPECT_THROW(checkPatchSize(34), CInternalErrorException);
    }

    TEST(TerrainFaceGeometryTest, LodAndMorphTablesOfTheDefaultDescription)
    {
        STerrainLodTables tables;
        computeLodDistances(tables, 4, 2.0f, 2.0f, 0.66f, nullptr);
        // Each band is twice as wide as the next finer one, so four levels share the distance in 1
        // + 2 + 4 + 8 = 15 parts: 2 / 15 = 0.1333, then 3, 7 and 15 parts give 0.4, 0.9333 and 2.
        const float lods[] = {2.0f, 0.9333f, 0.4f, 0.1333f, 0.0f};
        // The morph tables run the other way, finest level first, so the first end equals
        // m_lodDistances[3]. The coarsest level has no coarser one to morph into, hence its far
        // end.
        const float ends[] = {0.1333f, 0.4f, 0.9333f, 1000001.0f};
        // Each start lies 0.66 of the way from the previous start to the level's own end: 0.66 *
        // 0.1333 = 0.0880, then 0.0880 + 0.66 * (0.4 - 0.0880) = 0.2939.
        const float starts[] = {0.0880f, 0.2939f, 0.7159f, 1000000.0f};
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_NEAR(tables.m_lodDistances[k], lods[k], 1e-4) << k;
        }
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_NEAR(tables.m_morphEnd[k], ends[k], 1e-4) << k;
            EXPECT_NEAR(tables.m_morphStart[k], starts[k], 1e-4) << k;
        }
        EXPECT_EQ(tables.m_morphEnd[4], 0.0f);

        // The tables still hold four levels here, so old entries have to be overwritten:
        // m_lodDistances[1] was 0.9333 and must become 0.
        computeLodDistances(tables, 1, 3.0f, 2.0f, 0.66f, nullptr);
        EXPECT_EQ(tables.m_lodDistances[0], 3.0f) << "one level: the whole distance";
        EXPECT_EQ(tables.m_lodDistances[1], 0.0f);
        EXPECT_EQ(tables.m_morphStart[0], 1000000.0f);
        EXPECT_EQ(tables.m_morphEnd[0], 1000001.0f);
    }

    TEST(TerrainFaceGeometryTest, TheRootsAltitudeWidensTheDetailDistanceNearTheFace)
    {
        struct SCase
        {
            float m_altitude;
            float m_described;
            float m_distance;
        };
        // At altitude 20 a described 2 grows to 2.014, while a described 5 stays 5: the widening
        // is not added to a distance that is already larger.
        for (const SCase& c : {SCase{1.25f, 2.0f, 8.4333f}, SCase{0.0f, 2.0f, 2.03f}, SCase{10.0f, 2.0f, 2.549f},
                               SCase{20.0f, 2.0f, 2.014f}, SCase{20.0f, 5.0f, 5.0f}})
        {
            STerrainLodTables tables;
            computeLodDistances(tables, 4, c.m_described, 2.0f, 0.66f, &c.m_altitude);
            EXPECT_NEAR(tables.m_lodDistances[0], c.m_distance, 1e-3) << c.m_altitude;
            // The widened distance is split into the same 15 parts, for example 8.4333 / 15 =
            // 0.5622.
            EXPECT_NEAR(tables.m_lodDistances[3], c.m_distance / 15.0f, 1e-4) << c.m_altitude;
        }
    }

    TEST(TerrainFaceGeometryTest, PlanarFaceMapsThroughTheCentreAndBack)
    {
        SVec3DD terrain;
        // Straight above the face's middle, 5 above the base sphere.
        ASSERT_TRUE(worldToTerrain(TTerrainTransformType::Planar, kEdge, kRadius,
                                   kCentre + SVec3DD(0.0, kRadius + 5.0, 0.0), terrain));
        expectNear(terrain, SVec3DD(0.0, 5.0, 0.0), 1e-9, "above the middle");

        // A point off the middle maps along its ray and comes back.
        const SVec3DD point = kCentre + SVec3DD(20.0, 90.0, -30.0);
        ASSERT_TRUE(worldToTerrain(TTerrainTransformType::Planar, kEdge, kRadius, point, terrain));
        // The x and z values are scaled onto the face plane, but the height is measured along the
        // ray: the root of 20² + 90² + 30² is 96.95, so y is about -3.05.
        const double scale = kHalf / 90.0;
        EXPECT_NEAR(terrain.x, 20.0 * scale, 1e-9);
        EXPECT_NEAR(terrain.z, -30.0 * scale, 1e-9);
        EXPECT_LT(terrain.y, 0.0) << "inside the base sphere";
        EXPECT_NEAR(terrain.y, (point - kCentre).length() - kRadius, 1e-9);
        SVec3DD back;
        ASSERT_TRUE(terrainToWorld(TTerrainTransformType::Planar, kEdge, kRadius, terrain, back));
        expectNear(back, point, 1e-9, "round trip");

        // The planet centre has no direction: the fallback point, a whole radius below the sphere.
        ASSERT_TRUE(worldToTerrain(TTerrainTransformType::Planar, kEdge, kRadius, kCentre, terrain));
        expectNear(terrain, SVec3DD(0.00001, -kRadius, -0.00002), 1e-9, "centre");

        EXPECT_EQ(messageOf(
                      [&] { terrainToWorld(TTerrainTransformType::UnfoldedCube, kEdge, kRadius, terrain, back); }),
                  "TerrainToWorld not implemented for this transform type\n");
        EXPECT_THROW(terrainToWorld(TTerrainTransformType::UnfoldedCube, kEdge, kRadius, terrain, back),
                     CInvalidOperationException);
    }

    TEST(TerrainFaceGeometryTest, UnfoldedCubePlacesEachFaceInTheCross)
    {
        struct SCase
        {
            SVec3DD m_direction;
            SVec3DD m_terrain; // in half edges, the height left out
            const char* m_name;
        };
        // The cross is laid out in whole edges, two half edges each: the four sides lie 2 away
        // from the up face, and the down face follows +x at 4.
        for (const SCase& c : {SCase{{0, 1, 0}, {0, 0, 0}, "up"}, SCase{{-1, 0, 0}, {-2, 0, 0}, "-x"},
                               SCase{{1, 0, 0}, {2, 0, 0}, "+x"}, SCase{{0, 0, 1}, {0, 0, 2}, "+z"},
                               SCase{{0, 0, -1}, {0, 0, -2}, "-z"}, SCase{{0, -1, 0}, {4, 0, 0}, "down"},
                               SCase{{0.5, 1, -0.25}, {0.5, 0, -0.25}, "on face 0 off the middle"}})
        {
            // The point is 50 away from the centre, where the planar mapping would give a height
            // of -50.
            const SVec3DD point = kCentre + c.m_direction.normalized().scaled(kRadius * 0.5);
            SVec3DD terrain;
            ASSERT_TRUE(worldToTerrain(TTerrainTransformType::UnfoldedCube, kEdge, kRadius, point, terrain)) << c.m_name;
            EXPECT_NEAR(terrain.x, c.m_terrain.x * kHalf, 1e-6) << c.m_name;
            EXPECT_NEAR(terrain.z, c.m_terrain.z * kHalf, 1e-6) << c.m_name;
            EXPECT_NEAR(terrain.y, kRadius * 0.5, 1e-6) << c.m_name << ": never negative inside the sphere";
        }
        SVec3DD terrain;
        // The planar mapping answers the same point with a fallback and returns true.
        EXPECT_FALSE(worldToTerrain(TTerrainTransformType::UnfoldedCube, kEdge, kRadius, kCentre, terrain))
            << "the centre crosses no face";
    }

    TEST(TerrainFaceGeometryTest, BoxesMapCornerByCorner)
    {
        SBox3DD out;
        const SBox3DD above(kCentre + SVec3DD(-10.0, kRadius + 1.0, -10.0), kCentre + SVec3DD(10.0, kRadius + 3.0, 10.0));
        ASSERT_TRUE(boxToTerrain(TTerrainTransformType::Planar, kEdge, kRadius, above, out));
        // The lower corners spread wider on the face than the upper ones.
        const double wide = 10.0 * kHalf / (kRadius + 1.0);
        EXPECT_NEAR(out.min.x, -wide, 1e-9);
        EXPECT_NEAR(out.max.z, wide, 1e-9);
        // A lower corner is the root of 101² + 10² + 10², about 101.99, from the centre, so its
        // height is 1.99; an upper corner comes to 3.97.
        EXPECT_GT(out.min.y, 0.9);
        EXPECT_LT(out.max.y, 4.0) << "a corner off the axis stands higher";

        const SBox3DD centre(kCentre, kCentre);
        // The previous result is still in out, so a failed call has to reset the box and not
        // merely leave it alone.
        EXPECT_FALSE(boxToTerrain(TTerrainTransformType::UnfoldedCube, kEdge, kRadius, centre, out));
        EXPECT_EQ(out.min.x, SBox3DD::EmptyMarker) << "nothing mapped: the box stays empty";
    }
} // namespace Orvane::Engine::Testing
