/*
 * Checks the perspective, orthographic and custom frustums against geometry worked out by hand.
 * The perspective tests start from makeFrustum, at the origin and looking along +z, so that
 * corners, planes and distances follow from simple numbers. Setters leave the geometry marked for
 * an update and the next read rebuilds it, which is why setters, transforms, copies and reads are
 * mixed on purpose. Containment results are 0 for outside, 1 for wholly inside and 2 for partly
 * inside; classifyPlane uses the same numbers for the sides of a plane.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CCustomFrustum.h"
#include "IKernel/Maths/3D/COrthoFrustum.h"
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "IKernel/Maths/3D/CPlaneVolume.h"
#include "IKernel/Maths/3D/CSphereVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Orvane::Engine;

namespace
{
    const double Pi = std::numbers::pi;
    // About 0.707. The perspective frustum's near plane is expected at this depth, not at the 1
    // passed to setNear, while its far plane stays at exactly 10.
    const double NearZ = std::cos(Pi / 4);

    // With a field of view of 90 degrees and aspect 1, the half width at depth z is z * tan(45
    // degrees) = z, so the far corners lie at x and y of plus or minus 10.
    CPerspectiveFrustum makeFrustum()
    {
        CPerspectiveFrustum frustum;
        frustum.setFieldOfView(Pi / 2);
        frustum.setAspectRatio(1);
        frustum.setNear(1);
        frustum.setFar(10);
        return frustum;
    }

    // The default tolerance suits pure double arithmetic. Tests that pass through float matrices
    // give a looser one, from 1e-6 to 1e-4, because the rounding of float sines and projections
    // exceeds 1e-9.
    void expectNear(const SVec3DD& expected, const SVec3DD& actual, double tolerance = 1e-9)
    {
        EXPECT_NEAR(expected.x, actual.x, tolerance);
        EXPECT_NEAR(expected.y, actual.y, tolerance);
        EXPECT_NEAR(expected.z, actual.z, tolerance);
    }
} // namespace

TEST(Frustum, PerspectiveGeometry)
{
    const CPerspectiveFrustum frustum = makeFrustum();
    EXPECT_EQ(TVolumeType::PerspectiveFrustum, frustum.getType());
    expectNear(SVec3DD(-10, 10, 10), frustum.getCorner(5));
    expectNear(SVec3DD(10, -10, 10), frustum.getCorner(7));
    expectNear(SVec3DD(1, 1, NearZ), frustum.getCorner(2));
    // Corner 0 is the frustum's position, not a point of its near face.
    expectNear(SVec3DD(0), frustum.getCorner(0));

    // A plane stores normal and d so that normal * p + d is positive on the inner side: z - 0.707
    // for the near plane and 10 - z for the far one.
    const SPlane3DD& nearPlane = frustum.getPlane(CFrustum::PlaneNear);
    expectNear(SVec3DD(0, 0, 1), nearPlane.normal);
    EXPECT_NEAR(-NearZ, nearPlane.d, 1e-12);
    const SPlane3DD& farPlane = frustum.getPlane(CFrustum::PlaneFar);
    expectNear(SVec3DD(0, 0, -1), farPlane.normal);
    EXPECT_NEAR(10.0, farPlane.d, 1e-12);
    // The side planes face inwards.
    EXPECT_GT(frustum.getPlane(CFrustum::PlaneLeft).normal.x, 0.0);
    EXPECT_LT(frustum.getPlane(CFrustum::PlaneTop).normal.y, 0.0);

    try
    {
        frustum.getCorner(9);
        FAIL() << "expected an exception";
    }
    catch (const CInvalidArgumentException& e)
    {
        EXPECT_STREQ("Invalid frustum corner ID\n", e.getMessage().getBuffer());
        EXPECT_STREQ("Maths/3D/CFrustum", e.getSourceFile().getBuffer());
    }
}

TEST(Frustum, PlanesStayInwardForAMirroredOrientation)
{
    CPerspectiveFrustum frustum = makeFrustum();
    SMatrix44F mirror;
    // Negating one axis reverses handedness, so normals derived from the order of the corners
    // would turn outwards. The point (0, 0, 5) on the axis must still be on the positive side of
    // all six planes.
    mirror(0, 0) = -1;
    frustum.setOrientation(mirror);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_GT(frustum.getPlane(i).distance(SVec3DD(0, 0, 5)), 0.0) << "plane " << i;
    }
    EXPECT_TRUE(frustum.containsPoint(SVec3DD(0.5, 0.5, 5)));
}

TEST(Frustum, PointsSpheresAndBoxes)
{
    const CPerspectiveFrustum frustum = makeFrustum();
    EXPECT_TRUE(frustum.containsPoint(SVec3DD(0, 0, 5)));
    // A point on the right side plane, halfway between a near and a far corner.
    EXPECT_TRUE(frustum.containsPoint(frustum.getCorner(6).scaled(0.5) + frustum.getCorner(2).scaled(0.5)));
    EXPECT_FALSE(frustum.containsPoint(SVec3DD(0, 0, 11)));
    EXPECT_FALSE(frustum.containsPoint(SVec3DD(20, 0, 5)));

    EXPECT_EQ(1, frustum.classifySphere(SSphere3DD(SVec3DD(0, 0, 5), 1)));
    // The far plane is 5 away and is not reached, but the near plane is only about 4.29 away, so
    // the sphere sticks out.
    EXPECT_EQ(2, frustum.classifySphere(SSphere3DD(SVec3DD(0, 0, 5), 4.9)));
    EXPECT_EQ(0, frustum.classifySphere(SSphere3DD(SVec3DD(0, 0, 20), 1)));
    // The centre is 0.5 beyond the far plane, less than the radius of 1; at 11.5 the gap of 1.5
    // exceeds it.
    EXPECT_TRUE(frustum.intersectsSphere(SSphere3DD(SVec3DD(0, 0, 10.5), 1)));
    EXPECT_FALSE(frustum.intersectsSphere(SSphere3DD(SVec3DD(0, 0, 11.5), 1)));

    EXPECT_EQ(1, frustum.classifyBox(SBox3DD(SVec3DD(-1, -1, 4), SVec3DD(1, 1, 6))));
    EXPECT_EQ(2, frustum.classifyBox(SBox3DD(SVec3DD(-1, -1, 9), SVec3DD(1, 1, 11))));
    EXPECT_EQ(0, frustum.classifyBox(SBox3DD(SVec3DD(-1, -1, 11), SVec3DD(1, 1, 12))));
    // The depth is within range, but at z = 3 the frustum is only about 3.2 wide to the right and
    // the box starts at x = 8, so a side plane has to reject it.
    EXPECT_EQ(0, frustum.classifyBox(SBox3DD(SVec3DD(8, -1, 2), SVec3DD(9, 1, 3))));

    // Through the volume interface, both ways round.
    const CSphereVolume ball(SSphere3DD(SVec3DD(0, 0, 5), 1));
    EXPECT_EQ(1, frustum.classify(ball));
    EXPECT_TRUE(ball.intersects(frustum));
    // The result describes the argument relative to the receiver: the ball is wholly inside the
    // frustum, but the frustum is only partly inside the ball.
    EXPECT_EQ(2, ball.classify(frustum));
    EXPECT_EQ(1, CSphereVolume(SSphere3DD(SVec3DD(0, 0, 5), 100)).classify(frustum));
    EXPECT_EQ(0, CSphereVolume(SSphere3DD(SVec3DD(0, 0, -5), 1)).classify(frustum));
    EXPECT_EQ(1, CBoxVolume(SBox3DD(SVec3DD(-11), SVec3DD(11))).classify(frustum));
    EXPECT_EQ(2, CBoxVolume(SBox3DD(SVec3DD(-1), SVec3DD(1, 1, 5))).classify(frustum));
    // This box ends at z = 0 and so touches corner 0, but the volume begins at the near plane, so
    // the result is still outside.
    EXPECT_EQ(0, CBoxVolume(SBox3DD(SVec3DD(-1, -1, -5), SVec3DD(1, 1, 0))).classify(frustum));

    // Here 2 means the plane cuts the frustum, 0 that the frustum is wholly in front of it and 1
    // that it is wholly behind. With d = -11 every point has z - 11 below zero, giving 1.
    EXPECT_EQ(2, frustum.classifyPlane(SPlane3DD(SVec3DD(0, 0, 1), -5)));
    EXPECT_EQ(0, frustum.classifyPlane(SPlane3DD(SVec3DD(0, 0, 1), 0)));
    EXPECT_EQ(1, frustum.classifyPlane(SPlane3DD(SVec3DD(0, 0, 1), -11)));
    EXPECT_TRUE(CPlaneVolume(SPlane3DD(SVec3DD(0, 0, 1), -5)).intersects(frustum));
    EXPECT_FALSE(CPlaneVolume(SPlane3DD(SVec3DD(0, 0, 1), -11)).intersects(frustum));
    // Through the volume interface a plane that misses the frustum is simply outside, so the same
    // plane that gave 1 from classifyPlane gives 0 here.
    EXPECT_EQ(0, frustum.classify(CPlaneVolume(SPlane3DD(SVec3DD(0, 0, 1), -11))));
}

TEST(Frustum, Rays)
{
    const CPerspectiveFrustum frustum = makeFrustum();
    double distance = -1;
    EXPECT_TRUE(frustum.intersectsRay({SVec3DD(0, 0, -5), SVec3DD(0, 0, 1)}, distance));
    EXPECT_NEAR(5 + NearZ, distance, 1e-12);
    // A ray that starts inside hits at distance 0, whatever its direction.
    EXPECT_TRUE(frustum.intersectsRay({SVec3DD(0, 0, 5), SVec3DD(0.6, 0, -0.8)}, distance));
    EXPECT_EQ(0.0, distance);
    EXPECT_FALSE(frustum.intersectsRay({SVec3DD(0, 0, 20), SVec3DD(0, 0, 1)}, distance));
    EXPECT_FALSE(frustum.intersectsRay({SVec3DD(0, 0, -5), SVec3DD(0, 0, -1)}, distance));
    EXPECT_FALSE(frustum.intersectsRay({SVec3DD(50, 0, 5), SVec3DD(0, 1, 0)}, distance)); // parallel, outside
    // From the side, entering through the right plane at x = z.
    EXPECT_TRUE(frustum.intersectsRay({SVec3DD(20, 0, 5), SVec3DD(-1, 0, 0)}, distance));
    // The side plane runs through the near corners at (1, 0.707) and the far corners at (10, 10)
    // in x and z, so at z = 5 it lies near x = 5.16 and the exact distance is about 14.84. The
    // tolerance covers the difference from x = z.
    EXPECT_NEAR(15.0, distance, 0.2);

    expectNear(SVec3DD(0, 0, 1), frustum.genRay(0.5, 0.5));
    // Screen coordinates run from (0, 0) at the bottom left to (1, 1) at the top right.
    expectNear(SVec3DD(-1, -1, 1).normalized(), frustum.genRay(0, 0));
    expectNear(SVec3DD(1, 1, 1).normalized(), frustum.genRay(1, 1));
    SVec3DD quad[4];
    // The depth is used as given: at 2 the half size is 2. Index 0 is the top left and index 2 the
    // bottom right.
    frustum.genQuad(2, quad);
    expectNear(SVec3DD(-2, 2, 2), quad[0]);
    expectNear(SVec3DD(2, -2, 2), quad[2]);
}

TEST(Frustum, FrustumAgainstFrustum)
{
    const CPerspectiveFrustum frustum = makeFrustum();
    const CPerspectiveFrustum same = makeFrustum();
    EXPECT_TRUE(frustum.intersects(same));
    // Containment includes the boundary, so a frustum is inside its equal.
    EXPECT_EQ(1, frustum.classify(same));

    CPerspectiveFrustum beyond = makeFrustum();
    beyond.setPosition(SVec3DD(0, 0, 30));
    EXPECT_FALSE(frustum.intersects(beyond));
    EXPECT_EQ(0, frustum.classify(beyond));

    // Looking back at the first one from in front of it: they overlap partly.
    CPerspectiveFrustum facing = makeFrustum();
    // Turned by half a circle, this one reaches from just under z = 15 back to z = 5, while the
    // first ends at z = 10; they share the depths from 5 to 10.
    facing.setPosition(SVec3DD(0, 0, 15));
    facing.setOrientation(SMatrix44F::rotationY(static_cast<float>(Pi)));
    EXPECT_TRUE(frustum.intersects(facing));
    EXPECT_EQ(2, frustum.classify(facing));

    // A small frustum inside the big one.
    CPerspectiveFrustum inner = makeFrustum();
    inner.setPosition(SVec3DD(0, 0, 3));
    // It ends at z = 3 + 2 = 5 with a half width of 2 * tan(0.15), about 0.3, well within the big
    // one.
    inner.setFar(2);
    inner.setFieldOfView(0.3);
    EXPECT_EQ(1, frustum.classify(inner));
    EXPECT_EQ(2, inner.classify(frustum));

    // Corners that are not numbers end the test instead of looping for ever.
    CPerspectiveFrustum broken = makeFrustum();
    // Ordered comparisons with NaN are false, so the answer must be no intersection whether the
    // broken frustum is the argument or the receiver.
    broken.setPosition(SVec3DD(std::nan(""), 0, 0));
    EXPECT_FALSE(frustum.intersects(broken));
    EXPECT_FALSE(broken.intersects(frustum));

    const COrthoFrustum box;
    EXPECT_TRUE(box.intersects(frustum));
    CPerspectiveFrustum aside = makeFrustum();
    // At the far plane it covers x from 20 to 40 and the other from -10 to 10, so they never meet.
    aside.setPosition(SVec3DD(30, 0, 0));
    EXPECT_FALSE(aside.intersects(frustum));
    EXPECT_FALSE(frustum.intersects(aside));
}

TEST(Frustum, TransformMovesEverythingAndASetterRebuilds)
{
    CPerspectiveFrustum frustum = makeFrustum();
    frustum.transform(SMatrix44D::makeTranslation(SVec3DD(0, 0, 100)));
    expectNear(SVec3DD(0, 0, 100), frustum.getCorner(0));
    expectNear(SVec3DD(-10, 10, 110), frustum.getCorner(5));
    EXPECT_NEAR(110.0, frustum.getPlane(CFrustum::PlaneFar).d, 1e-9);
    EXPECT_EQ(SVec3DD(0, 0, 100), frustum.getCenter());
    EXPECT_TRUE(frustum.containsPoint(SVec3DD(0, 0, 105)));
    EXPECT_FALSE(frustum.containsPoint(SVec3DD(0, 0, 5)));

    // The rebuild must start from the moved position: far 20 gives a depth of 100 + 20 = 120, not
    // 20.
    frustum.setFar(20);
    expectNear(SVec3DD(-20, 20, 120), frustum.getCorner(5));

    // A rotation turns the orientation too: after a setter the geometry still looks along -x.
    CPerspectiveFrustum turned = makeFrustum();
    turned.transform(SMatrix44F::rotationY(static_cast<float>(-Pi / 2)));
    expectNear(SVec3DD(-10, 0, 0), turned.genRay(0.5, 0.5).scaled(10), 1e-5);
    // This forces a rebuild from the stored orientation. Had transform moved only the corners and
    // planes, the view would snap back to +z here.
    turned.setNear(2);
    expectNear(SVec3DD(-1, 0, 0), turned.genRay(0.5, 0.5), 1e-6);
    EXPECT_TRUE(turned.containsPoint(SVec3DD(-5, 0, 0)));
}

TEST(Frustum, Orthographic)
{
    COrthoFrustum ortho;
    ortho.setNear(1);
    ortho.setFar(10);
    EXPECT_EQ(TVolumeType::OrthoFrustum, ortho.getType());
    struct SCase
    {
        int plane;
        SVec3DD normal;
        double d;
    };
    // The default sides are at plus and minus 1. For the left plane x + 1 is positive inside,
    // hence normal (1, 0, 0) and d = 1.
    const SCase cases[] = {{CFrustum::PlaneNear, SVec3DD(0, 0, 1), -1}, {CFrustum::PlaneFar, SVec3DD(0, 0, -1), 10},
                           {CFrustum::PlaneLeft, SVec3DD(1, 0, 0), 1},  {CFrustum::PlaneRight, SVec3DD(-1, 0, 0), 1},
                           {CFrustum::PlaneTop, SVec3DD(0, -1, 0), 1},  {CFrustum::PlaneBottom, SVec3DD(0, 1, 0), 1}};
    for (const SCase& item : cases)
    {
        const SPlane3DD& plane = ortho.getPlane(item.plane);
        expectNear(item.normal, plane.normal);
        EXPECT_NEAR(item.d, plane.d, 1e-12) << "plane " << item.plane;
    }
    SVec3DD quad[4];
    // Moving only the left side makes the volume lopsided: the middle of -2 and 1 is x = -0.5,
    // which the central ray below aims at on the far plane.
    ortho.setLeft(-2);
    ortho.genQuad(4, quad);
    expectNear(SVec3DD(-2, 1, 4), quad[0]);
    expectNear(SVec3DD(1, -1, 4), quad[2]);
    // Its rays start at the position too.
    expectNear(SVec3DD(-0.5, 0, 10).normalized(), ortho.genRay(0.5, 0.5));
}

TEST(Frustum, CustomFromViewAndProjection)
{
    // The camera at (0, 0, -5) looking along +z: the view matrix moves the world by (0, 0, 5).
    CCustomFrustum custom;
    custom.setView(SMatrix44D::makeTranslation(SVec3DD(0, 0, 5)));
    custom.setProjection(SMatrix44F::perspective(static_cast<float>(Pi / 2), 1.0f, 1.0f, 10.0f));
    EXPECT_EQ(TVolumeType::CustomFrustum, custom.getType());
    expectNear(SVec3DD(0, 0, -5), custom.getCorner(0));
    // Near corners lie at the full near distance here, -5 + 1 = -4, unlike in the perspective
    // frustum.
    expectNear(SVec3DD(-1, 1, -4), custom.getCorner(1), 1e-5);
    expectNear(SVec3DD(10, -10, 5), custom.getCorner(7), 1e-4);
    EXPECT_TRUE(custom.containsPoint(SVec3DD(0, 0, 0)));
    // Half a unit in front of the camera, so still before the near plane at z = -4.
    EXPECT_FALSE(custom.containsPoint(SVec3DD(0, 0, -4.5)));
    EXPECT_EQ(1, custom.classifySphere(SSphere3DD(SVec3DD(0, 0, 0), 1)));

    // A singular view is used as it is: no error.
    CCustomFrustum flat;
    SMatrix44D singular;
    singular(2, 2) = 0;
    flat.setView(singular);
    // Only the absence of an exception is checked; the corner's value is left open.
    EXPECT_NO_THROW(flat.getCorner(3));

    try
    {
        // Rays and quads are not available from a custom frustum; callers get an exception rather
        // than a made-up result. The tests pin the text, including its line break.
        custom.genRay(0.5, 0.5);
        FAIL() << "expected an exception";
    }
    catch (const CNotImplementedException& e)
    {
        EXPECT_STREQ("Custom frustum genRay's not implemented yet\n", e.getMessage().getBuffer());
        EXPECT_STREQ("Maths/3D/CCustomFrustum", e.getSourceFile().getBuffer());
    }
    SVec3DD quad[4];
    try
    {
        custom.genQuad(1, quad);
        FAIL() << "expected an exception";
    }
    catch (const CNotImplementedException& e)
    {
        EXPECT_STREQ("Custom frustum genQuad's not implemented yet\n", e.getMessage().getBuffer());
    }
}

TEST(Frustum, CopiesKeepTheUpdateMark)
{
    CPerspectiveFrustum frustum = makeFrustum();
    // Builds the geometry with far 10 first. Otherwise the copy would have no stale corners to
    // keep, and a lost update mark would go unnoticed.
    frustum.getCorner(1);
    frustum.setFar(20);
    const CPerspectiveFrustum copy = frustum; // still marked: the copy rebuilds with far 20
    expectNear(SVec3DD(-20, 20, 20), copy.getCorner(5));
    EXPECT_EQ(20.0, copy.getFar());
}
