/*
 * Presents one DirectWrite font family as an engine font family: its localized name, its font
 * count and the fonts that match a weight, style and stretch. The name is looked up on demand and
 * cached in m_name, while font queries go to DirectWrite on each call and wrap the results in new
 * CDirectWriteGlyphFont objects tied to this family. HRESULT failures of the main queries are
 * logged and give an empty or partial result instead of an exception.
 */
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFontFamily.h"

#include "IGUI/New/Text/Windows/CDirectWriteGlyphFont.h"
#include "IGUI/New/Text/Windows/CDirectWriteUtil.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CLocale.h"

#include <algorithm>

namespace Orvane::Engine
{

CDirectWriteGlyphFontFamily::CDirectWriteGlyphFontFamily(Platform::CComRef<Platform::IDWriteFontFamily> family)
    : m_family(std::move(family))
{
}

// Tries the user's locale, then en-us, then the first name in the list. Not const, because a
// successful lookup fills m_name, and the returned reference points at that member.
const CUtf16String& CDirectWriteGlyphFontFamily::getName()
{
    // An empty name means that no lookup has succeeded yet. The error paths below return m_name
    // still empty, so a later call tries again.
    if (m_name.getLength() != 0)
    {
        return m_name;
    }
    Platform::IDWriteLocalizedStrings* namesRaw = nullptr;
    Platform::TResult result = m_family->GetFamilyNames(&namesRaw);
    if (Platform::failed(result))
    {
        logPrint("Error: Failed to retrieve localized DirectWrite font family names due to HRESULT 0x%x.\n",
                 static_cast<unsigned>(result));
        return m_name;
    }
    // Takes over the reference received from GetFamilyNames, so the returns below release the list
    // without further code.
    Platform::CComRef<Platform::IDWriteLocalizedStrings> names(namesRaw);
    std::uint32_t index = 0;
    bool exists = false;
    // The user's locale ("de-DE") first, when there is one.
    const CString culture = CLocale::getUserCulture();
    if (!culture.isEmpty())
    {
        CUtf16String locale;
        locale.assignUtf8(culture.getBuffer());
        result = names->FindLocaleName(locale.getData(), &index, &exists);
        if (Platform::failed(result))
        {
            logPrint("Error: Failed to retrieve a localized font family name due to HRESULT 0x%x.\n",
                     static_cast<unsigned>(result));
            return m_name;
        }
    }
    // The call can succeed without finding the locale, so exists is tested beside the result. An
    // error here is not fatal, unlike one for the user's locale: entry 0 is used, and index has to
    // be reset because a lookup without a match leaves no usable value in it.
    if (!exists && (Platform::failed(names->FindLocaleName(u"en-us", &index, &exists)) || !exists))
    {
        index = 0;
    }
    std::uint32_t length = 0;
    result = names->GetStringLength(index, &length);
    if (Platform::failed(result))
    {
        logPrint("Error: Failed to retrieve a localized font family name due to HRESULT 0x%x.\n",
                 static_cast<unsigned>(result));
        return m_name;
    }
    // GetStringLength does not count the terminator, but GetString needs room for it: "Arial"
    // gives length 5, a buffer of 6 and a zero at buffer[5].
    CArray<char16_t> buffer(length + 1);
    buffer.setSize(length + 1);
    result = names->GetString(index, buffer.getData(), length + 1);
    if (Platform::failed(result))
    {
        logPrint("Error: Failed to retrieve a localized font family name characters due to HRESULT 0x%x.\n",
                 static_cast<unsigned>(result));
        return m_name;
    }
    buffer[length] = u'\0';
    m_name = CUtf16String(buffer.getData());
    return m_name;
}

CRefPtr<CGlyphFont> CDirectWriteGlyphFontFamily::getFirstMatchingFont(std::uint32_t weight, TFontStyle style,
                                                                      TFontStretch stretch)
{
    const Platform::DWRITE_FONT_STYLE dwriteStyle = CDirectWriteUtil::toFontStyle(style);
    const Platform::DWRITE_FONT_STRETCH dwriteStretch = CDirectWriteUtil::toFontStretch(stretch);
    // Brings the weight into the range 1 to 999: 0 becomes 1 and 1200 becomes 999. The log message
    // below prints the weight as it was asked for.
    const std::uint32_t clamped = std::clamp<std::uint32_t>(weight, 1, 999);
    Platform::IDWriteFont* font = nullptr;
    if (Platform::failed(m_family->GetFirstMatchingFont(clamped, dwriteStretch, dwriteStyle, &font)))
    {
        logPrint("Error: Failed to retrieve DirectWrite font with weight = %u, style = %u, stretch = %u.\n", weight,
                 static_cast<unsigned>(style), static_cast<unsigned>(stretch));
        return {};
    }
    return CRefPtr<CGlyphFont>::adopt(new CDirectWriteGlyphFont(Platform::CComRef<Platform::IDWriteFont>(font), this));
}

// Appends to fonts without clearing it, so entries already there stay. When the list itself can't
// be retrieved, fonts is left as it was.
void CDirectWriteGlyphFontFamily::getMatchingFonts(std::uint32_t weight, TFontStyle style, TFontStretch stretch,
                                                   CArray<CRefPtr<CGlyphFont>>& fonts)
{
    const Platform::DWRITE_FONT_STYLE dwriteStyle = CDirectWriteUtil::toFontStyle(style);
    const Platform::DWRITE_FONT_STRETCH dwriteStretch = CDirectWriteUtil::toFontStretch(stretch);
    const std::uint32_t clamped = std::clamp<std::uint32_t>(weight, 1, 999);
    Platform::IDWriteFontList* listRaw = nullptr;
    if (Platform::failed(m_family->GetMatchingFonts(clamped, dwriteStretch, dwriteStyle, &listRaw)))
    {
        logPrint("Error: Failed to retrieve DirectWrite font list with weight = %u, style = %u, stretch = %u.\n",
                 weight, static_cast<unsigned>(style), static_cast<unsigned>(stretch));
        return;
    }
    Platform::CComRef<Platform::IDWriteFontList> list(listRaw);
    const std::uint32_t count = list->GetFontCount();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        Platform::IDWriteFont* font = nullptr;
        if (Platform::failed(list->GetFont(i, &font)))
        {
            logPrint("Error: Failed to retrieve DirectWrite font from font list index %u with weight = %u, style = %u, "
                     "stretch = %u.\n",
                     i, weight, static_cast<unsigned>(style), static_cast<unsigned>(stretch));
            // One font that can't be retrieved does not end the search, so the caller may receive
            // fewer fonts than the list holds.
            continue;
        }
        fonts.add(CRefPtr<CGlyphFont>::adopt(new CDirectWriteGlyphFont(Platform::CComRef<Platform::IDWriteFont>(font), this)));
    }
}

std::uint32_t CDirectWriteGlyphFontFamily::getFontCount() const
{
    return m_family->GetFontCount();
}
} // namespace Orvane::Engine
