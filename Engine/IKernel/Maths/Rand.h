#pragma once

namespace Orvane::Engine
{
    // The engine's pseudo-random sequence: the classic linear congruential generator of the
    // Windows C runtime, 15-bit results, one state per thread starting at seed 1. Noise tables,
    // drawn names and random ranges depend on this exact sequence, so the engine never calls
    // the C library's rand.
    constexpr int RAND_MAXIMUM = 0x7fff;

    void srand(unsigned int seed);
    int rand();
}
