// Checks the matrix inverse, the rotations and the seeded hash against numpy on random inputs.
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Maths/HashRandom.h"
#include "IKernel/Maths/3D/SQuaternionF.h"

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
    // Shares the exchange with the numpy script. A test builds a request whose first line holds a
    // command word and a count, passes it to ask, asserts the number of answer lines and then
    // splits them with numbers. The inputs are drawn here and sent along, except for the rotations
    // request, where the script supplies the matrices itself.
    class MathNumpyCrossCheck : public ::testing::Test
    {
    protected:
        // Runs the numpy script on the request and returns its answer lines.
        std::vector<std::string> ask(const std::string& request)
        {
            // mkstemp replaces the XXXXXX in place and creates the file, so the names must be
            // writable arrays, not pointers to literals.
            char inName[] = "/tmp/orvane-numpy-in-XXXXXX";
            char outName[] = "/tmp/orvane-numpy-out-XXXXXX";
            const int inFile = mkstemp(inName);
            const int outFile = mkstemp(outName);
            // ask returns a value, so the fatal ASSERT macros, which need a void function, cannot
            // be used in it.
            EXPECT_TRUE(inFile >= 0 && outFile >= 0);
            close(inFile);
            close(outFile);
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file before the script reads it.
            std::ofstream(inName) << request;
            const std::string command = std::string("/usr/bin/python3 ") + ORVANE_TEST_DIR + "/MathNumpyCheck.py " +
                                        inName + " " + outName + " 2>&1";
            const int status = Orvane::Engine::Testing::runPython(command);
            // A failed run does not stop the function: it still removes both files and returns the
            // lines it found. Callers therefore have to assert the line count before indexing.
            EXPECT_EQ(0, status) << "the check needs /usr/bin/python3 with numpy (Debian python3-numpy)";
            std::vector<std::string> lines;
            std::ifstream answer(outName);
            for (std::string line; std::getline(answer, line);)
            {
                if (!line.empty())
                {
                    lines.push_back(line);
                }
            }
            std::remove(inName);
            std::remove(outName);
            return lines;
        }

        // Reads up to the first token that is not a number, so a damaged line yields a shorter
        // vector. The size checks in the tests catch that before any element is used.
        static std::vector<double> numbers(const std::string& line)
        {
            std::vector<double> values;
            std::istringstream stream(line);
            for (double value; stream >> value;)
            {
                values.push_back(value);
            }
            return values;
        }

        // gtest builds a new fixture for each test, so each one starts from this seed, whichever
        // tests ran before it.
        std::mt19937_64 m_random{20261213};
    };

    // A 3 x 3 rotation in the upper left of an otherwise identity matrix, row-major expected values.
    void expectRotation(const std::vector<double>& expected, const SMatrix44F& m, const std::string& what)
    {
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                EXPECT_NEAR(expected[3 * r + c], m(r, c), 2e-6) << what << " element " << r << c;
            }
            // Row 3 and column 3 are compared exactly, since a pure rotation must leave the
            // identity's values there; only the 3 x 3 part gets a rounding tolerance.
            EXPECT_EQ(0.0f, m(r, 3));
            EXPECT_EQ(0.0f, m(3, r));
        }
        EXPECT_EQ(1.0f, m(3, 3));
    }

    // 17 significant digits bring a double back unchanged, and a float widened to double as well,
    // so the script works on exactly the values tested here. The longest text, such as a negative
    // number with a three-digit exponent, takes 24 characters and fits the buffer.
    std::string printed(double value)
    {
        char text[40];
        std::snprintf(text, sizeof(text), "%.17g", value);
        return text;
    }
} // namespace

TEST_F(MathNumpyCrossCheck, InverseMatchesNumpy)
{
    std::uniform_real_distribution<double> element(-10.0, 10.0);
    std::vector<SMatrix44D> matrices;
    for (int i = 0; i < 200; ++i)
    {
        SMatrix44D m;
        for (double& value : m.m)
        {
            value = element(m_random);
        }
        // Even indices become affine by setting column 3 to (0, 0, 0, 1); odd ones stay general,
        // so both kinds get 100 matrices.
        if (i % 2 == 0)
        {
            // Affine transforms, the engine's usual case.
            m(0, 3) = 0;
            m(1, 3) = 0;
            m(2, 3) = 0;
            m(3, 3) = 1;
        }
        matrices.push_back(m);
    }
    std::string request = "inverse " + std::to_string(matrices.size()) + "\n";
    for (const SMatrix44D& m : matrices)
    {
        for (double value : m.m)
        {
            request += printed(value) + " ";
        }
        request += "\n";
    }
    const std::vector<std::string> answer = ask(request);
    ASSERT_EQ(matrices.size(), answer.size());

    for (size_t k = 0; k < matrices.size(); ++k)
    {
        const std::vector<double> expected = numbers(answer[k]);
        // An answer line holds 16 elements for the double inverse, 16 for the float inverse and
        // one tolerance factor for each precision.
        ASSERT_EQ(34u, expected.size());
        const SMatrix44D inverse = matrices[k].inverse();
        const SMatrix44F inverseF = SMatrix44F(matrices[k]).inverse();
        double largest = 0;
        double largestF = 0;
        for (int i = 0; i < 16; ++i)
        {
            largest = std::max(largest, std::fabs(expected[i]));
            largestF = std::max(largestF, std::fabs(expected[16 + i]));
        }
        // Rounding errors in an inverse scale with its largest element, so small elements cannot
        // be held to a tolerance relative to themselves. With a factor of 50 and a largest element
        // of 2 the double tolerance is 1e-14 * 50 * 2 = 1e-12.
        const double tolerance = 1e-14 * expected[32] * largest;
        const double toleranceF = 2e-6 * expected[33] * largestF;
        for (int i = 0; i < 16; ++i)
        {
            ASSERT_NEAR(expected[i], inverse.m[i], tolerance) << "matrix " << k << " element " << i;
            ASSERT_NEAR(expected[16 + i], inverseF.m[i], toleranceF) << "float matrix " << k << " element " << i;
        }
    }
}

TEST_F(MathNumpyCrossCheck, QuaternionToMatrixMatchesRodrigues)
{
    std::normal_distribution<float> gauss;
    std::vector<SQuaternionF> quaternions = {SQuaternionF(1, 0, 0, 0), SQuaternionF(0, 0, 0, 1),
                                             SQuaternionF(0, -1, 0, 0)};
    for (int i = 0; i < 200; ++i)
    {
        // The order in which the four arguments are drawn is unspecified, which does no harm: the
        // request is printed from the finished quaternion. Normalized Gaussian components spread
        // evenly over the unit quaternions.
        SQuaternionF q(gauss(m_random), gauss(m_random), gauss(m_random), gauss(m_random));
        quaternions.push_back(q.normalize());
    }
    std::string request = "quatmatrix " + std::to_string(quaternions.size()) + "\n";
    for (const SQuaternionF& q : quaternions)
    {
        request += printed(q.x) + " " + printed(q.y) + " " + printed(q.z) + " " + printed(q.w) + "\n";
    }
    const std::vector<std::string> answer = ask(request);
    ASSERT_EQ(quaternions.size(), answer.size());

    for (size_t k = 0; k < quaternions.size(); ++k)
    {
        const std::vector<double> expected = numbers(answer[k]);
        ASSERT_EQ(9u, expected.size());
        expectRotation(expected, quaternions[k].toMatrix(), "quaternion " + std::to_string(k));
    }
}

TEST_F(MathNumpyCrossCheck, MatrixToQuaternionMatchesEigenvectorMethod)
{
    const int count = 300;
    const std::vector<std::string> answer = ask("rotations " + std::to_string(count) + " 77\n");
    ASSERT_EQ(size_t(count), answer.size());
    int secondBranch = 0;
    for (int k = 0; k < count; ++k)
    {
        // The first nine numbers are the rotation row by row, the last four the expected
        // quaternion as x, y, z, w.
        const std::vector<double> values = numbers(answer[k]);
        ASSERT_EQ(13u, values.size());
        SMatrix44F rotation;
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                rotation(r, c) = static_cast<float>(values[3 * r + c]);
            }
        }
        // The comparison applies to the whole sum, so this counts the matrices whose trace is not
        // positive.
        secondBranch += rotation(0, 0) + rotation(1, 1) + rotation(2, 2) <= 0 ? 1 : 0;
        const SQuaternionF q(rotation);
        // Equal up to the quaternion's sign.
        const double sign = (q.x * values[9] + q.y * values[10] + q.z * values[11] + q.w * values[12]) < 0 ? -1 : 1;
        // q and -q turn alike, so the expected values are negated when the dot product is
        // negative: against (0, 0, 0, 1), a result of (0, 0, 0, -1) gives sign -1 and matches.
        ASSERT_NEAR(values[9] * sign, q.x, 2e-6) << "rotation " << k;
        ASSERT_NEAR(values[10] * sign, q.y, 2e-6) << "rotation " << k;
        ASSERT_NEAR(values[11] * sign, q.z, 2e-6) << "rotation " << k;
        ASSERT_NEAR(values[12] * sign, q.w, 2e-6) << "rotation " << k;
    }
    // The random rotations must exercise both construction branches.
    EXPECT_GT(secondBranch, 20);
    // Together the two bounds demand between 21 and 279 of the 300 rotations in the second branch.
    EXPECT_LT(secondBranch, count - 20);
}

TEST_F(MathNumpyCrossCheck, AxisAngleRotationMatchesRodrigues)
{
    std::normal_distribution<float> gauss;
    // The range goes past 2 pi, about 6.28, on both sides, so angles of more than a full turn are
    // covered.
    std::uniform_real_distribution<float> angles(-7.0f, 7.0f);
    std::vector<std::pair<SVec3DF, float>> cases = {{SVec3DF(0, 1, 0), 0.0f}, {SVec3DF(1, 0, 0), 3.14159265f}};
    for (int i = 0; i < 200; ++i)
    {
        SVec3DF axis(gauss(m_random), gauss(m_random), gauss(m_random));
        // The axis is normalized before it is stored, so the script and rotationAxisAngle get the
        // same unit vector.
        axis.normalize();
        cases.emplace_back(axis, angles(m_random));
    }
    std::string request = "axisangle " + std::to_string(cases.size()) + "\n";
    for (const auto& [axis, angle] : cases)
    {
        request += printed(axis.x) + " " + printed(axis.y) + " " + printed(axis.z) + " " + printed(angle) + "\n";
    }
    const std::vector<std::string> answer = ask(request);
    ASSERT_EQ(cases.size(), answer.size());
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const std::vector<double> expected = numbers(answer[k]);
        ASSERT_EQ(9u, expected.size());
        expectRotation(expected, SMatrix44F::rotationAxisAngle(cases[k].first, cases[k].second),
                       "axis-angle case " + std::to_string(k));
    }
}

TEST_F(MathNumpyCrossCheck, HashRandomsMatchNumpyUint32)
{
    struct SCase
    {
        std::uint32_t seed;
        float fmin, fmax;
        std::int32_t imin, imax;
    };
    // Fixed edges (zero, all ones, the sign bit, a full integer range, a one-value range), then random seeds
    // and ranges.
    std::vector<SCase> cases = {{0u, 0.0f, 1.0f, 0, 9},
                                {1u, -5.0f, 5.0f, -3, 3},
                                {0xFFFFFFFFu, 0.0f, 1.0f, INT32_MIN, INT32_MAX},
                                {0x80000000u, 1.0f, 1.0f, 7, 7},
                                {12345u, -65536.0f, 65536.0f, -1000000, 1000000}};
    std::uniform_int_distribution<std::uint32_t> seeds;
    std::uniform_real_distribution<float> floats(-1000.0f, 1000.0f);
    std::uniform_int_distribution<std::int32_t> ints(-100000, 100000);
    for (int i = 0; i < 500; ++i)
    {
        const float a = floats(m_random);
        const std::int32_t b = ints(m_random);
        // The upper ends are the lower ones plus an absolute value, so no range is reversed, and
        // the integers stay within 200000, far from overflow.
        cases.push_back({seeds(m_random), a, a + std::abs(floats(m_random)), b, b + std::abs(ints(m_random))});
    }
    std::string request = "hash " + std::to_string(cases.size()) + "\n";
    for (const SCase& c : cases)
    {
        request += std::to_string(c.seed) + " " + printed(c.fmin) + " " + printed(c.fmax) + " " +
                   std::to_string(c.imin) + " " + std::to_string(c.imax) + "\n";
    }
    const std::vector<std::string> answer = ask(request);
    ASSERT_EQ(cases.size(), answer.size());
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const SCase& c = cases[k];
        std::istringstream line(answer[k]);
        std::uint32_t once = 0;
        std::uint32_t twice = 0;
        std::string value;
        std::int32_t drawn = 0;
        // The float answer is read as text so that strtof can round it straight to float; going
        // through double could round twice and break the exact comparison.
        line >> once >> twice >> value >> drawn;
        // Reaching the end of the line on the last number sets only the end-of-file flag, so
        // fail() reports just a missing or malformed value.
        ASSERT_FALSE(line.fail()) << answer[k];
        EXPECT_EQ(once, hashInt(c.seed)) << "seed " << c.seed;
        EXPECT_EQ(twice, hashInt(hashInt(c.seed))) << "seed " << c.seed;
        EXPECT_EQ(std::strtof(value.c_str(), nullptr), hashRandom(c.seed, c.fmin, c.fmax)) << "seed " << c.seed;
        EXPECT_EQ(drawn, hashRandomInt(c.seed, c.imin, c.imax)) << "seed " << c.seed;
    }
}
