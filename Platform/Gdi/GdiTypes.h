#pragma once
// The records the font calls of CGdiFonts fill, in the shapes the engine reads. Names are ours.

#include <cstdint>

namespace Orvane::Platform
{
    struct SGdiDeviceContext;
    struct SGdiFont;
    struct SGdiBitmap;
    using HDC = SGdiDeviceContext*;
    using HFONT = SGdiFont*;
    using HBITMAP = SGdiBitmap*;

    constexpr std::uint32_t DefaultCharset = 1;
    constexpr std::uint32_t OutTtPrecis = 4;
    constexpr std::uint32_t GgoNative = 2;
    constexpr std::uint32_t GdiError = 0xFFFFFFFFu;
    constexpr std::uint16_t TtPrimLine = 1;
    constexpr std::uint16_t TtPrimQSpline = 2;
    constexpr std::uint16_t TtPrimCSpline = 3;
    constexpr std::uint32_t TtPolygonType = 24;
    // Font qualities: only NonAntialiasedQuality turns antialiasing off.
    constexpr std::uint32_t NonAntialiasedQuality = 3;
    constexpr std::uint32_t ClearTypeQuality = 5;
    constexpr int BkModeTransparent = 1;
    constexpr int BkModeOpaque = 2;
    // AddFontResourceExW: the font is the calling process's only.
    constexpr std::uint32_t FrPrivate = 0x10;
    // GetFontResourceInfoW: the LOGFONTW descriptions of the file's fonts.
    constexpr std::uint32_t FontResourceInfoLogFonts = 2;

    // 0x00BBGGRR.
    constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
    }

    struct STextMetricA
    {
        std::int32_t tmHeight = 0;
        std::int32_t tmAscent = 0;
        std::int32_t tmDescent = 0;
        std::int32_t tmInternalLeading = 0;
        std::int32_t tmExternalLeading = 0;
        std::int32_t tmAveCharWidth = 0;
        std::int32_t tmMaxCharWidth = 0;
        std::int32_t tmWeight = 0;
        std::int32_t tmOverhang = 0;
        std::int32_t tmDigitizedAspectX = 0;
        std::int32_t tmDigitizedAspectY = 0;
        std::uint8_t tmFirstChar = 0;
        std::uint8_t tmLastChar = 0;
        std::uint8_t tmDefaultChar = 0;
        std::uint8_t tmBreakChar = 0;
        std::uint8_t tmItalic = 0;
        std::uint8_t tmUnderlined = 0;
        std::uint8_t tmStruckOut = 0;
        std::uint8_t tmPitchAndFamily = 0;
        std::uint8_t tmCharSet = 0;
    };

    struct SKerningPair
    {
        std::uint16_t wFirst = 0;
        std::uint16_t wSecond = 0;
        std::int32_t iKernAmount = 0;
    };

    struct SAbc
    {
        std::int32_t abcA = 0;
        std::uint32_t abcB = 0;
        std::int32_t abcC = 0;
    };

    struct SPoint
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };

    struct SSize
    {
        std::int32_t cx = 0;
        std::int32_t cy = 0;
    };

    // A font description with a UTF-16 face name: 92 bytes.
    struct SLogFontW
    {
        std::int32_t lfHeight = 0;
        std::int32_t lfWidth = 0;
        std::int32_t lfEscapement = 0;
        std::int32_t lfOrientation = 0;
        std::int32_t lfWeight = 0;
        std::uint8_t lfItalic = 0;
        std::uint8_t lfUnderline = 0;
        std::uint8_t lfStrikeOut = 0;
        std::uint8_t lfCharSet = 0;
        std::uint8_t lfOutPrecision = 0;
        std::uint8_t lfClipPrecision = 0;
        std::uint8_t lfQuality = 0;
        std::uint8_t lfPitchAndFamily = 0;
        char16_t lfFaceName[32] = {};
    };
    static_assert(sizeof(SLogFontW) == 92);

    struct SGlyphMetrics
    {
        std::uint32_t gmBlackBoxX = 0;
        std::uint32_t gmBlackBoxY = 0;
        SPoint gmptGlyphOrigin;
        std::int16_t gmCellIncX = 0;
        std::int16_t gmCellIncY = 0;
    };

    // 16.16 fixed point: the value is value + fract / 65536.
    struct SFixed
    {
        std::uint16_t fract = 0;
        std::int16_t value = 0;
    };

    struct SPointFx
    {
        SFixed x;
        SFixed y;
    };

    // 2x2 transformation applied to outlines; the identity is {1, 0, 0, 1}.
    struct SMat2
    {
        SFixed eM11;
        SFixed eM12;
        SFixed eM21;
        SFixed eM22;
    };

    // Native outline records: a polygon header (cb counts the header and its curves), then curves of
    // wType with cpfx points each. Quadratic splines keep their implied on-curve midpoints implied.
    struct STtPolygonHeader
    {
        std::uint32_t cb = 0;
        std::uint32_t dwType = TtPolygonType;
        SPointFx pfxStart;
    };

    struct STtPolyCurveHeader
    {
        std::uint16_t wType = 0;
        std::uint16_t cpfx = 0;
        // followed by cpfx SPointFx
    };

    inline float fixedToFloat(SFixed f)
    {
        return static_cast<float>(f.value) + static_cast<float>(f.fract) / 65536.0f;
    }
} // namespace Orvane::Platform
