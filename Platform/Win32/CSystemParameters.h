#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvane::Platform
{
    // A logical font description as the system hands it out (8-bit face name).
    struct SLogFontA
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
        char lfFaceName[32] = {};
    };
    static_assert(sizeof(SLogFontA) == 60);

    // The metrics of window frames, captions and menus, and the fonts they use.
    struct SNonClientMetricsA
    {
        std::uint32_t cbSize = 0;
        std::int32_t iBorderWidth = 0;
        std::int32_t iScrollWidth = 0;
        std::int32_t iScrollHeight = 0;
        std::int32_t iCaptionWidth = 0;
        std::int32_t iCaptionHeight = 0;
        SLogFontA lfCaptionFont;
        std::int32_t iSmCaptionWidth = 0;
        std::int32_t iSmCaptionHeight = 0;
        SLogFontA lfSmCaptionFont;
        std::int32_t iMenuWidth = 0;
        std::int32_t iMenuHeight = 0;
        SLogFontA lfMenuFont;
        SLogFontA lfStatusFont;
        SLogFontA lfMessageFont;
        std::int32_t iPaddedBorderWidth = 0;
    };
    static_assert(sizeof(SNonClientMetricsA) == 344);

    // System settings queries. Linux has no desktop-wide metrics for these: the user interface font
    // is fontconfig's "sans-serif" match at 12 pixels, weight 400, upright, on a 96 DPI screen.
    // Tests replace any part of that answer, or make the calls fail, through setTestSettings.
    class CSystemParameters
    {
    public:
        static constexpr std::uint32_t GetNonClientMetrics = 0x0029;
        static constexpr int LogPixelsY = 90;

        // Fills an SNonClientMetricsA for GetNonClientMetrics when its cbSize and uiParam are
        // sizeof(SNonClientMetricsA); false for anything else, or when a test says it fails.
        static bool systemParametersInfoA(std::uint32_t action, std::uint32_t uiParam, void* data,
                                          std::uint32_t winIni);

        // The screen's device context (null when a test takes it away), its capabilities and release.
        static void* getScreenDC();
        static int getDeviceCaps(void* deviceContext, int index);
        static void releaseDC(void* deviceContext);

        struct STestSettings
        {
            std::optional<std::int32_t> messageFontHeight;
            std::optional<std::int32_t> messageFontWeight;
            std::optional<bool> messageFontItalic;
            std::optional<std::string> messageFontFace;
            std::optional<int> logPixelsY;
            bool noScreenDC = false;
            bool failSystemParameters = false;
        };
        // Replaces the answers until reset with an empty optional.
        static void setTestSettings(std::optional<STestSettings> settings);
    };
} // namespace Orvane::Platform
