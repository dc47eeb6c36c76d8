/*
 * Works out overall progress from a stack of nested tasks, of which only the top one moves.
 * beginTask gives a new level the slice of the whole job covered by the current step of the level
 * below, so the fraction can be read from the top level alone. Each beginTask needs a matching
 * endTask, which doesn't advance the level below: the caller does that with advance.
 */
#include "IKernel/Resources/CProgress.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"

#include <algorithm>
#include <atomic>

namespace Orvane::Engine
{
    namespace
    {
        std::atomic<CProgress*> s_progress{nullptr};
    }

    CProgress::CProgress() : m_tasks(new CArray<_SProgressState>())
    {
        m_timer.start();
    }

    CProgress::~CProgress()
    {
        // The published pointer is cleared only if it still refers to this object, so destroying
        // one tracker can't remove another.
        CProgress* expected = this;
        s_progress.compare_exchange_strong(expected, nullptr);
        for (std::uint64_t i = 0; i < m_tasks->getSize(); ++i)
        {
            delete[] (*m_tasks)[i].positions;
        }
        delete m_tasks;
    }

    CProgress* CProgress::getInstance()
    {
        return s_progress.load();
    }

    void CProgress::setInstance(CProgress* progress)
    {
        s_progress.store(progress);
    }

    void CProgress::beginTask(std::uint32_t stepCount, const CString& title, const float* positions)
    {
        m_title = title;
        _SProgressState level;
        level.stepCount = stepCount;
        level.currentStep = 0;
        level.positions = new float[stepCount + 1];
        for (std::uint32_t i = 0; i < stepCount; ++i)
        {
            level.positions[i] = positions != nullptr ? positions[i] : static_cast<float>(i) / static_cast<float>(stepCount);
        }
        level.positions[0] = 0.0f;
        // Set after position 0 so that a task with no steps, where both are the same element,
        // counts as complete.
        level.positions[stepCount] = 1.0f;
        if (!m_tasks->isEmpty())
        {
            const _SProgressState& below = (*m_tasks)[m_tasks->getSize() - 1];
            const float span = below.rangeEnd - below.rangeStart;
            // A level below that already passed its last step has no next position: its range ends there.
            const std::uint32_t next = std::min(below.currentStep + 1, below.stepCount);
            // With a range of 0 to 1, four equal steps and currentStep 1, the new level gets 0.25
            // to 0.5.
            level.rangeStart = below.rangeStart + span * below.positions[below.currentStep];
            level.rangeEnd = below.rangeStart + span * below.positions[next];
        }
        m_tasks->add(level);
        reportIfDue();
    }

    void CProgress::endTask()
    {
        if (m_tasks->isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Create/destroy mismatching\n");
        }
        // The state copies its pointer without owning it, so the array must be freed by hand after
        // removal.
        _SProgressState level = m_tasks->removeLast();
        delete[] level.positions;
    }

    void CProgress::advance()
    {
        if (m_tasks->isEmpty())
        {
            return;
        }
        _SProgressState& level = (*m_tasks)[m_tasks->getSize() - 1];
        // Stopping at stepCount keeps currentStep a valid index into positions, however often
        // advance is called.
        level.currentStep = std::min(level.currentStep + 1, level.stepCount);
        reportIfDue();
    }

    float CProgress::getCurrentFraction() const
    {
        if (m_tasks->isEmpty())
        {
            return 0.0f;
        }
        const _SProgressState& level = (*m_tasks)[m_tasks->getSize() - 1];
        // Positions supplied by the caller may lie outside 0 to 1, so they are clamped to stay
        // within the level's range.
        const float position = std::clamp(level.positions[level.currentStep], 0.0f, 1.0f);
        return position * (level.rangeEnd - level.rangeStart) + level.rangeStart;
    }

    void CProgress::reportValue(float fraction)
    {
        logPrintLevel(0, "Progress: %s (%d %%)\n", m_title.getBuffer(), static_cast<int>(fraction * 100.0f));
    }

    void CProgress::reportCurrent()
    {
        reportValue(getCurrentFraction());
    }

    void CProgress::reportIfDue()
    {
        if (m_timer.getElapsed() > m_reportInterval)
        {
            reportCurrent();
        }
    }
} // namespace Orvane::Engine
