#pragma once
// An effect manager that keeps every effect request and battle-smog request instead of raising it; effects
// made now (generateEffectNow, createEffect) and the particle feeders are the real manager's.

#include "Client/Effects/CClientEffectManager.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CTestClientEffectManager : public CClientEffectManager
    {
    public:
        using CClientEffectManager::CClientEffectManager;

        void generateEffect(std::uint32_t effectID, const SVec3DD& position, const SQuaternionF& orientation,
                            const SVec3DD& velocity, float scale, CTransformNode* node, bool cull, float delay,
                            float soundGain) override;

        void addBattleSmog(const SVec3DD& position, const SVec3DD& velocity) override;

        // A copy, taken under the lock.
        std::vector<SClientEffectInstance> requests();
        // Position and velocity of each smog request, in order.
        std::vector<std::pair<SVec3DD, SVec3DD>> smogRequests();
        void clearRequests();

    private:
        std::mutex m_requestsLock;
        std::vector<SClientEffectInstance> m_requests;
        std::vector<std::pair<SVec3DD, SVec3DD>> m_smog;
    };
} // namespace Orvane::Engine::Testing
