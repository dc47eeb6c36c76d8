/*
 * Checks how systems split their entities into jobs, how the graph orders them, how membership
 * follows component masks, and what a frame does when a procedure throws or an entity is dropped.
 * The fixture shares one manager and clears its systems and entities after each test. Procedures
 * made from recordProc write into g_recorder, which the tests read once update has returned.
 * Changes to components and dependencies take effect at the next update, so many tests run one
 * frame to settle them, clear the recorder and then measure.
 */
#include "EntityTestSupport.h"
#include "LogText.h"

#include "IKernel/Tests/AffinityTestSupport.h"
#include "IKernel/Tests/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // What the graph tests' procedures saw: per system, the sequence numbers of its first start
    // and last end in the frame, its calls and their threads.
    struct SRecord
    {
        int calls = 0;
        // Starts at the largest value, as lastEnd starts at the smallest, so that the first call
        // replaces both through min and max.
        std::uint64_t firstStart = ~0ull;
        std::uint64_t lastEnd = 0;
        std::set<std::thread::id> threads;
    };

    struct SRecorder
    {
        std::mutex lock;
        // Drawn without the lock, so taking a number does not hold up other procedures. It runs on
        // across clear, since only the order of the numbers counts.
        std::atomic<std::uint64_t> sequence{0};
        std::map<int, SRecord> records;
        // Number of the procedure that is to throw; -1 matches none of them, and clear puts it
        // back.
        std::atomic<int> throwFrom{-1};

        void clear()
        {
            std::lock_guard<std::mutex> guard(lock);
            records.clear();
            throwFrom = -1;
        }
    };

    SRecorder g_recorder;

    // N is the key of the system's record. Each N gives a function of its own, so a test can tell
    // its systems apart by number alone.
    template <int N> void recordProc(float, CMyEntity* entity)
    {
        ASSERT_NE(entity, nullptr);
        // One number is drawn before the work and one after. If two calls of system 1 draw starts
        // 0 and 1 and ends 2 and 3, its lastEnd is 3, and a system that waited for it has a
        // firstStart of 4 or more.
        const std::uint64_t start = g_recorder.sequence.fetch_add(1);
        // Some work, so that systems without an order between them overlap and a missing wait shows.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (g_recorder.throwFrom.load() == N)
        {
            // Thrown before anything is recorded, so a failing call does not show up in the
            // counts.
            throw std::runtime_error("procedure failed");
        }
        const std::uint64_t end = g_recorder.sequence.fetch_add(1);
        // Taken only after the sleep; held any earlier, it would run the procedures one after
        // another and hide a missing wait.
        std::lock_guard<std::mutex> guard(g_recorder.lock);
        SRecord& record = g_recorder.records[N];
        ++record.calls;
        record.firstStart = std::min(record.firstStart, start);
        record.lastEnd = std::max(record.lastEnd, end);
        record.threads.insert(std::this_thread::get_id());
    }

    class EntitySystemGraphTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite() { s_manager = new CMyEntityManager(); }
        static void TearDownTestSuite()
        {
            s_manager->release();
            s_manager = nullptr;
        }
        void SetUp() override { g_recorder.clear(); }
        void TearDown() override
        {
            // The manager lives on into the next test, so systems and entities are dropped first
            // and the update then settles what their going has changed.
            m_systems.clear();
            m_entities.clear();
            s_manager->update(0.0f);
            g_recorder.clear();
        }

        // The fixture keeps the reference until TearDown, so the returned raw pointer stays valid
        // for the whole test. The same holds for entity below.
        CMyEntitySystem* system(TEntitySystemProc proc, const char* name, SEntityComponentAccess access,
                                std::initializer_list<const char*> deps, std::int32_t mode = PerProcessor,
                                std::uint32_t batch = 0)
        {
            m_systems.push_back(s_manager->createSystem(CNameTag(name), proc, access, names(deps), mode, batch));
            return m_systems.back().get();
        }

        CMyEntity* entity()
        {
            m_entities.push_back(s_manager->createEntity());
            return m_entities.back().get();
        }

        static inline CMyEntityManager* s_manager = nullptr;
        std::vector<CRefPtr<CMyEntitySystem>> m_systems;
        std::vector<CRefPtr<CMyEntity>> m_entities;
    };
}

TEST(EntitySharedGraphTest, TheSharedSystemsFormOneChainBesideSixFreeOnes)
{
    // Capture starts before the manager is built, because the systems are created and logged
    // during construction.
    CLogCapture log;
    CRefPtr<CMyEntityManager> manager = CRefPtr<CMyEntityManager>::adopt(new CMyEntityManager());
    manager->update(1.0f / 60.0f);
    const std::string text = log.read();
    EXPECT_NE(text.find("Creating entity system: 'updateClosestPlanet' ("), std::string::npos);
    EXPECT_NE(text.find("Starting ECS validation..\n"), std::string::npos);
    EXPECT_LT(text.find("Starting ECS validation..\n"), text.find("ECS validated..\n"));
    EXPECT_NE(text.find("Rebuilding entity system graph...\nUpdating ECS dependencies\n    System 0: updateClosestPlanet\n"),
              std::string::npos)
        << text;
    // Each level of indentation is one step of waiting: updateTurboBoost, four levels below
    // updateBody, runs last of that chain, while the six other systems at the outer level wait for
    // nothing.
    EXPECT_NE(text.find("Dependencies graph:\n"
                        "    updateClosestPlanet\n"
                        "    updateBody\n"
                        "        updateModules\n"
                        "            updateHardpoints\n"
                        "                updateEngine\n"
                        "                    updateTurboBoost\n"
                        "    updateWarp\n"
                        "    updateShip\n"
                        "    updateWarpJam\n"
                        "    updateScanner\n"
                        "    updateShield\n"),
              std::string::npos)
        << text;

    std::vector<std::string> waited;
    for (std::uint64_t i = 0; i < manager->m_systems.getSize(); ++i)
    {
        CMyEntitySystem* system = manager->m_systems[static_cast<unsigned int>(i)].get();
        // m_depParents holds the systems that run after this one. It is therefore empty for the
        // end of the chain, updateTurboBoost, and for the six free systems, but not for
        // updateBody, which updateModules waits for.
        if (system->m_graphNode.m_depParents.isEmpty())
        {
            waited.push_back(system->m_name.getBuffer());
        }
    }
    EXPECT_EQ(waited, (std::vector<std::string>{"updateClosestPlanet", "updateWarp", "updateTurboBoost", "updateShip",
                                                 "updateWarpJam", "updateScanner", "updateShield"}));
    // A clean graph is not rebuilt.
    manager->update(1.0f / 60.0f);
    // read returns everything logged since the capture began, so a count of 1 means that the
    // second update printed no graph.
    EXPECT_EQ(countOf(log.read(), "Dependencies graph:\n"), 1u);
}

TEST(EntityJobSplitTest, JobsCoverEveryEntityOnceInConsecutiveRanges)
{
    struct SCase
    {
        std::int32_t mode;
        std::uint32_t batch;
        std::uint32_t processors;
        std::uint32_t n;
        std::vector<std::uint32_t> counts;
    };
    // PerProcessor makes as many jobs as there are processors, but no more than 8 and no more than
    // there are entities. With 4 processors and 10 entities the bounds are i * 10 / 4 rounded
    // down, 0, 2, 5, 7 and 10, which gives 2, 3, 2, 3. FixedBatches leaves the remainder to the
    // last job, and the unknown mode 7 gives the same split as PerProcessor.
    const SCase cases[] = {
        {PerProcessor, 0, 8, 3, {1, 1, 1}},
        {PerProcessor, 0, 8, 1, {1}},
        {PerProcessor, 0, 1, 50, {50}},
        {PerProcessor, 0, 4, 10, {2, 3, 2, 3}},
        {PerProcessor, 0, 16, 20, {2, 3, 2, 3, 2, 3, 2, 3}},
        {FixedBatches, 10, 8, 25, {10, 10, 5}},
        {FixedBatches, 10, 8, 10, {10}},
        {Serial, 0, 8, 7, {7}},
        {7, 0, 8, 4, {1, 1, 1, 1}},
        {PerProcessor, 0, 8, 0, {}},
    };
    for (const SCase& c : cases)
    {
        CArray<SEntityRange> ranges = splitEntityJobs(c.mode, c.batch, c.processors, c.n);
        std::vector<std::uint32_t> counts;
        for (std::uint64_t i = 0; i < ranges.getSize(); ++i)
        {
            counts.push_back(ranges[i].m_count);
        }
        EXPECT_EQ(counts, c.counts) << "mode " << c.mode << " n " << c.n << " processors " << c.processors;
    }
    // The sweep checks the rule itself and not single results; 64 processors is there to reach the
    // cap of 8 jobs.
    for (std::uint32_t processors : {1u, 2u, 3u, 7u, 8u, 64u})
    {
        for (std::uint32_t n = 1; n <= 200; ++n)
        {
            for (auto [mode, batch] : {std::pair{PerProcessor, 0u}, std::pair{FixedBatches, 1u}, std::pair{FixedBatches, 7u}})
            {
                CArray<SEntityRange> ranges = splitEntityJobs(mode, batch, processors, n);
                std::uint32_t next = 0;
                for (std::uint64_t i = 0; i < ranges.getSize(); ++i)
                {
                    // Each range starts where the one before it ended. Together with the final
                    // check that next equals n, this means no entity is skipped or given to two
                    // jobs.
                    ASSERT_EQ(ranges[i].m_first, next);
                    ASSERT_GT(ranges[i].m_count, 0u);
                    next += ranges[i].m_count;
                }
                ASSERT_EQ(next, n) << "mode " << mode << " processors " << processors;
                if (mode == PerProcessor)
                {
                    ASSERT_LE(ranges.getSize(), std::min({processors, 8u, n}));
                }
            }
        }
    }
}

TEST(EntityJobSplitTest, ABadBatchCountIsReported)
{
    CLogCapture log;
    // A batch size of 0 could never cover the 5 entities. The assertion logs it and the split
    // falls back to a single range with all of them.
    CArray<SEntityRange> ranges = splitEntityJobs(FixedBatches, 0, 8, 5);
    ASSERT_EQ(ranges.getSize(), 1u);
    EXPECT_EQ(ranges[0].m_count, 5u);
    EXPECT_NE(log.read().find("Assert failed: m_threadBatchCount >= 1 (Entities/CMyEntitySystem:"), std::string::npos);
}

TEST_F(EntitySystemGraphTest, ASingleEntityRunsOnTheCallingThread)
{
    CMyEntitySystem* single = system(recordProc<1>, "graphSingle", SEntityComponentAccess({getComponentTypeID<CTestA>()}, {}), {});
    addTestComponent<CTestA>(*s_manager, *entity());
    s_manager->update(0.0f);
    // The settling frame has already called the procedure, so its record is dropped. The system is
    // then updated directly, without the graph, and its single entity makes a single job.
    g_recorder.clear();
    single->update(0.0f);
    ASSERT_EQ(g_recorder.records[1].calls, 1);
    EXPECT_EQ(*g_recorder.records[1].threads.begin(), std::this_thread::get_id());
}

TEST_F(EntitySystemGraphTest, ANarrowedAffinityKeepsAllJobsOnTheCallingThread)
{
    CMyEntitySystem* wide = system(recordProc<1>, "graphNarrowed", SEntityComponentAccess({getComponentTypeID<CTestA>()}, {}), {});
    for (int i = 0; i < 5; ++i)
    {
        addTestComponent<CTestA>(*s_manager, *entity());
    }
    s_manager->update(0.0f);
    g_recorder.clear();
    bool pinned = false;
    std::thread::id caller;
    // Pinning is done on a thread of its own, so the narrowed affinity ends with that thread and
    // does not stay on the one that runs the other tests.
    std::thread thread([&]() {
        pinned = pinCallingThreadToOneProcessor();
        caller = std::this_thread::get_id();
        wide->update(0.0f);
    });
    thread.join();
    // Without a successful pin the thread ids below would prove nothing about the affinity.
    ASSERT_TRUE(pinned);
    EXPECT_EQ(g_recorder.records[1].calls, 5);
    EXPECT_EQ(g_recorder.records[1].threads, std::set<std::thread::id>{caller});
}

TEST_F(EntitySystemGraphTest, SystemsRunOnceAfterWhatTheyRunAfter)
{
    const std::uint32_t a = getComponentTypeID<CTestA>();
    const std::uint32_t b = getComponentTypeID<CTestB>();
    const std::uint32_t c = getComponentTypeID<CTestC>();
    // 1 -> 2 -> 3, 4 after 2 and 5, 5 has no members, 6 alone, 7 serial after 3 in another case.
    system(recordProc<1>, "graphFirst", SEntityComponentAccess({a}, {}), {});
    system(recordProc<2>, "graphSecond", SEntityComponentAccess({a, b}, {}), {"graphFirst"});
    system(recordProc<3>, "graphThird", SEntityComponentAccess({b}, {}), {"graphSecond"});
    // graphEmpty does not exist yet at this point. Dependencies are names that the graph looks up
    // when it is rebuilt, so the order of creation does not matter.
    system(recordProc<4>, "graphJoin", SEntityComponentAccess({a}, {}), {"graphSecond", "graphEmpty"});
    // No entity here has a CTestC, so this system has nothing to run. It must still count as
    // finished, or graphJoin would wait for it without end.
    system(recordProc<5>, "graphEmpty", SEntityComponentAccess({c}, {a, b}), {});
    system(recordProc<6>, "graphAlone", SEntityComponentAccess({b}, {}), {}, FixedBatches, 2);
    // Both the system's name and its dependency are written in another case, so this also shows
    // that names match regardless of case. With nothing required and CTestC excluded, all 12
    // entities are members.
    system(recordProc<7>, "GRAPHLAST", SEntityComponentAccess({}, {c}), {"GraphThird"}, Serial);
    for (int i = 0; i < 12; ++i)
    {
        CMyEntity* e = entity();
        addTestComponent<CTestA>(*s_manager, *e);
        // Even i get a CTestB, so 6 of the 12 entities have one, which is where the counts of 6
        // below come from.
        if (i % 2 == 0)
        {
            addTestComponent<CTestB>(*s_manager, *e);
        }
    }
    const std::pair<int, int> order[] = {{1, 2}, {2, 3}, {2, 4}, {5, 4}, {3, 7}};
    // The first frame builds the graph, and the later ones must keep the same order when they
    // reuse it.
    for (int frame = 0; frame < 3; ++frame)
    {
        g_recorder.clear();
        s_manager->update(0.01f);
        // update has returned and no procedure is running, so the map can be read without the
        // lock. Indexing the copy may add empty records without touching the recorder.
        std::map<int, SRecord> records = g_recorder.records;
        EXPECT_EQ(records[1].calls, 12);
        EXPECT_EQ(records[2].calls, 6);
        EXPECT_EQ(records[3].calls, 6);
        EXPECT_EQ(records[4].calls, 12);
        EXPECT_EQ(records.count(5), 0u);
        EXPECT_EQ(records[6].calls, 6);
        EXPECT_EQ(records[7].calls, 12);
        for (auto [before, after] : order)
        {
            // System 5 recorded nothing, so the pair 5 and 4 has no numbers to compare.
            if (records.count(before) != 0)
            {
                EXPECT_LT(records[before].lastEnd, records[after].firstStart) << before << " before " << after;
            }
        }
    }
}

TEST_F(EntitySystemGraphTest, FramesOnThePoolEqualFramesOnOneProcessor)
{
    const std::uint32_t a = getComponentTypeID<CTestA>();
    const std::uint32_t b = getComponentTypeID<CTestB>();
    system([](float dt, CMyEntity* e) {
        CTestA* c = *e->getComponent<CTestA>();
        // The new value depends on the old one, so a call that is missing or made twice changes
        // the result. Each procedure touches only its own entity, which is why the outcome must
        // not depend on how the jobs are spread.
        c->m_value = std::sin(c->m_value * 1.7f + dt) * 3.0f;
    }, "sameA", SEntityComponentAccess({a}, {}), {});
    system([](float dt, CMyEntity* e) { (*e->getComponent<CTestB>())->m_value += (*e->getComponent<CTestA>())->m_value * dt; },
           "sameAB", SEntityComponentAccess({a, b}, {}), {"sameA"}, FixedBatches, 7);
    // Halving after the addition differs from halving before it: (1 + x) * 0.5 is not 0.5 + x. A
    // wrong order of the systems therefore changes the values.
    system([](float, CMyEntity* e) { (*e->getComponent<CTestB>())->m_value *= 0.5f; }, "sameB",
           SEntityComponentAccess({b}, {}), {"sameAB"});
    std::vector<std::pair<CTestA*, CTestB*>> parts;
    for (int i = 0; i < 300; ++i)
    {
        CMyEntity* e = entity();
        // Every third entity goes without a CTestB, so 200 of the 300 belong to the two systems
        // that need it, and the systems split lists of different lengths.
        parts.emplace_back(addTestComponent<CTestA>(*s_manager, *e), i % 3 != 0 ? addTestComponent<CTestB>(*s_manager, *e) : nullptr);
    }
    auto frames = [&](bool oneProcessor)
    {
        // Both runs use the same components, so the starting values are set again before each one.
        for (std::size_t i = 0; i < parts.size(); ++i)
        {
            parts[i].first->m_value = static_cast<float>(i) * 0.01f;
            if (parts[i].second != nullptr)
            {
                parts[i].second->m_value = 1.0f;
            }
        }
        std::thread caller([&] {
            if (oneProcessor)
            {
                // A failed assertion returns from this lambda only, so the frames are then not
                // run, and the test is still marked as failed.
                ASSERT_TRUE(pinCallingThreadToOneProcessor());
            }
            for (int frame = 0; frame < 3; ++frame)
            {
                s_manager->update(1.0f / 60.0f);
            }
        });
        caller.join();
        std::vector<float> values;
        for (const auto& [first, second] : parts)
        {
            values.push_back(first->m_value);
            // The filler keeps two values per entity, so that an index means the same in both
            // runs.
            values.push_back(second != nullptr ? second->m_value : -1.0f);
        }
        return values;
    };
    // The floats are compared exactly: the same operations in the same order per entity must give
    // the same bits on any number of threads.
    const std::vector<float> reference = frames(true);
    EXPECT_EQ(frames(false), reference);
    // Index 2 is the CTestA value of entity 1, which started at 1 * 0.01. If no system had run,
    // both runs would agree trivially, and this check would catch it.
    EXPECT_NE(reference[2], 0.01f) << "the systems ran";
}

TEST_F(EntitySystemGraphTest, MembershipFollowsTheMasksAtTheNextUpdate)
{
    const std::uint32_t a = getComponentTypeID<CTestA>();
    const std::uint32_t b = getComponentTypeID<CTestB>();
    const std::uint32_t c = getComponentTypeID<CTestC>();
    CMyEntitySystem* both = system(recordProc<1>, "memberBoth", SEntityComponentAccess({a, b}, {c}), {});
    CMyEntitySystem* open = system(recordProc<2>, "memberOpen", SEntityComponentAccess({}, {c}), {});
    CMyEntity* e = entity();
    addTestComponent<CTestA>(*s_manager, *e);
    s_manager->update(0.0f);
    EXPECT_EQ(both->m_entities.getSize(), 0u);
    CTestB* compB = addTestComponent<CTestB>(*s_manager, *e);
    // The mask has already changed, but the system's list is still that of the last update, so
    // components can be added between frames without moving members each time.
    EXPECT_EQ(both->m_entities.getSize(), 0u);
    s_manager->update(0.0f);
    EXPECT_EQ(both->m_entities.getSize(), 1u);
    EXPECT_TRUE(e->m_entitySystems.test(static_cast<std::uint32_t>(both->m_systemID)));
    // CTestC is excluded by both systems, so gaining it takes the entity out of them although
    // everything they require is still there.
    addTestComponent<CTestC>(*s_manager, *e);
    s_manager->update(0.0f);
    EXPECT_EQ(both->m_entities.getSize(), 0u);
    EXPECT_EQ(open->m_entities.getSize(), 0u);
    EXPECT_FALSE(e->m_entitySystems.test(static_cast<std::uint32_t>(both->m_systemID)));

    // Added and removed in one frame: still dirty, and in no new system; with nothing left it
    // joins the system that requires nothing.
    CMyEntity* bare = entity();
    CTestA* compA = addTestComponent<CTestA>(*s_manager, *bare);
    bare->removeComponent(compA);
    EXPECT_TRUE(bare->m_entityDirty);
    s_manager->update(0.0f);
    EXPECT_FALSE(bare->m_entitySystems.test(static_cast<std::uint32_t>(both->m_systemID)));
    EXPECT_TRUE(bare->m_entitySystems.test(static_cast<std::uint32_t>(open->m_systemID)));
    (void)compB;
}

TEST(EntityComponentAccessTest, AnIdInBothListsIsOnlyExcluded)
{
    // The exclusion of 5 takes the first 5 out of the required list and leaves the second, hence
    // 3, 7, 5. The required mask has 5 cleared altogether, while the excluded mask has it set.
    SEntityComponentAccess access({3, 5, 7, 5}, {5, 9});
    ASSERT_EQ(access.m_required.getSize(), 3u);
    EXPECT_EQ(access.m_required[0], 3u);
    EXPECT_EQ(access.m_required[1], 7u);
    EXPECT_EQ(access.m_required[2], 5u);
    EXPECT_EQ(access.m_excluded.getSize(), 2u);
    EXPECT_FALSE(access.m_requiredMask.test(5));
    EXPECT_TRUE(access.m_requiredMask.test(3));
    EXPECT_TRUE(access.m_excludedMask.test(5));
    EXPECT_TRUE(access.m_excludedMask.test(9));
}

TEST(EntitySystemRegistryTest, TheSharedDeclarationsComeFirstInOrder)
{
    const CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
    // Each row is a system and the one name it depends on, or an empty name for none. updateEngine
    // is declared before updateHardpoints, which it waits for, so the order of declaration is not
    // the order of running.
    const char* expected[][2] = {
        {"updateClosestPlanet", ""}, {"updateBody", ""},       {"updateModules", "updatebody"},
        {"updateWarp", ""},          {"updateEngine", "updatehardpoints"}, {"updateTurboBoost", "updateengine"},
        {"updateShip", ""},          {"updateWarpJam", ""},    {"updateHardpoints", "updatemodules"},
        {"updateScanner", ""},       {"updateShield", ""},
    };
    // At least 11, because further declarations may follow the shared ones; only the first 11 are
    // compared.
    ASSERT_GE(declarations.getSize(), 11u);
    for (std::uint64_t i = 0; i < 11; ++i)
    {
        const CMyEntitySystemDeclaration& declaration = declarations[i];
        EXPECT_EQ(std::string(declaration.m_name.getBuffer()), expected[i][0]);
        EXPECT_EQ(declaration.m_threadingMode, i == 0 ? Serial : PerProcessor);
        EXPECT_EQ(declaration.m_threadBatchCount, 0u);
        EXPECT_NE(declaration.m_proc, nullptr);
        if (expected[i][1][0] == 0)
        {
            EXPECT_TRUE(declaration.m_dependencies.isEmpty());
        }
        else
        {
            ASSERT_EQ(declaration.m_dependencies.getSize(), 1u);
            EXPECT_EQ(declaration.m_dependencies[0], CNameTag(expected[i][1]));
        }
    }
}

TEST(EntitySystemRegistryTest, TwoManagersMakeTwoSetsOfSystems)
{
    CRefPtr<CMyEntityManager> first = CRefPtr<CMyEntityManager>::adopt(new CMyEntityManager());
    CRefPtr<CMyEntityManager> second = CRefPtr<CMyEntityManager>::adopt(new CMyEntityManager());
    ASSERT_EQ(first->m_systems.getSize(), getEntitySystemDeclarations().getSize());
    ASSERT_EQ(second->m_systems.getSize(), first->m_systems.getSize());
    for (unsigned int i = 0; i < first->m_systems.getSize(); ++i)
    {
        // The declarations are shared but the systems made from them are not: each manager has its
        // own objects, which point back to it.
        EXPECT_NE(first->m_systems[i].get(), second->m_systems[i].get());
        EXPECT_EQ(first->m_systems[i]->m_entityMgr.get(), first.get());
        EXPECT_EQ(second->m_systems[i]->m_entityMgr.get(), second.get());
        EXPECT_TRUE(first->m_systems[i]->m_ownedByManager);
    }
}

TEST_F(EntitySystemGraphTest, DependencyChangesFlagTheGraph)
{
    CMyEntitySystem* plain = system(recordProc<1>, "depPlain", {}, {});
    s_manager->update(0.0f);
    EXPECT_FALSE(s_manager->m_graph.m_graphDirty.load());
    // An empty list is left as it is.
    EXPECT_FALSE(plain->removeDependency(CNameTag("updateBody")));
    EXPECT_FALSE(s_manager->m_graph.m_graphDirty.load());
    // The result tells whether a system of that name exists. For an unknown name it is false, yet
    // the dependency is kept and the next rebuild reports it, as the last check shows.
    EXPECT_TRUE(plain->addDependency(CNameTag("UPDATEBODY")));
    EXPECT_TRUE(s_manager->m_graph.m_graphDirty.load());
    s_manager->update(0.0f);
    EXPECT_FALSE(plain->removeDependency(CNameTag("noSuchDependency")));
    // Unlike with the empty list above, a failed removal from a list with entries still flags the
    // graph, at the cost of one needless rebuild.
    EXPECT_TRUE(s_manager->m_graph.m_graphDirty.load());
    EXPECT_FALSE(plain->addDependency(CNameTag("noSuchSystem")));
    CLogCapture log;
    s_manager->update(0.0f);
    EXPECT_NE(log.read().find("    updateBody\n        updateModules\n"), std::string::npos);
    // Eight spaces put depPlain one level below updateBody, so the dependency added in capitals
    // was found.
    EXPECT_NE(log.read().find("        depPlain\n"), std::string::npos) << log.read();
    EXPECT_NE(log.read().find("ECS dependency 'noSuchSystem' of 'depPlain' names no system\n"), std::string::npos);
}

TEST_F(EntitySystemGraphTest, CyclesAreReportedAndBrokenSoTheFrameEnds)
{
    CLogCapture log;
    // One waits for three, two for one and three for two. If the graph kept all three waits, none
    // could start and update would not return. Breaking the cycle costs one report, and each
    // system still runs once for the entity, which they all accept because they require nothing.
    system(recordProc<1>, "cycleOne", {}, {"cycleThree"});
    system(recordProc<2>, "cycleTwo", {}, {"cycleOne"});
    system(recordProc<3>, "cycleThree", {}, {"cycleTwo"});
    CMyEntity* e = entity();
    addTestComponent<CTestA>(*s_manager, *e);
    s_manager->update(0.0f);
    EXPECT_EQ(countOf(log.read(), "ECS dependency cycle through '"), 1u) << log.read();
    EXPECT_EQ(g_recorder.records[1].calls, 1);
    EXPECT_EQ(g_recorder.records[2].calls, 1);
    EXPECT_EQ(g_recorder.records[3].calls, 1);
}

TEST_F(EntitySystemGraphTest, AFailingProcedureStillEndsTheFrameAndIsRethrown)
{
    const std::uint32_t a = getComponentTypeID<CTestA>();
    system(recordProc<1>, "failFirst", SEntityComponentAccess({a}, {}), {});
    system(recordProc<2>, "failSecond", SEntityComponentAccess({a}, {}), {"failFirst"});
    system(recordProc<3>, "failSerial", SEntityComponentAccess({a}, {}), {"failFirst"}, Serial);
    for (int i = 0; i < 5; ++i)
    {
        addTestComponent<CTestA>(*s_manager, *entity());
    }
    // 1 fails in a system whose entities are split into jobs and which others wait for; 3 fails in
    // a serial system that nothing waits for.
    for (int failing : {1, 3})
    {
        g_recorder.clear();
        g_recorder.throwFrom = failing;
        EXPECT_THROW(s_manager->update(0.0f), std::runtime_error);
        // A system that failed still counts as finished, so graphSecond gets all 5 entities even
        // when graphFirst threw. The exception leaves update only afterwards.
        EXPECT_EQ(g_recorder.records[2].calls, 5);
        // Clearing also sets throwFrom back to -1, so the next frame must run in full and nothing
        // of the failed one may linger.
        g_recorder.clear();
        EXPECT_NO_THROW(s_manager->update(0.0f));
        EXPECT_EQ(g_recorder.records[1].calls, 5);
        EXPECT_EQ(g_recorder.records[3].calls, 5);
    }
}

TEST_F(EntitySystemGraphTest, ManyFramesWhileEntitiesGainAndLoseComponents)
{
    const std::uint32_t a = getComponentTypeID<CTestA>();
    const std::uint32_t b = getComponentTypeID<CTestB>();
    system([](float dt, CMyEntity* e) { (*e->getComponent<CTestA>())->m_value += dt; }, "churnA",
           SEntityComponentAccess({a}, {}), {});
    system([](float dt, CMyEntity* e) { (*e->getComponent<CTestB>())->m_value += dt; }, "churnB",
           SEntityComponentAccess({b}, {}), {"churnA"});
    system([](float, CMyEntity* e) { (*e->getComponent<CTestB>())->m_value += (*e->getComponent<CTestA>())->m_value; },
           "churnAB", SEntityComponentAccess({a, b}, {}), {"churnB"}, FixedBatches, 3);
    for (int i = 0; i < 40; ++i)
    {
        entity();
    }
    const int frames = 300;
    for (int frame = 0; frame < frames; ++frame)
    {
        // 7 and 13 share no factor with 40, so both indices walk through all the entities. Frame 0
        // picks 0 and 3, frame 1 picks 7 and 16. An entity picked again has its component toggled
        // the other way.
        CMyEntity* e = m_entities[static_cast<std::size_t>(frame * 7) % m_entities.size()].get();
        CMyEntity* f = m_entities[static_cast<std::size_t>(frame * 13 + 3) % m_entities.size()].get();
        if (CTestA* comp = *e->getComponent<CTestA>())
        {
            e->removeComponent(comp);
        }
        else
        {
            addTestComponent<CTestA>(*s_manager, *e);
        }
        if (CTestB* comp = *f->getComponent<CTestB>())
        {
            f->removeComponent(comp);
        }
        else
        {
            addTestComponent<CTestB>(*s_manager, *f);
        }
        // Six times in 300 frames, first in frame 49, the oldest entity is destroyed and a new one
        // added, so the count stays at 40 while ids are reused.
        if (frame % 50 == 49)
        {
            m_entities.erase(m_entities.begin());
            entity();
        }
        // The procedures read their components without a null check, so membership has to be
        // settled before any of them runs; a stale member would make one read through null.
        s_manager->update(0.001f);
    }
}

namespace
{
    // A game lock that a procedure takes while another thread drops an entity under it.
    struct SDropUnderLock
    {
        std::mutex gameLock;
        // Off during the first update, which only settles membership, so that the procedure does
        // not wait for a lock that nobody is about to contend for.
        std::atomic<bool> armed{false};
        std::atomic<bool> entered{false};
        std::atomic<bool> gotLock{false};
        std::atomic<float> seen{0.0f};
    };

    SDropUnderLock g_drop;

    void lockingProc(float, CMyEntity* entity)
    {
        if (!g_drop.armed.load())
        {
            return;
        }
        g_drop.entered.store(true);
        // Bounded, so that a frame that keeps the dropping thread waiting fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool locked = false;
        // If the game thread has the lock first, getting it here means that the drop has already
        // returned. The entity is then read after its last outside reference is gone.
        while (!(locked = g_drop.gameLock.try_lock()) && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
        }
        if (locked)
        {
            g_drop.seen.store((*entity->getComponent<CTestA>())->m_value);
            g_drop.gotLock.store(true);
            g_drop.gameLock.unlock();
        }
    }
}

TEST_F(EntitySystemGraphTest, AnEntityDroppedUnderALockItsProcedureTakesGoesOnceTheFrameEnds)
{
    const std::uint32_t a = getComponentTypeID<CTestA>();
    system(lockingProc, "dropUnderLock", SEntityComponentAccess({a}, {}), {}, Serial);
    // Created directly and not through the fixture, whose list would hold a second reference and
    // keep the drop from being the last.
    CRefPtr<CMyEntity> entity = s_manager->createEntity();
    CWeakPtr<CMyEntity> watch(entity.get());
    addTestComponent<CTestA>(*s_manager, *entity)->m_value = 7.0f;
    const int liveBefore = CTestA::s_live.load();
    s_manager->update(0.0f);

    // The game drops the entity under its lock while the procedure waits for that lock on the frame.
    g_drop.armed.store(true);
    std::thread game([&entity] {
        std::lock_guard<std::mutex> guard(g_drop.gameLock);
        // The lock is kept until the procedure has entered, so the drop falls inside the frame. If
        // it waited for the frame to end, the procedure could not get the lock and both would be
        // stuck until the deadline.
        while (!g_drop.entered.load())
        {
            std::this_thread::yield();
        }
        entity = nullptr;
    });
    s_manager->update(0.0f);
    game.join();
    g_drop.armed.store(false);

    EXPECT_TRUE(g_drop.gotLock.load()) << "the drop waited for the frame that waited for it";
    EXPECT_EQ(g_drop.seen.load(), 7.0f) << "the procedure read its entity whole";
    // The drop itself did not destroy the entity; the frame did so when it ended, before update
    // returned, so the component is gone by now as well.
    EXPECT_FALSE(watch.isAlive()) << "the frame's hold ended with the frame";
    EXPECT_EQ(CTestA::s_live.load(), liveBefore - 1);
}

namespace
{
    std::mutex g_seenLock;
    std::set<CMyEntity*> g_seen;

    void seeingProc(float, CMyEntity* entity)
    {
        std::lock_guard<std::mutex> guard(g_seenLock);
        g_seen.insert(entity);
    }
}

TEST_F(EntitySystemGraphTest, AnEntityWhoseReleaseHasBegunLeavesItsSystemsBeforeTheFrame)
{
    const std::uint32_t a = getComponentTypeID<CTestA>();
    CMyEntitySystem* seeing = system(seeingProc, "seeDying", SEntityComponentAccess({a}, {}), {}, Serial);
    CMyEntity* kept = entity();
    addTestComponent<CTestA>(*s_manager, *kept);
    CRefPtr<CMyEntity> dying = s_manager->createEntity();
    // Kept to watch the reference count and to search the seen set after the smart pointer has
    // been cleared.
    CMyEntity* raw = dying.get();
    addTestComponent<CTestA>(*s_manager, *dying);
    s_manager->update(0.0f);
    ASSERT_EQ(seeing->m_entities.getSize(), 2u);
    const int liveBefore = CTestA::s_live.load();
    g_seen.clear();
    std::thread dropper;
    {
        // The last release begins on another thread and waits for the manager lock to leave the manager.
        std::lock_guard<std::recursive_mutex> guard(s_manager->m_lock);
        dropper = std::thread([&dying] { dying = nullptr; });
        // A count of 0 means the last release has begun. The object can still be read, because its
        // destruction is held up by the lock taken above.
        while (raw->getRefCount() != 0)
        {
            std::this_thread::yield();
        }
        s_manager->update(0.0f);
        EXPECT_EQ(g_seen.count(raw), 0u) << "a procedure ran on an entity being destroyed";
        EXPECT_EQ(g_seen.count(kept), 1u);
        // The entity has left the system although its own thread has not yet been able to remove
        // it, so update itself must skip entities whose count is already 0.
        EXPECT_EQ(seeing->m_entities.getSize(), 1u);
    }
    // Joined only after the guard's scope has ended; joined inside it, the dropper would wait for
    // the lock and this thread for the dropper.
    dropper.join();
    EXPECT_EQ(CTestA::s_live.load(), liveBefore - 1);
}

namespace
{
    // Entities a procedure drops, reads afterwards, and takes up again or not.
    struct SDropInFrame
    {
        CRefPtr<CMyEntity> dropped;
        CRefPtr<CMyEntity> takenUp;
        // Raw copies for telling the entities apart in the procedure, since the smart pointers
        // above are cleared while it runs.
        CMyEntity* droppedRaw = nullptr;
        CMyEntity* takenUpRaw = nullptr;
        std::atomic<bool> armed{false};
        // Needs no atomic: the system is serial, so one job writes it, and the test reads it after
        // update has returned.
        float readAfterDrop = 0.0f;
    };

    SDropInFrame g_dropInFrame;

    void droppingProc(float, CMyEntity* entity)
    {
        SDropInFrame& d = g_dropInFrame;
        if (!d.armed.load())
        {
            return;
        }
        if (entity == d.droppedRaw)
        {
            d.dropped = nullptr;
            // The last reference is already gone here. The read works because a release during a
            // frame leaves the destruction to the end of that frame.
            d.readAfterDrop = (*entity->getComponent<CTestA>())->m_value;
        }
        else if (entity == d.takenUpRaw)
        {
            // Dropped twice and taken up again in between: kept once, and alive when the frame ends.
            d.takenUp = nullptr;
            // The count has fallen to 0 and rises again from the raw pointer, which is possible
            // only because the frame still keeps the object.
            d.takenUp = entity;
            d.takenUp = nullptr;
            d.takenUp = entity;
        }
    }
}

TEST_F(EntitySystemGraphTest, AnEntityDroppedInAFrameGoesAtItsEndUnlessTakenUpAgain)
{
    SDropInFrame& d = g_dropInFrame;
    const std::uint32_t a = getComponentTypeID<CTestA>();
    system(droppingProc, "dropInFrame", SEntityComponentAccess({a}, {}), {}, Serial);
    d.dropped = s_manager->createEntity();
    d.takenUp = s_manager->createEntity();
    d.droppedRaw = d.dropped.get();
    d.takenUpRaw = d.takenUp.get();
    addTestComponent<CTestA>(*s_manager, *d.dropped)->m_value = 3.0f;
    addTestComponent<CTestA>(*s_manager, *d.takenUp)->m_value = 5.0f;
    CWeakPtr<CMyEntity> droppedWatch(d.droppedRaw);
    CWeakPtr<CMyEntity> takenUpWatch(d.takenUpRaw);
    s_manager->update(0.0f);
    // Read after both components exist, so the count must fall by one when the dropped entity goes
    // and by another when the second one does.
    const int liveBefore = CTestA::s_live.load();

    d.armed.store(true);
    s_manager->update(0.0f);
    d.armed.store(false);
    EXPECT_EQ(d.readAfterDrop, 3.0f) << "the procedure read its entity after the last release";
    EXPECT_FALSE(droppedWatch.isAlive()) << "the frame destroyed what was left to it";
    ASSERT_TRUE(takenUpWatch.isAlive());
    // Two drops and two pick-ups leave just the reference in takenUp. A hold left over from the
    // frame would show here as a higher count.
    EXPECT_EQ(d.takenUp->getRefCount(), 1);
    EXPECT_EQ((*d.takenUp->getComponent<CTestA>())->m_value, 5.0f);
    EXPECT_EQ(CTestA::s_live.load(), liveBefore - 1);

    // Clears the global as well, which would otherwise keep the entity alive beyond this test and
    // its manager.
    d.takenUp = nullptr;
    EXPECT_FALSE(takenUpWatch.isAlive()) << "outside a frame the last release destroys at once";
    EXPECT_EQ(CTestA::s_live.load(), liveBefore - 2);
    s_manager->update(0.0f);
}
