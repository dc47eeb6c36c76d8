/*
 * Builds the noise tables once at start-up, then runs each fuzzer input as a height program.
 */
#include "HeightProgramInput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Orvane::Engine::initNoiseTables();
    Orvane::Engine::initRandomNoiseImage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runHeightProgramInput(data, size);
    return 0;
}
