#pragma once

#include "IKernel/System/IWaitable.h"

#include <cstdint>

namespace Orvane::Engine
{
    // An unnamed manual-reset event. The owner signals it with set() and clears it with reset(); set()
    // releases every thread waiting at that moment, even if the event is reset again right after.
    // Move-only: a moved-from handle is null, and waits on it fail at once.
    class CWaitHandle : public IWaitable
    {
    public:
        // The most handles one waitAll is meant for.
        static constexpr std::uint32_t MAXIMUM_WAIT_OBJECTS = 64;

        explicit CWaitHandle(bool initiallySignalled = false);
        CWaitHandle(CWaitHandle&& other) noexcept;
        CWaitHandle& operator=(CWaitHandle&& other) noexcept;
        CWaitHandle(const CWaitHandle&) = delete;
        CWaitHandle& operator=(const CWaitHandle&) = delete;
        ~CWaitHandle() override;

        // Waits for whole milliseconds: the time-out divided by 1,000,000, truncated. A time-out below
        // one millisecond, or negative, only tests.
        bool waitFor(std::int64_t timeoutNs) override;
        std::uint32_t wait() override;
        bool isSignalled() override;

        void set();
        void reset();
        bool isNull() const { return m_event == nullptr; }

        // Waits without time-out until every handle is signalled. Counts above MAXIMUM_WAIT_OBJECTS are
        // reported as a failed assertion and still waited for in full.
        static void waitAll(CWaitHandle* handles, std::uint32_t numHandles);
        static void waitAll(CWaitHandle** handles, std::uint32_t numHandles);

    private:
        struct SEvent;
        SEvent* m_event;
    };
} // namespace Orvane::Engine
