/*
 * Tests the numerical helpers: polynomial roots, intercept times, approach speed, Bezier curves,
 * tangent frames and sinc. Most cases use inputs whose answer can be worked out by hand. The root
 * solvers are also compared with numpy: random polynomials go to a Python script through a
 * temporary file, and its answers come back through a second one, one line for each polynomial in
 * the same order. That test needs python3 with numpy on the machine.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Maths/CMathHelpers.h"
#include "IKernel/Debugging/CException.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Copies the first count entries of the buffer. The solver call that fills the buffer can be
    // written as the first argument, because arguments are evaluated before this body reads
    // through the pointer.
    std::vector<double> numericalRoots(int count, const double* roots)
    {
        return std::vector<double>(roots, roots + count);
    }

    // Compares position by position, so a caller has to list the roots in the order the solver
    // returns them, or sort first. The size check comes first, because a missing root would
    // otherwise read past the end.
    void expectRootsNear(const std::vector<double>& expected, const std::vector<double>& actual, double tolerance)
    {
        ASSERT_EQ(expected.size(), actual.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR(expected[i], actual[i], tolerance) << "root " << i;
        }
    }

    // Runs numpy.roots over the polynomials; each answer is the sorted real roots, or empty with skip set.
    struct SNumpyAnswer
    {
        // Set when the script declines to judge a polynomial; the roots are then empty and must
        // not be read as "no real roots".
        bool skip = false;
        std::vector<double> roots;
    };

    std::vector<SNumpyAnswer> numpyRealRoots(const std::vector<std::vector<double>>& polynomials)
    {
        char inName[] = "/tmp/orvane-roots-in-XXXXXX";
        char outName[] = "/tmp/orvane-roots-out-XXXXXX";
        // mkstemp replaces the X's in the array with a unique name, creates the file and opens it.
        // Only the name is needed here, so the descriptors are closed at once.
        const int inFile = mkstemp(inName);
        const int outFile = mkstemp(outName);
        EXPECT_TRUE(inFile >= 0 && outFile >= 0);
        close(inFile);
        close(outFile);
        {
            std::ofstream request(inName);
            // 17 significant digits carry a double through text without loss, so both sides solve
            // the same polynomial. The enclosing block closes the stream, which writes out the
            // data before the script starts.
            request.precision(17);
            for (const auto& p : polynomials)
            {
                for (double c : p)
                {
                    request << c << ' ';
                }
                request << '\n';
            }
        }
        const std::string command =
            std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/NumpyRoots.py " + inName + " " + outName + " 2>&1";
        EXPECT_EQ(0, Orvane::Engine::Testing::runPython(command)) << "needs /usr/bin/python3 with numpy (Debian python3-numpy)";
        std::vector<SNumpyAnswer> answers;
        std::ifstream answer(outName);
        for (std::string line; std::getline(answer, line);)
        {
            SNumpyAnswer a;
            if (line == "skip")
            {
                a.skip = true;
            }
            else
            {
                std::istringstream stream(line);
                int count = 0;
                // A line holds the number of roots and then the roots, so "2 -1 3" means the two
                // roots -1 and 3.
                stream >> count;
                a.roots.resize(count);
                for (double& r : a.roots)
                {
                    stream >> r;
                }
            }
            answers.push_back(a);
        }
        std::remove(inName);
        std::remove(outName);
        return answers;
    }
}

TEST(Numerical, CubicRoots)
{
    // The arguments are the coefficients below a leading 1, from the highest power down: (-6, 11,
    // -6) is x^3 - 6x^2 + 11x - 6 = (x - 1)(x - 2)(x - 3).
    double roots[3];
    expectRootsNear({3, 2, 1}, numericalRoots(solveCubic(-6, 11, -6, roots), roots), 1e-9);
    expectRootsNear({2}, numericalRoots(solveCubic(0, 0, -8, roots), roots), 1e-12);
    expectRootsNear({-2}, numericalRoots(solveCubic(0, 0, 8, roots), roots), 1e-12);
    expectRootsNear({0}, numericalRoots(solveCubic(0, 1, 0, roots), roots), 1e-12);
    // One real root on the D > 0 branch with q > 0: (x + 1)(x^2 + 1).
    expectRootsNear({-1}, numericalRoots(solveCubic(1, 1, 1, roots), roots), 1e-12);
}

TEST(Numerical, QuarticRoots)
{
    double roots[4];
    // x^4 - 5x^2 + 4 has only even powers and splits into (x^2 - 1)(x^2 - 4). The next case is
    // (x^2 - 2)(x^2 + 1), where one factor has no real root.
    expectRootsNear({1, -1, 2, -2}, numericalRoots(solveQuartic(0, -5, 0, 4, roots), roots), 1e-9);
    expectRootsNear({std::sqrt(2.0), -std::sqrt(2.0)}, numericalRoots(solveQuartic(0, -1, 0, -2, roots), roots),
                    1e-9);
    EXPECT_EQ(0, solveQuartic(0, 1, 0, 1, roots));
    // With no constant term 0 is a root, and the rest is x^3 - 7x + 6 = (x - 1)(x - 2)(x + 3).
    expectRootsNear({0, 2, 1, -3}, numericalRoots(solveQuartic(0, -7, 6, 0, roots), roots), 1e-9);
    // General branch, shifted: (x - 1)(x - 2)(x - 3)(x - 4).
    std::vector<double> general = numericalRoots(solveQuartic(-10, 35, -50, 24, roots), roots);
    // Sorted so that the check does not depend on the order in which this branch gives its roots.
    std::sort(general.begin(), general.end());
    expectRootsNear({1, 2, 3, 4}, general, 1e-7);
}

TEST(Numerical, RootsAgreeWithNumpyOnRandomPolynomials)
{
    // The fixed seed gives the same polynomials in each run, so a reported index can be looked up
    // again.
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> coefficient(-10.0, 10.0);
    std::uniform_real_distribution<double> rootValue(-5.0, 5.0);
    std::vector<std::vector<double>> polynomials;
    for (int i = 0; i < 150; ++i)
    {
        // Random coefficients, and products of random real roots (the four-root branches).
        polynomials.push_back({coefficient(random), coefficient(random), coefficient(random)});
        polynomials.push_back({coefficient(random), coefficient(random), coefficient(random), coefficient(random)});
        const double r[4] = {rootValue(random), rootValue(random), rootValue(random), rootValue(random)};
        // Coefficients from the roots: the negated sum, the sum of the pair products and the
        // negated product. Roots 1, 2 and 3 give -6, 11 and -6.
        polynomials.push_back({-(r[0] + r[1] + r[2]), r[0] * r[1] + r[0] * r[2] + r[1] * r[2], -r[0] * r[1] * r[2]});
        polynomials.push_back({-(r[0] + r[1] + r[2] + r[3]),
                               r[0] * r[1] + r[0] * r[2] + r[0] * r[3] + r[1] * r[2] + r[1] * r[3] + r[2] * r[3],
                               -(r[0] * r[1] * r[2] + r[0] * r[1] * r[3] + r[0] * r[2] * r[3] + r[1] * r[2] * r[3]),
                               r[0] * r[1] * r[2] * r[3]});
    }
    const std::vector<SNumpyAnswer> answers = numpyRealRoots(polynomials);
    ASSERT_EQ(polynomials.size(), answers.size());
    int compared = 0;
    for (std::size_t i = 0; i < polynomials.size(); ++i)
    {
        if (answers[i].skip)
        {
            continue;
        }
        const auto& p = polynomials[i];
        double roots[4];
        // Three coefficients mean a cubic, four a quartic; a buffer of four holds the roots of
        // either.
        const int count = p.size() == 3 ? solveCubic(p[0], p[1], p[2], roots) : solveQuartic(p[0], p[1], p[2], p[3], roots);
        std::vector<double> ours(roots, roots + count);
        std::sort(ours.begin(), ours.end());
        ASSERT_EQ(answers[i].roots.size(), ours.size()) << "polynomial " << i;
        for (std::size_t k = 0; k < ours.size(); ++k)
        {
            // Close roots are ill-conditioned; compare with a tolerance relative to the root size.
            EXPECT_NEAR(answers[i].roots[k], ours[k], 1e-5 * std::max(1.0, std::fabs(ours[k])))
                << "polynomial " << i << " root " << k;
        }
        ++compared;
    }
    // 150 rounds of four polynomials make 600. Requiring more than 500 comparisons keeps the test
    // from passing when nearly everything is skipped.
    EXPECT_GT(compared, 500);
}

TEST(Numerical, InterceptTime)
{
    const SVec3DD zero;
    // Target at rest 100 away, projectile speed 50.
    EXPECT_NEAR(2.0, computeInterceptTime(SVec3DD(100, 0, 0), zero, zero, zero, 50), 1e-9);
    // Moving away at the projectile's speed: never.
    EXPECT_EQ(NoInterceptTime, computeInterceptTime(SVec3DD(100, 0, 0), SVec3DD(50, 0, 0), zero, zero, 50));
    // Crossing target and accelerating target: the point reached at t lies at speed * t from the shooter.
    struct
    {
        SVec3DD position, velocity, acceleration;
    } cases[] = {
        {SVec3DD(100, 0, 0), SVec3DD(0, 30, 0), zero},
        {SVec3DD(100, 20, -30), SVec3DD(-5, 10, 3), SVec3DD(0, 2, 1)},
        {SVec3DD(-200, 50, 0), SVec3DD(0, 0, 0), SVec3DD(0, -3, 0)},
    };
    for (const auto& c : cases)
    {
        const double t = computeInterceptTime(c.position, c.velocity, c.acceleration, zero, 60);
        ASSERT_GE(t, 0.0);
        // Puts the target at time t by p + vt + at^2 / 2. For the first case 100^2 + (30t)^2 =
        // (60t)^2, so t is about 1.92.
        const SVec3DD lead = c.position + c.velocity.scaled(t) + c.acceleration.scaled(t * t * 0.5);
        EXPECT_NEAR(60.0 * t, lead.length(), 1e-6 * (1 + lead.length()));
    }
}

TEST(Numerical, ApproachSpeed)
{
    // 10 is the peak speed of a run of 100 from rest to rest at acceleration 1: 50 to speed up and
    // 50 to brake, with v^2 = 2 * 1 * 50.
    EXPECT_NEAR(10.0, computeApproachSpeed(0, 100, 0, 1, 3600), 1e-3);
    EXPECT_EQ(4.0, computeApproachSpeed(0, 0, 4, 1, 3600));
}

TEST(Numerical, Bezier)
{
    const SVec3DD p0(0, 0, 0), p1(1, 2, 0), p2(3, 2, 0), p3(4, 0, 0);
    EXPECT_EQ(0.0, evalCubicBezier(p0, p1, p2, p3, 0).squaredDistance(p0));
    EXPECT_EQ(0.0, evalCubicBezier(p0, p1, p2, p3, 1).squaredDistance(p3));
    // At 0.5 the control points weigh 1, 3, 3 and 1 eighths: x = (3 + 9 + 4) / 8 = 2 and y = (6 +
    // 6) / 8 = 1.5.
    EXPECT_NEAR(0.0, evalCubicBezier(p0, p1, p2, p3, 0.5).squaredDistance(SVec3DD(2, 1.5, 0)), 1e-20);
    EXPECT_NEAR(0.0, evalQuadraticBezier(p0, SVec3DD(1, 2, 0), SVec3DD(2, 0, 0), 0.5).squaredDistance(SVec3DD(1, 1, 0)),
                1e-12);

    // Straight line from 0 to 3: the end parameter is found though no sample lies on it.
    const SVec3DD a(0, 0, 0), b(1, 0, 0), c(2, 0, 0), d(3, 0, 0);
    EXPECT_EQ(1.0, closestPointOnBezier(a, b, c, d, SVec3DD(3, 5, 0), 1e-6));
    // A point before the start of the curve gives the start parameter, not a negative one.
    EXPECT_EQ(0.0, closestPointOnBezier(a, b, c, d, SVec3DD(-3, 5, 0), 1e-6));
    // Evenly spaced control points make the curve x = 3t, so the nearest point to x = 1.5 is at t
    // = 0.5.
    EXPECT_NEAR(0.5, closestPointOnBezier(a, b, c, d, SVec3DD(1.5, 2, 0), 1e-6), 1e-5);

    // A tolerance of 0 or below, NaN or one too small to probe with still ends, at the finest search.
    for (const double tolerance : {0.0, -1.0, 1e-300, std::nan("")})
    {
        EXPECT_NEAR(0.5, closestPointOnBezier(a, b, c, d, SVec3DD(1.5, 2, 0), tolerance), 1e-7) << tolerance;
        EXPECT_EQ(1.0, closestPointOnBezier(a, b, c, d, SVec3DD(3, 5, 0), tolerance)) << tolerance;
    }
}

TEST(Numerical, TangentFrames)
{
    // One triangle in the xy plane whose u runs along x and v along y. Its sides are 2 and 3 long
    // against 1 in uv, so the unit results below show that the vectors are normalised. The fourth
    // vertex belongs to no triangle.
    const SVec3DF positions[] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {5, 5, 5}};
    const SVec2DF uvs[] = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
    const std::uint32_t indices[] = {0, 1, 2};
    SVec3DF tangents[4];
    SVec3DF bitangents[4];
    computeTangentFrames(positions, uvs, 4, indices, 3, tangents, bitangents);
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_NEAR(1.0f, tangents[v].x, 1e-6f);
        EXPECT_NEAR(0.0f, tangents[v].y, 1e-6f);
        EXPECT_NEAR(1.0f, bitangents[v].y, 1e-6f);
        EXPECT_NEAR(0.0f, bitangents[v].x, 1e-6f);
    }
    // The vertex no triangle uses gets zero vectors, not 0 / 0.
    EXPECT_EQ(0.0f, tangents[3].length());
    EXPECT_EQ(0.0f, bitangents[3].length());

    // Index 7 is outside the four vertices and must be refused, not read.
    const std::uint32_t bad[] = {0, 1, 7};
    EXPECT_THROW(computeTangentFrames(positions, uvs, 4, bad, 3, tangents, bitangents), CInvalidArgumentException);
}

TEST(Numerical, Sinc)
{
    EXPECT_EQ(1.0f, sincf(0.0f));
    // sin(x) / x is about 1 - x^2 / 6, and for 1e-8 the difference from 1 is far below float
    // precision.
    EXPECT_EQ(1.0f, sincf(1e-8f));
    EXPECT_NEAR(0.63661975f, sincf(1.5707964f), 1e-7f);
    // The function is even, so -2 must give the same value as 2.
    EXPECT_NEAR(std::sin(2.0f) / 2.0f, sincf(-2.0f), 1e-7f);
}
