/*
 * Reads the Windows non-client metrics and hands out single fields of the message font, with its
 * logical height converted to pixels of 1/96 inch. Each getter queries the system afresh through
 * readMessageFont, so nothing is cached and a changed setting shows on the next call.
 */
#include "IGUI/New/SystemMessageFont.h"

#include "IKernel/Debugging/CException.h"
#include "Platform/Win32/CSystemParameters.h"

#include <cstdlib>

namespace Orvane::Engine
{
    namespace
    {
        using Orvane::Platform::CSystemParameters;
        using Orvane::Platform::SLogFontA;
        using Orvane::Platform::SNonClientMetricsA;

        SLogFontA readMessageFont()
        {
            SNonClientMetricsA metrics;
            // Must be set before the call: Windows tells from cbSize which layout of the structure
            // the caller has.
            metrics.cbSize = sizeof(SNonClientMetricsA);
            if (!CSystemParameters::systemParametersInfoA(CSystemParameters::GetNonClientMetrics,
                                                          sizeof(SNonClientMetricsA), &metrics, 0))
            {
                throw COrvaneException("Failed to retrieve system parameters for message metrics.");
            }
            return metrics.lfMessageFont;
        }
    } // namespace

    float logicalHeightToDips(std::int32_t height)
    {
        void* screen = CSystemParameters::getScreenDC();
        if (screen == nullptr)
        {
            // Without a screen there is no DPI to scale by, so the height passed in is ignored.
            return 11.0f;
        }
        const int dpi = CSystemParameters::getDeviceCaps(screen, CSystemParameters::LogPixelsY);
        CSystemParameters::releaseDC(screen);
        if (dpi == 0)
        {
            return 11.0f;
        }
        // Windows gives a negative lfHeight for character height and a positive one for cell
        // height; abs drops that difference. A height of -18 at 144 DPI gives 18 * 96 / 144 = 12.
        return static_cast<float>(std::abs(height) * 96.0 / dpi);
    }

    float getSystemMessageFontSize()
    {
        return logicalHeightToDips(readMessageFont().lfHeight);
    }

    bool isSystemMessageFontItalic()
    {
        return readMessageFont().lfItalic != 0;
    }

    std::int32_t getSystemMessageFontWeight()
    {
        return readMessageFont().lfWeight;
    }

    CString getSystemMessageFontFaceName()
    {
        const SLogFontA font = readMessageFont();
        std::size_t length = 0;
        // The bound comes first, so a name that fills the whole array without a NUL ends the loop
        // without a read past it.
        while (length < sizeof(font.lfFaceName) && font.lfFaceName[length] != 0)
        {
            ++length;
        }
        return CString(font.lfFaceName, static_cast<int>(length), false);
    }
} // namespace Orvane::Engine
