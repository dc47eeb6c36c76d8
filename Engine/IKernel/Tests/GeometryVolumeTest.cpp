/*
 * Checks the sphere, box and plane volumes: overlap, classification, ray hits, point containment,
 * transforms and the empty and infinite states. Classification answers with a code: for solid
 * volumes, 0 means the argument is apart from the volume, 1 that it lies wholly within, and 2 that
 * it is partly in or reaches beyond. Against a plane the code tells the side instead: 0 for the
 * positive side, 1 for the negative, 2 for both. The volumes treat exact contact differently,
 * which many of the cases pin down. Unsupported pairs must throw.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "IKernel/Maths/3D/CPlaneVolume.h"
#include "IKernel/Maths/3D/CSphereVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace Orvane::Engine;

namespace
{
    CSphereVolume sphere(const SVec3DD& center, double radius)
    {
        return CSphereVolume(SSphere3DD(center, radius));
    }

    CBoxVolume box(const SVec3DD& min, const SVec3DD& max)
    {
        return CBoxVolume(SBox3DD(min, max));
    }

    // A volume of a type the engine does not know.
    class CStrangeVolume : public CSphereVolume
    {
    public:
        // The object is a sphere in every other way, so a rejection can come just from the type
        // value.
        TVolumeType getType() const override { return static_cast<TVolumeType>(9); }
    };
} // namespace

TEST(GeometryVolume, Spheres)
{
    const CSphereVolume a = sphere(SVec3DD(0), 1);
    // The centres are 2 apart and the radii add up to 2: the comparison is strict, so bare contact
    // is no overlap.
    EXPECT_FALSE(a.intersects(sphere(SVec3DD(2, 0, 0), 1))); // touching
    EXPECT_TRUE(a.intersects(sphere(SVec3DD(1.9, 0, 0), 1)));

    const CSphereVolume big = sphere(SVec3DD(0), 3);
    // Inner contact counts as inside: 2 + 1 = 3 equals the big radius. At 2.5 the far side reaches
    // 3.5 and sticks out, and at 4.5 the gap exceeds 3 + 1.
    EXPECT_EQ(1, big.classify(sphere(SVec3DD(2, 0, 0), 1)));
    EXPECT_EQ(2, big.classify(sphere(SVec3DD(2.5, 0, 0), 1)));
    EXPECT_EQ(0, big.classify(sphere(SVec3DD(4.5, 0, 0), 1)));

    EXPECT_EQ(2, a.classifyPlane(SPlane3DD(SVec3DD(1, 0, 0), 0)));
    // The plane is x + 2 = 0, so the centre lies 2 on the positive side, more than the radius.
    // With d = -2 it lies as far on the negative side.
    EXPECT_EQ(0, a.classifyPlane(SPlane3DD(SVec3DD(1, 0, 0), 2)));
    EXPECT_EQ(1, a.classifyPlane(SPlane3DD(SVec3DD(1, 0, 0), -2)));

    double distance = -1;
    EXPECT_TRUE(a.intersectsRay({SVec3DD(0.5, 0, 0), SVec3DD(1, 0, 0)}, distance));
    // A start inside the sphere is a hit at distance 0.
    EXPECT_EQ(0.0, distance);
    EXPECT_FALSE(a.intersectsRay({SVec3DD(3, 0, 0), SVec3DD(1, 0, 0)}, distance));
    EXPECT_TRUE(a.intersectsRay({SVec3DD(3, 0, 0), SVec3DD(-1, 0, 0)}, distance));
    EXPECT_EQ(2.0, distance);

    EXPECT_TRUE(a.containsPoint(SVec3DD(0.5, 0.5, 0.5)));
    EXPECT_FALSE(a.containsPoint(SVec3DD(1, 0, 0))); // strict
    // The nearest box point, (1, 0, 0), is exactly one radius away and counts as a hit, unlike
    // contact between two spheres. The next box has its nearest corner at squared distance 3 *
    // 0.64 = 1.92, beyond 1.
    EXPECT_TRUE(a.intersects(box(SVec3DD(1, -1, -1), SVec3DD(2, 1, 1))));
    EXPECT_FALSE(a.intersects(box(SVec3DD(0.8, 0.8, 0.8), SVec3DD(2, 2, 2))));
    // The farthest corner is sqrt(3), about 1.73, from the centre: within radius 3 here, but
    // outside radius 1 in the following line.
    EXPECT_EQ(1, big.classify(box(SVec3DD(-1), SVec3DD(1))));
    EXPECT_EQ(2, a.classify(box(SVec3DD(-1), SVec3DD(1))));
    EXPECT_EQ(0, a.classify(box(SVec3DD(2), SVec3DD(3))));

    // Works on a copy, as a is used again below.
    CSphereVolume moved = a;
    SMatrix44D m;
    m(0, 0) = 3; // scaling does not change the radius
    m.setRow(3, SVec3DD(1, 2, 3));
    moved.transform(m);
    EXPECT_EQ(SVec3DD(1, 2, 3), moved.getCenter());
    EXPECT_EQ(1.0, moved.m_sphere.radius);
    moved.transform(SMatrix44F::translation(SVec3DF(1, 0, 0)));
    EXPECT_EQ(SVec3DD(2, 2, 3), moved.getCenter());

    // A zero radius and a default-constructed sphere both count as empty.
    EXPECT_TRUE(sphere(SVec3DD(0), 0).isEmpty());
    EXPECT_TRUE(CSphereVolume().isEmpty());
    EXPECT_FALSE(a.isEmpty());
    EXPECT_TRUE(CSphereVolume(SSphere3DD::Infinite).isInfinite());
    EXPECT_FALSE(a.isInfinite());
    EXPECT_EQ(TVolumeType::Sphere, a.getType());
}

TEST(GeometryVolume, Boxes)
{
    const CBoxVolume unit = box(SVec3DD(0), SVec3DD(1));
    EXPECT_FALSE(unit.intersects(box(SVec3DD(1), SVec3DD(2)))); // touching
    EXPECT_TRUE(unit.intersects(box(SVec3DD(0.9), SVec3DD(2))));
    // Faces belong to the box, whereas the sphere leaves its surface out.
    EXPECT_TRUE(unit.containsPoint(SVec3DD(1, 1, 1)));
    EXPECT_FALSE(unit.containsPoint(SVec3DD(1, 1, 1.01)));
    EXPECT_EQ(1, unit.classify(box(SVec3DD(0.2), SVec3DD(0.8))));

    const CBoxVolume ten = box(SVec3DD(0), SVec3DD(10));
    struct SCase
    {
        SVec3DD center;
        double radius;
        int expected;
    };
    // The box spans 0 to 10. Radius 6 around the middle pokes through the faces; a centre at x =
    // 20 is 10 away from the box, beyond radius 1; at x = 10.5 the gap of 0.5 is smaller than the
    // radius, so the sphere straddles the face.
    const SCase cases[] = {
        {SVec3DD(5), 1, 1}, {SVec3DD(5), 5, 1}, // touching the faces from inside
        {SVec3DD(5), 6, 2}, {SVec3DD(20, 5, 5), 1, 0}, {SVec3DD(10.5, 5, 5), 1, 2},
    };
    for (const SCase& item : cases)
    {
        EXPECT_EQ(item.expected, ten.classify(sphere(item.center, item.radius))) << item.radius;
    }
    // The box has no thickness in z, and even a point-sized sphere in its middle is reported as 2,
    // not 1.
    EXPECT_EQ(2, box(SVec3DD(0, 0, 5), SVec3DD(10, 10, 5)).classifySphere(SSphere3DD(SVec3DD(5), 0)));

    // A marker value: the box reports the hit without writing a distance, so callers cannot read
    // one from it as they can with a sphere.
    double distance = 42;
    EXPECT_TRUE(unit.intersectsRay({SVec3DD(-1, 0.5, 0.5), SVec3DD(1, 0, 0)}, distance));
    EXPECT_EQ(42.0, distance); // left as the caller set it

    CBoxVolume moved = unit;
    moved.transform(SMatrix44F::translation(SVec3DF(1, 2, 3)));
    EXPECT_EQ(SVec3DD(1.5, 2.5, 3.5), moved.getCenter());
    CBoxVolume empty;
    EXPECT_TRUE(empty.isEmpty());
    // Moving an empty box must not turn it into one with content.
    empty.transform(SMatrix44D::makeTranslation(SVec3DD(1, 2, 3)));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isInfinite());
    EXPECT_FALSE(unit.isInfinite());
    EXPECT_TRUE(CBoxVolume(SBox3DD::Infinite).isInfinite());
    EXPECT_EQ(TVolumeType::Box, unit.getType());
}

TEST(GeometryVolume, PlaneHalfSpace)
{
    const CPlaneVolume ground(SPlane3DD(SVec3DD(0, 1, 0), 0));
    // Point containment answers for the plane surface alone: y = 1 and y = -1e-9 both fail. The
    // sphere and box checks further down treat the volume as the half-space y >= 0.
    EXPECT_TRUE(ground.containsPoint(SVec3DD(5, 0, -3)));
    EXPECT_FALSE(ground.containsPoint(SVec3DD(0, 1, 0)));
    EXPECT_FALSE(ground.containsPoint(SVec3DD(0, -1e-9, 0)));

    double distance = 0;
    EXPECT_TRUE(ground.intersectsRay({SVec3DD(0, 1, 0), SVec3DD(0, -1, 0)}, distance));
    EXPECT_EQ(1.0, distance);
    EXPECT_FALSE(ground.intersectsRay({SVec3DD(0, -1, 0), SVec3DD(0, -1, 0)}, distance));
    // The signed distance is stored even on a miss: from y = -1 heading down, the plane lies 1
    // behind the start. A parallel ray stores 0.
    EXPECT_EQ(-1.0, distance);
    EXPECT_FALSE(ground.intersectsRay({SVec3DD(0, 1, 0), SVec3DD(1, 0, 0)}, distance));
    EXPECT_EQ(0.0, distance);
    // The plane is 1e-7 behind the start, which falls within a small tolerance: it counts as a hit
    // and the distance is raised to 0.
    EXPECT_TRUE(ground.intersectsRay({SVec3DD(0, -1e-7, 0), SVec3DD(0, -1, 0)}, distance));
    EXPECT_EQ(0.0, distance);

    // The sphere reaches up to y = -0.5 + 1 = 0.5 and so enters y >= 0; the one centred at y = -2
    // stops at -1.
    EXPECT_TRUE(ground.intersectsSphere(SSphere3DD(SVec3DD(0, -0.5, 0), 1)));
    EXPECT_FALSE(ground.intersectsSphere(SSphere3DD(SVec3DD(0, -2, 0), 1)));
    // The top face lies exactly on y = 0, and contact is enough here.
    EXPECT_TRUE(ground.intersectsBox(SBox3DD(SVec3DD(0, -2, 0), SVec3DD(1, 0, 1))));
    EXPECT_FALSE(ground.intersectsBox(SBox3DD(SVec3DD(0, -2, 0), SVec3DD(1, -1, 1))));

    // Its own classifications are not supported, but classifying it as an argument is.
    for (int which = 0; which < 3; ++which)
    {
        try
        {
            if (which == 0)
            {
                ground.classifySphere(SSphere3DD(SVec3DD(0), 1));
            }
            else if (which == 1)
            {
                ground.classifyBox(SBox3DD(SVec3DD(0), SVec3DD(1)));
            }
            else
            {
                ground.classify(CPerspectiveFrustum());
            }
            // FAIL returns from the test function, so a call that does not throw ends the test
            // before the remaining calls run.
            FAIL() << "expected an exception";
        }
        catch (const CNotSupportedException& e)
        {
            EXPECT_STREQ("Operation not supported yet\n", e.getMessage().getBuffer());
            EXPECT_STREQ("Maths/3D/CPlaneVolume", e.getSourceFile().getBuffer());
        }
    }
    // The sphere spans both sides of the ground, and at y = -3 it lies wholly below, clear of the
    // half-space.
    EXPECT_EQ(2, sphere(SVec3DD(0), 1).classify(ground));
    EXPECT_EQ(0, sphere(SVec3DD(0, -3, 0), 1).classify(ground));
    EXPECT_EQ(2, box(SVec3DD(-1), SVec3DD(1)).classify(ground));

    EXPECT_TRUE(ground.isInfinite());
    EXPECT_FALSE(ground.isEmpty());
    // An endless volume has no middle; the point of the plane nearest the origin stands in, and y
    // - 4 = 0 gives (0, 4, 0).
    EXPECT_EQ(SVec3DD(0, 4, 0), CPlaneVolume(SPlane3DD(SVec3DD(0, 1, 0), -4)).getCenter());

    CPlaneVolume moved = ground;
    moved.transform(SMatrix44D::makeTranslation(SVec3DD(0, 3, 0)));
    EXPECT_TRUE(moved.containsPoint(SVec3DD(7, 3, 1)));
}

TEST(GeometryVolume, PlaneAgainstParallelPlanes)
{
    // Two half-spaces bounded by parallel planes: y >= 0 against other planes.
    const CPlaneVolume up(SPlane3DD(SVec3DD(0, 1, 0), 0));
    struct SCase
    {
        SPlane3DD other;
        int expected;
        const char* what;
    };
    // The code follows from the range the other plane's distance takes over y >= 0. For y + 1 it
    // starts at 1 and grows, so 0; for -y - 1 it starts at -1 and falls, so 1; for y - 1 it
    // changes sign, so 2. The same plane starts at exactly 0, which counts as touching, so 2. The
    // normal of length 2 shows that parallelism must not depend on unit length.
    const SCase cases[] = {
        {SPlane3DD(SVec3DD(1, 0, 0), 0), 2, "crossing planes"},
        {SPlane3DD(SVec3DD(0, 1, 0), 1), 0, "y >= 0 lies wholly where y + 1 > 0"},
        {SPlane3DD(SVec3DD(0, 1, 0), -1), 2, "y >= 0 reaches both sides of y = 1"},
        {SPlane3DD(SVec3DD(0, 1, 0), 0), 2, "the same plane"},
        {SPlane3DD(SVec3DD(0, -1, 0), -1), 1, "y >= 0 lies wholly where -y - 1 < 0"},
        {SPlane3DD(SVec3DD(0, -1, 0), 1), 2, "y >= 0 reaches both sides of y = 1 from below"},
        {SPlane3DD(SVec3DD(0, 2, 0), 1), 0, "unnormalised normal"},
    };
    for (const SCase& item : cases)
    {
        EXPECT_EQ(item.expected, up.classifyPlane(item.other)) << item.what;
    }
    // Half-spaces facing the same way always meet.
    EXPECT_TRUE(up.intersects(CPlaneVolume(SPlane3DD(SVec3DD(0, 1, 0), -5))));
    EXPECT_TRUE(CPlaneVolume(SPlane3DD(SVec3DD(0, 1, 0), -5)).intersects(up));
    // Facing each other with a gap: y >= 0 and y <= -1 do not.
    EXPECT_FALSE(up.intersects(CPlaneVolume(SPlane3DD(SVec3DD(0, -1, 0), -1))));
}

TEST(GeometryVolume, UnknownTypesAreRejected)
{
    const CStrangeVolume strange;
    const CSphereVolume a = sphere(SVec3DD(0), 1);
    try
    {
        // Here the unknown volume is the argument, so the known sphere has to recognise its type
        // value. The source name checked below places the throw in the shared volume code, not in
        // the sphere.
        a.intersects(strange);
        FAIL() << "expected an exception";
    }
    catch (const CNotSupportedException& e)
    {
        EXPECT_STREQ("This volume type isn't supported\n", e.getMessage().getBuffer());
        EXPECT_STREQ("Maths/3D/CVolume", e.getSourceFile().getBuffer());
    }
    EXPECT_THROW(a.classify(strange), CNotSupportedException);
}
