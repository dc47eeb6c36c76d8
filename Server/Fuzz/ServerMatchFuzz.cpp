/*
 * Builds one game server before the first input, then runs each input against it.
 */
#include "ServerMatchInput.h"

namespace
{
    Orvane::Engine::Fuzzing::SServerMatchWorld* s_world = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never deleted, so its destructor's leaveAll does not run.
    s_world = new Orvane::Engine::Fuzzing::SServerMatchWorld;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runServerMatchInput(*s_world, data, size);
    return 0;
}
