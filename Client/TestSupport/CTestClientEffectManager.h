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
    struct SClientImpactRequest
    {
        std::uint32_t m_effectID = 0;
        std::uint32_t m_actorID = 0;
        float m_scale = 0.0f;
        float m_blend = 0.0f;
    };

    class CTestClientEffectManager : public CClientEffectManager
    {
    public:
        using CClientEffectManager::CClientEffectManager;

        void generateEffect(std::uint32_t effectID, const SVec3DD& position, const SQuaternionF& orientation,
                            const SVec3DD& velocity, float scale, CTransformNode* node, bool cull, float delay,
                            float soundGain) override;

        void addBattleSmog(const SVec3DD& position, const SVec3DD& velocity) override;
        // Noted, then raised as the real manager does.
        void generateImpactEffect(const SVec3DF& direction, std::uint32_t actorID, const SVec3DD& hitPosition,
                                  const SVec3DF& normal, std::uint32_t effectID, float scale, float blend) override;

        // A copy, taken under the lock.
        std::vector<SClientEffectInstance> requests();
        // Position and velocity of each smog request, in order.
        std::vector<std::pair<SVec3DD, SVec3DD>> smogRequests();
        // Effect id, scale and blend of each impact, in order.
        std::vector<SClientImpactRequest> impactRequests();
        void clearRequests();

    private:
        std::mutex m_requestsLock;
        std::vector<SClientEffectInstance> m_requests;
        std::vector<std::pair<SVec3DD, SVec3DD>> m_smog;
        std::vector<SClientImpactRequest> m_impacts;
    };
} // namespace Orvane::Engine::Testing
