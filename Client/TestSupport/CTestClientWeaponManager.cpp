/*
 * Makes the weapon manager create projectiles that count their destructions, so a test can tell
 * whether any died off the main thread. The counters are static and atomic: they add up across
 * managers and may be raised from several threads.
 */
#include "Client/TestSupport/CTestClientWeaponManager.h"

#include "IKernel/System/CThread.h"

#include <mutex>

namespace Orvane::Engine::Testing
{
    CTestClientProjectile::~CTestClientProjectile()
    {
        ++s_destroyed;
        if (!CThread::isMainThread())
        {
            ++s_destroyedOffMainThread;
        }
    }

    CRefPtr<CGameProjectile> CTestClientWeaponManager::createProjectile()
    {
        // Held from the id's allocation until its slot is filled, so other holders of the lock
        // never meet the slot half set up.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        const std::uint32_t id = m_projectiles.alloc();
        CRefPtr<CGameProjectile> projectile = CRefPtr<CGameProjectile>::adopt(new CTestClientProjectile(this, id));
        m_projectiles[id] = projectile;
        return projectile;
    }

    CClientWeapon* CTestClientWeaponManager::weapon(std::uint32_t id) const
    {
        return getClientWeapon(id);
    }

    CRefPtr<CClientProjectile> CTestClientWeaponManager::fire(const SVec3DD& position, const SVec3DD& velocity,
                                                              std::int32_t owner, const SQuaternionF& orientation)
    {
        CRefPtr<CGameProjectile> shot = fireWeapon(owner, -1, position, orientation, velocity, 0, 0);
        // Null when nothing was fired or the shot is not a CClientProjectile.
        return CRefPtr<CClientProjectile>(dynamic_cast<CClientProjectile*>(shot.get()));
    }
} // namespace Orvane::Engine::Testing
