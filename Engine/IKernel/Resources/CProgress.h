#pragma once

#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>

namespace Orvane::Engine
{
    // One level of nested progress: its share of the whole job and where each of its steps starts.
    struct _SProgressState
    {
        float rangeStart = 0.0f;
        float rangeEnd = 1.0f;
        std::uint32_t stepCount = 0;
        std::uint32_t currentStep = 0;
        // stepCount + 1 fractions of the level's range; the last one is 1.
        float* positions = nullptr;
    };

    // Turns nested step-wise tasks into one percentage written to the main log.
    class CProgress
    {
    public:
        CProgress();
        virtual ~CProgress();
        CProgress(const CProgress&) = delete;
        CProgress& operator=(const CProgress&) = delete;

        // The tracker the kernel published, or null.
        static CProgress* getInstance();
        static void setInstance(CProgress* progress);

        // Pushes a level of stepCount steps inside the current step of the level below. positions, when
        // given, holds stepCount fractions where the steps start.
        virtual void beginTask(std::uint32_t stepCount, const CString& title, const float* positions);
        virtual void endTask();
        virtual void advance();
        virtual void reportValue(float fraction);
        virtual void reportCurrent();

        // The top level's share of the whole job, 0 without a level.
        float getCurrentFraction() const;

    private:
        void reportIfDue();

        float m_reportInterval = 0.1f;
        CString m_title;
        CArray<_SProgressState>* m_tasks;
        CTimer m_timer;
    };
} // namespace Orvane::Engine
