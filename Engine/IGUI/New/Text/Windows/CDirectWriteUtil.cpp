/*
 * Translates the engine's text settings into DirectWrite values. The enumeration conversions check
 * their input and raise an exception on anything outside the known range, so a bad cast does not
 * reach the text system. Typography settings become one fixed array of 43 features: 32 switches,
 * four numeric parameters and seven choices from a table. The array is built anew on each call and
 * replaces the caller's only once it is complete.
 */
#include "IGUI/New/Text/Windows/CDirectWriteUtil.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
namespace CDirectWriteUtilDetail
{
    // The array size of 5 admits only literals of four letters plus the terminator, so a tag of
    // the wrong length does not compile.
    constexpr Platform::DWRITE_FONT_FEATURE_TAG featureTag(const char (&name)[5])
    {
        return Platform::makeFeatureTag(name[0], name[1], name[2], name[3]);
    }

    // Tag of each value of one enumerated row; value 0 asks for the first tag turned off.
    template <std::size_t N>
    void setEnumeratedFeature(Platform::DWRITE_FONT_FEATURE& feature, std::int32_t value, const char* const (&tags)[N],
                              const char* invalidMessage)
    {
        // The negative test comes first because the cast to an unsigned type would hide the sign.
        // For a table of 3 tags the accepted values are 0 to 2.
        if (value < 0 || static_cast<std::size_t>(value) > N - 1)
        {
            ORVANE_RAISE(CInvalidDataException, invalidMessage);
        }
        const char* tag = tags[value];
        feature.nameTag = Platform::makeFeatureTag(tag[0], tag[1], tag[2], tag[3]);
        // Value 0 still needs a tag to fill its row, so entry 0 repeats entry 1 and is sent with
        // parameter 0. For fractions, 0 gives frac off, 1 gives frac on and 2 gives afrc on.
        feature.parameter = value == 0 ? 0 : 1;
    }
} // namespace CDirectWriteUtilDetail

Platform::DWRITE_READING_DIRECTION CDirectWriteUtil::toReadingDirection(TFlowDirection direction)
{
    switch (direction)
    {
    case TFlowDirection::LeftToRight:
        return Platform::DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
    case TFlowDirection::RightToLeft:
        return Platform::DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
    }
    // Reached when a cast has produced a value that is none of the named ones.
    ORVANE_RAISE(CNotSupportedException, "Invalid flow direction.");
}

Platform::DWRITE_FONT_STYLE CDirectWriteUtil::toFontStyle(TFontStyle style)
{
    switch (style)
    {
    case TFontStyle::Normal:
        return Platform::DWRITE_FONT_STYLE_NORMAL;
    case TFontStyle::Italic:
        return Platform::DWRITE_FONT_STYLE_ITALIC;
    case TFontStyle::Oblique:
        return Platform::DWRITE_FONT_STYLE_OBLIQUE;
    }
    ORVANE_RAISE(CNotSupportedException, "Invalid font style.");
}

TFontStyle CDirectWriteUtil::fromFontStyle(Platform::DWRITE_FONT_STYLE style)
{
    switch (style)
    {
    case Platform::DWRITE_FONT_STYLE_NORMAL:
        return TFontStyle::Normal;
    case Platform::DWRITE_FONT_STYLE_ITALIC:
        return TFontStyle::Italic;
    case Platform::DWRITE_FONT_STYLE_OBLIQUE:
        return TFontStyle::Oblique;
    }
    ORVANE_RAISE(CNotSupportedException, "Invalid font style.");
}

Platform::DWRITE_FONT_STRETCH CDirectWriteUtil::toFontStretch(TFontStretch stretch)
{
    const auto value = static_cast<std::int32_t>(stretch);
    // The number is passed on unchanged, so both enumerations must keep the same numbering from 0
    // to 9.
    if (value < 0 || value > 9)
    {
        ORVANE_RAISE(CNotSupportedException, "Invalid font stretch.");
    }
    return static_cast<Platform::DWRITE_FONT_STRETCH>(value);
}

TFontStretch CDirectWriteUtil::fromFontStretch(Platform::DWRITE_FONT_STRETCH stretch)
{
    // As unsigned, a negative value becomes very large, so this one comparison rejects both ends
    // of the range.
    if (static_cast<std::uint32_t>(stretch) > 9)
    {
        ORVANE_RAISE(CNotSupportedException, "Invalid font stretch.");
    }
    return static_cast<TFontStretch>(stretch);
}

void CDirectWriteUtil::toFontFeatures(const SGlyphTypography& typography, CRefPtr<CDirectWriteFontFeatures>& features)
{
    // The position in this table is the bit number in featureBits: bit 0 is liga, bit 6 is kern,
    // bits 9 to 28 are ss01 to ss20 and bit 31 is expt. Reordering the entries changes what stored
    // settings mean.
    static const Platform::DWRITE_FONT_FEATURE_TAG bitTags[32] = {
        CDirectWriteUtilDetail::featureTag("liga"), CDirectWriteUtilDetail::featureTag("clig"), CDirectWriteUtilDetail::featureTag("dlig"), CDirectWriteUtilDetail::featureTag("hlig"), CDirectWriteUtilDetail::featureTag("calt"),
        CDirectWriteUtilDetail::featureTag("hist"), CDirectWriteUtilDetail::featureTag("kern"), CDirectWriteUtilDetail::featureTag("cpsp"), CDirectWriteUtilDetail::featureTag("case"), CDirectWriteUtilDetail::featureTag("ss01"),
        CDirectWriteUtilDetail::featureTag("ss02"), CDirectWriteUtilDetail::featureTag("ss03"), CDirectWriteUtilDetail::featureTag("ss04"), CDirectWriteUtilDetail::featureTag("ss05"), CDirectWriteUtilDetail::featureTag("ss06"),
        CDirectWriteUtilDetail::featureTag("ss07"), CDirectWriteUtilDetail::featureTag("ss08"), CDirectWriteUtilDetail::featureTag("ss09"), CDirectWriteUtilDetail::featureTag("ss10"), CDirectWriteUtilDetail::featureTag("ss11"),
        CDirectWriteUtilDetail::featureTag("ss12"), CDirectWriteUtilDetail::featureTag("ss13"), CDirectWriteUtilDetail::featureTag("ss14"), CDirectWriteUtilDetail::featureTag("ss15"), CDirectWriteUtilDetail::featureTag("ss16"),
        CDirectWriteUtilDetail::featureTag("ss17"), CDirectWriteUtilDetail::featureTag("ss18"), CDirectWriteUtilDetail::featureTag("ss19"), CDirectWriteUtilDetail::featureTag("ss20"), CDirectWriteUtilDetail::featureTag("zero"),
        CDirectWriteUtilDetail::featureTag("mgrk"), CDirectWriteUtilDetail::featureTag("expt")};
    // In this and the following tables the index is the numeric value of the matching enumeration,
    // so entries must follow its order, with the first tag given twice for value 0.
    static const char* const fractionTags[] = {"frac", "frac", "afrc"};
    static const char* const variantTags[] = {"sups", "sups", "subs", "ordn", "sinf", "ruby"};
    static const char* const capitalTags[] = {"smcp", "smcp", "c2sc", "pcap", "c2pc", "unic", "titl"};
    static const char* const numeralStyleTags[] = {"lnum", "lnum", "onum"};
    static const char* const numeralAlignmentTags[] = {"pnum", "pnum", "tnum"};
    static const char* const widthTags[] = {"pwid", "pwid", "fwid", "hwid", "twid", "qwid"};
    static const char* const languageTags[] = {"jp78", "jp78", "jp83", "jp90", "jp04",
                                               "hojo", "nlck", "smpl", "trad", "tnam"};

    // Filled completely before the caller sees it: an invalid value leaves the caller's array alone.
    auto made = CRefPtr<CDirectWriteFontFeatures>::adopt(new CDirectWriteFontFeatures());
    Platform::DWRITE_FONT_FEATURE* row = made->m_features;
    // Clear bits are written too, with parameter 0, which turns the feature off rather than
    // leaving it to the shaper's default. With featureBits 0x41, liga and kern get 1 and the other
    // 30 get 0.
    for (std::uint32_t bit = 0; bit < 32; ++bit)
    {
        row[bit] = Platform::DWRITE_FONT_FEATURE{bitTags[bit], (typography.featureBits >> bit) & 1u};
    }
    // These four take a number rather than a switch, and it is passed on without a range check.
    row[32] = Platform::DWRITE_FONT_FEATURE{CDirectWriteUtilDetail::featureTag("nalt"), typography.annotationAlternates};
    row[33] = Platform::DWRITE_FONT_FEATURE{CDirectWriteUtilDetail::featureTag("swsh"), typography.standardSwashes};
    row[34] = Platform::DWRITE_FONT_FEATURE{CDirectWriteUtilDetail::featureTag("cswh"), typography.contextualSwashes};
    row[35] = Platform::DWRITE_FONT_FEATURE{CDirectWriteUtilDetail::featureTag("salt"), typography.stylisticAlternates};
    // Rows 36 to 42 can raise. The new array is then dropped by its reference pointer, and
    // features has not been touched yet.
    CDirectWriteUtilDetail::setEnumeratedFeature(row[36], static_cast<std::int32_t>(typography.fraction), fractionTags,
                         "Invalid font fraction.");
    CDirectWriteUtilDetail::setEnumeratedFeature(row[37], static_cast<std::int32_t>(typography.variants), variantTags,
                         "Invalid font variant.");
    CDirectWriteUtilDetail::setEnumeratedFeature(row[38], static_cast<std::int32_t>(typography.capitals), capitalTags,
                         "Invalid font capital.");
    CDirectWriteUtilDetail::setEnumeratedFeature(row[39], static_cast<std::int32_t>(typography.numeralStyle), numeralStyleTags,
                         "Invalid font numeral style.");
    CDirectWriteUtilDetail::setEnumeratedFeature(row[40], static_cast<std::int32_t>(typography.numeralAlignment), numeralAlignmentTags,
                         "Invalid font numeral alignment.");
    CDirectWriteUtilDetail::setEnumeratedFeature(row[41], static_cast<std::int32_t>(typography.eastAsianWidths), widthTags,
                         "Invalid font east asian width.");
    CDirectWriteUtilDetail::setEnumeratedFeature(row[42], static_cast<std::int32_t>(typography.eastAsianLanguage), languageTags,
                         "Invalid font east asian language.");
    // Glyph runs that hold the earlier array keep it through their own references, so changing the
    // settings does not alter text already shaped.
    features = std::move(made);
}
} // namespace Orvane::Engine
