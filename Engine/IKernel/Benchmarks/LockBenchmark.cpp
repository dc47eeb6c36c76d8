/*
 * Times a writer-favouring read/write lock and a spin lock, uncontended and with up to eight
 * threads. The locks and the counter are shared by the benchmark's threads, so the figures include
 * contention. The counter is only touched while a lock is held. Wall-clock time is used, since a
 * blocked thread burns no CPU time.
 */
#include "IKernel/System/CSpinLock.h"
#include "IKernel/System/CWin32RWLockFavorWriters.h"

#include <benchmark/benchmark.h>

using namespace Orvane::Engine;

namespace
{
    CWin32RWLockFavorWriters s_rwLock;
    CSpinLock s_spinLock;
    int s_shared = 0;
} // namespace

// Read-mostly registry access: every thread takes and drops the read lock.
static void BM_RWLockRead(benchmark::State& state)
{
    for (auto _ : state)
    {
        s_rwLock.lockRead();
        benchmark::DoNotOptimize(s_shared);
        s_rwLock.unlockRead();
    }
}
BENCHMARK(BM_RWLockRead)->ThreadRange(1, 8)->UseRealTime();

// One write in 64 operations.
static void BM_RWLockMostlyRead(benchmark::State& state)
{
    unsigned int i = 0;
    for (auto _ : state)
    {
        // The low six bits are zero once in 64 steps: i = 64, 128 and so on take the write lock, 1
        // to 63 the read lock.
        if ((++i & 63) == 0)
        {
            s_rwLock.lockWrite();
            ++s_shared;
            s_rwLock.unlockWrite();
        }
        else
        {
            s_rwLock.lockRead();
            benchmark::DoNotOptimize(s_shared);
            s_rwLock.unlockRead();
        }
    }
}
BENCHMARK(BM_RWLockMostlyRead)->ThreadRange(1, 8)->UseRealTime();

static void BM_SpinLock(benchmark::State& state)
{
    for (auto _ : state)
    {
        s_spinLock.lock();
        ++s_shared;
        s_spinLock.unlock();
    }
}
BENCHMARK(BM_SpinLock)->ThreadRange(1, 8)->UseRealTime();
