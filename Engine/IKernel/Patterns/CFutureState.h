#pragma once

#include "IKernel/System/CSpinLock.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IKernel/System/CWaitHandle.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace Orvane::Engine
{
    template <typename... T> class CFutureState;

    // The shared state of one future without its values: status, captured exception, continuations,
    // a lock and a manual-reset event that is set once when the status leaves pending.
    class CFutureStateBase
    {
    public:
        static constexpr std::int32_t StatusConsumed = 0;
        static constexpr std::int32_t StatusPending = 1;
        static constexpr std::int32_t StatusReady = 2;
        static constexpr std::int32_t StatusException = 3;

        CFutureStateBase();
        CFutureStateBase(const CFutureStateBase&) = delete;
        CFutureStateBase& operator=(const CFutureStateBase&) = delete;
        ~CFutureStateBase();

        // Must be pending. Publishes the exception, then runs the error continuation (or the plain
        // one) and the completion callback under the lock.
        void setException(std::exception_ptr exception);
        std::exception_ptr getException();
        // Takes the result: runs the continuation when ready, rethrows a stored exception.
        void consume(const std::function<void()>& continuation);

        void setErrorContinuation(std::function<void(std::exception_ptr)> continuation);
        void setCompletionCallback(std::function<void()> callback);

        std::int32_t getStatus() const { return m_status.load(std::memory_order_acquire); }
        CWaitHandle& getEvent() { return m_event; }

        // The state behind CFuture::then: a new state completed by this one's continuation.
        std::shared_ptr<CFutureState<>> _then(std::function<void()> continuation);

    protected:
        void _checkPending() const;
        // Publishes the stored values and runs the continuations.
        void _publishReady();
        // Checks before a value is read: pending throws, a stored exception is rethrown.
        void _checkValue() const;

    private:
        void _runUnderLock(bool errorPath);

        std::function<void()> m_continuation;
        std::function<void(std::exception_ptr)> m_errorContinuation;
        std::function<void()> m_completionCallback;
        std::exception_ptr m_exception;
        std::atomic<std::int32_t> m_status;
        CSpinLock m_lock;
        CWaitHandle m_event;
    };

    template <typename... T> class CFutureState : public CFutureStateBase
    {
    public:
        static std::shared_ptr<CFutureState> create() { return std::make_shared<CFutureState>(); }

        void setReady(T... values)
        {
            _checkPending();
            m_values = std::tuple<T...>(std::move(values)...);
            _publishReady();
        }

        // One value as itself, several as a tuple, none as nothing.
        auto getValue()
        {
            _checkValue();
            if constexpr (sizeof...(T) == 1)
            {
                return std::get<0>(m_values);
            }
            else if constexpr (sizeof...(T) > 1)
            {
                return m_values;
            }
        }

    private:
        std::tuple<T...> m_values;
    };
} // namespace Orvane::Engine
