/*
 * Records what the client asks of its effect manager so that a test can examine it afterwards.
 * Plain effects and battle smog end in the lists, while impacts are noted and then passed on to
 * the real manager. One mutex guards the three lists, and the getters return copies, so a test can
 * walk a result while other threads add requests.
 */
#include "Client/TestSupport/CTestClientEffectManager.h"

namespace Orvane::Engine::Testing
{
    void CTestClientEffectManager::generateEffect(std::uint32_t effectID, const SVec3DD& position,
                                                  const SQuaternionF& orientation, const SVec3DD& velocity, float scale,
                                                  CTransformNode* node, bool cull, float delay, float soundGain)
    {
        // Built before the lock is taken, so that the mutex is held only for the append.
        const SClientEffectInstance request =
            SClientEffectInstance::make(effectID, position, orientation, velocity, scale, node, cull, delay, soundGain);
        std::lock_guard<std::mutex> guard(m_requestsLock);
        m_requests.push_back(request);
    }

    std::vector<SClientEffectInstance> CTestClientEffectManager::requests()
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        return m_requests;
    }

    void CTestClientEffectManager::addBattleSmog(const SVec3DD& position, const SVec3DD& velocity)
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        m_smog.emplace_back(position, velocity);
    }

    std::vector<std::pair<SVec3DD, SVec3DD>> CTestClientEffectManager::smogRequests()
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        return m_smog;
    }

    void CTestClientEffectManager::generateImpactEffect(const SVec3DF& direction, std::uint32_t actorID,
                                                        const SVec3DD& hitPosition, const SVec3DF& normal,
                                                        std::uint32_t effectID, float scale, float blend)
    {
        {
            // The inner scope releases the mutex before the base call. It is not recursive, so a
            // call back into one of the recording methods on this thread would otherwise lock it
            // twice.
            std::lock_guard<std::mutex> guard(m_requestsLock);
            m_impacts.push_back({effectID, actorID, scale, blend});
        }
        CClientEffectManager::generateImpactEffect(direction, actorID, hitPosition, normal, effectID, scale, blend);
    }

    std::vector<SClientImpactRequest> CTestClientEffectManager::impactRequests()
    {
        std::lock_guard<std::mutex> guard(m_requestsLock);
        return m_impacts;
    }

    void CTestClientEffectManager::clearRequests()
    {
        // One lock spans the three clears, so no request can slip in between them and leave the
        // lists out of step.
        std::lock_guard<std::mutex> guard(m_requestsLock);
        m_requests.clear();
        m_smog.clear();
        m_impacts.clear();
    }
} // namespace Orvane::Engine::Testing
