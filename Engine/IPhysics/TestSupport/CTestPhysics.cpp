#include "IPhysics/TestSupport/CTestPhysics.h"

#include "IKernel/System/CCriticalSectionGuard.h"

namespace Orvane::Engine
{
    CTestPhysicsBody::CTestPhysicsBody(CPhysics* physics, std::uint32_t flags, const SBox3DD& localBounds)
        : CPhysicsBody(physics, flags)
    {
        _setLocalBounds(localBounds);
    }

    void CTestPhysicsBody::preStep()
    {
        ++m_preStepCount;
        CPhysicsBody::preStep();
    }

    void CTestPhysicsBody::postStep()
    {
        ++m_postStepCount;
        CCriticalSectionGuard guard(&m_lock);
        m_force = SVec3DD(0.0, 0.0, 0.0);
        m_torque = SVec3DD(0.0, 0.0, 0.0);
    }

    void CTestPhysicsBody::integrate(float timeStep)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_backendState.position = m_backendState.position + m_backendState.linearVelocity.scaled(timeStep);
    }

    SThreadPoolData* CTestPhysicsTask::_acquireWork()
    {
        return m_refuseWork->load() ? nullptr : CPhysicsTask::_acquireWork();
    }

    CTestPhysics::CTestPhysics(float timeStep, float ttp) : CPhysics(timeStep, ttp) {}

    CTestPhysics::~CTestPhysics() = default;

    CPhysicsBody* CTestPhysics::_createBoxBody(const SVec3DF&, std::uint32_t flags)
    {
        return new CTestPhysicsBody(this, flags);
    }

    CPhysicsBody* CTestPhysics::_createSphereBody(float, std::uint32_t flags)
    {
        return new CTestPhysicsBody(this, flags);
    }

    CPhysicsBody* CTestPhysics::_createMeshBody(CPhysicsCollisionMeshInstance*, std::uint32_t flags)
    {
        return new CTestPhysicsBody(this, flags);
    }

    CPhysicsBody* CTestPhysics::_createStreamingMeshBody(CPhysicsCollisionMeshInstance*, std::uint32_t flags)
    {
        return new CTestPhysicsBody(this, flags);
    }

    void CTestPhysics::simulate(float timeStep)
    {
        CPhysics::simulate(timeStep);
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_bodyPool->getSize(); ++i)
        {
            auto* body = static_cast<CTestPhysicsBody*>((*m_bodyPool)[static_cast<unsigned int>(i)]);
            if (body == nullptr)
            {
                continue;
            }
            if (body->getChanges() != 0)
            {
                body->preStep();
            }
            body->integrate(timeStep);
            body->postStep();
        }
        ++m_simulateCount;
    }

    void CTestPhysics::makeDefaultMaterial()
    {
        CPhysicsMaterial* material = _createMaterial();
        material->setManager(this);
        _setDefaultMaterial(material);
        material->release();
    }

    CTestPhysicsBody* CTestPhysics::createTestBody(std::uint32_t flags, const SBox3DD& localBounds)
    {
        auto* body = new CTestPhysicsBody(this, flags, localBounds);
        body->setManager(this);
        return body;
    }

    void CRecordingStepListener::onPreStep(float timeStep)
    {
        m_lastTimeStep = timeStep;
        ++m_preSteps;
    }

    void CRecordingStepListener::onPostStep(float timeStep)
    {
        m_lastTimeStep = timeStep;
        ++m_postSteps;
    }
} // namespace Orvane::Engine
