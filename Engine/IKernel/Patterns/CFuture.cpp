#include "IKernel/Patterns/CFuture.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CThreadPool.h"
#include "IKernel/Types/CArray.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Orvane::Engine
{
    namespace
    {
        void pause()
        {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#elif defined(__aarch64__)
            asm volatile("yield");
#endif
        }

        // The first 32768 yields give the processor up, later ones sleep 1 ms.
        void yieldProcessor(std::uint32_t& yields)
        {
            if (yields < 32768)
            {
                std::this_thread::yield();
            }
            else
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++yields;
        }

        // Hands an exception to a state that may already be complete; nothing escapes.
        void failState(const std::shared_ptr<CFutureState<>>& state, std::exception_ptr exception)
        {
            try
            {
                if (state->getStatus() == CFutureStateBase::StatusPending)
                {
                    state->setException(exception);
                }
            }
            catch (...)
            {
                logPrintLevel(3, "A future's continuation failed on a thread-pool thread\n");
            }
        }

        void completeState(const std::shared_ptr<CFutureState<>>& state)
        {
            try
            {
                state->setReady();
            }
            catch (...)
            {
                // The continuation has already handed its failure to its own future.
                logPrintLevel(3, "A future's continuation failed on a thread-pool thread\n");
            }
        }

        constexpr std::int64_t shortWaitLimit = 2000000;
        constexpr std::uint32_t spinsPerYield = 10000;
    } // namespace

    CFutureStateBase& CFutureBase::_state() const
    {
        if (!m_state)
        {
            throw std::runtime_error("The future is in an invalid state.");
        }
        return *m_state;
    }

    bool CFutureBase::waitFor(std::int64_t timeoutNanoseconds)
    {
        CFutureStateBase& state = _state();
        if (timeoutNanoseconds >= shortWaitLimit)
        {
            state.getEvent().waitFor(timeoutNanoseconds);
        }
        else if (timeoutNanoseconds > 0)
        {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeoutNanoseconds);
            std::uint32_t spins = 0;
            std::uint32_t yields = 0;
            while (state.getStatus() == CFutureStateBase::StatusPending && std::chrono::steady_clock::now() < deadline)
            {
                if (++spins < spinsPerYield)
                {
                    pause();
                }
                else
                {
                    spins = 0;
                    yieldProcessor(yields);
                }
            }
        }
        std::int32_t status = state.getStatus();
        if (status == CFutureStateBase::StatusPending)
        {
            return false;
        }
        if (status == CFutureStateBase::StatusException)
        {
            std::rethrow_exception(state.getException());
        }
        return true;
    }

    std::uint32_t CFutureBase::wait()
    {
        CFutureStateBase& state = _state();
        state.getEvent().wait();
        std::int32_t status = state.getStatus();
        if (status == CFutureStateBase::StatusException)
        {
            std::rethrow_exception(state.getException());
        }
        return static_cast<std::uint32_t>(status);
    }

    bool CFutureBase::isSignalled()
    {
        return _state().getStatus() != CFutureStateBase::StatusPending;
    }

    CFuture<> CFutureBase::then(std::function<void()> continuation)
    {
        return CFuture<>(_state()._then(std::move(continuation)));
    }

    CFuture<> runAsync(std::function<void()> body)
    {
        std::shared_ptr<CFutureState<>> state = CFutureState<>::create();
        CFuture<> future(state);
        bool queued = queueThreadPoolWork(
            [state, body = std::move(body)]()
            {
                try
                {
                    body();
                }
                catch (...)
                {
                    failState(state, std::current_exception());
                    return;
                }
                completeState(state);
            });
        if (!queued)
        {
            throw std::runtime_error("Failed to queue work item.");
        }
        return future;
    }

    CFuture<> whenAll(IWaitable** waitables, std::uint32_t count)
    {
        std::shared_ptr<CFutureState<>> state = CFutureState<>::create();
        CFuture<> future(state);
        if (waitables == nullptr || count == 0)
        {
            state->setReady();
            return future;
        }
        bool queued = queueThreadPoolWork(
            [state, waitables, count]()
            {
                try
                {
                    std::uint32_t spins = 0;
                    std::uint32_t yields = 0;
                    for (;;)
                    {
                        bool complete = true;
                        for (std::uint32_t i = 0; i < count && complete; ++i)
                        {
                            if (waitables[i] == nullptr)
                            {
                                throw std::runtime_error("The future is in an invalid state.");
                            }
                            complete = waitables[i]->waitFor(0);
                        }
                        if (complete)
                        {
                            break;
                        }
                        pause();
                        if (++spins >= spinsPerYield)
                        {
                            spins = 0;
                            yieldProcessor(yields);
                        }
                    }
                }
                catch (...)
                {
                    failState(state, std::current_exception());
                    return;
                }
                completeState(state);
            });
        if (!queued)
        {
            // Nothing would ever complete the state: fail it now rather than leave waiters hanging.
            state->setException(std::make_exception_ptr(std::runtime_error("Failed to queue work item.")));
        }
        return future;
    }

    namespace ParallelForDetail
    {
        namespace
        {
            // More participants than this only take turns on the processors.
            constexpr std::uint32_t maximumParticipants = 64;
            // Each participant takes at most this share of what is left, so the chunks shrink as the range
            // runs out and a slow item late in the range holds up one small chunk only.
            constexpr std::int32_t chunksPerParticipant = 2;
            // Chunks are at least this fraction of a participant's share: a smaller one costs more in
            // hand-outs than it gains in balance.
            constexpr std::int32_t grainsPerParticipant = 64;

            // One call's shared state. It lives on the heap and is counted, so that a helper the pool
            // starts late finds no chunk left and lets go of it without the caller waiting for it.
            struct alignas(64) SRange
            {
                alignas(64) std::atomic<std::int32_t> next{0};
                alignas(64) std::atomic<std::int32_t> unfinished{0};
                std::atomic<std::uint32_t> callerSleeps{0};
                std::atomic<std::uint32_t> references{1};
                // Helpers that may still be asked for.
                std::atomic<std::int32_t> helpersLeft{0};
                std::int32_t first = 0;
                std::int32_t count = 0;
                std::int32_t grain = 1;
                std::int32_t shareDivisor = 1;
                TRangeRunner runner = nullptr;
                const void* body = nullptr;
                std::mutex failureLock;
                std::vector<std::pair<std::int32_t, std::exception_ptr>> failures;

                bool claim(std::int32_t& begin, std::int32_t& end)
                {
                    std::int32_t taken = next.load(std::memory_order_relaxed);
                    for (;;)
                    {
                        const std::int32_t left = count - taken;
                        if (left <= 0)
                        {
                            return false;
                        }
                        const std::int32_t size = std::min(left, std::max(grain, left / shareDivisor));
                        if (next.compare_exchange_weak(taken, taken + size, std::memory_order_relaxed))
                        {
                            begin = taken;
                            end = taken + size;
                            return true;
                        }
                    }
                }

                // Runs chunks until none is left; a caller's first chunk, claimed already, is passed in.
                void work(std::int32_t begin = 0, std::int32_t end = 0)
                {
                    while (end > begin || claim(begin, end))
                    {
                        try
                        {
                            runner(body, first + begin, first + end);
                        }
                        catch (...)
                        {
                            std::lock_guard<std::mutex> guard(failureLock);
                            failures.emplace_back(begin, std::current_exception());
                        }
                        if (unfinished.fetch_sub(end - begin, std::memory_order_acq_rel) == end - begin &&
                            callerSleeps.load())
                        {
                            unfinished.notify_one();
                        }
                        begin = end;
                    }
                }

                // Asks the pool for up to the given number of helpers. Each one asks for one more when it starts
                // while work is left and a pool thread is idle, so a busy pool (a loop nested in another one) is
                // not flooded with helpers that would start only after the work is done.
                void launch(std::int32_t wanted)
                {
                    for (; wanted > 0; --wanted)
                    {
                        std::int32_t left = helpersLeft.load(std::memory_order_relaxed);
                        do
                        {
                            if (left <= 0)
                            {
                                return;
                            }
                        } while (!helpersLeft.compare_exchange_weak(left, left - 1, std::memory_order_relaxed));
                        references.fetch_add(1, std::memory_order_relaxed);
                        if (!queueThreadPoolWork(
                                [this]
                                {
                                    if (count - next.load(std::memory_order_relaxed) > 2 * grain &&
                                        getThreadPoolIdleCount() > 0)
                                    {
                                        launch(1);
                                    }
                                    work();
                                    release();
                                }))
                        {
                            release();
                            return;
                        }
                    }
                }

                void release()
                {
                    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    {
                        delete this;
                    }
                }

                // Chunks other threads still run: look a while, as most end within microseconds, then sleep.
                void waitForOthers()
                {
                    CShortWait wait;
                    std::int32_t left = unfinished.load(std::memory_order_acquire);
                    while (left != 0)
                    {
                        if (!wait.keepLooking())
                        {
                            callerSleeps.store(1);
                            left = unfinished.load();
                            if (left != 0)
                            {
                                threadPoolThreadWillBlock();
                                unfinished.wait(left);
                            }
                        }
                        left = unfinished.load(std::memory_order_acquire);
                    }
                }
            };
        } // namespace

        std::uint32_t processorCount()
        {
            return CSystem::getProcessorCount();
        }

        void run(std::uint32_t processors, std::int32_t first, std::int32_t count, TRangeRunner runner,
                 const void* body)
        {
            const auto participants = static_cast<std::int32_t>(
                std::min<std::uint32_t>({processors, maximumParticipants, static_cast<std::uint32_t>(count)}));
            auto* range = new SRange();
            range->first = first;
            range->count = count;
            range->grain = std::max<std::int32_t>(1, count / (participants * grainsPerParticipant));
            range->shareDivisor = participants * chunksPerParticipant;
            range->runner = runner;
            range->body = body;
            range->unfinished.store(count, std::memory_order_relaxed);
            // The caller takes the first chunk before any helper can.
            std::int32_t begin = 0;
            std::int32_t end = 0;
            range->claim(begin, end);
            const std::int32_t chunks = (count + range->grain - 1) / range->grain;
            const std::int32_t helpers = std::min(participants, chunks) - 1;
            range->helpersLeft.store(helpers, std::memory_order_relaxed);
            // Workers that have just finished an item count as busy but take the next one at once, so any
            // idle thread means the pool is free enough for all helpers; with none, one helper waits in case a
            // thread frees up, and asks for the next itself.
            range->launch(getThreadPoolIdleCount() > 0 ? helpers : 1);

            range->work(begin, end);
            range->waitForOthers();

            std::vector<std::pair<std::int32_t, std::exception_ptr>> failures = std::move(range->failures);
            range->release();
            if (failures.size() == 1)
            {
                std::rethrow_exception(failures[0].second);
            }
            if (failures.size() > 1)
            {
                std::sort(failures.begin(), failures.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
                CArray<std::exception_ptr> caught;
                for (const auto& failure : failures)
                {
                    caught.add(failure.second);
                }
                throw CAggregateException(caught);
            }
        }
    } // namespace ParallelForDetail

    void parallelFor(std::int32_t first, std::int32_t count, const std::function<void(std::int32_t)>& body)
    {
        parallelForOn<const std::function<void(std::int32_t)>&>(CSystem::getProcessorCount(), first, count, body);
    }

    void parallelForOn(std::uint32_t processors, std::int32_t first, std::int32_t count,
                       const std::function<void(std::int32_t)>& body)
    {
        parallelForOn<const std::function<void(std::int32_t)>&>(processors, first, count, body);
    }
} // namespace Orvane::Engine
