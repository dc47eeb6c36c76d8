/*
 * Follows terrain nodes through their life: a root requests heights, receives them, builds a
 * patch, splits as the camera approaches, merges as it leaves, and goes back to a pool. The
 * fixture moves a camera over face 2 and runs one surface update per call, and a planet records
 * the node events for the tests to count. No generator works here, so heights arrive only when a
 * test delivers them, and most steps need a delivery followed by an update. Further tests cover
 * misuse, pool trimming, patch pool sizes, culling and biome maps.
 */
#include "TerrainScene.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Terrain/CTerrainManager.h"
#include "IPlanet/Terrain/CTerrainNodeManager.h"
#include "IPlanet/Terrain/CTerrainPatch.h"
#include "IPlanet/Terrain/CTerrainPatchPool.h"

#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CBoundedNode.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace Orvane::Engine::Testing
{
    namespace TerrainNodeTestDetail
    {
        // Counts the node events a planet receives, by event.
        struct SEventLog
        {
            // Kept in order of arrival. The pointers do not keep the nodes alive, so after a
            // deletion they serve only for counting and comparing.
            std::map<TPlanetNodeEvent, std::vector<CTerrainNode*>> m_nodes;
            TPlanetNodeEvent m_current = TPlanetNodeEvent::Count;
        };

        // The planet takes a plain function pointer and an object. Making the event a template
        // parameter gives each event its own function, which therefore knows the list it belongs
        // to.
        template <TPlanetNodeEvent Event> void record(void* object, CTerrainNode* node)
        {
            static_cast<SEventLog*>(object)->m_nodes[Event].push_back(node);
        }

        // Shares one scene, one planet and one camera among the surfaces of a test; planet and
        // camera are made when first needed.
        class TerrainNodeTest : public ::testing::Test
        {
        protected:
            void TearDown() override
            {
                if (m_planet)
                {
                    // Loops over a copy of the list, because detaching a surface changes the
                    // planet's own list during the loop.
                    for (CPlanetSurface* surface : std::vector<CPlanetSurface*>(m_planet->getSurfaces().getData(),
                                                                              m_planet->getSurfaces().getData() +
                                                                                  m_planet->getSurfaces().getSize()))
                    {
                        m_planet->detachSurface(surface);
                    }
                }
                // The planet goes here, while the event log it points to still exists: as a later
                // member, the log would otherwise be destroyed before it.
                m_planet = nullptr;
                m_camera = nullptr;
            }

            // A surface attached to a planet that logs its node events.
            CPlanetSurface* watchedSurface(const char* name, const SPlanetSurfaceDesc& desc)
            {
                CPlanetSurface* surface = m_terrain.surface(name, desc);
                // Later surfaces of the same test join this planet, so their events end up in the
                // same log.
                if (!m_planet)
                {
                    m_planet = m_terrain.m_manager->createPlanet(CNameTag("TerrainPlanet"));
                    using E = TPlanetNodeEvent;
                    // The handlers are set before the surface is attached, so no event raised
                    // after attaching is missed.
                    m_planet->setNodeEventHandler(E::Split, &m_events, &record<E::Split>);
                    m_planet->setNodeEventHandler(E::Merged, &m_events, &record<E::Merged>);
                    m_planet->setNodeEventHandler(E::Deleted, &m_events, &record<E::Deleted>);
                    m_planet->setNodeEventHandler(E::PatchBuilt, &m_events, &record<E::PatchBuilt>);
                    m_planet->setNodeEventHandler(E::Linked, &m_events, &record<E::Linked>);
                    m_planet->setNodeEventHandler(E::IndexTableChanged, &m_events, &record<E::IndexTableChanged>);
                }
                m_planet->attachSurface(surface);
                return surface;
            }

            // Runs one frame with the camera over face 2, where w is the height above the sphere
            // in half edges of the face. The result is the surface's own answer whether it is
            // complete.
            bool updateAt(CPlanetSurface* surface, double u, double w, double v)
            {
                if (!m_camera)
                {
                    m_camera = m_terrain.m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
                }
                m_camera->setPosition(CTerrainScene::aboveFace2(surface, u, w, v));
                return surface->update(m_camera.get(), 0.016f);
            }

            // Looking up an event that never came creates an empty list and yields 0, which is why
            // this is not const.
            std::size_t eventCount(TPlanetNodeEvent event) { return m_events.m_nodes[event].size(); }

            // Declared first and so destroyed last: planet and camera belong to its scene.
            CTerrainScene m_terrain;
            CRefPtr<CPlanet> m_planet;
            CRefPtr<CPerspectiveCamera> m_camera;
            SEventLog m_events;
        };
    } // namespace TerrainNodeTestDetail

    using namespace TerrainNodeTestDetail;

    // Takes a surface from creation to its first drawn frame. The roots exist and are linked at
    // once, but hold no patch data until their heights are delivered and an update has built them.
    TEST_F(TerrainNodeTest, SurfaceMakesSixFacesWithLinkedRootsThatDrawOnceTheirDataArrives)
    {
        SPlanetSurfaceDesc desc = m_terrain.desc();
        desc.m_maxDepthLevel = 3;
        desc.m_elevationRange = SVec2DF(-2.0f, 6.0f);
        desc.m_castShadows = false;
        CPlanetSurface* surface = watchedSurface("Ground", desc);
        // Planet order and surface offset add up: 2000 + 100 gives the sort order 2100 checked on
        // the built roots.
        m_planet->setRenderOrder(2000);
        surface->setRenderOrderOffset(100);

        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            CTerrainSurface* face = surface->getFace(i);
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->getName(), CNameTag((std::string("Ground_") + std::to_string(i)).c_str()));
            EXPECT_EQ(face->getSize(), 9u);
            EXPECT_EQ(face->getMaxDepth(), 3u);
            EXPECT_EQ(face->getRadius(), 100.0f);
            EXPECT_EQ(face->getElevationRange().y, 6.0f);
            EXPECT_EQ(face->getNode()->getParent(), surface->getNode());
            CTerrainNode* root = face->getRoot();
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->getDataState(), TerrainDataRequested);
            EXPECT_EQ(root->getTextureState(), TerrainTextureRequested);
            EXPECT_TRUE(root->isLinked());
            EXPECT_EQ(root->getObject()->getParent(), face->getNode());
            EXPECT_EQ(root->getObject()->getMeshInstance(), root->getPatch());
            EXPECT_EQ(root->getPatch()->getOwner(), root);
            EXPECT_EQ(root->getPatch()->getMaterialInstance(), root->getMaterialInstance());
            ASSERT_NE(root->getHeightmapTexture(), nullptr);
            EXPECT_EQ(root->getHeightmapTexture()->getWidth(), 16u);
            EXPECT_TRUE(root->getHeightmapTexture()->hasMips()) << "a root's heightmap has mipmaps";
            EXPECT_EQ(root->getHeightmapTexture()->getFilter(), TTexFilter::Trilinear);
        }
        // One node per face, all from the pool for grids of 9 samples a side.
        EXPECT_EQ(m_terrain.m_manager->getTerrainManager()->getNodeManager(9)->getLiveCount(), 6u);
        EXPECT_FALSE(updateAt(surface, 0.5, 40.0, 0.5)) << "no data yet";

        // Heights at unit 0.5 lie at elevation 2.
        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            CTerrainScene::deliver(surface->getFace(i)->getRoot(), 0.5f);
        }
        // A single update both builds the six patches and reports the surface complete.
        EXPECT_TRUE(updateAt(surface, 0.5, 40.0, 0.5));
        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            CTerrainNode* root = surface->getFace(i)->getRoot();
            EXPECT_EQ(root->getDataState(), TerrainDataPatchBuilt);
            // Height 0.5 over the range (-2, 6) gives -2 + 0.5 * 8 = 2, and a flat grid has the
            // same minimum and maximum.
            EXPECT_EQ(root->getMinimumElevation(), 2.0f);
            EXPECT_EQ(root->getMaximumElevation(), 2.0f);
            // 9 * 9 samples without skirts.
            EXPECT_EQ(root->getVertexPositions().getSize(), 81u);
            EXPECT_EQ(root->getObject()->m_transparentSortOrder, 2100u);
            EXPECT_FALSE(root->getObject()->m_castShadows);
            EXPECT_NEAR(root->getPatchCentre().distance(root->getObject()->getPosition()), 0.0, 1e-12);
        }
        CTerrainNode* top = surface->getFace(2)->getRoot();
        EXPECT_TRUE(top->isSelected());
        EXPECT_FALSE(top->isWanted()) << "far above the face";
        // The index table has one bit per quadrant, so 15 means that the root draws all four
        // itself.
        EXPECT_EQ(top->getIndexTable(), 15);
        EXPECT_EQ(top->getPatch()->getIndexBuffer(), surface->getPatchPool()->getIndexBuffer(15));
        EXPECT_EQ(eventCount(TPlanetNodeEvent::PatchBuilt), 6u);
        // The node's height query reads its own grid.
        EXPECT_FLOAT_EQ(top->getHeightAt(SVec3DD(1.0, 0.0, -3.0)), 2.0f);

        // The root's altitude widens the detail distance: at 1.25 half edges it reaches its largest value. The
        // altitude is taken over the ground's CPU height (without a program the range's minimum, -2).
        const double halfEdge = surface->getFace(2)->getEdgeLength() * 0.5;
        // The ground lies 2 units below the sphere, which is 2 / halfEdge in the camera's unit.
        // Taking that off the camera's height leaves an altitude of exactly 1.25 half edges over
        // the ground.
        updateAt(surface, 0.5, 1.25 - 2.0 / halfEdge, 0.5);
        EXPECT_NEAR(top->getCameraTerrainPosition().y, 1.25f, 1e-3f);
        surface->getFace(2)->computeLodDistances();
        EXPECT_NEAR(surface->getFace(2)->getLodTables().m_lodDistances[0], 8.4333f, 3e-3f);

        // A box around the whole planet meets all six faces, in order.
        SBox3DD boxes[6];
        // The boxes and ids are filled side by side, so both arrays need room for all six faces.
        std::uint32_t ids[6] = {};
        ASSERT_EQ(surface->findFaces(SBox3DD(SVec3DD(-500.0, -500.0, -500.0), SVec3DD(500.0, 500.0, 500.0)), boxes, ids),
                  6u);
        for (std::uint32_t i = 0; i < 6; ++i)
        {
            EXPECT_EQ(ids[i], i);
        }
        CArray<CTerrainNode*> nodes;
        surface->collectNodes(nodes);
        // Nothing has split, so there is one node per face.
        EXPECT_EQ(nodes.getSize(), 6u);
        EXPECT_EQ(messageOf([&] { surface->validate(); }), "Must be updated\n");
    }

    // Follows face 2 down two levels and back. A split takes more than one frame: the children are
    // made and ask for heights, then they are built and linked, and only after that does the
    // selection hand quadrants to them.
    TEST_F(TerrainNodeTest, NodesSplitWhenTheCameraComesCloseAndMergeWhenItLeaves)
    {
        // A steep balance keeps level 1 wide and the deeper levels narrow (distances of about D/10 and D/100).
        SPlanetSurfaceDesc desc = m_terrain.desc();
        desc.m_detailBalance = 10.0f;
        CPlanetSurface* surface = watchedSurface("Splits", desc);
        CTerrainSurface* face = surface->getFace(2);
        // Only face 2 gets data: the other faces never refine.
        CTerrainScene::deliverAll(face);
        CTerrainNode* root = face->getRoot();
        CTerrainNodeManager* pool = face->getNodePool();

        // Low over child 0: the root is built and, wanted, splits in the same frame.
        updateAt(surface, 0.12, 0.05, 0.12);
        EXPECT_EQ(root->getDataState(), TerrainDataPatchBuilt);
        ASSERT_TRUE(root->isSplit());
        EXPECT_TRUE(root->isSplitting());
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            CTerrainNode* child = root->getChild(k);
            // Children of node n are numbered 4 * n + k + 1, so the root, number 0, has children 1
            // to 4.
            EXPECT_EQ(child->getID(), k + 1u);
            EXPECT_EQ(child->getLevel(), 1u);
            EXPECT_EQ(child->getDataState(), TerrainDataRequested);
            EXPECT_FALSE(child->isLinked());
            ASSERT_NE(child->getHeightmapTexture(), nullptr);
            EXPECT_FALSE(child->getHeightmapTexture()->hasMips()) << "only a root's heightmap always has mipmaps";
            EXPECT_EQ(child->getHeightmapTexture()->getFilter(), TTexFilter::LinearNoMip);
            // Bit 0 of the child's index picks the side in x and bit 1 the side in z. Child 2, for
            // example, is centred at (-0.25, 0, +0.25) edge lengths.
            EXPECT_EQ(child->getCentre().distance(SVec3DD((k & 1) ? 0.25 : -0.25, 0.0, (k & 2) ? 0.25 : -0.25)
                                                      .scaled(face->getEdgeLength())),
                      0.0);
        }
        // Splitting: the children are not asked and the root draws the whole patch.
        EXPECT_EQ(root->getIndexTable(), 15);
        // Six roots and the four new children.
        EXPECT_EQ(pool->getLiveCount(), 10u);

        // Only the children were waiting, since the root got its heights before.
        EXPECT_EQ(CTerrainScene::deliverAll(face), 4u);
        updateAt(surface, 0.12, 0.05, 0.12);
        // This frame builds and links the four children, which ends the split and raises the
        // root's event.
        EXPECT_FALSE(root->isSplitting());
        ASSERT_EQ(eventCount(TPlanetNodeEvent::Split), 1u);
        EXPECT_EQ(m_events.m_nodes[TPlanetNodeEvent::Split][0], root);
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            EXPECT_TRUE(root->getChild(k)->isLinked());
            EXPECT_EQ(root->getChild(k)->getDataState(), TerrainDataPatchBuilt);
        }

        // Child 3 lies beyond its distance: the root draws that quarter with index buffer 8; the others draw
        // themselves whole.
        updateAt(surface, 0.12, 0.05, 0.12);
        EXPECT_TRUE(root->isSelected());
        // Bit 3 stands for child 3, so 8 is the one quadrant that the root still draws for itself.
        EXPECT_EQ(root->getQuadrantMask(), 8u);
        EXPECT_EQ(root->getIndexTable(), 8);
        EXPECT_TRUE(root->getObject()->isEnabled());
        EXPECT_FALSE(root->getChild(3)->isSelected());
        EXPECT_FALSE(root->getChild(3)->getObject()->isEnabled());
        for (std::uint32_t k = 0; k < 3; ++k)
        {
            EXPECT_TRUE(root->getChild(k)->isSelected()) << k;
            EXPECT_EQ(root->getChild(k)->getIndexTable(), 15) << k;
        }
        // Over the middle, near the ground: every child draws, so the root draws nothing.
        updateAt(surface, 0.5, 0.02, 0.5);
        EXPECT_FALSE(root->isSelected());
        EXPECT_EQ(root->getQuadrantMask(), 0u);
        EXPECT_FALSE(root->getObject()->isEnabled());
        EXPECT_EQ(root->getChild(3)->getID(), 4u);
        // The level-1 nodes split in turn: their children number 5 to 20.
        updateAt(surface, 0.5, 0.02, 0.5);
        std::set<std::uint64_t> grandchildren;
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            // These splits have only begun: the grandchildren exist and are numbered, but their
            // heights are still missing.
            ASSERT_TRUE(root->getChild(k)->isSplit());
            for (std::uint32_t j = 0; j < 4; ++j)
            {
                grandchildren.insert(root->getChild(k)->getChild(j)->getID());
                // Child k has number k + 1, so its own children start at 4 * (k + 1) + 1: 5 to 8
                // for child 0 and 17 to 20 for child 3.
                EXPECT_EQ(root->getChild(k)->getChild(j)->getID(), 4 * (k + 1) + j + 1);
            }
        }
        EXPECT_EQ(grandchildren.size(), 16u);
        EXPECT_EQ(*grandchildren.begin(), 5u);
        EXPECT_EQ(*grandchildren.rbegin(), 20u);

        // Far away: a split under way finishes first; then the grandchildren go back to the pool, and in the
        // same frame the children.
        CTerrainNode* firstChild = root->getChild(0);
        // The grandchildren's heights have to arrive first, because a split under way cannot be
        // undone until it is finished.
        EXPECT_EQ(CTerrainScene::deliverAll(face), 16u);
        for (int frame = 0; frame < 3; ++frame)
        {
            updateAt(surface, 0.5, 40.0, 0.5);
        }
        EXPECT_FALSE(root->isSplit());
        EXPECT_TRUE(root->getObject()->isEnabled());
        // Four level-1 nodes and the root have each merged once.
        EXPECT_EQ(eventCount(TPlanetNodeEvent::Merged), 5u);
        EXPECT_EQ(pool->getLiveCount(), 6u);
        // All 4 + 16 nodes below the root were released, and the pool keeps them for reuse.
        EXPECT_EQ(pool->getFreeNodes().getSize(), 20u);
        // The object still exists in the pool's free list, so it can be inspected; its link, patch
        // and heightmap are gone.
        EXPECT_FALSE(firstChild->isLinked());
        EXPECT_EQ(firstChild->getPatch(), nullptr);
        EXPECT_EQ(firstChild->getHeightmap(), nullptr);

        // Splitting again reuses the freed node objects.
        std::set<CTerrainNode*> freed(pool->getFreeNodes().getData(),
                                      pool->getFreeNodes().getData() + pool->getFreeNodes().getSize());
        updateAt(surface, 0.12, 0.05, 0.12);
        ASSERT_TRUE(root->isSplit());
        for (std::uint32_t k = 0; k < 4; ++k)
        {
            // Each new child must be one of the freed objects, with parent, number and index table
            // set afresh. The table is -1 until a selection asks the child to draw.
            EXPECT_TRUE(freed.count(root->getChild(k)) == 1) << k;
            EXPECT_EQ(root->getChild(k)->getParent(), root);
            EXPECT_EQ(root->getChild(k)->getID(), k + 1u);
            EXPECT_EQ(root->getChild(k)->getIndexTable(), -1);
        }
        // Four of the twenty free nodes are in use again.
        EXPECT_EQ(pool->getFreeNodes().getSize(), 16u);
        // A node's managed ID is its slot in the pool's array, and reuse has to keep the two in
        // step.
        EXPECT_EQ(pool->getNodes()[root->getChild(0)->getManagedID()], root->getChild(0));
    }

    // After a jump from 20 radii to a few metres above the ground, the frame that first reads complete must be
    // settled: the next frame selects the same nodes. A split that ended in a frame leaves children the camera
    // wants, so the frames between the jump and the deepest level never read complete.
    TEST_F(TerrainNodeTest, CompleteMeansTheNextFrameSelectsTheSameNodes)
    {
        SPlanetSurfaceDesc desc = m_terrain.desc();
        // Leaves more levels than the distances can reach, so the descent ends by distance and not
        // at the depth limit.
        desc.m_maxDepthLevel = 8;
        CPlanetSurface* surface = watchedSurface("Complete", desc);
        // updateAt() takes heights in half edges, so world distances are divided by this.
        const double halfEdge = surface->getFace(2)->getEdgeLength() * 0.5;
        // The drawn nodes: face, id and quadrant mask.
        std::uint32_t deepest = 0;
        auto selection = [&] {
            std::set<std::tuple<std::uint32_t, std::uint64_t, std::uint32_t>> drawn;
            CArray<CTerrainNode*> nodes;
            surface->collectNodes(nodes);
            // Node numbers repeat from face to face, so the face is part of the key. The mask is
            // included because the same node drawing other quadrants is a different picture. As a
            // side effect the deepest level is noted.
            for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
            {
                if (nodes[i]->isSelected())
                {
                    drawn.insert({nodes[i]->getSurface()->getFaceId(), nodes[i]->getID(), nodes[i]->getQuadrantMask()});
                    deepest = std::max(deepest, nodes[i]->getLevel());
                }
            }
            return drawn;
        };
        // Each frame every request made so far is answered, as a fast generator would.
        auto frame = [&](double w) {
            // Delivering before the update answers the requests of earlier frames. Those made by
            // this update stay open until the next call.
            CTerrainScene::deliverAll(surface);
            return updateAt(surface, 0.37, w, 0.61);
        };
        int frames = 0;
        // 20 radii of 100 units, turned into half edges. The surface has to settle here first, so
        // that the frames counted below belong to the jump alone.
        while (!frame(20.0 * 100.0 / halfEdge) && frames < 50)
        {
            ++frames;
        }
        ASSERT_LT(frames, 50);
        frames = 0;
        bool complete = false;
        // Stops at the first frame that reads complete, since that is the one that must already be
        // settled.
        while (!complete && frames < 100)
        {
            complete = frame(0.01 / halfEdge);
            ++frames;
        }
        ASSERT_TRUE(complete);
        // Reaching level 7 from the root takes seven splits of two frames each, hence at least 14.
        EXPECT_GE(frames, 14) << "a split and its end take a frame each, down to level 7";
        const auto settled = selection();
        // One more frame from the same place must be complete too and leave the selection as it
        // was.
        EXPECT_TRUE(frame(0.01 / halfEdge));
        EXPECT_EQ(selection(), settled) << "complete after " << frames << " frames";
        EXPECT_EQ(deepest, 7u) << "the deepest level the distances reach below a max depth of 8";
    }

    // A drawn patch reaching past the camera's view is marked, so that it is drawn without the culling its
    // clipped triangles would get wrong; one wholly inside the view is not.
    TEST_F(TerrainNodeTest, PatchesReachingPastTheViewAreMarked)
    {
        CPlanetSurface* surface = watchedSurface("Cut", m_terrain.desc());
        // Here the view decides the result, so the camera gets its lens and direction by hand
        // instead of the position alone that updateAt() sets.
        m_camera = m_terrain.m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
        m_camera->setAspectRatio(1.0f);
        m_camera->setNearPlane(1.0f);
        m_camera->setFarPlane(10000.0f);
        // Twenty radii out along face 2's axis, looking at the centre.
        m_camera->setPosition(SVec3DD(0.0, 2000.0, 0.0));
        // The view runs along Y, so the up vector has to be another axis; one parallel to the view
        // would leave the camera's roll undefined.
        m_camera->lookAt(SVec3DD(0.0, 0.0, 0.0), SVec3DF(0.0f, 0.0f, 1.0f));
        // Sets the view angle, runs frames until the surface is complete, at most 20, and returns
        // how many patches of face 2 are drawn and how many of them are marked.
        const auto drawnCut = [&](float fieldOfView) {
            m_camera->setFieldOfView(fieldOfView);
            bool complete = false;
            for (int i = 0; i < 20 && !complete; ++i)
            {
                CTerrainScene::deliverAll(surface);
                complete = surface->update(m_camera.get(), 0.016f);
            }
            EXPECT_TRUE(complete);
            std::uint32_t drawn = 0;
            std::uint32_t cut = 0;
            CArray<CTerrainNode*> nodes;
            surface->collectNodes(nodes);
            for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
            {
                CTerrainPatch* patch = nodes[i]->getPatch();
                // Only nodes that draw something are counted, and only on the face turned to the
                // camera.
                if (nodes[i]->isSelected() && patch != nullptr && nodes[i]->getSurface()->getFaceId() == 2)
                {
                    ++drawn;
                    cut += patch->isCutByView() ? 1 : 0;
                }
            }
            // Without a drawn patch, comparing the two counts below would pass with 0 and 0.
            EXPECT_GT(drawn, 0u);
            return std::pair{drawn, cut};
        };
        // The whole planet (radius 100) spans 5.7 degrees of a 60-degree view.
        EXPECT_EQ(drawnCut(static_cast<float>(M_PI / 3.0)).second, 0u);
        // Its middle fills a 2-degree view: the face turned to the camera reaches past every side.
        const auto [drawn, cut] = drawnCut(static_cast<float>(2.0 * M_PI / 180.0));
        EXPECT_EQ(cut, drawn);
    }

    // Checks the message of each refused call. The calls share one root and one face, so a refusal
    // must also leave both unchanged for the calls after it.
    TEST_F(TerrainNodeTest, MisusedNodesAndFacesAreRefused)
    {
        SPlanetSurfaceDesc desc = m_terrain.desc();
        CPlanetSurface* surface = watchedSurface("Refusals", desc);
        CTerrainScene::deliverAll(surface);
        updateAt(surface, 0.5, 40.0, 0.5);
        CTerrainSurface* face = surface->getFace(2);
        CTerrainNode* root = face->getRoot();
        // 11 * 11 samples, a patch of 9 with one more on each side. A row is 11 * 4 = 44 bytes,
        // the pitch passed to copyData().
        std::vector<float> heights(121, 0.0f);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(heights.data());

        // The calls are stored as functions, so that none runs before the loop can catch its
        // exception and name the case.
        const struct
        {
            const char* what;
            std::function<void()> call;
            const char* message;
        } cases[] = {
            {"index table 16", [&] { root->setIndexTable(16); }, "Invalid index table\n"},
            {"merge a leaf", [&] { root->merge(); }, "Cannot merge a leaf\n"},
            {"end a split never started", [&] { root->endSplit(); }, "Node isn't being split\n"},
            {"prepare a built node", [&] { root->prepareData(64); }, "Invalid data state\n"},
            {"copy into a built node", [&] { root->copyData(2, bytes, 4, 44); }, "Invalid data state\n"},
            {"build twice", [&] { root->buildPatch(); }, "Invalid data state\n"},
            {"link twice", [&] { root->linkToScene(); }, "Object should not be already linked to the scene\n"},
            {"validate", [&] { root->validate(); }, "Must be updated\n"},
            {"height off the node", [&] { root->getHeightAt(SVec3DD(1000.0, 0.0, 0.0)); },
             "Invalid surface position: not in patch space\n"},
            {"angle above 1", [&] { face->setCullingParameters(true, 1.5f, 0.0f); }, "Angle should be in [0-1]\n"},
            {"UV set 4", [&] { face->getUVSetId(4); }, "Invalid UVs set ID\n"},
            {"unfolded cube back to the world",
             [&]
             {
                 // This case really changes the face, so it stands last in the table and the
                 // transform is set back after the loop.
                 face->setTransformType(TTerrainTransformType::UnfoldedCube);
                 SVec3DD out;
                 face->terrainToWorld(SVec3DD(), out);
             },
             "TerrainToWorld not implemented for this transform type\n"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(messageOf(c.call), c.message) << c.what;
        }
        EXPECT_EQ(face->getAngle(), desc.m_cullingAngle) << "a refused angle is not kept";
        face->setTransformType(TTerrainTransformType::Planar);

        // A split node cannot split again, and a child is no root.
        updateAt(surface, 0.5, 0.05, 0.5);
        // The split is only under way: the children exist but have no heights, which the refusals
        // below rely on.
        ASSERT_TRUE(root->isSplit());
        EXPECT_EQ(messageOf([&] { root->split(); }), "Cannot split a node\n");
        CTerrainNode* child = root->getChild(0);
        EXPECT_EQ(messageOf([&] { child->initRoot(); }), "This node isn't the root of the surface\n");
        EXPECT_EQ(messageOf([&] { child->copyData(3, bytes, 4, 44); }),
                  "This type of data must be generated, and not copied\n");
        EXPECT_EQ(messageOf([&] { child->buildPatch(); }), "Invalid data state\n") << "not generated yet";
        // Child 3 of child 1 maps into the root's UV square at a quarter of its size.
        CTerrainScene::deliverAll(surface);
        updateAt(surface, 0.5, 0.05, 0.5);
        updateAt(surface, 0.5, 0.05, 0.5);
        ASSERT_TRUE(root->getChild(1)->isSplit());
        // Scale in x and y, offset in z and w. Child 1 starts at (0.5, 0) with half the size, and
        // its child 3 adds a quarter in both directions: offset (0.75, 0.25), scale 0.25.
        const SVec4DF uv = root->getChild(1)->getChild(3)->getUVTransform(0);
        EXPECT_EQ(uv.x, 0.25f);
        EXPECT_EQ(uv.y, 0.25f);
        EXPECT_EQ(uv.z, 0.75f);
        EXPECT_EQ(uv.w, 0.25f);
    }

    // Covers the node pool by itself: reuse of freed nodes, trimming by one node per update, and
    // emptying when a face is destroyed.
    TEST_F(TerrainNodeTest, NodePoolRecyclesTrimsAndEmptiesForADyingFace)
    {
        SPlanetSurfaceDesc desc = m_terrain.desc();
        // Without faces the surface takes no nodes of its own, so every count below comes from
        // this test.
        desc.m_createFaces = false;
        CPlanetSurface* surface = watchedSurface("Pooled", desc);
        CTerrainManager* terrain = m_terrain.m_manager->getTerrainManager();
        CTerrainNodeManager* pool = terrain->getNodeManager(9);
        EXPECT_EQ(terrain->getNodeManager(9), pool);
        // 10 fails for being even. 11 is odd but fails the second check, since 11 - 1 = 10 is not
        // a power of two.
        EXPECT_EQ(messageOf([&] { terrain->getNodeManager(10); }), "Size must be odd\n");
        EXPECT_EQ(messageOf([&] { terrain->getNodeManager(11); }), "Size must be a power of 2 + 1\n");

        // Two faces on one pool, to show that free nodes pass from one to the other.
        auto faceA = CRefPtr<CTerrainSurface>::adopt(new CTerrainSurface(surface, "faceA", pool, 0, 100.0f));
        auto faceB = CRefPtr<CTerrainSurface>::adopt(new CTerrainSurface(surface, "faceB", pool, 1, 100.0f));
        // Makes a root-like node without a parent. The returned reference is its only owner, so
        // dropping it releases the node to the pool.
        const auto make = [&](CTerrainSurface* face)
        { return pool->createNode(face, nullptr, CTerrainNode::RootChildIndex, SVec3DD(), 0.5, SVec3DD(), 1.0); };

        // Releasing a node and asking again gives back the same object in the freed slot.
        CRefPtr<CTerrainNode> first = make(faceA.get());
        CRefPtr<CTerrainNode> second = make(faceA.get());
        CTerrainNode* released = first.get();
        const std::uint32_t slot = first->getManagedID();
        // Dropping the last reference puts the node on the free list instead of deleting it, so
        // the raw pointer above can still be compared.
        first = nullptr;
        EXPECT_EQ(pool->getFreeNodes().getSize(), 1u);
        CRefPtr<CTerrainNode> again = make(faceB.get());
        EXPECT_EQ(again.get(), released);
        EXPECT_EQ(again->getManagedID(), slot);
        // The node was made for face A; on reuse it must belong to the face that asked for it.
        EXPECT_EQ(again->getSurface(), faceB.get());
        EXPECT_EQ(again->getRefCount(), 1);
        again = nullptr;
        second = nullptr;

        // Live 10 and 6 free: one trim deletes one node, the next none (5 is not more than half of 10).
        std::vector<CRefPtr<CTerrainNode>> nodes;
        // The first three nodes belong to face A and the other thirteen to face B.
        for (int i = 0; i < 16; ++i)
        {
            nodes.push_back(make(i < 3 ? faceA.get() : faceB.get()));
        }
        // Releases all three nodes of face A and three of face B, leaving 10 in use.
        for (int i = 0; i < 6; ++i)
        {
            nodes[static_cast<std::size_t>(i)] = nullptr;
        }
        EXPECT_EQ(pool->getLiveCount(), 10u);
        EXPECT_EQ(pool->getFreeNodes().getSize(), 6u);
        // Half of the 10 live nodes is 5. Six free ones are more than that, so one is deleted;
        // with five left the next update deletes none.
        terrain->updateTerrain(0.016f);
        EXPECT_EQ(pool->getFreeNodes().getSize(), 5u);
        EXPECT_EQ(eventCount(TPlanetNodeEvent::Deleted), 1u);
        terrain->updateTerrain(0.016f);
        EXPECT_EQ(pool->getFreeNodes().getSize(), 5u);

        // A dying face empties the whole free list; only its own 3 nodes raise the event.
        m_events.m_nodes.clear();
        nodes.clear();
        // The 5 free nodes left by the trim and the 10 released here.
        EXPECT_EQ(pool->getFreeNodes().getSize(), 15u);
        // Its three nodes are all on the free list, so nothing else keeps the face alive. The
        // twelve free nodes of face B are deleted with them, but without an event.
        faceA = nullptr;
        EXPECT_EQ(pool->getFreeNodes().getSize(), 0u);
        EXPECT_EQ(eventCount(TPlanetNodeEvent::Deleted), 3u);

        // Live count 2 never trims.
        CRefPtr<CTerrainNode> a = make(faceB.get());
        CRefPtr<CTerrainNode> b = make(faceB.get());
        CRefPtr<CTerrainNode> c = make(faceB.get());
        c = nullptr;
        EXPECT_EQ(pool->getLiveCount(), 2u);
        terrain->updateTerrain(0.016f);
        EXPECT_EQ(pool->getFreeNodes().getSize(), 1u);
        a = nullptr;
        b = nullptr;
    }

    // Covers the pools of patches, which are shared by grid size, and the link between a surface's
    // skirt setting and the pool it has to use.
    TEST_F(TerrainNodeTest, TerrainManagerKeepsOnePatchPoolPerGridSize)
    {
        CTerrainManager* terrain = m_terrain.m_manager->getTerrainManager();
        EXPECT_EQ(CTerrainManager::getGlobal(), terrain);
        EXPECT_TRUE(terrain->updateTerrain(0.016f)) << "nothing to harvest";
        // 11 is the size that a patch of 9 needs with skirts, one more sample on each side, so the
        // skirted surface below must get this same pool.
        CTerrainPatchPool* pool = terrain->getPatchPool(11);
        EXPECT_EQ(terrain->getPatchPool(11), pool);
        // 259 is the largest size accepted here, which is 257 plus the two skirt samples; 260 is
        // refused.
        EXPECT_NE(terrain->getPatchPool(259), nullptr);
        EXPECT_EQ(messageOf([&] { terrain->getPatchPool(260); }), "Patch pool size is currently not supported\n");

        // A surface with skirts draws from the pool two samples wider, every grid place a vertex.
        SPlanetSurfaceDesc desc = m_terrain.desc();
        desc.m_skirts = true;
        CPlanetSurface* surface = m_terrain.surface("Skirted", desc);
        EXPECT_EQ(surface->getPatchPool(), pool);
        EXPECT_TRUE(pool->isDynamic());
        CTerrainNode* root = surface->getFace(2)->getRoot();
        CTerrainScene::deliver(root);
        updateAt(surface, 0.5, 40.0, 0.5);
        // 11 * 11 vertices: the skirt samples are vertices like the rest.
        EXPECT_EQ(root->getVertexPositions().getSize(), 121u);

        // A surface whose pool does not match its skirt setting cannot build its patches.
        auto wrong = CRefPtr<CPlanetSurface>::adopt(
            new CPlanetSurface(m_terrain.m_scene.get(), CNameTag("Unskirted"), terrain->getPatchPool(9)));
        wrong->setManager(m_terrain.m_manager.get());
        wrong->init(desc);
        CTerrainNode* unskirted = wrong->getFace(0)->getRoot();
        CTerrainScene::deliver(unskirted);
        EXPECT_EQ(messageOf([&] { unskirted->buildPatch(); }), "Patch size is out of sync!\n");
    }

    // The two kinds of culling act at different points: ground below the threshold is not selected
    // at all, while a node behind the horizon stays selected and only has its object disabled.
    TEST_F(TerrainNodeTest, NodesBelowTheThresholdOrBehindTheHorizonAreHidden)
    {
        // Elevation culling mode 1 at half the range hides ground lying wholly below it.
        SPlanetSurfaceDesc desc = m_terrain.desc();
        desc.m_cullingMode = 1;
        desc.m_cullingThreshold = 0.5f;
        // The camera stands over face 2 and face 3 is on the far side of the planet. Horizon
        // culling would hide face 3 whatever its elevation.
        desc.m_horizonCulling = false;
        CPlanetSurface* low = m_terrain.surface("Low", desc);
        CTerrainNode* lowRoot = low->getFace(2)->getRoot();
        // Height 0.25 lies wholly below the threshold of 0.5, and the 0.75 given to face 3 further
        // down lies above it.
        CTerrainScene::deliver(lowRoot, 0.25f);
        updateAt(low, 0.5, 40.0, 0.5);
        updateAt(low, 0.5, 40.0, 0.5);
        EXPECT_FALSE(lowRoot->isSelected());
        EXPECT_FALSE(lowRoot->getObject()->isEnabled());
        CTerrainNode* highRoot = low->getFace(3)->getRoot();
        CTerrainScene::deliver(highRoot, 0.75f);
        updateAt(low, 0.5, 40.0, 0.5);
        EXPECT_TRUE(highRoot->isSelected());
        EXPECT_TRUE(highRoot->getObject()->isEnabled());

        // Seen from far below the planet, face 2 (+Y) lies behind the occluding sphere and face 3 (-Y) does not.
        SPlanetSurfaceDesc horizon = m_terrain.desc();
        // Gives the occluding sphere the planet's own radius, so the planet itself hides its far
        // side.
        horizon.m_occluderRadius = 100.0f;
        CPlanetSurface* round = m_terrain.surface("Round", horizon);
        CTerrainScene::deliverAll(round);
        if (!m_camera)
        {
            m_camera = m_terrain.m_scene->getResourceManager()->createPerspectiveCamera(CNameTag());
        }
        // Four radii out along -Y, on the side of face 3.
        m_camera->setPosition(SVec3DD(0.0, -400.0, 0.0));
        round->update(m_camera.get(), 0.016f);
        EXPECT_TRUE(round->getFace(2)->getRoot()->isSelected());
        EXPECT_FALSE(round->getFace(2)->getRoot()->getObject()->isEnabled());
        EXPECT_TRUE(round->getFace(3)->getRoot()->getObject()->isEnabled());

        CLogCapture log;
        round->getFace(2)->logNodeCounts();
        // Face 2 has not split, so its root is the only node and counts as a leaf.
        EXPECT_NE(log.read().find("node counts: 1 leaves, 0 parents, 1 total"), std::string::npos) << log.read();
    }

    // A ground with biomes gives every face its own biome map when the surface is made, and a
    // plain ground gives none. The second half checks where the camera's altitude comes from.
    TEST_F(TerrainNodeTest, LayeredGroundGivesEachFaceABiomeMapAndItsOwnHeights)
    {
        auto layered = CRefPtr<CCompiledPlanetLayeredMaterial>::adopt(
            new CCompiledPlanetLayeredMaterial(CNameTag(), m_terrain.m_renderer));
        // Only the biome flag is set. Heights stay unannounced, which the altitude check at the
        // end depends on.
        layered->m_hasBiome = true;
        SPlanetSurfaceDesc desc = m_terrain.desc();
        desc.m_material = layered;
        desc.m_biomeMapSize = 32;
        CPlanetSurface* surface = m_terrain.surface("Biomes", desc);
        for (std::uint32_t i = 0; i < CPlanetSurface::FaceCount; ++i)
        {
            CTexture* biome = surface->getFace(i)->getBiomeMapTexture();
            ASSERT_NE(biome, nullptr) << i;
            EXPECT_EQ(biome->getWidth(), 32u);
            EXPECT_FALSE(biome->hasMips());
            EXPECT_EQ(biome->getAddressModeU(), TTexAddressMode::Clamp);
        }
        // The counterpart: the scene's default material has no biomes, so the face has no map.
        EXPECT_EQ(m_terrain.surface("Plain", m_terrain.desc())->getFace(0)->getBiomeMap(), nullptr);

        // Without a height program the CPU height is 0: the altitude is the camera's height above the sphere,
        // whatever the grid holds.
        CTerrainNode* root = surface->getFace(2)->getRoot();
        // Delivers heights well away from 0, so an altitude taken from the grid would differ from
        // the expected 1.
        CTerrainScene::deliver(root, 0.75f);
        updateAt(surface, 0.5, 1.0, 0.5);
        EXPECT_NEAR(root->getCameraTerrainPosition().y, 1.0f, 1e-4f);
    }
} // namespace Orvane::Engine::Testing
