/*
 * Tests the path from text to laid-out glyphs: the formatter itemizes a text into runs of one
 * font, direction and script, shapes the runs into glyphs, and fits them into the lines of a
 * shape. SFixture supplies the factory, the font and the paragraph settings, and layOut runs the
 * whole path for the layout tests. Where the outcome of an analysis or a buffer size has to be
 * controlled, SScriptedAnalyzer takes the analyser's place and passes only the shaping on to the
 * real one. Bidi order and shaping are compared with the output of the fribidi and hb-shape
 * command line tools, which must be installed for those tests. Expected line widths are measured
 * with the same font at run time, so the layout tests hold no fixed pixel numbers for them.
 */
#include "IGUI/New/Text/CRectGlyphLayoutShape.h"
#include "IGUI/New/Text/CStringGlyphTextSource.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFactory.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFormatter.h"
#include "IGUI/New/Text/Windows/CDirectWriteTextSource.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IKernel/Tests/LogCapture.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace GlyphFormatterTestDetail
{
    namespace DW = Orvane::Platform;

    // Set before the first test body runs. The value is also used as the folder of DejaVuSans.ttf
    // on the hb-shape command line, so that the tool and the formatter read the same font.
    const std::string s_formatterFonts = DW::Tests::useTestFonts();

    // Tells a script which of the four analysis methods was called, since all of them go through
    // one function.
    enum TAnalysis
    {
        LineBreaks,
        Bidi,
        Script,
        NumberSubstitution
    };

    // An analyser whose analyses a test scripts; shaping goes to the real one, its buffer sizes recorded.
    struct SScriptedAnalyzer final : DW::IDWriteTextAnalyzer
    {
        // Must be set before anything is shaped, as GetGlyphs and GetGlyphPlacements call it
        // unchecked. scriptedFormatter does so.
        DW::IDWriteTextAnalyzer* real = nullptr;
        // May stay empty: each analysis then succeeds without reporting anything to the sink.
        std::function<DW::TResult(TAnalysis, DW::IDWriteTextAnalysisSource*, DW::IDWriteTextAnalysisSink*)> script;
        // The buffer size offered at each GetGlyphs call, in order, refused calls included.
        std::vector<std::uint32_t> maxGlyphCounts;
        // How many of the next GetGlyphs calls to refuse. It counts down by itself, so shaping
        // works again once it is used up.
        int refusals = 0;

        // The real analyser came from the factory with a reference the script holds.
        ~SScriptedAnalyzer()
        {
            if (real != nullptr)
            {
                real->Release();
            }
        }

        DW::TResult QueryInterface(const DW::IID&, void**) override { return DW::TResult::NoInterface; }
        // Constant counts, because the analyser lives on the test's stack and the formatter's
        // Release must not end it.
        std::uint32_t AddRef() override { return 2; }
        std::uint32_t Release() override { return 1; }
        // The common end of the four analysis methods. The position and length they receive are
        // dropped, so a script must know the range of its text.
        DW::TResult run(TAnalysis kind, DW::IDWriteTextAnalysisSource* source, DW::IDWriteTextAnalysisSink* sink)
        {
            return script ? script(kind, source, sink) : DW::TResult::Ok;
        }
        DW::TResult AnalyzeScript(DW::IDWriteTextAnalysisSource* source, std::uint32_t, std::uint32_t,
                                  DW::IDWriteTextAnalysisSink* sink) override
        {
            return run(Script, source, sink);
        }
        DW::TResult AnalyzeBidi(DW::IDWriteTextAnalysisSource* source, std::uint32_t, std::uint32_t,
                                DW::IDWriteTextAnalysisSink* sink) override
        {
            return run(Bidi, source, sink);
        }
        DW::TResult AnalyzeNumberSubstitution(DW::IDWriteTextAnalysisSource* source, std::uint32_t, std::uint32_t,
                                              DW::IDWriteTextAnalysisSink* sink) override
        {
            return run(NumberSubstitution, source, sink);
        }
        DW::TResult AnalyzeLineBreakpoints(DW::IDWriteTextAnalysisSource* source, std::uint32_t, std::uint32_t,
                                           DW::IDWriteTextAnalysisSink* sink) override
        {
            return run(LineBreaks, source, sink);
        }
        DW::TResult GetGlyphs(const char16_t* text, std::uint32_t length, DW::IDWriteFontFace* face, bool sideways,
                              bool rightToLeft, const DW::DWRITE_SCRIPT_ANALYSIS* script,
                              const char16_t* locale, DW::IDWriteNumberSubstitution* substitution,
                              const DW::DWRITE_TYPOGRAPHIC_FEATURES** features, const std::uint32_t* lengths,
                              std::uint32_t ranges, std::uint32_t maxGlyphCount, std::uint16_t* clusterMap,
                              DW::DWRITE_SHAPING_TEXT_PROPERTIES* textProps, std::uint16_t* glyphs,
                              DW::DWRITE_SHAPING_GLYPH_PROPERTIES* glyphProps, std::uint32_t* count) override
        {
            // Recorded ahead of the refusal, so a retry shows up as two entries.
            maxGlyphCounts.push_back(maxGlyphCount);
            if (refusals > 0)
            {
                --refusals;
                // The answer DirectWrite gives when the glyph buffer is too small, which asks the
                // caller to come back with a larger one.
                return DW::TResult::NotSufficientBuffer;
            }
            return real->GetGlyphs(text, length, face, sideways, rightToLeft, script, locale, substitution, features,
                                   lengths, ranges, maxGlyphCount, clusterMap, textProps, glyphs, glyphProps, count);
        }
        DW::TResult GetGlyphPlacements(const char16_t* text, const std::uint16_t* clusterMap,
                                       DW::DWRITE_SHAPING_TEXT_PROPERTIES* textProps, std::uint32_t length,
                                       const std::uint16_t* glyphs, const DW::DWRITE_SHAPING_GLYPH_PROPERTIES* glyphProps,
                                       std::uint32_t count, DW::IDWriteFontFace* face, float emSize, bool sideways,
                                       bool rightToLeft, const DW::DWRITE_SCRIPT_ANALYSIS* script,
                                       const char16_t* locale, const DW::DWRITE_TYPOGRAPHIC_FEATURES** features,
                                       const std::uint32_t* lengths, std::uint32_t ranges, float* advances,
                                       DW::DWRITE_GLYPH_OFFSET* offsets) override
        {
            // Placement is neither scripted nor refused: a test that gets past GetGlyphs sees real
            // advances.
            return real->GetGlyphPlacements(text, clusterMap, textProps, length, glyphs, glyphProps, count, face,
                                            emSize, sideways, rightToLeft, script, locale, features, lengths, ranges,
                                            advances, offsets);
        }
    };

    // What most tests start from. The tests change its paragraph freely, as each one makes its own
    // fixture.
    struct SFixture
    {
        CRefPtr<CGlyphFactory> factory = createGlyphFactory();
        CRefPtr<CGlyphFont> font;
        SGlyphParagraphProperties paragraph;

        SFixture()
        {
            CRefPtr<CGlyphFontFamily> family = factory->getSystemFontCollection()->findFamily(u"DejaVu Sans");
            font = family->getFirstMatchingFont(400, TFontStyle::Normal, TFontStretch::Normal);
            // The defaults are used by spans that name no font and by text that no span covers.
            paragraph.defaultFont = font;
            paragraph.fontEmSize = 16.0f;
        }

        // Valid because createGlyphFactory makes the DirectWrite factory here; it gives access to
        // calls the base class lacks.
        CDirectWriteGlyphFactory& dwriteFactory() const { return static_cast<CDirectWriteGlyphFactory&>(*factory); }

        // A new formatter at each call, so shaping buffers grown by one use don't carry over to
        // the next. The temporary that createFormatter returns lives until the end of the
        // expression, long enough for the new pointer to take its own hold.
        CRefPtr<CDirectWriteGlyphFormatter> formatter() const
        {
            return CRefPtr<CDirectWriteGlyphFormatter>(
                static_cast<CDirectWriteGlyphFormatter*>(factory->createFormatter().get()));
        }

        // A formatter over a scripted analyser (which must outlive it).
        CRefPtr<CDirectWriteGlyphFormatter> scriptedFormatter(SScriptedAnalyzer& analyzer) const
        {
            DW::IDWriteTextAnalyzer* real = nullptr;
            dwriteFactory().getDWriteFactory()->CreateTextAnalyzer(&real);
            // Hands the reference from CreateTextAnalyzer to the scripted analyser, whose
            // destructor releases it.
            analyzer.real = real;
            return CRefPtr<CDirectWriteGlyphFormatter>::adopt(new CDirectWriteGlyphFormatter(
                &dwriteFactory(), DW::CComRef<DW::IDWriteTextAnalyzer>(&analyzer)));
        }

        // A span in the fixture's font. Start and length count UTF-16 units and aren't checked
        // against a text.
        SGlyphRunProperties span(std::uint32_t start, std::uint32_t length, float size = 16.0f) const
        {
            SGlyphRunProperties run;
            run.font = font;
            run.textStart = start;
            run.textLength = length;
            run.fontEmSize = size;
            return run;
        }
    };

    struct SRange
    {
        std::uint32_t start;
        std::uint32_t length;
        // Lets EXPECT_EQ compare whole vectors of ranges.
        bool operator==(const SRange&) const = default;
    };

    // Lists the runs in text order, which is how they are indexed, not in the order they are
    // drawn.
    std::vector<SRange> rangesOf(const CGlyphItemizedRuns& runs)
    {
        std::vector<SRange> ranges;
        for (std::uint32_t i = 0; i < runs.getRunCount(); ++i)
        {
            ranges.push_back(SRange{runs.getRun(i).textStart, runs.getRun(i).textLength});
        }
        return ranges;
    }

    // Collects what a shell command prints to its standard output. A command that can't run gives
    // an empty or short string and no error, so callers have to check that they got something.
    std::string runCommandOutput(const std::string& command)
    {
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[4096];
            std::size_t read = 0;
            while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            {
                // Takes exactly the bytes read: the buffer isn't terminated, and the last block is
                // usually shorter than 4096.
                output.append(buffer, read);
            }
            pclose(pipe);
        }
        return output;
    }

    // The shape is local to layOut, so the offset it ended at is copied out for the height test.
    struct SLaidOut
    {
        CRefPtr<CGlyphParagraph> paragraph;
        float shapeOffset = 0.0f;
    };

    // Itemizes text in one span per entry of spans (all of it by default) and lays it out in width x height.
    SLaidOut layOut(SFixture& fixture, const std::u16string& text, float width, float height,
                    std::vector<SRange> spans = {})
    {
        CUtf16String string(text.c_str());
        CStringGlyphTextSource source(string);
        if (spans.empty())
        {
            // Without explicit spans one span covers the whole text, leaving itemization alone to
            // decide where runs split.
            spans.push_back(SRange{0, static_cast<std::uint32_t>(text.size())});
        }
        std::vector<SGlyphRunProperties> runs;
        for (const SRange& range : spans)
        {
            runs.push_back(fixture.span(range.start, range.length));
        }
        CRefPtr<CDirectWriteGlyphFormatter> formatter = fixture.formatter();
        // The spans are passed as pointer and count, so the vector must be complete by now and
        // stay unchanged during the call.
        CRefPtr<CGlyphItemizedRuns> itemized = formatter->itemize(
            source, runs.data(), static_cast<std::uint32_t>(runs.size()), fixture.paragraph, u"en-us");
        EXPECT_TRUE(itemized);
        CRectGlyphLayoutShape shape(0.0f, 0.0f, width, height);
        SLaidOut result;
        EXPECT_TRUE(formatter->layout(source, *itemized, fixture.paragraph, shape, result.paragraph));
        // The offset counts each line the layout took from the shape, including one it then had no
        // use for.
        result.shapeOffset = shape.getOffset();
        return result;
    }

    // Adds up the glyphs of the line's runs, an ellipsis run included. With plain letters and no
    // ligatures this equals the number of characters, which is how the tests know where a line was
    // broken.
    std::uint32_t glyphsOnLine(const CGlyphLine& line)
    {
        std::uint32_t count = 0;
        for (std::uint32_t k = 0; k < line.getGlyphRunCount(); ++k)
        {
            count += line.getGlyphRun(k)->getGlyphCount();
        }
        return count;
    }

    // The 16 px advance of a text on one line, as layout measures it.
    float advanceOf(SFixture& fixture, const std::u16string& text)
    {
        SLaidOut wide = layOut(fixture, text, 100000.0f, 1000.0f);
        return wide.paragraph->getLine(0).getWidth();
    }
} // namespace GlyphFormatterTestDetail

namespace GFT = GlyphFormatterTestDetail;

// A source implements several COM interfaces, and references taken through any of them must land
// in one count. The text has ten characters, so the lengths returned are easy to check as what is
// left from a position.
TEST(ComBaseTest, InterfacesShareOneCount)
{
    CUtf16String text(u"0123456789");
    CStringGlyphTextSource engineSource(text);
    auto* source = new CDirectWriteTextSource(engineSource, u"en-us", nullptr,
                                              Orvane::Platform::DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
    // A new object starts at 0, so this first AddRef makes 1. QueryInterface below adds its own
    // reference, which is why the next AddRef returns 3.
    EXPECT_EQ(source->AddRef(), 1u);
    Orvane::Platform::IUnknown* unknown = nullptr;
    ASSERT_EQ(source->QueryInterface(Orvane::Platform::IID_IUnknown, reinterpret_cast<void**>(&unknown)),
              Orvane::Platform::TResult::Ok);
    // The IUnknown view sits at a different address inside the object, so the equal counts below
    // can't come from both pointers being the same.
    EXPECT_NE(static_cast<void*>(unknown), static_cast<void*>(source));
    EXPECT_EQ(unknown->AddRef(), 3u);
    EXPECT_EQ(source->Release(), 2u);
    Orvane::Platform::IDWriteTextAnalysisSource* primary = nullptr;
    ASSERT_EQ(unknown->QueryInterface(Orvane::Platform::IDWriteTextAnalysisSource::s_iid,
                                      reinterpret_cast<void**>(&primary)),
              Orvane::Platform::TResult::Ok);
    // The text analysis source is the first interface and shares the object's address. This query
    // made the count 3 again.
    EXPECT_EQ(static_cast<void*>(primary), static_cast<void*>(source));
    // A stray value that must be overwritten: a refused query has to set the pointer to null, and
    // it adds no reference.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(source->QueryInterface(Orvane::Platform::IDWriteTextAnalysisSink::s_iid, &other),
              Orvane::Platform::TResult::NoInterface);
    EXPECT_EQ(other, nullptr);

    const char16_t* piece = u"x";
    std::uint32_t length = 99;
    // Before the start and at the end there is no text. In the COM interface that is a success
    // with a null pointer, whereas the engine source answers false at its end.
    EXPECT_EQ(source->GetTextBeforePosition(0, &piece, &length), Orvane::Platform::TResult::Ok);
    EXPECT_EQ(piece, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(source->GetTextAtPosition(10, &piece, &length), Orvane::Platform::TResult::Ok);
    EXPECT_EQ(piece, nullptr);
    const char16_t* locale = nullptr;
    source->GetLocaleName(4, &length, &locale);
    // The locale holds for the whole text, so from position 4 it covers the remaining 10 - 4 = 6
    // characters. The number substitution below covers 10 - 2 = 8 from position 2.
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(std::u16string(locale), u"en-us");
    EXPECT_EQ(source->GetParagraphReadingDirection(), Orvane::Platform::DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
    Orvane::Platform::IDWriteNumberSubstitution* substitution = nullptr;
    source->GetNumberSubstitution(2, &length, &substitution);
    EXPECT_EQ(substitution, nullptr);
    EXPECT_EQ(length, 8u);
    // Three references are open here: the first AddRef was released earlier, which leaves those of
    // both queries and the AddRef through unknown. They go one by one to 0, and the object must
    // not be used after that.
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(primary->Release(), 1u);
    EXPECT_EQ(source->Release(), 0u);
}

// The sink receives the analysis results while itemize runs and cuts the span runs wherever a
// result starts or ends inside one. Spans cover only ten of the fifteen characters, to show that
// uncovered text gets a run of its own.
TEST(AnalysisSinkTest, AnalysesSplitAndExtendTheRuns)
{
    GFT::SFixture fixture;
    GFT::SScriptedAnalyzer analyzer;
    CRefPtr<CDirectWriteGlyphFormatter> formatter = fixture.scriptedFormatter(analyzer);
    CUtf16String text(u"abcdefghijklmno");
    CStringGlyphTextSource source(text);
    const Orvane::Platform::DWRITE_SCRIPT_ANALYSIS latin{25, Orvane::Platform::DWRITE_SCRIPT_SHAPES_DEFAULT};
    const Orvane::Platform::DWRITE_SCRIPT_ANALYSIS other{7, Orvane::Platform::DWRITE_SCRIPT_SHAPES_DEFAULT};
    std::vector<Orvane::Platform::TResult> breakpointAnswers;
    analyzer.script = [&](GFT::TAnalysis kind, Orvane::Platform::IDWriteTextAnalysisSource*,
                          Orvane::Platform::IDWriteTextAnalysisSink* sink) {
        // Zeroed first, then set to the one condition the test looks for in each of the fifteen
        // results.
        Orvane::Platform::DWRITE_LINE_BREAKPOINT points[15] = {};
        for (auto& point : points)
        {
            point.breakConditionAfter = Orvane::Platform::DWRITE_BREAK_CONDITION_CAN_BREAK;
        }
        switch (kind)
        {
        case GFT::LineBreaks:
            // Out of range, then in two pieces.
            breakpointAnswers.push_back(sink->SetLineBreakpoints(10, 6, points));
            breakpointAnswers.push_back(sink->SetLineBreakpoints(0, 5, points));
            breakpointAnswers.push_back(sink->SetLineBreakpoints(5, 10, points));
            return Orvane::Platform::TResult::Ok;
        case GFT::Bidi:
            // The last argument is the resolved level: 0 for [0,3), 1 for [3,6) and 0 for [6,15).
            // The edges at 3 and 6 fall inside the second span on purpose.
            sink->SetBidiLevel(0, 3, 0, 0);
            sink->SetBidiLevel(3, 3, 0, 1);
            return sink->SetBidiLevel(6, 9, 0, 0);
        case GFT::Script:
            // Covers [0,4), so the call for [1,3) that follows goes back behind text already done
            // and is refused. The refusal must not spoil the call for [4,15).
            sink->SetScriptAnalysis(0, 4, &latin);
            // Ranges must come in text order.
            EXPECT_EQ(sink->SetScriptAnalysis(1, 2, &latin), Orvane::Platform::TResult::Fail);
            return sink->SetScriptAnalysis(4, 11, &other);
        case GFT::NumberSubstitution:
            // A null substitution is a valid answer and leaves the runs without one.
            return sink->SetNumberSubstitution(0, 15, nullptr);
        }
        return Orvane::Platform::TResult::Ok;
    };
    // Spans [0, 2) and [2, 10) of a 15-character text; analyses reach to 15.
    SGlyphRunProperties spans[2] = {fixture.span(0, 2, 20.0f), fixture.span(2, 8, 20.0f)};
    // Without a font, the first span has to fall back to the paragraph's. The sizes 20 and 12
    // differ so that the source of each run's size can be told.
    spans[0].font = nullptr;
    fixture.paragraph.fontEmSize = 12.0f;
    CRefPtr<CGlyphItemizedRuns> itemized = formatter->itemize(source, spans, 2, fixture.paragraph, u"en-us");
    ASSERT_TRUE(itemized);
    const std::vector<Orvane::Platform::TResult> answers = {
        Orvane::Platform::TResult::Fail, Orvane::Platform::TResult::Ok, Orvane::Platform::TResult::Ok};
    EXPECT_EQ(breakpointAnswers, answers);
    // [0,2) [2,3) bidi split, [3,4) [4,6) script split, [6,10), and [10,15) added with the defaults.
    const std::vector<GFT::SRange> expected = {{0, 2}, {2, 1}, {3, 1}, {4, 2}, {6, 4}, {10, 5}};
    // The cuts come from the spans at 2 and 10, from the bidi levels at 3 and 6, and from the
    // scripts at 4.
    EXPECT_EQ(GFT::rangesOf(*itemized), expected);
    const auto& runs = static_cast<CDirectWriteGlyphItemizedRuns&>(*itemized).getDWriteRuns();
    // One entry per expected run. The run [3,4) has the new level but still the old script, which
    // shows that the two analyses split independently.
    const std::vector<int> levels = {0, 0, 1, 1, 0, 0};
    const std::vector<int> scripts = {25, 25, 25, 7, 7, 7};
    for (std::uint32_t i = 0; i < runs.getSize(); ++i)
    {
        EXPECT_EQ(runs[i].resolvedLevel, levels[i]) << i;
        EXPECT_EQ(runs[i].scriptAnalysis.script, scripts[i]) << i;
        EXPECT_FALSE(runs[i].hasNumberSubstitution);
        // Runs form a chain through next. As splits insert new runs, the chain must still end up
        // in index order, with NoRun at the last one.
        EXPECT_EQ(runs[i].next, i + 1 < runs.getSize() ? i + 1 : SDirectWriteGlyphItemizedRun::NoRun);
    }
    EXPECT_EQ(runs[0].properties.font.get(), fixture.font.get()); // the paragraph's default font
    EXPECT_EQ(runs[4].properties.fontEmSize, 20.0f);                // split runs keep the span's size
    EXPECT_EQ(runs[5].properties.fontEmSize, 12.0f);                // the added run takes the paragraph's
    const auto& breakpoints = static_cast<CDirectWriteGlyphItemizedRuns&>(*itemized).getBreakpoints();
    // One breakpoint per character of the text, not just of the ten that the spans cover.
    ASSERT_EQ(breakpoints.getSize(), 15u);
    for (std::uint32_t i = 0; i < 15; ++i)
    {
        EXPECT_EQ(breakpoints[i].breakConditionAfter, Orvane::Platform::DWRITE_BREAK_CONDITION_CAN_BREAK) << i;
    }
}

// Two ways in which itemize gives null: quietly when there are no spans, and with a log entry when
// an analysis fails.
TEST(AnalysisSinkTest, FailingAnalysisAndNoSpans)
{
    GFT::SFixture fixture;
    GFT::SScriptedAnalyzer analyzer;
    CRefPtr<CDirectWriteGlyphFormatter> formatter = fixture.scriptedFormatter(analyzer);
    CUtf16String text(u"abc");
    CStringGlyphTextSource source(text);
    int calls = 0;
    analyzer.script = [&](GFT::TAnalysis kind, Orvane::Platform::IDWriteTextAnalysisSource*,
                          Orvane::Platform::IDWriteTextAnalysisSink*) {
        ++calls;
        return kind == GFT::Script ? Orvane::Platform::TResult::OutOfMemory : Orvane::Platform::TResult::Ok;
    };
    EXPECT_FALSE(formatter->itemize(source, nullptr, 0, fixture.paragraph, u"en-us"));
    // With no spans itemize returns before it asks the analyser anything.
    EXPECT_EQ(calls, 0);
    Testing::CLogCapture log;
    SGlyphRunProperties span = fixture.span(0, 3);
    EXPECT_FALSE(formatter->itemize(source, &span, 1, fixture.paragraph, u"en-us"));
    // Three calls for four kinds of analysis: the failure ends the work at once and the remaining
    // analysis isn't tried.
    EXPECT_EQ(calls, 3);
    EXPECT_NE(log.read().find("Error: Failed to generate glyph runs for paragraph because script analysis failed "
                              "with HRESULT 0x8007000e."),
              std::string::npos);
    // The kept object serves the next call.
    analyzer.script = nullptr;
    // With an empty script the analyser succeeds but reports nothing. That is enough for a result,
    // and nothing of the failed call is left behind.
    EXPECT_TRUE(formatter->itemize(source, &span, 1, fixture.paragraph, u"en-us"));
}

// The flags mark the characters before which a line may be cut for an ellipsis. The value 1 marks
// the end of a word and 2 a cut between characters.
TEST(GlyphItemizeTest, CharacterFlagsMarkTrimmingPositions)
{
    GFT::SFixture fixture;
    CUtf16String text(u"ab abcd  x");
    CStringGlyphTextSource source(text);
    SGlyphRunProperties span = fixture.span(0, 10);
    CRefPtr<CGlyphItemizedRuns> itemized =
        fixture.formatter()->itemize(source, &span, 1, fixture.paragraph, u"en-us");
    ASSERT_TRUE(itemized);
    const auto& flags = static_cast<CDirectWriteGlyphItemizedRuns&>(*itemized).getCharacterFlags();
    // The spaces right after a word (2 and 7) carry both values, 1 + 2 = 3, and the letters inside
    // "abcd" (4 to 6) carry 2. The first letter after a space (3 and 9) and the second of two
    // spaces (8) carry none, so an ellipsis doesn't follow a space.
    const std::vector<int> expected = {0, 0, 3, 0, 2, 2, 2, 3, 0, 0};
    ASSERT_EQ(flags.getSize(), expected.size());
    for (std::uint32_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(flags[i], expected[i]) << i;
    }
}

// The order of a mixed line's runs against GNU FriBidi's visual reordering of the same text.
TEST(GlyphItemizeTest, MixedHebrewAndLatinRunsMatchFribidi)
{
    // The text mixes both directions and has spaces next to and between the Hebrew words, where
    // the order is easiest to get wrong.
    GFT::SFixture fixture;
    const std::u16string text = u"one \u05D0\u05D1\u05D2 \u05D3\u05D4 two \u05D5\u05D6 end";
    // The same text in UTF-8 for the command line. Change both together.
    const std::string utf8 = "one \u05D0\u05D1\u05D2 \u05D3\u05D4 two \u05D5\u05D6 end";
    GFT::SLaidOut laidOut = GFT::layOut(fixture, text, 100000.0f, 100.0f);
    ASSERT_EQ(laidOut.paragraph->getLineCount(), 1u);
    const CGlyphLine& line = laidOut.paragraph->getLine(0);
    // Visual text from our runs: each run's characters, in visual run order, reversed when right-to-left.
    CUtf16String string(text.c_str());
    CStringGlyphTextSource source(string);
    SGlyphRunProperties span = fixture.span(0, static_cast<std::uint32_t>(text.size()));
    CRefPtr<CGlyphItemizedRuns> itemized =
        fixture.formatter()->itemize(source, &span, 1, fixture.paragraph, u"en-us");
    // The line keeps glyph runs but not their text ranges, so the text is itemized again. Equal
    // counts are needed for a run index to mean the same thing in both lists.
    ASSERT_EQ(itemized->getRunCount(), line.getGlyphRunCount());
    std::u16string visual;
    for (std::uint32_t k = 0; k < line.getGlyphRunCount(); ++k)
    {
        // The visual order gives, for place k counted from the left, the index of the run in text
        // order.
        const std::uint16_t index = line.getVisualOrder()[k];
        const SGlyphRunProperties& run = itemized->getRun(index);
        std::u16string piece = text.substr(run.textStart, run.textLength);
        if (line.getGlyphRun(index)->isRightToLeft())
        {
            // Reversing single UTF-16 units is right for these letters, since the text has no
            // surrogate pairs and no combining marks.
            piece.assign(piece.rbegin(), piece.rend());
        }
        visual += piece;
    }
    // The options set a left-to-right base direction and turn off padding and line breaking, so
    // the tool prints the one reordered line. The text is put in single quotes and so must not
    // contain one.
    std::string expected = GFT::runCommandOutput("printf '%s' '" + utf8 + "' | fribidi --ltr --nopad --nobreak");
    // Drops the newline the tool adds. The text itself ends in a letter, so no space of its own is
    // lost.
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == ' '))
    {
        expected.pop_back();
    }
    CUtf16String expectedText;
    expectedText.assignUtf8(expected.c_str());
    // Stops with a clear message when the tool is absent, before the comparison gives a confusing
    // one.
    ASSERT_GT(expectedText.getLength(), 0u) << "fribidi gave nothing";
    EXPECT_EQ(visual, std::u16string(expectedText.getData()));
}

// HarfBuzz is the reference: given the same font, features, script and direction, the formatter
// must produce the same glyph numbers and advances.
TEST(GlyphShapeTest, GlyphsMatchHbShapeWithTheSameFeatures)
{
    GFT::SFixture fixture;
    CRefPtr<CDirectWriteGlyphFormatter> formatter = fixture.formatter();
    CRefPtr<CDirectWriteFontFeatures> features;
    SGlyphTypography typography;
    typography.featureBits = 0x41; // ligatures and kerning on, everything else off
    CDirectWriteUtil::toFontFeatures(typography, features);
    std::string featureList;
    // Lists each feature with its value, as in "liga=1", zeros included. HarfBuzz turns some
    // features on by default, so those that are off have to be named too.
    for (const auto& feature : features->m_features)
    {
        // The casts keep the low byte after each shift, and the final 0 ends the string.
        const char tag[5] = {static_cast<char>(feature.nameTag), static_cast<char>(feature.nameTag >> 8),
                             static_cast<char>(feature.nameTag >> 16), static_cast<char>(feature.nameTag >> 24), 0};
        featureList += (featureList.empty() ? "" : ",") + std::string(tag) + "=" + std::to_string(feature.parameter);
    }
    struct SSample
    {
        std::u16string text;
        std::string utf8;
        std::uint8_t level;
        std::uint16_t script;
        const char* options;
    };
    const SSample samples[] = {
        {u"AVAfire, Wave", "AVAfire, Wave", 0, 25, "--direction=ltr --script=Latn"},
        {u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
         "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 1, 2,
         "--direction=rtl --script=Arab"}};
    for (const SSample& sample : samples)
    {
        const Orvane::Platform::DWRITE_SCRIPT_ANALYSIS script{sample.script,
                                                             Orvane::Platform::DWRITE_SCRIPT_SHAPES_DEFAULT};
        // 2048 is the number of design units per em of this font, so the advances come out in font
        // units, the same scale that hb-shape prints.
        ASSERT_TRUE(formatter->shape(sample.text.data(), static_cast<std::uint32_t>(sample.text.size()), sample.level,
                                     fixture.font.get(), script, 2048.0f, u"en-us", nullptr, features.get()));
        const std::string json = GFT::runCommandOutput(
            "hb-shape --no-glyph-names --output-format=json --language=en-us " + std::string(sample.options) +
            " --features='" + featureList + "' " + GFT::s_formatterFonts + "/DejaVuSans.ttf '" + sample.utf8 + "'");
        std::vector<std::pair<int, int>> expected;
        // Captures the glyph number and the horizontal advance of each entry; cluster and offsets
        // are matched but not compared.
        const Testing::CPattern entry("\"g\":(\\d+),\"cl\":\\d+,\"dx\":-?\\d+,\"dy\":-?\\d+,\"ax\":(-?\\d+)");
        for (const std::vector<std::string>& match : entry.allIn(json))
        {
            expected.emplace_back(std::stoi(match[1]), std::stoi(match[2]));
        }
        const std::uint32_t count = formatter->getGlyphCount();
        // ASSERT, because the loop indexes both lists by this count. The JSON in the message shows
        // what the tool printed.
        ASSERT_EQ(count, expected.size()) << json;
        for (std::uint32_t g = 0; g < count; ++g)
        {
            // HarfBuzz lists right-to-left glyphs from left to right, while the formatter keeps
            // them in text order, so the list is read from its end: with five glyphs, g = 0 is
            // compared with entry 4.
            const auto& [glyph, advance] = expected[sample.level == 1 ? count - 1 - g : g];
            EXPECT_EQ(formatter->getGlyphIndices()[g], glyph) << g;
            EXPECT_FLOAT_EQ(formatter->getGlyphAdvances()[g], static_cast<float>(advance)) << g;
        }
    }
}

// Follows the glyph buffer through growth, one retry and a final failure, then checks runs that
// have nothing to draw.
TEST(GlyphShapeTest, BufferSizesRetryAndNoVisualRuns)
{
    GFT::SFixture fixture;
    GFT::SScriptedAnalyzer analyzer;
    CRefPtr<CDirectWriteGlyphFormatter> formatter = fixture.scriptedFormatter(analyzer);
    const std::u16string text = u"abcdefghij";
    const Orvane::Platform::DWRITE_SCRIPT_ANALYSIS latin{25, Orvane::Platform::DWRITE_SCRIPT_SHAPES_DEFAULT};
    // For ten characters the first buffer has 10 * 3 / 2 + 16 = 31 places, the usual DirectWrite
    // estimate.
    ASSERT_TRUE(formatter->shape(text.data(), 10, 0, fixture.font.get(), latin, 16.0f, u"en-us", nullptr, nullptr));
    analyzer.refusals = 1;
    ASSERT_TRUE(formatter->shape(text.data(), 10, 0, fixture.font.get(), latin, 16.0f, u"en-us", nullptr, nullptr));
    // The first shaping took one call with 31. The second was refused at 31 and tried again with
    // twice that, 62.
    EXPECT_EQ(analyzer.maxGlyphCounts, (std::vector<std::uint32_t>{31, 31, 62}));
    // The larger capacity is kept after the retry, while the glyph count stays at the ten really
    // produced.
    EXPECT_EQ(formatter->getGlyphCapacity(), 62u);
    EXPECT_EQ(formatter->getGlyphCount(), 10u);
    EXPECT_GT(formatter->getClusterAdvance(0, 10), 0.0f);
    // The second argument is a count and not an end: from character 2 on, three characters give
    // three glyphs.
    EXPECT_EQ(formatter->getClusterGlyphCount(2, 3), 3u);

    Testing::CLogCapture log;
    // One more refusal than the formatter retries, so shape gives up and logs the result of the
    // last call.
    analyzer.refusals = 2;
    EXPECT_FALSE(formatter->shape(text.data(), 10, 0, fixture.font.get(), latin, 16.0f, u"en-us", nullptr, nullptr));
    EXPECT_NE(log.read().find("Error: Failed to retrieve glyphs for a run with HRESULT 0x8007007a."),
              std::string::npos);

    const std::u16string separators = u"\u2028\u2028";
    const Orvane::Platform::DWRITE_SCRIPT_ANALYSIS noVisual{0, Orvane::Platform::DWRITE_SCRIPT_SHAPES_NO_VISUAL};
    // A run marked as having no visual succeeds with zero advance, so layout can treat it like any
    // other run.
    ASSERT_TRUE(
        formatter->shape(separators.data(), 2, 0, fixture.font.get(), noVisual, 16.0f, u"en-us", nullptr, nullptr));
    EXPECT_EQ(formatter->getClusterAdvance(0, 2), 0.0f);
    try
    {
        // 1 + 2 = 3 passes the end of the two shaped characters. Caught by hand and not with
        // EXPECT_THROW, since the message is checked too.
        formatter->getClusterAdvance(1, 2);
        ADD_FAILURE() << "nothing thrown";
    }
    catch (const CInvalidArgumentException& exception)
    {
        EXPECT_STREQ(exception.getMessage().getBuffer(), "Invalid cluster index count.");
    }
}

// The width is 0.6 of the long word's, so "An " fits on a line but the word can't. Each mode has
// its own answer to that.
TEST(GlyphLayoutTest, WrappingModes)
{
    GFT::SFixture fixture;
    const float wordWidth = GFT::advanceOf(fixture, u"Unbreakable");
    const std::u16string text = u"An Unbreakable word";
    // Mode 0: the long word stays whole on its own line and overflows it.
    GFT::SLaidOut wrapped = GFT::layOut(fixture, text, wordWidth * 0.6f, 1000.0f);
    // The lines are "An ", "Unbreakable " and "word".
    ASSERT_EQ(wrapped.paragraph->getLineCount(), 3u);
    EXPECT_EQ(GFT::glyphsOnLine(wrapped.paragraph->getLine(1)), 12u); // the word and its trailing space
    EXPECT_GT(wrapped.paragraph->getLine(1).getWidth(), wordWidth * 0.6f);
    // Mode 2: cut between clusters.
    fixture.paragraph.settings[SGlyphParagraphProperties::WrappingByte] = 2;
    GFT::SLaidOut cut = GFT::layOut(fixture, text, wordWidth * 0.6f, 1000.0f);
    EXPECT_GT(GFT::glyphsOnLine(cut.paragraph->getLine(0)), 3u); // "An " and the word's first letters
    for (std::uint32_t i = 0; i < cut.paragraph->getLineCount(); ++i)
    {
        // The small allowance is for rounding when advances are summed up in floats.
        EXPECT_LE(cut.paragraph->getLine(i).getWidth(), wordWidth * 0.6f + 0.01f) << i;
    }
    // Mode 1: one line, however narrow and long.
    fixture.paragraph.settings[SGlyphParagraphProperties::WrappingByte] = 1;
    GFT::SLaidOut single = GFT::layOut(fixture, text, 10.0f, 1000.0f);
    ASSERT_EQ(single.paragraph->getLineCount(), 1u);
    // All 19 characters, 2 + 1 + 11 + 1 + 4, although the shape is only 10 wide.
    EXPECT_EQ(GFT::glyphsOnLine(single.paragraph->getLine(0)), 19u);
    std::u16string longText;
    for (int i = 0; i < 40; ++i)
    {
        // Forty pieces of 19 characters and a space make the 800 glyphs expected below. That many
        // show that neither the glyph count nor the width is lost on a very long line.
        longText += text + u" ";
    }
    GFT::SLaidOut longSingle = GFT::layOut(fixture, longText, 10.0f, 1000.0f);
    ASSERT_EQ(longSingle.paragraph->getLineCount(), 1u);
    EXPECT_EQ(GFT::glyphsOnLine(longSingle.paragraph->getLine(0)), 800u);
    EXPECT_FLOAT_EQ(longSingle.paragraph->getLine(0).getWidth(), 40 * GFT::advanceOf(fixture, text + u" "));
}

// Checks line ends and the measures of a paragraph, with the two-line result of "aaa bbb" serving
// both parts.
TEST(GlyphLayoutTest, SeparatorsSpacesHeightsAndTheShape)
{
    GFT::SFixture fixture;
    // A line separator ends its line (and draws nothing).
    GFT::SLaidOut separated = GFT::layOut(fixture, u"ab\u2028cd", 1000.0f, 1000.0f);
    ASSERT_EQ(separated.paragraph->getLineCount(), 2u);
    // The separator adds no glyph: both lines have just their two letters.
    EXPECT_EQ(GFT::glyphsOnLine(separated.paragraph->getLine(0)), 2u);
    EXPECT_EQ(GFT::glyphsOnLine(separated.paragraph->getLine(1)), 2u);

    // A trailing space that crosses the edge stays on its line.
    const float wordWidth = GFT::advanceOf(fixture, u"aaa");
    // The half pixel lets "aaa" fit in spite of rounding but is too little for the space after it.
    GFT::SLaidOut spaced = GFT::layOut(fixture, u"aaa bbb", wordWidth + 0.5f, 1000.0f);
    ASSERT_EQ(spaced.paragraph->getLineCount(), 2u);
    EXPECT_EQ(GFT::glyphsOnLine(spaced.paragraph->getLine(0)), 4u);
    // The width counts the trailing space, so a line can be wider than the shape without holding a
    // word too many.
    EXPECT_GT(spaced.paragraph->getLine(0).getWidth(), wordWidth + 0.5f);

    // Heights: the font's line height per line; the shape has handed out one line more.
    SGlyphFontMetrics metrics;
    fixture.font->getMetrics(metrics);
    // Ascent, descent and line gap are in design units; times the 16 px size and divided by the
    // units per em they give pixels.
    const float lineHeight =
        static_cast<float>(metrics.ascent + metrics.descent + metrics.lineGap) * 16.0f / metrics.designUnitsPerEm;
    EXPECT_FLOAT_EQ(spaced.paragraph->getLayoutHeight(), 2 * lineHeight);
    EXPECT_FLOAT_EQ(spaced.shapeOffset, 3 * lineHeight);
    // The first line starts at 0, so the second lies exactly one line height down.
    EXPECT_FLOAT_EQ(spaced.paragraph->getLine(1).getRect().y, lineHeight);
    EXPECT_FLOAT_EQ(spaced.paragraph->getLayoutWidth(),
                    std::max(spaced.paragraph->getLine(0).getWidth(), spaced.paragraph->getLine(1).getWidth()));
    EXPECT_EQ(spaced.paragraph->getLine(0).getMetrics().designUnitsPerEm, 2048);
    EXPECT_THROW(spaced.paragraph->getLine(2), CException);
}

// Runs are stored in text order, and a separate list tells the order to draw them in.
TEST(GlyphLayoutTest, VisualOrderOfRightToLeftRuns)
{
    GFT::SFixture fixture;
    const std::u16string text = u"ab\u05D0\u05D1\u05D2\u05D3ef";
    // The spans cut the four Hebrew letters into two runs, as a single right-to-left run would
    // leave nothing to reorder.
    GFT::SLaidOut laidOut = GFT::layOut(fixture, text, 1000.0f, 1000.0f, {{0, 2}, {2, 2}, {4, 2}, {6, 2}});
    const CGlyphLine& line = laidOut.paragraph->getLine(0);
    ASSERT_EQ(line.getGlyphRunCount(), 4u);
    const std::vector<bool> rightToLeft = {false, true, true, false};
    for (std::uint32_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(line.getGlyphRun(k)->isRightToLeft(), rightToLeft[k]) << k;
    }
    const std::vector<std::uint16_t> order(line.getVisualOrder(), line.getVisualOrder() + 4);
    // The two Hebrew runs swap places and the Latin ones stay: the later Hebrew run is drawn first
    // from the left.
    EXPECT_EQ(order, (std::vector<std::uint16_t>{0, 2, 1, 3}));
}

// A line that overflows in one run may have its last break in another. Both tests break "Hello big
// world" after "big ", at 10, and differ only in where the runs meet.
TEST(GlyphLayoutTest, BreaksInEarlierRunsOfTheLine)
{
    GFT::SFixture fixture;
    // Reaches into "world", so the overflow is found three letters after the last possible break.
    const float width = GFT::advanceOf(fixture, u"Hello big wor");
    // The break lies in an earlier glyph run: that run is cut and layout resumes at the break.
    GFT::SLaidOut earlier = GFT::layOut(fixture, u"Hello big world", width + 0.5f, 1000.0f, {{0, 13}, {13, 2}});
    ASSERT_EQ(earlier.paragraph->getLineCount(), 2u);
    // "Hello big wor" is one run that fits, and the overflow comes with "ld". The first run is cut
    // back to 10 glyphs, and the second line gets its remaining "wor" plus "ld", two runs with 3 +
    // 2 = 5 glyphs.
    EXPECT_EQ(GFT::glyphsOnLine(earlier.paragraph->getLine(0)), 10u);
    EXPECT_EQ(earlier.paragraph->getLine(0).getGlyphRunCount(), 1u);
    EXPECT_EQ(earlier.paragraph->getLine(1).getGlyphRunCount(), 2u);
    EXPECT_EQ(GFT::glyphsOnLine(earlier.paragraph->getLine(1)), 5u);
    // The line began in an earlier run and breaks inside the one being fitted.
    GFT::SLaidOut current = GFT::layOut(fixture, u"Hello big world", width + 0.5f, 1000.0f, {{0, 6}, {6, 9}});
    ASSERT_EQ(current.paragraph->getLineCount(), 2u);
    // "Hello " is taken whole and "big world" is cut after "big ", which makes 6 + 4 = 10 glyphs
    // in two runs.
    EXPECT_EQ(current.paragraph->getLine(0).getGlyphRunCount(), 2u);
    EXPECT_EQ(GFT::glyphsOnLine(current.paragraph->getLine(0)), 10u);
    EXPECT_EQ(GFT::glyphsOnLine(current.paragraph->getLine(1)), 5u);
}

// Trimming applies when the shape has no room for the line that would come next. The height of one
// and a half lines brings that about after the first line.
TEST(GlyphLayoutTest, TrimmingWithAndWithoutEllipsis)
{
    GFT::SFixture fixture;
    SGlyphFontMetrics metrics;
    fixture.font->getMetrics(metrics);
    const float lineHeight =
        static_cast<float>(metrics.ascent + metrics.descent + metrics.lineGap) * 16.0f / metrics.designUnitsPerEm;
    const std::u16string text = u"Trimming happens here";
    // Ends inside "happens", so a cut between characters and a cut at a word's end give different
    // results.
    const float width = GFT::advanceOf(fixture, u"Trimming happ");
    // Room for one line only. Mode 0: the rest is not laid out.
    GFT::SLaidOut plain = GFT::layOut(fixture, text, width, lineHeight * 1.5f);
    ASSERT_EQ(plain.paragraph->getLineCount(), 1u);
    EXPECT_EQ(GFT::glyphsOnLine(plain.paragraph->getLine(0)), 9u); // "Trimming "
    // Mode 1: the line ends at its last character-trim position, then "...".
    fixture.paragraph.settings[SGlyphParagraphProperties::TrimmingByte] = 1;
    GFT::SLaidOut trimmed = GFT::layOut(fixture, text, width, lineHeight * 1.5f);
    ASSERT_EQ(trimmed.paragraph->getLineCount(), 1u);
    const CGlyphLine& line = trimmed.paragraph->getLine(0);
    ASSERT_EQ(line.getGlyphRunCount(), 2u);
    // The cast is needed for the glyph indices, which the base class doesn't offer here.
    auto* ellipsis = static_cast<CDirectWriteGlyphRun*>(line.getGlyphRun(1));
    ASSERT_EQ(ellipsis->getGlyphCount(), 3u);
    auto* body = static_cast<CDirectWriteGlyphRun*>(line.getGlyphRun(0));
    // "Trimming happ" fits: the line is cut before its last flagged character, "Trimming hap...".
    EXPECT_EQ(body->getGlyphCount(), 12u);
    // The first and third glyph are the same, as they must be for three dots.
    EXPECT_EQ(ellipsis->getGlyphIndices()[0], ellipsis->getGlyphIndices()[2]);
    // Mode 2 ends at the word's end.
    fixture.paragraph.settings[SGlyphParagraphProperties::TrimmingByte] = 2;
    GFT::SLaidOut words = GFT::layOut(fixture, text, width, lineHeight * 1.5f);
    ASSERT_EQ(words.paragraph->getLineCount(), 1u);
    EXPECT_EQ(words.paragraph->getLine(0).getGlyphRun(0)->getGlyphCount(), 8u); // "Trimming"
    EXPECT_EQ(words.paragraph->getLine(0).getGlyphRun(1)->getGlyphCount(), 3u);
    // The word's end lies in an earlier run of the line: that run is cut there.
    GFT::SLaidOut earlier = GFT::layOut(fixture, text, width, lineHeight * 1.5f, {{0, 9}, {9, 12}});
    ASSERT_EQ(earlier.paragraph->getLineCount(), 1u);
    ASSERT_EQ(earlier.paragraph->getLine(0).getGlyphRunCount(), 2u);
    EXPECT_EQ(earlier.paragraph->getLine(0).getGlyphRun(0)->getGlyphCount(), 8u);
    EXPECT_EQ(earlier.paragraph->getLine(0).getGlyphRun(1)->getGlyphCount(), 3u);
}

// Both failures come up in layout and not in itemize, and both must return false with a log entry
// and no exception.
TEST(GlyphLayoutTest, EmptyAndFailingLayouts)
{
    GFT::SFixture fixture;
    CRefPtr<CDirectWriteGlyphFormatter> formatter = fixture.formatter();
    CUtf16String text(u"abc");
    CStringGlyphTextSource source(text);
    SGlyphRunProperties span = fixture.span(0, 3);
    span.font = nullptr;
    fixture.paragraph.defaultFont = nullptr;
    CRefPtr<CGlyphItemizedRuns> itemized = formatter->itemize(source, &span, 1, fixture.paragraph, u"en-us");
    // Itemizing doesn't need a font, so a missing one isn't noticed until the run is shaped.
    ASSERT_TRUE(itemized);
    CRectGlyphLayoutShape shape(0.0f, 0.0f, 100.0f, 100.0f);
    CRefPtr<CGlyphParagraph> out;
    Testing::CLogCapture log;
    EXPECT_FALSE(formatter->layout(source, *itemized, fixture.paragraph, shape, out));
    EXPECT_FALSE(out);
    EXPECT_NE(log.read().find("Error: Failed to shape run because of a missing font."), std::string::npos);
    // A source shorter than the runs.
    fixture.paragraph.defaultFont = fixture.font;
    SGlyphRunProperties longer = fixture.span(0, 3);
    itemized = formatter->itemize(source, &longer, 1, fixture.paragraph, u"en-us");
    CUtf16String shorter(u"ab");
    CStringGlyphTextSource shortSource(shorter);
    // The runs were made from three characters but the source now has two. The length is compared
    // before the text is read, so nothing past its end is touched.
    EXPECT_FALSE(formatter->layout(shortSource, *itemized, fixture.paragraph, shape, out));
    EXPECT_NE(log.read().find("Error: Could not process a run because its length (3) is greater than that of the "
                              "text availabe in the source (2)."),
              std::string::npos);
}

// The caller gets a null factory and a log entry when DirectWrite can't be created, not a
// half-made object.
TEST(GlyphFactoryTest, FailingFactoryIsLoggedAndLeavesNone)
{
    Testing::CLogCapture log;
    Orvane::Platform::getDWriteTestSwitches().createFactoryResult = Orvane::Platform::TResult::OutOfMemory;
    CRefPtr<CGlyphFactory> factory = createGlyphFactory();
    // Put back at once: the switch is shared by the process, and later tests create factories of
    // their own.
    Orvane::Platform::getDWriteTestSwitches().createFactoryResult = Orvane::Platform::TResult::Ok;
    EXPECT_FALSE(factory);
    EXPECT_NE(log.read().find("Error: Failed to create Direct Write glyph factory due to error 0x8007000e."),
              std::string::npos);
    // The failure isn't remembered: the next call makes a working factory.
    factory = createGlyphFactory();
    ASSERT_TRUE(factory);
    EXPECT_TRUE(factory->createFormatter());
    EXPECT_TRUE(factory->getSystemFontCollection());
}
