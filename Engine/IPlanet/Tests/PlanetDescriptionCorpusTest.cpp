// Every kept input of the planet description fuzzer still loads or is refused in order: headless as the fuzzer
// runs them, and once more on the stand-in renderer with a fluid pipe under the planet manager.
#include "IPlanet/Fuzz/PlanetDescriptionInput.h"
#include "PlanetDrawFixture.h"

#include "IKernel/Entities/CEntityManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Pipes/CNodePipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/Fluids/CFluidPipe.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace PlanetDescriptionCorpusDetail
    {
        // Runs every kept input on a planet manager of a scene on the renderer (none: headless).
        std::size_t replayCorpus(C3DRenderer* renderer)
        {
            const std::filesystem::path folder =
                std::filesystem::path(ORVANE_TEST_DIR) / ".." / "Fuzz" / "Corpus" / "PlanetDescriptionFuzz";
            CEntityManager entities(1);
            auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer, &entities));
            CRefPtr<CNodePipe> root;
            if (renderer != nullptr)
            {
                scene->getPipeManager()->createNodePipe(root, CNameTag());
                CRefPtr<CFluidPipe> fluid;
                scene->getPipeManager()->createFluidPipe(fluid, CNameTag());
                root->addChild(fluid.get());
            }
            auto manager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(scene.get(), root.get(), false));
            std::size_t count = 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
            {
                std::ifstream file(entry.path(), std::ios::binary);
                const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
                SCOPED_TRACE(entry.path().filename().string());
                Fuzzing::runPlanetDescriptionInput(*manager, bytes.data(), bytes.size());
                ++count;
            }
            manager = nullptr;
            root = nullptr;
            return count;
        }

        class PlanetDescriptionCorpus : public PlanetSceneDraw
        {
        };
    } // namespace PlanetDescriptionCorpusDetail

    using namespace PlanetDescriptionCorpusDetail;

    TEST_F(PlanetDescriptionCorpus, KeptInputsLoadOrAreRefusedHeadlessAndDrawn)
    {
        EXPECT_GE(replayCorpus(nullptr), 10u);
        EXPECT_GE(replayCorpus(renderer()), 10u);
    }
} // namespace Orvane::Engine::Testing
