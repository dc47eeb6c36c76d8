#pragma once

#include "IKernel/Patterns/CFutureState.h"
#include "IKernel/System/IWaitable.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace Orvane::Engine
{
    template <typename... T> class CFuture;

    // What every future does whatever its values: wait, poll and chain. A future without state is
    // invalid and every operation on it throws.
    class CFutureBase : public IWaitable
    {
    public:
        CFutureBase() = default;
        explicit CFutureBase(std::shared_ptr<CFutureStateBase> state) : m_state(std::move(state)) {}
        ~CFutureBase() override = default;

        // Time-outs below 2 ms spin on the clock instead of sleeping on the event.
        bool waitFor(std::int64_t timeoutNanoseconds) override;
        std::uint32_t wait() override;
        bool isSignalled() override;

        bool isValid() const { return m_state != nullptr; }
        // Runs the continuation once this future completes (at once when it already has); the result
        // carries the continuation's outcome or this future's exception.
        CFuture<> then(std::function<void()> continuation);

    protected:
        CFutureStateBase& _state() const;

        std::shared_ptr<CFutureStateBase> m_state;
    };

    template <typename... T> class CFuture : public CFutureBase
    {
    public:
        CFuture() = default;
        explicit CFuture(std::shared_ptr<CFutureState<T...>> state) : CFutureBase(std::move(state)) {}

        // Waits while pending, then returns the value or rethrows the stored exception.
        auto get()
        {
            CFutureStateBase& state = _state();
            if (state.getStatus() == CFutureStateBase::StatusPending)
            {
                wait();
            }
            return static_cast<CFutureState<T...>&>(state).getValue();
        }
    };

    // Runs the body once on the thread pool.
    CFuture<> runAsync(std::function<void()> body);
    // Ready once every waitable is; the caller keeps the array and its waitables alive until then.
    CFuture<> whenAll(IWaitable** waitables, std::uint32_t count);
    namespace ParallelForDetail
    {
        // Runs the items [begin, end) of one chunk: one indirect call per chunk, never per item.
        using TRangeRunner = void (*)(const void* body, std::int32_t begin, std::int32_t end);
        // Splits [first, first + count) among the caller and up to processors - 1 pool threads.
        void run(std::uint32_t processors, std::int32_t first, std::int32_t count, TRangeRunner runner,
                 const void* body);
        std::uint32_t processorCount();
    } // namespace ParallelForDetail

    // Calls the body for every index of [first, first + count) on up to one thread per processor,
    // the caller among them, and returns when every item is done. Chunks are handed out in index order
    // and shrink as the range runs out, so that items of uneven cost still balance; each chunk runs its
    // indices in ascending order and the caller starts with the first index. The body is inlined over a
    // chunk. Exceptions of the body reach the caller once every chunk has finished (a chunk stops at its
    // first failure, the others go on): one as itself, several as a CAggregateException in index order.
    // With one processor the body runs here, in order, and its first exception leaves at once.
    template <typename TBody>
        requires std::invocable<TBody&, std::int32_t>
    void parallelForOn(std::uint32_t processors, std::int32_t first, std::int32_t count, TBody&& body)
    {
        if (count <= 0)
        {
            return;
        }
        using TPlain = std::remove_reference_t<TBody>;
        if (processors <= 1 || count == 1)
        {
            for (std::int32_t k = 0; k < count; ++k)
            {
                body(first + k);
            }
            return;
        }
        ParallelForDetail::run(
            processors, first, count,
            [](const void* erased, std::int32_t begin, std::int32_t end)
            {
                TPlain& call = *const_cast<TPlain*>(static_cast<const TPlain*>(erased));
                for (std::int32_t index = begin; index < end; ++index)
                {
                    call(index);
                }
            },
            static_cast<const void*>(&body));
    }

    // The same on one thread per processor this process may run on.
    template <typename TBody>
        requires std::invocable<TBody&, std::int32_t>
    void parallelFor(std::int32_t first, std::int32_t count, TBody&& body)
    {
        parallelForOn(ParallelForDetail::processorCount(), first, count, std::forward<TBody>(body));
    }

    // For callers holding a std::function: it is called once per item.
    void parallelFor(std::int32_t first, std::int32_t count, const std::function<void(std::int32_t)>& body);
    void parallelForOn(std::uint32_t processors, std::int32_t first, std::int32_t count,
                       const std::function<void(std::int32_t)>& body);
} // namespace Orvane::Engine
