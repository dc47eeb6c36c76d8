/*
 * Defines the named colours and converts between byte colours, float colours, packed byte vectors
 * and hue/saturation/value triples. The two HSV functions reuse SColorF as the triple: hue in
 * degrees in r, saturation in g, value in b, so the caller has to keep track of which form an
 * object holds. Greys leave rgbToHsv with hue -1, and hsvToRgb tests the saturation before it uses
 * the hue, so that marker does no harm on the way back. Neither function writes the alpha of its
 * output.
 */
#include "IKernel/Maths/SColorF.h"

#include "IKernel/Maths/MathUtils.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        // The float nearest 1 / 255. Multiplying 255 by it rounds to exactly 1.0f, so a full byte
        // becomes a full channel.
        constexpr float ByteToUnit = 0.003921569f;

        // The float nearest byte / 255 (constant-initialised, so usable from other static initialisers).
        constexpr SColorF colourFromBytes(int r, int g, int b, float a = 1.0f)
        {
            // The division runs in double and is rounded to float once. Multiplying by ByteToUnit
            // can end one float step away, as it does for byte 3, so a colour converted from
            // SColorB need not compare equal to a constant built from the same bytes.
            return SColorF(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0), static_cast<float>(b / 255.0),
                           a);
        }
    }

    // Entries that leave out the alpha argument are opaque; Transparent is the one entry that
    // passes its own.
    const SColorF SColorF::Black = colourFromBytes(0, 0, 0);
    const SColorF SColorF::White = colourFromBytes(255, 255, 255);
    const SColorF SColorF::Red = colourFromBytes(255, 0, 0);
    // Full-strength green, the same value as Lime below, not the darker (0, 128, 0) that CSS gives
    // this name.
    const SColorF SColorF::Green = colourFromBytes(0, 255, 0);
    const SColorF SColorF::Blue = colourFromBytes(0, 0, 255);
    // White with zero alpha, not black: a blend between White and this colour changes only the
    // alpha and does not darken on the way.
    const SColorF SColorF::Transparent = colourFromBytes(255, 255, 255, 0.0f);
    const SColorF SColorF::AliceBlue = colourFromBytes(240, 248, 255);
    const SColorF SColorF::AntiqueWhite = colourFromBytes(250, 235, 215);
    const SColorF SColorF::Aqua = colourFromBytes(0, 255, 255);
    const SColorF SColorF::Aquamarine = colourFromBytes(127, 255, 212);
    const SColorF SColorF::Azure = colourFromBytes(240, 255, 255);
    const SColorF SColorF::Beige = colourFromBytes(245, 245, 220);
    const SColorF SColorF::Bisque = colourFromBytes(255, 228, 196);
    const SColorF SColorF::BlanchedAlmond = colourFromBytes(255, 235, 205);
    const SColorF SColorF::BlueViolet = colourFromBytes(138, 43, 226);
    const SColorF SColorF::Brown = colourFromBytes(165, 42, 42);
    const SColorF SColorF::BurlyWood = colourFromBytes(222, 184, 135);
    const SColorF SColorF::CadetBlue = colourFromBytes(95, 158, 160);
    const SColorF SColorF::Chartreuse = colourFromBytes(127, 255, 0);
    const SColorF SColorF::Chocolate = colourFromBytes(210, 105, 30);
    const SColorF SColorF::Coral = colourFromBytes(255, 127, 80);
    const SColorF SColorF::CornflowerBlue = colourFromBytes(100, 149, 237);
    const SColorF SColorF::Cornsilk = colourFromBytes(255, 248, 220);
    const SColorF SColorF::Crimson = colourFromBytes(220, 20, 60);
    // The same value as Aqua.
    const SColorF SColorF::Cyan = colourFromBytes(0, 255, 255);
    const SColorF SColorF::DarkBlue = colourFromBytes(0, 0, 139);
    const SColorF SColorF::DarkCyan = colourFromBytes(0, 139, 139);
    const SColorF SColorF::DarkGoldenrod = colourFromBytes(184, 134, 11);
    // Lighter than Gray below (169 against 128), as in the CSS colour names, so the names do not
    // give the order of brightness.
    const SColorF SColorF::DarkGray = colourFromBytes(169, 169, 169);
    const SColorF SColorF::DarkGreen = colourFromBytes(0, 100, 0);
    const SColorF SColorF::DarkKhaki = colourFromBytes(189, 183, 107);
    const SColorF SColorF::DarkMagenta = colourFromBytes(139, 0, 139);
    const SColorF SColorF::DarkOliveGreen = colourFromBytes(85, 107, 47);
    const SColorF SColorF::DarkOrange = colourFromBytes(255, 140, 0);
    const SColorF SColorF::DarkOrchid = colourFromBytes(153, 50, 204);
    const SColorF SColorF::DarkRed = colourFromBytes(139, 0, 0);
    const SColorF SColorF::DarkSalmon = colourFromBytes(233, 150, 122);
    const SColorF SColorF::DarkSeaGreen = colourFromBytes(143, 188, 143);
    const SColorF SColorF::DarkSlateBlue = colourFromBytes(72, 61, 139);
    const SColorF SColorF::DarkSlateGray = colourFromBytes(47, 79, 79);
    const SColorF SColorF::DarkTurquoise = colourFromBytes(0, 206, 209);
    const SColorF SColorF::DarkViolet = colourFromBytes(148, 0, 211);
    const SColorF SColorF::DeepPink = colourFromBytes(255, 20, 147);
    const SColorF SColorF::DeepSkyBlue = colourFromBytes(0, 191, 255);
    const SColorF SColorF::DimGray = colourFromBytes(105, 105, 105);
    const SColorF SColorF::DodgerBlue = colourFromBytes(30, 144, 255);
    const SColorF SColorF::Firebrick = colourFromBytes(178, 34, 34);
    const SColorF SColorF::FloralWhite = colourFromBytes(255, 250, 240);
    const SColorF SColorF::ForestGreen = colourFromBytes(34, 139, 34);
    const SColorF SColorF::Fuchsia = colourFromBytes(255, 0, 255);
    const SColorF SColorF::Gainsboro = colourFromBytes(220, 220, 220);
    const SColorF SColorF::GhostWhite = colourFromBytes(248, 248, 255);
    const SColorF SColorF::Gold = colourFromBytes(255, 215, 0);
    const SColorF SColorF::Goldenrod = colourFromBytes(218, 165, 32);
    const SColorF SColorF::Gray = colourFromBytes(128, 128, 128);
    const SColorF SColorF::GreenYellow = colourFromBytes(173, 255, 47);
    const SColorF SColorF::Honeydew = colourFromBytes(240, 255, 240);
    const SColorF SColorF::HotPink = colourFromBytes(255, 105, 180);
    const SColorF SColorF::IndianRed = colourFromBytes(205, 92, 92);
    const SColorF SColorF::Indigo = colourFromBytes(75, 0, 130);
    const SColorF SColorF::Ivory = colourFromBytes(255, 255, 240);
    const SColorF SColorF::Khaki = colourFromBytes(240, 230, 140);
    const SColorF SColorF::Lavender = colourFromBytes(230, 230, 250);
    const SColorF SColorF::LavenderBlush = colourFromBytes(255, 240, 245);
    const SColorF SColorF::LawnGreen = colourFromBytes(124, 252, 0);
    const SColorF SColorF::LemonChiffon = colourFromBytes(255, 250, 205);
    const SColorF SColorF::LightBlue = colourFromBytes(173, 216, 230);
    const SColorF SColorF::LightCoral = colourFromBytes(240, 128, 128);
    const SColorF SColorF::LightCyan = colourFromBytes(224, 255, 255);
    const SColorF SColorF::LightGoldenrodYellow = colourFromBytes(250, 250, 210);
    const SColorF SColorF::LightGray = colourFromBytes(211, 211, 211);
    const SColorF SColorF::LightGreen = colourFromBytes(144, 238, 144);
    const SColorF SColorF::LightPink = colourFromBytes(255, 182, 193);
    const SColorF SColorF::LightSalmon = colourFromBytes(255, 160, 122);
    const SColorF SColorF::LightSeaGreen = colourFromBytes(32, 178, 170);
    const SColorF SColorF::LightSkyBlue = colourFromBytes(135, 206, 250);
    const SColorF SColorF::LightSlateGray = colourFromBytes(119, 136, 153);
    const SColorF SColorF::LightSteelBlue = colourFromBytes(176, 196, 222);
    const SColorF SColorF::LightYellow = colourFromBytes(255, 255, 224);
    const SColorF SColorF::Lime = colourFromBytes(0, 255, 0);
    const SColorF SColorF::LimeGreen = colourFromBytes(50, 205, 50);
    const SColorF SColorF::Linen = colourFromBytes(250, 240, 230);
    // The same value as Fuchsia.
    const SColorF SColorF::Magenta = colourFromBytes(255, 0, 255);
    const SColorF SColorF::Maroon = colourFromBytes(128, 0, 0);
    const SColorF SColorF::MediumAquamarine = colourFromBytes(102, 205, 170);
    const SColorF SColorF::MediumBlue = colourFromBytes(0, 0, 205);
    const SColorF SColorF::MediumOrchid = colourFromBytes(186, 85, 211);
    const SColorF SColorF::MediumPurple = colourFromBytes(147, 112, 219);
    const SColorF SColorF::MediumSeaGreen = colourFromBytes(60, 179, 113);
    const SColorF SColorF::MediumSlateBlue = colourFromBytes(123, 104, 238);
    const SColorF SColorF::MediumSpringGreen = colourFromBytes(0, 250, 154);
    const SColorF SColorF::MediumTurquoise = colourFromBytes(72, 209, 204);
    const SColorF SColorF::MediumVioletRed = colourFromBytes(199, 21, 133);
    const SColorF SColorF::MidnightBlue = colourFromBytes(25, 25, 112);
    const SColorF SColorF::MintCream = colourFromBytes(245, 255, 250);
    const SColorF SColorF::MistyRose = colourFromBytes(255, 228, 225);
    const SColorF SColorF::Moccasin = colourFromBytes(255, 228, 181);
    const SColorF SColorF::NavajoWhite = colourFromBytes(255, 222, 173);
    const SColorF SColorF::Navy = colourFromBytes(0, 0, 128);
    const SColorF SColorF::OldLace = colourFromBytes(253, 245, 230);
    const SColorF SColorF::Olive = colourFromBytes(128, 128, 0);
    const SColorF SColorF::OliveDrab = colourFromBytes(107, 142, 35);
    const SColorF SColorF::Orange = colourFromBytes(255, 165, 0);
    const SColorF SColorF::OrangeRed = colourFromBytes(255, 69, 0);
    const SColorF SColorF::Orchid = colourFromBytes(218, 112, 214);
    const SColorF SColorF::PaleGoldenrod = colourFromBytes(238, 232, 170);
    const SColorF SColorF::PaleGreen = colourFromBytes(152, 251, 152);
    const SColorF SColorF::PaleTurquoise = colourFromBytes(175, 238, 238);
    const SColorF SColorF::PaleVioletRed = colourFromBytes(219, 112, 147);
    const SColorF SColorF::PapayaWhip = colourFromBytes(255, 239, 213);
    const SColorF SColorF::PeachPuff = colourFromBytes(255, 218, 185);
    const SColorF SColorF::Peru = colourFromBytes(205, 133, 63);
    const SColorF SColorF::Pink = colourFromBytes(255, 192, 203);
    const SColorF SColorF::Plum = colourFromBytes(221, 160, 221);
    const SColorF SColorF::PowderBlue = colourFromBytes(176, 224, 230);
    const SColorF SColorF::Purple = colourFromBytes(128, 0, 128);
    const SColorF SColorF::RosyBrown = colourFromBytes(188, 143, 143);
    const SColorF SColorF::RoyalBlue = colourFromBytes(65, 105, 225);
    const SColorF SColorF::SaddleBrown = colourFromBytes(139, 69, 19);
    const SColorF SColorF::Salmon = colourFromBytes(250, 128, 114);
    const SColorF SColorF::SandyBrown = colourFromBytes(244, 164, 96);
    const SColorF SColorF::SeaGreen = colourFromBytes(46, 139, 87);
    const SColorF SColorF::SeaShell = colourFromBytes(255, 245, 238);
    const SColorF SColorF::Sienna = colourFromBytes(160, 82, 45);
    const SColorF SColorF::Silver = colourFromBytes(192, 192, 192);
    const SColorF SColorF::SkyBlue = colourFromBytes(135, 206, 235);
    const SColorF SColorF::SlateBlue = colourFromBytes(106, 90, 205);
    const SColorF SColorF::SlateGray = colourFromBytes(112, 128, 144);
    const SColorF SColorF::Snow = colourFromBytes(255, 250, 250);
    const SColorF SColorF::SpringGreen = colourFromBytes(0, 255, 127);
    const SColorF SColorF::SteelBlue = colourFromBytes(70, 130, 180);
    const SColorF SColorF::Tan = colourFromBytes(210, 180, 140);
    const SColorF SColorF::Teal = colourFromBytes(0, 128, 128);
    const SColorF SColorF::Thistle = colourFromBytes(216, 191, 216);
    const SColorF SColorF::Tomato = colourFromBytes(255, 99, 71);
    const SColorF SColorF::Turquoise = colourFromBytes(64, 224, 208);
    const SColorF SColorF::Violet = colourFromBytes(238, 130, 238);
    const SColorF SColorF::Wheat = colourFromBytes(245, 222, 179);
    const SColorF SColorF::WhiteSmoke = colourFromBytes(245, 245, 245);
    const SColorF SColorF::Yellow = colourFromBytes(255, 255, 0);
    const SColorF SColorF::YellowGreen = colourFromBytes(154, 205, 50);

    // Alpha is scaled like the other channels, so a default SColorB, with all bytes 0, becomes
    // fully transparent black.
    SColorF::SColorF(const SColorB& bytes)
        : r(bytes.r * ByteToUnit), g(bytes.g * ByteToUnit), b(bytes.b * ByteToUnit), a(bytes.a * ByteToUnit)
    {
    }

    // Example: (30, 40, 0, 0) has length 50 / 255, normalises to (0.6, 0.8, 0, 0) and comes out as
    // (153, 204, 0, 0). All input is read into values before the first output byte is written, so
    // both pointers may name the same array.
    void normalizeUByte4(const std::uint8_t input[4], std::uint8_t output[4])
    {
        float values[4];
        float squaredLength = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            values[i] = input[i] * ByteToUnit;
            squaredLength += values[i] * values[i];
        }
        const float len = std::sqrt(squaredLength);
        // A single byte of 1 already gives a length of about 0.0039, so only four zero bytes fail
        // this test. Without it the reciprocal would be infinite and the products not a number.
        if (len > 0.0f)
        {
            const float k = 1.0f / len;
            for (float& value : values)
            {
                value *= k;
            }
        }
        else
        {
            // Gives a valid unit vector in place of a zero one; the bytes become (0, 0, 0, 255).
            values[0] = 0.0f;
            values[1] = 0.0f;
            values[2] = 0.0f;
            values[3] = 1.0f;
        }
        // The components are not negative and at most 1 apart from rounding error, so the scaled
        // values round to 0 to 255 and fit the cast without a clamp.
        for (int i = 0; i < 4; ++i)
        {
            // nearbyint follows the default rounding mode: to nearest, ties to even.
            output[i] = static_cast<std::uint8_t>(std::nearbyint(values[i] * 255.0f));
        }
    }

    // Hue comes from which channel is largest and how the other two differ, saturation from the
    // spread relative to the maximum. Example: (1, 0.5, 0) has maximum 1 and delta 1, so the hue
    // is 0.5 * 60 = 30, with saturation 1 and value 1.
    void rgbToHsv(const SColorF& colour, SColorF& output)
    {
        // The channels are copied before output is touched, so colour and output may be the same
        // object.
        const float r = colour.r;
        const float g = colour.g;
        const float b = colour.b;
        const float maximum = MMax(r, MMax(g, b));
        const float minimum = MMin(r, MMin(g, b));
        // Written ahead of the early return because greys and black need their value too.
        output.b = maximum;
        const float delta = maximum - minimum;
        // These two tests also guard the divisions below: maximum divides in the saturation, delta
        // in the hue.
        if (maximum == 0.0f || delta == 0.0f)
        {
            // Black and greys have no hue; a fixed one keeps callers that re-saturate away from 0 / 0.
            output.r = -1.0f;
            // A grey other than black has delta 0 and gets saturation 0 from the division; black
            // needs the literal, since it would compute 0 / 0.
            output.g = maximum == 0.0f ? 0.0f : delta / maximum;
            return;
        }
        output.g = delta / maximum;
        float hue;
        // The exact comparison is sound because maximum is a copy of one of the channels. The
        // offsets 0, 2 and 4 centre the result on red, green and blue in steps of 60 degrees. On a
        // tie the earlier branch wins with the same answer: for yellow (1, 1, 0) the red branch
        // gives 1, and the green one would give -1 + 2 = 1.
        if (r == maximum)
        {
            hue = (g - b) / delta;
        }
        else if (g == maximum)
        {
            hue = (b - r) / delta + 2.0f;
        }
        else
        {
            hue = (r - g) / delta + 4.0f;
        }
        hue *= 60.0f;
        // Only the red branch can go negative, when blue exceeds green: (1, 0, 0.5) gives -0.5,
        // then -30, then 330.
        if (!(hue >= 0.0f))
        {
            hue += 360.0f;
        }
        output.r = hue;
    }

    // The inverse of rgbToHsv, but with the output parameter first. The hue is not wrapped, so
    // callers pass degrees from 0 to below 360. Example: (30, 1, 1) gives h about 0.5, sextant 0
    // and t about 0.5, hence about (1, 0.5, 0).
    void hsvToRgb(SColorF& output, const SColorF& input)
    {
        // Local copies again let input and output be the same object.
        const float hue = input.r;
        const float s = input.g;
        const float v = input.b;
        // With no saturation the hue has no influence, so the -1 that rgbToHsv stores for greys is
        // never interpreted as an angle.
        if (s == 0.0f)
        {
            output.r = v;
            output.g = v;
            output.b = v;
            return;
        }
        // Divides by 60: the whole part of h numbers the sextant of the colour circle, and the
        // fraction f is the position inside it.
        const float h = hue * 0.016666668f;
        const int i = static_cast<int>(std::floor(h));
        const float f = h - static_cast<float>(i);
        // p is the lowest channel. Across a sextant q falls from v to p while t rises from p to v,
        // so neighbouring sextants meet without a jump.
        const float p = v * (1.0f - s);
        const float q = v * (1.0f - s * f);
        const float t = v * (1.0f - s * (1.0f - f));
        // In each sextant one channel stays at v, one stays at p and the third moves: t in the
        // even sextants, q in the odd ones.
        switch (i)
        {
        case 0:
            output.r = v, output.g = t, output.b = p;
            break;
        case 1:
            output.r = q, output.g = v, output.b = p;
            break;
        case 2:
            output.r = p, output.g = v, output.b = t;
            break;
        case 3:
            output.r = p, output.g = q, output.b = v;
            break;
        case 4:
            output.r = t, output.g = p, output.b = v;
            break;
        // Sextant 5, from magenta back towards red: (330, 1, 1) gives h about 5.5 and q about 0.5,
        // hence about (1, 0, 0.5). Being the default, it also takes any index outside 0 to 4, so
        // the output is always written.
        default:
            output.r = v, output.g = p, output.b = q;
            break;
        }
    }
} // namespace Orvane::Engine
