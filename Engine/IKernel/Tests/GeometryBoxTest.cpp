/*
 * Pins down the results of the box, plane and sphere code in double and float precision: how an
 * empty box is marked, how corners and child boxes are numbered, and what the intersection,
 * transform and merge functions return at their limits. The tests use small boxes with simple
 * corners, so expected values can be worked out by hand and compared exactly, with a tolerance
 * where roots or divisions may round. Result codes and array orders are checked as plain numbers,
 * so a change of either shows up here.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SPlane3DF.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace Orvane::Engine;

namespace
{
    SBox3DD cube(double low, double high)
    {
        return SBox3DD(SVec3DD(low), SVec3DD(high));
    }

    void expectBox(const SVec3DD& min, const SVec3DD& max, const SBox3DD& box)
    {
        EXPECT_EQ(min, box.min);
        EXPECT_EQ(max, box.max);
    }
} // namespace

TEST(GeometryBox, EmptyMarkerAndExtend)
{
    SBox3DD box(SVec3DD(0, 0, 0), SVec3DD(1, 1, 1));
    EXPECT_FALSE(box.isEmpty());
    box.setEmpty();
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(99999999999.0, box.min.y);
    EXPECT_EQ(-99999999999.0, box.max.z);
    // The empty box has min above max, 99999999999 against -99999999999, so taking the smaller and
    // the larger value per axis makes the first point both corners.
    box.extend(SVec3DD(1, 2, 3));
    EXPECT_FALSE(box.isEmpty());
    expectBox(SVec3DD(1, 2, 3), SVec3DD(1, 2, 3), box);

    // Only min.x is tested, against a threshold one below the marker; not-a-number counts as empty.
    EXPECT_TRUE(SBox3DD(SVec3DD(99999999998.0, 0, 0), SVec3DD(0)).isEmpty());
    EXPECT_FALSE(SBox3DD(SVec3DD(99999999997.0, 0, 0), SVec3DD(0)).isEmpty());
    EXPECT_TRUE(SBox3DD(SVec3DD(std::nan(""), 0, 0), SVec3DD(0)).isEmpty());
    EXPECT_FALSE(SBox3DD::Infinite.isEmpty());

    SBox3DF narrow;
    EXPECT_TRUE(narrow.isEmpty());
    // Floats near this size lie 8192 apart, and 99999997952 is the nearest to 99999999999. The
    // threshold one lower rounds to the same float, so a box converted from double precision must
    // still count as empty.
    EXPECT_EQ(99999997952.0f, narrow.min.x);
    EXPECT_TRUE(SBox3DF(SBox3DD()).isEmpty());
    EXPECT_EQ(SVec3DD(2, 2, 2), SBox3DD(SBox3DF(cube(1, 3))).getCenter());
    EXPECT_EQ(2.0f, SBox3DF(cube(1, 3)).getSize().y);
}

TEST(GeometryBox, CornersAndSplitOrder)
{
    SVec3DD corners[8];
    SBox3DD(SVec3DD(0, 0, 0), SVec3DD(1, 2, 3)).getCorners(corners);
    EXPECT_EQ(SVec3DD(1, 0, 3), corners[2]);
    EXPECT_EQ(SVec3DD(0, 2, 0), corners[4]);
    EXPECT_EQ(SVec3DD(0, 2, 3), corners[7]);

    SBox3DD children[8];
    cube(0, 2).split(SVec3DD(1, 1, 1), children);
    // In the child index, 1 stands for the upper half in x, 2 for z and 4 for y, so child 3 is
    // upper in x and z. The corners above are numbered differently: corner 7 has the low x.
    expectBox(SVec3DD(0, 0, 0), SVec3DD(1, 1, 1), children[0]);
    expectBox(SVec3DD(1, 0, 0), SVec3DD(2, 1, 1), children[1]);
    expectBox(SVec3DD(1, 0, 1), SVec3DD(2, 1, 2), children[3]);
    expectBox(SVec3DD(0, 1, 0), SVec3DD(1, 2, 1), children[4]);
    expectBox(SVec3DD(1, 1, 1), SVec3DD(2, 2, 2), children[7]);

    // On the boundary is allowed.
    cube(0, 2).split(SVec3DD(2, 0, 1), children);
    expectBox(SVec3DD(2, 0, 1), SVec3DD(2, 2, 2), children[7]);
}

TEST(GeometryBox, SplitOutsideLogsAndThrows)
{
    Orvane::Engine::Testing::CLogCapture log;
    SBox3DD children[8];
    children[0] = cube(5, 6);
    try
    {
        cube(0, 2).split(SVec3DD(3, 1, 1), children);
        FAIL() << "expected an exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ("Splitting point is not in box\n", e.getMessage().getBuffer());
        EXPECT_STREQ("Maths/3D/SBox3DD", e.getSourceFile().getBuffer());
    }
    const std::string text = log.read();
    EXPECT_NE(std::string::npos, text.find("Split Box: 0.000 0.000 0.000 -> 2.000 2.000 2.000\n"));
    EXPECT_NE(std::string::npos, text.find("At: 3.000 1.000 1.000\n"));
    expectBox(SVec3DD(5), SVec3DD(6), children[0]);
}

TEST(GeometryBox, TestBoxAndClassifyPlane)
{
    const SBox3DD unit = cube(0, 1);
    struct SCase
    {
        SBox3DD other;
        int expected;
    };
    // The codes are 0 for disjoint, 1 for the other box lying inside this one and 2 for other
    // contact, including the other box containing this one.
    const SCase cases[] = {
        {cube(1, 2), 2},     // touching is not disjoint
        {cube(0.2, 0.8), 1}, // inside
        {unit, 1},           // itself
        {cube(2, 3), 0},
        {SBox3DD(SVec3DD(0.2, -1, 0.2), SVec3DD(0.8, 0.5, 0.8)), 2}, // out on y only
        {SBox3DD(SVec3DD(-1, 0.2, 0.2), SVec3DD(0.5, 0.8, 0.8)), 2}, // out on x only
        {cube(-1, 2), 2},                                            // contains this box
    };
    for (const SCase& item : cases)
    {
        EXPECT_EQ(item.expected, unit.testBox(item.other)) << item.other.min.x << ".." << item.other.max.y;
    }

    // The signed distance is the dot product of normal and point, plus d. Over the unit cube x - 2
    // runs from -2 to -1, wholly negative, which gives 1; x + 1 is wholly positive and gives 0; x
    // - 0.5 changes sign and gives 2.
    EXPECT_EQ(1, unit.classifyPlane(SPlane3DD(SVec3DD(1, 0, 0), -2)));
    EXPECT_EQ(0, unit.classifyPlane(SPlane3DD(SVec3DD(1, 0, 0), 1)));
    EXPECT_EQ(2, unit.classifyPlane(SPlane3DD(SVec3DD(1, 0, 0), -0.5)));
    // Negative normals pick the opposite corners; touching counts as straddling.
    EXPECT_EQ(0, unit.classifyPlane(SPlane3DD(SVec3DD(0, -1, 0), 1.5)));
    EXPECT_EQ(2, unit.classifyPlane(SPlane3DD(SVec3DD(0, -1, 0), 0)));
    EXPECT_EQ(1, unit.classifyPlane(SPlane3DD(SVec3DD(0, -1, 0), -1.5)));

    // The nearest box point (1, 1, 1) is exactly 1 away, so touching counts. In the next line the
    // distance is the square root of 2, about 1.414, just beyond 1.4.
    EXPECT_TRUE(unit.intersectsSphere(SSphere3DD(SVec3DD(2, 1, 1), 1.0)));
    EXPECT_FALSE(unit.intersectsSphere(SSphere3DD(SVec3DD(2, 2, 1), 1.4)));
    EXPECT_TRUE(unit.intersectsSphere(SSphere3DD(SVec3DD(0.5), 0.01)));
}

TEST(GeometryBox, RayTests)
{
    const SBox3DD unit = cube(0, 1);
    SVec3DD entry;
    EXPECT_TRUE(unit.intersectRayPoint(SVec3DD(-1, 0.5, 0.5), SVec3DD(1, 0, 0), &entry));
    EXPECT_EQ(SVec3DD(0, 0.5, 0.5), entry);
    EXPECT_TRUE(unit.intersectRayPoint(SVec3DD(0.3, 0.4, 0.5), SVec3DD(1, 0, 0), &entry));
    EXPECT_EQ(SVec3DD(0.3, 0.4, 0.5), entry);
    EXPECT_FALSE(unit.intersectRayPoint(SVec3DD(-1, 0.5, 0.5), SVec3DD(0, 1, 0), &entry));
    EXPECT_FALSE(unit.intersectRayPoint(SVec3DD(-1, 0.5, 0.5), SVec3DD(-1, 0, 0), nullptr));
    // The chosen plane's hit must lie within the other slabs.
    EXPECT_FALSE(unit.intersectRayPoint(SVec3DD(-1, 0.5, 0.5), SVec3DD(1, 2, 0), nullptr));
    EXPECT_TRUE(unit.intersectRayPoint(SVec3DD(2, 2, 0.5), SVec3DD(-1, -1.5, 0), &entry));
    EXPECT_EQ(SVec3DD(1, 0.5, 0.5), entry); // x has the largest t (1 against 2/3 for y)
    EXPECT_FALSE(SBox3DD().intersectRayPoint(SVec3DD(0), SVec3DD(1, 0, 0), nullptr));

    EXPECT_TRUE(unit.intersectRay({SVec3DD(-1, 0.5, 0.5), SVec3DD(1, 0, 0)}));
    EXPECT_TRUE(unit.intersectRay({SVec3DD(0.5, 0.5, 0.5), SVec3DD(0, 0, -1)}));
    EXPECT_FALSE(unit.intersectRay({SVec3DD(2, 0.5, 0.5), SVec3DD(1, 0, 0)}));
    // Grazing an edge: entry equals exit, a miss.
    EXPECT_FALSE(unit.intersectRay({SVec3DD(-1, 1, 0.5), SVec3DD(1, -1, 0)}));
    EXPECT_FALSE(SBox3DD().intersectRay({SVec3DD(0), SVec3DD(1, 0, 0)}));

    float in = 0;
    float out = 0;
    const SBox3DF unitF(unit);
    // The distances are multiples of the direction vector, not lengths: -1 + 2t reaches 0 at t =
    // 0.5 and 1 at t = 1.
    EXPECT_TRUE(unitF.intersectRay({SVec3DF(-1, 0.5f, 0.5f), SVec3DF(2, 0, 0)}, in, out));
    EXPECT_EQ(0.5f, in);
    EXPECT_EQ(1.0f, out);
    // Behind the origin still reports the distances; the caller rejects exit < 0.
    EXPECT_TRUE(unitF.intersectRay({SVec3DF(3, 0.5f, 0.5f), SVec3DF(1, 0, 0)}, in, out));
    EXPECT_EQ(-3.0f, in);
    EXPECT_EQ(-2.0f, out);
    EXPECT_FALSE(SBox3DF().intersectRay({SVec3DF(0, 0, 0), SVec3DF(1, 0, 0)}, in, out));
}

TEST(GeometryBox, Transformed)
{
    // 90 degrees about z (row-vector), then a move by (5, 0, 0).
    SMatrix44D m;
    m(0, 0) = 0;
    m(0, 1) = 1;
    m(1, 0) = -1;
    m(1, 1) = 0;
    m.setRow(3, SVec3DD(5, 0, 0));
    // With row vectors the new x is 5 - y and the new y is x, so the range 0..1 becomes 4..5 in x
    // and stays 0..1 in y.
    const SBox3DD moved = cube(0, 1).transformed(m);
    expectBox(SVec3DD(4, 0, 0), SVec3DD(5, 1, 1), moved);

    const SBox3DD empty;
    // An empty box comes back unchanged. Enclosing the transformed corners of the marker values
    // would turn them into a huge box that no longer counts as empty.
    const SBox3DD still = empty.transformed(m);
    EXPECT_TRUE(still.isEmpty());
    expectBox(empty.min, empty.max, still);

    // A rotation by 45 degrees grows the box to the enclosing one.
    const double c = std::sqrt(0.5);
    SMatrix44D r;
    r(0, 0) = c;
    r(0, 1) = c;
    r(1, 0) = -c;
    r(1, 1) = c;
    // The new x, c * (x - y), is smallest at the corner (-1, 1) with -2c, about -1.414; the new y,
    // c * (x + y), is largest at (1, 1).
    const SBox3DD grown = cube(-1, 1).transformed(r);
    EXPECT_NEAR(-2 * c, grown.min.x, 1e-12);
    EXPECT_NEAR(2 * c, grown.max.y, 1e-12);
    EXPECT_EQ(1.0, grown.max.z);
}

TEST(GeometryBox, MergeSizeSphereOfABoxAndPlaneServices)
{
    const SBox3DD empty;
    const struct
    {
        const char* what;
        SBox3DD box;
        SBox3DD other;
        SBox3DD expected;
    } merges[] = {
        {"empty with empty", empty, empty, empty},
        {"empty takes the other", empty, cube(1, 2), cube(1, 2)},
        {"an empty other changes nothing", cube(1, 2), empty, cube(1, 2)},
        {"overlap", SBox3DD(SVec3DD(0, 5, -1), SVec3DD(2, 6, 1)), SBox3DD(SVec3DD(1, -5, 0), SVec3DD(3, 0, 4)),
         SBox3DD(SVec3DD(0, -5, -1), SVec3DD(3, 6, 4))},
    };
    for (const auto& entry : merges)
    {
        SBox3DD merged = entry.box;
        merged.merge(entry.other);
        EXPECT_EQ(entry.expected.isEmpty(), merged.isEmpty()) << entry.what;
        if (!entry.expected.isEmpty())
        {
            EXPECT_EQ(entry.expected.min, merged.min) << entry.what;
            EXPECT_EQ(entry.expected.max, merged.max) << entry.what;
        }
        SBox3DD extended = entry.box;
        extended.extend(entry.other);
        EXPECT_EQ(merged.min.x, extended.min.x) << entry.what;
    }
    EXPECT_EQ(SVec3DD(2, 1, 5), SBox3DD(SVec3DD(-1, 0, -2), SVec3DD(1, 1, 3)).getSize());

    const SSphere3DD sphere = SSphere3DD::fromBox(SBox3DD(SVec3DD(-1, 0, 2), SVec3DD(1, 4, 6)));
    EXPECT_EQ(SVec3DD(0, 2, 4), sphere.center);
    // Half the box measures 1, 2 and 2, and the sphere reaches the corners: the root of 1 + 4 + 4
    // is 3.
    EXPECT_DOUBLE_EQ(3.0, sphere.radius);
    const SSphere3DD none = SSphere3DD::fromBox(empty);
    EXPECT_EQ(SVec3DD(0, 0, 0), none.center);
    EXPECT_EQ(-1.0, none.radius);

    // The plane z = 2 with an unnormalised normal: projection still lands on the plane.
    const SPlane3DD plane = SPlane3DD::fromNormalAndPoint(SVec3DD(0, 0, 1), SVec3DD(5, -3, 2));
    EXPECT_EQ(-2.0, plane.d);
    EXPECT_EQ(SVec3DD(1, 1, 2), plane.projectPoint(SVec3DD(1, 1, 7)));
    const SPlane3DD tilted = SPlane3DD::fromNormalAndPoint(SVec3DD(1, 1, 0), SVec3DD(1, 0, 0));
    // A normal that is not of unit length still projects onto the plane, along the normal.
    const SVec3DD foot = tilted.projectPoint(SVec3DD(3, 4, 5));
    EXPECT_NEAR(0.0, tilted.distance(foot), 1e-12);
    EXPECT_NEAR(0.0, (SVec3DD(3, 4, 5) - foot).cross(tilted.normal).length(), 1e-12);
    // A zero normal has no direction to project along and a squared length of 0, so the point
    // comes back unchanged.
    EXPECT_EQ(SVec3DD(3, 4, 5), SPlane3DD(SVec3DD(0, 0, 0), 1.0).projectPoint(SVec3DD(3, 4, 5)));
    const SPlane3DF flat = SPlane3DF::fromNormalAndPoint(SVec3DF(0, 2, 0), SVec3DF(9, 1, 9));
    EXPECT_EQ(-2.0f, flat.m_distance);
    // The normal keeps its length 2, so the result is 2 * 3 - 2 = 4, twice the true distance.
    EXPECT_EQ(4.0f, flat.distance(SVec3DF(0, 3, 0)));
    EXPECT_EQ(-2.0f, flat.distance(SVec3DF(0, 0, 0)));
}
