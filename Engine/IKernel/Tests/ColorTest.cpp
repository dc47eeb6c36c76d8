/*
 * Checks the named colours of SColorF and the conversions between RGB and HSV. An HSV colour
 * travels in the same type, with the hue in degrees in r, saturation in g and value in b. Both
 * conversions write three components and leave the alpha of their target alone.
 */
#include "IKernel/Maths/SColorF.h"

#include <gtest/gtest.h>

using namespace Orvane::Engine;

namespace
{
    void expectColourNear(const SColorF& expected, const SColorF& actual, float tolerance = 1e-5f)
    {
        EXPECT_NEAR(expected.r, actual.r, tolerance);
        EXPECT_NEAR(expected.g, actual.g, tolerance);
        EXPECT_NEAR(expected.b, actual.b, tolerance);
        EXPECT_NEAR(expected.a, actual.a, tolerance);
    }
}

TEST(Colour, NamedConstants)
{
    // Byte values checked once against the CSS keyword table of Python's PIL (ImageColor).
    const SColorF exact[][2] = {
        {SColorF::Green, SColorF(0, 1, 0, 1)},
        {SColorF::Lime, SColorF(0, 1, 0, 1)},
        {SColorF::Transparent, SColorF(1, 1, 1, 0)},
        {SColorF::AliceBlue, SColorF(0.9411765f, 0.972549f, 1, 1)},
        {SColorF::Black, SColorF(0, 0, 0, 1)},
        {SColorF::White, SColorF(1, 1, 1, 1)},
        {SColorF::Aqua, SColorF::Cyan},
        {SColorF::Fuchsia, SColorF::Magenta},
        {SColorF::Gray, SColorF(128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1)},
        {SColorF::YellowGreen, SColorF(154.0f / 255.0f, 205.0f / 255.0f, 50.0f / 255.0f, 1)},
    };
    // Compared without tolerance: a constant must be the very float given beside it, such as 128 /
    // 255 for Gray.
    for (const auto& row : exact)
    {
        EXPECT_EQ(row[1].r, row[0].r);
        EXPECT_EQ(row[1].g, row[0].g);
        EXPECT_EQ(row[1].b, row[0].b);
        EXPECT_EQ(row[1].a, row[0].a);
    }
}

TEST(Colour, RgbToHsv)
{
    // A hue of -1 marks colours without one, black and grey. For {0.5, 0.25, 0} the green part is
    // half of the maximum, which gives 60 * 0.5 = 30 degrees.
    struct
    {
        SColorF rgb;
        SColorF hsv;
    } cases[] = {
        {{1, 0, 0, 0}, {0, 1, 1, 0}},
        {{0, 0, 1, 0}, {240, 1, 1, 0}},
        {{1, 0, 1, 0}, {300, 1, 1, 0}},
        {{0, 1, 0, 0}, {120, 1, 1, 0}},
        {{0, 0, 0, 0}, {-1, 0, 0, 0}},
        // Grey: no hue, but a defined one (no 0 / 0).
        {{0.5f, 0.5f, 0.5f, 0}, {-1, 0, 0.5f, 0}},
        {{0.5f, 0.25f, 0.0f, 0}, {30, 1, 0.5f, 0}},
    };
    for (const auto& c : cases)
    {
        // The nines would show up if a component were not written, and 0.25 must survive although
        // the source has alpha 0.
        SColorF out(9, 9, 9, 0.25f);
        rgbToHsv(c.rgb, out);
        expectColourNear(SColorF(c.hsv.r, c.hsv.g, c.hsv.b, 0.25f), out);
    }
}

TEST(Colour, HsvToRgb)
{
    struct
    {
        SColorF hsv;
        SColorF rgb;
    } cases[] = {
        {{120, 1, 1, 0}, {0, 1, 0, 0}},
        {{0, 0, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}},
        {{360, 1, 1, 0}, {1, 0, 1, 0}},
        {{30, 1, 0.5f, 0}, {0.5f, 0.25f, 0, 0}},
        {{240, 0.5f, 1, 0}, {0.5f, 0.5f, 1, 0}},
    };
    for (const auto& c : cases)
    {
        SColorF out(9, 9, 9, 0.75f);
        hsvToRgb(out, c.hsv);
        expectColourNear(SColorF(c.rgb.r, c.rgb.g, c.rgb.b, 0.75f), out);
    }

    // Round trip over saturated colours, as the HUD does.
    for (float hue = 0.0f; hue < 360.0f; hue += 7.5f)
    {
        SColorF rgb;
        hsvToRgb(rgb, SColorF(hue, 0.8f, 0.6f, 0));
        SColorF hsv;
        rgbToHsv(rgb, hsv);
        EXPECT_NEAR(hue, hsv.r, 1e-3f);
        EXPECT_NEAR(0.8f, hsv.g, 1e-5f);
        EXPECT_NEAR(0.6f, hsv.b, 1e-5f);
    }
}
