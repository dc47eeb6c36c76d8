#pragma once

#include "IKernel/Patterns/CFutureState.h"
#include "IKernel/System/IWaitable.h"

#include <cstdint>
#include <functional>
#include <memory>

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
    // Calls the body for every index of [first, first + count), split into one slice per processor;
    // the caller runs the first slice and returns when all are done. Exceptions of the body reach the
    // caller once every slice has finished: one as itself, several as a CAggregateException.
    void parallelFor(std::int32_t first, std::int32_t count, const std::function<void(std::int32_t)>& body);
    // The same with a given processor count.
    void parallelForOn(std::uint32_t processors, std::int32_t first, std::int32_t count,
                       const std::function<void(std::int32_t)>& body);
} // namespace Orvane::Engine
