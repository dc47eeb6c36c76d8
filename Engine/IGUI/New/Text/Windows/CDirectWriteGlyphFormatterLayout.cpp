// Line layout and trimming of the glyph formatter.

#include "IGUI/New/Text/CStringGlyphTextSource.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFactory.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFormatter.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace GlyphLayoutDetail
    {
        // How a layout step ended. Failed makes layout return false, while NoMoreRoom ends it
        // successfully with the lines finished so far.
        enum TFitResult : int
        {
            // The run's text is used up and the line stays open for the next run.
            RunConsumed = 0,
            LineFinished = 1,
            Failed = 2,
            NoMoreRoom = 3,
            // Internal: the shaped window ended before the line did.
            WindowExhausted = 4,
        };

        // Scales design units to the font size. With ascent 1600, descent 400, line gap 200, 2000
        // units per em and size 10, the height is 2200 * 10 / 2000 = 11.
        float lineHeightOf(const SGlyphFontMetrics& metrics, float emSize)
        {
            // A font that reports 0 units per em would otherwise cause a division by zero.
            const float units = static_cast<float>(std::max<std::uint16_t>(metrics.designUnitsPerEm, 1));
            return static_cast<float>(metrics.ascent + metrics.descent + metrics.lineGap) * emSize / units;
        }
    } // namespace GlyphLayoutDetail

    // Prepares a fresh state, lets _layoutRuns fill m_lines and wraps the result in a paragraph.
    // Each way out leaves the pending arrays and m_lines empty for the next call.
    bool CDirectWriteGlyphFormatter::layout(IGlyphTextSource& text, CGlyphItemizedRuns& itemizedRuns,
                                            const SGlyphParagraphProperties& paragraph, IGlyphLayoutShape& shape,
                                            CRefPtr<CGlyphParagraph>& paragraphOut)
    {
        // The cast is unchecked, so the runs passed in must be of the DirectWrite type.
        auto& runs = static_cast<CDirectWriteGlyphItemizedRuns&>(itemizedRuns);
        // With no runs the call succeeds early: the shape is not reset and no paragraph is
        // created, so callers must allow for an unchanged paragraphOut.
        if (runs.getDWriteRuns().isEmpty())
        {
            m_lines.clear();
            return true;
        }
        shape.reset();
        m_paragraph = &paragraph;
        m_state = SGlyphLayoutState{};
        m_state.runs = &runs;
        m_state.shape = &shape;
        m_state.text = &text;
        m_glyphRuns.clear();
        m_glyphRunRanges.clear();
        m_lines.clear();
        // The reference keeps the runs alive while trimming itemizes into the formatter's own object.
        const CRefPtr<CDirectWriteGlyphItemizedRuns> keep(&runs);
        if (!_layoutRuns())
        {
            m_glyphRuns.clear();
            m_glyphRunRanges.clear();
            m_lines.clear();
            m_state = SGlyphLayoutState{};
            return false;
        }
        // The new paragraph's initial reference is adopted rather than counted again. The lines
        // are moved into it, and the clear below puts the moved-from array into a known empty
        // state.
        paragraphOut = CRefPtr<CGlyphParagraph>::adopt(new CDirectWriteGlyphParagraph(
            paragraph, m_state.widestLine, m_state.totalHeight, std::move(m_lines)));
        m_lines.clear();
        m_glyphRuns.clear();
        m_glyphRunRanges.clear();
        // Drops the feature reference and the raw pointers to the caller's objects, which may not
        // outlive this call.
        m_state = SGlyphLayoutState{};
        return true;
    }

    bool CDirectWriteGlyphFormatter::_useFont(CGlyphFont* font, float emSize)
    {
        if (font == m_state.font)
        {
            return true;
        }
        // Metrics, size and line height follow font changes only.
        m_state.font = font;
        font->getMetrics(m_state.fontMetrics);
        m_state.emSize = emSize;
        m_state.fontLineHeight = GlyphLayoutDetail::lineHeightOf(m_state.fontMetrics, emSize);
        // A font of another type leaves the face null, and that null is what _makeGlyphRun then
        // receives.
        auto* dwriteFont = dynamic_cast<CDirectWriteGlyphFont*>(font);
        m_state.fontFace = dwriteFont != nullptr ? dwriteFont->getFontFace() : nullptr;
        return true;
    }

    // Copies the metrics of the font in use at this moment into the line's metrics. It is called
    // as a line opens, so a font change later in the line doesn't alter them. The values are given
    // by position and must follow the field order of SGlyphLineMetrics.
    void CDirectWriteGlyphFormatter::_takeLineMetrics()
    {
        const SGlyphFontMetrics& font = m_state.fontMetrics;
        m_state.lineMetrics = SGlyphLineMetrics{m_state.emSize, font.designUnitsPerEm, font.ascent,   font.descent,
                                                font.lineGap,   font.capHeight,        font.xHeight};
    }

    // The outer loop walks the runs and the inner loop takes one piece of a run at a time, shapes
    // it and has _fitClusters place it. A line may break in an earlier run, in which case the
    // outer loop steps back to that run. False means failure, and running out of room returns
    // true.
    bool CDirectWriteGlyphFormatter::_layoutRuns()
    {
        using namespace GlyphLayoutDetail;
        SGlyphLayoutState& st = m_state;
        CArray<SDirectWriteGlyphItemizedRun>& runs = st.runs->getDWriteRuns();
        const SGlyphParagraphProperties& paragraph = *m_paragraph;
        std::uint32_t i = 0;
        // Differs from 0 only when layout resumes inside a run after such a step back.
        std::uint32_t startOffset = 0;
        while (i < runs.getSize())
        {
            const SDirectWriteGlyphItemizedRun& run = runs[i];
            const SGlyphRunProperties& properties = run.properties;
            // An empty run has no clusters to measure, so it is passed over before it can open a
            // line or change the font.
            if (properties.textLength == 0)
            {
                ++i;
                startOffset = 0;
                continue;
            }
            st.current = SPosition{i, startOffset};
            st.clusterEnd = startOffset;
            // _cutGlyphRun repeats this fallback to the paragraph's font, and the two must agree
            // or a cut run would be reshaped with another font.
            CGlyphFont* font = properties.font ? properties.font.get() : paragraph.defaultFont.get();
            if (font == nullptr)
            {
                logPrint("Error: Failed to shape run because of a missing font.\n");
                return false;
            }
            _useFont(font, properties.fontEmSize);
            // Typography is compared by value, so neighbouring runs with equal settings share one
            // feature object.
            if (!st.features || st.typography == nullptr || !(properties.typography == *st.typography))
            {
                CDirectWriteUtil::toFontFeatures(properties.typography, st.features);
                st.typography = &properties.typography;
            }
            if (!st.lineBegun)
            {
                // The first line asks for one extra line gap.
                st.lineBegun = true;
                const float units = static_cast<float>(std::max<std::uint16_t>(st.fontMetrics.designUnitsPerEm, 1));
                // The font's line height already contains one line gap. With height 11, gap 200,
                // 2000 units per em and size 10, the first line asks for 11 + 1 = 12.
                const float height = st.fontLineHeight + static_cast<float>(st.fontMetrics.lineGap) * st.emSize / units;
                st.shape->takeLine(height, st.lineRect);
                st.currentLineHeight = height;
                // A rectangle that is too low stops layout only once there are finished lines, so
                // the first line is laid out whatever height the shape grants.
                if (st.lineRect.height < height && !m_lines.isEmpty())
                {
                    break;
                }
                // The line start, the last break and both trim positions begin at the same place,
                // which later tests read as nothing placed and no break found yet.
                st.lineStart = st.current;
                st.lastBreak = st.current;
                st.characterTrim = STrimPosition{st.current, static_cast<std::uint32_t>(m_lines.getSize())};
                st.wordTrim = st.characterTrim;
                _takeLineMetrics();
            }
            const char16_t* runText = nullptr;
            std::uint32_t available = 0;
            if (!st.text->getTextAtPosition(properties.textStart, runText, available))
            {
                logPrint("Error: Failed to retrieve run text at position %u.\n", properties.textStart);
                return false;
            }
            // The source must return the whole run as one stretch of text, because pieces are
            // addressed by offset from this one pointer up to the run's length.
            if (available < properties.textLength)
            {
                logPrint("Error: Could not process a run because its length (%u) is greater than that of the text "
                         "availabe in the source (%u).\n",
                         properties.textLength, available);
                return false;
            }
            st.runText = runText;
            bool resume = false;
            bool stop = false;
            // Each pass handles one piece. When a line ends inside the run, the next pass starts
            // at the new offset, so a long run can fill many lines.
            while (st.current.offset < properties.textLength)
            {
                const std::uint32_t pieceStart = st.current.offset;
                // A line takes a window of the run, at least as wide as the room left, ending at a break
                // opportunity; a line that needs more widens it. Lines reshape exactly their own text when
                // they end, so the window only bounds what is measured.
                const float room = std::max(st.lineRect.width - st.lineWidth, 0.0f);
                // Guesses how many characters fit by taking a fifth of the font size as the
                // average advance. With 300 of room and size 15 that is 300 / 3 = 100, and the
                // window becomes 132. The 0.01 floor avoids dividing by zero.
                const float estimate = room / std::max(st.emSize * 0.2f, 0.01f);
                // The upper limit is applied before the conversion, because a very wide line could
                // give a float that does not fit the integer type.
                std::uint32_t window = static_cast<std::uint32_t>(std::min(estimate, 1.0e6f)) + 32;
                // Measuring moves the positions and the line width, so a second try with a wider
                // window must start from this copy. The pending glyph runs and finished lines need
                // no copy, since they are untouched when the window runs out.
                const SGlyphLayoutState saved = st;
                int result = RunConsumed;
                for (;;)
                {
                    const std::uint32_t pieceEnd = _windowEnd(i, pieceStart, window);
                    // _addPendingGlyphRun counts the glyph run's characters from here.
                    st.pending.clusterStart = pieceStart;
                    // Shaping begins at the piece, so index 0 of the cluster map stands for
                    // pieceStart, not for the start of the run.
                    if (!shape(runText + pieceStart, pieceEnd - pieceStart, run.resolvedLevel, font,
                               run.scriptAnalysis, properties.fontEmSize, st.runs->getLocaleName().getData(),
                               st.runs->getNumberSubstitution(), st.features.get()))
                    {
                        logPrint("Error: Failed to shape run while laying out a paragraph.\n");
                        return false;
                    }
                    result = _fitClusters(i, pieceStart, pieceEnd);
                    if (result != WindowExhausted)
                    {
                        break;
                    }
                    st = saved;
                    // Doubles what was really shaped: a window of 132 stretched to a break at 140
                    // becomes 280. The retries end because _windowEnd finally returns the run's
                    // end, for which _fitClusters does not ask for more.
                    window = std::max(window, pieceEnd - pieceStart) * 2;
                }
                if (result == Failed)
                {
                    logPrint("Error: Failed to fit run %u to line %u while laying out a paragraph.\n", i,
                             static_cast<unsigned>(m_lines.getSize()));
                    return false;
                }
                // This must be tested before the run comparison below, since a break in an earlier
                // run may also have used up the last line.
                if (result == NoMoreRoom)
                {
                    stop = true;
                    break;
                }
                if (result != RunConsumed && result != LineFinished)
                {
                    ORVANE_RAISE(CNotSupportedException, "Invalid fit run result.");
                }
                // _breakAtLastOpportunity changes current.run when the break lies in an earlier
                // run.
                if (st.current.run != i)
                {
                    // A line broke in an earlier run: layout resumes at the break.
                    resume = true;
                    break;
                }
            }
            // Skips the closing _finishLine. If _trim gave up without an ellipsis, the overflowing
            // line's glyph runs may still be pending and must not become a line.
            if (stop)
            {
                return true;
            }
            if (resume)
            {
                // The offset may equal the run's length when the break falls at its very end. The
                // inner loop is then not entered and layout moves on to the next run.
                i = st.current.run;
                startOffset = st.current.offset;
                // Forces _useFont to reload metrics and size for the resumed run, even if it has
                // the same font object.
                st.font = nullptr;
                continue;
            }
            ++i;
            startOffset = 0;
        }
        // Closes the last line when no forced break did. The result can be ignored because no text
        // is left to place.
        if (!m_glyphRuns.isEmpty())
        {
            _finishLine();
        }
        return true;
    }

    // Walks the shaped piece cluster by cluster, adding advances until the line overflows, a
    // forced break comes or the piece ends. The piece must already be in the glyph buffers.
    // Positions in the state are offsets in the run, while the cluster map is indexed from
    // pieceStart.
    int CDirectWriteGlyphFormatter::_fitClusters(std::uint32_t runIndex, std::uint32_t pieceStart,
                                                 std::uint32_t pieceEnd)
    {
        using namespace GlyphLayoutDetail;
        SGlyphLayoutState& st = m_state;
        const SDirectWriteGlyphItemizedRun& run = st.runs->getDWriteRuns()[runIndex];
        const std::uint32_t runLength = run.properties.textLength;
        const std::uint8_t wrapping = m_paragraph->settings[SGlyphParagraphProperties::WrappingByte];
        const std::uint8_t trimming = m_paragraph->settings[SGlyphParagraphProperties::TrimmingByte];
        for (;;)
        {
            const std::uint32_t offset = st.current.offset;
            const std::uint32_t clusterStartIndex = offset - pieceStart;
            ORVANE_ASSERT(clusterStartIndex < m_clusterInfo.m_textLength);
            // Finds the cluster's end by looking for the next different map value. With the map 0,
            // 1, 1, 2, a cluster starting at index 1 ends at 3 and covers two characters.
            std::uint32_t clusterIndex = clusterStartIndex + 1;
            while (clusterIndex < m_clusterInfo.m_textLength &&
                   m_clusterInfo.m_clusterMap[clusterIndex] == m_clusterInfo.m_clusterMap[clusterStartIndex])
            {
                ORVANE_ASSERT(clusterIndex < m_clusterInfo.m_textLength);
                ++clusterIndex;
            }
            st.clusterEnd = pieceStart + clusterIndex;
            // Breakpoints and flags are indexed by text position. A run starting at 100 with a
            // cluster ending at offset 13 reads entry 112, the cluster's last character, since
            // that one decides whether a break may follow.
            const std::uint32_t lastCharacter = run.properties.textStart + st.clusterEnd - 1;
            const Platform::DWRITE_LINE_BREAKPOINT breakpoint = st.runs->getBreakpoints()[lastCharacter];
            const std::uint8_t flags = st.runs->getCharacterFlags()[lastCharacter];
            const float width = getClusterAdvance(clusterStartIndex, clusterIndex - clusterStartIndex);
            bool endLine = false;
            bool mustBreak = false;
            // A cluster that ends exactly at the edge still fits.
            if (st.lineWidth + width > st.lineRect.width)
            {
                // The very first cluster of the paragraph is exempt from trimming, so there is
                // something on the line before an ellipsis is considered.
                if (trimming != 0 && (!m_lines.isEmpty() || st.current > st.lineStart))
                {
                    SRect<float> next;
                    // Trimming applies only if the shape has no further line of sufficient height.
                    // Otherwise the overflow is handled by wrapping below.
                    if (!st.shape->peekLine(st.fontLineHeight, next) || next.height < st.fontLineHeight)
                    {
                        return _trim(runIndex, pieceStart);
                    }
                }
                // Mode 1 lets the line run past its edge. In the other modes the first cluster of
                // a line is placed even if it is too wide, because breaking before it would leave
                // the position unchanged and layout would not advance.
                if (wrapping != 1 && st.current != st.lineStart)
                {
                    if (wrapping == 2)
                    {
                        // Mode 2 breaks before the overflowing cluster, whatever its breakpoint
                        // says. Moving the end back leaves that cluster for the next line.
                        st.clusterEnd = offset;
                        return _endRunOrLine(runIndex, pieceStart, true);
                    }
                    // Goes back only if the line has an opportunity behind it. A word longer than
                    // the line has none, so its clusters keep being added past the edge until a
                    // break is allowed.
                    if (breakpoint.breakConditionAfter == Platform::DWRITE_BREAK_CONDITION_MAY_NOT_BREAK &&
                        st.lastBreak > st.lineStart)
                    {
                        return _breakAtLastOpportunity(runIndex, pieceStart);
                    }
                    // Trailing spaces and other breakable ends hang past the edge and end the line.
                    endLine = breakpoint.breakConditionAfter != Platform::DWRITE_BREAK_CONDITION_MAY_NOT_BREAK;
                }
            }
            st.lineWidth += width;
            // Everything except MAY_NOT_BREAK counts as an opportunity, the neutral condition
            // included. The break is stored after the cluster, so the cluster stays on the line.
            if (breakpoint.breakConditionAfter != Platform::DWRITE_BREAK_CONDITION_MAY_NOT_BREAK)
            {
                st.lastBreak = SPosition{runIndex, st.clusterEnd};
                if (breakpoint.breakConditionAfter == Platform::DWRITE_BREAK_CONDITION_MUST_BREAK)
                {
                    endLine = true;
                    mustBreak = true;
                }
            }
            // Trim positions are taken at the cluster's start, so cutting there removes this
            // cluster and what follows. A cluster that forces a break does not move them.
            if (!mustBreak)
            {
                const auto lines = static_cast<std::uint32_t>(m_lines.getSize());
                if ((flags & static_cast<std::uint8_t>(TGlyphCharacterFlag::CharacterTrim)) != 0)
                {
                    st.characterTrim = STrimPosition{SPosition{runIndex, offset}, lines};
                }
                if ((flags & static_cast<std::uint8_t>(TGlyphCharacterFlag::WordTrim)) != 0)
                {
                    st.wordTrim = STrimPosition{SPosition{runIndex, offset}, lines};
                }
            }
            st.current.offset = st.clusterEnd;
            if (endLine)
            {
                return _endRunOrLine(runIndex, pieceStart, true);
            }
            if (st.current.offset >= pieceEnd)
            {
                // A piece that stops short of the run's end says nothing about where the line
                // ends, so a wider window is requested. At the run's end the line stays open.
                return pieceEnd < runLength ? WindowExhausted : _endRunOrLine(runIndex, pieceStart, false);
            }
        }
    }

    // Chooses where to stop shaping, moving the end forward to a break opportunity so that a word
    // is not cut in two.
    std::uint32_t CDirectWriteGlyphFormatter::_windowEnd(std::uint32_t runIndex, std::uint32_t pieceStart,
                                                         std::uint32_t window) const
    {
        const SGlyphRunProperties& run = m_state.runs->getDWriteRuns()[runIndex].properties;
        // The caller guarantees pieceStart lies before the run's end, so the subtraction can't
        // wrap. Comparing this way also keeps pieceStart + window below the run's length.
        if (window >= run.textLength - pieceStart)
        {
            return run.textLength;
        }
        const CArray<Platform::DWRITE_LINE_BREAKPOINT>& breakpoints = m_state.runs->getBreakpoints();
        for (std::uint32_t end = pieceStart + window; end < run.textLength; ++end)
        {
            // Looks at the last character inside the window: with pieceStart 10 and window 132,
            // the first candidate end is 142 and character 141 is tested.
            if (breakpoints[run.textStart + end - 1].breakConditionAfter !=
                Platform::DWRITE_BREAK_CONDITION_MAY_NOT_BREAK)
            {
                return end;
            }
        }
        return run.textLength;
    }

    // Closes the piece at clusterEnd, stores its glyph run and, if lineEnded, finishes the line.
    // The position is moved first because _finishLine starts the next line from it.
    int CDirectWriteGlyphFormatter::_endRunOrLine(std::uint32_t runIndex, std::uint32_t pieceStart, bool lineEnded)
    {
        using namespace GlyphLayoutDetail;
        SGlyphLayoutState& st = m_state;
        const SDirectWriteGlyphItemizedRun& run = st.runs->getDWriteRuns()[runIndex];
        st.current.offset = st.clusterEnd;
        // The buffers may hold a wider window than the line uses, so the part up to the break is
        // shaped again. That isn't needed when the piece reaches the run's end, and an empty part
        // has nothing to shape.
        if (lineEnded && st.clusterEnd < run.properties.textLength && st.clusterEnd > pieceStart)
        {
            // The glyph run holds exactly the part of the run on this line.
            if (!shape(st.runText + pieceStart, st.clusterEnd - pieceStart, run.resolvedLevel, st.font,
                       run.scriptAnalysis, run.properties.fontEmSize, st.runs->getLocaleName().getData(),
                       st.runs->getNumberSubstitution(), st.features.get()))
            {
                logPrint("Error: Failed to reshape run while laying out a paragraph.\n");
                return Failed;
            }
        }
        _addPendingGlyphRun(runIndex);
        return lineEnded ? _finishLine() : RunConsumed;
    }

    // Turns the whole content of the glyph buffers into a glyph run of the open line. The last
    // shape call must therefore have covered exactly the text from pending.clusterStart to
    // clusterEnd.
    void CDirectWriteGlyphFormatter::_addPendingGlyphRun(std::uint32_t runIndex)
    {
        SGlyphLayoutState& st = m_state;
        const SDirectWriteGlyphItemizedRun& run = st.runs->getDWriteRuns()[runIndex];
        st.pending.runIndex = runIndex;
        st.pending.clusterCount = st.clusterEnd - st.pending.clusterStart;
        // Nothing of the run on this line (it ended before the piece), or nothing to draw.
        if (st.clusterEnd == 0 || st.pending.clusterCount == 0 ||
            (run.scriptAnalysis.shapes & Platform::DWRITE_SCRIPT_SHAPES_NO_VISUAL) != 0)
        {
            return;
        }
        // Counts from the glyph of the first character. With a map that starts at 0 this is the
        // full glyph count.
        const std::uint32_t glyphCount = m_glyphInfo.m_glyphCount - m_clusterInfo.m_clusterMap[0];
        m_glyphRuns.add(_makeGlyphRun(glyphCount, run.properties.fontEmSize, st.fontLineHeight, run.resolvedLevel,
                                      st.fontFace, st.features));
        m_glyphRunRanges.add(st.pending);
    }

    // Orders the pending glyph runs, moves them into a new line and opens the next one. Callers
    // must set the current position beforehand, since it becomes the next line's start.
    int CDirectWriteGlyphFormatter::_finishLine()
    {
        using namespace GlyphLayoutDetail;
        SGlyphLayoutState& st = m_state;
        // The order is stored in 16-bit indices, so the count is limited to what they can hold.
        ORVANE_ASSERT(m_glyphRuns.getSize() <= UINT16_MAX);
        const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_glyphRuns.getSize(), UINT16_MAX));
        // Visual order: with levels 0 and 1, every maximal sequence of right-to-left runs is reversed.
        CArray<std::uint16_t> order;
        order.resize(count, 0);
        for (std::uint32_t k = 0; k < count; ++k)
        {
            order[k] = static_cast<std::uint16_t>(k);
        }
        // For runs going left, right-to-left, right-to-left, left, the order 0, 1, 2, 3 becomes 0,
        // 2, 1, 3.
        for (std::uint32_t k = 0; k < count;)
        {
            if (!m_glyphRuns[k]->isRightToLeft())
            {
                ++k;
                continue;
            }
            std::uint32_t end = k;
            while (end < count && m_glyphRuns[end]->isRightToLeft())
            {
                ++end;
            }
            std::reverse(order.getData() + k, order.getData() + end);
            k = end;
        }
        float width = 0.0f;
        float height = 0.0f;
        for (std::uint64_t k = 0; k < m_glyphRuns.getSize(); ++k)
        {
            width += m_glyphRuns[k]->getWidth();
            // The paragraph's height adds up the tallest glyph run of each line, not the height of
            // the rectangles the shape returned.
            height = std::max(height, m_glyphRuns[k]->getHeight());
        }
        m_lines.add(CDirectWriteGlyphLine(width, st.lineRect, st.lineMetrics, std::move(m_glyphRuns), std::move(order)));
        m_glyphRuns.clear();
        m_glyphRunRanges.clear();
        st.widestLine = std::max(st.widestLine, width);
        st.totalHeight += height;
        st.currentLineHeight = st.fontLineHeight;
        st.lineStart = st.current;
        st.lastBreak = st.current;
        // Read after the line was added, so the count already matches the one _trim will compare
        // with on the new line.
        st.characterTrim = STrimPosition{st.current, static_cast<std::uint32_t>(m_lines.getSize())};
        st.wordTrim = st.characterTrim;
        _takeLineMetrics();
        st.lineWidth = 0.0f;
        // The next rectangle is taken at once, even if no text follows. One that is too low tells
        // the caller to stop.
        st.shape->takeLine(st.fontLineHeight, st.lineRect);
        return st.lineRect.height < st.fontLineHeight ? NoMoreRoom : LineFinished;
    }

    // Finds the pending glyph run that holds a position, searching from the newest, or returns -1.
    // The end counts as inside: a range covering 0 to 5 matches offset 5, because a break after a
    // run's last character is stored that way.
    std::int64_t CDirectWriteGlyphFormatter::_findPendingRange(const SPosition& position) const
    {
        ORVANE_ASSERT(m_glyphRuns.getSize() == m_glyphRunRanges.getSize());
        const std::uint64_t count = std::min(m_glyphRuns.getSize(), m_glyphRunRanges.getSize());
        for (std::uint64_t k = count; k-- > 0;)
        {
            const SGlyphRunRange& range = m_glyphRunRanges[k];
            if (range.runIndex == position.run && range.clusterStart <= position.offset &&
                position.offset <= range.clusterStart + range.clusterCount)
            {
                return static_cast<std::int64_t>(k);
            }
        }
        return -1;
    }

    // Shortens the open line so that it ends at endOffset in the given glyph run. An end at or
    // past the range's end keeps the run whole, one at or before its start drops it, and anything
    // between needs the text shaped again.
    bool CDirectWriteGlyphFormatter::_cutGlyphRun(std::uint32_t pendingIndex, std::uint32_t endOffset)
    {
        SGlyphLayoutState& st = m_state;
        SGlyphRunRange& range = m_glyphRunRanges[pendingIndex];
        // Runs after the cut leave the line.
        while (m_glyphRuns.getSize() > pendingIndex + 1)
        {
            m_glyphRuns.removeLast();
        }
        while (m_glyphRunRanges.getSize() > pendingIndex + 1)
        {
            m_glyphRunRanges.removeLast();
        }
        if (endOffset >= range.clusterStart + range.clusterCount)
        {
            return true;
        }
        if (endOffset <= range.clusterStart)
        {
            m_glyphRuns.removeLast();
            m_glyphRunRanges.removeLast();
            return true;
        }
        const SDirectWriteGlyphItemizedRun& run = st.runs->getDWriteRuns()[range.runIndex];
        // The text is fetched again because st.runText belongs to the run being measured, while
        // the cut may fall in an earlier one.
        const char16_t* runText = nullptr;
        std::uint32_t available = 0;
        if (!st.text->getTextAtPosition(run.properties.textStart, runText, available))
        {
            logPrint("Error: Failed to retrieve run text at position %u.\n", run.properties.textStart);
            return false;
        }
        if (available < run.properties.textLength)
        {
            logPrint("Error: Could not process a run because its length (%u) is greater than that of the text "
                     "availabe in the source (%u).\n",
                     run.properties.textLength, available);
            return false;
        }
        CDirectWriteGlyphRun& old = *m_glyphRuns[pendingIndex];
        CGlyphFont* font = run.properties.font ? run.properties.font.get() : m_paragraph->defaultFont.get();
        // Takes the features from the old glyph run, since those in the state already follow a
        // later run. The height and the font face below come from it for the same reason.
        if (!shape(runText + range.clusterStart, endOffset - range.clusterStart, run.resolvedLevel, font,
                   run.scriptAnalysis, run.properties.fontEmSize, st.runs->getLocaleName().getData(),
                   st.runs->getNumberSubstitution(), old.getFeatures().get()))
        {
            logPrint("Error: Failed to reshape run while laying out a paragraph.\n");
            return false;
        }
        // The new run is built before the assignment releases the old one, so the reference old
        // must not be used after this statement.
        m_glyphRuns[pendingIndex] =
            _makeGlyphRun(m_glyphInfo.m_glyphCount - m_clusterInfo.m_clusterMap[0], run.properties.fontEmSize,
                          old.getHeight(), run.resolvedLevel, old.getFontFace(), old.getFeatures());
        // Keeps the range in step with the shortened glyph run for later lookups.
        range.clusterCount = endOffset - range.clusterStart;
        return true;
    }

    // Ends the line at the last break opportunity instead of at the overflowing cluster. The break
    // lies either in the piece being measured, which has no pending glyph run yet, or in an
    // earlier run whose glyph run is pending.
    int CDirectWriteGlyphFormatter::_breakAtLastOpportunity(std::uint32_t runIndex, std::uint32_t pieceStart)
    {
        using namespace GlyphLayoutDetail;
        SGlyphLayoutState& st = m_state;
        const SDirectWriteGlyphItemizedRun& run = st.runs->getDWriteRuns()[runIndex];
        if (st.lastBreak.run == runIndex && st.lastBreak.offset >= pieceStart)
        {
            // The break lies in this run's piece: shape it again up to the break. (Earlier runs of the
            // line may be pending: a line can begin in an earlier run and break in this one.)
            if (st.lastBreak.offset > pieceStart)
            {
                if (!shape(st.runText + pieceStart, st.lastBreak.offset - pieceStart, run.resolvedLevel, st.font,
                           run.scriptAnalysis, run.properties.fontEmSize, st.runs->getLocaleName().getData(),
                           st.runs->getNumberSubstitution(), st.features.get()))
                {
                    logPrint("Error: Failed to reshape run while laying out a paragraph.\n");
                    return Failed;
                }
                st.lineWidth = getClusterAdvance(0, m_clusterInfo.m_textLength);
                st.pending.clusterStart = pieceStart;
                st.clusterEnd = st.lastBreak.offset;
                _addPendingGlyphRun(runIndex);
            }
            // Set even when nothing was added, because _finishLine begins the next line at the
            // current position.
            st.clusterEnd = st.lastBreak.offset;
            st.current.offset = st.lastBreak.offset;
            return _finishLine();
        }
        const std::int64_t found = _findPendingRange(st.lastBreak);
        if (found < 0)
        {
            logPrint("Error: Failed to fit run of text to line because the breaking glyph run could not be "
                     "retrieved.\n");
            return Failed;
        }
        // The earlier glyph run is cut at the break, the runs after it leave the line, and layout goes on
        // from the break.
        if (!_cutGlyphRun(static_cast<std::uint32_t>(found), st.lastBreak.offset))
        {
            return Failed;
        }
        // Moving back to the earlier run is what makes _layoutRuns resume there.
        st.current = st.lastBreak;
        return _finishLine();
    }

    // Cuts the last line at a trim position and puts an ellipsis after it. The ellipsis is shaped
    // first, which overwrites the buffers holding the current piece, so the kept text has to be
    // shaped again afterwards. The result is NoMoreRoom or Failed, and either one ends layout.
    int CDirectWriteGlyphFormatter::_trim(std::uint32_t runIndex, std::uint32_t pieceStart)
    {
        using namespace GlyphLayoutDetail;
        SGlyphLayoutState& st = m_state;
        const SGlyphParagraphProperties& paragraph = *m_paragraph;
        CUtf16String ellipsis(u"...");
        CStringGlyphTextSource ellipsisSource(ellipsis);
        SGlyphRunProperties span;
        // The ellipsis uses the paragraph's font, size and typography, not those of the run it
        // follows.
        span.font = paragraph.defaultFont;
        span.reference1 = paragraph.reference1;
        span.reference2 = paragraph.reference2;
        span.textStart = 0;
        // Must equal the number of characters in the ellipsis string above.
        span.textLength = 3;
        span.fontEmSize = paragraph.fontEmSize;
        span.typography = paragraph.typography;
        // Gives the ellipsis the same flow direction as the paragraph it ends.
        span.settings[SGlyphParagraphProperties::FlowDirectionByte] =
            paragraph.settings[SGlyphParagraphProperties::FlowDirectionByte];
        // The paragraph's runs stay with the layout; the ellipsis is itemized into the formatter's own object.
        const CUtf16String locale = st.runs->getLocaleName();
        if (!_itemize(ellipsisSource, &span, 1, paragraph, locale.getData() != nullptr ? locale.getData() : u""))
        {
            logPrint("Error: Failed to itemize text trimming ellipse.\n");
            return Failed;
        }
        const char16_t* ellipsisText = nullptr;
        std::uint32_t ellipsisLength = 0;
        if (!ellipsisSource.getTextAtPosition(0, ellipsisText, ellipsisLength) || ellipsisLength == 0)
        {
            logPrint("Error: Failed to retrieve the text trimming ellipse text.\n");
            return Failed;
        }
        ORVANE_ASSERT(m_itemizedText->getDWriteRuns().getSize() == 1);
        const SDirectWriteGlyphItemizedRun ellipsisRun = m_itemizedText->getDWriteRuns()[0];
        CRefPtr<CDirectWriteGlyphRun> ellipsisGlyphs;
        if ((ellipsisRun.scriptAnalysis.shapes & Platform::DWRITE_SCRIPT_SHAPES_NO_VISUAL) == 0)
        {
            CRefPtr<CDirectWriteFontFeatures> features;
            CDirectWriteUtil::toFontFeatures(paragraph.typography, features);
            if (!shape(ellipsisText, ellipsisLength, ellipsisRun.resolvedLevel, paragraph.defaultFont.get(),
                       ellipsisRun.scriptAnalysis, ellipsisRun.properties.fontEmSize, locale.getData(),
                       m_itemizedText->getNumberSubstitution(), features.get()))
            {
                logPrint("Error: Failed to shape ellipse run while trimming a paragraph.\n");
                return Failed;
            }
            SGlyphFontMetrics metrics;
            // Trimming needs a default font on the paragraph, even if each run brings its own.
            paragraph.defaultFont->getMetrics(metrics);
            auto* font = dynamic_cast<CDirectWriteGlyphFont*>(paragraph.defaultFont.get());
            ellipsisGlyphs = _makeGlyphRun(m_glyphInfo.m_glyphCount, ellipsisRun.properties.fontEmSize,
                                           lineHeightOf(metrics, ellipsisRun.properties.fontEmSize),
                                           ellipsisRun.resolvedLevel, font != nullptr ? font->getFontFace() : nullptr,
                                           features);
        }
        const std::uint8_t mode = paragraph.settings[SGlyphParagraphProperties::TrimmingByte];
        // This is a reference into the layout state, and _finishLine overwrites both trim
        // positions. Each use of trim has to come before that call.
        const STrimPosition& trim = mode == 2 ? st.wordTrim : st.characterTrim;
        const auto lines = static_cast<std::uint32_t>(m_lines.getSize());
        // A position noted while another number of lines was finished does not belong to this line
        // and can't be used to cut it.
        if ((mode != 1 && mode != 2) || trim.lines != lines)
        {
            // No ellipsis: the overflowing line is not part of the paragraph.
            return NoMoreRoom;
        }
        // The cut falls in the piece being measured, whose glyph run is not pending yet, so it is
        // built here up to the trim position.
        if (trim.position.run == runIndex && trim.position.offset >= pieceStart)
        {
            const SDirectWriteGlyphItemizedRun& run = st.runs->getDWriteRuns()[runIndex];
            if (!shape(st.runText + pieceStart, trim.position.offset - pieceStart, run.resolvedLevel, st.font,
                       run.scriptAnalysis, run.properties.fontEmSize, locale.getData(),
                       st.runs->getNumberSubstitution(), st.features.get()))
            {
                logPrint("Error: Failed to reshape run while laying out a paragraph.\n");
                return Failed;
            }
            st.pending.clusterStart = pieceStart;
            // _addPendingGlyphRun takes the end of the range from clusterEnd, so it must be set
            // before that call.
            st.clusterEnd = trim.position.offset;
            st.current.offset = st.clusterEnd;
            _addPendingGlyphRun(runIndex);
        }
        else
        {
            // The trim position lies in an earlier run of the line, so its pending glyph run is
            // cut and the runs after it are dropped.
            const std::int64_t found = _findPendingRange(trim.position);
            if (found < 0)
            {
                logPrint("Error: Failed to reshape run while laying out a paragraph because the glyph run could not "
                         "be located.\n");
                return Failed;
            }
            if (!_cutGlyphRun(static_cast<std::uint32_t>(found), trim.position.offset))
            {
                return Failed;
            }
        }
        // Null when the ellipsis has nothing visible to draw; the line is then just cut.
        if (ellipsisGlyphs)
        {
            m_glyphRuns.add(ellipsisGlyphs);
            // An empty range keeps the two arrays the same length, although the ellipsis stands
            // for no characters of the text.
            m_glyphRunRanges.add(SGlyphRunRange{runIndex, trim.position.offset, 0});
        }
        // The result is ignored because the trimmed line is the last one, whatever rectangle the
        // shape returns next.
        _finishLine();
        return NoMoreRoom;
    }
} // namespace Orvane::Engine
