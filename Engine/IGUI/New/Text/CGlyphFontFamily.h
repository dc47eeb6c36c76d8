#pragma once

#include "IGUI/New/Text/CGlyphFont.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CUtf16String.h"

namespace Orvane::Engine
{
    // A font family: its localised name and its fonts.
    class CGlyphFontFamily : public CReferenced
    {
    public:
        // The name in the user's locale, else "en-us", else the first; empty when it cannot be read.
        virtual const CUtf16String& getName() = 0;
        // An empty reference when no font matches; invalid styles and stretches throw.
        virtual CRefPtr<CGlyphFont> getFirstMatchingFont(std::uint32_t weight, TFontStyle style,
                                                         TFontStretch stretch) = 0;
        // Appends the matching fonts, best first.
        virtual void getMatchingFonts(std::uint32_t weight, TFontStyle style, TFontStretch stretch,
                                      CArray<CRefPtr<CGlyphFont>>& fonts) = 0;
        virtual std::uint32_t getFontCount() const = 0;
    };
} // namespace Orvane::Engine
