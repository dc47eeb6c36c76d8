// Itemisation and line layout of a long paragraph against one raw HarfBuzz shaping of the same text.

#include "IGUI/New/Text/CRectGlyphLayoutShape.h"
#include "IGUI/New/Text/CStringGlyphTextSource.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFactory.h"
#include "IGUI/New/Text/Windows/CDirectWriteGlyphFormatter.h"
#include "IGUI/New/Text/Windows/CDirectWriteUtil.h"

#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>

using namespace Orvane::Engine;

namespace GlyphLayoutBenchmarkDetail
{
    // Builds the text that both benchmarks shape, so that their times can be compared. The
    // sentence has 80 characters, so 125 copies give exactly 10000; the resize holds that length
    // should the sentence change.
    std::u16string paragraphText()
    {
        const std::u16string words = u"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. ";
        std::u16string text;
        while (text.size() < 10000)
        {
            text += words;
        }
        text.resize(10000);
        return text;
    }

    // DejaVu Sans from the Debian package, as the system's fontconfig lists it.
    const char* const s_fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
} // namespace GlyphLayoutBenchmarkDetail

// Only itemisation and layout are timed. The factory, font, text source and formatter are created
// once, before the loop.
static void BM_GlyphItemizeAndLayout(benchmark::State& state)
{
    CRefPtr<CGlyphFactory> factory = createGlyphFactory();
    CRefPtr<CGlyphFontFamily> family = factory->getSystemFontCollection()->findFamily(u"DejaVu Sans");
    if (!family)
    {
        // After SkipWithError the function must return without entering the timing loop.
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    SGlyphParagraphProperties paragraph;
    paragraph.defaultFont = family->getFirstMatchingFont(400, TFontStyle::Normal, TFontStretch::Normal);
    paragraph.fontEmSize = 16.0f;
    const std::u16string text = GlyphLayoutBenchmarkDetail::paragraphText();
    CUtf16String string(text.c_str());
    CStringGlyphTextSource source(string);
    // A single span with the paragraph's own font and size covers the whole text, so no change of
    // format adds runs.
    SGlyphRunProperties span;
    span.font = paragraph.defaultFont;
    span.textLength = static_cast<std::uint32_t>(text.size());
    span.fontEmSize = 16.0f;
    CRefPtr<CGlyphFormatter> formatter = factory->createFormatter();
    std::uint32_t lines = 0;
    for (auto _ : state)
    {
        CRefPtr<CGlyphItemizedRuns> runs = formatter->itemize(source, &span, 1, paragraph, u"en-us");
        // Lines break at a width of 600, while the height of a million is large enough not to cut
        // the text short.
        CRectGlyphLayoutShape shape(0.0f, 0.0f, 600.0f, 1.0e6f);
        CRefPtr<CGlyphParagraph> laidOut;
        formatter->layout(source, *runs, paragraph, shape, laidOut);
        lines = laidOut ? laidOut->getLineCount() : 0;
        benchmark::DoNotOptimize(laidOut.get());
    }
    // The line count of the last pass; 0 would reveal that no paragraph was produced.
    state.counters["lines"] = lines;
}
BENCHMARK(BM_GlyphItemizeAndLayout)->Unit(benchmark::kMillisecond);

// The baseline: the same characters shaped in one call, without itemisation or line breaking.
static void BM_RawHarfBuzzShape(benchmark::State& state)
{
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(GlyphLayoutBenchmarkDetail::s_fontFile);
    if (blob == nullptr)
    {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    CRefPtr<CDirectWriteFontFeatures> features;
    // Takes the features of a default typography from the engine's own conversion, so that the
    // baseline doesn't save time by shaping with fewer.
    CDirectWriteUtil::toFontFeatures(SGlyphTypography{}, features);
    hb_feature_t hbFeatures[CDirectWriteFontFeatures::Count];
    for (std::uint32_t i = 0; i < CDirectWriteFontFeatures::Count; ++i)
    {
        // DirectWrite keeps a tag's first letter in the lowest byte and HarfBuzz in the highest,
        // so the bytes are turned round: "kern" is 0x6E72656B here and becomes 0x6B65726E.
        const std::uint32_t tag = features->m_features[i].nameTag;
        hbFeatures[i] = hb_feature_t{HB_TAG(tag & 0xFF, (tag >> 8) & 0xFF, (tag >> 16) & 0xFF, tag >> 24),
                                     features->m_features[i].parameter, HB_FEATURE_GLOBAL_START,
                                     HB_FEATURE_GLOBAL_END};
    }
    const std::u16string text = GlyphLayoutBenchmarkDetail::paragraphText();
    hb_buffer_t* buffer = hb_buffer_create();
    for (auto _ : state)
    {
        // Shaping replaces the characters with glyphs, so the buffer is refilled on each pass.
        // Clearing also resets direction, script and language, which is why they are set again
        // inside the loop.
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()),
                            static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
        hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, HB_SCRIPT_LATIN);
        hb_buffer_set_language(buffer, hb_language_from_string("en-us", -1));
        hb_shape(font, buffer, hbFeatures, CDirectWriteFontFeatures::Count);
        benchmark::DoNotOptimize(hb_buffer_get_length(buffer));
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}
BENCHMARK(BM_RawHarfBuzzShape)->Unit(benchmark::kMillisecond);
