#pragma once

#include <cstddef>

namespace Orvane::Engine
{
    // The engine names a source file by its path under its module folder, without extension
    // ("Types/CArray"), so that messages and logs read the same wherever the tree is checked out.
    template <std::size_t N>
    struct SSourceFileName
    {
        char text[N] = {};
    };

    namespace Detail
    {
        // constexpr, not consteval: clang 14 rejects a consteval call on a parameter of the enclosing
        // consteval function; they only run inside makeSourceFileName, so still at compile time.
        template <std::size_t N>
        constexpr std::size_t findAfter(const char (&path)[N], const char* marker)
        {
            // Returns the index just after the last "<marker>/" that starts the path or follows a
            // separator, or N when absent. Paths may come relative (a prefix map removed the root).
            std::size_t markerLength = 0;
            while (marker[markerLength] != 0)
            {
                ++markerLength;
            }
            std::size_t found = N;
            for (std::size_t i = 0; i < N; ++i)
            {
                std::size_t begin = 0;
                if (path[i] == '/' || path[i] == '\\')
                {
                    begin = i + 1;
                }
                else if (i != 0)
                {
                    continue;
                }
                if (begin + markerLength >= N)
                {
                    break;
                }
                bool match = true;
                for (std::size_t k = 0; k < markerLength && match; ++k)
                {
                    match = path[begin + k] == marker[k];
                }
                if (match && (path[begin + markerLength] == '/' || path[begin + markerLength] == '\\'))
                {
                    found = begin + markerLength + 1;
                }
            }
            return found;
        }

        template <std::size_t N>
        constexpr std::size_t skipComponent(const char (&path)[N], std::size_t start)
        {
            for (std::size_t i = start; i < N && path[i] != 0; ++i)
            {
                if (path[i] == '/' || path[i] == '\\')
                {
                    return i + 1;
                }
            }
            return start;
        }
    }

    template <std::size_t N>
    consteval SSourceFileName<N> makeSourceFileName(const char (&path)[N])
    {
        std::size_t start = N;
        // Engine/<Module>/... and Platform/<Service>/... drop the module folder too.
        std::size_t engine = Detail::findAfter(path, "Engine");
        std::size_t platform = Detail::findAfter(path, "Platform");
        std::size_t common = Detail::findAfter(path, "Common");
        std::size_t client = Detail::findAfter(path, "Client");
        if (engine != N)
        {
            start = Detail::skipComponent(path, engine);
        }
        else if (platform != N)
        {
            start = Detail::skipComponent(path, platform);
        }
        else if (common != N)
        {
            start = common;
        }
        else if (client != N)
        {
            start = client;
        }
        else
        {
            start = 0;
            for (std::size_t i = 0; i < N && path[i] != 0; ++i)
            {
                if (path[i] == '/' || path[i] == '\\')
                {
                    start = i + 1;
                }
            }
        }

        std::size_t end = start;
        while (end < N && path[end] != 0)
        {
            ++end;
        }
        for (std::size_t i = end; i > start; --i)
        {
            if (path[i - 1] == '.')
            {
                end = i - 1;
                break;
            }
            if (path[i - 1] == '/' || path[i - 1] == '\\')
            {
                break;
            }
        }

        SSourceFileName<N> result;
        std::size_t out = 0;
        for (std::size_t i = start; i < end; ++i)
        {
            result.text[out++] = path[i] == '\\' ? '/' : path[i];
        }
        result.text[out] = 0;
        return result;
    }
}

// The module-relative name of the current source file as a C string with static storage.
#define ORVANE_SOURCE_FILE                                                                                             \
    ([]() -> const char* {                                                                                             \
        static constexpr auto sourceFileName = ::Orvane::Engine::makeSourceFileName(__FILE__);                         \
        return sourceFileName.text;                                                                                    \
    }())
