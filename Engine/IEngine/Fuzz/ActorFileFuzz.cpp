/*
 * Feeds each fuzz input to one actor file world, built before the first input and reused for the
 * whole run.
 */
#include "ActorFileInput.h"

namespace
{
    Orvane::Engine::Fuzzing::CActorFileWorld* s_world = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_world = new Orvane::Engine::Fuzzing::CActorFileWorld;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    s_world->run(data, size);
    return 0;
}
