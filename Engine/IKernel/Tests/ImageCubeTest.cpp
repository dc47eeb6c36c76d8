#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/Images/CCubeImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The direction through texel coordinates (u, v) in [-1, 1] of a face, x to the right and y down.
    void faceDirection(uint32_t face, double u, double v, double direction[3])
    {
        const double table[6][3] = {{1, -v, -u}, {-1, -v, u}, {u, 1, v}, {u, -1, -v}, {u, -v, 1}, {-u, -v, -1}};
        for (int i = 0; i < 3; ++i)
        {
            direction[i] = table[face][i];
        }
    }

    // The face and texel of an n × n cube that a direction passes through.
    void texelOf(const double d[3], int32_t n, uint32_t& face, int32_t& x, int32_t& y)
    {
        const double ax = std::fabs(d[0]);
        const double ay = std::fabs(d[1]);
        const double az = std::fabs(d[2]);
        double u;
        double v;
        if (ax >= ay && ax >= az)
        {
            face = d[0] > 0 ? 0 : 1;
            u = d[0] > 0 ? -d[2] / ax : d[2] / ax;
            v = -d[1] / ax;
        }
        else if (ay >= az)
        {
            face = d[1] > 0 ? 2 : 3;
            u = d[0] / ay;
            v = d[1] > 0 ? d[2] / ay : -d[2] / ay;
        }
        else
        {
            face = d[2] > 0 ? 4 : 5;
            u = d[2] > 0 ? d[0] / az : -d[0] / az;
            v = -d[1] / az;
        }
        x = static_cast<int32_t>(std::floor((u + 1.0) * 0.5 * n));
        y = static_cast<int32_t>(std::floor((v + 1.0) * 0.5 * n));
        x = x < 0 ? 0 : (x >= n ? n - 1 : x);
        y = y < 0 ? 0 : (y >= n ? n - 1 : y);
    }

    double texelCoordinate(int32_t i, int32_t n)
    {
        return 2.0 * (i + 0.5) / n - 1.0;
    }

    // Six n × n faces, every texel holding (face, x, y, 1).
    std::vector<SVec4DF> labelledFaces(int32_t n)
    {
        std::vector<SVec4DF> faces;
        for (int32_t face = 0; face < 6; ++face)
        {
            for (int32_t y = 0; y < n; ++y)
            {
                for (int32_t x = 0; x < n; ++x)
                {
                    faces.push_back(
                        SVec4DF(static_cast<float>(face), static_cast<float>(x), static_cast<float>(y), 1.0f));
                }
            }
        }
        return faces;
    }

    void expectTexel(const SVec4DF& value, uint32_t face, int32_t x, int32_t y)
    {
        EXPECT_EQ(value.x, static_cast<float>(face));
        EXPECT_EQ(value.y, static_cast<float>(x));
        EXPECT_EQ(value.z, static_cast<float>(y));
    }
} // namespace

TEST(ImageCubeTest, EveryFetchAcrossAnEdgeReturnsTheGeometricNeighbour)
{
    for (int32_t n : {1, 2, 3, 8})
    {
        const std::vector<SVec4DF> faces = labelledFaces(n);
        for (uint32_t face = 0; face < 6; ++face)
        {
            for (int32_t i = 0; i < n; ++i)
            {
                const int32_t positions[4][2] = {{-1, i}, {n, i}, {i, -1}, {i, n}};
                for (const auto& position : positions)
                {
                    double direction[3];
                    faceDirection(face, texelCoordinate(position[0], n), texelCoordinate(position[1], n), direction);
                    uint32_t neighbour;
                    int32_t x;
                    int32_t y;
                    texelOf(direction, n, neighbour, x, y);
                    ASSERT_NE(neighbour, face);
                    SCOPED_TRACE(testing::Message()
                                 << "n " << n << " face " << face << " at " << position[0] << ", " << position[1]);
                    expectTexel(CCubeImage::fetchTexel(face, faces.data(), n, position[0], position[1]), neighbour, x,
                                y);
                }
            }
        }
    }
}

TEST(ImageCubeTest, FetchesInsideAndAtCorners)
{
    const int32_t n = 4;
    const std::vector<SVec4DF> faces = labelledFaces(n);
    expectTexel(CCubeImage::fetchTexel(3, faces.data(), n, 2, 1), 3, 2, 1);
    expectTexel(CCubeImage::fetchTexel(0, faces.data(), n, n, 2), 5, 0, 2);
    expectTexel(CCubeImage::fetchTexel(0, faces.data(), n, n - 1, n), 3, n - 1, n - 1);
    // A corner averages the two edges that meet there: face 4 at (n - 1, 0) and face 2 at (n - 1, n - 1).
    const SVec4DF corner = CCubeImage::fetchTexel(0, faces.data(), n, -1, -1);
    EXPECT_FLOAT_EQ(corner.x, 3.0f);
    EXPECT_FLOAT_EQ(corner.y, 3.0f);
    EXPECT_FLOAT_EQ(corner.z, 1.5f);
    // A seventh face is refused outside and inside alike (inside it would read past the six faces).
    for (int32_t x : {-1, 1})
    {
        try
        {
            CCubeImage::fetchTexel(6, faces.data(), n, x, 0);
            ADD_FAILURE() << "no failure";
        }
        catch (const CInvalidOperationException& exception)
        {
            EXPECT_STREQ(exception.getMessage().getBuffer(), "Unrecognized cube face!\n");
            EXPECT_STREQ(exception.getSourceFile().getBuffer(), "Resources/Images/CCubeImage");
        }
    }
}

TEST(ImageCubeTest, SeamlessMipsOfASizeTwoCube)
{
    // Face f, texel t (x + 2y) holds R = 10 f + t.
    CRefPtr<CCubeImage> cube = CRefPtr<CCubeImage>::adopt(new CCubeImage("cube", 2, 2, 1, 1));
    for (uint32_t face = 0; face < 6; ++face)
    {
        float* texels = reinterpret_cast<float*>(cube->checkSlice(static_cast<int32_t>(face)));
        for (uint32_t t = 0; t < 4; ++t)
        {
            texels[t * 4] = static_cast<float>(10 * face + t);
            texels[t * 4 + 3] = 0.5f;
        }
    }
    cube->generateSeamlessMips();
    ASSERT_EQ(cube->getMipCount(), 2u);
    ASSERT_EQ(cube->getDataSize(), 6u * 16u * 5u);
    // Face 0's 3 × 3 box around (0, 0): its own four texels, face 2's texels (1, 1) and (1, 0) above it, face
    // 4's texels (1, 0) and (1, 1) to its left, and the corner mean of face 4 (1, 0) and face 2 (1, 1).
    const float face0 = 0 + 1 + 2 + 3;
    const float above = 23 + 21;
    const float left = 41 + 43;
    const float corner = 0.5f * (41 + 23);
    const float* mip = reinterpret_cast<const float*>(cube->checkSlice(0) + 4 * 16);
    EXPECT_NEAR(mip[0], (face0 + above + left + corner) / 9.0f, 1e-5f);
    EXPECT_FLOAT_EQ(mip[3], 0.5f);
    // Level 0 is kept.
    EXPECT_EQ(reinterpret_cast<const float*>(cube->checkSlice(5))[3 * 4], 53.0f);
}

TEST(ImageCubeTest, SeamlessMipsOfSeveralCubesAndSizes)
{
    // Two cubes of 8 × 8 RGBA8, each of one value: every level of each cube keeps its own cube's value.
    CRefPtr<CCubeImage> cubes = CRefPtr<CCubeImage>::adopt(new CCubeImage("cubes", 8, 28, 1, 2));
    for (int32_t slice = 0; slice < 12; ++slice)
    {
        uint8_t* texels = cubes->checkSlice(slice);
        for (uint32_t i = 0; i < 8 * 8 * 4; ++i)
        {
            texels[i] = slice < 6 ? 40 : 200;
        }
    }
    cubes->generateSeamlessMips();
    ASSERT_EQ(cubes->getMipCount(), 4u);
    const uint32_t faceBytes = 4 * (64 + 16 + 4 + 1);
    ASSERT_EQ(cubes->getDataSize(), 12 * faceBytes);
    for (uint32_t slice = 0; slice < 12; ++slice)
    {
        for (uint32_t i = 0; i < faceBytes; ++i)
        {
            ASSERT_EQ(cubes->getPixels()[slice * faceBytes + i], slice < 6 ? 40 : 200) << slice << " " << i;
        }
    }

    // A cube of size 1 has one level: nothing is filtered.
    CRefPtr<CCubeImage> single = CRefPtr<CCubeImage>::adopt(new CCubeImage("one", 1, 28, 1, 1));
    single->getPixels()[0] = 7;
    single->generateSeamlessMips();
    EXPECT_EQ(single->getMipCount(), 1u);
    EXPECT_EQ(single->getDataSize(), 24u);
    EXPECT_EQ(single->getPixels()[0], 7);

    // Block formats fail before anything is replaced.
    CRefPtr<CCubeImage> compressed = CRefPtr<CCubeImage>::adopt(new CCubeImage("bc", 8, 71, 1, 1));
    const uint8_t* block = compressed->getPixels();
    EXPECT_THROW(compressed->generateSeamlessMips(), CNotImplementedException);
    EXPECT_EQ(compressed->getPixels(), block);
    EXPECT_EQ(compressed->getMipCount(), 1u);
}
