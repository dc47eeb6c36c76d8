/*
 * Checks how the manager registers entities, orders their updates by dependency, spreads them over
 * threads and lets go of them. Probe entities write their names to a shared log as they run, so a
 * test reads the schedule off the log, and a destruction counter shows when the last reference
 * went. Entities are reference counted: a test holds the creator's reference, and a count back at
 * 1 after an update shows that the manager's queues kept none.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CComponent.h"
#include "IKernel/Entities/CEntity.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Types/CArray.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // The order of updates across all entities of a test, safe to fill from pool threads.
    struct SUpdateLog
    {
        std::mutex lock;
        std::vector<std::string> order;
        int destructions = 0;

        void add(const std::string& name)
        {
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(name);
        }
    };

    // An entity that logs its name on each update and can then run a callback. It only borrows the
    // log, which its destructor still writes to, so the log must be destroyed later.
    class CProbeEntity : public CEntity
    {
    public:
        CProbeEntity(std::string name, SUpdateLog* log) : m_name(std::move(name)), m_log(log) {}
        ~CProbeEntity() override { ++m_log->destructions; }

        void update(float dt) override
        {
            // The name goes in before the callback runs, so an entity whose callback throws still
            // shows up in the order.
            m_log->add(m_name);
            CEntity::update(dt);
            if (m_onUpdate)
            {
                m_onUpdate();
            }
        }

        std::string m_name;
        SUpdateLog* m_log;
        std::function<void()> m_onUpdate;
    };

    // Entities named "0", "1", ... registered in that order with a manager; the test's references
    // are released at the end, before the manager goes.
    class CWorld
    {
    public:
        CWorld(CEntityManager* manager, int count)
        {
            for (int i = 0; i < count; ++i)
            {
                m_entities.push_back(new CProbeEntity(std::to_string(i), &m_log));
                // A fresh manager gives out slots in this order, so the index here matches the
                // manager's index order, on which the expected update orders rely.
                m_entities.back()->setManager(manager);
            }
        }
        ~CWorld()
        {
            for (CProbeEntity* entity : m_entities)
            {
                // The members are destroyed only after this body, so m_log is still there when an
                // entity's destructor counts itself.
                entity->release();
            }
        }
        CWorld(const CWorld&) = delete;
        CWorld& operator=(const CWorld&) = delete;

        CProbeEntity* operator[](int index) const { return m_entities[static_cast<std::size_t>(index)]; }

        SUpdateLog m_log;
        std::vector<CProbeEntity*> m_entities;
    };

    std::vector<CEntity*> registered(const CEntityManager& manager)
    {
        CArray<CEntity*> entities;
        manager.getEntities(entities);
        return std::vector<CEntity*>(entities.getData(), entities.getData() + entities.getSize());
    }
} // namespace

TEST(CEntityManager, RegistrationUsesPoolSlots)
{
    CEntityManager manager(1);
    SUpdateLog log;
    auto* a = new CProbeEntity("a", &log);
    auto* b = new CProbeEntity("b", &log);
    auto* c = new CProbeEntity("c", &log);
    a->setManager(&manager);
    // Asking for slot 3 while only slot 0 is taken passes over slots 1 and 2, which become free; b
    // is therefore listed after c, although it was registered earlier.
    b->setManagerWithID(&manager, 3);
    EXPECT_EQ(a->getManagedID(), 0u);
    EXPECT_EQ(b->getManagedID(), 3u);
    // Slots 1 and 2 were skipped and are free, the last pushed first.
    c->setManager(&manager);
    EXPECT_EQ(c->getManagedID(), 2u);
    EXPECT_EQ(registered(manager), (std::vector<CEntity*>{a, c, b}));

    // The last release goes through the manager: the slot is freed and the entity deleted.
    c->release();
    EXPECT_EQ(log.destructions, 1);
    EXPECT_EQ(registered(manager), (std::vector<CEntity*>{a, b}));
    a->release();
    b->release();
    EXPECT_EQ(log.destructions, 3);
    EXPECT_TRUE(registered(manager).empty());
}

TEST(CEntityManager, UpdatesFollowDependencies)
{
    struct SCase
    {
        const char* name;
        int count;
        std::vector<std::pair<int, int>> dependsOn; // first depends on second
        std::vector<std::string> order;
    };
    const SCase cases[] = {
        // Registered dependents first, so index order alone would be wrong.
        {"chain", 3, {{0, 1}, {1, 2}}, {"2", "1", "0"}},
        {"diamond", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {"3", "1", "2", "0"}},
        {"independent entities keep index order", 3, {}, {"0", "1", "2"}},
        {"duplicate link", 2, {{0, 1}, {0, 1}}, {"1", "0"}},
        // 1 and 2 depend on each other and 3 depends on 1: all three run first, in index order.
        {"cycle", 5, {{1, 2}, {2, 1}, {3, 1}}, {"1", "2", "3", "0", "4"}},
        {"self dependency", 2, {{1, 1}}, {"1", "0"}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        CEntityManager manager(1);
        CWorld world(&manager, test.count);
        for (const auto& [dependent, dependency] : test.dependsOn)
        {
            // {0, 1} makes 0 wait for 1. In the diamond, 3 is free at once, 1 and 2 follow it in
            // index order, and 0 waits for both. An entity linked to itself can never become free,
            // so it is treated like a cycle and runs ahead of 0.
            world[dependent]->addDependency(world[dependency]);
        }
        // The second frame must give the same order as the first, which shows that the scheduling
        // state is set up anew for each update.
        for (int frame = 0; frame < 2; ++frame)
        {
            world.m_log.order.clear();
            manager.update(0.02f);
            EXPECT_EQ(world.m_log.order, test.order);
        }
        // The queue's references are gone after the update.
        for (CProbeEntity* entity : world.m_entities)
        {
            EXPECT_EQ(entity->getRefCount(), 1);
        }
    }
}

TEST(CEntityManager, ChainsShareTheirLeastLoadedThread)
{
    if (CSystem::getProcessorCount() < 2)
    {
        GTEST_SKIP() << "needs two processors";
    }
    for (std::uint32_t cap : {1u, 2u})
    {
        CEntityManager manager(cap);
        EXPECT_EQ(manager.getThreadCount(), cap);
        CWorld world(&manager, 5);
        world[0]->addDependency(world[1]);
        world[1]->addDependency(world[2]);
        world[3]->addDependency(world[4]);
        manager.update(0.02f);
        // Entities 0, 1 and 2 form one chain and 3 and 4 another. With two threads the first chain
        // takes thread 0, and thread 1 is then the least loaded for the second; with one thread
        // both share thread 0.
        const std::uint32_t second = cap == 1 ? 0 : 1;
        const std::uint32_t expected[] = {0, 0, 0, second, second};
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(world[i]->getDepThreadID(), expected[i]) << "cap " << cap << ", entity " << i;
            EXPECT_EQ(world[i]->getDepCount(), -1);
        }
    }
    EXPECT_EQ(CEntityManager(1000000).getThreadCount(), CSystem::getProcessorCount());
}

TEST(CEntityManager, NoThreadToScheduleOnIsRefused)
{
    // With no threads an empty manager updates without complaint; the refusal comes only when
    // there is an entity to place, and before it has run.
    CEntityManager manager(0);
    EXPECT_EQ(manager.getThreadCount(), 0u);
    EXPECT_NO_THROW(manager.update(0.02f));
    CWorld world(&manager, 1);
    try
    {
        manager.update(0.02f);
        ADD_FAILURE() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Invalid thread ID\n");
        EXPECT_STREQ(e.getSourceFile().getBuffer(), "Entities/CEntityManager");
    }
    EXPECT_TRUE(world.m_log.order.empty());
}

TEST(CEntityManager, ParallelQueuesKeepEachChainInOrder)
{
    const std::uint32_t threads = std::min(4u, CSystem::getProcessorCount());
    if (threads < 2)
    {
        GTEST_SKIP() << "needs two processors";
    }
    // 48 chains of 4 give 192 entities; in each chain a link depends on the next one, so the
    // highest index runs first.
    constexpr int chains = 48;
    constexpr int length = 4;
    CEntityManager manager(threads);
    CWorld world(&manager, chains * length);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> offCaller{0};
    std::atomic<int> outOfOrder{0};
    // The last frame each entity ran in; -1 keeps frame 0 from looking finished before it starts.
    std::vector<int> lastFrame(chains * length, -1);
    std::atomic<int> frame{0};
    for (int chain = 0; chain < chains; ++chain)
    {
        for (int link = 0; link < length; ++link)
        {
            const int index = chain * length + link;
            if (link + 1 < length)
            {
                world[index]->addDependency(world[index + 1]);
            }
            // Each entity checks that its dependency already ran this frame; entries of one chain are
            // written by one thread at a time, and the update's end publishes them to the caller.
            world[index]->m_onUpdate = [&, index, link]()
            {
                if (std::this_thread::get_id() != caller)
                {
                    ++offCaller;
                }
                // The last link of a chain has no dependency; for the others, index + 1 must
                // already carry this frame's number.
                if (link + 1 < length && lastFrame[static_cast<std::size_t>(index + 1)] != frame.load())
                {
                    ++outOfOrder;
                }
                lastFrame[static_cast<std::size_t>(index)] = frame.load();
            };
        }
    }
    constexpr int frames = 25;
    for (int f = 0; f < frames; ++f)
    {
        frame.store(f);
        manager.update(0.01f);
        for (int i = 0; i < chains * length; ++i)
        {
            ASSERT_EQ(lastFrame[static_cast<std::size_t>(i)], f) << "entity " << i;
        }
    }
    EXPECT_EQ(world.m_log.order.size(), static_cast<std::size_t>(frames * chains * length));
    EXPECT_EQ(outOfOrder.load(), 0);
    // With two or more threads no entity runs on the calling thread: all 25 * 192 = 4800 updates
    // count as off it.
    EXPECT_EQ(offCaller.load(), frames * chains * length);
    for (CProbeEntity* entity : world.m_entities)
    {
        EXPECT_EQ(entity->getRefCount(), 1);
    }
}

TEST(CEntityManager, FailedUpdateReachesTheCallerAndReleasesTheQueues)
{
    for (std::uint32_t cap : {1u, 2u})
    {
        if (cap > CSystem::getProcessorCount())
        {
            continue;
        }
        SCOPED_TRACE(cap);
        CEntityManager manager(cap);
        // Chains 0 <- 1 <- 2 and 3 <- 4: with two threads they run on different queues.
        CWorld world(&manager, 5);
        world[0]->addDependency(world[1]);
        world[1]->addDependency(world[2]);
        world[3]->addDependency(world[4]);
        // Entity 1 sits in the middle of its chain: 2 has run by then, and 0, which waits for 1,
        // must not.
        world[1]->m_onUpdate = [] { throw std::runtime_error("entity failed"); };
        try
        {
            manager.update(0.02f);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "entity failed");
        }
        // The failing queue stops after the failure; the other queue ran in full.
        std::vector<std::string> order = world.m_log.order;
        // Two queues write to the log in no fixed order, so the names are sorted. With one thread,
        // 3 and 4 share the failing queue and come after the failure, so they do not run either.
        std::sort(order.begin(), order.end());
        const std::vector<std::string> expected =
            cap == 1 ? std::vector<std::string>{"1", "2"} : std::vector<std::string>{"1", "2", "3", "4"};
        EXPECT_EQ(order, expected);
        for (CProbeEntity* entity : world.m_entities)
        {
            // Even a queue cut short has to give back its references, including those of entities
            // it never reached.
            EXPECT_EQ(entity->getRefCount(), 1);
        }

        // The next frame starts clean.
        world[1]->m_onUpdate = nullptr;
        world.m_log.order.clear();
        manager.update(0.02f);
        EXPECT_EQ(world.m_log.order.size(), 5u);
    }
}

TEST(CEntityManager, DestructionUnlinksAndLeavesSurvivorsUnmanaged)
{
    SUpdateLog log;
    auto* a = new CProbeEntity("a", &log);
    auto* b = new CProbeEntity("b", &log);
    {
        CEntityManager manager(1);
        a->setManager(&manager);
        b->setManager(&manager);
        a->addDependency(b);
        // b has a second holder, which outlives the manager.
        b->addRef();
    }
    // Both ends of the dependency are cut as well, so neither entity is left pointing at the
    // other.
    EXPECT_EQ(a->getManager(), nullptr);
    EXPECT_EQ(b->getManager(), nullptr);
    EXPECT_EQ(a->getDependencies(), nullptr);
    EXPECT_EQ(b->getDependents(), nullptr);
    EXPECT_EQ(log.destructions, 0);
    a->release();
    b->release();
    b->release();
    EXPECT_EQ(log.destructions, 2);
}

TEST(CEntityManager, ForeignDependentIsCaughtByItsStaleCount)
{
    Testing::CLogCapture capture;
    CEntityManager manager(1);
    CWorld world(&manager, 1);
    // Not registered: the manager never resets its scheduling fields.
    SUpdateLog log;
    CProbeEntity foreign("foreign", &log);
    foreign.addDependency(world[0]);

    // The foreign entity is among the dependents of world[0], so updating world[0] meets a count
    // that the manager never set up. The assertion only logs, and this update ends normally; the
    // count it leaves behind is what the second update refuses with an exception.
    manager.update(0.02f);
    EXPECT_NE(capture.read().find("Assert failed: parent->m_depCount > 0 (Entities/CEntityManager:"),
              std::string::npos);
    EXPECT_TRUE(log.order.empty());

    try
    {
        manager.update(0.02f);
        ADD_FAILURE() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Invalid dependency count for parent\n");
        EXPECT_STREQ(e.getSourceFile().getBuffer(), "Entities/CEntityManager");
    }
    EXPECT_EQ(world[0]->getRefCount(), 1);
    foreign.removeDependency(world[0]);
    EXPECT_NO_THROW(manager.update(0.02f));
}

TEST(CEntityManager, EntityReleasedOnAnotherThreadDuringUpdateIsSkipped)
{
    CEntityManager manager(1);
    SUpdateLog log;
    auto* x = new CProbeEntity("x", &log);
    auto* y = new CProbeEntity("y", &log);
    auto* dying = new CProbeEntity("dying", &log);
    for (CEntity* entity : {x, y, dying})
    {
        entity->setManager(&manager);
    }
    // x and y form a cycle and dying depends on x: all three are updated under the manager's lock.
    x->addDependency(y);
    y->addDependency(x);
    dying->addDependency(x);

    std::thread releaser;
    x->m_onUpdate = [&]
    {
        // Assigning to a std::thread that is still joinable ends the process, so a second call
        // leaves at once.
        if (releaser.joinable())
        {
            return;
        }
        // The last release starts now and waits for the manager's lock inside its removal.
        releaser = std::thread([dying] { dying->release(); });
        // Waiting for zero makes sure the count has dropped before the update comes to dying,
        // which it must then leave out. The other thread cannot finish the removal meanwhile, as
        // it needs the lock this update holds.
        while (dying->getRefCount() != 0)
        {
            std::this_thread::yield();
        }
    };
    manager.update(0.02f);
    // Joining first lets the blocked removal finish, so the destruction and the freed slot are
    // visible below.
    releaser.join();
    EXPECT_EQ(log.order, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(log.destructions, 1);
    EXPECT_EQ(registered(manager), (std::vector<CEntity*>{x, y}));
    x->release();
    y->release();
}
