/*
 * Carries a future from pending to ready, failed or consumed, and runs what was chained to it. A
 * completing call publishes the status, sets the event for waiters, then runs the continuation and
 * the completion callback on its own thread while holding m_lock. _then takes the same lock before
 * it looks at the status, so a continuation is either stored before completion or dealt with at
 * once by _then. Each _then returns a new state that receives the continuation's outcome, which is
 * how chains pass failures along.
 */
#include "IKernel/Patterns/CFutureState.h"

#include "IKernel/Debugging/CException.h"

#include <stdexcept>

namespace Orvane::Engine
{
    CFutureStateBase::CFutureStateBase() : m_status(StatusPending), m_lock(10000), m_event(false) {}

    CFutureStateBase::~CFutureStateBase() = default;

    void CFutureStateBase::_checkPending() const
    {
        if (getStatus() != StatusPending)
        {
            ORVANE_RAISE(CInternalErrorException, "The future is in an invalid state.");
        }
    }

    void CFutureStateBase::_runUnderLock(bool errorPath)
    {
        // Called with the lock held. A throwing continuation still lets the completion callback run,
        // then goes on to the caller; the status stays published either way.
        try
        {
            // A failure without an error continuation falls through to the plain one. The wrapper
            // made by _then depends on this, as it checks the status itself and forwards the
            // exception.
            if (errorPath && m_errorContinuation)
            {
                m_errorContinuation(m_exception);
            }
            else if (m_continuation)
            {
                m_continuation();
            }
        }
        catch (...)
        {
            if (m_completionCallback)
            {
                m_completionCallback();
            }
            throw;
        }
        if (m_completionCallback)
        {
            m_completionCallback();
        }
    }

    void CFutureStateBase::_publishReady()
    {
        CSpinLockGuard guard(&m_lock);
        // The status goes out before the event is set, so a waiter woken by the event no longer
        // finds the state pending.
        m_status.store(StatusReady, std::memory_order_release);
        m_event.set();
        _runUnderLock(false);
    }

    void CFutureStateBase::setException(std::exception_ptr exception)
    {
        _checkPending();
        // Stored before the status is released, so a thread that acquires StatusException also
        // sees the exception.
        m_exception = exception;
        CSpinLockGuard guard(&m_lock);
        m_status.store(StatusException, std::memory_order_release);
        m_event.set();
        _runUnderLock(true);
    }

    std::exception_ptr CFutureStateBase::getException()
    {
        if (getStatus() != StatusException)
        {
            ORVANE_RAISE(CInternalErrorException,
                         "Trying to receive an exception from a future that doesn't have a valid exception.");
        }
        return m_exception;
    }

    void CFutureStateBase::_checkValue() const
    {
        // StatusConsumed passes both tests below, so a value check still succeeds after a
        // continuation has consumed the state.
        std::int32_t status = getStatus();
        if (status == StatusPending)
        {
            ORVANE_RAISE(CInternalErrorException,
                         "Trying to receive a value from a future that doesn't have a valid value.");
        }
        if (status == StatusException)
        {
            std::rethrow_exception(m_exception);
        }
    }

    void CFutureStateBase::consume(const std::function<void()>& continuation)
    {
        // The swap lets one consumer only see StatusReady; a second call gets StatusConsumed back
        // and ends in the raise below.
        std::int32_t old = m_status.exchange(StatusConsumed, std::memory_order_acq_rel);
        if (old == StatusReady)
        {
            continuation();
            return;
        }
        if (old == StatusException)
        {
            // Kept in the state as well: a waiter that saw the status before the swap may still read it.
            std::rethrow_exception(m_exception);
        }
        ORVANE_RAISE(CInvalidOperationException,
                     "Cannot perform continuation because the future is in an invalid state.");
    }

    void CFutureStateBase::setErrorContinuation(std::function<void(std::exception_ptr)> continuation)
    {
        // Only stores the callback. _runUnderLock reads it at completion, so it has to be set
        // before then to be called.
        CSpinLockGuard guard(&m_lock);
        m_errorContinuation = std::move(continuation);
    }

    void CFutureStateBase::setCompletionCallback(std::function<void()> callback)
    {
        // Stored under the lock and not run here, even when the state is already complete.
        CSpinLockGuard guard(&m_lock);
        m_completionCallback = std::move(callback);
    }

    std::shared_ptr<CFutureState<>> CFutureStateBase::_then(std::function<void()> continuation)
    {
        if (!continuation)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid continuation callback.");
        }
        std::shared_ptr<CFutureState<>> next = CFutureState<>::create();
        // The wrapper lives in this state's continuation, so it refers to this state without a share.
        CFutureStateBase* source = this;
        std::function<void()> wrapper = [source, next, user = std::move(continuation)]()
        {
            try
            {
                if (source->getStatus() == StatusException)
                {
                    // The user's continuation is skipped on failure; the next state gets the same
                    // exception, so it travels down a chain until something handles it.
                    next->setException(source->getException());
                }
                else
                {
                    // Marks the source consumed before the user's code runs; if that code throws,
                    // next is still pending and takes the exception in the handler below.
                    source->consume(user);
                    next->setReady();
                }
            }
            catch (...)
            {
                next->setException(std::current_exception());
            }
        };

        CSpinLockGuard guard(&m_lock);
        switch (getStatus())
        {
        case StatusPending:
            // One continuation per pending state: a second would otherwise replace the first,
            // whose next state would then never complete.
            if (m_continuation)
            {
                throw std::runtime_error("A continuation has already been set on this future.");
            }
            m_continuation = std::move(wrapper);
            break;
        case StatusReady:
            // Already complete, so the continuation runs now on the calling thread, with the lock
            // held. It leaves the state consumed, and a further _then reaches the default case.
            wrapper();
            break;
        case StatusException:
            if (!m_errorContinuation)
            {
                // Forwards the exception and leaves StatusException in place, so a later _then can
                // do the same.
                wrapper();
            }
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException,
                         "The future is in an invalid state and cannot set a continuation callback.");
        }
        return next;
    }
} // namespace Orvane::Engine
