#pragma once
// The client's weapon manager with projectiles that count where they die.

#include "Client/Game/CClientChaff.h"
#include "Client/Game/CClientProjectile.h"
#include "Client/Game/CClientWeapon.h"
#include "Client/Game/CClientWeaponManager.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine::Testing
{
    // Counts its destructions, and those off the recorded main thread.
    class CTestClientProjectile : public CClientProjectile
    {
    public:
        using CClientProjectile::CClientProjectile;
        ~CTestClientProjectile() override;

        static inline std::atomic<int> s_destroyed{0};
        static inline std::atomic<int> s_destroyedOffMainThread{0};
    };

    class CTestClientWeaponManager : public CClientWeaponManager
    {
    public:
        using CClientWeaponManager::CClientWeaponManager;

        CRefPtr<CGameProjectile> createProjectile() override;

        CClientWeapon* weapon(std::uint32_t id) const;
        // Fires weapon 0 and answers the client's record.
        CRefPtr<CClientProjectile> fire(const SVec3DD& position, const SVec3DD& velocity, std::int32_t owner = -1,
                                        const SQuaternionF& orientation = SQuaternionF());
    };
} // namespace Orvane::Engine::Testing
