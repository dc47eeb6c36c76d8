// Building name tags from names already registered, beside std::hash and std::unordered_map over the
// same strings.
#include "IKernel/Types/CNameTag.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Names shaped like the engine's: dotted, mixed case, 12 to 30 characters.
    const std::vector<std::string>& names()
    {
        // Built on first use and then shared by the benchmark threads; initialisation of a
        // function's static is thread-safe, so concurrent first calls are fine.
        static const std::vector<std::string> list = []
        {
            const char* const heads[] = {"Weapon", "Ship", "Hud", "Material", "Sound", "Input", "Entity", "Physics"};
            const char* const tails[] = {"Fire", "Thrust", "Indicator", "Diffuse", "Explosion", "MoveForward", "Spawn",
                                         "Collision"};
            std::vector<std::string> result;
            for (int i = 0; i < 1024; ++i)
            {
                // The head changes with each i and the tail every eighth: i = 9 gives
                // "Ship.Thrust.Slot9". The slot number keeps the 1024 names distinct.
                result.push_back(std::string(heads[i % 8]) + "." + tails[(i / 8) % 8] + ".Slot" + std::to_string(i));
            }
            return result;
        }();
        return list;
    }

    void BM_NameTagFromRegisteredName(benchmark::State& state)
    {
        const std::vector<std::string>& list = names();
        // Untimed first pass, so that the timed loop meets names that have been through the
        // constructor once already.
        for (const std::string& name : list)
        {
            CNameTag tag(name.c_str());
            benchmark::DoNotOptimize(tag);
        }
        std::size_t next = 0;
        for (auto _ : state)
        {
            CNameTag tag(list[next].c_str());
            benchmark::DoNotOptimize(tag);
            // Wraps from 1023 to 0. The mask works because the list holds exactly 1024 names, a
            // power of two; change both together.
            next = (next + 1) & 1023;
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_NameTagFromRegisteredName)->ThreadRange(1, 8)->UseRealTime();

    void BM_UnorderedMapLookup(benchmark::State& state)
    {
        const std::vector<std::string>& list = names();
        // The keys are views into the strings of names(), which is static and so outlives the map.
        std::unordered_map<std::string_view, std::uint32_t> map;
        for (const std::string& name : list)
        {
            map.emplace(name, static_cast<std::uint32_t>(std::hash<std::string_view>()(name)));
        }
        std::size_t next = 0;
        for (auto _ : state)
        {
            const char* text = list[next].c_str();
            // The view is made from a bare pointer, so the string's length is measured inside the
            // timed loop, as a caller holding a C string would pay for it.
            auto found = map.find(std::string_view(text));
            benchmark::DoNotOptimize(found);
            next = (next + 1) & 1023;
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_UnorderedMapLookup)->ThreadRange(1, 8)->UseRealTime();
} // namespace
