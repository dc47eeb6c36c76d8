// Ranking 1,000,000 float keys: the radix sorter against std::sort of indices by key.
#include "IKernel/Maths/CRadixSorter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Shared by the key generator, the buffer sizes and the item counts, so the three benchmarks
    // work on the same amount of data.
    constexpr std::uint32_t RadixBenchKeyCount = 1000000;

    const std::vector<float>& radixBenchKeys()
    {
        static const std::vector<float> keys = [] {
            std::vector<float> k(RadixBenchKeyCount);
            // The constant seed gives the same keys in each run, so that the sorts are compared on
            // identical input.
            std::mt19937 random(3);
            std::uniform_real_distribution<float> depth(-5000.0f, 5000.0f);
            for (float& v : k)
            {
                v = depth(random);
            }
            return k;
        }();
        return keys;
    }

    void BM_RadixSortRanks(benchmark::State& state)
    {
        const std::vector<float>& keys = radixBenchKeys();
        CRadixSorter sorter;
        for (auto _ : state)
        {
            // Both calls are inside the timed loop, so the figure includes whatever preparing the
            // sorter costs for each sort.
            sorter.reset(RadixBenchKeyCount);
            sorter.sort(keys.data());
            benchmark::DoNotOptimize(sorter.getRanks().getData());
        }
        state.SetItemsProcessed(state.iterations() * RadixBenchKeyCount);
    }
    BENCHMARK(BM_RadixSortRanks)->Unit(benchmark::kMillisecond);

    void BM_StdSortRanks(benchmark::State& state)
    {
        const std::vector<float>& keys = radixBenchKeys();
        std::vector<std::uint32_t> ranks(RadixBenchKeyCount);
        for (auto _ : state)
        {
            // Restores the order 0, 1, 2 and so on. Without it, later iterations would sort ranks
            // that are already in order.
            std::iota(ranks.begin(), ranks.end(), 0u);
            // Moves indices, not keys: for keys {3, 1, 2} the ranks become {1, 2, 0}. std::sort is
            // not stable, so equal keys may come out in either order.
            std::sort(ranks.begin(), ranks.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
            benchmark::DoNotOptimize(ranks.data());
        }
        state.SetItemsProcessed(state.iterations() * RadixBenchKeyCount);
    }
    BENCHMARK(BM_StdSortRanks)->Unit(benchmark::kMillisecond);

    void BM_StdSortFloats(benchmark::State& state)
    {
        const std::vector<float>& keys = radixBenchKeys();
        std::vector<float> copy;
        for (auto _ : state)
        {
            // The copy is timed along with the sort. It is needed because the shared keys must
            // stay unsorted, and after the first iteration it reuses the vector's storage.
            copy = keys;
            std::sort(copy.begin(), copy.end());
            benchmark::DoNotOptimize(copy.data());
        }
        state.SetItemsProcessed(state.iterations() * RadixBenchKeyCount);
    }
    BENCHMARK(BM_StdSortFloats)->Unit(benchmark::kMillisecond);
}
