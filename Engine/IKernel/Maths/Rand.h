#pragma once

#include <cstddef>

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
}
