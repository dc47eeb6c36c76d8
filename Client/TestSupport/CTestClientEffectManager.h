#pragma once
// An effect manager that keeps every effect request instead of raising it.

#include "Client/Effects/CClientEffectManager.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"

#include <cstdint>
#include <mutex>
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

        // A copy, taken under the lock.
        std::vector<SClientEffectInstance> requests();
        void clearRequests();

    private:
        std::mutex m_requestsLock;
        std::vector<SClientEffectInstance> m_requests;
    };
} // namespace Orvane::Engine::Testing
