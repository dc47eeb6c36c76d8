/*
 * Plays each libFuzzer input through runClientReplayInput on one SClientDispatchWorld, made before
 * the first input and kept for the whole process.
 */
#include "ClientDispatchInput.h"

namespace
{
    Orvane::Engine::Fuzzing::SClientDispatchWorld* s_replayWorld = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_replayWorld = new Orvane::Engine::Fuzzing::SClientDispatchWorld;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runClientReplayInput(*s_replayWorld, data, size);
    return 0;
}
