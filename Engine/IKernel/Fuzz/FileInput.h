#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace Orvane::Engine::Fuzzing
{
    // Readers that take a path get the input as a file of its own.
    inline bool writeInputFile(const std::string& path, const std::uint8_t* data, std::size_t size)
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
        {
            return false;
        }
        const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written;
    }
} // namespace Orvane::Engine::Fuzzing
