/*
 * Checks the request lists of the terrain generator: queueing a node or a face adds a record, a
 * worker item or a pipe moves its state on, and update() harvests what is finished or cancelled.
 * The tests read the records, and sometimes overwrite their state, taking the generator's lock
 * where a worker item may run beside them. CPU generation is made repeatable by a ground that
 * blocks its worker until the test opens a gate. Two further tests leave the lists alone and check
 * the frame that places a patch on its cube face and in its map.
 */
#include "TerrainScene.h"

#include "IPlanet/Terrain/CTerrainGenerator.h"
#include "IPlanet/Terrain/CTerrainGeneratorPipe.h"
#include "IPlanet/Terrain/CTerrainManager.h"

#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Orvane::Engine::Testing
{
    namespace TerrainGeneratorTestDetail
    {
        // Ground whose CPU heights wait until the test opens the gate; the heights are 7.
        class CGatedGround : public CCompiledPlanetLayeredMaterial
        {
        public:
            // The flag announces that this ground has heights; the gate is reached only if the
            // generator asks for them.
            explicit CGatedGround(C3DRenderer* renderer) : CCompiledPlanetLayeredMaterial(CNameTag(), renderer)
            {
                m_hasHeight = true;
            }

            // Runs on a worker. The call is counted before it blocks, so waitEntered() can tell
            // that a request has been picked while its heights are still missing. Once the gate is
            // open, later calls fill their output without stopping.
            void generateHeights(float* output, std::uint32_t width, std::uint32_t height, const SPatchFrame&,
                                 double) const override
            {
                std::unique_lock lock(m_mutex);
                ++m_entered;
                // One condition variable serves both directions, the test waiting for an entry and
                // the workers waiting for the gate, so everyone is woken and each rechecks its own
                // predicate.
                m_changed.notify_all();
                // The predicate covers spurious wake-ups and a gate that is already open. The
                // mutex is released while waiting; otherwise neither waitEntered() nor open()
                // could get in.
                m_changed.wait(lock, [this] { return m_open; });
                // The width is widened first, so the product is computed as a size_t and not in 32
                // bits.
                std::fill(output, output + std::size_t{width} * height, 7.0f);
            }

            // Counts entries since construction, not the calls blocked right now. After 20 seconds
            // the assertion fails, but it returns only from this helper: the calling test goes on.
            void waitEntered(int count)
            {
                std::unique_lock lock(m_mutex);
                ASSERT_TRUE(m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_entered >= count; }));
            }

            // The gate never closes again, so whatever needs a blocked worker has to happen before
            // this call.
            void open()
            {
                std::lock_guard lock(m_mutex);
                m_open = true;
                m_changed.notify_all();
            }

        private:
            // The height callback is const yet has to lock, signal and count, hence the mutable
            // members. The gate flag needs no such mark, since only the non-const open() writes
            // it.
            mutable std::mutex m_mutex;
            mutable std::condition_variable m_changed;
            mutable int m_entered = 0;
            bool m_open = false;
        };

        // Walks the whole list under the generator's lock without stopping at a match. With
        // several records for one node the state of the last one is returned, -1 if there is none,
        // and the optional count tells duplicates apart from a single record.
        std::int32_t stateOf(CTerrainGenerator* generator, CArray<STerrainGenRequest*>& list, CTerrainNode* node,
                             std::uint64_t* count = nullptr)
        {
            std::lock_guard lock(generator->getLock());
            std::int32_t state = -1;
            std::uint64_t found = 0;
            for (std::uint64_t i = 0; i < list.getSize(); ++i)
            {
                if (list[i]->m_node == node)
                {
                    state = list[i]->m_state;
                    ++found;
                }
            }
            if (count != nullptr)
            {
                *count = found;
            }
            return state;
        }

        // Until every height request of the node is finished and let go by its pool item.
        void waitReleased(CTerrainGenerator* generator, CTerrainNode* node)
        {
            // At least 1 ms of sleep for each of 20000 tries gives the workers 20 seconds or more
            // before the test is failed.
            for (int tries = 0; tries < 20000; ++tries)
            {
                bool held = false;
                {
                    // The lock ends with this block, before the sleep, so that a worker can take
                    // it to finish its request.
                    std::lock_guard lock(generator->getLock());
                    for (std::uint64_t i = 0; i < generator->getHeightRequests().getSize(); ++i)
                    {
                        const STerrainGenRequest* request = generator->getHeightRequests()[i];
                        // The state alone is not enough: a request cancelled while an item
                        // computes it is already in a final state but still held. A queued one
                        // counts as well, because an item may yet pick it.
                        held = held || (request->m_node == node &&
                                        (request->m_held || request->m_state == TerrainGenInProgress ||
                                         request->m_state == TerrainGenQueued));
                    }
                }
                if (!held)
                {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            FAIL() << "the request was never let go";
        }
    } // namespace TerrainGeneratorTestDetail

    using namespace TerrainGeneratorTestDetail;

    TEST(TerrainGeneratorTest, QueueingWhileQueuedKeepsOneRequestAndAPickedOneGetsASuccessor)
    {
        // Nothing computes in this scene, so the requests stay queued until the test changes their
        // state by hand.
        CTerrainScene scene;
        CPlanetSurface* surface = scene.surface("Queue", scene.desc());
        CTerrainGenerator* generator = scene.m_manager->getTerrainManager()->getGenerator();
        EXPECT_EQ(generator->getName(), CNameTag(CTerrainManager::GeneratorName));
        EXPECT_FALSE(generator->usesCPUGeneration());
        CTerrainNode* root = surface->getFace(0)->getRoot();
        std::uint64_t count = 0;
        EXPECT_EQ(stateOf(generator, generator->getHeightRequests(), root, &count), TerrainGenQueued);
        EXPECT_EQ(count, 1u) << "the root queued its heights when its heightmap was made";
        {
            std::lock_guard lock(generator->getLock());
            EXPECT_EQ(generator->getHeightRequests()[0]->m_size, 11u) << "patch size 9 and a sample each side";
        }

        // Both lists already have a queued record for the root, so these calls must add nothing.
        generator->queueHeightRequest(root);
        generator->queueTextureRequest(root);
        stateOf(generator, generator->getHeightRequests(), root, &count);
        EXPECT_EQ(count, 1u);
        stateOf(generator, generator->getTextureRequests(), root, &count);
        EXPECT_EQ(count, 1u);

        {
            std::lock_guard lock(generator->getLock());
            // Plays the part of a worker picking the request. Record 0 belongs to face 0's root,
            // whose heights were queued first.
            generator->getHeightRequests()[0]->m_state = TerrainGenInProgress;
        }
        generator->queueHeightRequest(root);
        stateOf(generator, generator->getHeightRequests(), root, &count);
        EXPECT_EQ(count, 2u) << "a picked request no longer stands for the node";
    }

    // With a plain material the roots are finished while the surface is being made: the test never
    // calls update(), yet the data is generated and neither list holds a record.
    TEST(TerrainGeneratorTest, GroundWithoutHeightsIsFlatDuringTheQueueCallAndHasNothingToTexture)
    {
        CTerrainScene scene;
        SPlanetSurfaceDesc desc = scene.desc();
        desc.m_material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(), scene.m_renderer));
        desc.m_elevationRange = SVec2DF(-3.0f, 5.0f);
        CPlanetSurface* surface = scene.surface("Plain", desc);
        CTerrainGenerator* generator = scene.m_manager->getTerrainManager()->getGenerator();
        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            CTerrainNode* root = surface->getFace(i)->getRoot();
            EXPECT_EQ(root->getDataState(), TerrainDataGenerated);
            EXPECT_EQ(root->getTextureState(), TerrainTextureDone);
            // A height of 0 over the range (-3, 5) gives -3 + 0 * 8 = -3, for the minimum and the
            // maximum alike.
            EXPECT_EQ(root->getMinimumElevation(), -3.0f) << "height 0 of the range";
            EXPECT_EQ(root->getMaximumElevation(), -3.0f);
        }
        EXPECT_EQ(generator->getHeightRequests().getSize(), 0u);
        EXPECT_EQ(generator->getTextureRequests().getSize(), 0u);
    }

    // Cancelling only marks a record. The harvest then removes cancelled height and texture
    // records, while a surface record stays in its list with the cancelled state.
    TEST(TerrainGeneratorTest, CancelledRequestsGoAtTheNextHarvestWhileSurfaceRequestsStay)
    {
        CTerrainScene scene;
        CPlanetSurface* surface = scene.surface("Cancel", scene.desc());
        CTerrainGenerator* generator = scene.m_manager->getTerrainManager()->getGenerator();
        CTerrainNode* root = surface->getFace(1)->getRoot();
        CTerrainSurface* face = surface->getFace(1);

        generator->queueSurfaceRequest(face);
        // The first request is still queued and stands for the face, so the second call adds no
        // record.
        generator->queueSurfaceRequest(face);
        EXPECT_EQ(generator->getSurfaceRequests().getSize(), 1u);
        generator->cancelRequests(root);
        generator->cancelTextureRequests(root);
        generator->cancelSurfaceRequests(face);
        EXPECT_EQ(stateOf(generator, generator->getHeightRequests(), root), TerrainGenCancelled);
        EXPECT_EQ(stateOf(generator, generator->getTextureRequests(), root), TerrainGenCancelled);

        // The manager's update runs the harvest that drops the records marked above.
        EXPECT_TRUE(scene.m_manager->getTerrainManager()->updateTerrain(0.016f));
        std::uint64_t count = 0;
        stateOf(generator, generator->getHeightRequests(), root, &count);
        EXPECT_EQ(count, 0u);
        stateOf(generator, generator->getTextureRequests(), root, &count);
        EXPECT_EQ(count, 0u);
        // Six roots queued their heights and one was cancelled, which leaves 5.
        EXPECT_EQ(generator->getHeightRequests().getSize(), 5u) << "the other roots keep theirs";
        EXPECT_EQ(root->getDataState(), TerrainDataRequested) << "never delivered";
        ASSERT_EQ(generator->getSurfaceRequests().getSize(), 1u);
        EXPECT_EQ(generator->getSurfaceRequests()[0]->m_state, TerrainGenCancelled);
        // The cancelled record no longer stands for the face, so this call appends a second one
        // beside it.
        generator->queueSurfaceRequest(face);
        EXPECT_EQ(generator->getSurfaceRequests().getSize(), 2u) << "a new request adds a record";
    }

    // The cases fit a check for remainder 1 on division by 4. 33, 65 and 13 leave 1 and pass,
    // although 13 - 1 = 12 is no power of two; 35 and 3 leave 3 and are refused.
    TEST(TerrainGeneratorTest, PatchFrameChecksTheSizeByItsRemainderAlone)
    {
        const struct
        {
            std::uint32_t size;
            bool passes;
        } cases[] = {{33, true}, {65, true}, {13, true}, {35, false}, {3, false}};
        for (const auto& c : cases)
        {
            STerrainPatchPlace place;
            place.m_patchSize = c.size;
            place.m_edgeLength = 2.0f;
            place.m_halfSize = 1.0;
            const std::string message = messageOf([&] { place.computeFrame(); });
            EXPECT_EQ(message, c.passes ? "no exception" : "Surface size should be power of 2 plus 1\n") << c.size;
        }
    }

    // Origin plus half of each side vector must give the middle of the cube face, half an edge
    // from the planet's centre along the face's up axis. In the map the same patch covers the unit
    // square of x and z.
    TEST(TerrainGeneratorTest, RootFrameSpansItsCubeFaceAndItsWholeMap)
    {
        CTerrainScene scene;
        CPlanetSurface* surface = scene.surface("Frame", scene.desc());
        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            CTerrainSurface* face = surface->getFace(i);
            const SPatchFrame frame = STerrainPatchPlace::of(*face->getRoot()).computeFrame();
            const double e = face->getEdgeLength();
            const SMatrix44F& m = CPlanetSurface::getFaceMatrix(i);
            // Row 1 of the face matrix is the direction in which the face looks out of the planet.
            const SVec3DD up(m(1, 0), m(1, 1), m(1, 2));
            const SVec3DD centre = frame.m_planetOrigin + 0.5 * frame.m_planetRight + 0.5 * frame.m_planetForward;
            EXPECT_NEAR(centre.distance((e * 0.5) * up), 0.0, 1e-9) << "face " << i;
            EXPECT_NEAR(frame.m_planetRight.length(), e, 1e-9);
            EXPECT_NEAR(frame.m_planetForward.length(), e, 1e-9);
            EXPECT_EQ(frame.m_mapOrigin, SVec3DD(0.0, 0.0, 0.0));
            EXPECT_EQ(frame.m_mapRight, SVec3DD(1.0, 0.0, 0.0));
            EXPECT_EQ(frame.m_mapForward, SVec3DD(0.0, 0.0, 1.0));
            // The frame of the whole face and that of its root describe the same square, so origin
            // and forward side must agree exactly and not just nearly.
            const SPatchFrame whole = STerrainPatchPlace::ofFace(*face).computeFrame(false);
            EXPECT_EQ(whole.m_planetOrigin, frame.m_planetOrigin);
            EXPECT_EQ(whole.m_planetForward, frame.m_planetForward);
        }
    }

    TEST(TerrainGeneratorTest, CPUHeightsAreDeliveredByTheHarvestAndACancelWhileComputingWins)
    {
        // Capturing starts before the scene exists, so messages logged by the workers are caught
        // from the first request on.
        CLogCapture log;
        CTerrainScene scene(true);
        auto ground = CRefPtr<CGatedGround>::adopt(new CGatedGround(scene.m_renderer));
        SPlanetSurfaceDesc desc = scene.desc();
        desc.m_material = ground;
        CTerrainGenerator* generator = scene.m_manager->getTerrainManager()->getGenerator();
        ASSERT_TRUE(generator->usesCPUGeneration());
        // Has to come before the surface is made, because making it queues the requests. With a
        // single item only face 0's request is picked, and face 1's stays queued for the test to
        // alter.
        generator->setWorkerLimit(1);
        CPlanetSurface* surface = scene.surface("Workers", desc);
        CTerrainNode* first = surface->getFace(0)->getRoot();
        CTerrainNode* second = surface->getFace(1)->getRoot();

        // The only item holds face 0's request: cancelled now, it stays listed until the item lets go.
        ground->waitEntered(1);
        EXPECT_EQ(stateOf(generator, generator->getHeightRequests(), first), TerrainGenInProgress);
        generator->cancelRequests(first);
        // A harvest while the item is still blocked: the cancelled record must survive it, since
        // the item goes on using the record.
        generator->update();
        std::uint64_t count = 0;
        EXPECT_EQ(stateOf(generator, generator->getHeightRequests(), first, &count), TerrainGenCancelled);
        EXPECT_EQ(count, 1u) << "freed only once no item holds it";
        // A size that fails the frame check: the item logs it and ends the request with zero heights.
        {
            // The only item is still waiting inside face 0's heights, so face 1's request has not
            // been picked and will be read with the changed size. 35 leaves remainder 3 on
            // division by 4 and fails the frame check.
            std::lock_guard lock(generator->getLock());
            for (std::uint64_t i = 0; i < generator->getHeightRequests().getSize(); ++i)
            {
                if (generator->getHeightRequests()[i]->m_node == second)
                {
                    generator->getHeightRequests()[i]->m_place.m_patchSize = 35;
                }
            }
        }
        // Opened only after the bad size is in place; from here on the item works through the
        // remaining requests.
        ground->open();
        for (CTerrainNode* node : {first, second})
        {
            waitReleased(generator, node);
        }
        for (std::uint32_t i = 2; i < CPlanetSurface::FaceCount; ++i)
        {
            waitReleased(generator, surface->getFace(i)->getRoot());
        }
        // Workers only finish their records. Node states and elevations change in this harvest,
        // which is why every request is waited for first.
        generator->update();
        EXPECT_EQ(generator->getHeightRequests().getSize(), 0u);
        EXPECT_EQ(first->getDataState(), TerrainDataRequested) << "a cancelled request is never delivered";
        EXPECT_EQ(second->getDataState(), TerrainDataGenerated);
        EXPECT_EQ(second->getMaximumElevation(), 0.0f) << "zero heights";
        CTerrainNode* third = surface->getFace(2)->getRoot();
        EXPECT_EQ(third->getDataState(), TerrainDataGenerated);
        // The heights are scaled but not clamped to the unit range: 0 + 7 * (1 - 0) = 7.
        EXPECT_EQ(third->getMaximumElevation(), 7.0f) << "heights of 7 over the range (0, 1)";
        const std::string text = log.read();
        EXPECT_NE(text.find("Surface size should be power of 2 plus 1\n"), std::string::npos);
        EXPECT_NE(text.find("#0: Patch level 0 gen time on cpu ("), std::string::npos);
    }

    // A face without a layered material needs no biome map, so its request is marked done at once.
    // It still uses up the frame's turn, which leaves the second request for the next prepare().
    TEST(TerrainGeneratorTest, BiomeRequestOfAFaceThatIsNotLayeredIsDoneAndEndsTheFramesBiomeLoop)
    {
        CTerrainScene scene;
        SPlanetSurfaceDesc desc = scene.desc();
        desc.m_material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(), scene.m_renderer));
        CPlanetSurface* surface = scene.surface("Plain", desc);
        CTerrainManager* terrain = scene.m_manager->getTerrainManager();
        CTerrainGenerator* generator = terrain->getGenerator();
        generator->queueSurfaceRequest(surface->getFace(0));
        generator->queueSurfaceRequest(surface->getFace(1));
        CRefPtr<CTerrainGeneratorPipe> pipe = terrain->createGeneratorPipe(CNameTag("terrainGen"));
        EXPECT_EQ(pipe->getManager(), static_cast<CManager*>(terrain));
        pipe->prepare(nullptr);
        ASSERT_EQ(generator->getSurfaceRequests().getSize(), 2u);
        EXPECT_EQ(generator->getSurfaceRequests()[0]->m_state, TerrainGenDone);
        EXPECT_EQ(generator->getSurfaceRequests()[1]->m_state, TerrainGenQueued) << "left for the next frame";
        pipe->prepare(nullptr);
        EXPECT_EQ(generator->getSurfaceRequests()[1]->m_state, TerrainGenDone);
    }

    // Forces records into states that their contents contradict, and checks that each refusal
    // throws its own message and does not lose records that belong to others.
    TEST(TerrainGeneratorTest, BrokenRequestsAreRefusedWithTheListsLeftWhole)
    {
        CTerrainScene scene;
        CPlanetSurface* surface = scene.surface("Broken", scene.desc());
        CTerrainManager* terrain = scene.m_manager->getTerrainManager();
        CTerrainGenerator* generator = terrain->getGenerator();
        CRefPtr<CTerrainGeneratorPipe> pipe = terrain->createGeneratorPipe(CNameTag("terrainGen"));
        CTerrainNode* root = surface->getFace(3)->getRoot();
        // Returns the record itself so that the test can rewrite it. The reference holds only
        // while the record is listed, and a missing record ends the test by exception.
        auto first = [&](CArray<STerrainGenRequest*>& list) -> STerrainGenRequest&
        {
            for (std::uint64_t i = 0; i < list.getSize(); ++i)
            {
                if (list[i]->m_node == root)
                {
                    return *list[i];
                }
            }
            throw std::runtime_error("no request");
        };
        STerrainGenRequest& heights = first(generator->getHeightRequests());
        STerrainGenRequest& texturing = first(generator->getTextureRequests());

        // The request claims to wait for a readback but was never given a texture.
        heights.m_state = TerrainGenAwaitingReadback;
        EXPECT_EQ(messageOf([&] { pipe->readback(); }), "Invalid request texture\n");
        heights.m_state = TerrainGenDone;
        // A finished height request without its buffer has nothing to deliver.
        heights.m_data.reset();
        EXPECT_EQ(messageOf([&] { generator->update(); }), "Invalid terrain generator buffer\n");
        // Cancelled so that the next harvest drops it and gets as far as the texture request. That
        // harvest frees the record, so the reference must not be used after it.
        heights.m_state = TerrainGenCancelled;
        // The node already reads as textured while its own texture request is only now being
        // finished, and the harvest refuses that mismatch.
        root->setTextureState(TerrainTextureDone);
        texturing.m_state = TerrainGenDone;
        EXPECT_EQ(messageOf([&] { generator->update(); }), "Invalid terrain node's texturing state\n");
        EXPECT_EQ(generator->getHeightRequests().getSize(), 5u) << "the cancelled request went at the refused harvest";
        EXPECT_EQ(generator->getTextureRequests().getSize(), 6u);
        // With the contradictory record cancelled the harvest runs through again and leaves the
        // other five roots' requests.
        texturing.m_state = TerrainGenCancelled;
        generator->update();
        EXPECT_EQ(generator->getTextureRequests().getSize(), 5u);
    }
} // namespace Orvane::Engine::Testing
