/*
 * Checks component type ids, the table that holds components, the reuse of entity ids, the dirty
 * list and what outlives what. Most tests share the fixture's manager, so they compare live counts
 * with a value read beforehand and expect no fixed entity id. Tests that need ids to start at 0,
 * or that destroy the manager, build their own. Adding or removing a component changes slot and
 * mask at once, while systems learn of it at the next update.
 */
#include "EntityTestSupport.h"

#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Only the thread test uses these two types, so its threads really are the first to ask for
    // their ids.
    struct CThreadFirstA : CMyEntityComponent {};
    struct CThreadFirstB : CMyEntityComponent {};

    // One manager for the suite: its construction checks the thread pool, which takes a while.
    class EntityCoreTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { s_manager = new CMyEntityManager(); }
        static void TearDownTestSuite()
        {
            // The suite holds the reference that other tests hand to CRefPtr with adopt, so it
            // ends in release and not delete.
            s_manager->release();
            s_manager = nullptr;
        }
        static inline CMyEntityManager* s_manager = nullptr;
    };
}

TEST(EntityComponentTypeIDTest, FirstUseOnManyThreadsDrawsOneIdPerClass)
{
    // Sized up front so that each thread writes only its own elements and needs no lock; the joins
    // below come before the first read.
    std::vector<std::uint32_t> a(8), b(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
    {
        threads.emplace_back([&, i]() {
            a[i] = getComponentTypeID<CThreadFirstA>();
            b[i] = getComponentTypeID<CThreadFirstB>();
        });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(std::set<std::uint32_t>(a.begin(), a.end()).size(), 1u);
    EXPECT_EQ(std::set<std::uint32_t>(b.begin(), b.end()).size(), 1u);
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(getComponentTypeID<CThreadFirstA>(), a[0]);
    // Ids come from a shared counter that holds the next free one, so it must already lie above
    // both.
    EXPECT_LT(std::max(a[0], b[0]), getNextComponentTypeID()->load());
}

TEST_F(EntityCoreTest, ComponentsLiveInTheirEntitysTableSlots)
{
    CRefPtr<CMyEntity> entity = s_manager->createEntity();
    // getComponent returns the address of the slot, not the component, so it can be asked before
    // anything is added and the slot then reads null.
    EXPECT_EQ(*entity->getComponent<CTestA>(), nullptr);
    CTestA* comp = addTestComponent<CTestA>(*s_manager, *entity);
    CTestA** slot = entity->getComponent<CTestA>();
    EXPECT_EQ(*slot, comp);
    EXPECT_EQ(comp->m_entity.get(), entity.get());
    // The table's reference is the only one left after adding, which is why removeComponent below
    // destroys the component.
    EXPECT_EQ(comp->getRefCount(), 1);
    EXPECT_TRUE(entity->m_entityComps.test(getComponentTypeID<CTestA>()));
    // Slot of (type t, entity e) is t + e * 256 in one table.
    EXPECT_EQ(reinterpret_cast<CMyEntityComponent**>(slot),
              s_manager->m_compMgr.m_table + getComponentTypeID<CTestA>() + entity->m_entityID * 256);
    EXPECT_TRUE(entity->m_entityDirty);

    const int live = CTestA::s_live;
    entity->removeComponent(comp);
    EXPECT_EQ(CTestA::s_live, live - 1);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_FALSE(entity->m_entityComps.test(getComponentTypeID<CTestA>()));
    s_manager->update(0.0f);
    EXPECT_FALSE(entity->m_entityDirty);
}

TEST_F(EntityCoreTest, AddingAPresentTypeReportsAndReplacesTheComponent)
{
    CLogCapture log;
    CRefPtr<CMyEntity> entity = s_manager->createEntity();
    const int live = CTestB::s_live;
    addTestComponent<CTestB>(*s_manager, *entity);
    CTestB* second = addTestComponent<CTestB>(*s_manager, *entity);
    // The assertion only logs. The add still goes through and the replaced component is destroyed,
    // so the live count grows by one and not two.
    EXPECT_NE(log.read().find("Assert failed: !m_entityComps.get(compTypeID) (Entities/CMyEntity:"), std::string::npos)
        << log.read();
    EXPECT_EQ(*entity->getComponent<CTestB>(), second);
    EXPECT_EQ(CTestB::s_live, live + 1);
    entity = nullptr;
    EXPECT_EQ(CTestB::s_live, live);
}

TEST_F(EntityCoreTest, OutOfRangeIdsAreReportedAndTouchNothing)
{
    CLogCapture log;
    CRefPtr<CMyEntity> entity = s_manager->createEntity();
    auto* comp = new CTestC();
    // Ids 0 to 255 fit the table. Unchecked, type 256 of entity e would land at 256 + e * 256,
    // which is the slot of type 0 of entity e + 1.
    comp->setEntityManager(s_manager, 256);
    entity->addComponent(comp);
    EXPECT_NE(log.read().find("Assert failed: compTypeID < m_maxCompTypes (Entities/CMyEntityComponentManager:"),
              std::string::npos);
    // A refused add takes no reference, so the test still owns the component and releases it at
    // the end.
    EXPECT_EQ(comp->getRefCount(), 1);
    EXPECT_FALSE(entity->m_entityComps.test(256));
    EXPECT_EQ(*entity->getComponent(256), nullptr);

    EXPECT_EQ(s_manager->m_compMgr.getComponentSlot(0, 4096), nullptr);
    EXPECT_NE(log.read().find("Assert failed: entityID < m_maxEntities (Entities/CMyEntityComponentManager:"),
              std::string::npos);
    // An entity whose id lies beyond the table carries nothing.
    const std::int32_t ownID = entity->m_entityID;
    entity->m_entityID = 4096;
    comp->setEntityManager(s_manager, getComponentTypeID<CTestC>());
    entity->addComponent(comp);
    EXPECT_EQ(comp->getRefCount(), 1);
    EXPECT_FALSE(entity->m_entityComps.test(getComponentTypeID<CTestC>()));
    // The real id goes back before the entity is destroyed, because its destruction returns that
    // id to the pool.
    entity->m_entityID = ownID;
    comp->release();
}

TEST(EntityIdTest, FreedIdsAreReusedLastFreedFirstAndTheHighestShrinksThePool)
{
    CRefPtr<CMyEntityManager> manager = CRefPtr<CMyEntityManager>::adopt(new CMyEntityManager());
    std::vector<CRefPtr<CMyEntity>> entities;
    for (int i = 0; i < 8; ++i)
    {
        entities.push_back(manager->createEntity());
        EXPECT_EQ(entities.back()->m_entityID, i);
    }
    // A hole below the top keeps the pool at 8 and its id waits for reuse. Freeing 7, the highest,
    // shrinks the pool instead.
    entities[5] = nullptr;
    EXPECT_EQ(manager->m_entities.getSize(), 8u);
    entities[5] = manager->createEntity();
    EXPECT_EQ(entities[5]->m_entityID, 5);

    entities[7] = nullptr;
    EXPECT_EQ(manager->m_entities.getSize(), 7u);
    // 2 is freed before 4, so 4 is handed out first. With no freed id left, the entity after them
    // is appended as 7.
    entities[2] = nullptr;
    entities[4] = nullptr;
    entities[4] = manager->createEntity();
    EXPECT_EQ(entities[4]->m_entityID, 4);
    entities[2] = manager->createEntity();
    EXPECT_EQ(entities[2]->m_entityID, 2);
    EXPECT_EQ(manager->createEntity()->m_entityID, 7);
    entities.clear();
}

TEST_F(EntityCoreTest, DestroyingAnEntityLeavesItsSystemsAndReleasesItsComponents)
{
    CRefPtr<CMyEntitySystem> system =
        s_manager->createSystem(CNameTag("coreTestSystem"), [](float, CMyEntity*) {},
                                SEntityComponentAccess({getComponentTypeID<CTestA>()}, {}), {}, Serial, 0);
    CRefPtr<CMyEntity> entity = s_manager->createEntity();
    const int liveA = CTestA::s_live;
    const int liveB = CTestB::s_live;
    addTestComponent<CTestA>(*s_manager, *entity);
    addTestComponent<CTestB>(*s_manager, *entity);
    s_manager->update(0.0f);
    ASSERT_EQ(system->m_entities.getSize(), 1u);
    // Kept aside because the slot is looked up by id after the entity is gone.
    const std::int32_t id = entity->m_entityID;

    entity = nullptr;
    EXPECT_EQ(system->m_entities.getSize(), 0u);
    EXPECT_EQ(CTestA::s_live, liveA);
    EXPECT_EQ(CTestB::s_live, liveB);
    EXPECT_EQ(*s_manager->m_compMgr.getComponentSlot(getComponentTypeID<CTestA>(), id), nullptr);
    EXPECT_TRUE(s_manager->m_dirtyEntities.isEmpty());
}

TEST_F(EntityCoreTest, AnEntityDestroyedWhileDirtyLeavesTheDirtyListInOrder)
{
    CRefPtr<CMyEntity> first = s_manager->createEntity();
    CRefPtr<CMyEntity> middle = s_manager->createEntity();
    CRefPtr<CMyEntity> last = s_manager->createEntity();
    for (CMyEntity* entity : {first.get(), middle.get(), last.get()})
    {
        addTestComponent<CTestA>(*s_manager, *entity);
    }
    // An entry in the dirty list does not keep its entity alive: this last release destroys it and
    // closes the gap between the other two.
    middle = nullptr;
    ASSERT_EQ(s_manager->m_dirtyEntities.getSize(), 2u);
    EXPECT_EQ(s_manager->m_dirtyEntities[0].get(), first.get());
    EXPECT_EQ(s_manager->m_dirtyEntities[1].get(), last.get());
    s_manager->update(0.0f);
}

TEST(EntityManagerLifetimeTest, EntitiesAndComponentsOutliveTheirManager)
{
    CRefPtr<CMyEntity> entity;
    const int live = CTestA::s_live;
    {
        CRefPtr<CMyEntityManager> manager = CRefPtr<CMyEntityManager>::adopt(new CMyEntityManager());
        entity = manager->createEntity();
        addTestComponent<CTestA>(*manager, *entity);
        manager->update(0.0f);
    }
    // The component goes with the manager even though the entity is still held. The entity stays
    // behind detached, and its later release must work without a manager.
    EXPECT_EQ(CTestA::s_live, live);
    EXPECT_EQ(entity->m_entityID, -1);
    EXPECT_EQ(entity->m_entityMgr.get(), nullptr);
    entity = nullptr;
}
