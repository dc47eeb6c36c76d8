#pragma once
// The libFuzzer entries of one scene file target: include after naming its reader in ORVANE_SCENE_FILE_READER.

#include "SceneFileInput.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"

namespace
{
    // A scene without renderer, kept for the whole run.
    struct SHeadlessScene
    {
        SHeadlessScene() { Orvane::Engine::CNameManager::install(); }
        Orvane::Engine::CEntityManager entities{1};
        Orvane::Engine::CRefPtr<Orvane::Engine::CScene> scene = Orvane::Engine::CRefPtr<Orvane::Engine::CScene>::adopt(
            new Orvane::Engine::CScene(Orvane::Engine::CNameTag(), nullptr, &entities));
    };

    SHeadlessScene* s_scene = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_scene = new SHeadlessScene;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::ORVANE_SCENE_FILE_READER(*s_scene->scene, data, size);
    return 0;
}
