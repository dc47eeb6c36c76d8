#pragma once

#include "IGUI/New/Text/CGlyphFontFamily.h"
#include "Platform/DWrite/CComRef.h"
#include "Platform/DWrite/DWrite.h"

namespace Orvane::Engine
{
    class CDirectWriteGlyphFont : public CGlyphFont
    {
    public:
        // Takes the caller's reference to font.
        CDirectWriteGlyphFont(Platform::CComRef<Platform::IDWriteFont> font, CGlyphFontFamily* family);

        CGlyphFontFamily* getFamily() const override { return m_family.get(); }
        TFontStyle getStyle() const override;
        TFontStretch getStretch() const override;
        std::uint32_t getWeight() const override;
        bool hasCharacter(std::uint32_t codePoint) const override;
        void getMetrics(SGlyphFontMetrics& metrics) const override;

        // The font's face, made on first use; null while it cannot be made.
        Platform::IDWriteFontFace* getFontFace();

    private:
        Platform::CComRef<Platform::IDWriteFont> m_font;
        Platform::CComRef<Platform::IDWriteFont1> m_font1;
        Platform::CComRef<Platform::IDWriteFontFace> m_fontFace;
        CRefPtr<CGlyphFontFamily> m_family;
    };
} // namespace Orvane::Engine
