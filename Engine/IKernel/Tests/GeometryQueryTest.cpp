/*
 * Checks ray, point, plane and triangle queries against small cases that can be worked out by
 * hand, and the triangle-box overlap tests against references on many random inputs. The
 * single-pair overlap test is compared with a polygon clipper written here. The four-lane version
 * is then compared with the single-pair one, so it relies on that function being right. The random
 * tests use fixed seeds and count both answers at the end, so that they cannot pass by seeing one
 * kind of case.
 */
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SPlane3DD.h"
#include "IKernel/Maths/3D/SSegment3DF.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Maths/3D/TriangleQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace Orvane::Engine;

TEST(GeometryQuery, SphereRay)
{
    const SSphere3DD sphere(SVec3DD(0, 0, 5), 1);
    double distance = -7;
    // The sphere spans z = 4 to 6, so a ray from the origin enters at 5 - 1 = 4.
    EXPECT_TRUE(sphere.intersectRay({SVec3DD(0), SVec3DD(0, 0, 1)}, distance));
    EXPECT_EQ(4.0, distance);
    EXPECT_FALSE(sphere.intersectRay({SVec3DD(0), SVec3DD(0, 0, -1)}, distance));
    // A miss still writes the distance: the 4 from the previous call has become 0. Callers must go
    // by the returned flag, since a start inside the sphere also yields 0.
    EXPECT_EQ(0.0, distance);
    EXPECT_TRUE(sphere.intersectRay({SVec3DD(0, 0.5, 5), SVec3DD(0, 0, -1)}, distance));
    EXPECT_EQ(0.0, distance);
    EXPECT_FALSE(sphere.intersectRay({SVec3DD(0, 1.5, 0), SVec3DD(0, 0, 1)}, distance));
    EXPECT_TRUE(sphere.intersectRay({SVec3DD(0, 1, 0), SVec3DD(0, 0, 1)}, distance)); // tangent
    EXPECT_EQ(5.0, distance);
    // The infinite sphere is marked by a huge but finite radius, so arithmetic on it gives
    // ordinary numbers.
    EXPECT_EQ(999999999999.0, SSphere3DD::Infinite.radius);
}

TEST(GeometryQuery, SegmentContainsPoint)
{
    const SSegment3DF segment{SVec3DF(0, 0, 0), SVec3DF(2, 0, 0)};
    float t = -1;
    EXPECT_TRUE(segment.containsPoint(SVec3DF(1, 0, 0), &t));
    // The parameter is the fraction of the way from start to end: 1 of 2 units gives 0.5.
    EXPECT_EQ(0.5f, t);
    EXPECT_TRUE(segment.containsPoint(SVec3DF(2, 0, 0), &t));
    EXPECT_EQ(1.0f, t);
    // Set to a value no hit produces, to show that the three failed calls below leave the output
    // untouched.
    t = -1;
    EXPECT_FALSE(segment.containsPoint(SVec3DF(3, 0, 0), &t));
    EXPECT_FALSE(segment.containsPoint(SVec3DF(1, 0.001f, 0), &t));
    EXPECT_FALSE(segment.containsPoint(SVec3DF(-0.5f, 0, 0), &t));
    EXPECT_EQ(-1.0f, t);
    // The output pointer is optional.
    EXPECT_TRUE(segment.containsPoint(SVec3DF(0, 0, 0)));

    // Both ends coincide, so a fraction along the segment has no meaning; a matching point reports
    // 0.5.
    const SSegment3DF point{SVec3DF(1, 1, 1), SVec3DF(1, 1, 1)};
    EXPECT_TRUE(point.containsPoint(SVec3DF(1, 1, 1), &t));
    EXPECT_EQ(0.5f, t);
    EXPECT_FALSE(point.containsPoint(SVec3DF(1, 1, 1.001f), &t));
}

TEST(GeometryQuery, RayTriangle)
{
    const SVec3DF p0(0, 0, 0);
    const SVec3DF p1(1, 0, 0);
    const SVec3DF p2(0, 1, 0);
    struct SCase
    {
        SVec3DF origin;
        SVec3DF expected;
    };
    // The result packs distance, u and v into x, y and z, where u weighs p1 and v weighs p2. With
    // this triangle u and v equal the x and y of the hit point, so the first case gives (1, 0.25,
    // 0.25). The last case crosses the plane at distance 1 but gets -1 as its miss mark, while u
    // and v are still filled in.
    const SCase cases[] = {
        {SVec3DF(0.25f, 0.25f, 1), SVec3DF(1, 0.25f, 0.25f)},
        {SVec3DF(0.25f, 0.25f, -1), SVec3DF(-1, 0.25f, 0.25f)}, // behind the origin
        {SVec3DF(0.5f, 0.25f, 3), SVec3DF(3, 0.5f, 0.25f)},
        {SVec3DF(2, 2, 1), SVec3DF(-1, 2, 2)}, // u + v > 1
    };
    for (const SCase& item : cases)
    {
        const SVec3DF hit = intersectRayTriangle(p0, p1, p2, {item.origin, SVec3DF(0, 0, -1)});
        EXPECT_FLOAT_EQ(item.expected.x, hit.x);
        EXPECT_FLOAT_EQ(item.expected.y, hit.y);
        EXPECT_FLOAT_EQ(item.expected.z, hit.z);
    }
    // The back face is hit too; a parallel ray misses.
    EXPECT_FLOAT_EQ(1.0f, intersectRayTriangle(p0, p1, p2, {SVec3DF(0.1f, 0.1f, -1), SVec3DF(0, 0, 1)}).x);
    EXPECT_EQ(-1.0f, intersectRayTriangle(p0, p1, p2, {SVec3DF(0.1f, 0.1f, 1), SVec3DF(1, 0, 0)}).x);
    EXPECT_FLOAT_EQ(0.5f, triangleArea(p0, p1, p2));
}

TEST(GeometryQuery, PlanesFromPointsAndTransforms)
{
    // (r - q) x (p - q) of these points runs along +z.
    const SPlane3DD plane = makePlaneFromPoints(SVec3DD(0, 1, 2), SVec3DD(0, 0, 2), SVec3DD(1, 0, 2));
    EXPECT_EQ(SVec3DD(0, 0, 1), plane.normal);
    // The plane equation is normal . p + d = 0, so z = 2 has d = -2, and the point with z = 5 lies
    // at 5 - 2 = 3.
    EXPECT_EQ(-2.0, plane.d);
    EXPECT_EQ(3.0, plane.distance(SVec3DD(7, 7, 5)));
    // Collinear points leave a zero normal.
    const SPlane3DD flat = makePlaneFromPoints(SVec3DD(0), SVec3DD(1, 1, 1), SVec3DD(2, 2, 2));
    EXPECT_EQ(SVec3DD(0), flat.normal);

    // Row 1 becomes (0, 0, 1) and row 2 (0, -1, 0), which sends the normal +z to -y. The moved
    // plane is -y + 3 = 0, so y = 2 lies 1 in front of it.
    SMatrix44D m;
    m(1, 1) = 0;
    m(1, 2) = 1;
    m(2, 1) = -1;
    m(2, 2) = 0;
    m.setRow(3, SVec3DD(0, 5, 0));
    const SPlane3DD moved = plane.transformed(m); // z = 2 rotated to y = -2, then moved to y = 3
    EXPECT_EQ(SVec3DD(0, -1, 0), moved.normal);
    EXPECT_NEAR(0.0, moved.distance(SVec3DD(4, 3, -9)), 1e-12);
    EXPECT_NEAR(1.0, moved.distance(SVec3DD(0, 2, 0)), 1e-12);
    const SPlane3DD movedF = plane.transformed(SMatrix44F(m));
    EXPECT_NEAR(moved.d, movedF.d, 1e-6);
}

namespace
{
    // Exact reference: clips the triangle by the six slabs of the box and tells whether anything is left.
    bool clippedTriangleRemains(const SVec3DF& center, const SVec3DF& half, const SVec3DF triangle[3])
    {
        std::vector<SVec3DD> polygon = {SVec3DD(triangle[0]), SVec3DD(triangle[1]), SVec3DD(triangle[2])};
        const double c[3] = {center.x, center.y, center.z};
        const double h[3] = {half.x, half.y, half.z};
        for (int axis = 0; axis < 3 && !polygon.empty(); ++axis)
        {
            // Steps from -1 to 1, taking the lower and then the upper face of the axis.
            for (int side = -1; side <= 1 && !polygon.empty(); side += 2)
            {
                // Keep side * (p[axis] - c[axis]) <= h.
                auto value = [&](const SVec3DD& p)
                {
                    const double coordinate = axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
                    // Room left before the face, negative outside. With c = 0, h = 1 and a
                    // coordinate of 3, the upper face gives 1 - 3 = -2 and the lower one 1 + 3 =
                    // 4.
                    return h[axis] - side * (coordinate - c[axis]);
                };
                std::vector<SVec3DD> kept;
                for (size_t i = 0; i < polygon.size(); ++i)
                {
                    const SVec3DD& a = polygon[i];
                    // The modulo joins the last vertex back to the first, so the closing edge is
                    // cut as well.
                    const SVec3DD& b = polygon[(i + 1) % polygon.size()];
                    const double va = value(a);
                    const double vb = value(b);
                    // Zero counts as kept, so a triangle that just touches a face survives.
                    if (va >= 0)
                    {
                        kept.push_back(a);
                    }
                    if ((va >= 0) != (vb >= 0))
                    {
                        // Adds the crossing point. With va = 1 and vb = -3 the factor is 1 / 4, a
                        // quarter of the way from a to b. One value is negative and the other is
                        // not, so the divisor cannot be zero.
                        kept.push_back(a + (b - a).scaled(va / (va - vb)));
                    }
                }
                // Replaced after the loop ends, because a and b refer into the old polygon while
                // it runs.
                polygon = kept;
            }
        }
        return !polygon.empty();
    }
} // namespace

TEST(GeometryQuery, TriangleBoxOverlapMatchesClipping)
{
    std::mt19937 random(31337);
    std::uniform_real_distribution<float> coordinate(-3, 3);
    std::uniform_real_distribution<float> size(0.1f, 1.5f);
    int overlaps = 0;
    int checked = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const SVec3DF center(coordinate(random), coordinate(random), coordinate(random));
        const SVec3DF half(size(random), size(random), size(random));
        SVec3DF triangle[3];
        for (SVec3DF& p : triangle)
        {
            p = SVec3DF(coordinate(random), coordinate(random), coordinate(random));
        }
        // Cases within a small margin of touching are left out: either answer is fair there.
        const SVec3DF margin(1e-3f);
        // Half extents are at least 0.1, so shrinking by 0.001 keeps them positive. A triangle
        // 0.0005 away from a face meets just the grown box, the answers differ and the case is
        // skipped.
        const bool surely = clippedTriangleRemains(center, half - margin, triangle);
        const bool maybe = clippedTriangleRemains(center, half + margin, triangle);
        if (surely != maybe)
        {
            continue;
        }
        ++checked;
        overlaps += surely ? 1 : 0;
        ASSERT_EQ(surely, triangleBoxOverlap(center, half, triangle[0], triangle[1], triangle[2])) << "case " << i;
    }
    // Fewer than 1000 of the 20000 cases may be skipped, and each answer must come up more than
    // 2000 times.
    EXPECT_GT(checked, 19000);
    EXPECT_GT(overlaps, 2000);
    EXPECT_LT(overlaps, checked - 2000);
}

TEST(GeometryQuery, FourPairOverlapAnswersAsTheOnePairTest)
{
    // Grid values put corners on box faces and edges on box edges, where rounding decides; zeros, tiny and huge
    // extents (whose products overflow) reach the test's products and its min/max.
    const float special[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, 1e-30f, -1e-30f, 1e30f, -1e30f,
                             1e-42f, -1e-42f, 1e15f, -3e18f, 3.0f};
    std::mt19937 random(77);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    // Serves both as an index into the 16 special values and as the source of grid steps, so the
    // range must follow the size of that array.
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> kind(0, 9);
    const auto value = [&](bool grid)
    {
        const int k = kind(random);
        if (k == 0)
        {
            return special[pick(random)];
        }
        // Grid values run from 0.5 * (0 - 8) = -4 to 0.5 * (15 - 8) = 3.5. Outside grid cases,
        // three draws in ten still land on the grid and one in ten is special.
        return grid || k < 4 ? 0.5f * static_cast<float>(pick(random) - 8) : coordinate(random);
    };
    int overlaps = 0;
    int separated = 0;
    for (int i = 0; i < 40000; ++i)
    {
        const bool grid = i % 2 == 0;
        STriangleBoxLanes4F lanes;
        for (int lane = 0; lane < 4; ++lane)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                // The lane is the last index, so one coordinate of all four pairs lies side by
                // side in memory.
                for (auto& corner : lanes.corner)
                {
                    corner[axis][lane] = value(grid);
                }
                lanes.centre[axis][lane] = value(grid);
                // The absolute value keeps half extents from being negative.
                lanes.half[axis][lane] = std::fabs(value(grid));
            }
        }
        const std::uint32_t answers = triangleBoxOverlap4(lanes);
        for (int lane = 0; lane < 4; ++lane)
        {
            // Gathers one lane back into a vector, so that the single-pair test sees exactly the
            // floats the lanes hold.
            const auto point = [&](const float (*values)[4])
            { return SVec3DF(values[0][lane], values[1][lane], values[2][lane]); };
            const bool expected = triangleBoxOverlap(point(lanes.centre), point(lanes.half), point(lanes.corner[0]),
                                                     point(lanes.corner[1]), point(lanes.corner[2]));
            // Bit number lane holds the answer for that pair: a result of 5 means lanes 0 and 2
            // overlap.
            ASSERT_EQ(expected, (answers >> lane & 1u) != 0) << "case " << i << ", lane " << lane;
            (expected ? overlaps : separated) += 1;
        }
    }
    EXPECT_GT(overlaps, 20000);
    EXPECT_GT(separated, 20000);
}
