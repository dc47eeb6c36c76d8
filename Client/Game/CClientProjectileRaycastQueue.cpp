/*
 * Predicts when and where a shot's straight path meets the planet's terrain, and stores the result
 * when it comes sooner than the impact already known. enqueue starts a job with the shot or
 * submits a task that appends it to m_pending; _runJob casts the ray, moves the shot to m_done and
 * fetches the next through pickNext. m_lock guards both lists and the camera position, while
 * atomics count the job slots and the submitted work. releaseDone has to be called regularly,
 * since m_done keeps its shots alive until then.
 */
#include "Client/Game/CClientProjectileRaycastQueue.h"

#include "Client/CClient.h"
#include "Client/Game/ClientWeaponAccess.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameWeaponManager.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CSpinLockGuard.h"
#include "IKernel/System/CThreadPool.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

using namespace Orvane::Engine;

namespace
{
    constexpr double C_TERRAIN_HIT_EPSILON = 1.1920928955078125e-7;
    // Compared with squared distances, so it stands for about 31.6 million units from the camera.
    constexpr double C_QUEUE_NO_CANDIDATE_DISTANCE = 999999999999999.0;
}

// The default uses integer division: 8 processors give 4 jobs, while 1 gives 0, which is raised to
// 1.
CClientProjectileRaycastQueue::CClientProjectileRaycastQueue(CGameWeaponManager* manager, std::int32_t jobLimit)
    : m_manager(manager),
      m_jobLimit(jobLimit > 0 ? jobLimit
                              : std::max<std::int32_t>(1, static_cast<std::int32_t>(getThreadPoolProcessorCount() / 2)))
{
}

CClientProjectileRaycastQueue::~CClientProjectileRaycastQueue()
{
    // The jobs use the queue until their last step.
    while (m_activeTasks.load() != 0)
    {
        std::this_thread::yield();
    }
    // Once m_activeTasks is 0, no job or append task can touch the lists, so the lock is not
    // needed.
    m_pending.clear();
    m_done.clear();
}

void CClientProjectileRaycastQueue::stop()
{
    CArray<CRefPtr<CClientProjectile>> pending;
    m_lock.lock();
    // A limit of 0 makes _tryStartJob fail and enqueue return early. An append task submitted
    // before this may still add a shot, which is why the wait below covers all active tasks and
    // not only the jobs.
    m_jobLimit = 0;
    std::swap(pending, m_pending);
    while (m_activeTasks.load() != 0)
    {
        // Running jobs need this lock in _markDone and pickNext, so waiting with it held would
        // never end.
        m_lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_lock.lock();
    }
    m_lock.unlock();
    // Released on the caller's thread, outside the lock.
    pending.clear();
}

std::uint64_t CClientProjectileRaycastQueue::getPendingCount()
{
    CSpinLockGuard guard(&m_lock);
    return m_pending.getSize();
}

std::uint64_t CClientProjectileRaycastQueue::getDoneCount()
{
    CSpinLockGuard guard(&m_lock);
    return m_done.getSize();
}

std::int32_t CClientProjectileRaycastQueue::_planetID() const
{
    CClient* client = clientOfWeaponManager(m_manager.get());
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    return player != nullptr ? player->m_viewedPlanetID.load() : -1;
}

bool CClientProjectileRaycastQueue::_tryStartJob()
{
    std::int32_t running = m_runningJobs.load();
    // A failed exchange reloads running, so the limit is tested against the fresh count. With a
    // limit of 4 and 3 running, two threads may both read 3; one makes it 4, the other then sees 4
    // and gives up.
    while (running < m_jobLimit.load())
    {
        if (m_runningJobs.compare_exchange_weak(running, running + 1))
        {
            return true;
        }
    }
    return false;
}

bool CClientProjectileRaycastQueue::_submit(std::function<void()> body)
{
    // Counted before queueing, so that stop and the destructor also wait for work the pool has
    // accepted but not begun.
    ++m_activeTasks;
    const bool queued = queueThreadPoolWork(
        [this, body = std::move(body)]
        {
            body();
            --m_activeTasks;
        });
    if (!queued)
    {
        --m_activeTasks;
    }
    return queued;
}

void CClientProjectileRaycastQueue::_markDone(CRefPtr<CClientProjectile>& projectile)
{
    CSpinLockGuard guard(&m_lock);
    // The list gets its reference before the caller's is cleared, and the lock keeps releaseDone
    // out meanwhile, so clearing it cannot be the last release.
    m_done.add(projectile);
    projectile = nullptr;
}

void CClientProjectileRaycastQueue::enqueue(const CRefPtr<CClientProjectile>& projectile)
{
    if (!projectile || _planetID() == -1 || m_jobLimit.load() <= 0)
    {
        return;
    }
    CApplication* application = applicationOfWeaponManager(m_manager.get());
    CCamera* active = application == nullptr ? nullptr
                      : application->m_overrideCamera ? application->m_overrideCamera.get()
                                                      : application->m_camera.get();
    if (active != nullptr)
    {
        // The getter brings a dirty transform up to date first.
        const SVec3DD camera = active->getWorldPosition();
        // The position is fetched before locking, so jobs do not spin while the camera updates its
        // transform.
        CSpinLockGuard guard(&m_lock);
        m_cameraPosition = camera;
    }
    if (_tryStartJob())
    {
        if (!_submit([this, projectile] { _runJob(projectile); }))
        {
            // _runJob normally gives the slot back, but it will not run here.
            --m_runningJobs;
            CRefPtr<CClientProjectile> skipped = projectile;
            _markDone(skipped);
        }
        return;
    }
    const bool queued = _submit(
        [this, projectile]
        {
            {
                CSpinLockGuard guard(&m_lock);
                m_pending.add(projectile);
            }
            // The jobs may all have ended since: a free slot serves the list now rather than at the next shot.
            if (_tryStartJob())
            {
                // pickNext may return null if other jobs emptied the list; _runJob then just gives
                // the slot back.
                _runJob(pickNext());
            }
        });
    if (!queued)
    {
        CRefPtr<CClientProjectile> skipped = projectile;
        _markDone(skipped);
    }
}

void CClientProjectileRaycastQueue::_runJob(CRefPtr<CClientProjectile> projectile)
{
    for (;;)
    {
        while (projectile)
        {
            raycastPlanet(projectile.get());
            _markDone(projectile);
            projectile = pickNext();
        }
        // The slot is freed before the list is checked. A task that found no free slot had already
        // appended its shot, so either the check below sees it or that task gets this slot; in the
        // opposite order the shot could be left waiting.
        --m_runningJobs;
        // A shot appended after the last pick, while this job was ending, is taken up here.
        if (getPendingCount() == 0 || !_tryStartJob())
        {
            return;
        }
        projectile = pickNext();
    }
}

CRefPtr<CClientProjectile> CClientProjectileRaycastQueue::pickNext()
{
    CSpinLockGuard guard(&m_lock);
    const SVec3DD camera = m_cameraPosition;
    std::uint64_t best = m_pending.getSize();
    double bestDistance = C_QUEUE_NO_CANDIDATE_DISTANCE;
    std::uint64_t i = 0;
    while (i < m_pending.getSize())
    {
        CClientProjectile* candidate = m_pending[i].get();
        // With a lifetime of 4 seconds, a shot is dropped from the age of 3 seconds.
        if (candidate->m_age >= C_SKIP_AGE_RATIO * candidate->m_lifeTime)
        {
            m_done.add(m_pending[i]);
            m_pending.removeAt(i);
            // Removal puts another shot at i, if any is left, so i must not advance.
            continue;
        }
        const double distance = candidate->m_renderPosition.squaredDistance(camera);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
        ++i;
    }
    // best starts as the list's size and removals only shrink the list, so "none found" still
    // holds: starting at 3 with all three too old, 3 is compared with 0.
    if (best >= m_pending.getSize())
    {
        return CRefPtr<CClientProjectile>();
    }
    CRefPtr<CClientProjectile> next = m_pending[best];
    m_pending.removeAt(best);
    return next;
}

void CClientProjectileRaycastQueue::raycastPlanet(CClientProjectile* projectile)
{
    const std::int32_t planetID = _planetID();
    CGameWeaponManager* manager = m_manager.get();
    CKorvessa* game = manager != nullptr ? manager->m_game.get() : nullptr;
    if (planetID == -1 || game == nullptr || game->m_actorManager.get() == nullptr)
    {
        return;
    }
    CRefPtr<CMyEntity> planet(game->m_actorManager->getActor(static_cast<std::uint32_t>(planetID)));
    if (!planet)
    {
        return;
    }
    CPlanetComponent* planetComp = *planet->getComponent<CPlanetComponent>();
    ORVANE_ASSERT_TEXT(planetComp != nullptr, "planetComp != nullptr");
    const double speed = projectile->m_velocity.length();
    if (planetComp == nullptr || !(speed > 0.0))
    {
        return;
    }
    const SVec3DD origin = projectile->m_previousPosition;
    // The direction has unit length and the reach is the whole flight: 5 seconds at 800 units per
    // second cast 4000 units.
    const SVec3DD hit = planetComp->raycastTerrain(origin, projectile->m_velocity / speed,
                                                   static_cast<double>(projectile->m_lifeTime) * speed);
    // A result at the coordinate origin is read as no hit.
    if (!(hit.length() > C_TERRAIN_HIT_EPSILON))
    {
        return;
    }
    // Flight time from m_previousPosition at constant speed: a hit 1200 units away at 800 per
    // second gives 1.5.
    const auto t = static_cast<float>((hit - origin).length() / speed);
    // The normal points from the planet's centre to the hit, so it ignores the slope of the
    // terrain.
    const SVec3DF normal((hit - planetComp->getCentre()).normalized());
    // The physics ray's completion writes the same prediction under the manager's lock.
    std::lock_guard<std::recursive_mutex> guard(manager->m_lock);
    if (t < projectile->m_impactTime)
    {
        projectile->m_impactTime = t;
        projectile->m_impactPoint = hit;
        projectile->m_impactNormal = normal;
        projectile->m_impactActor = planetID;
        projectile->m_impactPart = -1;
    }
}

void CClientProjectileRaycastQueue::releaseDone()
{
    CArray<CRefPtr<CClientProjectile>> done;
    {
        CSpinLockGuard guard(&m_lock);
        std::swap(done, m_done);
    }
    // Destroying shots kills particles and detaches lights, so it is done after unlocking, without
    // holding up jobs.
    done.clear();
}
