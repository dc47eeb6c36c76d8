/*
 * Exercises the table that ties names to live objects and to the sources they can be loaded from.
 * The fixture installs the manager around each test, and counting callbacks play the part of real
 * loaders. A lookup runs load and then create; for render-thread types asked for on another
 * thread, create waits until processCompletions runs on the test's own thread. Dropping the last
 * reference runs the type's destroy callback, or a plain delete with a warning, and leaves the
 * entry in place so that the name can be loaded again. The threaded tests steer their timing
 * through the load delay and the counters.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/Rand.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    class CThing : public CNamed
    {
    public:
        CThing(CNameTag name, CNameTag type) : CNamed(name, type) {}
        ~CThing() override { ++s_destroyed; }
        void _onNameChanged() override { ++m_nameChanges; }

        // Shared by all tests in the process and not reset between them, so a test compares it
        // with a value taken beforehand.
        static inline std::atomic<int> s_destroyed{0};
        int m_nameChanges = 0;
    };

    // A bare counted object: its reference count shows whether an entry holds on to its source.
    class CSource : public CReferenced
    {
    };

    // The members are atomic because load steps run on worker threads while the test thread polls
    // them.
    struct SCounters
    {
        std::atomic<int> loads{0};
        std::atomic<int> creates{0};
        std::atomic<int> reloads{0};
        std::atomic<int> destroys{0};
        std::atomic<int> loadDelayMs{0};
        // The next so many load or create steps throw.
        std::atomic<int> failingLoads{0};
        std::atomic<int> failingCreates{0};
    };

    // The callbacks capture nothing, so they reach the current test's counters through this
    // pointer.
    SCounters* s_counters = nullptr;

    // Builds callbacks that count their calls. With withDestroy false the destroy callback stays
    // unset, which leaves deletion to the manager.
    SNamedTypeCallbacks thingCallbacks(bool renderThread, bool withDestroy)
    {
        SNamedTypeCallbacks callbacks;
        callbacks.load = [](CReferenced*, std::uint32_t, void*, void*, std::uint64_t* result)
        {
            ++s_counters->loads;
            // The sleep comes after the count, so a test that sees loads go up knows this load is
            // still under way or just past it.
            std::this_thread::sleep_for(std::chrono::milliseconds(s_counters->loadDelayMs.load()));
            // fetch_sub returns the old value: set to 1, the first call sees 1 and throws, the
            // next sees 0 and passes. The counter then runs below zero, so tests assign it afresh
            // instead of adding to it.
            if (s_counters->failingLoads.fetch_sub(1) > 0)
            {
                throw std::runtime_error("load failed");
            }
            *result = 42;
        };
        callbacks.create = [](CReferenced*, std::uint32_t name, void* owner, void*, std::uint64_t result) -> CManaged*
        {
            ++s_counters->creates;
            // The 42 stored by load must arrive here unchanged.
            EXPECT_EQ(result, 42u);
            if (s_counters->failingCreates.fetch_sub(1) > 0)
            {
                throw std::runtime_error("create failed");
            }
            // The owner pointer is no real address but a type id, put there by registerLoadable,
            // and is turned back into a tag here.
            return new CThing(CNameTag::fromID(name), CNameTag::fromID(static_cast<std::uint32_t>(
                                                          reinterpret_cast<std::uintptr_t>(owner))));
        };
        callbacks.reload = [](CReferenced*, CNamed*, void*, void*) { ++s_counters->reloads; };
        if (withDestroy)
        {
            callbacks.destroy = [](CManaged* object, void*, void*)
            {
                ++s_counters->destroys;
                // The callback has to free the object itself; the manager does not delete it as
                // well.
                delete object;
            };
        }
        callbacks.finishOnRenderThread = renderThread;
        return callbacks;
    }

    class NameManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Set before the install and cleared after the uninstall, so a callback running in
            // between finds valid counters.
            s_counters = &m_counters;
            CNameManager::install();
        }
        void TearDown() override
        {
            CNameManager::uninstall();
            s_counters = nullptr;
        }

        // Registers a loadable name of a type whose owner word carries the type id.
        void registerLoadable(const char* name, const char* type, bool renderThread, bool withDestroy = true)
        {
            CNameTag typeTag(type);
            CNameManager::registerTypeManager(typeTag, thingCallbacks(renderThread, withDestroy),
                                              reinterpret_cast<void*>(static_cast<std::uintptr_t>(typeTag.getID())));
            // adopt takes over the reference the new object starts with. The local reference ends
            // with this function, and the one held by the entry keeps the source alive.
            CRefPtr<CSource> source = CRefPtr<CSource>::adopt(new CSource());
            CNameManager::registerNamed(name, typeTag, source.get(), nullptr, false);
        }

        CLogCapture m_log;
        SCounters m_counters;
    };
}

TEST_F(NameManagerTest, SecondLiveObjectGetsDrawnNameAndFreedNameIsReused)
{
    // A fixed seed makes the drawn name predictable.
    Orvane::Engine::srand(1);
    auto first = std::make_unique<CThing>("Ship", "Mesh");
    EXPECT_EQ(first->getName(), CNameTag("Ship"));
    auto second = std::make_unique<CThing>("Ship", "Mesh");
    const std::string drawn = second->getName().getString().getBuffer();
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    ASSERT_EQ(drawn.rfind("Unknown_", 0), 0u);
    // 8 is the length of "Unknown_"; what follows must be lower-case hex digits.
    EXPECT_EQ(drawn.find_first_not_of("0123456789abcdef", 8), std::string::npos) << drawn;
    // The first two draws of the runtime's sequence seeded with 1 are 41 and 18467.
    char expected[64];
    // The second draw supplies the high bits and the first the low ones: 18467 is 0x4823, giving
    // 0x48230029, and the remainder by 0x40000001 is 0x8230028. The name is therefore
    // "Unknown_8230028".
    std::snprintf(expected, sizeof(expected), "Unknown_%x", (((18467u & 0x7FFF) << 16) + 41u) % 0x40000001u);
    EXPECT_EQ(drawn, expected);

    // Destroying the holder frees the name, but its entry stays in the table.
    first.reset();
    EXPECT_TRUE(CNameManager::hasEntry("Ship"));
    EXPECT_FALSE(CNameManager::hasLiveObject("Ship"));
    CThing third("Ship", "Mesh");
    EXPECT_EQ(third.getName(), CNameTag("Ship"));
}

TEST_F(NameManagerTest, TypeMismatchIsRefusedUnlessEntryHasNoRealType)
{
    CRefPtr<CSource> source = CRefPtr<CSource>::adopt(new CSource());
    CNameManager::registerNamed("Crate", "TypeA", source.get(), nullptr, false);
    // The entry already has TypeA, so the constructor itself throws and no object comes into
    // being.
    EXPECT_THROW(CThing("Crate", "TypeB"), CInvalidArgumentException);
    EXPECT_NE(m_log.read().find("CNamed type mismatch: TypeA vs TypeB\n"), std::string::npos);

    {
        CThing untyped("Barrel", CNameTag());
    }
    // The entry left by an untyped object takes the type of the next one.
    CThing typed("Barrel", "TypeB");
    // The refused object above must not have blocked the name for one of the right type.
    CThing sameType("Crate", "TypeA");
    EXPECT_TRUE(CNameManager::hasLiveObject("Barrel"));
    EXPECT_TRUE(CNameManager::hasLiveObject("Crate"));
    EXPECT_THROW(CNameManager::registerNamed("X", CNameTag(), source.get(), nullptr, false),
                 CInvalidArgumentException);
}

TEST_F(NameManagerTest, FindNamedLoadsOnceAndLastReleaseCallsDestroy)
{
    registerLoadable("Rock", "Asteroid", false);
    // findLoaded reports live objects and starts no load, even though this name has a source.
    EXPECT_EQ(CNameManager::findLoaded("Rock"), nullptr);
    CRefPtr<CNamed> rock = CNameManager::findNamed("Rock");
    ASSERT_TRUE(rock);
    // The caller holds the single reference. The table does not count one of its own, otherwise
    // the last release below could never reach zero.
    EXPECT_EQ(rock->getRefCount(), 1);
    EXPECT_EQ(rock->getManager(), CNameManager::getManagerInterop());
    CRefPtr<CNamed> again = CNameManager::findNamed("Rock");
    EXPECT_EQ(again, rock);
    EXPECT_EQ(rock->getRefCount(), 2);
    EXPECT_EQ(m_counters.creates.load(), 1);

    // The count goes from 2 to 1 here and nothing is destroyed; the next line takes it to 0 and
    // runs the destroy callback.
    again = nullptr;
    rock = nullptr;
    EXPECT_EQ(m_counters.destroys.load(), 1);
    EXPECT_FALSE(CNameManager::hasLiveObject("Rock"));
    // The entry keeps its source: the next lookup loads again.
    rock = CNameManager::findNamed("Rock");
    ASSERT_TRUE(rock);
    EXPECT_EQ(m_counters.creates.load(), 2);
}

TEST_F(NameManagerTest, WithoutDestroyCallbackObjectIsDeletedWithWarning)
{
    registerLoadable("Dust", "Cloud", false, false);
    const int before = CThing::s_destroyed.load();
    // The returned reference is a temporary, so the object is loaded and released within this one
    // statement.
    CNameManager::findNamed("Dust");
    EXPECT_EQ(CThing::s_destroyed.load(), before + 1);
    EXPECT_NE(m_log.read().find("Warning: Named object 'Dust' being forcefully deleted by "
                                "CNameManager::CManagerInterop!\n"),
              std::string::npos);
}

TEST_F(NameManagerTest, NamesWithoutSourceOrSpecialIdsGiveNull)
{
    CNameManager::registerTypeManager("Plain", thingCallbacks(false, true), nullptr);
    CThing transient("Transient", "Plain");
    // After this the name has a type with callbacks but neither a live object nor a source to load
    // from.
    transient.clearName();
    EXPECT_EQ(CNameManager::findNamed("Transient"), nullptr);
    EXPECT_EQ(CNameManager::findNamed(CNameTag()), nullptr);
    EXPECT_EQ(CNameManager::findNamed(CNameTag::fromID(CNameTag::UnnamedID)), nullptr);
    EXPECT_EQ(CNameManager::findNamed("NeverRegistered"), nullptr);
    // Each lookup above must give up before it reaches the load callback.
    EXPECT_EQ(m_counters.loads.load(), 0);
}

TEST_F(NameManagerTest, TwoThreadsAskingForTheSameNameShareOneCreate)
{
    registerLoadable("Station", "Model", false);
    // Keeps the first load open long enough for the other thread's request to overlap it.
    m_counters.loadDelayMs = 50;
    CRefPtr<CNamed> a;
    CRefPtr<CNamed> b;
    std::thread first([&a] { a = CNameManager::findNamed("Station"); });
    std::thread second([&b] { b = CNameManager::findNamed("Station"); });
    first.join();
    second.join();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(m_counters.loads.load(), 1);
    EXPECT_EQ(m_counters.creates.load(), 1);
    // One reference for each thread's result, with none left over from the waiting.
    EXPECT_EQ(a->getRefCount(), 2);
}

TEST_F(NameManagerTest, RenderThreadTypesCreateOnlyInTheFrameStep)
{
    registerLoadable("Shader", "Program", true);
    std::atomic<bool> done{false};
    CRefPtr<CNamed> found;
    std::thread worker(
        [&]
        {
            found = CNameManager::findNamed("Shader");
            done = true;
        });
    // Nobody calls processCompletions during this pause, so the worker has to stay blocked with
    // its object not yet created.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    EXPECT_EQ(m_counters.creates.load(), 0);
    // This thread must keep running the frame step until the worker is done. Joining first would
    // hang, as the worker waits for a create that runs here.
    while (!done.load())
    {
        CNameManager::processCompletions();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    ASSERT_TRUE(found);
    // The hand-over between the threads must leave no extra reference behind.
    EXPECT_EQ(found->getRefCount(), 1);

    // Reloads of such a type only run on the render thread.
    std::thread([&] { EXPECT_THROW(found->reload(), CInvalidOperationException); }).join();
}

TEST_F(NameManagerTest, ThrowingLoadOrCreateReachesTheCallerAndTheNextLookupTriesAgain)
{
    registerLoadable("Rock", "Model", false);
    m_counters.failingLoads = 1;
    EXPECT_THROW(CNameManager::findNamed("Rock"), std::runtime_error);
    // This time load succeeds and create throws.
    m_counters.failingCreates = 1;
    EXPECT_THROW(CNameManager::findNamed("Rock"), std::runtime_error);
    EXPECT_FALSE(CNameManager::hasLiveObject("Rock"));
    CRefPtr<CNamed> rock = CNameManager::findNamed("Rock");
    ASSERT_TRUE(rock);
    // Three loads: one failed, one whose create failed, and one good. The result of the second is
    // not kept for the next try, while create was reached in the last two alone.
    EXPECT_EQ(m_counters.loads.load(), 3);
    EXPECT_EQ(m_counters.creates.load(), 2);

    // A second requester waiting on the failing load wakes with nothing instead of waiting for good.
    registerLoadable("Crate", "Model", false);
    m_counters.failingLoads = 1;
    m_counters.loadDelayMs = 50;
    std::atomic<bool> firstThrew{false};
    CRefPtr<CNamed> waited;
    const int loadsBefore = m_counters.loads.load();
    std::thread first(
        [&]
        {
            try
            {
                CNameManager::findNamed("Crate");
            }
            catch (const std::runtime_error&)
            {
                firstThrew = true;
            }
        });
    // The second asks only once the first's load is under way, so the first is the one that fails.
    while (m_counters.loads.load() == loadsBefore)
    {
        std::this_thread::yield();
    }
    // What this thread receives is not checked, since it depends on timing: it gets nothing if it
    // waited on the failing load, but loads for itself if it asks after the failure.
    std::thread second([&] { waited = CNameManager::findNamed("Crate"); });
    first.join();
    second.join();
    EXPECT_TRUE(firstThrew.load());
    m_counters.loadDelayMs = 0;
    // The failure must leave the entry loadable and not marked as still loading.
    EXPECT_TRUE(CNameManager::findNamed("Crate"));
    // TearDown's uninstall must not wait on any of the failed loads.
}

TEST_F(NameManagerTest, CreateThrowingInTheFrameStepReachesTheWaitingThread)
{
    // Two threads queue create steps for the render thread; whichever runs first throws, and the frame
    // step goes on with the other.
    registerLoadable("Shader", "Program", true);
    registerLoadable("Other", "Program", true);
    m_counters.failingCreates = 1;
    std::atomic<int> finished{0};
    std::atomic<int> threw{0};
    std::atomic<int> found{0};
    // The exception is caught inside the thread, because one that escaped would end the whole
    // program. finished goes up on both paths, or the loop below would never stop.
    auto request = [&](const char* name)
    {
        try
        {
            found += CNameManager::findNamed(name) ? 1 : 0;
        }
        catch (const std::runtime_error&)
        {
            ++threw;
        }
        ++finished;
    };
    std::thread first(request, "Shader");
    std::thread second(request, "Other");
    // Holds back the frame step until both loads have begun. A create queued a little later is
    // still picked up, as the next loop keeps running the step.
    while (m_counters.loads.load() < 2)
    {
        std::this_thread::yield();
    }
    while (finished.load() < 2)
    {
        CNameManager::processCompletions();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    first.join();
    second.join();
    // Which name fails depends on the threads' order, so the totals are checked and not the names.
    EXPECT_EQ(threw.load(), 1);
    EXPECT_EQ(found.load(), 1);
    // Whichever failed loads at once on the render thread now.
    EXPECT_TRUE(CNameManager::findNamed("Shader"));
    EXPECT_TRUE(CNameManager::findNamed("Other"));
}

TEST_F(NameManagerTest, RenderThreadLoadsAtOnceAndReloadsWork)
{
    registerLoadable("Shader", "Program", true);
    registerLoadable("Sound", "Bank", false);
    // No processCompletions call is needed: on the render thread the create step runs within the
    // lookup.
    CRefPtr<CNamed> shader = CNameManager::findNamed("Shader");
    ASSERT_TRUE(shader);
    shader->reload();
    CRefPtr<CNamed> sound = CNameManager::findNamed("Sound");
    // A type not bound to the render thread may be reloaded from another thread.
    std::thread([&] { sound->reload(); }).join();
    EXPECT_EQ(m_counters.reloads.load(), 2);
}

TEST_F(NameManagerTest, FindNamedDoesNotReviveAnObjectWhoseCountReachedZero)
{
    // The destroy step of this type runs while the name still names the dying object; a lookup made
    // then must not hand the object out again.
    CNameTag type("Dying");
    SNamedTypeCallbacks callbacks = thingCallbacks(false, false);
    // Static because the destroy callback below captures nothing and so cannot reach locals of the
    // test.
    static CRefPtr<CNamed> s_seen;
    static bool s_lookedUp = false;
    callbacks.destroy = [](CManaged* object, void*, void*)
    {
        s_seen = CNameManager::findLoaded("Ghost");
        // The entry still has its source, yet the lookup must return null and neither revive the
        // dying object nor load a second one.
        CRefPtr<CNamed> named = CNameManager::findNamed("Ghost");
        s_lookedUp = true;
        EXPECT_EQ(named, nullptr);
        delete object;
    };
    CNameManager::registerTypeManager(type, callbacks,
                                      reinterpret_cast<void*>(static_cast<std::uintptr_t>(type.getID())));
    CRefPtr<CSource> source = CRefPtr<CSource>::adopt(new CSource());
    CNameManager::registerNamed("Ghost", type, source.get(), nullptr, false);
    // The temporary reference is dropped at the end of this statement, which runs the destroy
    // callback before the checks below.
    CNameManager::findNamed("Ghost");
    // Proves the callback ran; otherwise the expectation inside it would be skipped unnoticed.
    EXPECT_TRUE(s_lookedUp);
    EXPECT_EQ(s_seen, nullptr);
    EXPECT_FALSE(CNameManager::hasLiveObject("Ghost"));
}

TEST_F(NameManagerTest, UniqueNamesCountUp)
{
    // A name that is not taken comes back unchanged. Numbering starts at 2, so the first clash
    // gives "Rock2".
    EXPECT_EQ(CNameManager::makeUniqueName("Rock"), CNameTag("Rock"));
    CThing rock("Rock", "Asteroid");
    EXPECT_EQ(CNameManager::makeUniqueName("Rock"), CNameTag("Rock2"));
    CThing rock2("Rock2", "Asteroid");
    EXPECT_EQ(CNameManager::makeUniqueName("Rock"), CNameTag("Rock3"));
    // An empty name is not numbered but turns into the unnamed tag.
    EXPECT_EQ(CNameManager::makeUniqueName(CNameTag()).getID(), CNameTag::UnnamedID);
}

TEST_F(NameManagerTest, RegisterNamedReplaceKeepsLiveObject)
{
    CRefPtr<CSource> one = CRefPtr<CSource>::adopt(new CSource());
    CRefPtr<CSource> two = CRefPtr<CSource>::adopt(new CSource());
    CNameManager::registerNamed("Hull", "A", one.get(), nullptr, false);
    // One reference belongs to the test and one to the entry.
    EXPECT_EQ(one->getRefCount(), 2);
    // Without the replace flag a second registration is ignored, even with another type: no
    // exception, and the new source is not held.
    CNameManager::registerNamed("Hull", "B", two.get(), nullptr, false);
    EXPECT_EQ(two->getRefCount(), 1);
    CThing hull("Hull", "A");
    // With the flag set, the entry lets go of the old source and holds the new one. The live
    // object stays findable although its type A now differs from the entry's B.
    CNameManager::registerNamed("Hull", "B", two.get(), nullptr, true);
    EXPECT_EQ(one->getRefCount(), 1);
    EXPECT_EQ(two->getRefCount(), 2);
    EXPECT_EQ(CNameManager::findLoaded("Hull").get(), &hull);
}

TEST_F(NameManagerTest, ClearNameUnhooksTheObject)
{
    CThing thing("Probe", "Drone");
    EXPECT_TRUE(thing.clearName());
    EXPECT_EQ(thing.getName().getID(), CNameTag::UnnamedID);
    EXPECT_EQ(thing.m_nameChanges, 1);
    EXPECT_EQ(CNameManager::findLoaded("Probe"), nullptr);
    // The object is already unnamed, so there is nothing left to clear.
    EXPECT_FALSE(thing.clearName());
    CThing empty(CNameTag(), "Drone");
    // An empty tag is not the same as the unnamed one, so clearing it still reports a change.
    EXPECT_TRUE(empty.clearName());
}

TEST_F(NameManagerTest, TableOfContentsEntriesBecomeLoadable)
{
    // The entries give their locations as File elements, so the factory for that name is
    // registered before the table is read.
    CResourceLocationManager::registerFactory("File", &CFileResourceLocation::createFromXML);
    const std::string text = "<TableOfContents><Entry name=\"77\" type=\"5\"><File>a.png</File></Entry>"
                             "<Entry name=\"78\" type=\"0\"><File>b.png</File></Entry></TableOfContents>";
    CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
    CTableOfContents table;
    table.read(document.getRoot());
    CNameManager::registerTableOfContents(table);
    EXPECT_TRUE(CNameManager::hasEntry(CNameTag::fromID(77)));
    // Type 0 is the empty tag, and an entry without a real type is left out, in line with
    // registerNamed refusing one.
    EXPECT_FALSE(CNameManager::hasEntry(CNameTag::fromID(78)));
    // The table and the manager's entry each hold a reference to the location.
    EXPECT_EQ(table.find(77)->location->getRefCount(), 2);
}
