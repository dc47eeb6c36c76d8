// Generates the fractal noise lookup texture that materials using the noise library sample
// ("$Engine/Textures/Procedural/fractalNoise.png", kept in Data/Engine), and checks that the
// file in the repository is what this code makes. Run with ORVANE_WRITE_FRACTAL_NOISE=1 to rewrite it.

#include "OrvaneTestPaths.h"

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Procedural/Noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace FractalNoiseTextureTest
{
    constexpr std::uint32_t Size = 256;
    constexpr int Octaves = 5;
    // Lattice cells across the image at the first octave; each octave doubles it, so every octave tiles.
    constexpr float BasePeriod = 4.0f;
    const char* const DataFile = ORVANE_SOURCE_DIR "/Data/Engine/Textures/Procedural/fractalNoise.png";

    // Four independent channels of tileable fractal Brownian motion of the kernel's improved noise,
    // mapped from [-1, 1] to bytes. A row's texels and channels go through the kernel's batched noise
    // (the same bits as one point at a time), and each texel adds its octaves in their order.
    std::vector<std::uint8_t> generatePixels()
    {
        std::vector<std::uint8_t> pixels(Size * Size * 4);
        std::vector<SVec3DF> points(Size * 4);
        std::vector<float> noise(Size * 4);
        std::vector<float> sums(Size * 4);
        for (std::uint32_t y = 0; y < Size; ++y)
        {
            std::fill(sums.begin(), sums.end(), 0.0f);
            float amplitude = 0.5f;
            float period = BasePeriod;
            for (int octave = 0; octave < Octaves; ++octave)
            {
                for (std::uint32_t x = 0; x < Size; ++x)
                {
                    for (std::uint32_t channel = 0; channel < 4; ++channel)
                    {
                        points[x * 4 + channel] =
                            SVec3DF(static_cast<float>(x) / Size * period, static_cast<float>(y) / Size * period,
                                    7.5f * static_cast<float>(channel) + 0.5f);
                    }
                }
                tiledImprovedNoise(points.data(), points.size(), SVec3DF(period, period, 64.0f), noise.data());
                for (std::size_t i = 0; i < sums.size(); ++i)
                {
                    sums[i] += amplitude * noise[i];
                }
                amplitude *= 0.5f;
                period *= 2.0f;
            }
            for (std::uint32_t i = 0; i < Size * 4; ++i)
            {
                const float value = std::clamp(0.5f + sums[i], 0.0f, 1.0f);
                pixels[y * Size * 4 + i] = static_cast<std::uint8_t>(std::lround(value * 255.0f));
            }
        }
        return pixels;
    }

    std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& pixels)
    {
        CMemoryStream stream(Size * Size * 4 + 4096);
        saveImagePNG(stream, 28, pixels.data(), Size, Size, 0.0f);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.getSize()));
        stream.setPosition(0);
        stream.readBytes(bytes.data(), bytes.size());
        return bytes;
    }

    // Mean absolute difference between horizontally neighbouring texels, across the seam (column 255 to
    // column 0) or inside the image.
    double meanStep(const std::vector<std::uint8_t>& pixels, bool acrossSeam)
    {
        double total = 0.0;
        std::uint32_t steps = 0;
        for (std::uint32_t y = 0; y < Size; ++y)
        {
            const std::uint32_t from = acrossSeam ? Size - 1 : Size / 2;
            const std::uint32_t to = acrossSeam ? 0 : Size / 2 + 1;
            for (std::uint32_t channel = 0; channel < 4; ++channel)
            {
                total += std::abs(static_cast<int>(pixels[(y * Size + from) * 4 + channel]) -
                                  static_cast<int>(pixels[(y * Size + to) * 4 + channel]));
                ++steps;
            }
        }
        return total / steps;
    }
} // namespace FractalNoiseTextureTest

TEST(FractalNoiseTexture, TheDataFileIsTheKernelsTileableFractalNoise)
{
    using namespace FractalNoiseTextureTest;
    releaseNoiseImages();
    initNoiseTables();
    const std::vector<std::uint8_t> pixels = generatePixels();
    releaseNoiseImages();
    const std::vector<std::uint8_t> png = encode(pixels);
    if (std::getenv("ORVANE_WRITE_FRACTAL_NOISE") != nullptr)
    {
        std::ofstream(DataFile, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    std::ifstream file(DataFile, std::ios::binary);
    ASSERT_TRUE(file.good()) << DataFile;
    const std::vector<std::uint8_t> stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(stored == png) << "the file is not what the generator makes";

    // ImageMagick reads it as an 8-bit 256 x 256 image.
    FILE* pipe = popen((std::string("/usr/bin/identify -format '%w %h %z' ") + DataFile + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    const std::size_t length = std::fread(line, 1, sizeof(line) - 1, pipe);
    pclose(pipe);
    EXPECT_EQ(std::string(line, length), "256 256 8");

    EXPECT_LT(meanStep(pixels, true), 2.0 * meanStep(pixels, false)) << "the seam is no rougher than the inside";
    const auto [low, high] = std::minmax_element(pixels.begin(), pixels.end());
    EXPECT_LT(*low, 64);
    EXPECT_GT(*high, 192) << "the noise spans the byte range";
}
