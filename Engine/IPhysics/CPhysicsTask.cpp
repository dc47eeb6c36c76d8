/*
 * Drives one physics step at a time through the states Waiting, Running and Finished. start
 * prepares the step on the calling thread and submits _run, which simulates on a pool thread, then
 * sets Finished and signals the wait handle. finish waits for that signal, goes back to Waiting,
 * deletes the handle and hands on the results. Each successful start therefore needs a finish
 * before the next start.
 */
#include "IPhysics/CPhysicsTask.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CWaitHandle.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsStep.h"

#include <exception>

namespace Orvane::Engine
{
    CPhysicsTask::CPhysicsTask(CPhysics* physics) : m_physics(physics) {}

    CPhysicsTask::~CPhysicsTask()
    {
        ORVANE_ASSERT(m_syncTask == nullptr);
        delete m_syncTask;
    }

    SThreadPoolData* CPhysicsTask::_acquireWork()
    {
        return acquireThreadPoolWork();
    }

    void CPhysicsTask::start()
    {
        {
            CCriticalSectionGuard guard(&m_lock);
            ORVANE_ASSERT(m_state == TPhysicsTaskState::Waiting);
            ORVANE_ASSERT(m_syncTask == nullptr);
            // Running and the new handle are in place before the work is submitted, because _run
            // signals this handle and a waiter chooses its path by the state. During onPreStep
            // isIdle already answers false.
            m_state = TPhysicsTaskState::Running;
            delete m_syncTask;
            m_syncTask = new CWaitHandle(false);
            m_physics->_shiftBodyStates();
            if (CPhysicsStep* listener = m_physics->getStepListener())
            {
                listener->onPreStep(m_physics->getTimeStep());
            }
        }
        SThreadPoolData* record = _acquireWork();
        if (record == nullptr)
        {
            logPrint("Failed to start a physics step\n");
            CCriticalSectionGuard guard(&m_lock);
            // Without a work record _run never runs, so the state goes back to Waiting; otherwise
            // finish and waitUntilDone would block on a handle that nothing signals.
            m_state = TPhysicsTaskState::Waiting;
            delete m_syncTask;
            m_syncTask = nullptr;
            return;
        }
        record->m_body = [this] { _run(); };
        submitThreadPoolWork(record->m_work);
    }

    void CPhysicsTask::_run()
    {
        // An exception must not end the pool thread with the world's thread still waiting.
        try
        {
            m_physics->simulate(m_physics->getTimeStep());
        }
        catch (const CException& e)
        {
            logPrint("Physics step failed: %s", e.getMessage().getBuffer());
        }
        catch (const std::exception& e)
        {
            logPrint("Physics step failed: %s\n", e.what());
        }
        // The state change and the signal share one hold of the lock. A woken waiter must take the
        // lock again, so it finds Finished, and finish cannot delete the handle while set is still
        // running on it.
        CCriticalSectionGuard guard(&m_lock);
        m_state = TPhysicsTaskState::Finished;
        ORVANE_ASSERT(m_syncTask != nullptr);
        if (m_syncTask != nullptr)
        {
            m_syncTask->set();
        }
    }

    // Finished counts as idle too, so true can mean that results still wait for finish.
    bool CPhysicsTask::isIdle()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_state != TPhysicsTaskState::Running;
    }

    void CPhysicsTask::waitUntilDone()
    {
        m_lock.lock();
        if (m_state == TPhysicsTaskState::Waiting)
        {
            m_lock.unlock();
            return;
        }
        if (m_state == TPhysicsTaskState::Running)
        {
            ORVANE_ASSERT(m_syncTask != nullptr);
            CWaitHandle* handle = m_syncTask;
            // The lock is let go before the wait, since _run needs it to set Finished and signal;
            // holding it would block both threads for good. The state stays Finished afterwards,
            // so a later finish still takes the results.
            m_lock.unlock();
            if (handle != nullptr)
            {
                // Only this thread deletes the handle, so it outlives the wait.
                handle->wait();
            }
            m_lock.lock();
        }
        ORVANE_ASSERT(m_state == TPhysicsTaskState::Finished);
        m_lock.unlock();
    }

    void CPhysicsTask::finish()
    {
        m_lock.lock();
        if (m_state == TPhysicsTaskState::Waiting)
        {
            m_lock.unlock();
            return;
        }
        if (m_state == TPhysicsTaskState::Running)
        {
            ORVANE_ASSERT(m_syncTask != nullptr);
            CWaitHandle* handle = m_syncTask;
            m_lock.unlock();
            if (handle != nullptr)
            {
                handle->wait();
            }
            m_lock.lock();
        }
        ORVANE_ASSERT(m_state == TPhysicsTaskState::Finished);
        m_state = TPhysicsTaskState::Waiting;
        delete m_syncTask;
        m_syncTask = nullptr;
        // The results are taken after the task lock is left: start takes the task lock inside the world
        // lock, so taking the world lock inside the task lock here would invert that order.
        m_lock.unlock();
        m_physics->_takeStepResults();
        if (CPhysicsStep* listener = m_physics->getStepListener())
        {
            listener->onPostStep(m_physics->getTimeStep());
        }
    }

    TPhysicsTaskState CPhysicsTask::getState()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_state;
    }

    // True from a successful start until finish, even after the simulation has ended.
    bool CPhysicsTask::hasWaitHandle()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_syncTask != nullptr;
    }
} // namespace Orvane::Engine
