// The scene's upscale on the stand-in, judged against a CPU reference of the same filter: a picture of edges,
// noise and flat fields at 32 x 18 scaled to 64 x 36 in the window's sRGB format.

#include "PostProcessTestSupport.h"

#include "ISceneGraph/Pipes/Components/CSceneUpscale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

using namespace Orvane::Engine;

namespace
{
    constexpr std::uint32_t FormatSRGB = 29;
    constexpr int C_W = 32;
    constexpr int C_H = 18;

    double decode(std::uint8_t code)
    {
        const double c = code / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }

    int encode(double linear)
    {
        linear = std::clamp(linear, 0.0, 1.0);
        const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
        return static_cast<int>(std::lround(c * 255.0));
    }

    // Catmull-Rom over the cross of twelve texels around the pixel's source position, clamped to its four nearest
    // texels, on linear colours; the source clamped at its borders.
    std::array<int, 3> reference(const std::vector<std::uint8_t>& source, int x, int y, int outWidth, int outHeight)
    {
        const double px = (x + 0.5) / outWidth * C_W;
        const double py = (y + 0.5) / outHeight * C_H;
        const double cx = std::floor(px - 0.5) + 0.5;
        const double cy = std::floor(py - 0.5) + 0.5;
        const auto weights = [](double f)
        {
            return std::array<double, 4>{f * (-0.5 + f * (1.0 - 0.5 * f)), 1.0 + f * f * (-2.5 + 1.5 * f),
                                         f * (0.5 + f * (2.0 - 1.5 * f)), f * f * (-0.5 + 0.5 * f)};
        };
        const std::array<double, 4> wx = weights(px - cx);
        const std::array<double, 4> wy = weights(py - cy);
        const int ix = static_cast<int>(cx - 0.5);
        const int iy = static_cast<int>(cy - 0.5);
        std::array<int, 3> out{};
        for (int channel = 0; channel < 3; ++channel)
        {
            const auto texel = [&](int dx, int dy)
            {
                const int sx = std::clamp(ix + dx, 0, C_W - 1);
                const int sy = std::clamp(iy + dy, 0, C_H - 1);
                return decode(source[(static_cast<std::size_t>(sy) * C_W + sx) * 4 + channel]);
            };
            double sum = 0.0;
            double total = 0.0;
            for (int j = -1; j <= 2; ++j)
            {
                for (int i = -1; i <= 2; ++i)
                {
                    // The corners of the four by four are left out.
                    if ((j == -1 || j == 2) && (i == -1 || i == 2))
                    {
                        continue;
                    }
                    const double w = wx[i + 1] * wy[j + 1];
                    sum += texel(i, j) * w;
                    total += w;
                }
            }
            double value = sum / total;
            const double nearest[4] = {texel(0, 0), texel(1, 0), texel(0, 1), texel(1, 1)};
            value = std::clamp(value, *std::min_element(nearest, nearest + 4), *std::max_element(nearest, nearest + 4));
            out[channel] = encode(value);
        }
        return out;
    }

    class SceneUpscaleTest : public Testing::CSharedPostProcessTest
    {
    };
} // namespace

TEST_F(SceneUpscaleTest, TheUpscaleFollowsTheClampedCatmullRomOfTheCPU)
{
    // Left: black and white bars a texel to three wide; middle: noise; right: flat colours of dark and bright
    // sRGB codes, with a horizontal edge.
    std::vector<std::uint8_t> source(static_cast<std::size_t>(C_W) * C_H * 4, 255);
    std::mt19937 random(7);
    for (int y = 0; y < C_H; ++y)
    {
        for (int x = 0; x < C_W; ++x)
        {
            std::uint8_t* texel = &source[(static_cast<std::size_t>(y) * C_W + x) * 4];
            for (int c = 0; c < 3; ++c)
            {
                if (x < 10)
                {
                    texel[c] = (x == 2 || x == 4 || x == 5 || x >= 8) ? 255 : 0;
                }
                else if (x < 22)
                {
                    texel[c] = static_cast<std::uint8_t>(random() & 255);
                }
                else
                {
                    texel[c] = static_cast<std::uint8_t>(y < 9 ? 3 + 5 * c + (x - 22) : 140 + 30 * c + (x - 22));
                }
            }
        }
    }
    CRefPtr<CRenderTargetView> picture = PostPasses::createTarget(m_renderer.get(), C_W, C_H, FormatSRGB);
    context()->updateSubresource(static_cast<CDX11Texture*>(picture->getTexture())->getResource(), 0, nullptr,
                                 source.data(), C_W * 4, 0);
    CRefPtr<CRenderTargetView> window = PostPasses::createTarget(m_renderer.get(), 2 * C_W, 2 * C_H, FormatSRGB);
    CSceneUpscale upscale(m_renderer.get());
    PostPasses::bindTarget(m_renderer.get(), window.get());
    upscale.draw(picture.get());

    const std::vector<std::uint8_t> drawn =
        Testing::readSubresource(*m_device, static_cast<CDX11Texture*>(window->getTexture())->getResource(), 0);
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(4 * C_W * C_H * 4)) << log();
    int worst = 0;
    int offByOne = 0;
    for (int y = 0; y < 2 * C_H; ++y)
    {
        for (int x = 0; x < 2 * C_W; ++x)
        {
            const std::array<int, 3> expected = reference(source, x, y, 2 * C_W, 2 * C_H);
            for (int c = 0; c < 3; ++c)
            {
                const int difference = std::abs(drawn[(static_cast<std::size_t>(y) * 2 * C_W + x) * 4 + c] - expected[c]);
                worst = std::max(worst, difference);
                offByOne += difference == 1 ? 1 : 0;
            }
        }
    }
    // A level off where single-precision sums round the other way (the filter of five bilinear taps on the sRGB
    // picture that came before was off by one in 8 % of the channels, and never more).
    EXPECT_LE(worst, 1) << log();
    EXPECT_LT(offByOne, 4 * C_W * C_H * 3 / 10);
}
