/*
 * Looks up font families in a DirectWrite collection and wraps each one found. A search by name
 * first gets the index and then opens the family, so an empty reference can mean an unknown name
 * or a family that could not be opened.
 */
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFontCollection.h"

#include "IGUI/New/Text/Windows/CDirectWriteGlyphFontFamily.h"

namespace Orvane::Engine
{

bool CDirectWriteGlyphFontCollection::findFamilyIndex(const char16_t* name, std::uint32_t& index) const
{
    std::uint32_t found = 0;
    bool exists = false;
    // An unknown name is not a failed call: DirectWrite reports it through exists, so both are
    // tested.
    if (Platform::failed(m_collection->FindFamilyName(name, &found, &exists)) || !exists)
    {
        return false;
    }
    // Written only on a hit; a miss leaves the caller's index alone.
    index = found;
    return true;
}

std::uint32_t CDirectWriteGlyphFontCollection::getFamilyCount() const
{
    return m_collection->GetFontFamilyCount();
}

CRefPtr<CGlyphFontFamily> CDirectWriteGlyphFontCollection::findFamily(const char16_t* name) const
{
    std::uint32_t index = 0;
    return findFamilyIndex(name, index) ? getFamily(index) : CRefPtr<CGlyphFontFamily>();
}

CRefPtr<CGlyphFontFamily> CDirectWriteGlyphFontCollection::getFamily(std::uint32_t index) const
{
    Platform::IDWriteFontFamily* family = nullptr;
    if (Platform::failed(m_collection->GetFontFamily(index, &family)))
    {
        return {};
    }
    return CRefPtr<CGlyphFontFamily>::adopt(
        new CDirectWriteGlyphFontFamily(Platform::CComRef<Platform::IDWriteFontFamily>(family)));
}
} // namespace Orvane::Engine
