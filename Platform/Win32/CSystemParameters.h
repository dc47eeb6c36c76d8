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
    // Accessibility records: cbSize, then flags (bit 0 the feature is on, 4 its shortcut is active,
    // 8 the shortcut asks for confirmation).
    struct SStickyKeys
    {
        std::uint32_t cbSize = sizeof(SStickyKeys);
        std::uint32_t dwFlags = 0;
    };
    static_assert(sizeof(SStickyKeys) == 8);

    struct SToggleKeys
    {
        std::uint32_t cbSize = sizeof(SToggleKeys);
        std::uint32_t dwFlags = 0;
    };
    static_assert(sizeof(SToggleKeys) == 8);

    struct SFilterKeys
    {
        std::uint32_t cbSize = sizeof(SFilterKeys);
        std::uint32_t dwFlags = 0;
        std::uint32_t iWaitMSec = 0;
        std::uint32_t iDelayMSec = 0;
        std::uint32_t iRepeatMSec = 0;
        std::uint32_t iBounceMSec = 0;
    };
    static_assert(sizeof(SFilterKeys) == 24);

    class CSystemParameters
    {
    public:
        static constexpr std::uint32_t GetNonClientMetrics = 0x0029;
        static constexpr std::uint32_t GetFilterKeys = 0x0032;
        static constexpr std::uint32_t SetFilterKeys = 0x0033;
        static constexpr std::uint32_t GetToggleKeys = 0x0034;
        static constexpr std::uint32_t SetToggleKeys = 0x0035;
        static constexpr std::uint32_t GetStickyKeys = 0x003A;
        static constexpr std::uint32_t SetStickyKeys = 0x003B;
        static constexpr int LogPixelsY = 90;

        // The Sticky, Toggle and Filter Keys actions read and write records kept in this process (no
        // system setting changes); each needs the record's size in cbSize and uiParam.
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
