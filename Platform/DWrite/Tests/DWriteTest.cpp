/*
 * Checks font lookup, font metrics, factory creation and text analysis against the DejaVu test
 * fonts. Font tests walk from the shared factory through the system collection and a family to a
 * font and its face; analyser tests hand in text through STestAnalysis, which also collects the
 * answers. Expected values are either written out here or read from fontTools and hb-shape run as
 * commands, so those tools must be installed. The object from getDWriteTestSwitches outlives a
 * single call, so a test that scripts a refusal must leave the switch as it found it.
 */
#include "Platform/DWrite/DWrite.h"
#include "Platform/Gdi/TestSupport/TestFonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Orvane::Platform;

namespace
{
    // fontconfig reads its configuration once: it must be ours from the start.
    const std::string s_dwriteFonts = Tests::useTestFonts();

    // Takes over one reference and gives it back at the end of the scope, also when a failed
    // ASSERT returns early. It is an aggregate with no copy control: a copy of a filled holder
    // would release the same reference twice. Pass &held.p as an out parameter only while p is
    // null, since overwriting it releases nothing.
    template <class T> struct SHeld
    {
        T* p = nullptr;
        ~SHeld()
        {
            // p stays null when nothing was ever stored, for example when an ASSERT left the test
            // before the creating call.
            if (p != nullptr)
            {
                p->Release();
            }
        }
        T* operator->() const { return p; }
    };

    // Returns a reference that the caller must release, usually by putting it in an SHeld. The
    // cast down from IUnknown relies on having asked for IDWriteFactory's own id. The check is an
    // EXPECT because googletest's ASSERT macros work only in functions that return void.
    IDWriteFactory* sharedFactory()
    {
        IUnknown* unknown = nullptr;
        EXPECT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IDWriteFactory::s_iid, &unknown), TResult::Ok);
        return static_cast<IDWriteFactory*>(unknown);
    }

    // Returns the family's best match as a reference the caller owns. The factory, collection and
    // family are released on return, so the font has to stay usable without these references. Mind
    // the order: style comes before stretch here, but GetFirstMatchingFont takes stretch before
    // style.
    IDWriteFont* dejaVuFont(DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style, DWRITE_FONT_STRETCH stretch)
    {
        SHeld<IDWriteFactory> factory{sharedFactory()};
        SHeld<IDWriteFontCollection> collection;
        EXPECT_EQ(factory->GetSystemFontCollection(&collection.p, false), TResult::Ok);
        std::uint32_t index = 0;
        bool exists = false;
        // The lower-case name is deliberate input: the lookup has to ignore case, as the properly
        // cased "DejaVu Sans" is looked up elsewhere too.
        EXPECT_EQ(collection->FindFamilyName(u"dejavu sans", &index, &exists), TResult::Ok);
        EXPECT_TRUE(exists);
        SHeld<IDWriteFontFamily> family;
        EXPECT_EQ(collection->GetFontFamily(index, &family.p), TResult::Ok);
        IDWriteFont* font = nullptr;
        EXPECT_EQ(family->GetFirstMatchingFont(weight, stretch, style, &font), TResult::Ok);
        return font;
    }

    // A source over a fixed text and a sink that records every answer.
    struct STestAnalysis final : IDWriteTextAnalysisSource, IDWriteTextAnalysisSink
    {
        // The callbacks hand out pointers into this string, so set it before an analysis and leave
        // it alone until the call returns.
        std::u16string text;
        DWRITE_READING_DIRECTION direction = DWRITE_READING_DIRECTION_LEFT_TO_RIGHT;
        // Indexed by text position and resized by each report, unlike the two lists below, which
        // only grow. Clear those before a second run of the same kind, or its answers land behind
        // the old ones.
        std::vector<DWRITE_LINE_BREAKPOINT> breakpoints;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t, DWRITE_SCRIPT_SHAPES>> scripts;
        std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> levels;

        TResult QueryInterface(const IID&, void**) override { return TResult::NoInterface; }
        // The count is constant because the object lives on the test's stack; references never
        // decide its lifetime.
        std::uint32_t AddRef() override { return 1; }
        std::uint32_t Release() override { return 1; }
        // Gives all the remaining text as one block, so an analyser needs a single call from its
        // start position. With 9 units, position 3 yields a pointer to the fourth unit and length
        // 6; position 9 or beyond yields null and 0, which is still Ok.
        TResult GetTextAtPosition(std::uint32_t position, const char16_t** out, std::uint32_t* length) override
        {
            *out = position < text.size() ? text.data() + position : nullptr;
            *length = position < text.size() ? static_cast<std::uint32_t>(text.size() - position) : 0;
            return TResult::Ok;
        }
        // The block starts at the beginning of the text and ends just before position, so its
        // length equals position. At position 0 the length is 0 although the pointer is not null.
        TResult GetTextBeforePosition(std::uint32_t position, const char16_t** out, std::uint32_t* length) override
        {
            *out = text.data();
            *length = position;
            return TResult::Ok;
        }
        DWRITE_READING_DIRECTION GetParagraphReadingDirection() override { return direction; }
        // One locale covers everything from position to the end. The subtraction is unsigned, so
        // position must not exceed the text's size or the length wraps round to a huge value.
        TResult GetLocaleName(std::uint32_t position, std::uint32_t* length, const char16_t** locale) override
        {
            *length = static_cast<std::uint32_t>(text.size()) - position;
            *locale = u"en-us";
            return TResult::Ok;
        }
        // Reports a null substitution for the whole rest of the text, under the same limit on
        // position as GetLocaleName.
        TResult GetNumberSubstitution(std::uint32_t position, std::uint32_t* length,
                                      IDWriteNumberSubstitution** substitution) override
        {
            *length = static_cast<std::uint32_t>(text.size()) - position;
            *substitution = nullptr;
            return TResult::Ok;
        }
        TResult SetScriptAnalysis(std::uint32_t position, std::uint32_t length,
                                  const DWRITE_SCRIPT_ANALYSIS* analysis) override
        {
            scripts.emplace_back(position, length, analysis->script, analysis->shapes);
            return TResult::Ok;
        }
        TResult SetLineBreakpoints(std::uint32_t position, std::uint32_t length,
                                   const DWRITE_LINE_BREAKPOINT* points) override
        {
            // The vector ends exactly where the reported range ends. Ranges must therefore arrive
            // in ascending order: a report for 0 to 4 after one for 5 to 8 would cut the later
            // entries off. Positions skipped by a report hold default values.
            breakpoints.resize(position + length);
            std::copy(points, points + length, breakpoints.begin() + position);
            return TResult::Ok;
        }
        TResult SetBidiLevel(std::uint32_t position, std::uint32_t length, std::uint8_t, std::uint8_t resolved) override
        {
            // Only the resolved level is kept; the explicit one is dropped, so the tests say
            // nothing about it.
            levels.emplace_back(position, length, resolved);
            return TResult::Ok;
        }
        TResult SetNumberSubstitution(std::uint32_t, std::uint32_t, IDWriteNumberSubstitution*) override
        {
            return TResult::Ok;
        }
    };

    // Returns a reference the caller must release. The factory reference taken here is already
    // given back by then, so the analyser must not depend on it.
    IDWriteTextAnalyzer* newAnalyzer()
    {
        SHeld<IDWriteFactory> factory{sharedFactory()};
        IDWriteTextAnalyzer* analyzer = nullptr;
        EXPECT_EQ(factory->CreateTextAnalyzer(&analyzer), TResult::Ok);
        return analyzer;
    }

    // Runs the command through the shell and returns what it wrote to standard output. The exit
    // status and standard error are not returned: a command that cannot start or fails gives empty
    // or short output, which is why callers check the parsed result before using it.
    std::string runCommand(const std::string& command)
    {
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[4096];
            std::size_t read = 0;
            while ((read = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            {
                // The buffer has no terminator, so the number of bytes read must be given.
                output.append(buffer, read);
            }
            pclose(pipe);
        }
        return output;
    }
} // namespace

TEST(DWriteFontsTest, FamilyFontsMatchByStretchStyleAndWeight)
{
    SHeld<IDWriteFont> bold{dejaVuFont(700, DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL)};
    EXPECT_EQ(bold->GetWeight(), 700u);
    EXPECT_EQ(bold->GetStyle(), DWRITE_FONT_STYLE_NORMAL);
    EXPECT_EQ(bold->GetStretch(), DWRITE_FONT_STRETCH_NORMAL);
    // DejaVu has oblique faces only: an italic request takes the oblique one.
    SHeld<IDWriteFont> italic{dejaVuFont(400, DWRITE_FONT_STYLE_ITALIC, DWRITE_FONT_STRETCH_NORMAL)};
    EXPECT_EQ(italic->GetStyle(), DWRITE_FONT_STYLE_OBLIQUE);
    EXPECT_EQ(italic->GetWeight(), 400u);
    // No error is expected when the wanted stretch is absent: the request moves to the
    // neighbouring semi-condensed face rather than the normal one.
    SHeld<IDWriteFont> condensed{dejaVuFont(400, DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_CONDENSED)};
    EXPECT_EQ(condensed->GetStretch(), DWRITE_FONT_STRETCH_SEMI_CONDENSED);

    SHeld<IDWriteFactory> factory{sharedFactory()};
    SHeld<IDWriteFontCollection> collection;
    ASSERT_EQ(factory->GetSystemFontCollection(&collection.p, false), TResult::Ok);
    std::uint32_t index = 0;
    // Starts as true so that the false expected below can only come from the call. An unknown
    // family is a normal answer, Ok with exists set to false, not a failure.
    bool exists = true;
    EXPECT_EQ(collection->FindFamilyName(u"No Such Family", &index, &exists), TResult::Ok);
    EXPECT_FALSE(exists);
    ASSERT_EQ(collection->FindFamilyName(u"DejaVu Sans", &index, &exists), TResult::Ok);
    SHeld<IDWriteFontFamily> family;
    ASSERT_EQ(collection->GetFontFamily(index, &family.p), TResult::Ok);
    SHeld<IDWriteFontList> list;
    // The list ranks the family's fonts instead of filtering them, so its count must equal the
    // family's and the best match is at index 0. For 300 the distances are 300 - 200 = 100 and 400
    // - 300 = 100, and the tie goes to the lighter face.
    ASSERT_EQ(family->GetMatchingFonts(300, DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL, &list.p), TResult::Ok);
    EXPECT_EQ(list->GetFontCount(), family->GetFontCount());
    SHeld<IDWriteFont> first;
    ASSERT_EQ(list->GetFont(0, &first.p), TResult::Ok);
    EXPECT_EQ(first->GetWeight(), 200u); // ExtraLight and Book are as far: a light request takes ExtraLight
    IDWriteFont* none = nullptr;
    // Weight 0 is refused as an argument instead of being matched to the nearest face, and the out
    // pointer must be null afterwards.
    EXPECT_EQ(family->GetFirstMatchingFont(0, DWRITE_FONT_STRETCH_NORMAL, DWRITE_FONT_STYLE_NORMAL, &none),
              TResult::InvalidArg);
    EXPECT_EQ(none, nullptr);

    SHeld<IDWriteLocalizedStrings> names;
    ASSERT_EQ(family->GetFamilyNames(&names.p), TResult::Ok);
    ASSERT_EQ(names->FindLocaleName(u"EN-US", &index, &exists), TResult::Ok);
    ASSERT_TRUE(exists);
    std::uint32_t length = 0;
    ASSERT_EQ(names->GetStringLength(index, &length), TResult::Ok);
    // GetStringLength leaves out the terminator, but GetString needs room for it. "DejaVu Sans"
    // has 11 units, so a size of 11 is refused and 12 succeeds.
    std::u16string name(length + 1, u'\0');
    EXPECT_EQ(names->GetString(index, name.data(), length), TResult::NotSufficientBuffer);
    ASSERT_EQ(names->GetString(index, name.data(), length + 1), TResult::Ok);
    // The string was sized with the terminator included, and u16string compares it like any other
    // unit, so the expected value needs one too.
    EXPECT_EQ(name, std::u16string(u"DejaVu Sans") + u'\0');
}

TEST(DWriteFontsTest, CharactersMetricsAndTheFont1View)
{
    SHeld<IDWriteFont> font{dejaVuFont(400, DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL)};
    for (const auto& [codePoint, present] : std::vector<std::pair<std::uint32_t, bool>>{
             {'A', true}, {0x05D0, true}, {0x0627, true}, {0x4E00, false}, {0x10FFFD, false}})
    {
        // Starts with the wrong answer, so a call that returns Ok without writing the result fails
        // the next check.
        bool exists = !present;
        EXPECT_EQ(font->HasCharacter(codePoint, &exists), TResult::Ok);
        EXPECT_EQ(exists, present) << std::hex << codePoint;
    }
    // The tables as fontTools reads them (this OS/2 table has no heights: the glyphs give them).
    SHeld<IDWriteFont1> font1;
    // A successful query hands over a reference of its own, which font1 releases separately from
    // the one font holds.
    ASSERT_EQ(font->QueryInterface(IDWriteFont1::s_iid, reinterpret_cast<void**>(&font1.p)), TResult::Ok);
    DWRITE_FONT_METRICS1 metrics{};
    font1->GetMetrics(&metrics);
    // Prints 16 numbers in exactly the order of the list named ours below; change both together.
    // The tops of the glyphs H and x supply the cap height and x-height. The last number isolates
    // bit 7 of fsSelection as 0 or 1. The script sits inside double quotes for the shell, so its
    // own strings use single quotes.
    const std::string tables = runCommand(
        "/usr/bin/python3 -c \"from fontTools.ttLib import TTFont\n"
        "f = TTFont('" + s_dwriteFonts + "/DejaVuSans.ttf'); o = f['OS/2']; h = f['head']; p = f['post']\n"
        "print(h.unitsPerEm, o.usWinAscent, o.usWinDescent, f['glyf']['H'].yMax, f['glyf']['x'].yMax, p.underlinePosition,"
        " p.underlineThickness, o.yStrikeoutPosition, o.yStrikeoutSize, h.xMin, h.yMax, h.xMax, h.yMin,"
        " o.ySuperscriptYOffset, o.ySubscriptYSize, (o.fsSelection >> 7) & 1)\"");
    // Reading stops at the first word that is not a number, so a missing tool or unexpected text
    // gives a short list instead of wrong values.
    const std::vector<int> read = [&] {
        std::vector<int> values;
        std::istringstream stream(tables);
        for (int value = 0; stream >> value;)
        {
            values.push_back(value);
        }
        return values;
    }();
    // Stops here with the raw output in the message, which tells a tool that did not run from
    // metrics that differ.
    ASSERT_EQ(read.size(), 16u) << tables;
    const std::vector<int> ours = {metrics.designUnitsPerEm,     metrics.ascent,
                                   metrics.descent,              metrics.capHeight,
                                   metrics.xHeight,              metrics.underlinePosition,
                                   metrics.underlineThickness,   metrics.strikethroughPosition,
                                   metrics.strikethroughThickness, metrics.glyphBoxLeft,
                                   metrics.glyphBoxTop,          metrics.glyphBoxRight,
                                   metrics.glyphBoxBottom,       metrics.superscriptPositionY,
                                   metrics.subscriptSizeY,       metrics.hasTypographicMetrics ? 1 : 0};
    EXPECT_EQ(ours, read);
    EXPECT_EQ(metrics.lineGap, 0); // the hhea height is the Windows one

    // The switch would affect later queries too, so it is put back right after the checks. Those
    // are EXPECTs on purpose: a failing ASSERT would leave the test before the reset.
    getDWriteTestSwitches().withoutFont1 = true;
    // A non-null start value shows that a refused query clears the out pointer. It is never
    // dereferenced or released.
    IDWriteFont1* refused = reinterpret_cast<IDWriteFont1*>(1);
    EXPECT_EQ(font->QueryInterface(IDWriteFont1::s_iid, reinterpret_cast<void**>(&refused)), TResult::NoInterface);
    EXPECT_EQ(refused, nullptr);
    getDWriteTestSwitches().withoutFont1 = false;

    SHeld<IDWriteFontFace> face;
    ASSERT_EQ(font->CreateFontFace(&face.p), TResult::Ok);
    // A lower bound, not the font's exact count; it rules out the 0 an entry starts with before
    // its tables are read.
    EXPECT_GT(face->GetGlyphCount(), 5000);
}

TEST(DWriteFactoryTest, SharedFactoryAndScriptedFailure)
{
    SHeld<IDWriteFactory> a{sharedFactory()};
    SHeld<IDWriteFactory> b{sharedFactory()};
    // Two shared requests must yield the same object, each with its own reference to release.
    EXPECT_EQ(a.p, b.p);
    // Scripts the result of the next creation and must be set back to Ok before the request below,
    // which would otherwise report Fail instead of NoInterface. Only EXPECTs stand in between, so
    // the reset is reached even when one fails.
    getDWriteTestSwitches().createFactoryResult = TResult::Fail;
    IUnknown* failedFactory = nullptr;
    EXPECT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IDWriteFactory::s_iid, &failedFactory), TResult::Fail);
    EXPECT_EQ(failedFactory, nullptr);
    getDWriteTestSwitches().createFactoryResult = TResult::Ok;
    IUnknown* other = nullptr;
    // A font face id is valid but is not something the factory implements. Nothing is released, as
    // a refused request hands out no reference.
    EXPECT_EQ(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, IDWriteFontFace::s_iid, &other), TResult::NoInterface);
}

TEST(DWriteAnalyzerTest, LineBreakpointsMarkBreaksWhitespaceAndHyphens)
{
    SHeld<IDWriteTextAnalyzer> analyzer{newAnalyzer()};
    STestAnalysis analysis;
    // The positions used below are a 0, b 1, space 2, c 3, d 4, line separator 5, e 6, soft hyphen
    // 7 and f 8, which makes the 9 units passed to the call.
    analysis.text = u"ab cd\u2028e\u00ADf";
    // The same object serves as the source of the text and as the sink for the answers.
    ASSERT_EQ(analyzer->AnalyzeLineBreakpoints(&analysis, 0, 9, &analysis), TResult::Ok);
    // Must stop the test on a mismatch, because the lookups below index the vector without a
    // bounds check.
    ASSERT_EQ(analysis.breakpoints.size(), 9u);
    const auto after = [&](int i) { return analysis.breakpoints[i].breakConditionAfter; };
    EXPECT_EQ(analysis.breakpoints[0].breakConditionBefore, DWRITE_BREAK_CONDITION_NEUTRAL);
    EXPECT_EQ(after(0), DWRITE_BREAK_CONDITION_MAY_NOT_BREAK);
    EXPECT_EQ(after(1), DWRITE_BREAK_CONDITION_MAY_NOT_BREAK); // no break before the space
    EXPECT_EQ(after(2), DWRITE_BREAK_CONDITION_CAN_BREAK);     // after it
    // The gap between units 2 and 3 is described twice, as after the space and as before c, and
    // both sides must agree.
    EXPECT_EQ(analysis.breakpoints[3].breakConditionBefore, DWRITE_BREAK_CONDITION_CAN_BREAK);
    EXPECT_EQ(after(5), DWRITE_BREAK_CONDITION_MUST_BREAK); // the line separator
    EXPECT_EQ(after(7), DWRITE_BREAK_CONDITION_CAN_BREAK);  // the soft hyphen
    // The end of the text counts as a place where a line can break, although nothing follows the
    // f.
    EXPECT_EQ(after(8), DWRITE_BREAK_CONDITION_CAN_BREAK);
    EXPECT_TRUE(analysis.breakpoints[2].isWhitespace);
    // The line separator is whitespace as well as a forced break.
    EXPECT_TRUE(analysis.breakpoints[5].isWhitespace);
    EXPECT_FALSE(analysis.breakpoints[1].isWhitespace);
    EXPECT_TRUE(analysis.breakpoints[7].isSoftHyphen);
}

TEST(DWriteAnalyzerTest, ScriptsJoinCommonCharactersAndBidiLevelsFollowTheParagraph)
{
    SHeld<IDWriteTextAnalyzer> analyzer{newAnalyzer()};
    STestAnalysis analysis;
    // The units are "(" 0, a 1, b 2, space 3, two Hebrew letters 4 and 5, space 6, 1 and 2 at 7
    // and 8, ")" 9 and the separator 10, so n is 11. The expected runs start at 0, 4 and 10.
    analysis.text = u"(ab \u05D0\u05D1 12)\u2028";
    const auto n = static_cast<std::uint32_t>(analysis.text.size());
    ASSERT_EQ(analyzer->AnalyzeScript(&analysis, 0, n, &analysis), TResult::Ok);
    ASSERT_EQ(analysis.scripts.size(), 3u);
    // "(" joins the Latin after it, " 12)" the Hebrew before it; the separator draws nothing.
    EXPECT_EQ(analysis.scripts[0], std::make_tuple(0u, 4u, std::uint16_t{25}, DWRITE_SCRIPT_SHAPES_DEFAULT));
    EXPECT_EQ(analysis.scripts[1], std::make_tuple(4u, 6u, std::uint16_t{19}, DWRITE_SCRIPT_SHAPES_DEFAULT));
    // Only the start and the shapes of the separator's run are checked; its script number is left
    // open.
    EXPECT_EQ(std::get<0>(analysis.scripts[2]), 10u);
    EXPECT_EQ(std::get<3>(analysis.scripts[2]), DWRITE_SCRIPT_SHAPES_NO_VISUAL);

    analysis.text = u"ab \u05D0\u05D1 cd";
    ASSERT_EQ(analyzer->AnalyzeBidi(&analysis, 0, 8, &analysis), TResult::Ok);
    // Each entry is start, length and level. The Hebrew letters at 3 and 4 get level 1, and the
    // spaces on both sides stay with the paragraph at level 0.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> leftToRight = {{0, 3, 0}, {3, 2, 1}, {5, 3, 0}};
    EXPECT_EQ(analysis.levels, leftToRight);
    // SetBidiLevel appends, so without this the second run's entries would follow those of the
    // first.
    analysis.levels.clear();
    analysis.direction = DWRITE_READING_DIRECTION_RIGHT_TO_LEFT;
    ASSERT_EQ(analyzer->AnalyzeBidi(&analysis, 0, 8, &analysis), TResult::Ok);
    // With a right-to-left paragraph the base level is 1. The spaces at 2 and 5 now join the
    // Hebrew letters in one run of 4, and the Latin pairs rise to level 2.
    const std::vector<std::tuple<std::uint32_t, std::uint32_t, int>> rightToLeft = {
        {0, 2, 2}, {2, 4, 1}, {6, 2, 2}};
    EXPECT_EQ(analysis.levels, rightToLeft);
}

// Glyphs and advances against HarfBuzz's own command-line shaper with the same font and settings.
TEST(DWriteAnalyzerTest, GlyphsAndPlacementsMatchHbShape)
{
    SHeld<IDWriteFont> font{dejaVuFont(400, DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL)};
    SHeld<IDWriteFontFace> face;
    ASSERT_EQ(font->CreateFontFace(&face.p), TResult::Ok);
    SHeld<IDWriteTextAnalyzer> analyzer{newAnalyzer()};
    // One text in two encodings, text for the analyser and utf8 for the command line, plus the
    // settings both shapers need. The two spellings must match, and script and rightToLeft must
    // say the same as options, or the results are not comparable.
    struct SSample
    {
        std::u16string text;
        std::string utf8;
        bool rightToLeft;
        std::uint16_t script;
        const char* options;
    };
    const SSample samples[] = {{u"Wave fi AV", "Wave fi AV", false, 25, "--direction=ltr --script=Latn"},
                               {u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645",
                                "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", true, 2,
                                "--direction=rtl --script=Arab"}};
    for (const SSample& sample : samples)
    {
        // Glyph names are turned off because the pattern below accepts only numeric glyph ids. The
        // text is put in single quotes for the shell, so a sample must not contain one.
        const std::string json = runCommand("hb-shape --no-glyph-names --output-format=json --language=en-us " +
                                            std::string(sample.options) + " " + s_dwriteFonts + "/DejaVuSans.ttf '" +
                                            sample.utf8 + "'");
        std::vector<std::pair<int, int>> expected; // glyph, advance in visual order
        // Captures the glyph id and the horizontal advance. The pattern depends on the order of
        // the keys in hb-shape's JSON; output in another form gives no matches and is caught by
        // the check for an empty list.
        const std::regex entry("\"g\":(\\d+),\"cl\":\\d+,\"dx\":-?\\d+,\"dy\":-?\\d+,\"ax\":(-?\\d+)");
        for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it)
        {
            expected.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
        }
        ASSERT_FALSE(expected.empty()) << "hb-shape gave: " << json;

        const auto n = static_cast<std::uint32_t>(sample.text.size());
        // Clusters and text properties have one entry per UTF-16 unit, glyphs and their properties
        // one per possible glyph. The 64 must be at least the limit passed to GetGlyphs.
        std::vector<std::uint16_t> clusters(n), glyphs(64);
        std::vector<DWRITE_SHAPING_TEXT_PROPERTIES> textProps(n);
        std::vector<DWRITE_SHAPING_GLYPH_PROPERTIES> glyphProps(64);
        const DWRITE_SCRIPT_ANALYSIS script{sample.script, DWRITE_SCRIPT_SHAPES_DEFAULT};
        std::uint32_t count = 0;
        // Too small a buffer is refused, and once more when a test asks for it.
        EXPECT_EQ(analyzer->GetGlyphs(sample.text.data(), n, face.p, false, sample.rightToLeft, &script, u"en-us",
                                      nullptr, nullptr, nullptr, 0, 1, clusters.data(), textProps.data(),
                                      glyphs.data(), glyphProps.data(), &count),
                  TResult::NotSufficientBuffer);
        // Asks for one refusal even though 64 entries are enough. That refusal is used up by the
        // next call, so the identical call after it succeeds and no reset is needed.
        getDWriteTestSwitches().glyphBufferRefusals = 1;
        EXPECT_EQ(analyzer->GetGlyphs(sample.text.data(), n, face.p, false, sample.rightToLeft, &script, u"en-us",
                                      nullptr, nullptr, nullptr, 0, 64, clusters.data(), textProps.data(),
                                      glyphs.data(), glyphProps.data(), &count),
                  TResult::NotSufficientBuffer);
        ASSERT_EQ(analyzer->GetGlyphs(sample.text.data(), n, face.p, false, sample.rightToLeft, &script, u"en-us",
                                      nullptr, nullptr, nullptr, 0, 64, clusters.data(), textProps.data(),
                                      glyphs.data(), glyphProps.data(), &count),
                  TResult::Ok);
        // Sized by the count from the successful call, not by the capacity of 64.
        std::vector<float> advances(count);
        std::vector<DWRITE_GLYPH_OFFSET> offsets(count);
        // Takes the clusters, properties and glyphs just as GetGlyphs left them. With an em size
        // of 2048 the advances are compared with hb-shape's numbers unscaled; another size would
        // need the expected values converted.
        ASSERT_EQ(analyzer->GetGlyphPlacements(sample.text.data(), clusters.data(), textProps.data(), n, glyphs.data(),
                                               glyphProps.data(), count, face.p, 2048.0f, false, sample.rightToLeft,
                                               &script, u"en-us", nullptr, nullptr, 0, advances.data(),
                                               offsets.data()),
                  TResult::Ok);
        // Has to hold before the loop, which indexes expected by count. For right-to-left text the
        // visual list is read backwards: with 9 glyphs, g = 0 is compared with entry 8 and g = 8
        // with entry 0.
        ASSERT_EQ(count, expected.size());
        for (std::uint32_t g = 0; g < count; ++g)
        {
            // Our glyphs are in logical order.
            const auto& [glyph, advance] = expected[sample.rightToLeft ? count - 1 - g : g];
            EXPECT_EQ(glyphs[g], glyph) << g;
            EXPECT_FLOAT_EQ(advances[g], static_cast<float>(advance)) << g;
        }
        // Logical order also means that the cluster map never decreases. Equal neighbours are
        // allowed, since characters merged into one glyph share a cluster.
        for (std::uint32_t i = 1; i < n; ++i)
        {
            EXPECT_LE(clusters[i - 1], clusters[i]);
        }
    }
}

TEST(DWriteAnalyzerTest, FeaturesReachTheShaper)
{
    SHeld<IDWriteFont> font{dejaVuFont(400, DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL)};
    SHeld<IDWriteFontFace> face;
    ASSERT_EQ(font->CreateFontFace(&face.p), TResult::Ok);
    SHeld<IDWriteTextAnalyzer> analyzer{newAnalyzer()};
    const std::u16string text = u"fi";
    const DWRITE_SCRIPT_ANALYSIS script{25, DWRITE_SCRIPT_SHAPES_DEFAULT};
    std::uint16_t clusters[2], glyphs[8];
    DWRITE_SHAPING_TEXT_PROPERTIES textProps[2];
    DWRITE_SHAPING_GLYPH_PROPERTIES glyphProps[8];
    // Shapes "fi" with one feature range covering both characters and returns the glyph count. The
    // arrays are captured by reference, so each call overwrites the clusters and glyphs of the one
    // before.
    const auto shapeWithLiga = [&](std::uint32_t on) {
        DWRITE_FONT_FEATURE liga{makeFeatureTag('l', 'i', 'g', 'a'), on};
        DWRITE_TYPOGRAPHIC_FEATURES features{&liga, 1};
        const DWRITE_TYPOGRAPHIC_FEATURES* ranges[] = {&features};
        const std::uint32_t lengths[] = {2};
        std::uint32_t count = 0;
        EXPECT_EQ(analyzer->GetGlyphs(text.data(), 2, face.p, false, false, &script, u"en-us", nullptr, ranges,
                                      lengths, 1, 8, clusters, textProps, glyphs, glyphProps, &count),
                  TResult::Ok);
        return count;
    };
    EXPECT_EQ(shapeWithLiga(1), 1u);
    // Must be checked before the next call, which refills the array.
    EXPECT_EQ(clusters[1], 0); // both characters in the ligature's cluster
    // With the feature off each letter keeps its own glyph. The count changing from 1 to 2 shows
    // that the setting itself was passed on, not just a default.
    EXPECT_EQ(shapeWithLiga(0), 2u);
}
