// Classifications of boxes, spheres and frustums against frustums, checked by sampling points with a
// point-in-frustum test of its own (the frustum's parameters, not its planes).
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CCustomFrustum.h"
#include "IKernel/Maths/3D/COrthoFrustum.h"
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "IKernel/Maths/3D/CSphereVolume.h"
#include "IKernel/Maths/3D/SQuaternionF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // A frustum with a reference test: the margin by which a point lies inside (negative outside).
    struct STestFrustum
    {
        // Sole owner of the frustum, which makes this struct movable but not copyable. A const
        // STestFrustum still allows the frustum itself to be moved, and the pair test relies on
        // that.
        std::unique_ptr<CFrustum> frustum;
        // Holds copies of the parameters taken when the frustum was made. Moving the frustum later
        // doesn't move this reference, so the caller has to shift the point back instead.
        std::function<double(const SVec3DD&)> insideBy;
        // Length that tolerances are multiplied by: the far distance, or the depth for an
        // orthographic frustum.
        double size = 1.0;
    };

    // Builds random frustums of three kinds, each paired with an independent inside test.
    // GoogleTest creates a new fixture object per test, so every test starts from the same seed.
    // The order of draws is part of the test data: one extra draw changes all shapes after it, and
    // the outcome counts the tests demand with them.
    class FrustumCrossCheck : public ::testing::Test
    {
    protected:
        // The value std::uniform_real_distribution<double> draws from this 64-bit engine, one draw each, without
        // the two long double logarithms per draw of its unoptimised build (a third of this suite's time).
        double uniform(double low, double high)
        {
            // The divisor is 2^64, so the engine's full range maps onto 0 to 1.
            double unit = static_cast<double>(m_random() - m_random.min()) / 18446744073709551616.0;
            // Converting to double rounds, and the topmost 1024 engine values round up to 2^64,
            // giving exactly 1. Stepping down to the largest double below 1 keeps the interval
            // half open.
            if (unit >= 1.0)
            {
                unit = std::nextafter(1.0, 0.0);
            }
            return unit * (high - low) + low;
        }

        SMatrix44F randomRotation()
        {
            // Four normally distributed components, once normalised, give rotations without a
            // preferred direction. The distribution is local because it may hold back a spare
            // value, which would tie one call's draws to the previous call.
            std::normal_distribution<float> gauss;
            SQuaternionF q(gauss(m_random), gauss(m_random), gauss(m_random), gauss(m_random));
            return q.normalize().toMatrix();
        }

        SVec3DD randomPosition() { return SVec3DD(uniform(-20, 20), uniform(-20, 20), uniform(-20, 20)); }

        // Frustum-space coordinates of a world point, for an orthonormal orientation.
        static SVec3DD toLocal(const SVec3DD& p, const SVec3DD& position, const SMatrix44F& o)
        {
            // The rows of the orientation are the frustum's axes in world space, so the three dot
            // products are the coordinates along them.
            const SVec3DD d = p - position;
            return SVec3DD(d.dot(SVec3DD(o(0, 0), o(0, 1), o(0, 2))), d.dot(SVec3DD(o(1, 0), o(1, 1), o(1, 2))),
                           d.dot(SVec3DD(o(2, 0), o(2, 1), o(2, 2))));
        }

        STestFrustum makePerspective()
        {
            const double fov = uniform(0.3, 1.8);
            // Aspect multiplies the angle here, and the cap keeps aspect * fov at or below 2.8.
            // Half of that is 1.4, less than a right angle (about 1.571), so the cosine in zNear
            // stays positive. The cap takes effect for a fov above 1.75; at 1.8 the aspect ends at
            // about 1.556.
            const double aspect = uniform(0.5, std::min(1.6, 2.8 / fov));
            const double nearDistance = uniform(0.1, 2);
            const double farDistance = nearDistance + uniform(1, 40);
            const SVec3DD position = randomPosition();
            const SMatrix44F orientation = randomRotation();
            auto frustum = std::make_unique<CPerspectiveFrustum>();
            frustum->setFieldOfView(fov);
            frustum->setAspectRatio(aspect);
            frustum->setNear(nearDistance);
            frustum->setFar(farDistance);
            frustum->setPosition(position);
            frustum->setOrientation(orientation);

            // The near face lies closer than the near distance by the cosine of half the
            // horizontal angle. With near 1, fov 1 and aspect 1 it sits at cos(0.5), about 0.878,
            // while its half height is tan(0.5), about 0.546.
            const double zNear = nearDistance * std::cos(aspect * fov * 0.5);
            const double hNear = nearDistance * std::tan(fov * 0.5);
            const double hFar = farDistance * std::tan(fov * 0.5);
            STestFrustum result;
            result.frustum = std::move(frustum);
            result.size = farDistance;
            // Captures by value, and toLocal is static, so the closure holds no pointer to the
            // fixture and stays valid after this function returns.
            result.insideBy = [=](const SVec3DD& p)
            {
                const SVec3DD q = toLocal(p, position, orientation);
                // s runs from 0 on the near face to 1 on the far face, and the half height is
                // interpolated between the two. A fixed slope times z wouldn't do, because the
                // near face is drawn in by the cosine and the sides no longer meet at the
                // position.
                const double s = (q.z - zNear) / (farDistance - zNear);
                const double h = hNear + (hFar - hNear) * s;
                const double w = aspect * h;
                // The smallest margin decides: one negative term is enough to put the point
                // outside. The side margins are measured along x and y, not at right angles to the
                // slanted faces.
                return std::min({q.z - zNear, farDistance - q.z, h - std::fabs(q.y), w - std::fabs(q.x)});
            };
            return result;
        }

        STestFrustum makeOrtho()
        {
            // The cross-section need not be centred and can miss the axis altogether, as with left
            // -5 and right -4.5. The near distance can be negative, which starts the volume behind
            // the position.
            const double left = uniform(-5, 0);
            const double right = left + uniform(0.5, 8);
            const double bottom = uniform(-5, 0);
            const double top = bottom + uniform(0.5, 8);
            const double nearDistance = uniform(-2, 2);
            const double farDistance = nearDistance + uniform(1, 30);
            const SVec3DD position = randomPosition();
            const SMatrix44F orientation = randomRotation();
            auto frustum = std::make_unique<COrthoFrustum>(left, right, bottom, top);
            frustum->setNear(nearDistance);
            frustum->setFar(farDistance);
            frustum->setPosition(position);
            frustum->setOrientation(orientation);
            STestFrustum result;
            result.frustum = std::move(frustum);
            result.size = farDistance - nearDistance;
            result.insideBy = [=](const SVec3DD& p)
            {
                const SVec3DD q = toLocal(p, position, orientation);
                return std::min(
                    {q.x - left, right - q.x, q.y - bottom, top - q.y, q.z - nearDistance, farDistance - q.z});
            };
            return result;
        }

        STestFrustum makeCustom()
        {
            const double fov = uniform(0.4, 1.6);
            const double aspect = uniform(0.6, 1.8);
            const double nearDistance = uniform(0.2, 2);
            const double farDistance = nearDistance + uniform(2, 30);
            const SVec3DD eye = randomPosition();
            // With row vectors the rotation applies first and the translation second, so the
            // camera's origin lands on the eye. The view is the inverse of that.
            const SMatrix44D camera = SMatrix44D(randomRotation()) * SMatrix44D::makeTranslation(eye);
            const SMatrix44D view = camera.inverse();
            const SMatrix44F projection =
                SMatrix44F::perspective(static_cast<float>(fov), static_cast<float>(aspect),
                                        static_cast<float>(nearDistance), static_cast<float>(farDistance));
            auto frustum = std::make_unique<CCustomFrustum>();
            frustum->setView(view);
            frustum->setProjection(projection);
            // The reference follows the projection as stored, in float.
            const double xSlope = 1.0 / projection(0, 0);
            const double ySlope = 1.0 / projection(1, 1);
            // Depth after projection is z * m22 + m32, divided by z. It is 0 at -m32 / m22 and 1
            // at m32 / (1 - m22). For near 1 and far 11, m22 is 1.1 and m32 is -1.1, which gives
            // back 1 and 11.
            const double nearPlane = -double(projection(3, 2)) / projection(2, 2);
            const double farPlane = double(projection(3, 2)) / (1.0 - projection(2, 2));
            STestFrustum result;
            result.frustum = std::move(frustum);
            result.size = farDistance;
            // Measured in view space, where the sides are the planes |x| = xSlope·z and |y| = ySlope·z.
            result.insideBy = [=](const SVec3DD& p)
            {
                const SVec3DD q = view.transformPoint(p);
                // Dividing by the length of the plane's normal turns the side terms into true
                // distances. With a slope of 0.75, a point on the axis at z = 4 is 3 / 1.25 = 2.4
                // from the side.
                return std::min({q.z - nearPlane, farPlane - q.z,
                                 (ySlope * q.z - std::fabs(q.y)) / std::sqrt(1 + ySlope * ySlope),
                                 (xSlope * q.z - std::fabs(q.x)) / std::sqrt(1 + xSlope * xSlope)});
            };
            return result;
        }

        // The index picks the kind by its remainder, so consecutive indices cycle through
        // perspective, orthographic and custom.
        STestFrustum makeAny(int i)
        {
            switch (i % 3)
            {
            case 0:
                return makePerspective();
            case 1:
                return makeOrtho();
            default:
                return makeCustom();
            }
        }

        // A point inside the frustum: a trilinear blend of its corners.
        SVec3DD pointIn(const CFrustum& frustum)
        {
            // Takes three draws per call. The result stays inside because a frustum is convex, but
            // points aren't spread evenly by volume: a narrow near face receives as many as a wide
            // far one.
            const double u = uniform(0, 1);
            const double v = uniform(0, 1);
            const double w = uniform(0, 1);
            // Four corners from first on go round one face: first to first + 1 is one edge, first
            // + 3 to first + 2 the opposite one. u runs along both edges and v from the second to
            // the first.
            auto face = [&](int first)
            {
                const SVec3DD top =
                    frustum.getCorner(first) + (frustum.getCorner(first + 1) - frustum.getCorner(first)).scaled(u);
                const SVec3DD bottom = frustum.getCorner(first + 3) +
                                       (frustum.getCorner(first + 2) - frustum.getCorner(first + 3)).scaled(u);
                return bottom + (top - bottom).scaled(v);
            };
            const SVec3DD nearPoint = face(1);
            // The far face reuses the same u and v, so w moves along a line joining matching
            // points of the two faces.
            return nearPoint + (face(5) - nearPoint).scaled(w);
        }

        std::mt19937_64 m_random{4242};
    };

    // Float orientations and projections put the corners a few 1e-7 of the frustum's size off.
    constexpr double Margin = 1e-5;
} // namespace

TEST_F(FrustumCrossCheck, CornersMatchTheReference)
{
    // The reference and the frustum must describe the same solid before anything else is compared.
    for (int i = 0; i < 60; ++i)
    {
        const STestFrustum test = makeAny(i);
        for (unsigned int c = 1; c <= 8; ++c)
        {
            // A corner lies on three of the faces, so the smallest margin there is 0, up to
            // rounding that grows with the frustum's size.
            EXPECT_NEAR(0.0, test.insideBy(test.frustum->getCorner(c)), Margin * test.size) << "frustum " << i;
        }
    }
}

TEST_F(FrustumCrossCheck, BoxesAndSpheresAgreeWithSampledPoints)
{
    // Evenly spread surface points of the unit sphere (a Fibonacci sphere), the same for every sphere.
    std::vector<SVec3DD> fibonacciSphere;
    for (int s = 0; s < 200; ++s)
    {
        // Heights go from 0.995 down to -0.995 in steps of 0.01. They stop short of the poles, so
        // the ring radius stays positive.
        const double z = 1.0 - (s + 0.5) / 100.0;
        const double around = s * 2.399963229728653;
        const double ring = std::sqrt(1.0 - z * z);
        fibonacciSphere.push_back(SVec3DD(ring * std::cos(around), ring * std::sin(around), z));
    }
    // Indexed by shape (0 box, 1 sphere) and by the classification: 0 is disjoint, 1 is inside, 2
    // is what remains.
    int counts[2][3] = {};
    for (int f = 0; f < 60; ++f)
    {
        const STestFrustum test = makeAny(f);
        const CFrustum& frustum = *test.frustum;
        const double margin = Margin * test.size;
        // The corners and 150 inner points are drawn once per frustum and reused for its 250 boxes
        // and spheres.
        std::vector<SVec3DD> frustumPoints;
        for (unsigned int c = 1; c <= 8; ++c)
        {
            frustumPoints.push_back(frustum.getCorner(c));
        }
        for (int k = 0; k < 150; ++k)
        {
            frustumPoints.push_back(pointIn(frustum));
        }

        for (int k = 0; k < 250; ++k)
        {
            // Around the frustum, from tiny to larger than it.
            const SVec3DD center =
                pointIn(frustum) +
                SVec3DD(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).scaled(test.size * uniform(0, 0.6));
            // The factor runs from 10^-2.5, about 0.003, to 10^0.2, about 1.58 times the frustum's
            // size. Drawing the exponent gives small and large objects a fair share.
            const double scale = test.size * std::pow(10.0, uniform(-2.5, 0.2));

            // Box.
            const SVec3DD half(scale * uniform(0.1, 1), scale * uniform(0.1, 1), scale * uniform(0.1, 1));
            const SBox3DD box(center - half, center + half);
            const int boxClass = frustum.classifyBox(box);
            ++counts[0][boxClass];
            std::vector<SVec3DD> boxPoints;
            SVec3DD corners[8];
            box.getCorners(corners);
            boxPoints.assign(corners, corners + 8);
            for (int s = 0; s < 40; ++s)
            {
                boxPoints.push_back(SVec3DD(uniform(box.min.x, box.max.x), uniform(box.min.y, box.max.y),
                                            uniform(box.min.z, box.max.z)));
            }
            // Sampling proves things in one direction. A shared point proves that the shapes meet,
            // and a point outside proves that the box isn't contained, but finding neither proves
            // nothing. So the assertions forbid a false disjoint and a false inside, and accept a
            // cautious answer of 2.
            bool shared = false;
            bool allInside = true;
            // Once both answers are settled, no further point can change them.
            for (std::size_t s = 0; s < boxPoints.size() && !(shared && !allInside); ++s)
            {
                const double by = test.insideBy(boxPoints[s]);
                // Points within the margin of a face count neither as shared nor as outside, so
                // rounding at the boundary can't decide a result.
                shared |= by > margin;
                allInside &= by > -margin;
            }
            // Looks from the other side: a box that covers the frustum may have none of its own
            // sample points inside it.
            for (std::size_t s = 0; s < frustumPoints.size() && !shared; ++s)
            {
                const SVec3DD& p = frustumPoints[s];
                shared |= p.x > box.min.x + margin && p.x < box.max.x - margin && p.y > box.min.y + margin &&
                          p.y < box.max.y - margin && p.z > box.min.z + margin && p.z < box.max.z - margin;
            }
            if (shared)
            {
                ASSERT_NE(0, boxClass) << "false disjoint box, frustum " << f << " object " << k;
                ASSERT_TRUE(frustum.intersectsBox(box));
            }
            if (boxClass == 1)
            {
                // The early exit above needs allInside to be false already, so a true value here
                // means that all box points were tested.
                ASSERT_TRUE(allInside) << "false inside box, frustum " << f << " object " << k;
            }
            // The box volume's view of the frustum: inside only when every corner of the frustum is.
            const int asVolume = CBoxVolume(box).classify(frustum);
            if (shared)
            {
                ASSERT_NE(0, asVolume);
            }
            if (asVolume == 1)
            {
                for (unsigned int c = 1; c <= 8; ++c)
                {
                    const SVec3DD p = frustum.getCorner(c);
                    // No margin is used here: an inside answer must hold for the very corner
                    // values the frustum returns.
                    ASSERT_TRUE(p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y &&
                                p.z >= box.min.z && p.z <= box.max.z);
                }
            }

            // Sphere.
            const SSphere3DD sphere(center, scale);
            const int sphereClass = frustum.classifySphere(sphere);
            ++counts[1][sphereClass];
            // The flags are reused for the sphere and must start afresh, or the box's results
            // would carry over.
            shared = false;
            allInside = true;
            // Evenly spread surface points (a Fibonacci sphere) find a cap poking out; random ones inside.
            // The random points draw from the generator whether or not the answers are settled, so that every
            // later object stays the same.
            for (int s = 0; s < 240; ++s)
            {
                SVec3DD point;
                // The first 200 points come from the fixed table and cost no draws. They are
                // skipped with continue rather than break, so that the loop still reaches the 40
                // random points, which take four draws each.
                if (s < 200)
                {
                    if (shared && !allInside)
                    {
                        continue;
                    }
                    point = center + fibonacciSphere[s].scaled(scale);
                }
                else
                {
                    SVec3DD direction(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
                    direction.normalize();
                    // The cube root spreads the points evenly by volume: a draw of 0.125 gives
                    // half the radius, and the inner half of a ball holds an eighth of its volume.
                    point = center + direction.scaled(scale * std::cbrt(uniform(0, 1)));
                    if (shared && !allInside)
                    {
                        continue;
                    }
                }
                const double by = test.insideBy(point);
                shared |= by > margin;
                allInside &= by > -margin;
            }
            for (std::size_t s = 0; s < frustumPoints.size() && !shared; ++s)
            {
                shared |= frustumPoints[s].distance(center) < scale - margin;
            }
            if (shared)
            {
                ASSERT_NE(0, sphereClass) << "false disjoint sphere, frustum " << f << " object " << k;
                ASSERT_NE(0, CSphereVolume(sphere).classify(frustum));
            }
            if (sphereClass == 1)
            {
                ASSERT_TRUE(allInside) << "false inside sphere, frustum " << f << " object " << k;
            }
        }
    }
    // Every answer must have been exercised for both shapes.
    for (int shape = 0; shape < 2; ++shape)
    {
        for (int answer = 0; answer < 3; ++answer)
        {
            // Guards against a classifier that passes by always giving the cautious answer. Each
            // of the three answers has to turn up more than 300 times among the 15000 objects per
            // shape.
            EXPECT_GT(counts[shape][answer], 300) << "shape " << shape << " answer " << answer;
        }
    }
}

TEST_F(FrustumCrossCheck, FrustumsAgreeWithSampledPoints)
{
    int intersecting = 0;
    int separate = 0;
    int contained = 0;
    for (int i = 0; i < 600; ++i)
    {
        const STestFrustum a = makeAny(i);
        // Mixing i / 3 with i % 7 varies b's kind independently of a's, so all nine ordered pairs
        // of kinds occur.
        const STestFrustum b = makeAny(i / 3 + i % 7);
        // Bring b near a so that all outcomes occur; a custom frustum's position follows its view.
        SVec3DD delta;
        if (b.frustum->getType() != TVolumeType::CustomFrustum)
        {
            // A factor of 1 would put b's corner 0 exactly on a random point of a. From 0.5 to 1.2
            // it falls short or overshoots, which yields both separate and overlapping pairs.
            delta = (pointIn(*a.frustum) - b.frustum->getCorner(0)).scaled(uniform(0.5, 1.2));
            b.frustum->setPosition(b.frustum->getPosition() + delta);
        }
        // b's inside test still describes the place where b was made, so the point is moved back
        // by delta before asking.
        auto insideB = [&](const SVec3DD& p) { return b.insideBy(p - delta); };

        bool shared = false;
        // Stops at the first shared point, so the number of draws differs from pair to pair, and a
        // change in one pair's outcome alters the pairs that follow.
        for (int s = 0; s < 300 && !shared; ++s)
        {
            shared =
                insideB(pointIn(*a.frustum)) > Margin * b.size || a.insideBy(pointIn(*b.frustum)) > Margin * a.size;
        }
        const bool result = a.frustum->intersects(*b.frustum);
        if (shared)
        {
            ASSERT_TRUE(result) << "false disjoint frustums, pair " << i;
            // The answer must not depend on which frustum is asked.
            ASSERT_TRUE(b.frustum->intersects(*a.frustum)) << "pair " << i;
        }
        // A separating face of either frustum proves them disjoint, unless the gap lies within the
        // GJK test's tolerance, relative to the size of the corners' Minkowski difference.
        double reach = 0;
        for (unsigned int c = 1; c <= 8; ++c)
        {
            for (unsigned int d = 1; d <= 8; ++d)
            {
                // The corners of the Minkowski difference are differences of corners, so the
                // largest distance between corners is its greatest extent from the origin.
                reach = std::max(reach, a.frustum->getCorner(c).distance(b.frustum->getCorner(d)));
            }
        }
        bool separated = false;
        const CFrustum* pair[2] = {a.frustum.get(), b.frustum.get()};
        for (int side = 0; side < 2 && !separated; ++side)
        {
            const CFrustum& p = *pair[side];
            const CFrustum& q = *pair[1 - side];
            // Three corners per face are enough to fix its plane. The normal's sign doesn't
            // matter, because separation is tested on both sides.
            static const int faces[6][3] = {{1, 2, 3}, {1, 5, 6}, {2, 6, 7}, {3, 7, 8}, {4, 8, 5}, {5, 7, 6}};
            for (const auto& face : faces)
            {
                // Only face normals serve as axes. Two frustums can also be kept apart by a
                // direction derived from an edge of each, so separated being false doesn't prove
                // that they meet.
                const SVec3DD normal =
                    (p.getCorner(face[1]) - p.getCorner(face[0])).cross(p.getCorner(face[2]) - p.getCorner(face[0]));
                double pLow = 1e300, pHigh = -1e300, qLow = 1e300, qHigh = -1e300;
                for (unsigned int c = 1; c <= 8; ++c)
                {
                    pLow = std::min(pLow, normal.dot(p.getCorner(c)));
                    pHigh = std::max(pHigh, normal.dot(p.getCorner(c)));
                    qLow = std::min(qLow, normal.dot(q.getCorner(c)));
                    qHigh = std::max(qHigh, normal.dot(q.getCorner(c)));
                }
                // The test accepts a distance below sqrt(4e-5) of the largest simplex point as touching.
                const double gap = 0.0065 * normal.length() * reach;
                separated |= qLow > pHigh + gap || qHigh < pLow - gap;
            }
        }
        if (separated)
        {
            // Pairs with neither a shared point nor a separating face stay undecided, and nothing
            // is asserted about their result.
            ASSERT_FALSE(result) << "false intersection, pair " << i;
        }
        const int classification = a.frustum->classify(*b.frustum);
        if (classification == 1)
        {
            for (unsigned int c = 1; c <= 8; ++c)
            {
                // The corners suffice, since a convex solid contains b when it contains b's
                // corners. They come from the moved frustum and a hasn't moved, so delta plays no
                // part.
                ASSERT_GT(a.insideBy(b.frustum->getCorner(c)), -Margin * a.size) << "pair " << i;
            }
            ++contained;
        }
        intersecting += result ? 1 : 0;
        separate += separated ? 1 : 0;
    }
    // Without these minimums the conditional assertions above could pass by not running.
    // Intersecting counts the tested answer, separate the proven gaps, and contained the inside
    // classifications.
    EXPECT_GT(intersecting, 100);
    EXPECT_GT(separate, 50);
    EXPECT_GT(contained, 0);
}
