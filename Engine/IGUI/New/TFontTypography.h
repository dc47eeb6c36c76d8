/*
 * OpenType typography choices as 32-bit enums, one enum per group of features, so a group holds
 * one choice at a time. SGlyphTypography has a field of each and starts them at Normal.
 */
#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The enumerated OpenType typography choices; 0 selects no feature.
    enum class TFontFraction : std::int32_t
    {
        Normal = 0,
        Slashed = 1,
        Stacked = 2,
    };

    enum class TFontVariants : std::int32_t
    {
        Normal = 0,
        Superscript = 1,
        Subscript = 2,
        Ordinal = 3,
        Inferior = 4,
        Ruby = 5,
    };

    enum class TFontCapitals : std::int32_t
    {
        Normal = 0,
        SmallCaps = 1,
        // Acts on capitals, where SmallCaps acts on lower-case letters; the petite pair differs in
        // the same way.
        SmallCapsFromCapitals = 2,
        PetiteCaps = 3,
        PetiteCapsFromCapitals = 4,
        Unicase = 5,
        Titling = 6,
    };

    enum class TFontNumeralStyle : std::int32_t
    {
        Normal = 0,
        // Lining figures share one height; old-style ones rise and drop like lower-case letters.
        Lining = 1,
        OldStyle = 2,
    };

    enum class TFontNumeralAlignment : std::int32_t
    {
        Normal = 0,
        Proportional = 1,
        // Gives the digits one common width, so columns of numbers line up.
        Tabular = 2,
    };

    enum class TFontEastAsianWidths : std::int32_t
    {
        Normal = 0,
        Proportional = 1,
        Full = 2,
        Half = 3,
        Third = 4,
        Quarter = 5,
    };

    enum class TFontEastAsianLanguage : std::int32_t
    {
        Normal = 0,
        Jis78 = 1,
        Jis83 = 2,
        Jis90 = 3,
        Jis04 = 4,
        HojoKanji = 5,
        NlcKanji = 6,
        Simplified = 7,
        Traditional = 8,
        TraditionalNames = 9,
    };
} // namespace Orvane::Engine
