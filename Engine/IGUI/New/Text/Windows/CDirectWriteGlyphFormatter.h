/*
 * Turns styled text into runs, shapes them into glyphs and arranges the glyphs in lines within a
 * layout shape. Text is itemized first, and layout then takes those runs, shapes them piece by
 * piece and collects glyph runs until a line ends. Each shape call overwrites one shared set of
 * glyph and cluster buffers, so the buffer getters describe only the latest shaping. Layout
 * progress lives in one state object, while the open line's glyph runs and the finished lines
 * stand beside it. The formatter therefore handles one text at a time.
 */
#pragma once

#include "IGUI/New/Text/CGlyphFormatter.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFont.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphItemizedRuns.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphParagraph.h"
#include "IGUI/New/Text/Windows/ComBase.h"

namespace Orvane::Engine
{
    class CDirectWriteGlyphFactory;

    // The glyph formatter over the text system's analyser: itemisation, shaping and line layout.
    class CDirectWriteGlyphFormatter : public CGlyphFormatter
    {
    public:
        // The analysis sink: writes the analyser's results into the runs of the text being itemized.
        class CTextAnalysisResults
            : public ComBase<QiList<Platform::IDWriteTextAnalysisSink, QiList<Platform::IUnknown, QiListNil>>>
        {
        public:
            // The formatter is not counted: it owns the sink.
            explicit CTextAnalysisResults(CDirectWriteGlyphFormatter& formatter) : m_formatter(formatter) {}

            Platform::TResult SetScriptAnalysis(std::uint32_t position, std::uint32_t length,
                                                const Platform::DWRITE_SCRIPT_ANALYSIS* scriptAnalysis) override;
            Platform::TResult SetLineBreakpoints(std::uint32_t position, std::uint32_t length,
                                                 const Platform::DWRITE_LINE_BREAKPOINT* breakpoints) override;
            Platform::TResult SetBidiLevel(std::uint32_t position, std::uint32_t length, std::uint8_t explicitLevel,
                                           std::uint8_t resolvedLevel) override;
            Platform::TResult SetNumberSubstitution(std::uint32_t position, std::uint32_t length,
                                                    Platform::IDWriteNumberSubstitution* numberSubstitution) override;

        private:
            CDirectWriteGlyphFormatter& m_formatter;
        };

        // One pending glyph run's place in its itemized run (offsets within the run).
        struct SGlyphRunRange
        {
            // Index into the itemized runs' array, not into the pending glyph runs.
            std::uint32_t runIndex = 0;
            // Counted in characters although it is named after clusters. It is the offset in the
            // run at which this line's piece begins.
            std::uint32_t clusterStart = 0;
            // Also in characters: a piece from offset 10 to offset 25 has a count of 15. The
            // trimming ellipsis is recorded with 0.
            std::uint32_t clusterCount = 0;
        };

        // Holds the factory; takes the caller's reference to the analyser.
        CDirectWriteGlyphFormatter(CDirectWriteGlyphFactory* factory,
                                   Platform::CComRef<Platform::IDWriteTextAnalyzer> analyzer);
        ~CDirectWriteGlyphFormatter() override;

        CRefPtr<CGlyphItemizedRuns> itemize(IGlyphTextSource& text, const SGlyphRunProperties* runs,
                                            std::uint32_t runCount, const SGlyphParagraphProperties& paragraph,
                                            const char16_t* localeName) override;
        // Returns true both for a laid out paragraph and for an empty run list, and in the second
        // case paragraphOut is left as it was. On failure it is not written either.
        bool layout(IGlyphTextSource& text, CGlyphItemizedRuns& itemizedRuns, const SGlyphParagraphProperties& paragraph,
                    IGlyphLayoutShape& shape, CRefPtr<CGlyphParagraph>& paragraphOut) override;

        // Splits runs so that [position, position + length) begins and ends on run boundaries and lists
        // them in the touched-run list; false without a current run or before it.
        bool prepareRange(std::uint32_t position, std::uint32_t length);
        const CArray<unsigned int>& getTouchedRuns() const { return m_touchedRuns; }
        // The runs being itemized (null outside itemisation and trimming).
        CDirectWriteGlyphItemizedRuns* getItemizedText() const { return m_itemizedText.get(); }

        // Shapes text into the glyph buffers; false, logged, on failure. features may be null.
        bool shape(const char16_t* text, std::uint32_t length, std::uint8_t resolvedLevel, CGlyphFont* font,
                   const Platform::DWRITE_SCRIPT_ANALYSIS& scriptAnalysis, float emSize, const char16_t* localeName,
                   Platform::IDWriteNumberSubstitution* numberSubstitution, CDirectWriteFontFeatures* features);
        // Over the last shaping, by character index: the glyphs and the advance of count clusters from start.
        std::uint32_t getClusterGlyphCount(std::uint32_t start, std::uint32_t count) const;
        // The indices count from the start of the text last passed to shape, so callers subtract
        // the offset at which their piece begins.
        float getClusterAdvance(std::uint32_t start, std::uint32_t count) const;
        std::uint32_t getGlyphCount() const { return m_glyphInfo.m_glyphCount; }
        // Gives the glyph index for each character of the last shaped text. Neighbouring
        // characters with the same value belong to one cluster and can't be split.
        const std::uint16_t* getClusterMap() const { return m_clusterInfo.m_clusterMap.getData(); }
        const float* getGlyphAdvances() const { return m_glyphInfo.m_advances.getData(); }
        const std::uint16_t* getGlyphIndices() const { return m_glyphInfo.m_indices.getData(); }
        std::uint32_t getGlyphCapacity() const { return m_glyphInfo.m_capacity; }

    private:
        // A place in the itemized text. The defaulted comparison looks at the run first and then
        // the offset, so {1, 40} comes before {2, 0}.
        struct SPosition
        {
            std::uint32_t run = 0;
            std::uint32_t offset = 0;
            auto operator<=>(const SPosition&) const = default;
        };
        // A place where the line may be cut for an ellipsis, with the number of lines finished
        // when it was noted. _trim uses it only if that number still matches.
        struct STrimPosition
        {
            SPosition position;
            std::uint32_t lines = 0;
        };
        // Everything that measuring clusters changes. It is copied before a piece is measured and
        // put back if the piece proves too short, so anything _fitClusters alters before asking
        // for a wider window must live here.
        struct SGlyphLayoutState
        {
            CRefPtr<CDirectWriteFontFeatures> features;
            // Points into the properties of an itemized run and is used to tell whether the font
            // features must be rebuilt.
            const SGlyphTypography* typography = nullptr;
            Platform::IDWriteFontFace* fontFace = nullptr;
            // The font whose metrics are loaded. Null makes the next _useFont call load them
            // again.
            CGlyphFont* font = nullptr;
            CDirectWriteGlyphItemizedRuns* runs = nullptr;
            IGlyphLayoutShape* shape = nullptr;
            IGlyphTextSource* text = nullptr;
            const char16_t* runText = nullptr;
            SPosition current;
            SPosition lineStart;
            // Equal to lineStart while the line has no break opportunity yet.
            SPosition lastBreak;
            STrimPosition characterTrim;
            STrimPosition wordTrim;
            SGlyphRunRange pending;
            float lineWidth = 0.0f;
            float emSize = 0.0f;
            float fontLineHeight = 0.0f;
            float widestLine = 0.0f;
            float totalHeight = 0.0f;
            float currentLineHeight = 0.0f;
            // Offset in the run just past the cluster being measured. When a piece is closed, it
            // marks where the glyph run ends.
            std::uint32_t clusterEnd = 0;
            // Set once, at the first run that has text. Later lines are opened by _finishLine.
            bool lineBegun = false;
            SRect<float> lineRect;
            SGlyphLineMetrics lineMetrics;
            SGlyphFontMetrics fontMetrics;
        };
        struct SGlyphInfo
        {
            CArray<std::uint16_t> m_indices;
            CArray<Platform::DWRITE_SHAPING_TEXT_PROPERTIES> m_textProperties;
            CArray<Platform::DWRITE_SHAPING_GLYPH_PROPERTIES> m_glyphProperties;
            CArray<Platform::DWRITE_GLYPH_OFFSET> m_offsets;
            CArray<float> m_advances;
            std::uint32_t m_capacity = 0;
            std::uint32_t m_glyphCount = 0;
        };
        struct SClusterInfo
        {
            CArray<std::uint16_t> m_clusterMap;
            std::uint32_t m_capacity = 0;
            std::uint32_t m_textLength = 0;
        };

        bool _itemize(IGlyphTextSource& text, const SGlyphRunProperties* runs, std::uint32_t runCount,
                      const SGlyphParagraphProperties& paragraph, const char16_t* localeName);
        bool _buildRuns(class CDirectWriteTextSource& source, IGlyphTextSource& text, const SGlyphRunProperties* runs,
                        std::uint32_t runCount, const SGlyphParagraphProperties& paragraph);
        void _markCharacterFlags(std::uint32_t length);
        void _putRunsInTextOrder();
        std::uint32_t _appendRunAfter(std::uint32_t previous, std::uint32_t start, std::uint32_t length,
                                      bool paragraphDefaults);
        void _splitFrom(std::uint32_t run, std::uint32_t position, std::uint32_t length);
        std::uint32_t _firstGlyph(std::uint32_t character) const;
        void _copyGlyphs(std::uint32_t glyphCount, CArray<Platform::DWRITE_GLYPH_OFFSET>& offsets,
                         CArray<float>& advances, CArray<std::uint16_t>& indices) const;
        CRefPtr<CDirectWriteGlyphRun> _makeGlyphRun(std::uint32_t glyphCount, float emSize, float height,
                                                    std::uint8_t resolvedLevel, Platform::IDWriteFontFace* face,
                                                    const CRefPtr<CDirectWriteFontFeatures>& features) const;

        bool _layoutRuns();
        bool _useFont(CGlyphFont* font, float emSize);
        // Returns a TFitResult as an int, as do the other layout steps declared with int, because
        // that enum is local to the layout source.
        int _fitClusters(std::uint32_t runIndex, std::uint32_t pieceStart, std::uint32_t pieceEnd);
        std::uint32_t _windowEnd(std::uint32_t runIndex, std::uint32_t pieceStart, std::uint32_t window) const;
        int _endRunOrLine(std::uint32_t runIndex, std::uint32_t pieceStart, bool lineEnded);
        int _breakAtLastOpportunity(std::uint32_t runIndex, std::uint32_t pieceStart);
        int _trim(std::uint32_t runIndex, std::uint32_t pieceStart);
        bool _cutGlyphRun(std::uint32_t pendingIndex, std::uint32_t endOffset);
        std::int64_t _findPendingRange(const SPosition& position) const;
        void _addPendingGlyphRun(std::uint32_t runIndex);
        int _finishLine();
        void _takeLineMetrics();

        CRefPtr<CDirectWriteGlyphFactory> m_factory;
        Platform::CComRef<Platform::IDWriteTextAnalyzer> m_analyzer;
        CTextAnalysisResults* m_sink;
        // _trim has the ellipsis itemized into this object, so the paragraph under layout must be
        // reached through m_state.runs instead.
        CRefPtr<CDirectWriteGlyphItemizedRuns> m_itemizedText;
        CArray<unsigned int> m_touchedRuns;
        // Glyph runs of the line still being filled, in text order. Entry k is described by entry
        // k of m_glyphRunRanges, so both arrays must grow and shrink together.
        CArray<CRefPtr<CDirectWriteGlyphRun>> m_glyphRuns;
        CArray<SGlyphRunRange> m_glyphRunRanges;
        // Finished lines, moved into the paragraph when layout succeeds.
        CArray<CDirectWriteGlyphLine> m_lines;
        // Layout stores the address of its caller's argument here, so the pointer is only good
        // during that call.
        const SGlyphParagraphProperties* m_paragraph = nullptr;
        SGlyphInfo m_glyphInfo;
        SClusterInfo m_clusterInfo;
        std::uint32_t m_currentRun = SDirectWriteGlyphItemizedRun::NoRun;
        SGlyphLayoutState m_state;
    };
} // namespace Orvane::Engine
