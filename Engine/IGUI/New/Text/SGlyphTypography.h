#pragma once

#include "IGUI/New/TFontTypography.h"

#include <cstdint>

namespace Orvane::Engine
{
    // The typography settings of a run or paragraph, one field per Typography property.
    struct SGlyphTypography
    {
        // Bits 0-31: standard, contextual, discretionary and historical ligatures, contextual alternates,
        // historical forms, kerning, capital spacing, case-sensitive forms, stylistic sets 1-20,
        // slashed zero, mathematical Greek, East Asian expert forms.
        std::uint32_t featureBits = 0;
        std::uint32_t annotationAlternates = 0;
        std::uint32_t standardSwashes = 0;
        std::uint32_t contextualSwashes = 0;
        std::uint32_t stylisticAlternates = 0;
        TFontFraction fraction = TFontFraction::Normal;
        TFontVariants variants = TFontVariants::Normal;
        TFontCapitals capitals = TFontCapitals::Normal;
        TFontNumeralStyle numeralStyle = TFontNumeralStyle::Normal;
        TFontNumeralAlignment numeralAlignment = TFontNumeralAlignment::Normal;
        TFontEastAsianWidths eastAsianWidths = TFontEastAsianWidths::Normal;
        TFontEastAsianLanguage eastAsianLanguage = TFontEastAsianLanguage::Normal;

        bool operator==(const SGlyphTypography& other) const = default;
    };
} // namespace Orvane::Engine
