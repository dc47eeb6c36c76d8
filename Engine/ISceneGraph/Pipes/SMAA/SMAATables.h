#pragma once
// The lookup tables of the morphological anti-aliasing passes, made by make_smaa_tables.py beside this file.

#include <cstdint>

namespace Orvane::Engine::SMAATables
{
    // 64 x 16 texels of one byte, row after row.
    const std::uint8_t* search();
    // 160 x 560 texels of two bytes (red, green), row after row.
    const std::uint8_t* area();
} // namespace Orvane::Engine::SMAATables
