#pragma once
// The libFuzzer entries of one game list target: include after naming its reader in ORVANE_GAME_LIST_READER.

#include "GameListInput.h"

namespace
{
    Orvane::Engine::Fuzzing::SGameListWorld* s_world = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_world = new Orvane::Engine::Fuzzing::SGameListWorld;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::ORVANE_GAME_LIST_READER(*s_world, data, size);
    return 0;
}
