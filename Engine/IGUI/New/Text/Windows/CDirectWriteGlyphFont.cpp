/*
 * Answers questions about one font by asking its DirectWrite object, with style and stretch
 * translated to the engine's enums by CDirectWriteUtil. The constructor looks once for the newer
 * font interface, and getMetrics later chooses its path by whether that was found. The font face
 * is made only when getFontFace is first called, then kept for later calls.
 */
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFont.h"

#include "IGUI/New/Text/Windows/CDirectWriteUtil.h"

namespace Orvane::Engine
{

CDirectWriteGlyphFont::CDirectWriteGlyphFont(Platform::CComRef<Platform::IDWriteFont> font, CGlyphFontFamily* family)
    : m_font(std::move(font)), m_family(family)
{
    // The newer view, when the system offers it, has the full metrics.
    Platform::IDWriteFont1* font1 = nullptr;
    // Success adds a reference, which m_font1 takes over. Failure is no error: m_font1 stays empty
    // and getMetrics falls back to m_font.
    if (Platform::succeeded(m_font->QueryInterface(Platform::IDWriteFont1::s_iid, reinterpret_cast<void**>(&font1))))
    {
        m_font1 = Platform::CComRef<Platform::IDWriteFont1>(font1);
    }
}

TFontStyle CDirectWriteGlyphFont::getStyle() const
{
    return CDirectWriteUtil::fromFontStyle(m_font->GetStyle());
}

TFontStretch CDirectWriteGlyphFont::getStretch() const
{
    return CDirectWriteUtil::fromFontStretch(m_font->GetStretch());
}

std::uint32_t CDirectWriteGlyphFont::getWeight() const
{
    return m_font->GetWeight();
}

bool CDirectWriteGlyphFont::hasCharacter(std::uint32_t codePoint) const
{
    bool exists = false;
    // A failed call counts as a missing character.
    return Platform::succeeded(m_font->HasCharacter(codePoint, &exists)) && exists;
}

void CDirectWriteGlyphFont::getMetrics(SGlyphFontMetrics& metrics) const
{
    // Zeroed because the basic path below fills only the leading fields.
    Platform::DWRITE_FONT_METRICS1 read{};
    if (m_font1)
    {
        m_font1->GetMetrics(&read);
    }
    else
    {
        // Only the basic ten fields: the rest stay 0 and the flag false.
        m_font->GetMetrics(static_cast<Platform::DWRITE_FONT_METRICS*>(&read));
    }
    // The values are matched by position, so they must follow the field order of
    // SGlyphFontMetrics; two swapped fields of the same type would still compile.
    metrics = SGlyphFontMetrics{read.designUnitsPerEm,      read.ascent,
                                read.descent,               read.lineGap,
                                read.capHeight,             read.xHeight,
                                read.underlinePosition,     read.underlineThickness,
                                read.strikethroughPosition, read.strikethroughThickness,
                                read.glyphBoxLeft,          read.glyphBoxTop,
                                read.glyphBoxRight,         read.glyphBoxBottom,
                                read.subscriptPositionX,    read.subscriptPositionY,
                                read.subscriptSizeX,        read.subscriptSizeY,
                                read.superscriptPositionX,  read.superscriptPositionY,
                                read.superscriptSizeX,      read.superscriptSizeY,
                                read.hasTypographicMetrics};
}

Platform::IDWriteFontFace* CDirectWriteGlyphFont::getFontFace()
{
    // A failed attempt leaves m_fontFace empty, so the next call tries again.
    if (!m_fontFace)
    {
        Platform::IDWriteFontFace* face = nullptr;
        if (Platform::succeeded(m_font->CreateFontFace(&face)))
        {
            m_fontFace = Platform::CComRef<Platform::IDWriteFontFace>(face);
        }
    }
    // The reference stays with m_fontFace; the caller gets a plain pointer.
    return m_fontFace.get();
}
} // namespace Orvane::Engine
