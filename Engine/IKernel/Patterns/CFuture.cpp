#include "IKernel/Patterns/CFuture.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CThreadPool.h"
#include "IKernel/Types/CArray.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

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
        // One event per pool slice; more cannot be waited for at once.
        constexpr std::uint32_t maximumSlices = 64;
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

    void parallelFor(std::int32_t first, std::int32_t count, const std::function<void(std::int32_t)>& body)
    {
        parallelForOn(CSystem::getProcessorCount(), first, count, body);
    }

    void parallelForOn(std::uint32_t processors, std::int32_t first, std::int32_t count,
                       const std::function<void(std::int32_t)>& body)
    {
        if (count <= 0)
        {
            return;
        }
        std::int32_t n = static_cast<std::int32_t>(processors == 0              ? 1
                                                   : processors > maximumSlices ? maximumSlices
                                                                                : processors);
        std::int32_t per = count / n > 0 ? count / n : 1;
        std::int32_t rem = count % n;
        bool extra = count > n && rem > 0;
        std::int32_t firstSize = extra ? per + 1 : per;

        // Slice i > 0 signals events[i - 1]; failures[i] holds what slice i threw.
        struct SSlices
        {
            std::unique_ptr<CWaitHandle>* events;
            std::exception_ptr* failures;
            const std::function<void(std::int32_t)>* body;
            std::int32_t first;
        };
        std::unique_ptr<std::unique_ptr<CWaitHandle>[]> events(new std::unique_ptr<CWaitHandle>[n]);
        std::unique_ptr<std::exception_ptr[]> failures(new std::exception_ptr[n]);
        SSlices slices{events.get(), failures.get(), &body, first};

        auto runSlice = [](SSlices* s, std::int32_t index, std::int32_t offset, std::int32_t size)
        {
            try
            {
                for (std::int32_t k = 0; k < size; ++k)
                {
                    (*s->body)(s->first + offset + k);
                }
            }
            catch (...)
            {
                s->failures[index] = std::current_exception();
            }
            // Last touch of the shared slices: the caller may return as soon as this is set.
            s->events[index - 1]->set();
        };

        std::int32_t slicesStarted = 0;
        std::int32_t offset = firstSize;
        for (std::int32_t i = 1; offset < count; ++i)
        {
            events[i - 1] = std::make_unique<CWaitHandle>(false);
            std::int32_t size = extra && i < rem ? per + 1 : per;
            SSlices* s = &slices;
            bool queued = queueThreadPoolWork([runSlice, s, i, offset, size]() { runSlice(s, i, offset, size); });
            if (!queued)
            {
                runSlice(s, i, offset, size);
            }
            ++slicesStarted;
            offset += size;
        }

        try
        {
            for (std::int32_t k = 0; k < firstSize; ++k)
            {
                body(first + k);
            }
        }
        catch (...)
        {
            failures[0] = std::current_exception();
        }

        if (slicesStarted > 0)
        {
            std::unique_ptr<CWaitHandle*[]> handles(new CWaitHandle*[slicesStarted]);
            for (std::int32_t i = 0; i < slicesStarted; ++i)
            {
                handles[i] = events[i].get();
            }
            CWaitHandle::waitAll(handles.get(), static_cast<std::uint32_t>(slicesStarted));
        }

        CArray<std::exception_ptr> caught;
        for (std::int32_t i = 0; i <= slicesStarted; ++i)
        {
            if (failures[i])
            {
                caught.add(failures[i]);
            }
        }
        if (caught.getSize() == 1)
        {
            std::rethrow_exception(caught[0]);
        }
        if (caught.getSize() > 1)
        {
            throw CAggregateException(caught);
        }
    }
} // namespace Orvane::Engine
