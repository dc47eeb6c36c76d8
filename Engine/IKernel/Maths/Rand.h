#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine
{
    // The engine's pseudo-random sequence: the classic linear congruential generator of the
    // Windows C runtime, 15-bit results, one state per thread starting at seed 1. Noise tables,
    // drawn names and random ranges depend on this exact sequence, so the engine never calls
    // the C library's rand.
    constexpr int RAND_MAXIMUM = 0x7fff;

    void srand(unsigned int seed);
    int rand();
    // out[i] = rand() % 256 for i = 0 .. count - 1, the sequence moving on as those calls would move it.
    void randBytes(unsigned char* out, std::size_t count);
    // Uniform in 0 .. n from two rand() calls (30 bits); 0 when n + 1 is 0 or negative, so an empty range
    // never divides by zero.
    std::uint32_t randomUInt(std::int32_t n);
}
