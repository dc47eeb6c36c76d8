/*
 * Divides paragraph text into runs that share script, bidi level and number substitution, and
 * shapes text into positioned glyphs, both through the DirectWrite text analyzer. During itemize
 * the analyzer calls back into the sink, which cuts runs with prepareRange and stores its results
 * on the runs listed in m_touchedRuns. Runs form a list linked by index inside one array, which is
 * put in text order at the end. shape fills glyph and cluster buffers that the measuring and
 * copying methods then read, so they must follow it and precede the next shape. All this state
 * lives in members, so calls must not overlap.
 */
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFormatter.h"

#include "IGUI/New/Text/Windows/CDirectWriteGlyphFactory.h"
#include "IGUI/New/Text/Windows/CDirectWriteTextSource.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>
#include <cstring>

namespace Orvane::Engine
{
    CDirectWriteGlyphFormatter::CDirectWriteGlyphFormatter(CDirectWriteGlyphFactory* factory,
                                                           Platform::CComRef<Platform::IDWriteTextAnalyzer> analyzer)
        : m_factory(factory), m_analyzer(std::move(analyzer)), m_sink(new CTextAnalysisResults(*this))
    {
        // This reference is held for the formatter's whole life and given back in the destructor.
        // The sink works on the formatter it was constructed with, so it must not be called after
        // the formatter is gone.
        m_sink->AddRef();
    }

    CDirectWriteGlyphFormatter::~CDirectWriteGlyphFormatter()
    {
        m_sink->Release();
    }

    // Returns an empty reference when there are no runs or an analysis fails. On success the
    // result is moved out to the caller; after a failure it stays in m_itemizedText, where
    // _buildRuns reuses it on the next call.
    CRefPtr<CGlyphItemizedRuns> CDirectWriteGlyphFormatter::itemize(IGlyphTextSource& text,
                                                                    const SGlyphRunProperties* runs,
                                                                    std::uint32_t runCount,
                                                                    const SGlyphParagraphProperties& paragraph,
                                                                    const char16_t* localeName)
    {
        // The analyses start at run 0 and prepareRange reads that run at once, so at least one run
        // must exist.
        if (runCount == 0)
        {
            return {};
        }
        if (!_itemize(text, runs, runCount, paragraph, localeName))
        {
            return {};
        }
        CRefPtr<CGlyphItemizedRuns> result(std::move(m_itemizedText));
        return result;
    }

    bool CDirectWriteGlyphFormatter::_itemize(IGlyphTextSource& text, const SGlyphRunProperties* runs,
                                              std::uint32_t runCount, const SGlyphParagraphProperties& paragraph,
                                              const char16_t* localeName)
    {
        Platform::CComRef<Platform::IDWriteNumberSubstitution> substitution;
        m_factory->getDWriteFactory()->CreateNumberSubstitution(Platform::DWRITE_NUMBER_SUBSTITUTION_METHOD_FROM_CULTURE,
                                                                localeName, true, substitution.put());
        const Platform::DWRITE_READING_DIRECTION direction = CDirectWriteUtil::toReadingDirection(
            static_cast<TFlowDirection>(paragraph.settings[SGlyphParagraphProperties::FlowDirectionByte]));
        auto* source = new CDirectWriteTextSource(text, localeName, substitution.get(), direction);
        source->AddRef();
        // The source goes with its reference whatever happens inside.
        const Platform::CComRef<CDirectWriteTextSource> sourceReference(source);
        return _buildRuns(*source, text, runs, runCount, paragraph);
    }

    // Sets up one itemized run for each input run, lets the analyzer refine them through the sink,
    // then derives the character flags and the final run order.
    bool CDirectWriteGlyphFormatter::_buildRuns(CDirectWriteTextSource& source, IGlyphTextSource& text,
                                                const SGlyphRunProperties* runs, std::uint32_t runCount,
                                                const SGlyphParagraphProperties& paragraph)
    {
        Platform::IDWriteNumberSubstitution* substitution = source.getNumberSubstitution();
        // The smart pointer below takes over a reference without adding one. The source keeps its
        // own, so one more is added first; a null substitution passes through.
        if (substitution != nullptr)
        {
            substitution->AddRef();
        }
        Platform::CComRef<Platform::IDWriteNumberSubstitution> substitutionReference(substitution);
        // An object left from a failed pass is used again, and its locale and substitution are
        // replaced only when the locale name differs. Lengths are compared first so that memcmp
        // does not read past the shorter name.
        if (m_itemizedText)
        {
            const CUtf16String& held = m_itemizedText->getLocaleName();
            const CUtf16String& wanted = source.getLocaleName();
            if (held.getLength() != wanted.getLength() ||
                std::memcmp(held.getData(), wanted.getData(), wanted.getLength() * sizeof(char16_t)) != 0)
            {
                m_itemizedText->setLocale(wanted, std::move(substitutionReference));
            }
        }
        else
        {
            m_itemizedText = CRefPtr<CDirectWriteGlyphItemizedRuns>::adopt(
                new CDirectWriteGlyphItemizedRuns(source.getLocaleName(), std::move(substitutionReference)));
        }

        CArray<SDirectWriteGlyphItemizedRun>& itemized = m_itemizedText->getDWriteRuns();
        itemized.setSize(runCount);
        for (std::uint32_t i = 0; i < runCount; ++i)
        {
            SDirectWriteGlyphItemizedRun& run = itemized[i];
            // Resets the slot first, so that no levels or script data from an earlier pass stay in
            // a reused array.
            run = SDirectWriteGlyphItemizedRun{};
            run.properties = runs[i];
            if (!run.properties.font)
            {
                run.properties.font = paragraph.defaultFont;
            }
            // Links the runs in text order: three runs get next values 1, 2 and NoRun. Later
            // splits change these links and leave existing runs at their indices.
            run.next = i + 1 < runCount ? i + 1 : SDirectWriteGlyphItemizedRun::NoRun;
        }

        const std::uint32_t length = text.getLength();
        CArray<Platform::DWRITE_LINE_BREAKPOINT>& breakpoints = m_itemizedText->getBreakpoints();
        if (breakpoints.getCapacity() < length)
        {
            // Doubles the capacity until the text fits: from 20, a text of 100 characters leads to
            // 40, 80, 160. Starting from at least 1 lets the doubling get away from zero, and 64
            // bits keep it from wrapping.
            std::uint64_t capacity = std::max<std::uint64_t>(breakpoints.getCapacity(), 1);
            while (capacity < length)
            {
                capacity *= 2;
            }
            breakpoints.reserve(capacity);
        }
        // Gives one entry per character, the size that SetLineBreakpoints checks its range
        // against.
        breakpoints.resize(length, Platform::DWRITE_LINE_BREAKPOINT{});

        // The callbacks below may add runs past the last one, and _appendRunAfter takes their
        // defaults from this pointer.
        m_paragraph = &paragraph;
        struct SAnalysis
        {
            Platform::TResult (Platform::IDWriteTextAnalyzer::*analyze)(Platform::IDWriteTextAnalysisSource*,
                                                                        std::uint32_t, std::uint32_t,
                                                                        Platform::IDWriteTextAnalysisSink*);
            const char* failure;
        };
        // Pairs each analyzer method with the message logged when it fails. Line breakpoints are
        // stored per character and leave the runs alone; the other three analyses may split runs,
        // and each works on the runs as the previous one left them.
        static const SAnalysis analyses[] = {
            {&Platform::IDWriteTextAnalyzer::AnalyzeLineBreakpoints,
             "Error: Failed to generate glyph runs for paragraph because line breakpoint analysis failed with HRESULT "
             "0x%x.\n"},
            {&Platform::IDWriteTextAnalyzer::AnalyzeBidi,
             "Error: Failed to generate glyph runs for paragraph because bidi analysis failed with HRESULT 0x%x.\n"},
            {&Platform::IDWriteTextAnalyzer::AnalyzeScript,
             "Error: Failed to generate glyph runs for paragraph because script analysis failed with HRESULT 0x%x.\n"},
            {&Platform::IDWriteTextAnalyzer::AnalyzeNumberSubstitution,
             "Error: Failed to generate glyph runs for paragraph because number substitution analysis failed with "
             "HRESULT 0x%x.\n"},
        };
        for (const SAnalysis& analysis : analyses)
        {
            // Each analysis goes through the text from its beginning, so the cursor returns to run
            // 0. That stays the first run in the text, because a split keeps the front part in its
            // old slot and appends the rest to the array.
            m_currentRun = 0;
            const Platform::TResult result = (m_analyzer.get()->*analysis.analyze)(&source, 0, length, m_sink);
            if (Platform::failed(result))
            {
                logPrint(analysis.failure, static_cast<unsigned>(result));
                m_currentRun = SDirectWriteGlyphItemizedRun::NoRun;
                return false;
            }
        }
        // With NoRun as cursor, prepareRange refuses callbacks that arrive outside an analysis.
        m_currentRun = SDirectWriteGlyphItemizedRun::NoRun;
        // Needs the breakpoints of the finished line break analysis, since their whitespace bits
        // decide where words begin and end.
        _markCharacterFlags(length);
        _putRunsInTextOrder();
        return true;
    }

    // Finds words in one pass over the whitespace bits. For "abcd ef", characters 1 to 3 get
    // CharacterTrim, the space at 4 gets 3, and "ef" stays at 0 because it has only two
    // characters.
    void CDirectWriteGlyphFormatter::_markCharacterFlags(std::uint32_t length)
    {
        const CArray<Platform::DWRITE_LINE_BREAKPOINT>& breakpoints = m_itemizedText->getBreakpoints();
        CArray<std::uint8_t> flags;
        flags.resize(length, 0);
        constexpr std::uint32_t NoWord = 0xFFFFFFFF;
        std::uint32_t wordStart = NoWord;
        // Starting as if whitespace came before the text makes a first letter open a word, and
        // keeps leading whitespace at 0.
        bool previousWhitespace = true;
        const auto markWord = [&](std::uint32_t end) {
            // Every character of a word of three or more but its first may take a character ellipsis.
            if (wordStart != NoWord && end - wordStart > 2)
            {
                for (std::uint32_t k = wordStart + 1; k < end; ++k)
                {
                    flags[k] = static_cast<std::uint8_t>(TGlyphCharacterFlag::CharacterTrim);
                }
            }
        };
        for (std::uint32_t i = 0; i < length; ++i)
        {
            const bool whitespace = breakpoints[i].isWhitespace != 0;
            if (whitespace)
            {
                // Must come before wordStart is reset. For further whitespace in a row wordStart
                // is already NoWord, and the call does nothing.
                markWord(i);
                // The first whitespace after a word ends it: both ellipses may go there.
                flags[i] = i > 0 && !previousWhitespace ? 3 : 0;
                wordStart = NoWord;
            }
            else if (previousWhitespace)
            {
                wordStart = i;
            }
            previousWhitespace = whitespace;
        }
        // Closes a word that runs up to the end of the text, where no whitespace follows to do it.
        markWord(length);
        m_itemizedText->getCharacterFlags() = std::move(flags);
    }

    // Splits append to the array, so its order can differ from the text. If run 0 of two is cut in
    // two, the new part sits at index 2 and the links read 0, 2, 1; afterwards the array itself
    // has that order.
    void CDirectWriteGlyphFormatter::_putRunsInTextOrder()
    {
        CArray<SDirectWriteGlyphItemizedRun>& runs = m_itemizedText->getDWriteRuns();
        CArray<SDirectWriteGlyphItemizedRun> ordered;
        ordered.reserve(runs.getSize());
        // The size test ends the walk even if the links formed a loop. The step reads next from a
        // run that was just moved out, so moving a run must leave that index intact.
        for (std::uint32_t i = 0; i != SDirectWriteGlyphItemizedRun::NoRun && ordered.getSize() < runs.getSize();
             i = runs[i].next)
        {
            ordered.add(std::move(runs[i]));
        }
        // The old links name positions in the old array, so they are numbered anew to match the
        // new one.
        for (std::uint64_t k = 0; k < ordered.getSize(); ++k)
        {
            ordered[k].next =
                k + 1 < ordered.getSize() ? static_cast<std::uint32_t>(k + 1) : SDirectWriteGlyphItemizedRun::NoRun;
        }
        runs = std::move(ordered);
    }

    // Inserts a run into the list behind previous and returns its array index. The new run starts
    // as a copy, so analysis results already stored carry over. The length of previous is not
    // changed; a caller that splits it must shorten it itself.
    std::uint32_t CDirectWriteGlyphFormatter::_appendRunAfter(std::uint32_t previous, std::uint32_t start,
                                                              std::uint32_t length, bool paragraphDefaults)
    {
        CArray<SDirectWriteGlyphItemizedRun>& runs = m_itemizedText->getDWriteRuns();
        // Copied by value, because adding to the array may move its elements.
        SDirectWriteGlyphItemizedRun copy = runs[previous];
        copy.properties.textStart = start;
        copy.properties.textLength = length;
        // Text past the given runs has no properties of its own: font, size, typography and flow
        // direction come from the paragraph, and everything else stays as copied from previous.
        if (paragraphDefaults)
        {
            if (m_paragraph == nullptr)
            {
                ORVANE_RAISE(CInvalidOperationException, "Invalid paragraph properties.");
            }
            copy.properties.font = m_paragraph->defaultFont;
            copy.properties.fontEmSize = m_paragraph->fontEmSize;
            copy.properties.typography = m_paragraph->typography;
            copy.properties.settings[SGlyphParagraphProperties::FlowDirectionByte] =
                m_paragraph->settings[SGlyphParagraphProperties::FlowDirectionByte];
        }
        // The copy takes over the old successor before previous is pointed at it: 0 to 1 becomes 0
        // to 2 to 1. In the other order the rest of the list would be lost.
        copy.next = runs[previous].next;
        const std::uint32_t index = runs.add(std::move(copy));
        runs[previous].next = index;
        return index;
    }

    // Makes run borders fall on both ends of the range. On success m_touchedRuns lists the runs
    // that together cover exactly that range, and m_currentRun is the last of them, so the
    // callbacks can write their result to whole runs.
    bool CDirectWriteGlyphFormatter::prepareRange(std::uint32_t position, std::uint32_t length)
    {
        m_touchedRuns.clear();
        if (m_currentRun == SDirectWriteGlyphItemizedRun::NoRun || !m_itemizedText)
        {
            return false;
        }
        CArray<SDirectWriteGlyphItemizedRun>& runs = m_itemizedText->getDWriteRuns();
        const SGlyphRunProperties& current = runs[m_currentRun].properties;
        // The cursor moves forward only, so within one analysis the ranges must arrive in
        // ascending order. A range that starts before the current run is refused.
        if (position < current.textStart)
        {
            return false;
        }
        // An empty range succeeds with no touched runs, so the caller's loop writes nothing.
        if (length == 0)
        {
            return true;
        }
        if (position < current.textStart + current.textLength)
        {
            _splitFrom(m_currentRun, position, length);
            return true;
        }
        std::uint32_t last = m_currentRun;
        // Looks for the first later run that ends after position. Runs that end at or before it
        // are passed over, and last remembers where the list ends.
        for (std::uint32_t r = runs[m_currentRun].next; r != SDirectWriteGlyphItemizedRun::NoRun; r = runs[r].next)
        {
            if (runs[r].properties.textStart + runs[r].properties.textLength > position)
            {
                m_currentRun = r;
                _splitFrom(r, position, length);
                return true;
            }
            last = r;
        }
        if (last >= runs.getSize())
        {
            ORVANE_RAISE(CInternalErrorException, "Invalid previous run.");
        }
        // The range lies past the last run: runs with the paragraph's defaults cover it.
        const std::uint32_t start = runs[last].properties.textStart + runs[last].properties.textLength;
        const std::uint32_t end = position + length;
        // If the last run ends at 10 and the range is 12 to 15, a filler run 10 to 12 comes first
        // and then the run 12 to 15. If the range starts at 10, a single run covers it and no
        // filler is needed.
        std::uint32_t added = _appendRunAfter(last, start, (start < position ? position : end) - start, true);
        if (start < position)
        {
            added = _appendRunAfter(added, position, length, true);
        }
        m_currentRun = added;
        // The filler is left out, since the analysis result applies to the requested range alone.
        m_touchedRuns.add(added);
        return true;
    }

    // Cuts runs from position onward until the range is covered. In the loop d is the run being
    // worked on, s and e are its start and end, p and l are the start and length of what is left,
    // and m is the fixed end of the range.
    void CDirectWriteGlyphFormatter::_splitFrom(std::uint32_t run, std::uint32_t position, std::uint32_t length)
    {
        CArray<SDirectWriteGlyphItemizedRun>& runs = m_itemizedText->getDWriteRuns();
        std::uint32_t d = run;
        std::uint32_t p = position;
        std::uint32_t l = length;
        const std::uint32_t m = position + length;
        for (;;)
        {
            const std::uint32_t s = runs[d].properties.textStart;
            const std::uint32_t e = s + runs[d].properties.textLength;
            if (p < s || p >= e)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid text position.");
            }
            std::uint32_t touched = d;
            if (p > s)
            {
                // The range lies strictly inside the run: 3 to 7 in a run 0 to 10 gives 0 to 3, 3
                // to 7 and 7 to 10. The middle is touched, and the old slot keeps the front.
                if (m < e)
                {
                    const std::uint32_t middle = _appendRunAfter(d, p, m - p, false);
                    _appendRunAfter(middle, m, e - m, false);
                    runs[d].properties.textLength = p - s;
                    m_touchedRuns.add(middle);
                    m_currentRun = middle;
                    return;
                }
                // The range reaches the end of the run or goes past it, so only the front is cut
                // off. For 6 to 14 in a run 0 to 10 the part 6 to 10 is touched, and 10 to 14 is
                // left for the next round.
                touched = _appendRunAfter(d, p, e - p, false);
                runs[d].properties.textLength = p - s;
                m_touchedRuns.add(touched);
                if (m == e)
                {
                    m_currentRun = touched;
                    return;
                }
            }
            else
            {
                // The range starts with the run, so the run keeps its slot and is touched itself.
                // A range 0 to 4 in a run 0 to 10 shortens it to 4 and appends 4 to 10 with the
                // same properties; a range of equal length needs no cut.
                if (l < e - s)
                {
                    _appendRunAfter(d, m, e - m, false);
                    runs[d].properties.textLength = l;
                }
                m_touchedRuns.add(d);
                if (l <= e - s)
                {
                    m_currentRun = d;
                    return;
                }
            }
            // The rest of the range continues in the next run, or in a new one past the last.
            const std::uint32_t next = runs[touched].next;
            if (next == SDirectWriteGlyphItemizedRun::NoRun)
            {
                // Covers what is left behind the last run. In the example of 6 to 14 this is a run
                // from 10 to 14 with the paragraph's defaults.
                const std::uint32_t added = _appendRunAfter(touched, e, m - e, true);
                m_touchedRuns.add(added);
                m_currentRun = added;
                return;
            }
            // The remaining length is counted from e while p is the start of the next run, so the
            // two fit together only if runs follow each other without gaps.
            l = m - e;
            p = runs[next].properties.textStart;
            d = next;
        }
    }

    // Copies the analysis into each touched run, so nothing depends on the pointer once the
    // callback returns.
    Platform::TResult CDirectWriteGlyphFormatter::CTextAnalysisResults::SetScriptAnalysis(
        std::uint32_t position, std::uint32_t length, const Platform::DWRITE_SCRIPT_ANALYSIS* scriptAnalysis)
    {
        if (!m_formatter.prepareRange(position, length))
        {
            return Platform::TResult::Fail;
        }
        for (std::uint64_t i = 0; i < m_formatter.m_touchedRuns.getSize(); ++i)
        {
            m_formatter.m_itemizedText->getDWriteRuns()[m_formatter.m_touchedRuns[i]].scriptAnalysis = *scriptAnalysis;
        }
        return Platform::TResult::Ok;
    }

    // Breakpoints belong to characters, not runs, so they go straight into the array without
    // prepareRange, and no run is split.
    Platform::TResult CDirectWriteGlyphFormatter::CTextAnalysisResults::SetLineBreakpoints(
        std::uint32_t position, std::uint32_t length, const Platform::DWRITE_LINE_BREAKPOINT* breakpoints)
    {
        if (length == 0)
        {
            return Platform::TResult::Ok;
        }
        // Added in 64 bits, so that a large position plus length can't wrap around to a small
        // value and pass the test.
        if (!m_formatter.m_itemizedText ||
            std::uint64_t{position} + length > m_formatter.m_itemizedText->getBreakpoints().getSize())
        {
            return Platform::TResult::Fail;
        }
        std::memcpy(m_formatter.m_itemizedText->getBreakpoints().getData() + position, breakpoints,
                    length * sizeof(Platform::DWRITE_LINE_BREAKPOINT));
        return Platform::TResult::Ok;
    }

    // Stores both levels on the touched runs. The lowest bit of the resolved level gives the
    // direction: odd levels are right to left, which is how shape and _makeGlyphRun read it.
    Platform::TResult CDirectWriteGlyphFormatter::CTextAnalysisResults::SetBidiLevel(std::uint32_t position,
                                                                                      std::uint32_t length,
                                                                                      std::uint8_t explicitLevel,
                                                                                      std::uint8_t resolvedLevel)
    {
        if (!m_formatter.prepareRange(position, length))
        {
            return Platform::TResult::Fail;
        }
        for (std::uint64_t i = 0; i < m_formatter.m_touchedRuns.getSize(); ++i)
        {
            SDirectWriteGlyphItemizedRun& run = m_formatter.m_itemizedText->getDWriteRuns()[m_formatter.m_touchedRuns[i]];
            run.explicitLevel = explicitLevel;
            run.resolvedLevel = resolvedLevel;
        }
        return Platform::TResult::Ok;
    }

    // Keeps just a flag per run. The substitution object itself is held once by the itemized runs,
    // which received it in _buildRuns.
    Platform::TResult CDirectWriteGlyphFormatter::CTextAnalysisResults::SetNumberSubstitution(
        std::uint32_t position, std::uint32_t length, Platform::IDWriteNumberSubstitution* numberSubstitution)
    {
        if (!m_formatter.prepareRange(position, length))
        {
            return Platform::TResult::Fail;
        }
        for (std::uint64_t i = 0; i < m_formatter.m_touchedRuns.getSize(); ++i)
        {
            m_formatter.m_itemizedText->getDWriteRuns()[m_formatter.m_touchedRuns[i]].hasNumberSubstitution =
                numberSubstitution != nullptr;
        }
        return Platform::TResult::Ok;
    }

    // Gets glyphs first and placements second, and leaves both in m_glyphInfo and m_clusterInfo
    // for the methods below. Their contents belong to the latest call, so a run must be copied out
    // before the next one is shaped. Returns false if there is no DirectWrite font face or if
    // either analyzer call fails.
    bool CDirectWriteGlyphFormatter::shape(const char16_t* text, std::uint32_t length, std::uint8_t resolvedLevel,
                                           CGlyphFont* font, const Platform::DWRITE_SCRIPT_ANALYSIS& scriptAnalysis,
                                           float emSize, const char16_t* localeName,
                                           Platform::IDWriteNumberSubstitution* numberSubstitution,
                                           CDirectWriteFontFeatures* features)
    {
        // A null font and a font of another kind both give a null pointer here, and so end in the
        // missing face error below.
        auto* dwriteFont = dynamic_cast<CDirectWriteGlyphFont*>(font);
        Platform::IDWriteFontFace* face = dwriteFont != nullptr ? dwriteFont->getFontFace() : nullptr;
        if (face == nullptr)
        {
            logPrint("Error: Failed to shape run because of a missing font face.\n");
            return false;
        }
        m_clusterInfo.m_textLength = length;
        Platform::DWRITE_TYPOGRAPHIC_FEATURES typographic{};
        const Platform::DWRITE_TYPOGRAPHIC_FEATURES* featureRanges[1] = {&typographic};
        const std::uint32_t featureLengths[1] = {length};
        const std::uint32_t rangeCount = features != nullptr ? 1 : 0;
        // The features form a single range over the whole text. Without them the range count is 0,
        // and the two arrays are passed but describe nothing. Both analyzer calls must get the
        // same ranges.
        if (features != nullptr)
        {
            typographic.features = features->m_features;
            typographic.featureCount = CDirectWriteFontFeatures::Count;
        }
        const bool rightToLeft = (resolvedLevel & 1) != 0;
        // A first guess at the glyph count, which is not known beforehand: 100 characters give
        // 166. Buffers that are already larger are used in full.
        std::uint32_t maximum = std::max(m_glyphInfo.m_capacity, 3 * length / 2 + 16);
        Platform::TResult result = Platform::TResult::Ok;
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            // The five arrays share one capacity and have to grow together. m_textProperties is
            // indexed by character rather than glyph, but the guess of one and a half times the
            // length plus 16 leaves room for that too.
            if (maximum > m_glyphInfo.m_capacity)
            {
                // Old contents are not kept: every shaping fills what it uses.
                m_glyphInfo.m_indices = CArray<std::uint16_t>();
                m_glyphInfo.m_indices.resize(maximum, 0);
                m_glyphInfo.m_textProperties = CArray<Platform::DWRITE_SHAPING_TEXT_PROPERTIES>();
                m_glyphInfo.m_textProperties.resize(maximum, Platform::DWRITE_SHAPING_TEXT_PROPERTIES{});
                m_glyphInfo.m_glyphProperties = CArray<Platform::DWRITE_SHAPING_GLYPH_PROPERTIES>();
                m_glyphInfo.m_glyphProperties.resize(maximum, Platform::DWRITE_SHAPING_GLYPH_PROPERTIES{});
                m_glyphInfo.m_offsets = CArray<Platform::DWRITE_GLYPH_OFFSET>();
                m_glyphInfo.m_offsets.resize(maximum, Platform::DWRITE_GLYPH_OFFSET{});
                m_glyphInfo.m_advances = CArray<float>();
                m_glyphInfo.m_advances.resize(maximum, 0.0f);
                m_glyphInfo.m_capacity = maximum;
            }
            // The cluster map has one entry per character, so it depends on the text length alone,
            // and a retry with more glyphs does not enlarge it.
            if (length > m_clusterInfo.m_capacity)
            {
                m_clusterInfo.m_clusterMap = CArray<std::uint16_t>();
                m_clusterInfo.m_clusterMap.resize(length, 0);
                m_clusterInfo.m_capacity = length;
            }
            result = m_analyzer->GetGlyphs(text, length, face, false, rightToLeft, &scriptAnalysis, localeName,
                                           numberSubstitution, featureRanges, featureLengths, rangeCount, maximum,
                                           m_clusterInfo.m_clusterMap.getData(), m_glyphInfo.m_textProperties.getData(),
                                           m_glyphInfo.m_indices.getData(), m_glyphInfo.m_glyphProperties.getData(),
                                           &m_glyphInfo.m_glyphCount);
            // Only a buffer that is too small is worth another try; success and other errors leave
            // the loop.
            if (result != Platform::TResult::NotSufficientBuffer)
            {
                break;
            }
            // Grows by half plus 16 for the second and last attempt: 166 becomes 265.
            maximum = 3 * maximum / 2 + 16;
        }
        if (Platform::failed(result))
        {
            // No glyphs count as valid after a failure, so a leftover count can't let _copyGlyphs
            // hand out old data.
            m_glyphInfo.m_glyphCount = 0;
            logPrint("Error: Failed to retrieve glyphs for a run with HRESULT 0x%x.\n", static_cast<unsigned>(result));
            return false;
        }
        // Reads the cluster map, indices and properties that GetGlyphs has just written, so it
        // can't come first. The em size enters here and scales the advances and offsets.
        result = m_analyzer->GetGlyphPlacements(
            text, m_clusterInfo.m_clusterMap.getData(), m_glyphInfo.m_textProperties.getData(), length,
            m_glyphInfo.m_indices.getData(), m_glyphInfo.m_glyphProperties.getData(), m_glyphInfo.m_glyphCount, face, emSize,
            false, rightToLeft, &scriptAnalysis, localeName, featureRanges, featureLengths, rangeCount,
            m_glyphInfo.m_advances.getData(), m_glyphInfo.m_offsets.getData());
        if (Platform::failed(result))
        {
            logPrint("Error: Failed to retrieve glyph placements for a run with HRESULT 0x%x.\n",
                     static_cast<unsigned>(result));
            return false;
        }
        // Text without a visual form, such as control characters, takes no width. Its glyphs stay
        // in the arrays so that the cluster map still fits.
        if ((scriptAnalysis.shapes & Platform::DWRITE_SCRIPT_SHAPES_NO_VISUAL) != 0)
        {
            std::fill_n(m_glyphInfo.m_advances.getData(), m_glyphInfo.m_glyphCount, 0.0f);
        }
        return true;
    }

    // For a position at or past the end of the text this gives the glyph count, so the last
    // cluster has an end to subtract from.
    std::uint32_t CDirectWriteGlyphFormatter::_firstGlyph(std::uint32_t character) const
    {
        return character >= m_clusterInfo.m_textLength ? m_glyphInfo.m_glyphCount : m_clusterInfo.m_clusterMap[character];
    }

    // Subtracts the first glyph of start from the first glyph after the range. With three
    // characters mapped to 0, 0, 1 and three glyphs in all, characters 0 and 1 together have one
    // glyph and character 2 has two. Both ends should lie on cluster borders: character 0 alone
    // would give 0.
    std::uint32_t CDirectWriteGlyphFormatter::getClusterGlyphCount(std::uint32_t start, std::uint32_t count) const
    {
        return _firstGlyph(start + count) - _firstGlyph(start);
    }

    // Sums the advances of the glyphs that belong to the characters, in the units of the em size
    // given to shape. An empty range gives 0.
    float CDirectWriteGlyphFormatter::getClusterAdvance(std::uint32_t start, std::uint32_t count) const
    {
        // Unlike getClusterGlyphCount, which treats positions past the end as the end, this raises
        // an exception. The 64-bit sum keeps a large start from wrapping.
        if (std::uint64_t{start} + count > m_clusterInfo.m_textLength)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid cluster index count.");
        }
        const std::uint32_t first = _firstGlyph(start);
        const std::uint32_t glyphs = getClusterGlyphCount(start, count);
        float width = 0.0f;
        for (std::uint32_t g = 0; g < glyphs; ++g)
        {
            width += m_glyphInfo.m_advances[first + g];
        }
        return width;
    }

    // Copies the first glyphCount glyphs out of the shared buffers, so the caller's arrays stay
    // valid when the next shape overwrites them.
    void CDirectWriteGlyphFormatter::_copyGlyphs(std::uint32_t glyphCount,
                                                 CArray<Platform::DWRITE_GLYPH_OFFSET>& offsets,
                                                 CArray<float>& advances, CArray<std::uint16_t>& indices) const
    {
        ORVANE_ASSERT(glyphCount <= m_glyphInfo.m_glyphCount);
        offsets.resize(glyphCount, Platform::DWRITE_GLYPH_OFFSET{});
        advances.resize(glyphCount, 0.0f);
        indices.resize(glyphCount, 0);
        // Limits the reads to what the buffers hold; entries beyond that would keep the zeros set
        // by the resizing above.
        const std::uint32_t copied = std::min(glyphCount, m_glyphInfo.m_capacity);
        for (std::uint32_t g = 0; g < copied; ++g)
        {
            offsets[g] = m_glyphInfo.m_offsets[g];
            advances[g] = m_glyphInfo.m_advances[g];
            indices[g] = m_glyphInfo.m_indices[g];
        }
    }

    // Packs the glyphs of the latest shape call into a run object with arrays of its own. Face, em
    // size and level come from the caller and must be those given to shape, since nothing here
    // compares them. An odd level marks the run as right to left.
    CRefPtr<CDirectWriteGlyphRun> CDirectWriteGlyphFormatter::_makeGlyphRun(
        std::uint32_t glyphCount, float emSize, float height, std::uint8_t resolvedLevel,
        Platform::IDWriteFontFace* face, const CRefPtr<CDirectWriteFontFeatures>& features) const
    {
        CArray<Platform::DWRITE_GLYPH_OFFSET> offsets;
        CArray<float> advances;
        CArray<std::uint16_t> indices;
        _copyGlyphs(glyphCount, offsets, advances, indices);
        return CRefPtr<CDirectWriteGlyphRun>::adopt(new CDirectWriteGlyphRun(std::move(offsets), std::move(advances),
                                                                             std::move(indices), emSize, height,
                                                                             (resolvedLevel & 1) != 0, face, features));
    }
} // namespace Orvane::Engine
