/*
 * Pins down with worked numbers the conventions shared by SMatrix44F, SMatrix44D and SQuaternionF:
 * elements stored row by row, points as row vectors, translation in row 3. Products, inverses,
 * projections and look-at rotations are checked on matrices; conversion, rotation, slerp and
 * axis-angle on quaternions. Where the two kinds meet, both are built for the same rotation and
 * compared. Each test builds its own values, so they may run in any order.
 */
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/3D/SQuaternionF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <type_traits>

using namespace Orvane::Engine;

namespace
{
    // A matrix with the given determinant: diag(det, 1, 1, 1) with some off-diagonal mixing.
    template <typename TMatrix> TMatrix matrixWithDeterminant(double determinant)
    {
        // The default matrix is the identity. The extra entries leave the determinant alone: row 0
        // holds only (0, 0), and the remaining 3 x 3 block, with 3 at (2, 3) and 5 at (3, 1), has
        // determinant 1.
        TMatrix matrix;
        matrix(0, 0) = static_cast<std::remove_reference_t<decltype(matrix.m[0])>>(determinant);
        matrix(1, 0) = 2;
        matrix(3, 1) = 5;
        matrix(2, 3) = 3;
        return matrix;
    }

    // Compares exactly, in storage order, so the index in a failure is 4 * row + column. EXPECT_EQ
    // takes 0 and -0 as equal; a test that cares about the sign of a zero must check it
    // separately.
    template <typename TMatrix> void expectMatrixEq(const TMatrix& expected, const TMatrix& actual)
    {
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(expected.m[i], actual.m[i]) << "element " << i;
        }
    }
} // namespace

TEST(MathMatrix, ConstructFromColumnsAndNull)
{
    float source[16];
    for (int i = 0; i < 16; ++i)
    {
        source[i] = static_cast<float>(i);
    }
    const SMatrix44F m(source);
    // The array is read column by column: (row, column) takes source[4 * column + row], so (2, 3)
    // gets 4 * 3 + 2 = 14.
    EXPECT_EQ(4.0f, m(0, 1));
    EXPECT_EQ(3.0f, m(3, 0));
    EXPECT_EQ(14.0f, m(2, 3));
    expectMatrixEq(SMatrix44F(), SMatrix44F(static_cast<const float*>(nullptr)));
}

TEST(MathMatrix, ProductAppliesLeftFirst)
{
    // Rotate (1,0,0) by 90 degrees about z, then translate: (0,1,0) + (5,0,0).
    const SMatrix44F rotate = SMatrix44F::rotationZ(std::numbers::pi_v<float> / 2);
    const SMatrix44F move = SMatrix44F::translation(SVec3DF(5, 0, 0));
    const SVec3DF p = (rotate * move).transformPoint(SVec3DF(1, 0, 0));
    EXPECT_NEAR(5.0f, p.x, 1e-6f);
    EXPECT_NEAR(1.0f, p.y, 1e-6f);
    // With the factors swapped the point moves first, to (6, 0, 0), and the quarter turn then
    // takes it to (0, 6, 0).
    const SVec3DF q = (move * rotate).transformPoint(SVec3DF(1, 0, 0));
    EXPECT_NEAR(0.0f, q.x, 1e-5f);
    EXPECT_NEAR(6.0f, q.y, 1e-5f);

    // Rotation about y: z goes to x, x to -z.
    const SVec3DF r = SMatrix44F::rotationY(std::numbers::pi_v<float> / 2).transformPoint(SVec3DF(0, 0, 1));
    EXPECT_NEAR(1.0f, r.x, 1e-6f);

    // Directions ignore row 3; a float matrix on a double point computes in double.
    const SMatrix44F big = SMatrix44F::translation(SVec3DF(1, 2, 3));
    // Near 1e9 neighbouring floats are 64 apart, so the added 1 would be lost in a float sum.
    EXPECT_EQ(SVec3DD(1e9 + 1, 2, 3), big.transformPoint(SVec3DD(1e9, 0, 0)));
    EXPECT_EQ(SVec3DD(1e9, 0, 0), big.rotateVector(SVec3DD(1e9, 0, 0)));
    const SMatrix44D wide(rotate);
    EXPECT_NEAR(1.0f, wide.rotateVector(SVec3DF(1, 0, 0)).y, 1e-6f);
    // A float point by a double matrix: rotated, then the translation row added.
    const SVec3DF moved = SVec3DF(1, 0, 0).transformPoint(wide * SMatrix44D::makeTranslation(SVec3DD(5, 0, 0.25)));
    EXPECT_NEAR(5.0f, moved.x, 1e-6f);
    EXPECT_NEAR(1.0f, moved.y, 1e-6f);
    EXPECT_EQ(0.25f, moved.z);
    EXPECT_EQ(SVec3DD(1, 2, 3), SMatrix44D::makeTranslation(SVec3DD(1, 2, 3)).getRow(3));
    EXPECT_EQ(SVec3DD(0, 0, 0), SMatrix44D::makeTranslation(SVec3DD(1, 2, 3)).withoutTranslation().getRow(3));
    EXPECT_EQ(1.0, SMatrix44D::makeTranslation(SVec3DD(1, 2, 3)).withoutTranslation()(3, 3));
}

TEST(MathMatrix, InverseLeavesNearSingularMatricesAlone)
{
    // The float cut-off lies between 1e-31 and 1e-29, the double one between 1e-41 and 1e-31.
    // Below it the matrix comes back unchanged, so a caller must not take the result for an
    // inverse.
    const SMatrix44F singularF = matrixWithDeterminant<SMatrix44F>(1e-31);
    expectMatrixEq(singularF, singularF.inverse());
    SMatrix44F inPlace = singularF;
    expectMatrixEq(singularF, inPlace.invert());
    const SMatrix44D singularD = matrixWithDeterminant<SMatrix44D>(1e-41);
    expectMatrixEq(singularD, singularD.inverse());

    // Just above the thresholds they invert.
    EXPECT_NEAR(1e29f, matrixWithDeterminant<SMatrix44F>(1e-29).inverse()(0, 0), 1e23f);
    // Element (0, 0) of the inverse is the reciprocal of the determinant. The tolerance 1e18 on
    // 1e31 allows one part in 1e13; the float check allows one in 1e6.
    EXPECT_NEAR(1e31, matrixWithDeterminant<SMatrix44D>(1e-31).inverse()(0, 0), 1e18);

    const SMatrix44D back = SMatrix44D::makeTranslation(SVec3DD(1, 2, 3)).inverse();
    EXPECT_EQ(SVec3DD(-1, -2, -3), back.getRow(3));
    const SMatrix44F backF = SMatrix44F::translation(SVec3DF(1, 2, 3)).inverse();
    EXPECT_EQ(-2.0f, backF(3, 1));
}

TEST(MathMatrix, TransposeSwapsElements)
{
    SMatrix44F m = SMatrix44F::translation(SVec3DF(1, 2, 3));
    // Transposes in place, moving the translation's 2 from (3, 1) to (1, 3).
    m.transpose();
    EXPECT_EQ(2.0f, m(1, 3));
    EXPECT_EQ(0.0f, m(3, 1));
}

TEST(MathMatrix, PerspectiveAndOrthographic)
{
    // The arguments are vertical angle, aspect ratio, near and far. The y scale is 1 / tan(pi / 4)
    // = 1 and the x scale 1 / 2 = 0.5; the depth terms are 101 / (101 - 1) = 1.01 and -1 * 1.01.
    // The 1 at (2, 3) copies z into w.
    const SMatrix44F p = SMatrix44F::perspective(std::numbers::pi_v<float> / 2, 2.0f, 1.0f, 101.0f);
    EXPECT_FLOAT_EQ(0.5f, p(0, 0));
    EXPECT_FLOAT_EQ(1.0f, p(1, 1));
    EXPECT_FLOAT_EQ(1.01f, p(2, 2));
    EXPECT_FLOAT_EQ(-1.01f, p(3, 2));
    EXPECT_EQ(1.0f, p(2, 3));
    EXPECT_EQ(0.0f, p(3, 3));

    // Clip depth 0 at near, 1 at far.
    const SMatrix44D wide(p);
    // The projective transform divides by w, which is the point's z: at 101 the depth is (101 *
    // 1.01 - 1.01) / 101 = 1.
    EXPECT_NEAR(0.0, wide.transformPointProjective(SVec3DD(0, 0, 1)).z, 1e-6);
    EXPECT_NEAR(1.0, wide.transformPointProjective(SVec3DD(3, -4, 101)).z, 1e-6);

    const SMatrix44F o = SMatrix44F::orthoOffCenter(-1, 1, -1, 1, 0, 1);
    expectMatrixEq(SMatrix44F(), o);
    // The box already matches clip space, but the translation entries come out as negative zeros,
    // which expectMatrixEq cannot tell from plain ones.
    EXPECT_TRUE(std::signbit(o(3, 0)) && std::signbit(o(3, 1)) && std::signbit(o(3, 2)));
    const SMatrix44F o2 = SMatrix44F::orthoOffCenter(0, 4, 0, 2, 1, 3);
    const SVec3DF corner = o2.transformPoint(SVec3DF(4, 2, 3));
    EXPECT_FLOAT_EQ(1.0f, corner.x);
    EXPECT_FLOAT_EQ(1.0f, corner.y);
    EXPECT_FLOAT_EQ(1.0f, corner.z);
}

TEST(MathMatrix, LookAtRotation)
{
    // Looking along +x with y up: right is -z (left-handed), forward +x.
    const SMatrix44D d = SMatrix44D::makeLookAtRotation(SVec3DD(1, 1, 1), SVec3DD(5, 1, 1), SVec3DD(0, 2, 0));
    // The right row is up x forward: (0, 1, 0) x (1, 0, 0) = (0, 0, -1). An up vector of length 2
    // still gives a unit row, and the eye position is not stored in row 3.
    EXPECT_EQ(SVec3DD(0, 0, -1), d.getRow(0));
    EXPECT_EQ(SVec3DD(0, 1, 0), d.getRow(1));
    EXPECT_EQ(SVec3DD(1, 0, 0), d.getRow(2));
    EXPECT_EQ(SVec3DD(0, 0, 0), d.getRow(3));
    const SMatrix44F f = SMatrix44F::lookAtRotation(SVec3DF(0, 0, 0), SVec3DF(0, 0, 3), SVec3DF(0, 1, 0));
    expectMatrixEq(SMatrix44F(), f);
    // Up parallel to forward: the right row stays zero instead of failing.
    const SMatrix44D bad = SMatrix44D::makeLookAtRotation(SVec3DD(0, 0, 0), SVec3DD(0, 1, 0), SVec3DD(0, 1, 0));
    // Parallel vectors have a zero cross product, so the matrix returned here is not a rotation.
    EXPECT_EQ(SVec3DD(0, 0, 0), bad.getRow(0));
}

TEST(MathQuaternion, FromMatrixBranches)
{
    // The braces are needed: with parentheses this would declare a function. The identity's trace
    // of 3 gives w = sqrt(3 + 1) / 2 = 1.
    const SQuaternionF identity{SMatrix44F()};
    EXPECT_EQ(0.0f, identity.x);
    EXPECT_EQ(1.0f, identity.w);

    // Rotation by pi about x: trace -1 takes the second branch.
    SMatrix44F flipX;
    flipX(1, 1) = -1;
    flipX(2, 2) = -1;
    const SQuaternionF q(flipX);
    EXPECT_EQ(1.0f, q.x);
    EXPECT_EQ(0.0f, q.y);
    EXPECT_EQ(0.0f, q.z);
    EXPECT_EQ(0.0f, q.w);

    // Pi about z picks index 2 by the strict comparisons.
    SMatrix44F flipZ;
    flipZ(0, 0) = -1;
    flipZ(1, 1) = -1;
    EXPECT_EQ(1.0f, SQuaternionF(flipZ).z);
}

TEST(MathQuaternion, RotateMatchesMatrixAndTurnsCounterClockwise)
{
    const float half = std::numbers::pi_v<float> / 4; // 90 degrees about z
    const SQuaternionF q(0, 0, std::sin(half), std::cos(half));
    const SVec3DF r = q.rotate(SVec3DF(1, 0, 0));
    EXPECT_NEAR(0.0f, r.x, 1e-6f);
    EXPECT_NEAR(1.0f, r.y, 1e-6f);

    SQuaternionF u(0.3f, -0.5f, 0.1f, 0.8f);
    u.normalize();
    const SVec3DF v(2, -1, 0.5f);
    const SVec3DF a = u.rotate(v);
    const SVec3DF b = u.toMatrix().transformPoint(v);
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);

    SQuaternionF zero(0, 0, 0, 0);
    // There is no length to divide by, so the zero quaternion stays zero instead of turning into
    // NaN.
    zero.normalize();
    EXPECT_EQ(0.0f, zero.w);
}

TEST(MathQuaternion, Slerp)
{
    SQuaternionF q(0.1f, 0.2f, 0.3f, 0.9f);
    q.normalize();
    // q and -q are the same rotation, yet their dot product is -1, so slerp has to flip one of
    // them to stay at q.
    const SQuaternionF minus(-q.x, -q.y, -q.z, -q.w);
    for (float t : {0.0f, 0.3f, 1.0f})
    {
        const SQuaternionF same = SQuaternionF::slerp(q, q, t);
        EXPECT_FLOAT_EQ(q.y, same.y);
        // The short way round from q to -q stays at q.
        const SQuaternionF shortWay = SQuaternionF::slerp(q, minus, t);
        EXPECT_FLOAT_EQ(q.w, shortWay.w);
    }

    const SQuaternionF a(0, 0, 0, 1);
    const float half = std::numbers::pi_v<float> / 4;
    const SQuaternionF b(0, 0, std::sin(half), std::cos(half));
    // A t above 1 is clamped. Unclamped, t = 2 would go on to a half turn with z = 1 instead of
    // 0.707.
    const SQuaternionF end = SQuaternionF::slerp(a, b, 2.0f);
    EXPECT_NEAR(b.z, end.z, 1e-6f);
    const SQuaternionF middle = SQuaternionF::slerp(a, b, 0.5f);
    EXPECT_NEAR(std::sin(half / 2), middle.z, 1e-6f);
    EXPECT_NEAR(std::cos(half / 2), middle.w, 1e-6f);

    // Within 1e-5 of a dot product of 1 the blend is linear.
    const SQuaternionF c(0, 0, 1e-3f, 1);
    // The dot product is exactly 1, an angle of zero, and the spherical weights would divide by
    // its sine.
    const SQuaternionF blend = SQuaternionF::slerp(a, c, 0.25f);
    EXPECT_FLOAT_EQ(0.25e-3f, blend.z);
    EXPECT_FLOAT_EQ(1.0f, blend.w);
}

TEST(MathQuaternion, AxisAngle)
{
    SVec3DF axis(5, 5, 5);
    // The axis starts at (5, 5, 5) to show that it is overwritten: without a rotation the caller
    // gets a zero axis, not a unit one.
    EXPECT_EQ(0.0f, quaternionToAxisAngle(SQuaternionF(0, 0, 0, 1), axis));
    EXPECT_EQ(0.0f, axis.length());

    const float half = 0.6f;
    const float angle = quaternionToAxisAngle(SQuaternionF(0, std::sin(half), 0, std::cos(half)), axis);
    EXPECT_NEAR(1.2f, angle, 1e-6f);
    EXPECT_NEAR(1.0f, axis.y, 1e-6f);
}

TEST(MathMatrix, RotationXRowsScaleMatrixAndQuaternionProduct)
{
    const float angle = 0.7f;
    const SMatrix44F rx = SMatrix44F::rotationX(angle);
    // Row-vector convention: y turns towards z.
    const SVec3DF turned = rx.transformPoint(SVec3DF(0, 1, 0));
    EXPECT_FLOAT_EQ(std::cos(angle), turned.y);
    EXPECT_FLOAT_EQ(std::sin(angle), turned.z);
    EXPECT_EQ(1.0f, rx(0, 0));
    // The same rotation as the quaternion about x.
    const SQuaternionF qx(std::sin(angle / 2), 0, 0, std::cos(angle / 2));
    const SMatrix44F fromQuaternion = qx.toMatrix();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(rx.m[i], fromQuaternion.m[i], 1e-6f) << i;
    }
    SMatrix44F rows;
    // m[4] to m[6] are the start of row 1, so storage runs by rows although the array constructor
    // reads columns.
    rows.m[4] = 5;
    rows.m[5] = 6;
    rows.m[6] = 7;
    EXPECT_EQ(6.0f, rows.getRowXYZ(1).y);
    EXPECT_EQ(7.0f, rows.getRowXYZ(1).z);
    EXPECT_EQ(1.0f, rows.getRowXYZ(3).x + 1.0f);

    // Scale on the diagonal; the translation row stays.
    const SMatrix44D scale = SMatrix44D::makeScale(SVec3DD(2, -3, 0.5));
    EXPECT_EQ(SVec3DD(2, -3, 0.5), scale.transformPoint(SVec3DD(1, 1, 1)));
    // The origin is scaled first, without effect, and the translation is then added unscaled. The
    // reverse order would give (2, -6, 1.5).
    EXPECT_EQ(SVec3DD(1, 2, 3), (scale * SMatrix44D::makeTranslation(SVec3DD(1, 2, 3))).transformPoint(SVec3DD(0, 0, 0)));

    // Parent on the left: the product turns by the local rotation first, then by the parent's.
    const SQuaternionF parent = SQuaternionF(SMatrix44F::rotationY(0.4f) * SMatrix44F::rotationX(-1.1f));
    const SQuaternionF local(0.1f, -0.5f, 0.3f, 0.8f);
    SQuaternionF unitLocal = local;
    unitLocal.normalize();
    const SQuaternionF world = parent * unitLocal;
    // The order is the reverse of the quaternion product: row vectors meet the left matrix first,
    // so the local one stands on the left.
    const SMatrix44F expected = unitLocal.toMatrix() * parent.toMatrix();
    const SMatrix44F actual = world.toMatrix();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_NEAR(expected.m[i], actual.m[i], 1e-5f) << i;
    }
    // The product's components as written out for the transform nodes.
    const SQuaternionF p(0.5f, -0.25f, 0.75f, 2.0f), q(-1.0f, 0.5f, 2.0f, 0.25f);
    // Neither factor has unit length, so a product that normalized its result would fail: x is -2
    // + 0.125 - 0.5 - 0.375 = -2.75.
    const SQuaternionF pq = p * q;
    EXPECT_FLOAT_EQ(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, pq.x);
    EXPECT_FLOAT_EQ(p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x, pq.y);
    EXPECT_FLOAT_EQ(p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, pq.z);
    EXPECT_FLOAT_EQ(p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z, pq.w);
}

TEST(MathMatrix, QuaternionOfADoubleMatrixMatchesTheFloatOne)
{
    // Positive trace, and each largest-diagonal branch.
    const SMatrix44F rotations[] = {SMatrix44F::rotationY(0.3f), SMatrix44F::rotationX(3.0f),
                                    SMatrix44F::rotationY(3.0f), SMatrix44F::rotationZ(3.0f),
                                    SMatrix44F::rotationX(1.2f) * SMatrix44F::rotationZ(-2.5f)};
    for (const SMatrix44F& rotation : rotations)
    {
        // A turn by 3 radians has trace 1 + 2 cos 3, about -0.98, and its own axis holds the
        // largest diagonal entry, 1. The last product also has a negative trace, but no entry of 1
        // on its diagonal.
        const SQuaternionF single(rotation);
        // The double matrix widens the same floats, so both constructors must agree on the signs
        // too. The braces again prevent a function declaration.
        const SQuaternionF fromDouble{SMatrix44D(rotation)};
        EXPECT_NEAR(single.x, fromDouble.x, 1e-6f);
        EXPECT_NEAR(single.y, fromDouble.y, 1e-6f);
        EXPECT_NEAR(single.z, fromDouble.z, 1e-6f);
        EXPECT_NEAR(single.w, fromDouble.w, 1e-6f);
        const SMatrix44F back = fromDouble.toMatrix();
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(rotation.m[i], back.m[i], 1e-5f) << i;
        }
    }
}
