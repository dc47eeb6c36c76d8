// The text analyser of the text stand-in: ICU for line breaks, bidi levels and scripts, HarfBuzz for
// glyphs and their placements.

#include "Platform/DWrite/DWrite.h"
#include "Platform/DWrite/Detail/Objects.h"

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <vector>

namespace Orvane::Platform::DWriteDetail
{
    namespace
    {
        // Reads [position, position + length) from the source; shorter when the source has less.
        std::u16string readSourceText(IDWriteTextAnalysisSource* source, std::uint32_t position, std::uint32_t length)
        {
            std::u16string text;
            // A source may hand out its text in pieces. For a length of 10 with pieces of 4 and 20
            // units, the first round appends 4 and the second only 6.
            while (text.size() < length)
            {
                const char16_t* piece = nullptr;
                std::uint32_t pieceLength = 0;
                const std::uint32_t at = position + static_cast<std::uint32_t>(text.size());
                // An empty piece ends the loop like a failure does; without that test the position
                // would never advance. Callers get what was read so far and must use the size of
                // the text, not the length they asked for.
                if (failed(source->GetTextAtPosition(at, &piece, &pieceLength)) || piece == nullptr || pieceLength == 0)
                {
                    break;
                }
                text.append(piece, std::min<std::size_t>(pieceLength, length - text.size()));
            }
            return text;
        }

        // Gives the ICU form of the locale at one position, for example "en_US" for "en-US". A
        // source without a locale, or a tag that ICU cannot convert, gives an empty string and no
        // error.
        std::string icuLocaleOf(IDWriteTextAnalysisSource* source, std::uint32_t position)
        {
            std::uint32_t length = 0;
            const char16_t* locale = nullptr;
            if (failed(source->GetLocaleName(position, &length, &locale)) || locale == nullptr)
            {
                return "";
            }
            char icu[ULOC_FULLNAME_CAPACITY] = {};
            UErrorCode status = U_ZERO_ERROR;
            const std::string tag = toUtf8(locale, std::char_traits<char16_t>::length(locale));
            uloc_forLanguageTag(tag.c_str(), icu, sizeof(icu), nullptr, &status);
            return U_SUCCESS(status) ? std::string(icu) : std::string();
        }

        // Line separators, paragraph separators and controls other than the tab draw nothing.
        bool isNoVisual(UChar32 c)
        {
            // The tab has the control category too and needs its own exception, since it takes up
            // space in a line. Line feed and carriage return are controls and count as drawing
            // nothing.
            const int8_t category = u_charType(c);
            return category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR ||
                   (category == U_CONTROL_CHAR && c != u'\t');
        }

        // The input of the last shaping, kept so that _shape can recognise a repeat. The font is
        // compared by address, and null means that nothing reusable is stored.
        struct SShapeKey
        {
            const CFontEntry* font = nullptr;
            std::u16string text;
            bool rightToLeft = false;
            DWRITE_SCRIPT_ANALYSIS script{};
            std::u16string locale;
            std::vector<hb_feature_t> features;
        };

        // Order matters: the same features in another order count as different, which costs at
        // most one extra shaping. The range ends are compared too, as a feature may cover only
        // part of the text.
        bool sameFeatures(const std::vector<hb_feature_t>& a, const std::vector<hb_feature_t>& b)
        {
            if (a.size() != b.size())
            {
                return false;
            }
            for (std::size_t i = 0; i < a.size(); ++i)
            {
                if (a[i].tag != b[i].tag || a[i].value != b[i].value || a[i].start != b[i].start || a[i].end != b[i].end)
                {
                    return false;
                }
            }
            return true;
        }

        // The four Analyze methods keep nothing between calls. GetGlyphs and GetGlyphPlacements
        // share the buffer, the key and the glyph arrays, so calls to them on one analyser must
        // not overlap.
        class CTextAnalyzer final : public CDWriteObject<IDWriteTextAnalyzer>
        {
        public:
            CTextAnalyzer() : m_buffer(hb_buffer_create()) {}
            // The buffer is a HarfBuzz reference owned by this object and is given back here.
            ~CTextAnalyzer() override { hb_buffer_destroy(m_buffer); }

            // Finds a script for each unit, lets neutral characters join their neighbours, then
            // reports runs of equal script and equal visibility. An empty text makes no call to
            // the sink.
            TResult AnalyzeScript(IDWriteTextAnalysisSource* source, std::uint32_t position, std::uint32_t length,
                                  IDWriteTextAnalysisSink* sink) override
            {
                if (source == nullptr || sink == nullptr)
                {
                    return TResult::InvalidArg;
                }
                const std::u16string text = readSourceText(source, position, length);
                const std::size_t n = text.size();
                // One entry per UTF-16 unit, not per character, so that run positions can go to
                // the sink without conversion.
                std::vector<UScriptCode> scripts(n, USCRIPT_COMMON);
                std::vector<bool> noVisual(n, false);
                for (std::size_t i = 0; i < n;)
                {
                    UChar32 c;
                    const std::size_t start = i;
                    U16_NEXT(text.data(), i, n, c);
                    UErrorCode status = U_ZERO_ERROR;
                    const UScriptCode script = uscript_getScript(c, &status);
                    // Both halves of a surrogate pair get the same values, so a run can never
                    // begin in the middle of a pair.
                    for (std::size_t k = start; k < i; ++k)
                    {
                        scripts[k] = U_SUCCESS(status) ? script : USCRIPT_COMMON;
                        noVisual[k] = isNoVisual(c);
                    }
                }
                // Common and inherited characters take the script before them, leading ones the first after.
                UScriptCode previous = USCRIPT_INVALID_CODE;
                for (std::size_t i = 0; i < n; ++i)
                {
                    if (scripts[i] == USCRIPT_COMMON || scripts[i] == USCRIPT_INHERITED)
                    {
                        if (previous != USCRIPT_INVALID_CODE)
                        {
                            scripts[i] = previous;
                        }
                    }
                    else
                    {
                        // The first real script also claims the neutral characters before it. In
                        // "12 ab" the digits and the space become Latin when "a" is reached, and
                        // the whole text is one run.
                        if (previous == USCRIPT_INVALID_CODE)
                        {
                            std::fill(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(i), scripts[i]);
                        }
                        previous = scripts[i];
                    }
                }
                // Runs only when no real script was found. Entries may then still be inherited,
                // and they become common so that they do not split the text.
                for (std::size_t i = 0; i < n && previous == USCRIPT_INVALID_CODE; ++i)
                {
                    scripts[i] = USCRIPT_COMMON;
                }
                std::size_t runStart = 0;
                for (std::size_t i = 1; i <= n; ++i)
                {
                    // The index goes one past the end to close the last run; testing i == n first
                    // keeps the reads in range. "ab" with a line feed gives two runs, (0, 2)
                    // visible and (2, 1) without visual, both Latin.
                    if (i == n || scripts[i] != scripts[runStart] || noVisual[i] != noVisual[runStart])
                    {
                        const DWRITE_SCRIPT_ANALYSIS analysis{
                            static_cast<std::uint16_t>(scripts[runStart]),
                            noVisual[runStart] ? DWRITE_SCRIPT_SHAPES_NO_VISUAL : DWRITE_SCRIPT_SHAPES_DEFAULT};
                        const TResult result = sink->SetScriptAnalysis(
                            position + static_cast<std::uint32_t>(runStart), static_cast<std::uint32_t>(i - runStart),
                            &analysis);
                        // The first refusal by the sink ends the analysis. Runs reported before it
                        // stay with the sink.
                        if (failed(result))
                        {
                            return result;
                        }
                        runStart = i;
                    }
                }
                return TResult::Ok;
            }

            // Lets ICU compute one embedding level per unit and reports each stretch of equal
            // levels, in logical order and with positions relative to the source.
            TResult AnalyzeBidi(IDWriteTextAnalysisSource* source, std::uint32_t position, std::uint32_t length,
                                IDWriteTextAnalysisSink* sink) override
            {
                if (source == nullptr || sink == nullptr)
                {
                    return TResult::InvalidArg;
                }
                const std::u16string text = readSourceText(source, position, length);
                if (text.empty())
                {
                    return TResult::Ok;
                }
                // The level comes from the source's reading direction and is not guessed from the
                // text: 0 for left to right, 1 for right to left.
                const UBiDiLevel paragraphLevel =
                    source->GetParagraphReadingDirection() == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT ? 1 : 0;
                UErrorCode status = U_ZERO_ERROR;
                UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status);
                // ICU calls do nothing once the status holds an error, so a failed open needs no
                // check of its own here. The check below covers both calls.
                ubidi_setPara(bidi, text.data(), static_cast<int32_t>(text.size()), paragraphLevel, nullptr, &status);
                const UBiDiLevel* levels = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
                TResult result = U_SUCCESS(status) && levels != nullptr ? TResult::Ok : TResult::Fail;
                std::size_t runStart = 0;
                // A failure, whether from ICU or from the sink, ends the loop through its
                // condition instead of a return, so that ubidi_close is still reached.
                for (std::size_t i = 1; succeeded(result) && i <= text.size(); ++i)
                {
                    // Three Latin letters followed by two Hebrew ones, in a left-to-right
                    // paragraph, have the levels 0 0 0 1 1. The sink gets (0, 3) at level 0 and
                    // (3, 2) at level 1.
                    if (i == text.size() || levels[i] != levels[runStart])
                    {
                        result = sink->SetBidiLevel(position + static_cast<std::uint32_t>(runStart),
                                                    static_cast<std::uint32_t>(i - runStart), paragraphLevel,
                                                    levels[runStart]);
                        // The levels belong to the ICU object and are read until the last run is
                        // reported, so it may only be closed after the loop.
                        runStart = i;
                    }
                }
                ubidi_close(bidi);
                return result;
            }

            // Walks the range in the pieces the source reports and passes on those that have a
            // substitution. Pieces without one are skipped, and the sink is not told about them.
            TResult AnalyzeNumberSubstitution(IDWriteTextAnalysisSource* source, std::uint32_t position,
                                              std::uint32_t length, IDWriteTextAnalysisSink* sink) override
            {
                if (source == nullptr || sink == nullptr)
                {
                    return TResult::InvalidArg;
                }
                const std::uint32_t end = position + length;
                for (std::uint32_t at = position; at < end;)
                {
                    std::uint32_t pieceLength = 0;
                    IDWriteNumberSubstitution* substitution = nullptr;
                    if (failed(source->GetNumberSubstitution(at, &pieceLength, &substitution)))
                    {
                        return TResult::Fail;
                    }
                    // A piece of length 0 is taken as reaching to the end, otherwise the loop
                    // would never advance. The outer minimum cuts a piece that runs past the
                    // range: with 5 units left, a piece of 8 becomes 5.
                    pieceLength = std::min(pieceLength == 0 ? end - at : pieceLength, end - at);
                    TResult result = TResult::Ok;
                    if (substitution != nullptr)
                    {
                        result = sink->SetNumberSubstitution(at, pieceLength, substitution);
                        // The reference obtained from the source is released before the result is
                        // looked at, so it is also given up when the sink fails. A sink that wants
                        // to keep the object needs its own reference.
                        substitution->Release();
                    }
                    if (failed(result))
                    {
                        return result;
                    }
                    at += pieceLength;
                }
                return TResult::Ok;
            }

            // Collects the ICU line boundaries first, then gives each unit the conditions on its
            // two sides. The sink receives all units in a single call.
            TResult AnalyzeLineBreakpoints(IDWriteTextAnalysisSource* source, std::uint32_t position,
                                           std::uint32_t length, IDWriteTextAnalysisSink* sink) override
            {
                if (source == nullptr || sink == nullptr)
                {
                    return TResult::InvalidArg;
                }
                const std::u16string text = readSourceText(source, position, length);
                const std::size_t n = text.size();
                if (n == 0)
                {
                    return TResult::Ok;
                }
                // The condition at each boundary between units: index i is the boundary before unit i.
                std::vector<std::uint8_t> boundary(n + 1, DWRITE_BREAK_CONDITION_MAY_NOT_BREAK);
                // What stands before the range is not known here, so its start is neutral. The
                // loop below leaves this entry alone, because ubrk_next reports the first boundary
                // after the start.
                boundary[0] = DWRITE_BREAK_CONDITION_NEUTRAL;
                UErrorCode status = U_ZERO_ERROR;
                // The locale at the start of the range serves for all of it, even if the source
                // changes locale further on.
                UBreakIterator* breaks = ubrk_open(UBRK_LINE, icuLocaleOf(source, position).c_str(), text.data(),
                                                   static_cast<int32_t>(n), &status);
                if (U_FAILURE(status))
                {
                    return TResult::Fail;
                }
                // ICU reports the end of the text as a boundary too, which is why the array has n
                // + 1 entries.
                for (int32_t at = ubrk_next(breaks); at != UBRK_DONE; at = ubrk_next(breaks))
                {
                    const int32_t rule = ubrk_getRuleStatus(breaks);
                    // A status in the hard range marks a mandatory break, such as the one after a
                    // line feed. Other boundaries are mere opportunities, and places that ICU does
                    // not report keep MAY_NOT_BREAK.
                    boundary[static_cast<std::size_t>(at)] = rule >= UBRK_LINE_HARD && rule < UBRK_LINE_HARD_LIMIT
                                                                 ? DWRITE_BREAK_CONDITION_MUST_BREAK
                                                                 : DWRITE_BREAK_CONDITION_CAN_BREAK;
                }
                ubrk_close(breaks);
                std::vector<DWRITE_LINE_BREAKPOINT> points(n);
                for (std::size_t i = 0; i < n;)
                {
                    UChar32 c;
                    const std::size_t start = i;
                    U16_NEXT(text.data(), i, n, c);
                    // Both halves of a surrogate pair share the character's properties. The
                    // boundary between them is not one that ICU reports, so it stays unbreakable.
                    for (std::size_t k = start; k < i; ++k)
                    {
                        DWRITE_LINE_BREAKPOINT& point = points[k];
                        point.breakConditionBefore = boundary[k];
                        // The condition after a unit is the one before the next, read from the
                        // same entry, so neighbours always agree. For "a b" the break is allowed
                        // at index 2: after the space and before "b".
                        point.breakConditionAfter = boundary[k + 1];
                        point.isWhitespace = u_isUWhiteSpace(c) ? 1 : 0;
                        point.isSoftHyphen = c == 0x00AD ? 1 : 0;
                        point.padding = 0;
                    }
                }
                return sink->SetLineBreakpoints(position, static_cast<std::uint32_t>(n), points.data());
            }

            // Shapes the text, or takes the remembered result, and turns HarfBuzz clusters into
            // the cluster map and the property flags. The two unnamed parameters have no influence
            // on the result.
            TResult GetGlyphs(const char16_t* text, std::uint32_t textLength, IDWriteFontFace* fontFace, bool,
                              bool isRightToLeft, const DWRITE_SCRIPT_ANALYSIS* scriptAnalysis,
                              const char16_t* localeName, IDWriteNumberSubstitution*,
                              const DWRITE_TYPOGRAPHIC_FEATURES** features, const std::uint32_t* featureRangeLengths,
                              std::uint32_t featureRanges, std::uint32_t maxGlyphCount, std::uint16_t* clusterMap,
                              DWRITE_SHAPING_TEXT_PROPERTIES* textProps, std::uint16_t* glyphIndices,
                              DWRITE_SHAPING_GLYPH_PROPERTIES* glyphProps, std::uint32_t* actualGlyphCount) override
            {
                // Only faces of this implementation carry the font entry that shaping needs. The
                // cast gives null for a foreign face, and also for a null one, so the test below
                // catches both.
                auto* face = dynamic_cast<CFontFace*>(fontFace);
                if ((text == nullptr && textLength > 0) || face == nullptr || scriptAnalysis == nullptr ||
                    clusterMap == nullptr || textProps == nullptr || glyphIndices == nullptr || glyphProps == nullptr ||
                    actualGlyphCount == nullptr || textLength > 0xFFFF)
                {
                    return TResult::InvalidArg;
                }
                *actualGlyphCount = 0;
                SDWriteTestSwitches& switches = getDWriteTestSwitches();
                // Lets a test play through the caller's retry with a larger buffer: each refusal
                // uses up one count, and nothing is shaped.
                if (switches.glyphBufferRefusals > 0)
                {
                    --switches.glyphBufferRefusals;
                    return TResult::NotSufficientBuffer;
                }
                if (!_shape(text, textLength, face->getEntry(), isRightToLeft, *scriptAnalysis, localeName, features,
                            featureRangeLengths, featureRanges))
                {
                    return TResult::Fail;
                }
                const std::uint32_t count = static_cast<std::uint32_t>(m_glyphs.size());
                // The reported count stays 0, so the caller has to choose the larger size itself.
                // The shaped result is kept, and a retry with the same input does not shape again.
                if (count > maxGlyphCount)
                {
                    return TResult::NotSufficientBuffer;
                }
                // Moves only forward over the whole loop. This relies on the clusters ascending,
                // which _shape ensures by storing the glyphs in logical order.
                std::size_t glyph = 0;
                for (std::uint32_t i = 0; i < textLength; ++i)
                {
                    // The last cluster starting at or before unit i holds it; glyph is that cluster's first.
                    while (glyph < count)
                    {
                        std::size_t next = glyph;
                        while (next < count && m_clusters[next] == m_clusters[glyph])
                        {
                            ++next;
                        }
                        // With the clusters 0 0 2 and three units, units 0 and 1 stay at glyph 0
                        // and unit 2 moves on to glyph 2. The map becomes 0 0 2, and unit 1, which
                        // starts no cluster, still points to its cluster's first glyph.
                        if (next < count && m_clusters[next] <= i)
                        {
                            glyph = next;
                        }
                        else
                        {
                            break;
                        }
                    }
                    clusterMap[i] = static_cast<std::uint16_t>(glyph);
                    textProps[i] = DWRITE_SHAPING_TEXT_PROPERTIES{};
                    textProps[i].canBreakShapingAfter = 0;
                }
                // Needs a pass of its own because it looks at the next unit's map entry. For the
                // map 0 0 2 the flags are 0 1 1: no break inside the first cluster, one after it
                // and one at the end.
                for (std::uint32_t i = 0; i < textLength; ++i)
                {
                    textProps[i].canBreakShapingAfter = i + 1 == textLength || clusterMap[i + 1] != clusterMap[i] ? 1 : 0;
                }
                for (std::uint32_t g = 0; g < count; ++g)
                {
                    glyphIndices[g] = static_cast<std::uint16_t>(m_glyphs[g]);
                    glyphProps[g] = DWRITE_SHAPING_GLYPH_PROPERTIES{};
                    glyphProps[g].isClusterStart = g == 0 || m_clusters[g] != m_clusters[g - 1] ? 1 : 0;
                    // A glyph without an advance is taken for a mark on the glyph before it. The
                    // first glyph has none before it and is never marked.
                    glyphProps[g].isDiacritic = m_advances[g] == 0 && g > 0 ? 1 : 0;
                }
                *actualGlyphCount = count;
                return TResult::Ok;
            }

            // Finds positions in three stages: the stored result if its glyphs match, a new
            // shaping of the text if that yields the same glyphs, and otherwise the bare advances
            // from the font. All three end in the member arrays that the last loop scales.
            TResult GetGlyphPlacements(const char16_t* text, const std::uint16_t*, DWRITE_SHAPING_TEXT_PROPERTIES*,
                                       std::uint32_t textLength, const std::uint16_t* glyphIndices,
                                       const DWRITE_SHAPING_GLYPH_PROPERTIES*, std::uint32_t glyphCount,
                                       IDWriteFontFace* fontFace, float fontEmSize, bool, bool isRightToLeft,
                                       const DWRITE_SCRIPT_ANALYSIS* scriptAnalysis, const char16_t* localeName,
                                       const DWRITE_TYPOGRAPHIC_FEATURES** features,
                                       const std::uint32_t* featureRangeLengths, std::uint32_t featureRanges,
                                       float* glyphAdvances, DWRITE_GLYPH_OFFSET* glyphOffsets) override
            {
                auto* face = dynamic_cast<CFontFace*>(fontFace);
                if ((text == nullptr && textLength > 0) || face == nullptr || scriptAnalysis == nullptr ||
                    (glyphIndices == nullptr && glyphCount > 0) || glyphAdvances == nullptr || glyphOffsets == nullptr)
                {
                    return TResult::InvalidArg;
                }
                // The glyphs normally come from the last GetGlyphs of the same text: its positions serve.
                if (!_sameGlyphs(glyphIndices, glyphCount) &&
                    !(_shape(text, textLength, face->getEntry(), isRightToLeft, *scriptAnalysis, localeName, features,
                             featureRangeLengths, featureRanges) &&
                      _sameGlyphs(glyphIndices, glyphCount)))
                {
                    // Reached when the caller's glyphs are not what the text shapes to, for
                    // instance because they were altered. Each glyph then gets its plain advance,
                    // without kerning or offsets.
                    hb_font_t* font = face->getEntry().getShapingFont();
                    if (font == nullptr)
                    {
                        return TResult::Fail;
                    }
                    // The arrays are about to hold glyphs that do not belong to the stored text.
                    // Clearing the font makes the next _shape start afresh; otherwise a repeated
                    // GetGlyphs would return these values as a shaped result.
                    m_key.font = nullptr;
                    m_glyphs.assign(glyphIndices, glyphIndices + glyphCount);
                    m_clusters.assign(glyphCount, 0);
                    m_advances.resize(glyphCount);
                    m_offsetsX.assign(glyphCount, 0);
                    m_offsetsY.assign(glyphCount, 0);
                    for (std::uint32_t g = 0; g < glyphCount; ++g)
                    {
                        m_advances[g] = hb_font_get_glyph_h_advance(font, glyphIndices[g]);
                    }
                }
                // Converts design units to the unit of the em size. At size 16 with 2048 units per
                // em, an advance of 1024 becomes 8. The lower bound of 1 prevents a division by
                // zero.
                const float scale =
                    fontEmSize / static_cast<float>(std::max<std::uint16_t>(face->getEntry().getMetrics().designUnitsPerEm, 1));
                for (std::uint32_t g = 0; g < glyphCount; ++g)
                {
                    glyphAdvances[g] = static_cast<float>(m_advances[g]) * scale;
                    // Offsets run along the advance: leftwards in a right-to-left run.
                    const float offsetX = static_cast<float>(m_offsetsX[g]) * scale;
                    glyphOffsets[g].advanceOffset = isRightToLeft ? -offsetX : offsetX;
                    glyphOffsets[g].ascenderOffset = static_cast<float>(m_offsetsY[g]) * scale;
                }
                return TResult::Ok;
            }

        private:
            // Compares glyph numbers only. The count is checked first, which keeps both arrays in
            // range and lets an empty request match an empty result without reading the pointer.
            bool _sameGlyphs(const std::uint16_t* glyphIndices, std::uint32_t glyphCount) const
            {
                if (m_glyphs.size() != glyphCount)
                {
                    return false;
                }
                for (std::uint32_t g = 0; g < glyphCount; ++g)
                {
                    if (m_glyphs[g] != glyphIndices[g])
                    {
                        return false;
                    }
                }
                return true;
            }

            // Shapes into the members, glyphs in logical order; reuses the last result for the same input.
            bool _shape(const char16_t* text, std::uint32_t length, CFontEntry& entry, bool rightToLeft,
                        const DWRITE_SCRIPT_ANALYSIS& script, const char16_t* localeName,
                        const DWRITE_TYPOGRAPHIC_FEATURES** features, const std::uint32_t* featureRangeLengths,
                        std::uint32_t featureRanges)
            {
                // Checked before anything is changed, so a failure leaves the previous result and
                // its key intact.
                hb_font_t* font = entry.getShapingFont();
                if (font == nullptr)
                {
                    return false;
                }
                std::vector<hb_feature_t> hbFeatures;
                std::uint32_t rangeStart = 0;
                // The ranges follow one another: lengths 3 and 4 give [0, 3) and [3, 7). A null
                // entry adds no features, but its length still moves the start of the next range.
                for (std::uint32_t r = 0; features != nullptr && featureRangeLengths != nullptr && r < featureRanges; ++r)
                {
                    const std::uint32_t rangeEnd = rangeStart + featureRangeLengths[r];
                    for (std::uint32_t f = 0; features[r] != nullptr && f < features[r]->featureCount; ++f)
                    {
                        const DWRITE_FONT_FEATURE& feature = features[r]->features[f];
                        const std::uint32_t tag = feature.nameTag;
                        // DirectWrite keeps the first letter of a tag in the lowest byte, HarfBuzz
                        // in the highest, so the bytes are turned round. "liga" comes in as
                        // 0x6167696C and goes out as 0x6C696761.
                        hbFeatures.push_back(hb_feature_t{
                            HB_TAG(tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF, (tag >> 24) & 0xFF),
                            feature.parameter, rangeStart, rangeEnd});
                    }
                    rangeStart = rangeEnd;
                }
                const std::u16string locale = localeName != nullptr ? std::u16string(localeName) : std::u16string();
                // Of the script analysis only the script number is compared, since shaping below
                // uses nothing else of it. The sizes are compared before the texts, so std::equal
                // reads no more than `length` units.
                if (m_key.font == &entry && m_key.rightToLeft == rightToLeft && m_key.script.script == script.script &&
                    m_key.locale == locale && m_key.text.size() == length &&
                    std::equal(m_key.text.begin(), m_key.text.end(), text) && sameFeatures(m_key.features, hbFeatures))
                {
                    return true;
                }
                // The buffer is used again for every shaping, and hb_buffer_add_utf16 appends, so
                // the old contents have to go first.
                hb_buffer_clear_contents(m_buffer);
                // Starting at offset 0 makes the cluster values UTF-16 indexes into `text`.
                // GetGlyphs compares them with its unit index, and the feature ranges count in the
                // same units.
                hb_buffer_add_utf16(m_buffer, reinterpret_cast<const std::uint16_t*>(text), static_cast<int>(length), 0,
                                    static_cast<int>(length));
                // Direction, script and language must be set before hb_shape, which uses them to
                // choose the shaping rules. They are set after the clearing, which resets them.
                hb_buffer_set_direction(m_buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
                // ICU and HarfBuzz number scripts differently, so the four-letter short name, such
                // as "Latn", serves as the bridge. A number without a name falls back to the
                // common script.
                const char* shortName = uscript_getShortName(static_cast<UScriptCode>(script.script));
                hb_buffer_set_script(m_buffer, shortName != nullptr ? hb_script_from_string(shortName, -1)
                                                                    : HB_SCRIPT_COMMON);
                const std::string localeUtf8 = toUtf8(locale.data(), locale.size());
                hb_buffer_set_language(m_buffer, hb_language_from_string(localeUtf8.c_str(), -1));
                hb_shape(font, m_buffer, hbFeatures.data(), static_cast<unsigned>(hbFeatures.size()));
                unsigned count = 0;
                // Both arrays belong to the buffer and last only until it changes, so the loop
                // below copies everything into the members.
                const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(m_buffer, &count);
                const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(m_buffer, nullptr);
                m_glyphs.resize(count);
                m_clusters.resize(count);
                m_advances.resize(count);
                m_offsetsX.resize(count);
                m_offsetsY.resize(count);
                for (unsigned g = 0; g < count; ++g)
                {
                    // HarfBuzz answers right-to-left runs in visual order.
                    const unsigned from = rightToLeft ? count - 1 - g : g;
                    m_glyphs[g] = infos[from].codepoint;
                    m_clusters[g] = infos[from].cluster;
                    m_advances[g] = positions[from].x_advance;
                    m_offsetsX[g] = positions[from].x_offset;
                    m_offsetsY[g] = positions[from].y_offset;
                }
                // The key is written last, when the arrays already hold the matching result. The
                // features are moved only here because hb_shape still had to read them.
                m_key.font = &entry;
                m_key.text.assign(text, length);
                m_key.rightToLeft = rightToLeft;
                m_key.script = script;
                m_key.locale = locale;
                m_key.features = std::move(hbFeatures);
                return true;
            }

            hb_buffer_t* m_buffer;
            SShapeKey m_key;
            // The five arrays run in parallel, one entry per glyph in logical order, and must
            // always be resized together. Positions are stored unscaled, so one shaping serves
            // every em size.
            std::vector<std::uint32_t> m_glyphs;
            std::vector<std::uint32_t> m_clusters;
            std::vector<hb_position_t> m_advances;
            std::vector<hb_position_t> m_offsetsX;
            std::vector<hb_position_t> m_offsetsY;
        };
    } // namespace

    // The class is local to this file, so this is the way for the factory to create an analyser.
    // The caller owns the returned object.
    IDWriteTextAnalyzer* createTextAnalyzer()
    {
        return new CTextAnalyzer();
    }
} // namespace Orvane::Platform::DWriteDetail
