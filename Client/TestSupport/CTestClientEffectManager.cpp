#include "Client/TestSupport/CTestClientEffectManager.h"

namespace Orvane::Engine::Testing
{
    void CTestClientEffectManager::generateEffect(std::uint32_t effectID, const SVec3DD& position,
                                                  const SQuaternionF& orientation, const SVec3DD& velocity, float scale,
                                                  CTransformNode* node, bool cull, float delay, float soundGain)
    {
        SClientEffectInstance request;
        request.m_effectID = effectID;
        request.m_position = position;
        request.m_orientation = orientation;
        request.m_velocity = velocity;
        request.m_scale = scale;
        request.m_soundGain = soundGain;
        request.m_node = node;
        request.m_cull = cull;
        request.m_delay = delay;
        std::lock_guard<std::mutex> guard(m_requestsLock);
        m_requests.push_back(request);
    }

    std::vector<SClientEffectInstance> CTestClientEffectManager::requests()
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        return m_requests;
    }

    void CTestClientEffectManager::clearRequests()
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        m_requests.clear();
    }
} // namespace Orvane::Engine::Testing
