/*
 * Checks how the planet manager hands out pool slots, orders planets for drawing, updates them and
 * lets go of them when it is destroyed. The pools hold no references, so the tests own the planets
 * and surfaces, and setting a local pointer to null is what frees a slot. Order tests place
 * planets around a camera and read back render orders in steps of 1000, where the nearest planet
 * gets 0. The last test does without the fixture and builds its own renderer, entities and scene,
 * which have to be taken down in reverse order.
 */
#include "PlanetSceneFixture.h"

#include "IPlanet/Materials/CPlanetMaterialManager.h"

#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISpace/CSpaceManager.h"

#include <algorithm>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace PlanetManagerTestDetail
    {
        // A planet kind that counts its updates and reports itself incomplete.
        class CIncompletePlanet : public CPlanet
        {
        public:
            // Creating the object does not enter it in a manager; the test has to call
            // setManager() before the manager's update can reach it.
            CIncompletePlanet(CNameTag name, CScene* scene) : CPlanet(name, scene) {}

            // Does not call the base version, so an update here only raises the counter. The false
            // result must turn the manager's combined result false without ending its loop.
            bool update(CCamera*, float) override
            {
                ++m_updates;
                return false;
            }

            int m_updates = 0;
        };

        class PlanetManagerTest : public PlanetSceneFixture
        {
        protected:
            // The position is set on the node after creation, and the distance sort reads it from
            // there, so a test can also move a planet later.
            CRefPtr<CPlanet> planetAt(const char* name, const SVec3DD& position)
            {
                CRefPtr<CPlanet> planet = m_manager->createPlanet(CNameTag(name));
                planet->getNode()->setPosition(position);
                return planet;
            }
        };
    } // namespace PlanetManagerTestDetail

    using PlanetManagerTestDetail::CIncompletePlanet;
    using PlanetManagerTestDetail::PlanetManagerTest;

    TEST_F(PlanetManagerTest, PlanetsAndSurfacesTakePoolSlotsThatAreReused)
    {
        EXPECT_EQ(m_manager->getMaterialManager()->getName(), CNameTag(CPlanetManager::MaterialManagerName));
        EXPECT_EQ(m_manager->getSpaceManager()->getScene(), m_scene.get());
        EXPECT_EQ(m_manager->getScene(), m_scene.get());

        CRefPtr<CPlanet> a = m_manager->createPlanet(CNameTag("ManagerPlanetA"));
        CRefPtr<CPlanet> b = m_manager->createPlanet(CNameTag("ManagerPlanetB"));
        CRefPtr<CPlanet> c = m_manager->createPlanet(CNameTag("ManagerPlanetC"));
        EXPECT_EQ(a->getRefCount(), 1) << "the pool holds no reference";
        EXPECT_EQ(a->getManager(), static_cast<CManager*>(m_manager.get()));
        EXPECT_EQ(b->getManagedID(), 1u);
        EXPECT_EQ(a->getScene(), m_scene.get());
        EXPECT_EQ(a->getCreationFlags(), 1u) << "named";
        // This planet is a temporary: it takes the slot after the third one and gives it back at
        // the end of the statement, so the slot numbers below are not affected.
        EXPECT_EQ(m_manager->createPlanet(CNameTag())->getCreationFlags(), 0u) << "empty name";

        EXPECT_EQ(m_manager->findPlanet(CNameTag("ManagerPlanetB")).get(), b.get());
        EXPECT_FALSE(m_manager->findPlanet(CNameTag("ManagerPlanetZ")));

        // Slot 1 lies between two occupied ones, so it becomes null and stays. Moving the last
        // planet down would change an ID that is already in use.
        b = nullptr;
        EXPECT_EQ(m_manager->getPlanetPool()[1], nullptr);
        EXPECT_FALSE(m_manager->findPlanet(CNameTag("ManagerPlanetB")));
        CRefPtr<CPlanet> d = m_manager->createPlanet(CNameTag("ManagerPlanetD"));
        EXPECT_EQ(d->getManagedID(), 1u) << "the freed slot is taken again";

        // The pool shrinks from the end: releasing slot 2 and then slot 1 leaves only slot 0, held
        // by the first planet.
        c = nullptr;
        d = nullptr;
        EXPECT_EQ(m_manager->getPlanetPool().getSize(), 1u) << "freeing the last slots shrinks the pool";

        CRefPtr<CPlanetSurface> ground = facelessSurface("ManagerGround");
        CRefPtr<CPlanetSurface> ocean = facelessSurface("ManagerOcean");
        EXPECT_EQ(ground->getManagedID(), 0u) << "surfaces have a pool of their own";
        EXPECT_EQ(ocean->getManagedID(), 1u);
        EXPECT_EQ(m_manager->findSurface(CNameTag("ManagerOcean")).get(), ocean.get());
        // That planet is still alive, so the empty result shows that surfaces and planets are
        // searched separately.
        EXPECT_FALSE(m_manager->findSurface(CNameTag("ManagerPlanetA")));
        EXPECT_EQ(ground->getPatchPool(), nullptr) << "no renderer, no patch pool";
        EXPECT_EQ(ground->getPlanet(), nullptr);
        ground = nullptr;
        EXPECT_FALSE(m_manager->findSurface(CNameTag("ManagerGround")));
    }

    TEST_F(PlanetManagerTest, OtherObjectKindsAreRefused)
    {
        // A transform node is a valid managed object but neither a planet nor a surface, so both
        // adding and removing must refuse it by kind.
        CRefPtr<CTransformNode> node = m_scene->getResourceManager()->createTransformNode(CNameTag());
        const char* expected = "This manager cannot handle this type of objects\n";
        EXPECT_EQ(messageOf([&] { m_manager->add(node.get()); }), expected);
        EXPECT_EQ(messageOf([&] { m_manager->remove(node.get()); }), expected);
        EXPECT_EQ(m_manager->getPlanetPool().getSize(), 0u);
    }

    TEST_F(PlanetManagerTest, FarthestPlanetsDrawFirst)
    {
        // Slot order differs from distance order.
        CRefPtr<CPlanet> middle = planetAt("SortMiddle", SVec3DD(0.0, 200.0, 0.0));
        CRefPtr<CPlanet> nearest = planetAt("SortNearest", SVec3DD(100.0, 0.0, 0.0));
        CRefPtr<CPlanet> farthest = planetAt("SortFarthest", SVec3DD(0.0, 0.0, -300.0));
        m_manager->sortPlanetsByDistance(camera(SVec3DD(0.0, 0.0, 0.0)).get());
        // Three planets get 2000, 1000 and 0, the highest going to the farthest. The slots were
        // given out as middle, nearest, farthest, so slot order cannot pass for the right result.
        EXPECT_EQ(farthest->getRenderOrder(), 2000);
        EXPECT_EQ(middle->getRenderOrder(), 1000);
        EXPECT_EQ(nearest->getRenderOrder(), 0);
        const CArray<SPlanetTransparentIndexEntry>& order = m_manager->getTransparentOrder();
        ASSERT_EQ(order.getSize(), 3u);
        EXPECT_EQ(order[0].m_slot, farthest->getManagedID());
        // The sort needs only a comparison, so no root is taken: 300 * 300 = 90000.
        EXPECT_FLOAT_EQ(order[0].m_distance, 90000.0f) << "squared";

        // The camera moves: the order follows.
        m_manager->sortPlanetsByDistance(camera(SVec3DD(0.0, 0.0, -300.0)).get());
        // The camera now stands at this planet, so its distance is 0. The others are at 100² +
        // 300² = 100000 and 200² + 300² = 130000, squared, which reverses the first order of
        // farthest and middle.
        EXPECT_EQ(farthest->getRenderOrder(), 0);
        EXPECT_EQ(nearest->getRenderOrder(), 1000) << "sqrt(100000) from the camera";
        EXPECT_EQ(middle->getRenderOrder(), 2000) << "sqrt(130000) from the camera";
    }

    TEST_F(PlanetManagerTest, PlanetsAtOneDistanceGetDistinctOrders)
    {
        std::vector<CRefPtr<CPlanet>> planets;
        // The first four are all 50 away from the origin and the fifth is 10 away, so there is a
        // four-way tie behind one clear nearest planet.
        for (const SVec3DD& position : {SVec3DD(50.0, 0.0, 0.0), SVec3DD(0.0, 50.0, 0.0), SVec3DD(0.0, 0.0, 50.0),
                                        SVec3DD(-50.0, 0.0, 0.0), SVec3DD(0.0, 0.0, 10.0)})
        {
            planets.push_back(planetAt("", position));
        }
        // Sorting is repeated because each run starts from the state the last one left; ties must
        // give distinct orders every time.
        for (int frame = 0; frame < 3; ++frame)
        {
            m_manager->sortPlanetsByDistance(camera(SVec3DD(0.0, 0.0, 0.0)).get());
            EXPECT_EQ(planets[4]->getRenderOrder(), 0);
            std::vector<std::int32_t> orders;
            for (int i = 0; i < 4; ++i)
            {
                orders.push_back(planets[i]->getRenderOrder());
            }
            // Which of the tied planets gets which order is left open, so the four values are
            // sorted and compared as a set.
            std::sort(orders.begin(), orders.end());
            EXPECT_EQ(orders, (std::vector<std::int32_t>{1000, 2000, 3000, 4000}));
        }
    }

    TEST_F(PlanetManagerTest, UpdateAdvancesEveryPlanetAndSortsOnlyWithACamera)
    {
        EXPECT_TRUE(m_manager->update(nullptr, 0.016f)) << "no planets";
        EXPECT_TRUE(m_manager->update(camera(SVec3DD()).get(), 0.016f));
        EXPECT_EQ(m_manager->getTransparentOrder().getSize(), 0u);
        EXPECT_EQ(messageOf([&] { m_manager->sortPlanetsByDistance(nullptr); }), "Invalid camera\n");

        CRefPtr<CPlanet> plain = planetAt("UpdatePlain", SVec3DD(10.0, 0.0, 0.0));
        auto incomplete =
            CRefPtr<CIncompletePlanet>::adopt(new CIncompletePlanet(CNameTag("UpdateKind"), m_scene.get()));
        // This call is what places the planet in the manager's pool, between the two made by
        // createPlanet().
        incomplete->setManager(m_manager.get());
        incomplete->getNode()->setPosition(SVec3DD(20.0, 0.0, 0.0));
        CRefPtr<CPlanet> last = planetAt("UpdateLast", SVec3DD(30.0, 0.0, 0.0));
        CRefPtr<CPlanetSurface> surface = facelessSurface("UpdateSurface");
        // The surface serves as a probe: it receives the camera position only when its planet, the
        // last in the pool, is updated.
        last->attachSurface(surface.get());

        EXPECT_FALSE(m_manager->update(camera(SVec3DD(1.0, 2.0, 3.0)).get(), 0.016f));
        EXPECT_EQ(incomplete->m_updates, 1);
        EXPECT_EQ(surface->getCameraPosition(), SVec3DD(1.0, 2.0, 3.0))
            << "planets after the incomplete one still update";
        EXPECT_EQ(last->getRenderOrder(), 2000);

        // Without a camera: planets update, surfaces keep the last camera position, orders stay.
        last->getNode()->setPosition(SVec3DD(0.5, 0.0, 0.0));
        m_camera->setPosition(SVec3DD(7.0, 7.0, 7.0));
        EXPECT_FALSE(m_manager->update(nullptr, 0.016f));
        EXPECT_EQ(incomplete->m_updates, 2);
        EXPECT_EQ(surface->getCameraPosition(), SVec3DD(1.0, 2.0, 3.0));
        EXPECT_EQ(last->getRenderOrder(), 2000);
        // Locals are destroyed in reverse order, so the surface's pointer goes first; the link is
        // ended here while both objects are still alive.
        last->detachSurface(surface.get());
    }

    TEST_F(PlanetManagerTest, OnlyTheFirstManagerIsProcessWide)
    {
        EXPECT_EQ(CPlanetManager::getGlobal(), m_manager.get());
        {
            // A second manager on the same scene must neither take over the global pointer when
            // built nor clear it when it is destroyed at the end of the block.
            auto second = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, true));
            EXPECT_EQ(CPlanetManager::getGlobal(), m_manager.get());
            EXPECT_TRUE(second->usesCPUGeneration());
        }
        EXPECT_EQ(CPlanetManager::getGlobal(), m_manager.get());
        EXPECT_EQ(CSpaceManager::getGlobal(), m_manager->getSpaceManager());
        // Releasing the first manager clears both globals, as the space manager it registered goes
        // with it.
        m_manager = nullptr;
        EXPECT_EQ(CPlanetManager::getGlobal(), nullptr);
        EXPECT_EQ(CSpaceManager::getGlobal(), nullptr);
    }

    TEST_F(PlanetManagerTest, TeardownStripsDependenciesAndLeavesSurvivorsUnmanaged)
    {
        CRefPtr<CPlanet> planet = m_manager->createPlanet(CNameTag("TeardownPlanet"));
        CRefPtr<CPlanetSurface> surface = facelessSurface("TeardownSurface");
        // Dependency and attachment are two separate links. The manager's teardown has to cut the
        // first and leave the second.
        planet->addDependency(surface.get());
        ASSERT_EQ(planet->getDependencies()->getSize(), 1u);
        planet->attachSurface(surface.get());
        // Planet and surface outlive their manager here. Their manager pointers must be cleared,
        // or they would refer to a destroyed object when they are released later.
        m_manager = nullptr;
        EXPECT_EQ(planet->getManager(), nullptr);
        EXPECT_EQ(surface->getManager(), nullptr);
        // Either no list at all or an empty one is accepted; what counts is that no dependency
        // remains.
        EXPECT_TRUE(planet->getDependencies() == nullptr || planet->getDependencies()->getSize() == 0);
        EXPECT_TRUE(surface->getDependents() == nullptr || surface->getDependents()->getSize() == 0);
        EXPECT_EQ(surface->getPlanet(), planet.get()) << "attachment is the planet's business";
        planet = nullptr;
        // The planet clears the surface's back pointer as it goes, since the surface is still held
        // by the test.
        EXPECT_EQ(surface->getPlanet(), nullptr);
    }

    // The recording renderer writes no shading language: without a stand-in of its name the sky cannot be
    // compiled there, which is refused instead of crashing the material compiler, and nothing is left behind.
    TEST(PlanetSkyOnTheRecordingRenderer, IsRefusedWithoutAStandIn)
    {
        CLogCapture log;
        // The name manager is shared by the process, so it is installed only if absent, and only
        // then removed again at the end.
        const bool ownNames = !CNameManager::isInstalled();
        if (ownNames)
        {
            CNameManager::install();
        }
        auto* renderer = new CRecordingRenderer();
        renderer->init();
        {
            // The inner block makes sure that scene and entities are destroyed before the renderer
            // they use is released.
            CEntityManager entities(1);
            auto scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer, &entities));
            // Taken after the scene was built, so that any difference later comes from the failed
            // manager alone.
            const std::int32_t references = renderer->getRefCount();
            // The constructor throws, so the manager's destructor never runs; whatever was already
            // built must undo itself. The checks below look for a leftover renderer reference, sky
            // material name or global pointer.
            EXPECT_EQ(messageOf([&] { CRefPtr<CPlanetManager>::adopt(new CPlanetManager(scene.get(), nullptr, false)); }),
                      "Material compiler has no shading language\n");
            EXPECT_EQ(renderer->getRefCount(), references);
            EXPECT_FALSE(CNameManager::findNamed(CNameTag(CPlanetMaterialManager::SkyMaterialName)));
            EXPECT_EQ(CPlanetManager::getGlobal(), nullptr);
        }
        renderer->release();
        if (ownNames)
        {
            CNameManager::uninstall();
        }
    }
} // namespace Orvane::Engine::Testing
