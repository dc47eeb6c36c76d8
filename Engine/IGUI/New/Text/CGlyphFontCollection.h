#pragma once

#include "IGUI/New/Text/CGlyphFontFamily.h"

namespace Orvane::Engine
{
    // A set of font families; names are NUL-terminated UTF-16.
    class CGlyphFontCollection : public CReferenced
    {
    public:
        virtual bool findFamilyIndex(const char16_t* name, std::uint32_t& index) const = 0;
        virtual std::uint32_t getFamilyCount() const = 0;
        virtual CRefPtr<CGlyphFontFamily> findFamily(const char16_t* name) const = 0;
        // A new wrapper per call.
        virtual CRefPtr<CGlyphFontFamily> getFamily(std::uint32_t index) const = 0;
    };
} // namespace Orvane::Engine
