// The generator's pool items against the main thread's queueing, cancels and harvests, meant to be run under
// ThreadSanitizer too: two planet surfaces with CPU heights of a 12-octave program and a camera flying in and
// out over one face, so nodes split, merge, cancel requests being computed, are recycled and trimmed.
#include "TerrainScene.h"

#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Terrain/CTerrainNodeManager.h"

#include "IKernel/Resources/Procedural/Noise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace Orvane::Engine::Testing
{
    namespace TerrainGeneratorConcurrencyDetail
    {
        class TerrainGeneratorConcurrency : public ::testing::Test
        {
        protected:
            static void SetUpTestSuite()
            {
                releaseNoiseImages();
                initNoiseTables();
                initRandomNoiseImage();
            }

            static void TearDownTestSuite() { releaseNoiseImages(); }
        };

        std::uint32_t deepest(CTerrainNode* node)
        {
            std::uint32_t level = node->getLevel();
            if (node->isSplit())
            {
                for (std::uint32_t k = 0; k < 4; ++k)
                {
                    level = std::max(level, deepest(node->getChild(k)));
                }
            }
            return level;
        }
    } // namespace TerrainGeneratorConcurrencyDetail

    using namespace TerrainGeneratorConcurrencyDetail;

    TEST_F(TerrainGeneratorConcurrency, PoolItemsServeTwoSurfacesWhileTheCameraFliesInAndOut)
    {
        CTerrainScene scene(true);
        SPlanetSurfaceDesc desc = scene.desc();
        desc.m_material = CTerrainScene::noiseGround(scene.m_renderer, 12.0);
        desc.m_patchSize = 17;
        desc.m_maxDepthLevel = 6;
        desc.m_elevationRange = SVec2DF(-1.0f, 1.0f);
        CPlanetSurface* surfaces[2] = {scene.surface("First", desc), scene.surface("Second", desc)};
        CTerrainManager* terrain = scene.m_manager->getTerrainManager();
        CTerrainGenerator* generator = terrain->getGenerator();

        // Is any height request still queued, being computed or held?
        auto waiting = [&] {
            std::lock_guard lock(generator->getLock());
            for (std::uint64_t i = 0; i < generator->getHeightRequests().getSize(); ++i)
            {
                const STerrainGenRequest* request = generator->getHeightRequests()[i];
                if (request->m_state == TerrainGenQueued || request->m_state == TerrainGenInProgress ||
                    request->m_held)
                {
                    return true;
                }
            }
            return false;
        };
        auto fly = [&](int frame, float elapsed) {
            // Down to the ground and back up every 100 frames, drifting across the face.
            const double phase = std::fmod(frame / 100.0, 1.0);
            const double w = 0.002 + 4.0 * std::fabs(phase - 0.5) * 2.0;
            const double u = 0.2 + 0.6 * (frame / 500.0);
            for (CPlanetSurface* surface : surfaces)
            {
                const SVec3DD camera = CTerrainScene::aboveFace2(surface, u, w, 1.0 - u);
                for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
                {
                    surface->getFace(i)->update(camera, elapsed);
                }
            }
            CTerrainScene::finishTexturing(generator);
        };
        // Holds the camera where it is until everything asked for has arrived.
        auto settle = [&](int frame) {
            for (int round = 0; round < 2000 && waiting(); ++round)
            {
                fly(frame, 0.016f);
                terrain->updateTerrain(0.016f);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };

        std::uint32_t deepestSeen = 0;
        std::uint32_t merges = 0;
        std::uint32_t previous = 0;
        for (int frame = 0; frame < 500; ++frame)
        {
            fly(frame, 0.016f);
            EXPECT_TRUE(terrain->updateTerrain(0.25f));
            // At the lowest and highest points the tree is let catch up with the camera, so the
            // split and the merge are seen however little time the items got (one busy core).
            if (frame % 50 == 0)
            {
                settle(frame);
            }
            const std::uint32_t depth = deepest(surfaces[0]->getFace(2)->getRoot());
            deepestSeen = std::max(deepestSeen, depth);
            merges += depth < previous;
            previous = depth;
            // Gives the items time to finish some requests and leaves others mid-way.
            std::this_thread::sleep_for(std::chrono::microseconds(frame % 7 == 0 ? 2000 : 200));
        }
        EXPECT_GE(deepestSeen, 3u) << "the camera near the ground split the face";
        EXPECT_GE(merges, 1u) << "and going up merged it again";

        // Everything still asked for arrives.
        for (int round = 0; round < 2000; ++round)
        {
            const bool pending = waiting();
            CTerrainScene::finishTexturing(generator);
            terrain->updateTerrain(0.016f);
            if (!pending)
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(generator->getHeightRequests().getSize(), 0u);
        for (CPlanetSurface* surface : surfaces)
        {
            CArray<CTerrainNode*> nodes;
            surface->collectNodes(nodes);
            for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
            {
                EXPECT_NE(nodes[i]->getDataState(), TerrainDataRequested);
            }
        }
    }
} // namespace Orvane::Engine::Testing
