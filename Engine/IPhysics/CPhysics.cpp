/*
 * Runs a physics world in fixed time steps on a task, while the caller's thread feeds it frame
 * time and interpolates the body states. Objects are listed in pools by managed id, and mesh
 * instances also by their mesh. The step method collects time and, for each fixed step due, waits
 * for the step in flight, does the boundary work in finishStep and starts the next. Destroyed
 * bodies and joints are queued and deleted at the start of a step or at a boundary. The world lock
 * guards pools and queues and is taken again by threads that hold it, so it must be recursive.
 */
#include "IPhysics/CPhysics.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IKernel/System/CSystem.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/CPhysicsTask.h"
#include "IPhysics/Joints/CPhysicsJoint.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Orvane::Engine
{
    CPhysics::CPhysics(float timeStep, float ttp) : m_gravity(0.0f, -1.0f, 0.0f), m_ttp(ttp)
    {
        // Written as a negated comparison so that NaN is refused too. It comes before the
        // allocations, so a throw here leaks none of them.
        if (!(timeStep > FLT_EPSILON))
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid time step\n");
        }
        m_timeStep = timeStep;
        m_bodyPool = new CPool<CPhysicsBody*>();
        m_spacePool = new CPool<CPhysicsSpace*>();
        m_jointPool = new CPool<CPhysicsJoint*>();
        m_materialPool = new CPool<CPhysicsMaterial*>();
        m_instancePool = new CPool<CPhysicsCollisionMeshInstance*>();
        m_instancesByMesh = new std::unordered_map<CCollisionMesh*, CArray<CPhysicsCollisionMeshInstance*>>(8);
        m_instancesByMesh->max_load_factor(1.0f);
        m_stepSpaces = new CArray<CRefPtr<CPhysicsSpace>>();
    }

    // The order matters: hooks run first, then objects that outlive the world lose their pointer
    // to it, then the default material and the queued objects go, and the pools are deleted last.
    CPhysics::~CPhysics()
    {
        destroyAll();
        for (std::uint64_t i = 0; i < m_spacePool->getSize(); ++i)
        {
            if (CPhysicsSpace* space = (*m_spacePool)[static_cast<unsigned int>(i)])
            {
                space->setManager(nullptr);
            }
        }
        for (std::uint64_t i = 0; i < m_bodyPool->getSize(); ++i)
        {
            if (CPhysicsBody* body = (*m_bodyPool)[static_cast<unsigned int>(i)])
            {
                body->setManager(nullptr);
            }
        }
        for (std::uint64_t i = 0; i < m_jointPool->getSize(); ++i)
        {
            if (CPhysicsJoint* joint = (*m_jointPool)[static_cast<unsigned int>(i)])
            {
                joint->setManager(nullptr);
            }
        }
        for (std::uint64_t i = 0; i < m_materialPool->getSize(); ++i)
        {
            if (CPhysicsMaterial* material = (*m_materialPool)[static_cast<unsigned int>(i)])
            {
                material->setManager(nullptr);
            }
        }
        for (std::uint64_t i = 0; i < m_instancePool->getSize(); ++i)
        {
            if (CPhysicsCollisionMeshInstance* instance = (*m_instancePool)[static_cast<unsigned int>(i)])
            {
                instance->setManager(nullptr);
            }
        }
        m_defaultMaterial = nullptr;
        // Bodies and joints queued by the last releases would otherwise never be deleted.
        _deletePendingObjects();
        delete m_bodyPool;
        delete m_spacePool;
        delete m_jointPool;
        delete m_materialPool;
        delete m_instancePool;
        delete m_instancesByMesh;
        delete m_stepSpaces;
    }

    // The returned id is the pool slot that remove later clears. A type the world does not list
    // gets NoID.
    std::uint32_t CPhysics::add(CManaged* object)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (auto* body = dynamic_cast<CPhysicsBody*>(object))
        {
            return m_bodyPool->add(body);
        }
        if (auto* space = dynamic_cast<CPhysicsSpace*>(object))
        {
            return m_spacePool->add(space);
        }
        if (auto* joint = dynamic_cast<CPhysicsJoint*>(object))
        {
            return m_jointPool->add(joint);
        }
        if (auto* material = dynamic_cast<CPhysicsMaterial*>(object))
        {
            return m_materialPool->add(material);
        }
        if (auto* instance = dynamic_cast<CPhysicsCollisionMeshInstance*>(object))
        {
            // Indexing creates an empty list for a mesh seen for the first time. The duplicate
            // check runs before either container takes the instance, so a raise leaves both
            // without a second entry.
            CArray<CPhysicsCollisionMeshInstance*>& entry = (*m_instancesByMesh)[instance->getMesh()];
            bool listed = false;
            for (std::uint64_t i = 0; i < entry.getSize() && !listed; ++i)
            {
                listed = entry[i] == instance;
            }
            if (listed)
            {
                ORVANE_RAISE(CInvalidOperationException, "Collision mesh instance already in table\n");
            }
            entry.add(instance);
            return m_instancePool->add(instance);
        }
        return CManaged::NoID;
    }

    // Each slot is set to null before it is freed, because the loops over the pools go by index
    // and tell unused slots by their null.
    void CPhysics::remove(CManaged* object)
    {
        CCriticalSectionGuard guard(&m_lock);
        const unsigned int id = object->getManagedID();
        if (dynamic_cast<CPhysicsBody*>(object) != nullptr)
        {
            m_bodyPool->set(id, nullptr);
            m_bodyPool->free(id);
            return;
        }
        if (dynamic_cast<CPhysicsSpace*>(object) != nullptr)
        {
            m_spacePool->set(id, nullptr);
            m_spacePool->free(id);
            return;
        }
        if (dynamic_cast<CPhysicsJoint*>(object) != nullptr)
        {
            m_jointPool->set(id, nullptr);
            m_jointPool->free(id);
            return;
        }
        if (dynamic_cast<CPhysicsMaterial*>(object) != nullptr)
        {
            m_materialPool->set(id, nullptr);
            m_materialPool->free(id);
            return;
        }
        if (auto* instance = dynamic_cast<CPhysicsCollisionMeshInstance*>(object))
        {
            // A list that becomes empty stays in the map under its mesh; a later lookup finds no
            // instance in it and goes on to create one.
            auto found = m_instancesByMesh->find(instance->getMesh());
            if (found == m_instancesByMesh->end() || found->second.removeElement(instance) < 0)
            {
                ORVANE_RAISE(CInvalidOperationException, "Collision mesh instance not in table\n");
            }
            m_instancePool->set(id, nullptr);
            m_instancePool->free(id);
            return;
        }
        ORVANE_RAISE(CInvalidOperationException, "Unknown type of physics managed object\n");
    }

    // Bodies and joints are queued rather than deleted, since a running step may still be using
    // them; _deletePendingObjects deletes them later. Other types are deleted at once.
    void CPhysics::destroyObject(CManaged* object)
    {
        if (auto* body = dynamic_cast<CPhysicsBody*>(object))
        {
            CCriticalSectionGuard guard(&m_lock);
            body->_markForDestruction();
            // The added reference keeps the count above zero while the body is queued, so a
            // passing addRef and release does not queue it twice.
            body->addRef();
            body->setUserData(0);
            m_pendingBodies.add(body);
            return;
        }
        if (auto* joint = dynamic_cast<CPhysicsJoint*>(object))
        {
            CCriticalSectionGuard guard(&m_lock);
            joint->_markForDestruction();
            joint->addRef();
            m_pendingJoints.add(joint);
            return;
        }
        delete object;
    }

    // Waits for the step in flight before any hook runs, and does so without the world lock, which
    // that step needs to finish. The task is deleted as well, so a later call of step would create
    // a new one.
    void CPhysics::destroyAll()
    {
        if (m_task != nullptr)
        {
            m_task->finish();
            {
                CCriticalSectionGuard guard(&m_lock);
                finishStep();
            }
            delete m_task;
            m_task = nullptr;
        }
        // Each object's hook runs under a reference of our own, so a release it causes cannot
        // delete the object under us.
        auto destroyPool = [](auto& pool)
        {
            for (std::uint64_t i = 0; i < pool.getSize(); ++i)
            {
                if (auto* object = pool[static_cast<unsigned int>(i)])
                {
                    object->addRef();
                    object->_onDestroy();
                    object->release();
                }
            }
        };
        destroyPool(*m_bodyPool);
        destroyPool(*m_jointPool);
        destroyPool(*m_materialPool);
        destroyPool(*m_spacePool);
        // Instances come last because streaming mesh bodies give back their instance references in
        // their own hooks.
        destroyPool(*m_instancePool);
    }

    CPhysicsTask* CPhysics::createTask()
    {
        return new CPhysicsTask(this);
    }

    // Carries one step through the spaces in phases: all of them gather bodies and apply changes
    // before the first one steps, and all have stepped before the first postStep. The world lock
    // is held only for the deletions and for listing the spaces, not during the phases.
    void CPhysics::simulate(float timeStep)
    {
        {
            CCriticalSectionGuard guard(&m_lock);
            _deletePendingObjects();
        }
        ++m_stepCount;
        m_isInTask = true;
        // Works as a scope guard, so the flag falls and the space references are dropped even when
        // a phase throws.
        struct SInTaskReset
        {
            CPhysics* world;
            ~SInTaskReset()
            {
                world->m_stepSpaces->clear();
                world->m_isInTask = false;
            }
        } reset{this};
        {
            CCriticalSectionGuard guard(&m_lock);
            m_stepSpaces->clear();
            for (std::uint64_t i = 0; i < m_spacePool->getSize(); ++i)
            {
                if (CPhysicsSpace* space = (*m_spacePool)[static_cast<unsigned int>(i)])
                {
                    // The counted reference keeps a space alive until the step ends, even if its
                    // last outside owner lets go meanwhile.
                    m_stepSpaces->add(CRefPtr<CPhysicsSpace>(space));
                }
            }
        }
        CArray<CRefPtr<CPhysicsSpace>>& spaces = *m_stepSpaces;
        for (std::uint64_t i = 0; i < spaces.getSize(); ++i)
        {
            spaces[i]->gatherBodies();
            spaces[i]->applyChanges();
        }
        // A step of zero length skips the integration, but changes are still applied and postStep
        // still runs.
        if (timeStep > FLT_EPSILON)
        {
            for (std::uint64_t i = 0; i < spaces.getSize(); ++i)
            {
                spaces[i]->step(timeStep);
            }
        }
        for (std::uint64_t i = 0; i < spaces.getSize(); ++i)
        {
            spaces[i]->postStep();
        }
    }

    // The work between two steps: queued objects are deleted, then each space answers its ray
    // casts. No step may be running, and the flag is set meanwhile to mark the world as busy; it
    // is cleared on a throw too.
    void CPhysics::finishStep()
    {
        CCriticalSectionGuard guard(&m_lock);
        _deletePendingObjects();
        ORVANE_ASSERT(!m_isInTask);
        m_isInTask = true;
        try
        {
            for (std::uint64_t i = 0; i < m_spacePool->getSize(); ++i)
            {
                if (CPhysicsSpace* space = (*m_spacePool)[static_cast<unsigned int>(i)])
                {
                    space->processRayCasts();
                }
            }
        }
        catch (...)
        {
            m_isInTask = false;
            throw;
        }
        m_isInTask = false;
    }

    void CPhysics::_shiftBodyStates()
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_bodyPool->getSize(); ++i)
        {
            if (CPhysicsBody* body = (*m_bodyPool)[static_cast<unsigned int>(i)])
            {
                body->_shiftStates();
            }
        }
    }

    void CPhysics::_takeStepResults()
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_bodyPool->getSize(); ++i)
        {
            if (CPhysicsBody* body = (*m_bodyPool)[static_cast<unsigned int>(i)])
            {
                body->_takeResults();
            }
        }
    }

    void CPhysics::_interpolateBodyStates()
    {
        // The fraction is the part of a step that the collected time has reached: with a step of
        // 0.02 and 0.005 collected it is 0.25. A step too short to divide by gives 1.
        m_interpolation = m_timeStep > FLT_EPSILON ? std::clamp(m_accumulator / m_timeStep, 0.0f, 1.0f) : 1.0f;
        const float fraction = m_interpolation;
        CPool<CPhysicsBody*>& bodies = *m_bodyPool;
        // A slice of fewer bodies costs less than waking a thread for it.
        const auto count = static_cast<std::int32_t>(bodies.getSize());
        const auto slices = static_cast<std::uint32_t>(count / MinInterpolationSlice);
        // Fewer bodies than MinInterpolationSlice divide to 0, which the clamp raises to one
        // slice. The upper limit is one slice per processor.
        parallelForOn(std::clamp(slices, 1u, CSystem::getProcessorCount()), 0, count,
                      [&bodies, fraction](std::int32_t index)
                      {
                          if (CPhysicsBody* body = bodies[static_cast<unsigned int>(index)])
                          {
                              body->_interpolate(fraction);
                          }
                      });
    }

    // Deletes directly, whatever the count, so the reference added by destroyObject needs no
    // release. The sizes are read anew on each turn, so a body or joint queued by a body's
    // deletion is still reached in this call.
    void CPhysics::_deletePendingObjects()
    {
        CCriticalSectionGuard guard(&m_lock);
        for (std::uint64_t i = 0; i < m_pendingBodies.getSize(); ++i)
        {
            // The last release ran the hook: the body has left its space and joints already.
            delete m_pendingBodies[i];
        }
        m_pendingBodies.clear();
        for (std::uint64_t i = 0; i < m_pendingJoints.getSize(); ++i)
        {
            delete m_pendingJoints[i];
        }
        m_pendingJoints.clear();
    }

    // Locks by hand because the loop must let go of the world lock while it waits. The caller must
    // not hold that lock: a single unlock would then not free it, and the step in flight could not
    // finish.
    void CPhysics::step(float frameTime)
    {
        m_lock.lock();
        try
        {
            m_accumulator += frameTime;
            // Limits the catching up after a slow frame. With a step of 0.25 and m_maxSteps of 4
            // the cap is 1.0, so a frame of 3.0 leads to four steps and the other 2.0 are dropped.
            const float cap = m_timeStep * m_maxSteps;
            if (m_accumulator > cap && m_timeStep > FLT_EPSILON)
            {
                m_accumulator = cap;
            }
            if (m_task == nullptr)
            {
                m_task = createTask();
                m_task->start();
            }
            // Lets ray casts and deletions go ahead on frames too short for a fixed step, as long
            // as no step is running.
            if (m_task->isIdle())
            {
                finishStep();
            }
            while (m_accumulator >= m_timeStep && m_timeStep > FLT_EPSILON)
            {
                // The step in flight needs the world lock to finish.
                m_lock.unlock();
                try
                {
                    m_task->finish();
                }
                catch (...)
                {
                    // Taken again before the exception goes on, because the outer handler unlocks
                    // once and needs a lock to release.
                    m_lock.lock();
                    throw;
                }
                m_lock.lock();
                // Subtracted only after the wait has succeeded, so if the step throws, its time
                // stays in the accumulator for the next call.
                m_accumulator -= m_timeStep;
                finishStep();
                m_task->start();
            }
            _interpolateBodyStates();
        }
        catch (...)
        {
            m_lock.unlock();
            throw;
        }
        m_lock.unlock();
    }

    void CPhysics::setStepListener(CPhysicsStep* listener)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_stepListener = listener;
    }

    // Waits for the step in flight and starts no other, so the world is at rest afterwards. The
    // wait comes before the lock, which the step itself needs. The accumulator is left alone, so
    // the fraction follows from the time the last call of step left over.
    void CPhysics::completeStep()
    {
        if (m_task != nullptr)
        {
            m_task->finish();
        }
        _interpolateBodyStates();
        CCriticalSectionGuard guard(&m_lock);
        finishStep();
    }

    // Does the ray casts of a single space, without the deletions of finishStep. The flag goes
    // back to its earlier value instead of to false, so a call from inside a boundary does not end
    // that boundary's busy state.
    void CPhysics::finishSpace(CPhysicsSpace* space)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Within a step or a boundary already: the flag is theirs.
        const bool wasInTask = m_isInTask;
        m_isInTask = true;
        try
        {
            space->processRayCasts();
        }
        catch (...)
        {
            m_isInTask = wasInTask;
            throw;
        }
        m_isInTask = wasInTask;
    }

    // A null from a creation method passes through unregistered, and the caller receives it.
    template <typename T> T* CPhysics::_register(T* object)
    {
        if (object != nullptr)
        {
            object->setManager(this);
        }
        return object;
    }

    // The first space also brings the default material into being. The body constructor throws
    // without one, so a space has to be created before the first body.
    CPhysicsSpace* CPhysics::createSpace()
    {
        CCriticalSectionGuard guard(&m_lock);
        if (m_defaultMaterial == nullptr)
        {
            CPhysicsMaterial* material = createMaterial();
            m_defaultMaterial = material;
            // The member holds a reference of its own, so the one from creation is given back
            // here.
            material->release();
        }
        return _register(_createSpace());
    }

    CPhysicsBody* CPhysics::createBoxBody(const SVec3DF& size, std::uint32_t flags)
    {
        CCriticalSectionGuard guard(&m_lock);
        return _register(_createBoxBody(size, flags));
    }

    CPhysicsBody* CPhysics::createSphereBody(float radius, std::uint32_t flags)
    {
        CCriticalSectionGuard guard(&m_lock);
        return _register(_createSphereBody(radius, flags));
    }

    CPhysicsBody* CPhysics::createMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags)
    {
        CCriticalSectionGuard guard(&m_lock);
        return _register(_createMeshBody(instance, flags));
    }

    CPhysicsBody* CPhysics::createStreamingMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags)
    {
        CCriticalSectionGuard guard(&m_lock);
        return _register(_createStreamingMeshBody(instance, flags));
    }

    CPhysicsJoint* CPhysics::createHingeJoint(const SVec3DD& anchor, const SVec3DF& axis)
    {
        CCriticalSectionGuard guard(&m_lock);
        return _register(_createHingeJoint(anchor, axis));
    }

    CPhysicsJoint* CPhysics::createFixedJoint()
    {
        CCriticalSectionGuard guard(&m_lock);
        return _register(_createFixedJoint());
    }

    // Shares an instance when mesh and scale match, with an absolute tolerance of 1e-5: a request
    // for 2.000004 gets an existing instance of 2.0, one for 2.001 gets a new one. The caller owns
    // a reference in both cases. The lock spans search and creation, so two threads cannot each
    // create the same instance.
    CPhysicsCollisionMeshInstance* CPhysics::createCollisionMeshInstance(CCollisionMesh* mesh, double scale)
    {
        CCriticalSectionGuard guard(&m_lock);
        auto found = m_instancesByMesh->find(mesh);
        if (found != m_instancesByMesh->end())
        {
            const CArray<CPhysicsCollisionMeshInstance*>& instances = found->second;
            for (std::uint64_t i = 0; i < instances.getSize(); ++i)
            {
                if (std::fabs(instances[i]->getScale() - scale) <= 1e-5)
                {
                    instances[i]->addRef();
                    return instances[i];
                }
            }
        }
        return _register(_createCollisionMeshInstance(mesh, scale));
    }

    // Returns a copy of the list, which the caller can walk without the world lock. Its pointers
    // carry no references, so they do not keep the instances alive.
    CArray<CPhysicsCollisionMeshInstance*> CPhysics::getInstancesOf(CCollisionMesh* mesh)
    {
        CCriticalSectionGuard guard(&m_lock);
        auto found = m_instancesByMesh->find(mesh);
        return found != m_instancesByMesh->end() ? found->second : CArray<CPhysicsCollisionMeshInstance*>();
    }

    CPhysicsMaterial* CPhysics::createMaterial()
    {
        CCriticalSectionGuard guard(&m_lock);
        return _register(_createMaterial());
    }
} // namespace Orvane::Engine
