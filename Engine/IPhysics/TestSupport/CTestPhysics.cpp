/*
 * Plays the part of a physics back end so that tests can drive the world without a real solver.
 * preStep copies a changed position to the pushed one, the space's step records forces and
 * integrates the shapeless bodies, and postStep clears the forces. Ray casts test boxes placed at
 * the pushed positions, so they don't see a new position before it is pushed. Locks are taken in
 * the order world, space, body, and new code has to keep that order to avoid a deadlock.
 */
#include "IPhysics/TestSupport/CTestPhysics.h"

#include "IKernel/System/CCriticalSectionGuard.h"
#include "IPhysics/Bodies/CPhysicsMeshBody.h"
#include "IPhysics/Bodies/CPhysicsStreamingMeshBody.h"
#include "IPhysics/Joints/CPhysicsFixedJoint.h"
#include "IPhysics/Joints/CPhysicsHingeJoint.h"

namespace Orvane::Engine
{
    CTestPhysicsBody::CTestPhysicsBody(CPhysics* physics, std::uint32_t flags, const SBox3DD& localBounds)
        : CPhysicsBody(physics, flags)
    {
        _setLocalBounds(localBounds);
    }

    SVec3DD CTestPhysicsBody::getPushedPosition()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_pushedPosition;
    }

    void CTestPhysicsBody::preStep()
    {
        CCriticalSectionGuard guard(&m_lock);
        ++m_preStepCount;
        // The flag is tested before the base preStep runs, so it shows the changes as this step
        // found them.
        if ((m_changes & PHYSICS_CHANGE_POSITION) != 0)
        {
            m_pushedPosition = m_backendState.position;
        }
        CPhysicsBody::preStep();
    }

    void CTestPhysicsBody::postStep()
    {
        ++m_postStepCount;
        CCriticalSectionGuard guard(&m_lock);
        // Forces last for one step: without the reset the next step would find them still set.
        m_force = SVec3DD(0.0, 0.0, 0.0);
        m_torque = SVec3DD(0.0, 0.0, 0.0);
    }

    // Both positions take the same displacement, so a difference between them stays until a
    // preStep pushes the position. A velocity of 64 along x with a step of 1/64 moves both by 1.
    void CTestPhysicsBody::integrate(float timeStep)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_backendState.position = m_backendState.position + m_backendState.linearVelocity.scaled(timeStep);
        m_pushedPosition = m_pushedPosition + m_backendState.linearVelocity.scaled(timeStep);
    }

    void CTestPhysicsSpace::step(float timeStep)
    {
        CPhysics* world = getPhysics();
        if (CPhysicsStep* listener = world->getStepListener())
        {
            // The listener is called before this method takes either lock, so forces it adds to
            // active bodies are in the record below.
            listener->onSpaceStep(this, timeStep);
        }
        CCriticalSectionGuard worldGuard(world->getLock());
        CCriticalSectionGuard guard(&m_lock);
        m_stepForces.clear();
        for (std::uint64_t i = 0; i < m_activeBodies->getSize(); ++i)
        {
            CPhysicsBody* body = (*m_activeBodies)[i];
            m_stepForces.push_back(body->getForce());
            // Mesh bodies fail the cast: their force is recorded, but they are not moved.
            if (auto* shapeless = dynamic_cast<CTestPhysicsBody*>(body))
            {
                shapeless->integrate(timeStep);
            }
        }
        ++m_steps;
    }

    // Adds at most one hit per body, in body-list order and not by distance; the mode has no
    // effect. Hits already in the array stay, and the result counts the new ones alone.
    std::uint32_t CTestPhysicsSpace::rayCast(const SVec3DD& origin, const SVec3DD& direction,
                                             CArray<CRefPtr<CPhysicsBody>>* exclusionList, TRayCastMode,
                                             double length, CArray<SContact>& hits, std::uint32_t mask)
    {
        CCriticalSectionGuard worldGuard(getPhysics()->getLock());
        CCriticalSectionGuard guard(&m_lock);
        SCast cast;
        cast.origin = origin;
        std::uint32_t count = 0;
        for (std::uint64_t i = 0; i < m_bodies->getSize(); ++i)
        {
            auto* body = dynamic_cast<CTestPhysicsBody*>((*m_bodies)[static_cast<unsigned int>(i)]);
            if (body == nullptr)
            {
                continue;
            }
            // One shared bit is enough to be accepted: a body mask of 6 meets a cast mask of 2,
            // while a cast mask of 0 excludes every body.
            bool excluded = (body->getCollisionMask() & mask) == 0;
            for (std::uint64_t e = 0; exclusionList != nullptr && e < exclusionList->getSize(); ++e)
            {
                excluded = excluded || (*exclusionList)[e].get() == body;
            }
            const SBox3DD local = body->getLocalBounds();
            const SVec3DD at = body->getPushedPosition();
            // The box is shifted but not rotated, so a body's orientation plays no part in the
            // test.
            const SBox3DD placed(local.min + at, local.max + at);
            SVec3DD entry;
            if (excluded || !placed.intersectRayPoint(origin, direction, &entry) ||
                entry.distance(origin) > length)
            {
                continue;
            }
            SContact hit;
            hit.distance = entry.distance(origin);
            hit.position = entry;
            hit.body = body;
            hits.add(hit);
            ++count;
        }
        // The cast is recorded even when it hit nothing.
        m_casts.push_back(cast);
        return count;
    }

    void CTestPhysicsSpace::addContact(CPhysicsBody* first, CPhysicsBody* second, const SVec3DD&, const SVec3DF&,
                                       double depth)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Plain pointers are kept, so a recorded body must not be used after its deletion.
        m_addedContacts.push_back({first, second, depth});
    }

    SThreadPoolData* CTestPhysicsTask::_acquireWork()
    {
        // The flag belongs to the world and is read at each request, so switching it also affects
        // tasks created earlier.
        return m_refuseWork->load() ? nullptr : CPhysicsTask::_acquireWork();
    }

    CTestPhysics::CTestPhysics(float timeStep, float ttp) : CPhysics(timeStep, ttp) {}

    CTestPhysics::~CTestPhysics()
    {
        // The step in flight calls this world's overrides: it must end while they still exist.
        destroyAll();
    }

    CPhysicsBody* CTestPhysics::_createBoxBody(const SVec3DF&, std::uint32_t flags)
    {
        // The size is ignored: the body has the default bounds until the test calls
        // setLocalBounds.
        return new CTestPhysicsBody(this, flags);
    }

    CPhysicsBody* CTestPhysics::_createSphereBody(float, std::uint32_t flags)
    {
        return new CTestPhysicsBody(this, flags);
    }

    CPhysicsCollisionMeshInstance* CTestPhysics::_createCollisionMeshInstance(CCollisionMesh* mesh, double scale)
    {
        return new CPhysicsCollisionMeshInstance(mesh, scale);
    }

    CPhysicsBody* CTestPhysics::_createMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags)
    {
        return new CPhysicsMeshBody(this, instance, flags);
    }

    CPhysicsBody* CTestPhysics::_createStreamingMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags)
    {
        return new CPhysicsStreamingMeshBody(this, instance, flags);
    }

    CPhysicsJoint* CTestPhysics::_createHingeJoint(const SVec3DD& anchor, const SVec3DF& axis)
    {
        return new CPhysicsHingeJoint(anchor, axis);
    }

    CPhysicsJoint* CTestPhysics::_createFixedJoint()
    {
        return new CPhysicsFixedJoint();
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
