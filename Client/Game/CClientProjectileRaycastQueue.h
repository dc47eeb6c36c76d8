#pragma once

#include "Client/Game/CClientProjectile.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/System/CSpinLock.h"
#include "IKernel/Types/CArray.h"

#include <atomic>
#include <cstdint>
#include <functional>

class CGameWeaponManager;

// Predicts where fired shots meet the terrain of the player's planet, which the physics impact ray does not
// see: terrain rays run as thread-pool jobs, at most the job limit at once, serving the shots nearest to the
// camera first and skipping those too old to matter. Every shot that passed through waits in the done list
// until the main thread releases it, so no shot's visuals are removed on a pool thread.
class CClientProjectileRaycastQueue : public Orvane::Engine::CReferenced
{
public:
    // A shot this far into its lifetime leaves the queue without a ray.
    static constexpr float C_SKIP_AGE_RATIO = 0.75f;

    // The job limit is half the processors, at least 1, unless given.
    explicit CClientProjectileRaycastQueue(CGameWeaponManager* manager, std::int32_t jobLimit = 0);
    // Waits for the jobs and tasks still running.
    ~CClientProjectileRaycastQueue() override;
    // No job starts from now on, the waiting shots are dropped, and the jobs still running are waited for.
    void stop();
    CClientProjectileRaycastQueue(const CClientProjectileRaycastQueue&) = delete;
    CClientProjectileRaycastQueue& operator=(const CClientProjectileRaycastQueue&) = delete;

    // Right after firing, on the main thread: a job for the shot when one may start, else it waits in the
    // pending list. Nothing without a planet near the player. Notes where the active camera is for the jobs.
    void enqueue(const Orvane::Engine::CRefPtr<CClientProjectile>& projectile);
    // Once a frame on the main thread: the shots that passed through are released here.
    void releaseDone();

    // The terrain ray of one shot; a sooner terrain hit becomes its predicted impact.
    virtual void raycastPlanet(CClientProjectile* projectile);
    // The pending shot nearest to the camera where the last enqueue found it, taken off the list; shots too
    // old go to the done list. Null when none is left.
    Orvane::Engine::CRefPtr<CClientProjectile> pickNext();

    std::int32_t getJobLimit() const { return m_jobLimit.load(); }
    std::int32_t getRunningJobCount() const { return m_runningJobs.load(); }
    std::uint64_t getPendingCount();
    std::uint64_t getDoneCount();
    // Jobs and pending-list tasks submitted and not finished.
    std::int32_t getActiveTaskCount() const { return m_activeTasks.load(); }

    Orvane::Engine::CWeakPtr<CGameWeaponManager> m_manager;

protected:
    // The planet actor the rays are cast against: the one nearest the actor the player views, -1 for none.
    std::int32_t _planetID() const;

private:
    // One job: serves its shot, then takes pending shots until none is left.
    void _runJob(Orvane::Engine::CRefPtr<CClientProjectile> projectile);
    // Takes a job slot when one is free.
    bool _tryStartJob();
    // Hands the body to the pool, counted as an active task until it returns; false when it cannot be queued.
    bool _submit(std::function<void()> body);
    // Under the lock: the shot goes to the done list.
    void _markDone(Orvane::Engine::CRefPtr<CClientProjectile>& projectile);

    Orvane::Engine::CSpinLock m_lock{10000};
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CClientProjectile>> m_pending;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<CClientProjectile>> m_done;
    // Read on the main thread: the jobs must not bring the camera's transform up to date while the frame
    // moves it.
    Orvane::Engine::SVec3DD m_cameraPosition;
    std::atomic<std::int32_t> m_runningJobs{0};
    // 0 once stopped.
    std::atomic<std::int32_t> m_jobLimit;
    std::atomic<std::int32_t> m_activeTasks{0};
};
