/*
 * Declares the interfaces through which text becomes fonts, runs and placed glyphs. A caller gets
 * a factory from DWriteCreateFactory and takes two paths from it. The font path goes from the
 * collection to a family, a font and a font face. The analysis path has the analyser read text
 * from a caller's source and report ranges to a caller's sink. Both meet in GetGlyphs, which
 * shapes one run with one face, and GetGlyphPlacements must follow it because it takes the glyph
 * arrays as input. Objects are reference counted, and calls that can fail return a TResult and
 * hand results back through pointers.
 */
#pragma once
// The text services the glyph engine calls, shaped like the platform's COM interfaces: a shared
// factory, the system font collection with families, fonts, faces and metrics, the text analyser
// (line breaks, bidi levels, scripts, number substitution) and glyph shaping. Fonts come from
// fontconfig and FreeType, analyses from ICU, shaping from HarfBuzz. The declarations are ours.

#include "Platform/Win32/TResult.h"

#include <cstdint>

namespace Orvane::Platform
{
    // The four fields take 4, 2, 2 and 8 bytes, 16 in all with no padding between them.
    struct IID
    {
        std::uint32_t data1;
        std::uint16_t data2;
        std::uint16_t data3;
        std::uint8_t data4[8];
    };
    // The eight trailing bytes have to be compared to the end. The IDWrite identifiers below share
    // everything but their last byte, so two of them first differ at i == 7; stopping earlier
    // would make a query for one interface match another.
    inline bool operator==(const IID& a, const IID& b)
    {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        {
            return false;
        }
        for (int i = 0; i < 8; ++i)
        {
            if (a.data4[i] != b.data4[i])
            {
                return false;
            }
        }
        return true;
    }

    // Object interface base: interface query and reference counting. Objects start with one reference.
    struct IUnknown
    {
        // The identifier COM itself gives IUnknown. Each interface below declares its own s_iid,
        // which hides the inherited one; an interface without it would silently answer to its
        // parent's identifier through T::s_iid.
        static constexpr IID s_iid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
        // By COM convention a successful query adds a reference that the caller must release.
        // CComRef::put() suits the out pointer once cast to void**, because the holder then
        // releases what it receives.
        virtual TResult QueryInterface(const IID& iid, void** object) = 0;
        virtual std::uint32_t AddRef() = 0;
        virtual std::uint32_t Release() = 0;

    protected:
        // Protected and not virtual, so deleting through an IUnknown pointer does not compile and
        // the destructor takes no slot in the virtual table. Lifetime goes through Release.
        ~IUnknown() = default;
    };
    inline constexpr IID IID_IUnknown = IUnknown::s_iid;

    enum DWRITE_FACTORY_TYPE : std::uint32_t
    {
        DWRITE_FACTORY_TYPE_SHARED = 0,
        DWRITE_FACTORY_TYPE_ISOLATED = 1,
    };

    enum DWRITE_READING_DIRECTION : std::uint32_t
    {
        DWRITE_READING_DIRECTION_LEFT_TO_RIGHT = 0,
        DWRITE_READING_DIRECTION_RIGHT_TO_LEFT = 1,
    };

    enum DWRITE_FONT_STYLE : std::uint32_t
    {
        DWRITE_FONT_STYLE_NORMAL = 0,
        DWRITE_FONT_STYLE_OBLIQUE = 1,
        DWRITE_FONT_STYLE_ITALIC = 2,
    };

    // The values rise with width and 5 is normal, so the distance between two stretches can be
    // taken as a difference. 0 lies outside that scale and should not enter such a comparison.
    enum DWRITE_FONT_STRETCH : std::uint32_t
    {
        DWRITE_FONT_STRETCH_UNDEFINED = 0,
        DWRITE_FONT_STRETCH_ULTRA_CONDENSED = 1,
        DWRITE_FONT_STRETCH_EXTRA_CONDENSED = 2,
        DWRITE_FONT_STRETCH_CONDENSED = 3,
        DWRITE_FONT_STRETCH_SEMI_CONDENSED = 4,
        DWRITE_FONT_STRETCH_NORMAL = 5,
        DWRITE_FONT_STRETCH_SEMI_EXPANDED = 6,
        DWRITE_FONT_STRETCH_EXPANDED = 7,
        DWRITE_FONT_STRETCH_EXTRA_EXPANDED = 8,
        DWRITE_FONT_STRETCH_ULTRA_EXPANDED = 9,
    };

    // Numeric weight 1 to 999.
    using DWRITE_FONT_WEIGHT = std::uint32_t;

    // The four values fill the two-bit fields of DWRITE_LINE_BREAKPOINT exactly. A fifth one would
    // be cut to its low two bits when stored there.
    enum DWRITE_BREAK_CONDITION : std::uint8_t
    {
        DWRITE_BREAK_CONDITION_NEUTRAL = 0,
        DWRITE_BREAK_CONDITION_CAN_BREAK = 1,
        DWRITE_BREAK_CONDITION_MAY_NOT_BREAK = 2,
        DWRITE_BREAK_CONDITION_MUST_BREAK = 3,
    };

    // One byte per UTF-16 unit.
    struct DWRITE_LINE_BREAKPOINT
    {
        // The gap between two units is described twice, by breakConditionAfter of the first and
        // breakConditionBefore of the second. Code that changes one has to keep the other in step.
        std::uint8_t breakConditionBefore : 2;
        std::uint8_t breakConditionAfter : 2;
        std::uint8_t isWhitespace : 1;
        std::uint8_t isSoftHyphen : 1;
        std::uint8_t padding : 2;
    };
    // The fields add up to 2 + 2 + 1 + 1 + 2 = 8 bits. Arrays of this struct are indexed by text
    // unit, so a wider field would change the stride as well as the size. Where bit-fields fill
    // from the lowest bit, a whitespace unit with a forced break after it is 0x1C.
    static_assert(sizeof(DWRITE_LINE_BREAKPOINT) == 1);

    enum DWRITE_SCRIPT_SHAPES : std::uint32_t
    {
        DWRITE_SCRIPT_SHAPES_DEFAULT = 0,
        DWRITE_SCRIPT_SHAPES_NO_VISUAL = 1,
    };

    // The script is ICU's script code of the run.
    struct DWRITE_SCRIPT_ANALYSIS
    {
        // The 32-bit shapes field that follows needs alignment, which leaves two padding bytes
        // after this one. Compare analyses field by field and not with memcmp.
        std::uint16_t script;
        DWRITE_SCRIPT_SHAPES shapes;
    };

    enum DWRITE_NUMBER_SUBSTITUTION_METHOD : std::uint32_t
    {
        DWRITE_NUMBER_SUBSTITUTION_METHOD_FROM_CULTURE = 0,
        DWRITE_NUMBER_SUBSTITUTION_METHOD_CONTEXTUAL = 1,
        DWRITE_NUMBER_SUBSTITUTION_METHOD_NONE = 2,
        DWRITE_NUMBER_SUBSTITUTION_METHOD_NATIONAL = 3,
        DWRITE_NUMBER_SUBSTITUTION_METHOD_TRADITIONAL = 4,
    };

    // OpenType tag with its first letter in the lowest byte.
    using DWRITE_FONT_FEATURE_TAG = std::uint32_t;
    // Packs 'k', 'e', 'r', 'n' (0x6B, 0x65, 0x72, 0x6E) into 0x6E72656B. HarfBuzz keeps the first
    // letter in the highest byte, 0x6B65726E, so a tag has to be byte-reversed before it is passed
    // there. The inner casts to uint8_t matter where char is signed: a letter of 0x80 or above
    // would otherwise be sign-extended and set all the bytes over it.
    constexpr DWRITE_FONT_FEATURE_TAG makeFeatureTag(char a, char b, char c, char d)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
               (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8) |
               (static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16) |
               (static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24);
    }

    struct DWRITE_FONT_FEATURE
    {
        DWRITE_FONT_FEATURE_TAG nameTag;
        // For a plain on or off feature 0 disables it and 1 enables it; features with alternates
        // read it as a choice.
        std::uint32_t parameter;
    };

    // Points at the features and does not own them, so the array must outlive the shaping call.
    // GetGlyphs takes an array of pointers to these with a parallel array of range lengths: for
    // ten text units, lengths 4 and 6 apply the first set to units 0 to 3 and the second to units
    // 4 to 9.
    struct DWRITE_TYPOGRAPHIC_FEATURES
    {
        DWRITE_FONT_FEATURE* features;
        std::uint32_t featureCount;
    };

    // One entry belongs to each text unit, whereas DWRITE_SHAPING_GLYPH_PROPERTIES has one for
    // each glyph. The two arrays can differ in length, since a ligature joins units and a
    // decomposition adds glyphs.
    struct DWRITE_SHAPING_TEXT_PROPERTIES
    {
        std::uint16_t isShapedAlone : 1;
        std::uint16_t reserved1 : 1;
        std::uint16_t canBreakShapingAfter : 1;
        std::uint16_t reserved : 13;
    };
    static_assert(sizeof(DWRITE_SHAPING_TEXT_PROPERTIES) == 2);

    struct DWRITE_SHAPING_GLYPH_PROPERTIES
    {
        // Four bits, so values from 0 to 15 fit.
        std::uint16_t justification : 4;
        std::uint16_t isClusterStart : 1;
        std::uint16_t isDiacritic : 1;
        std::uint16_t isZeroWidthSpace : 1;
        std::uint16_t reserved : 9;
    };
    static_assert(sizeof(DWRITE_SHAPING_GLYPH_PROPERTIES) == 2);

    // Offset along the advance direction and upwards, in the em size's units.
    struct DWRITE_GLYPH_OFFSET
    {
        float advanceOffset;
        float ascenderOffset;
    };

    // All values are in font design units. Multiply by the em size and divide by designUnitsPerEm
    // to scale them: an ascent of 1854 with 2048 units per em at size 16 is about 14.48.
    struct DWRITE_FONT_METRICS
    {
        std::uint16_t designUnitsPerEm;
        std::uint16_t ascent;
        // Unsigned, so it is a positive distance below the baseline. FreeType normally gives its
        // descender as a negative number, which must be negated first: -434 stored directly would
        // become 65102.
        std::uint16_t descent;
        std::int16_t lineGap;
        std::uint16_t capHeight;
        std::uint16_t xHeight;
        std::int16_t underlinePosition;
        std::uint16_t underlineThickness;
        std::int16_t strikethroughPosition;
        std::uint16_t strikethroughThickness;
    };

    // Extends the basic metrics by inheritance, so a pointer to this struct also converts to a
    // pointer to the base, and a function that knows only the base type leaves the fields below
    // unwritten.
    struct DWRITE_FONT_METRICS1 : DWRITE_FONT_METRICS
    {
        std::int16_t glyphBoxLeft;
        std::int16_t glyphBoxTop;
        std::int16_t glyphBoxRight;
        std::int16_t glyphBoxBottom;
        std::int16_t subscriptPositionX;
        std::int16_t subscriptPositionY;
        std::int16_t subscriptSizeX;
        std::int16_t subscriptSizeY;
        std::int16_t superscriptPositionX;
        std::int16_t superscriptPositionY;
        std::int16_t superscriptSizeX;
        std::int16_t superscriptSizeY;
        bool hasTypographicMetrics;
    };

    struct IDWriteLocalizedStrings : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x01}};
        virtual std::uint32_t GetCount() = 0;
        // Locale names compare without regard to case.
        virtual TResult FindLocaleName(const char16_t* localeName, std::uint32_t* index, bool* exists) = 0;
        virtual TResult GetLocaleNameLength(std::uint32_t index, std::uint32_t* length) = 0;
        virtual TResult GetLocaleName(std::uint32_t index, char16_t* localeName, std::uint32_t size) = 0;
        // GetString needs room for the NUL as well: "Arial" is 5 units and takes a size of 6.
        virtual TResult GetStringLength(std::uint32_t index, std::uint32_t* length) = 0;
        // size counts the terminating NUL: NotSufficientBuffer when the name and its NUL do not fit.
        virtual TResult GetString(std::uint32_t index, char16_t* buffer, std::uint32_t size) = 0;
    };

    struct IDWriteFontFace : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x02}};
        virtual void GetMetrics(DWRITE_FONT_METRICS* metrics) = 0;
        // Sixteen bits match the uint16_t glyph indices that GetGlyphs writes.
        virtual std::uint16_t GetGlyphCount() = 0;
    };

    struct IDWriteFont : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x03}};
        virtual DWRITE_FONT_WEIGHT GetWeight() = 0;
        virtual DWRITE_FONT_STRETCH GetStretch() = 0;
        virtual DWRITE_FONT_STYLE GetStyle() = 0;
        virtual void GetMetrics(DWRITE_FONT_METRICS* metrics) = 0;
        // Takes a whole code point, not a UTF-16 unit, so a surrogate pair has to be joined first:
        // D83D DE00 is asked for as 0x1F600. The result code and the answer are separate, so check
        // the result before reading exists.
        virtual TResult HasCharacter(std::uint32_t codePoint, bool* exists) = 0;
        virtual TResult CreateFontFace(IDWriteFontFace** face) = 0;
    };

    struct IDWriteFont1 : IDWriteFont
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x04}};
        using IDWriteFont::GetMetrics;
        // The parameter type differs, so this is an overload and not an override. The using
        // declaration above it keeps the base version visible, which this name would otherwise
        // hide. The argument's static type chooses between them; called through an IDWriteFont
        // pointer, even a DWRITE_FONT_METRICS1 argument reaches the basic version.
        virtual void GetMetrics(DWRITE_FONT_METRICS1* metrics) = 0;
    };

    struct IDWriteFontList : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x05}};
        virtual std::uint32_t GetFontCount() = 0;
        virtual TResult GetFont(std::uint32_t index, IDWriteFont** font) = 0;
    };

    // A family is itself a font list, so GetFontCount and GetFont walk its members, while
    // GetMatchingFonts returns a separate list ordered for one request.
    struct IDWriteFontFamily : IDWriteFontList
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x06}};
        virtual TResult GetFamilyNames(IDWriteLocalizedStrings** names) = 0;
        // The three values are a request and not a filter, so the font returned may differ from
        // them. Read its GetWeight, GetStretch and GetStyle when the difference matters.
        virtual TResult GetFirstMatchingFont(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STRETCH stretch,
                                             DWRITE_FONT_STYLE style, IDWriteFont** font) = 0;
        // Every font of the family, best match first.
        virtual TResult GetMatchingFonts(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STRETCH stretch,
                                         DWRITE_FONT_STYLE style, IDWriteFontList** fonts) = 0;
    };

    struct IDWriteFontCollection : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x07}};
        virtual std::uint32_t GetFontFamilyCount() = 0;
        // Use an index from FindFamilyName only after exists came back true, because an Ok result
        // alone does not mean that the family was found.
        virtual TResult GetFontFamily(std::uint32_t index, IDWriteFontFamily** family) = 0;
        // Family names compare without regard to case; a missing one answers Ok with exists false.
        virtual TResult FindFamilyName(const char16_t* familyName, std::uint32_t* index, bool* exists) = 0;
    };

    // Adds no methods to IUnknown, so callers treat it as an opaque token. It is made by
    // CreateNumberSubstitution, supplied by the analysis source, reported to the sink and finally
    // passed to GetGlyphs.
    struct IDWriteNumberSubstitution : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x08}};
    };

    // The text an analysis reads, implemented by the caller. Positions and lengths in UTF-16 units.
    struct IDWriteTextAnalysisSource : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x09}};
        virtual TResult GetTextAtPosition(std::uint32_t position, const char16_t** text, std::uint32_t* length) = 0;
        // Gives the text that ends just before position, so an analysis starting in the middle of
        // a paragraph can take the preceding characters into account.
        virtual TResult GetTextBeforePosition(std::uint32_t position, const char16_t** text,
                                              std::uint32_t* length) = 0;
        virtual DWRITE_READING_DIRECTION GetParagraphReadingDirection() = 0;
        // The length reports how far the locale holds from position. It comes before the name
        // here, while the text getters put the pointer first, so take care when implementing them
        // together.
        virtual TResult GetLocaleName(std::uint32_t position, std::uint32_t* length, const char16_t** localeName) = 0;
        virtual TResult GetNumberSubstitution(std::uint32_t position, std::uint32_t* length,
                                              IDWriteNumberSubstitution** substitution) = 0;
    };

    // Where an analysis reports its results, implemented by the caller; ranges come in text order.
    struct IDWriteTextAnalysisSink : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x0a}};
        // One struct describes the whole range, whereas SetLineBreakpoints receives an array with
        // one entry for each of its length units.
        virtual TResult SetScriptAnalysis(std::uint32_t position, std::uint32_t length,
                                          const DWRITE_SCRIPT_ANALYSIS* scriptAnalysis) = 0;
        virtual TResult SetLineBreakpoints(std::uint32_t position, std::uint32_t length,
                                           const DWRITE_LINE_BREAKPOINT* breakpoints) = 0;
        // Even levels run left to right and odd ones right to left. In a left-to-right paragraph a
        // Hebrew word resolves to 1 and a number inside it to 2, so the direction of a run is
        // resolvedLevel & 1.
        virtual TResult SetBidiLevel(std::uint32_t position, std::uint32_t length, std::uint8_t explicitLevel,
                                     std::uint8_t resolvedLevel) = 0;
        virtual TResult SetNumberSubstitution(std::uint32_t position, std::uint32_t length,
                                              IDWriteNumberSubstitution* substitution) = 0;
    };

    // The analyses report independent ranges, but GetGlyphs accepts a single script, direction,
    // face and number substitution. The caller therefore has to cut the text wherever one of them
    // changes and shape each piece separately.
    struct IDWriteTextAnalyzer : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x0b}};
        virtual TResult AnalyzeScript(IDWriteTextAnalysisSource* source, std::uint32_t position, std::uint32_t length,
                                      IDWriteTextAnalysisSink* sink) = 0;
        virtual TResult AnalyzeBidi(IDWriteTextAnalysisSource* source, std::uint32_t position, std::uint32_t length,
                                    IDWriteTextAnalysisSink* sink) = 0;
        virtual TResult AnalyzeNumberSubstitution(IDWriteTextAnalysisSource* source, std::uint32_t position,
                                                  std::uint32_t length, IDWriteTextAnalysisSink* sink) = 0;
        virtual TResult AnalyzeLineBreakpoints(IDWriteTextAnalysisSource* source, std::uint32_t position,
                                               std::uint32_t length, IDWriteTextAnalysisSink* sink) = 0;
        // Glyphs in logical order; the cluster map gives each unit the index of its cluster's first glyph.
        // NotSufficientBuffer when more than maxGlyphCount glyphs result.
        virtual TResult GetGlyphs(const char16_t* text, std::uint32_t textLength, IDWriteFontFace* fontFace,
                                  bool isSideways, bool isRightToLeft, const DWRITE_SCRIPT_ANALYSIS* scriptAnalysis,
                                  const char16_t* localeName, IDWriteNumberSubstitution* numberSubstitution,
                                  const DWRITE_TYPOGRAPHIC_FEATURES** features, const std::uint32_t* featureRangeLengths,
                                  std::uint32_t featureRanges, std::uint32_t maxGlyphCount, std::uint16_t* clusterMap,
                                  DWRITE_SHAPING_TEXT_PROPERTIES* textProps, std::uint16_t* glyphIndices,
                                  DWRITE_SHAPING_GLYPH_PROPERTIES* glyphProps, std::uint32_t* actualGlyphCount) = 0;
        // Takes the arrays GetGlyphs filled for the same text, with glyphCount set to its
        // actualGlyphCount, and writes one advance and one offset per glyph. Passing another run's
        // arrays would break the link through the cluster map: "office" shaped with an ffi
        // ligature has 4 glyphs and the map 0 1 1 1 2 3.
        virtual TResult GetGlyphPlacements(const char16_t* text, const std::uint16_t* clusterMap,
                                           DWRITE_SHAPING_TEXT_PROPERTIES* textProps, std::uint32_t textLength,
                                           const std::uint16_t* glyphIndices,
                                           const DWRITE_SHAPING_GLYPH_PROPERTIES* glyphProps, std::uint32_t glyphCount,
                                           IDWriteFontFace* fontFace, float fontEmSize, bool isSideways,
                                           bool isRightToLeft, const DWRITE_SCRIPT_ANALYSIS* scriptAnalysis,
                                           const char16_t* localeName, const DWRITE_TYPOGRAPHIC_FEATURES** features,
                                           const std::uint32_t* featureRangeLengths, std::uint32_t featureRanges,
                                           float* glyphAdvances, DWRITE_GLYPH_OFFSET* glyphOffsets) = 0;
    };

    struct IDWriteFactory : IUnknown
    {
        static constexpr IID s_iid{0x6c4b2a11, 0x51d3, 0x4a2e, {0x9b, 0x01, 0x3e, 0x27, 0x44, 0x10, 0x8a, 0x0c}};
        virtual TResult GetSystemFontCollection(IDWriteFontCollection** collection, bool checkForUpdates) = 0;
        virtual TResult CreateTextAnalyzer(IDWriteTextAnalyzer** analyzer) = 0;
        virtual TResult CreateNumberSubstitution(DWRITE_NUMBER_SUBSTITUTION_METHOD method, const char16_t* localeName,
                                                 bool ignoreUserOverride, IDWriteNumberSubstitution** substitution) = 0;
    };

    // The shared factory (one per process) or a new isolated one, as the asked interface.
    TResult DWriteCreateFactory(DWRITE_FACTORY_TYPE type, const IID& iid, IUnknown** factory);

    // Answers tests script. Counters count down with each answer they make.
    struct SDWriteTestSwitches
    {
        // A failing result makes DWriteCreateFactory answer it.
        TResult createFactoryResult = TResult::Ok;
        // GetGlyphs answers NotSufficientBuffer this many times before shaping.
        std::uint32_t glyphBufferRefusals = 0;
        // Fonts do not offer the IDWriteFont1 view.
        bool withoutFont1 = false;
    };
    // Returns a reference, so a test changes behaviour by assigning to the fields. With
    // glyphBufferRefusals at 2, two GetGlyphs calls are refused and the third shapes, which
    // exercises a caller's buffer growth. The other two fields are not counters and keep their
    // effect until a test sets them back.
    SDWriteTestSwitches& getDWriteTestSwitches();
} // namespace Orvane::Platform
