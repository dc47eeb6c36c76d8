/*
 * Checks oriented boxes and the single steps of a GJK simplex against values worked out by hand.
 * The box tests build a box from a centre, a rotation matrix and half extents, then probe its
 * corners, matrix, transform, ray hits and overlap, with dense point sampling as a second witness
 * for overlap. The simplex tests repeat one cycle in a fixed order: add a point, compute
 * determinants for the returned slot, then select the closest subset and read the result from the
 * simplex.
 */
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SGJKSimplex.h"
#include "IKernel/Maths/3D/SOrientedBox3DD.h"
#include "IKernel/Maths/3D/SQuaternionF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace Orvane::Engine;

namespace
{
    // The third argument holds half extents, so the cube covers 0.5 - 0.5 = 0 to 0.5 + 0.5 = 1 on
    // each axis, the same space as the aligned box in the grazing ray test.
    SOrientedBox3DD unitCube()
    {
        return SOrientedBox3DD(SVec3DD(0.5), SMatrix44F(), SVec3DD(0.5));
    }

    // Normalising lets callers pass raw random parts. They must not all be zero, because such a
    // quaternion has no direction to keep.
    SMatrix44F rotation(float x, float y, float z, float w)
    {
        SQuaternionF q(x, y, z, w);
        return q.normalize().toMatrix();
    }
} // namespace

TEST(GeometryOrientedBox, ConstructionCornersAndMatrix)
{
    const SOrientedBox3DD empty;
    SVec3DD corners[8];
    empty.getCorners(corners);
    for (const SVec3DD& corner : corners)
    {
        EXPECT_EQ(SVec3DD(0), corner);
    }

    // Rows are normalised; the corner order matches the axis-aligned box.
    SMatrix44F scaled;
    // Stretches the x row to length 3. Were it used as is, the corners would span 1 - 3 = -2 to 1
    // + 3 = 4 in x instead of 0 to 2.
    scaled(0, 0) = 3;
    const SOrientedBox3DD box(SVec3DD(1, 2, 3), scaled, SVec3DD(1, 2, 3));
    EXPECT_EQ(1.0f, box.axes[0].x);
    box.getCorners(corners);
    SVec3DD aligned[8];
    SBox3DD(SVec3DD(0, 0, 0), SVec3DD(2, 4, 6)).getCorners(aligned);
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(aligned[k], corners[k]) << k;
    }
    const SMatrix44D m = box.getMatrix();
    // Row 3 carries the centre, and row 1 is the bare unit axis, not multiplied by its half extent
    // of 2.
    EXPECT_EQ(SVec3DD(1, 2, 3), m.getRow(3));
    EXPECT_EQ(SVec3DD(0, 1, 0), m.getRow(1));
}

TEST(GeometryOrientedBox, Transformed)
{
    const SOrientedBox3DD box(SVec3DD(1, 0, 0), SMatrix44F(), SVec3DD(1, 2, 3));
    SMatrix44D m;
    m(0, 0) = 0;
    m(0, 1) = 2; // x axis scaled by 2 onto y
    m(1, 0) = -1;
    m(1, 1) = 0;
    // With row vectors, the centre (1, 0, 0) picks up row 0, (0, 2, 0), plus this translation,
    // which gives (0, 2, 10).
    m.setRow(3, SVec3DD(0, 0, 10));
    const SOrientedBox3DD moved = box.transformed(m);
    EXPECT_EQ(SVec3DD(0, 2, 10), moved.center);
    // The scale moves into the extents while the axes stay unit length: 1 * 2 = 2 for the first
    // axis, 2 * 1 = 2 for the second.
    EXPECT_EQ(2.0, moved.extents[0]);
    EXPECT_EQ(2.0, moved.extents[1]);
    EXPECT_EQ(3.0, moved.extents[2]);
    EXPECT_EQ(1.0f, moved.axes[0].y);
    EXPECT_EQ(-1.0f, moved.axes[1].x);

    // Extents come back rounded to float.
    const SOrientedBox3DD odd(SVec3DD(0), SMatrix44F(), SVec3DD(0.1, 1, 1));
    EXPECT_EQ(static_cast<double>(0.1f), odd.transformed(SMatrix44D()).extents[0]);
}

TEST(GeometryOrientedBox, RayGrazingAnEdgeHitsUnlikeTheAlignedBox)
{
    // The ray meets the cube in a single point, (0, 0, 0.5) at parameter 1: it enters the x slab
    // exactly when it leaves the y slab. The two box types settle this tie differently.
    const SRay3DD graze{SVec3DD(-1, 1, 0.5), SVec3DD(1, -1, 0)};
    EXPECT_FALSE(SBox3DD(SVec3DD(0), SVec3DD(1)).intersectRay(graze));
    double distance = -1;
    EXPECT_TRUE(unitCube().intersectRay(graze, distance));
    // The distance counts multiples of the direction vector, not length: the path travelled here
    // is sqrt(2) long, yet the answer is 1.
    EXPECT_EQ(1.0, distance);

    // A start inside the box is a hit at distance 0. The two misses after it are a box lying
    // behind the origin and a ray running parallel to the y slab outside it.
    EXPECT_TRUE(unitCube().intersectRay({SVec3DD(0.5), SVec3DD(0, 1, 0)}, distance));
    EXPECT_EQ(0.0, distance);
    EXPECT_FALSE(unitCube().intersectRay({SVec3DD(2, 0.5, 0.5), SVec3DD(1, 0, 0)}, distance));
    EXPECT_FALSE(unitCube().intersectRay({SVec3DD(-1, 3, 0.5), SVec3DD(1, 0, 0)}, distance));

    // A box turned 45 degrees about z: its corner reaches x = sqrt(2) / 2 from the centre.
    const SOrientedBox3DD turned(SVec3DD(0), rotation(0, 0, std::sin(0.3926991f), std::cos(0.3926991f)), SVec3DD(0.5));
    EXPECT_TRUE(turned.intersectRay({SVec3DD(-5, 0, 0), SVec3DD(1, 0, 0)}, distance));
    EXPECT_NEAR(5.0 - std::sqrt(0.5), distance, 1e-6);
}

TEST(GeometryOrientedBox, SeparatingAxes)
{
    const SOrientedBox3DD a(SVec3DD(0), SMatrix44F(), SVec3DD(1));
    EXPECT_TRUE(a.intersects(a));
    // The half extents add up to 2 along x, so centres 1.9 apart overlap and centres 2.1 apart do
    // not.
    EXPECT_TRUE(a.intersects(SOrientedBox3DD(SVec3DD(1.9, 0, 0), SMatrix44F(), SVec3DD(1))));
    EXPECT_FALSE(a.intersects(SOrientedBox3DD(SVec3DD(2.1, 0, 0), SMatrix44F(), SVec3DD(1))));

    // Two boxes turned 45 degrees about different axes, corner to corner along the diagonal: only an
    // edge-edge axis separates them.
    const float s = std::sin(std::numbers::pi_v<float> / 8);
    const float c = std::cos(std::numbers::pi_v<float> / 8);
    const SOrientedBox3DD left(SVec3DD(0), rotation(s, 0, 0, c), SVec3DD(1));
    // Turned about x, the left box reaches 1 along x and sqrt(2) along y; the others, turned about
    // y, reach sqrt(2) along x and 1 along y. Both sums are about 2.414, and the 0.1 offsets put
    // the second box just inside or just outside that.
    const double reach = 1 + std::sqrt(2.0);
    const SOrientedBox3DD nearBox(SVec3DD(reach - 0.1, reach - 0.1, 0), rotation(0, s, 0, c), SVec3DD(1));
    const SOrientedBox3DD farBox(SVec3DD(reach + 0.1, reach + 0.1, 0), rotation(0, s, 0, c), SVec3DD(1));

    // Reference by sampling: any shared point proves intersection.
    auto sampledOverlap = [](const SOrientedBox3DD& p, const SOrientedBox3DD& q)
    {
        // Gives 41 samples per axis, 68921 points in total. The factor 2 * i / 40 - 1 runs from -1
        // to 1, so the faces and corners of p are sampled too.
        const int steps = 40;
        // The axes widened once, and the point summed axis by axis in the loops that vary each term: the
        // same sums in the same order as adding all three terms per point.
        const SVec3DD pAxes[3] = {SVec3DD(p.axes[0]), SVec3DD(p.axes[1]), SVec3DD(p.axes[2])};
        const SVec3DD qAxes[3] = {SVec3DD(q.axes[0]), SVec3DD(q.axes[1]), SVec3DD(q.axes[2])};
        for (int i = 0; i <= steps; ++i)
        {
            SVec3DD alongI = p.center;
            alongI += pAxes[0].scaled((2.0 * i / steps - 1) * p.extents[0]);
            for (int j = 0; j <= steps; ++j)
            {
                SVec3DD alongJ = alongI;
                alongJ += pAxes[1].scaled((2.0 * j / steps - 1) * p.extents[1]);
                for (int k = 0; k <= steps; ++k)
                {
                    SVec3DD point = alongJ;
                    point += pAxes[2].scaled((2.0 * k / steps - 1) * p.extents[2]);
                    const SVec3DD local = point - q.center;
                    bool inside = true;
                    for (int n = 0; n < 3 && inside; ++n)
                    {
                        // The dot product with a unit axis is the coordinate in the frame of q,
                        // and the bound is inclusive, so a point on a face counts as shared.
                        inside = std::fabs(local.dot(qAxes[n])) <= q.extents[n];
                    }
                    if (inside)
                    {
                        return true;
                    }
                }
            }
        }
        // A miss means that no sample fell inside q; a thin overlap between samples can still
        // exist.
        return false;
    };
    EXPECT_EQ(sampledOverlap(left, nearBox), left.intersects(nearBox));
    EXPECT_FALSE(left.intersects(farBox));

    std::mt19937 random(99);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_real_distribution<double> place(-2.5, 2.5);
    for (int i = 0; i < 150; ++i)
    {
        const SOrientedBox3DD p(SVec3DD(0), rotation(unit(random), unit(random), unit(random), unit(random)),
                                SVec3DD(0.5 + 0.5 * (unit(random) + 1), 0.7, 0.4));
        const SOrientedBox3DD q(SVec3DD(place(random), place(random), place(random)),
                                rotation(unit(random), unit(random), unit(random), unit(random)),
                                SVec3DD(0.8, 0.3 + 0.5 * (unit(random) + 1), 0.6));
        // Checked one way, because a shared sample proves overlap while its absence proves
        // nothing. Both argument orders are asked, as the answer must be symmetric.
        if (sampledOverlap(p, q))
        {
            EXPECT_TRUE(p.intersects(q)) << "case " << i;
            EXPECT_TRUE(q.intersects(p)) << "case " << i;
        }
    }
}

TEST(GeometryGJK, SubsetsOfTheSimplex)
{
    SGJKSimplex simplex;
    int n = simplex.addPoint(SVec3DD(1, 0, 0));
    EXPECT_EQ(0, n);
    gjkSubsetDeterminants(simplex, n);
    EXPECT_TRUE(gjkClosestSubset(simplex, n));
    // Each slot owns one bit, so slot 0 alone gives 1, and slots 0 and 1 together give 3.
    EXPECT_EQ(1u, simplex.bits);
    EXPECT_EQ(SVec3DD(1, 0, 0), simplex.v);

    n = simplex.addPoint(SVec3DD(-1, 1, 0));
    EXPECT_EQ(1, n);
    gjkSubsetDeterminants(simplex, n);
    // The first index is the bit set of the subset, the second the slot weighed. Slot 0 gets
    // p1.(p1 - p0) = 2 + 1 = 3 and slot 1 gets p0.(p0 - p1) = 1 + 1 = 2, so v = (3 * p0 + 2 * p1)
    // / 5 = (0.2, 0.4, 0).
    EXPECT_EQ(3.0, simplex.det[3][0]);
    EXPECT_EQ(2.0, simplex.det[3][1]);
    EXPECT_TRUE(gjkClosestSubset(simplex, n));
    EXPECT_EQ(3u, simplex.bits);
    EXPECT_DOUBLE_EQ(0.2, simplex.v.x);
    EXPECT_DOUBLE_EQ(0.4, simplex.v.y);
    EXPECT_EQ(0.0, simplex.v.z);
    // The largest squared length among the held points: 1 for the first, 2 for the second.
    EXPECT_EQ(2.0, simplex.maxNorm2);
}

TEST(GeometryGJK, FaceThenTetrahedronAroundTheOrigin)
{
    SGJKSimplex simplex;
    // The first three points form a triangle in the plane z = 1, and the fourth lies opposite it,
    // so the tetrahedron encloses the origin.
    const SVec3DD points[4] = {SVec3DD(-1, -1, 1), SVec3DD(1, -1, 1), SVec3DD(0, 1, 1), SVec3DD(0, 0, -1)};
    for (int i = 0; i < 3; ++i)
    {
        const int n = simplex.addPoint(points[i]);
        gjkSubsetDeterminants(simplex, n);
        ASSERT_TRUE(gjkClosestSubset(simplex, n));
    }
    // The origin projects inside the triangle: the face is the closest subset.
    EXPECT_EQ(7u, simplex.bits);
    EXPECT_NEAR(0.0, simplex.v.x, 1e-12);
    EXPECT_NEAR(0.0, simplex.v.y, 1e-12);
    EXPECT_NEAR(1.0, simplex.v.z, 1e-12);
    EXPECT_EQ(3.0, simplex.maxNorm2);

    const int n = simplex.addPoint(points[3]);
    EXPECT_EQ(3, n);
    gjkSubsetDeterminants(simplex, n);
    ASSERT_TRUE(gjkClosestSubset(simplex, n));
    // With four slots in use the origin is a blend of them all: half the apex plus half the face
    // point (0, 0, 1) is zero.
    EXPECT_EQ(15u, simplex.bits);
    EXPECT_NEAR(0.0, simplex.v.length(), 1e-12);

    // A new point farther from the origin than the current edge: every subset holding it is invalid,
    // so the step fails and leaves the simplex alone.
    SGJKSimplex edge;
    for (const SVec3DD& p : {SVec3DD(2, -1, 0), SVec3DD(2, 1, 0)})
    {
        const int slot = edge.addPoint(p);
        gjkSubsetDeterminants(edge, slot);
        ASSERT_TRUE(gjkClosestSubset(edge, slot));
    }
    // The closest point of the edge is its middle, (2, 0, 0), and (5, 0, 0) lies behind it as seen
    // from the origin, so it cannot bring the simplex nearer.
    const int slot = edge.addPoint(SVec3DD(5, 0, 0));
    gjkSubsetDeterminants(edge, slot);
    EXPECT_FALSE(gjkClosestSubset(edge, slot));
    EXPECT_EQ(3u, edge.bits);
    EXPECT_EQ(SVec3DD(2, 0, 0), edge.v);
}
