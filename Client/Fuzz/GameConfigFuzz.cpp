// The configuration's Game node as the engine main (CApplication::logUnloadableGame, CApplication::loadGames)
// and the client's start-up (CClient::readGameConfig) walk it.
#include "GameConfigInput.h"

namespace
{
    Orvane::Engine::Fuzzing::SGameConfigWorld* s_world = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_world = new Orvane::Engine::Fuzzing::SGameConfigWorld;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runGameConfigInput(*s_world, data, size);
    return 0;
}
