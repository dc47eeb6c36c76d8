#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Records the order of the hook and the destructor in a shared log.
    struct SReferenceLifeLog
    {
        int hooks = 0;
        int destructions = 0;
        bool hookBeforeDestructor = false;
    };

    class CProbe : public CReferenced
    {
    public:
        explicit CProbe(SReferenceLifeLog* log, CProbe* child = nullptr) : m_log(log), m_child(child) {}
        ~CProbe() override { ++m_log->destructions; }
        void _onDestroy() override
        {
            ++m_log->hooks;
            m_log->hookBeforeDestructor = m_log->destructions == 0;
        }

        SReferenceLifeLog* m_log;
        CRefPtr<CProbe> m_child;
    };

    // Sets a count directly, to reach the plausibility limits without 100000 calls.
    class CCountable : public CReferenced
    {
    public:
        void setCount(std::int32_t count) { m_refCount.store(count); }
    };
} // namespace

TEST(CReferenced, LastReleaseRunsTheHookThenDeletes)
{
    SReferenceLifeLog log;
    CProbe* probe = new CProbe(&log);
    EXPECT_EQ(probe->getRefCount(), 1);
    probe->addRef();
    EXPECT_EQ(probe->getRefCount(), 2);
    probe->release();
    EXPECT_EQ(log.destructions, 0);
    probe->release();
    EXPECT_EQ(log.hooks, 1);
    EXPECT_EQ(log.destructions, 1);
    EXPECT_TRUE(log.hookBeforeDestructor);
}

TEST(CReferenced, PlausibilityChecks)
{
    CCountable* object = new CCountable();

    object->setCount(99999);
    EXPECT_NO_THROW(object->addRef());
    EXPECT_EQ(object->getRefCount(), 100000);
    try
    {
        object->addRef();
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Suspicious reference count\n");
        EXPECT_STREQ(e.getSourceFile().getBuffer(), "Patterns/CReferenced");
    }
    // The increment is not undone.
    EXPECT_EQ(object->getRefCount(), 100001);
    EXPECT_THROW(object->release(), CInvalidOperationException);
    EXPECT_EQ(object->getRefCount(), 100000);

    // A negative count is as suspicious as a huge one.
    object->setCount(-5);
    EXPECT_THROW(object->addRef(), CInvalidOperationException);

    object->setCount(0);
    try
    {
        object->release();
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Managed object has no reference!\n");
    }
    EXPECT_EQ(object->getRefCount(), -1);

    object->setCount(1);
    object->release();
}

TEST(CRefPtr, CountsAndAssignment)
{
    SReferenceLifeLog log;
    CProbe* probe = new CProbe(&log);
    {
        CRefPtr<CProbe> a = CRefPtr<CProbe>::adopt(probe);
        EXPECT_EQ(probe->getRefCount(), 1);
        CRefPtr<CProbe> b(a);
        EXPECT_EQ(probe->getRefCount(), 2);

        // Assigning the object already held changes nothing, even when it is the only reference.
        b = nullptr;
        a = probe;
        // Through an alias, as self-assignment happens in practice.
        CRefPtr<CProbe>& sameAsA = a;
        a = sameAsA;
        EXPECT_EQ(probe->getRefCount(), 1);

        CRefPtr<CProbe> c(std::move(a));
        EXPECT_EQ(a.get(), nullptr);
        EXPECT_EQ(probe->getRefCount(), 1);
        CRefPtr<CProbe>& sameAsC = c;
        c = std::move(sameAsC);
        EXPECT_EQ(c.get(), probe);
        EXPECT_EQ(probe->getRefCount(), 1);

        b = c;
        EXPECT_EQ(probe->getRefCount(), 2);
        b = std::move(c);
        EXPECT_EQ(probe->getRefCount(), 1);
        EXPECT_EQ(log.destructions, 0);
    }
    EXPECT_EQ(log.destructions, 1);
    EXPECT_EQ(log.hooks, 1);
}

TEST(CRefPtr, AssigningAnObjectKeptAliveOnlyByTheOldOne)
{
    // p = p->child: the child's only reference is in the object being released.
    SReferenceLifeLog parentLog;
    SReferenceLifeLog childLog;
    CProbe* child = new CProbe(&childLog);
    CRefPtr<CProbe> pointer = CRefPtr<CProbe>::adopt(new CProbe(&parentLog, child));
    child->release();
    EXPECT_EQ(child->getRefCount(), 1);

    pointer = pointer->m_child.get();
    EXPECT_EQ(parentLog.destructions, 1);
    EXPECT_EQ(childLog.destructions, 0);
    ASSERT_EQ(pointer.get(), child);
    EXPECT_EQ(child->getRefCount(), 1);

    CRefPtr<CProbe> other = CRefPtr<CProbe>::adopt(new CProbe(&parentLog, pointer.get()));
    pointer = nullptr;
    pointer = other->m_child;
    other = std::move(pointer);
    EXPECT_EQ(childLog.destructions, 0);
    EXPECT_EQ(other->getRefCount(), 1);

    // Moving from a member of the object being released: the member dies with that object.
    CRefPtr<CProbe> holder = CRefPtr<CProbe>::adopt(new CProbe(&parentLog, other.get()));
    other = nullptr;
    holder = std::move(holder->m_child);
    EXPECT_EQ(parentLog.destructions, 3);
    EXPECT_EQ(childLog.destructions, 0);
    ASSERT_EQ(holder.get(), child);
    EXPECT_EQ(child->getRefCount(), 1);
}

TEST(CWeakPtr, FollowsTheObjectsLife)
{
    SReferenceLifeLog log;
    CProbe* probe = new CProbe(&log);
    SWeakReferenceState* state = probe->getWeakState();
    CWeakPtr<CProbe> weak(probe);
    EXPECT_EQ(state->weakCount.load(), 2);
    weak = probe;
    EXPECT_EQ(state->weakCount.load(), 2);
    {
        CWeakPtr<CProbe> copy(weak);
        EXPECT_EQ(state->weakCount.load(), 3);
        EXPECT_EQ(copy.get(), probe);
    }
    EXPECT_EQ(state->weakCount.load(), 2);
    EXPECT_TRUE(weak.isAlive());
    EXPECT_EQ(probe->getRefCount(), 1);

    probe->release();
    EXPECT_FALSE(weak.isAlive());
    EXPECT_EQ(weak.get(), nullptr);
    // The state outlives the object while a weak pointer holds it; the last hold frees it without error.
    EXPECT_EQ(state->weakCount.load(), 1);
    EXPECT_NO_THROW(weak.reset());
    EXPECT_EQ(weak.get(), nullptr);
}

TEST(CWeakPtr, LastHoldOnALiveObjectsStateIsAnError)
{
    CCountable* object = new CCountable();
    CWeakPtr<CCountable> weak(object);
    // A broken count: the object's own hold has gone missing.
    object->getWeakState()->weakCount.fetch_sub(1);
    try
    {
        weak.reset();
        FAIL() << "no exception";
    }
    catch (const CInvalidOperationException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(),
                     "Weak reference state being deleted when the underlying object hasn't been destroyed.");
        EXPECT_STREQ(e.getSourceFile().getBuffer(), "Patterns/CWeakPtr");
    }
    // Give the object its hold back so that it frees the state itself.
    object->getWeakState()->weakCount.fetch_add(1);
    object->release();
}

TEST(CReferenced, CountsHoldAcrossThreads)
{
    // Threads add and drop strong and weak references to shared objects at once; each object must be
    // deleted exactly once, by whichever thread drops its last reference.
    constexpr int ThreadCount = 8;
    constexpr int ObjectCount = 64;
    constexpr int Rounds = 2000;
    std::vector<SReferenceLifeLog> logs(ObjectCount);
    std::vector<CProbe*> objects;
    for (int i = 0; i < ObjectCount; ++i)
    {
        objects.push_back(new CProbe(&logs[i]));
    }
    // Each thread owns one reference to every object and gives it up at the end of its run.
    for (CProbe* object : objects)
    {
        for (int t = 1; t < ThreadCount; ++t)
        {
            object->addRef();
        }
    }

    std::atomic<int> ready{0};
    auto work = [&](int thread)
    {
        ready.fetch_add(1);
        while (ready.load() < ThreadCount)
        {
        }
        for (int round = 0; round < Rounds; ++round)
        {
            CProbe* object = objects[(round * 7 + thread) % ObjectCount];
            CRefPtr<CProbe> strong(object);
            CWeakPtr<CProbe> weak(object);
            CRefPtr<CProbe> copy = strong;
            EXPECT_TRUE(weak.isAlive());
        }
        for (int i = 0; i < ObjectCount; ++i)
        {
            CWeakPtr<CProbe> weak(objects[(i + thread) % ObjectCount]);
            objects[(i + thread) % ObjectCount]->release();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
    {
        threads.emplace_back(work, t);
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (const SReferenceLifeLog& log : logs)
    {
        EXPECT_EQ(log.destructions, 1);
        EXPECT_EQ(log.hooks, 1);
    }
}
