#pragma once

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CFuture.h"

namespace Orvane::Engine
{
    // The producing side of a future: hands out one future at a time and completes the shared state.
    template <typename... T> class CPromise
    {
    public:
        CPromise() : m_state(CFutureState<T...>::create()) {}

        // Allowed while the promise is the state's only owner.
        CFuture<T...> getFuture()
        {
            if (!m_state || m_state.use_count() != 1)
            {
                ORVANE_RAISE(CInternalErrorException, "A future has already been created for the promise.");
            }
            return CFuture<T...>(m_state);
        }

        void setValue(T... values) { m_state->setReady(std::move(values)...); }
        void setException(std::exception_ptr exception) { m_state->setException(exception); }

    private:
        std::shared_ptr<CFutureState<T...>> m_state;
    };
} // namespace Orvane::Engine
