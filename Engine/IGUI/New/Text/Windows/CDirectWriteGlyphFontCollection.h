/*
 * Adapts a DirectWrite font collection to the engine's glyph font collection interface, where
 * families can be looked up by name or by index.
 */
#pragma once

#include "IGUI/New/Text/CGlyphFontCollection.h"
#include "Platform/DWrite/CComRef.h"
#include "Platform/DWrite/DWrite.h"

#include <utility>

namespace Orvane::Engine
{
    class CDirectWriteGlyphFontCollection : public CGlyphFontCollection
    {
    public:
        // The reference is taken by value and moved into the member, so a caller that passes a
        // temporary pays for no extra reference counting.
        explicit CDirectWriteGlyphFontCollection(Platform::CComRef<Platform::IDWriteFontCollection> collection)
            : m_collection(std::move(collection))
        {
        }

        bool findFamilyIndex(const char16_t* name, std::uint32_t& index) const override;
        std::uint32_t getFamilyCount() const override;
        CRefPtr<CGlyphFontFamily> findFamily(const char16_t* name) const override;
        CRefPtr<CGlyphFontFamily> getFamily(std::uint32_t index) const override;

    private:
        Platform::CComRef<Platform::IDWriteFontCollection> m_collection;
    };
} // namespace Orvane::Engine
