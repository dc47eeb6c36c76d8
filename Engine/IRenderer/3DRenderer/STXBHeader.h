#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The fixed head of a TXB texture file (little-endian), before the data size and the pixel data.
    struct STXBHeader
    {
        static constexpr std::uint32_t FileSize = 52;

        char m_magic[3] = {'T', 'X', 'B'};
        char m_version = '1';
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
        std::uint32_t m_depth = 0;
        std::uint32_t m_arraySize = 0;
        // 0: 2D, the only kind read.
        std::uint32_t m_kind = 0;
        std::uint32_t m_mipCount = 0;
        std::uint32_t m_format = 0;
        std::uint32_t m_filter = 0;
        // Stored V, W, U in the file.
        std::uint32_t m_addressV = 0;
        std::uint32_t m_addressW = 0;
        std::uint32_t m_addressU = 0;
        float m_maxAnisotropy = 0.0f;
    };
} // namespace Orvane::Engine
