/*
 * Tests the engine's spin lock, its reader-writer lock that prefers writers, the guards and the
 * semaphore. The ordering tests bring threads into a known waiting state by polling the lock's own
 * counters, release the lock, and compare the order of entry recorded in COrder. The load tests
 * let threads race and count lost updates or overlaps, and wrong calls are checked through
 * expectLockRaise. Where a test merely sleeps to see that a thread stays out, a correct lock can't
 * fail it, but a slow thread could hide a mistake.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CSemaphore.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IKernel/System/CWin32RWLockFavorWriters.h"
#include "IKernel/System/CWriteLockGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Polls, because the counters offer nothing to block on, and returns false after ten seconds
    // so that the calling test can fail instead of waiting forever.
    bool waitUntil(const std::function<bool()>& condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    // Order in which threads got a lock.
    class COrder
    {
    public:
        // The entries show the order of entry only because callers add them while holding the lock
        // under test. The mutex just protects the vector.
        void add(const std::string& who)
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_entries.push_back(who);
        }
        // Returns a copy made under the mutex, so it can be read while other threads still add.
        std::vector<std::string> get()
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            return m_entries;
        }

    private:
        std::mutex m_mutex;
        std::vector<std::string> m_entries;
    };

    // TException is named by the caller and TCall is deduced. An exception of an unrelated type is
    // not caught here and fails the test in gtest.
    template <typename TException, typename TCall>
    void expectLockRaise(TCall call, const char* message, const char* sourceFile)
    {
        try
        {
            call();
            ADD_FAILURE() << "no exception, expected: " << message;
        }
        catch (const TException& exception)
        {
            EXPECT_STREQ(message, exception.getMessage().getBuffer());
            EXPECT_STREQ(sourceFile, exception.getSourceFile().getBuffer());
        }
    }
} // namespace

TEST(SpinLock, ExcludesRacingThreads)
{
    for (std::uint32_t spinCount : {0u, 5u})
    {
        CSpinLock lock(spinCount);
        long long counter = 0; // deliberately not atomic: only the lock protects it
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
        {
            threads.emplace_back(
                [&]
                {
                    for (int i = 0; i < 50000; ++i)
                    {
                        // Released at the end of each pass, so the threads compete for the lock
                        // 50000 times each.
                        CSpinLockGuard guard(&lock);
                        ++counter;
                    }
                });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        // 4 threads times 50000 passes. If two threads were inside together, an increment could
        // get lost and the sum would be smaller.
        EXPECT_EQ(200000, counter) << "spin count " << spinCount;
        EXPECT_FALSE(lock.isLocked());
    }
}

TEST(SpinLock, UnlockChecksOnlyThatItIsHeld)
{
    CSpinLock lock;
    expectLockRaise<CInternalErrorException>([&] { lock.unlock(); }, "Trying to unlock a spin lock that isn't locked.",
                                         "System/CSpinLock");

    // No owner is recorded: another thread may release it.
    lock.lock();
    std::thread([&] { lock.unlock(); }).join();
    EXPECT_FALSE(lock.isLocked());
}

TEST(RWLockFavorWriters, ReadersShareTheLock)
{
    CWin32RWLockFavorWriters lock;
    lock.lockRead();
    std::atomic<bool> inside{false};
    std::thread reader(
        [&]
        {
            lock.lockRead();
            inside = true;
            lock.unlockRead();
        });
    reader.join(); // would hang if readers excluded each other
    EXPECT_TRUE(inside.load());
    lock.unlockRead();
    EXPECT_EQ(0u, lock._getActiveWriterReaders());
}

TEST(RWLockFavorWriters, WaitingWriterGoesBeforeNewReaders)
{
    CWin32RWLockFavorWriters lock;
    COrder order;
    lock.lockRead();

    std::thread writer(
        [&]
        {
            lock.lockWrite();
            order.add("writer");
            // Leaves a gap between the two entries, so that a reader let in too early would show
            // up between them.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            order.add("writer done");
            lock.unlockWrite();
        });
    // The writer must be queued before the reader starts, or the reader would simply share the
    // lock.
    ASSERT_TRUE(waitUntil([&] { return lock._getNumWritersWaiting() == 1; }));

    // Only a reader holds the lock, yet a new reader must queue behind the waiting writer.
    std::thread reader(
        [&]
        {
            lock.lockRead();
            order.add("reader");
            lock.unlockRead();
        });
    ASSERT_TRUE(waitUntil([&] { return lock._getNumReadersWaiting() == 1; }));
    // Gives a wrongly admitted thread time to record itself before the order is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(order.get().empty());

    lock.unlockRead(); // the last reader hands over to the writer
    writer.join();
    reader.join();
    EXPECT_EQ((std::vector<std::string>{"writer", "writer done", "reader"}), order.get());
    EXPECT_EQ(0u, lock._getActiveWriterReaders());
}

TEST(RWLockFavorWriters, LeavingWriterHandsOverToTheNextWriterFirst)
{
    CWin32RWLockFavorWriters lock;
    COrder order;
    lock.lockWrite();

    // The reader queues before the writer here, so handing over in order of arrival would give the
    // opposite of the expected result.
    std::thread reader(
        [&]
        {
            lock.lockRead();
            order.add("reader");
            lock.unlockRead();
        });
    ASSERT_TRUE(waitUntil([&] { return lock._getNumReadersWaiting() == 1; }));
    std::thread writer(
        [&]
        {
            lock.lockWrite();
            order.add("writer");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            order.add("writer done");
            lock.unlockWrite();
        });
    ASSERT_TRUE(waitUntil([&] { return lock._getNumWritersWaiting() == 1; }));

    lock.unlockWrite();
    reader.join();
    writer.join();
    EXPECT_EQ((std::vector<std::string>{"writer", "writer done", "reader"}), order.get());
}

TEST(RWLockFavorWriters, LeavingWriterLetsAllWaitingReadersInTogether)
{
    constexpr int C_READERS = 4;
    CWin32RWLockFavorWriters lock;
    lock.lockWrite();
    // Each reader holds its read lock until all of them hold it: only works if they are let in together.
    std::barrier<> allInside(C_READERS);
    std::vector<std::thread> readers;
    for (int r = 0; r < C_READERS; ++r)
    {
        readers.emplace_back(
            [&]
            {
                lock.lockRead();
                allInside.arrive_and_wait();
                lock.unlockRead();
            });
    }
    // All four must be waiting before the release, or a late reader would get in by itself and not
    // through the handover.
    ASSERT_TRUE(waitUntil([&] { return lock._getNumReadersWaiting() == C_READERS; }));
    lock.unlockWrite();
    for (std::thread& reader : readers)
    {
        reader.join();
    }
    EXPECT_EQ(0u, lock._getActiveWriterReaders());
}

TEST(RWLockFavorWriters, KeepsWritersExclusiveUnderLoad)
{
    CWin32RWLockFavorWriters lock;
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> violations{0};
    long long value = 0; // written by writers only, under the lock
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
    {
        // Threads 0 and 3 write, the other four read.
        bool isWriter = t % 3 == 0;
        // isWriter is captured by value, as the variable ends with each pass of the loop while the
        // thread runs on.
        threads.emplace_back(
            [&, isWriter]
            {
                for (int i = 0; i < 3000; ++i)
                {
                    if (isWriter)
                    {
                        CWriteLockGuard guard(&lock);
                        // The old value is returned by fetch_add, so anything but 0 means another
                        // writer is inside.
                        if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0)
                        {
                            violations.fetch_add(1);
                        }
                        ++value;
                        writersInside.fetch_sub(1);
                    }
                    else
                    {
                        lock.lockRead();
                        // Each side announces itself before looking for the other, so in an
                        // overlap at least one of them sees it.
                        readersInside.fetch_add(1);
                        if (writersInside.load() != 0)
                        {
                            violations.fetch_add(1);
                        }
                        // Storing into a volatile keeps the compiler from dropping a read whose
                        // result is not used.
                        volatile long long seen = value;
                        (void)seen;
                        readersInside.fetch_sub(1);
                        lock.unlockRead();
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(0, violations.load());
    // Two writers with 3000 passes each.
    EXPECT_EQ(2 * 3000, value);
    EXPECT_EQ(0u, lock._getActiveWriterReaders());
}

TEST(RWLockFavorWriters, UnbalancedUnlocksRaiseInternalErrors)
{
    const char* source = "System/CWin32RWLockFavorWriters";
    CWin32RWLockFavorWriters lock;
    expectLockRaise<CInternalErrorException>([&] { lock.unlockRead(); }, "LOWORD(m_activeWriterReaders <= 0)", source);
    expectLockRaise<CInternalErrorException>([&] { lock.unlockWrite(); }, "m_activeWriterReaders) != 1", source);

    lock.lockWrite();
    // With a writer inside, the same call gives a different message than on the free lock above.
    expectLockRaise<CInternalErrorException>([&] { lock.unlockRead(); }, "HIWORD(m_activeWriterReaders) != 0", source);
    // Works normally, so the refused call before it must have left the lock's state alone.
    lock.unlockWrite();

    lock.lockRead();
    expectLockRaise<CInternalErrorException>([&] { lock.unlockWrite(); }, "m_activeWriterReaders) != 1", source);
    lock.unlockRead();
    EXPECT_EQ(0u, lock._getActiveWriterReaders());
}

TEST(WriteLockGuard, ReleasesOnceWhetherEarlyOrAtScopeEnd)
{
    CWin32RWLockFavorWriters lock;
    {
        CWriteLockGuard guard(&lock);
        // Writers are counted in the upper 16 bits and readers in the lower 16, so one writer is
        // 0x10000 and one reader is 1.
        EXPECT_EQ(0x10000u, lock._getActiveWriterReaders());
        guard.releaseWriteLock();
        EXPECT_EQ(0u, lock._getActiveWriterReaders());
        lock.lockRead(); // the destructor must not unlock again
    }
    // Still exactly the one reader: the guard's destructor has run by now and changed nothing.
    EXPECT_EQ(1u, lock._getActiveWriterReaders());
    lock.unlockRead();
}

TEST(CriticalSectionGuard, IsReentrantForItsOwnerAndExcludesOthers)
{
    std::recursive_mutex section;
    std::atomic<bool> otherGotIn{false};
    // Declared outside the block so that it can be joined after the outer guard is gone. Joining
    // inside would deadlock, as the thread waits for that guard.
    std::thread other;
    {
        CCriticalSectionGuard outer(&section);
        {
            // The same thread locks again. When this inner guard ends, the section must still be
            // held, which the check on otherGotIn shows.
            CCriticalSectionGuard inner(&section);
        }
        other = std::thread(
            [&]
            {
                CCriticalSectionGuard guard(&section);
                otherGotIn = true;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherGotIn.load());
    }
    other.join();
    EXPECT_TRUE(otherGotIn.load());
}

TEST(Semaphore, StartsWithOneUnitAndHoldsAtMostSixteen)
{
    CSemaphore semaphore;
    semaphore.lock(); // the initial unit

    std::atomic<bool> gotIt{false};
    std::thread waiter(
        [&]
        {
            semaphore.lock();
            gotIt = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(gotIt.load());
    // Hands the waiting thread its unit, although this thread never took that one.
    semaphore.unlock();
    waiter.join();
    EXPECT_TRUE(gotIt.load());

    // The waiter used up the last unit, so the count starts at 0 and these calls fill it to the
    // limit of 16. The next unlock must raise.
    for (int i = 0; i < 16; ++i)
    {
        semaphore.unlock();
    }
    expectLockRaise<CInvalidOperationException>([&] { semaphore.unlock(); }, "Cannot unlock semaphore\n",
                                            "System/CSemaphore");
    for (int i = 0; i < 16; ++i)
    {
        // The refused unlock must not have cost a unit: with fewer than sixteen, one of these
        // calls would block.
        semaphore.lock(); // all sixteen units are there
    }
}
