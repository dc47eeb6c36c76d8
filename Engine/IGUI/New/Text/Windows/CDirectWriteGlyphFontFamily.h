/*
 * Declares the engine's view of a DirectWrite font family, which holds the family by reference and
 * creates font objects on request.
 */
#pragma once

#include "IGUI/New/Text/CGlyphFontFamily.h"
#include "Platform/DWrite/CComRef.h"
#include "Platform/DWrite/DWrite.h"

namespace Orvane::Engine
{
    class CDirectWriteGlyphFontFamily : public CGlyphFontFamily
    {
    public:
        explicit CDirectWriteGlyphFontFamily(Platform::CComRef<Platform::IDWriteFontFamily> family);

        const CUtf16String& getName() override;
        CRefPtr<CGlyphFont> getFirstMatchingFont(std::uint32_t weight, TFontStyle style,
                                                 TFontStretch stretch) override;
        void getMatchingFonts(std::uint32_t weight, TFontStyle style, TFontStretch stretch,
                              CArray<CRefPtr<CGlyphFont>>& fonts) override;
        std::uint32_t getFontCount() const override;

    private:
        Platform::CComRef<Platform::IDWriteFontFamily> m_family;
        // Cache filled by the first successful getName call; empty until then. Nothing resets it,
        // so a later change of the user's locale does not alter a name already found.
        CUtf16String m_name;
    };
} // namespace Orvane::Engine
