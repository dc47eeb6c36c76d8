/*
 * Holds a colour as four floats, with a palette of ready-made constants and conversions to and
 * from hue, saturation and value. The constructor from a byte colour is explicit, so that change
 * of type shows at the call. The conversions use the same struct for both forms: an HSV colour
 * carries degrees in r, so the 0..1 range does not hold there and the type does not tell the two
 * forms apart. Their arguments run in opposite orders, source first in rgbToHsv and output first
 * in hsvToRgb. A caller that passes a default colour as output sets its alpha itself, or it stays
 * 0.
 */
#pragma once

#include "IKernel/Maths/SColorB.h"

namespace Orvane::Engine
{
    // Channels nominally 0..1; same layout as SVec4DF.
    struct SColorF
    {
        // Code that views a colour as an SVec4DF depends on the order r, g, b, a and on the float
        // type, so moving a channel or adding a field here breaks the match.
        float r = 0.0f;
        float g = 0.0f;
        float b = 0.0f;
        float a = 0.0f;

        // Keeps the member defaults, so SColorF() is 0, 0, 0, 0: alpha is 0 as well, which is not
        // opaque black.
        constexpr SColorF() = default;
        // Stores the values as given, without clamping: SColorF(1.5f, 0, 0, 1) keeps r at 1.5. In
        // r(r) the outer name is the member and the inner one the parameter. With constant
        // arguments a colour can be initialised at compile time.
        constexpr SColorF(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}
        // Each byte times the float nearest 1/255, so 255 gives 1.
        explicit SColorF(const SColorB& bytes);

        // Named colours: the CSS / SVG colour keywords, except that Green is pure green (as Lime).
        static const SColorF Black;
        // The constants are only declared here, because SColorF is still incomplete inside its own
        // body; each one that is used needs a definition in a source file. Being static, they add
        // nothing to the size or layout of a colour.
        static const SColorF White;
        static const SColorF Red;
        // The CSS keyword green has 128 in its green byte, 128 / 255 = 0.502, so a colour taken
        // from a style sheet under this name comes out brighter here.
        static const SColorF Green;
        static const SColorF Blue;
        static const SColorF Transparent;
        static const SColorF AliceBlue;
        static const SColorF AntiqueWhite;
        // Aqua and Cyan are two CSS keywords for one colour, so a comparison cannot tell them
        // apart.
        static const SColorF Aqua;
        static const SColorF Aquamarine;
        static const SColorF Azure;
        static const SColorF Beige;
        static const SColorF Bisque;
        static const SColorF BlanchedAlmond;
        static const SColorF BlueViolet;
        static const SColorF Brown;
        static const SColorF BurlyWood;
        static const SColorF CadetBlue;
        static const SColorF Chartreuse;
        static const SColorF Chocolate;
        static const SColorF Coral;
        static const SColorF CornflowerBlue;
        static const SColorF Cornsilk;
        static const SColorF Crimson;
        static const SColorF Cyan;
        static const SColorF DarkBlue;
        static const SColorF DarkCyan;
        static const SColorF DarkGoldenrod;
        // Lighter than Gray, despite the name: the CSS bytes are 169 here and 128 for Gray.
        static const SColorF DarkGray;
        static const SColorF DarkGreen;
        static const SColorF DarkKhaki;
        static const SColorF DarkMagenta;
        static const SColorF DarkOliveGreen;
        static const SColorF DarkOrange;
        static const SColorF DarkOrchid;
        static const SColorF DarkRed;
        static const SColorF DarkSalmon;
        static const SColorF DarkSeaGreen;
        static const SColorF DarkSlateBlue;
        static const SColorF DarkSlateGray;
        static const SColorF DarkTurquoise;
        static const SColorF DarkViolet;
        static const SColorF DeepPink;
        static const SColorF DeepSkyBlue;
        static const SColorF DimGray;
        static const SColorF DodgerBlue;
        static const SColorF Firebrick;
        static const SColorF FloralWhite;
        static const SColorF ForestGreen;
        // The same colour as Magenta, again two CSS keywords for one value.
        static const SColorF Fuchsia;
        static const SColorF Gainsboro;
        static const SColorF GhostWhite;
        static const SColorF Gold;
        static const SColorF Goldenrod;
        static const SColorF Gray;
        // Not the same as YellowGreen, which is the darker of the two.
        static const SColorF GreenYellow;
        static const SColorF Honeydew;
        static const SColorF HotPink;
        static const SColorF IndianRed;
        static const SColorF Indigo;
        static const SColorF Ivory;
        static const SColorF Khaki;
        static const SColorF Lavender;
        static const SColorF LavenderBlush;
        static const SColorF LawnGreen;
        static const SColorF LemonChiffon;
        static const SColorF LightBlue;
        static const SColorF LightCoral;
        static const SColorF LightCyan;
        static const SColorF LightGoldenrodYellow;
        static const SColorF LightGray;
        static const SColorF LightGreen;
        static const SColorF LightPink;
        static const SColorF LightSalmon;
        static const SColorF LightSeaGreen;
        static const SColorF LightSkyBlue;
        static const SColorF LightSlateGray;
        static const SColorF LightSteelBlue;
        static const SColorF LightYellow;
        // Equal to Green in this palette; take this name where the CSS meaning has to be plain to
        // the reader.
        static const SColorF Lime;
        static const SColorF LimeGreen;
        static const SColorF Linen;
        static const SColorF Magenta;
        static const SColorF Maroon;
        static const SColorF MediumAquamarine;
        static const SColorF MediumBlue;
        static const SColorF MediumOrchid;
        static const SColorF MediumPurple;
        static const SColorF MediumSeaGreen;
        static const SColorF MediumSlateBlue;
        static const SColorF MediumSpringGreen;
        static const SColorF MediumTurquoise;
        static const SColorF MediumVioletRed;
        static const SColorF MidnightBlue;
        static const SColorF MintCream;
        static const SColorF MistyRose;
        static const SColorF Moccasin;
        static const SColorF NavajoWhite;
        static const SColorF Navy;
        static const SColorF OldLace;
        static const SColorF Olive;
        static const SColorF OliveDrab;
        static const SColorF Orange;
        static const SColorF OrangeRed;
        static const SColorF Orchid;
        static const SColorF PaleGoldenrod;
        static const SColorF PaleGreen;
        static const SColorF PaleTurquoise;
        static const SColorF PaleVioletRed;
        static const SColorF PapayaWhip;
        static const SColorF PeachPuff;
        static const SColorF Peru;
        static const SColorF Pink;
        static const SColorF Plum;
        static const SColorF PowderBlue;
        static const SColorF Purple;
        static const SColorF RosyBrown;
        static const SColorF RoyalBlue;
        static const SColorF SaddleBrown;
        static const SColorF Salmon;
        static const SColorF SandyBrown;
        static const SColorF SeaGreen;
        static const SColorF SeaShell;
        static const SColorF Sienna;
        // Between DarkGray and LightGray: 192 in each CSS byte, against 169 and 211.
        static const SColorF Silver;
        static const SColorF SkyBlue;
        static const SColorF SlateBlue;
        static const SColorF SlateGray;
        static const SColorF Snow;
        static const SColorF SpringGreen;
        static const SColorF SteelBlue;
        static const SColorF Tan;
        static const SColorF Teal;
        static const SColorF Thistle;
        static const SColorF Tomato;
        static const SColorF Turquoise;
        static const SColorF Violet;
        static const SColorF Wheat;
        static const SColorF WhiteSmoke;
        static const SColorF Yellow;
        static const SColorF YellowGreen;
    };

    // Hue in degrees [0, 360) (-1 when undefined), saturation, value into output's r, g, b; output's a is kept.
    void rgbToHsv(const SColorF& colour, SColorF& output);
    // Hue in degrees, saturation and value from input's r, g, b; output's a is kept.
    void hsvToRgb(SColorF& output, const SColorF& input);
} // namespace Orvane::Engine
