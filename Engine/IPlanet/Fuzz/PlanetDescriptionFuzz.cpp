#include "PlanetDescriptionInput.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "ISceneGraph/CScene.h"

namespace
{
    // A scene without renderer and its planet manager, kept for the whole run: planets go with each input.
    struct SHeadlessPlanets
    {
        // Ring field maps are images.
        Orvane::Engine::CImageManager images;
        Orvane::Engine::CEntityManager entities{1};
        Orvane::Engine::CRefPtr<Orvane::Engine::CScene> scene = Orvane::Engine::CRefPtr<Orvane::Engine::CScene>::adopt(
            new Orvane::Engine::CScene(Orvane::Engine::CNameTag(), nullptr, &entities));
        Orvane::Engine::CRefPtr<Orvane::Engine::CPlanetManager> manager =
            Orvane::Engine::CRefPtr<Orvane::Engine::CPlanetManager>::adopt(
                new Orvane::Engine::CPlanetManager(scene.get(), nullptr, false));
    };

    SHeadlessPlanets* s_planets = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_planets = new SHeadlessPlanets;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Orvane::Engine::Fuzzing::runPlanetDescriptionInput(*s_planets->manager, data, size);
    return 0;
}
