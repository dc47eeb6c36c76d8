#pragma once
// The kept inputs of a fuzz target, replayed by its module's tests.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    // Runs every file of the folder through run(bytes, size, name); answers how many there were.
    template <typename TRun> std::size_t replayCorpus(const std::filesystem::path& folder, TRun run)
    {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            std::ifstream file(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            run(bytes.data(), bytes.size(), entry.path().filename().string());
            ++count;
        }
        return count;
    }
} // namespace Orvane::Engine::Testing
