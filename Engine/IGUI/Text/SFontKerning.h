#pragma once

#include "IKernel/Types/CArray.h"
#include "Platform/Gdi/GdiTypes.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A GDI font's kerning pairs (sorted by first code) and, per first code, the index of its first pair.
    struct SFontKerning
    {
        CArray<Orvane::Platform::SKerningPair> m_pairs;
        CArray<unsigned int> m_index;

        // Reads the pairs of the font selected into the context.
        void read(Orvane::Platform::HDC context);
        // The amount between code and the next code unit; 0 without a pair (and at the end of a text).
        float amount(std::uint32_t code, std::uint32_t next) const;
    };
} // namespace Orvane::Engine
