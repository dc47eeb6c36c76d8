#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    // The 124-byte header of a DDS file (after the magic number), all words little-endian.
    struct SDDSHeader
    {
        uint32_t m_size = 0;
        uint32_t m_flags = 0;
        uint32_t m_height = 0;
        uint32_t m_width = 0;
        uint32_t m_pitchOrLinearSize = 0;
        uint32_t m_depth = 0;
        uint32_t m_mipCount = 0;
        uint32_t m_reserved[11] = {};
        // Pixel format.
        uint32_t m_formatSize = 0;
        uint32_t m_formatFlags = 0;
        uint32_t m_fourCC = 0;
        uint32_t m_bitCount = 0;
        uint32_t m_redMask = 0;
        uint32_t m_greenMask = 0;
        uint32_t m_blueMask = 0;
        uint32_t m_alphaMask = 0;
        uint32_t m_caps = 0;
        uint32_t m_caps2 = 0;
        uint32_t m_caps3 = 0;
        uint32_t m_caps4 = 0;
        uint32_t m_reserved2 = 0;
    };

    // The 20-byte extension that follows the header when the FourCC is "DX10".
    struct SDDSHeaderDX10
    {
        uint32_t m_format = 0;
        uint32_t m_resourceDimension = 0;
        uint32_t m_miscFlags = 0;
        uint32_t m_arraySize = 0;
        uint32_t m_miscFlags2 = 0;
    };

    static_assert(sizeof(SDDSHeader) == 124 && sizeof(SDDSHeaderDX10) == 20, "DDS records have fixed sizes");
} // namespace Orvane::Engine
