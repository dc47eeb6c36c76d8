#pragma once
// What the data tools share: writing a stream's bytes to a file of the data folder.

#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CArray.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace Orvane::Engine::Tools
{
    // Makes the file's folders; false (with a message) when the file cannot be written.
    inline bool save(CMemoryStream& stream, const std::filesystem::path& path)
    {
        std::filesystem::create_directories(path.parent_path());
        const CArray<char> bytes = stream.copyData();
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.getData(), static_cast<std::streamsize>(bytes.getSize()));
        if (!file)
        {
            std::fprintf(stderr, "Cannot write '%s'\n", path.c_str());
            return false;
        }
        return true;
    }
} // namespace Orvane::Engine::Tools
