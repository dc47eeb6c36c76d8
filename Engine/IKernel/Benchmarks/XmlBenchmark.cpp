// Loading XML into the engine's tree beside tinyxml2's own parse of the same text, in the same program.
#include "IKernel/Resources/CXML.h"

#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <string>

using namespace Orvane::Engine;

namespace
{
    // About 20 MiB shaped like the engine's data files: nested definitions, a few attributes each,
    // short text values.
    const std::string& largeDocument()
    {
        // Built once and reused by both parsers, so they read identical text and the building
        // stays out of the timed loops.
        static const std::string text = []
        {
            std::string result = "<?xml version=\"1.0\"?>\n<Definitions>\n";
            // The size is tested before each definition, so the text ends slightly above 20 MiB,
            // with its last element complete.
            for (int i = 0; result.size() < 20u * 1024 * 1024; ++i)
            {
                // The remainders vary the values without randomness: i = 100 gives Laser100 with
                // damage 3.5, range 1100, event fire_9 and Z 2.
                result += "  <Weapon Name=\"Laser" + std::to_string(i) + "\" Damage=\"" + std::to_string(i % 97) +
                          ".5\" Enabled=\"true\">\n";
                result += "    <Range>" + std::to_string(1000 + i % 500) + "</Range>\n";
                result += "    <Sound Event=\"fire_" + std::to_string(i % 13) + "\" Volume=\"0.8\"/>\n";
                result += "    <Offset X=\"1.25\" Y=\"-0.5\" Z=\"" + std::to_string(i % 7) + "\"/>\n";
                result += "    <!-- muzzle flash -->\n    <Effect>flash &amp; smoke</Effect>\n  </Weapon>\n";
            }
            result += "</Definitions>\n";
            return result;
        }();
        return text;
    }

    // One element with count attributes of different names: a count of 2 gives <Table a0="0"
    // a1="1"/>. It isolates the cost of attributes from that of nesting.
    std::string manyAttributes(int count)
    {
        std::string text = "<Table";
        for (int i = 0; i < count; ++i)
        {
            text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        }
        return text + "/>";
    }

    void parseWithTinyXml2(benchmark::State& state, const std::string& text)
    {
        for (auto _ : state)
        {
            // The document is made and destroyed within the iteration, so freeing the tree counts
            // as well. Entities are processed and whitespace is kept, which makes the parser do
            // that work too.
            tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
            document.Parse(text.data(), text.size());
            benchmark::DoNotOptimize(document.FirstChild());
        }
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    }

    void loadWithCXML(benchmark::State& state, const std::string& text)
    {
        for (auto _ : state)
        {
            // Like the tinyxml2 loop, this includes building and destroying the tree. The length
            // is narrowed to 32 bits, so a text must stay below 4 GiB.
            CXML document(text.data(), static_cast<std::uint32_t>(text.size()));
            benchmark::DoNotOptimize(document.getRoot());
        }
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    }

    void BM_TinyXml2Parse20MiB(benchmark::State& state) { parseWithTinyXml2(state, largeDocument()); }
    void BM_CXMLLoad20MiB(benchmark::State& state) { loadWithCXML(state, largeDocument()); }
    BENCHMARK(BM_TinyXml2Parse20MiB)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_CXMLLoad20MiB)->Unit(benchmark::kMillisecond);

    void BM_TinyXml2ParseAttributes(benchmark::State& state)
    {
        // The text is built before the call and lives until it returns, so it is outside the
        // timing.
        parseWithTinyXml2(state, manyAttributes(static_cast<int>(state.range(0))));
    }
    void BM_CXMLLoadAttributes(benchmark::State& state)
    {
        loadWithCXML(state, manyAttributes(static_cast<int>(state.range(0))));
    }
    // The count grows fourfold per step: a linear parser takes about four times as long each time,
    // one that compares each new attribute with the earlier ones about sixteen times.
    BENCHMARK(BM_TinyXml2ParseAttributes)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
    BENCHMARK(BM_CXMLLoadAttributes)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);
} // namespace
