#include "IPhysics/CPhysicsSpace.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/Joints/CPhysicsJoint.h"

#include <mutex>
#include <utility>

namespace Orvane::Engine
{
    namespace PhysicsSpaceDetail
    {
        // The world's back-end lock over a whole pass of the space's bodies: each body's own take of it
        // is then a re-entry. Not over the joints, whose lock comes before the back-end lock.
        class CBodyPassLock
        {
        public:
            explicit CBodyPassLock(CPhysics* physics) : m_lock(physics != nullptr ? physics->getBackendLock() : nullptr)
            {
                if (m_lock != nullptr)
                {
                    m_lock->lock();
                }
            }
            ~CBodyPassLock()
            {
                if (m_lock != nullptr)
                {
                    m_lock->unlock();
                }
            }
            CBodyPassLock(const CBodyPassLock&) = delete;
            CBodyPassLock& operator=(const CBodyPassLock&) = delete;

        private:
            std::recursive_mutex* m_lock;
        };
    } // namespace PhysicsSpaceDetail

    CPhysicsSpace::CPhysicsSpace()
        : m_bodies(new CPool<CPhysicsBody*>()), m_joints(new CPool<CPhysicsJoint*>()), m_tree(nullptr),
          m_rayCasts(new CArray<SRayCastRequest>()), m_activeBodies(new CArray<CPhysicsBody*>())
    {
        m_tree =
            new CPhysicsTree(this, SBox3DF(SVec3DF(-4096.0f, -4096.0f, -4096.0f), SVec3DF(4096.0f, 4096.0f, 4096.0f)));
    }

    CPhysicsSpace::~CPhysicsSpace()
    {
        // The back end is gone by now, so waiting rays can no longer be cast: they are dropped.
        _leaveAll();
        for (std::uint64_t i = 0; i < m_rayCasts->getSize(); ++i)
        {
            delete (*m_rayCasts)[i].exclusionList;
        }
        delete m_rayCasts;
        delete m_tree;
        delete m_bodies;
        delete m_joints;
        delete m_activeBodies;
    }

    void CPhysicsSpace::_onDestroy()
    {
        // The last boundary's callbacks may have changed bodies and queued rays: they are served as at a
        // boundary, where the bodies may touch the back end.
        if (CPhysics* physics = getPhysics())
        {
            physics->finishSpace(this);
        }
        else
        {
            processRayCasts();
        }
        _leaveAll();
    }

    void CPhysicsSpace::_leaveAll()
    {
        // The members are taken under the space lock and destroyed outside it: their hooks release
        // references, and a last release takes the world lock, which comes before the space lock.
        CArray<CRefPtr<CPhysicsBody>> bodies;
        CArray<CRefPtr<CPhysicsJoint>> joints;
        {
            CCriticalSectionGuard guard(&m_lock);
            for (std::uint64_t i = 0; i < m_bodies->getSize(); ++i)
            {
                CPhysicsBody* body = (*m_bodies)[static_cast<unsigned int>(i)];
                if (body == nullptr)
                {
                    continue;
                }
                if (body->m_space != this)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid body space");
                }
                bodies.add(CRefPtr<CPhysicsBody>(body));
            }
            for (std::uint64_t i = 0; i < m_joints->getSize(); ++i)
            {
                CPhysicsJoint* joint = (*m_joints)[static_cast<unsigned int>(i)];
                if (joint == nullptr)
                {
                    continue;
                }
                if (joint->m_space != this)
                {
                    ORVANE_RAISE(CInvalidOperationException, "Invalid joint space");
                }
                joints.add(CRefPtr<CPhysicsJoint>(joint));
            }
        }
        // Each hook takes its object out of this space.
        for (std::uint64_t i = 0; i < bodies.getSize(); ++i)
        {
            bodies[i]->_onDestroy();
        }
        for (std::uint64_t i = 0; i < joints.getSize(); ++i)
        {
            joints[i]->_onDestroy();
        }
    }

    void CPhysicsSpace::gatherBodies()
    {
        CCriticalSectionGuard guard(&m_lock);
        m_activeBodies->clear();
        for (std::uint64_t i = 0; i < m_bodies->getSize(); ++i)
        {
            CPhysicsBody* body = (*m_bodies)[static_cast<unsigned int>(i)];
            if (body == nullptr)
            {
                continue;
            }
            {
                CCriticalSectionGuard bodyGuard(&body->m_lock);
                std::swap(*body->m_contacts, m_spareContacts);
                if (body->m_gravityEnabled)
                {
                    const SVec3DF& g = body->m_gravity;
                    const double mass = body->m_mass;
                    body->setForce(body->m_force + SVec3DD(g.x * mass, g.y * mass, g.z * mass));
                }
                body->_takeStepView();
            }
            // Other bodies' references go outside the body lock: a last release takes the world lock.
            m_spareContacts.clear();
            m_activeBodies->add(body);
        }
    }

    void CPhysicsSpace::applyChanges()
    {
        CCriticalSectionGuard guard(&m_lock);
        // Between steps the active list is empty; changes pending then (before queued ray casts) are
        // those of every body of the space.
        const bool inStep = !m_activeBodies->isEmpty();
        const std::uint64_t count = inStep ? m_activeBodies->getSize() : m_bodies->getSize();
        {
            PhysicsSpaceDetail::CBodyPassLock backend(getPhysics());
            for (std::uint64_t i = 0; i < count; ++i)
            {
                CPhysicsBody* body = inStep ? (*m_activeBodies)[i] : (*m_bodies)[static_cast<unsigned int>(i)];
                if (body != nullptr && body->m_changes.load() != 0)
                {
                    body->preStep();
                }
            }
        }
        for (std::uint64_t i = 0; i < m_joints->getSize(); ++i)
        {
            if (CPhysicsJoint* joint = (*m_joints)[static_cast<unsigned int>(i)])
            {
                joint->preStep();
            }
        }
    }

    void CPhysicsSpace::postStep()
    {
        CCriticalSectionGuard guard(&m_lock);
        {
            PhysicsSpaceDetail::CBodyPassLock backend(getPhysics());
            for (std::uint64_t i = 0; i < m_activeBodies->getSize(); ++i)
            {
                // Every body, changed or not: one moving on its own leaves its last change's bounds behind.
                CPhysicsBody* body = (*m_activeBodies)[i];
                body->postStep();
                body->_takeStepBounds();
            }
        }
        for (std::uint64_t i = 0; i < m_joints->getSize(); ++i)
        {
            if (CPhysicsJoint* joint = (*m_joints)[static_cast<unsigned int>(i)])
            {
                joint->postStep();
            }
        }
        m_activeBodies->clear();
    }

    void CPhysicsSpace::processRayCasts()
    {
        // The casts take the world lock, which comes before the space lock: taken here first, as the step
        // holds it, also when a space that goes serves its last rays.
        std::unique_lock<std::recursive_mutex> worldGuard;
        if (CPhysics* physics = getPhysics())
        {
            worldGuard = std::unique_lock<std::recursive_mutex>(*physics->getLock());
        }
        CCriticalSectionGuard guard(&m_lock);
        applyChanges();
        // Casts that the callbacks queue wait for the next boundary.
        CArray<SRayCastRequest> requests = std::move(*m_rayCasts);
        *m_rayCasts = CArray<SRayCastRequest>();
        std::uint64_t next = 0;
        try
        {
            for (; next < requests.getSize(); ++next)
            {
                SRayCastRequest& request = requests[next];
                CArray<SContact> hits;
                const std::uint32_t count = rayCast(request.origin, request.direction, request.exclusionList,
                                                    request.mode, request.length, hits, request.mask);
                request.callbackFunction(request.callbackContext, &request, count, &hits);
                delete request.exclusionList;
                request.exclusionList = nullptr;
            }
        }
        catch (...)
        {
            for (; next < requests.getSize(); ++next)
            {
                delete requests[next].exclusionList;
            }
            throw;
        }
    }

    void CPhysicsSpace::queueRayCast(const SVec3DD& origin, const SVec3DD& direction,
                                     CArray<CRefPtr<CPhysicsBody>>* exclusionList, TRayCastMode mode, double length,
                                     const SRayCastCallback& cb, void* userData, std::uint32_t mask)
    {
        ORVANE_ASSERT(cb.isValid());
        if (!cb.isValid())
        {
            return;
        }
        SRayCastRequest request;
        request.userData = userData;
        request.origin = origin;
        request.direction = direction;
        request.mode = mode;
        request.length = length;
        request.callbackContext = cb.context;
        request.callbackFunction = cb.function;
        request.mask = mask;
        CCriticalSectionGuard guard(&m_lock);
        if (exclusionList != nullptr)
        {
            request.exclusionList = new CArray<CRefPtr<CPhysicsBody>>(*exclusionList);
        }
        m_rayCasts->add(request);
    }

    CPhysics* CPhysicsSpace::getPhysics()
    {
        return static_cast<CPhysics*>(getManager());
    }

    void CPhysicsSpace::addBody(CPhysicsBody* body)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (body->m_space != nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Body already has a space");
        }
        body->m_spaceId = m_bodies->add(body);
        body->m_space = this;
    }

    void CPhysicsSpace::removeBody(CPhysicsBody* body)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (body->m_space != this)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Body's space mismatch");
        }
        if (body->m_spaceId == 0xFFFFFFFFu)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid body space ID");
        }
        m_bodies->set(body->m_spaceId, nullptr);
        if (body->m_node != nullptr)
        {
            m_tree->remove(body);
        }
        body->_onLeaveSpace();
        m_bodies->free(body->m_spaceId);
        body->m_space = nullptr;
        body->m_spaceId = 0xFFFFFFFFu;
    }

    void CPhysicsSpace::addJoint(CPhysicsJoint* joint)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (joint->m_space != nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Joint already has a space");
        }
        joint->m_spaceId = m_joints->add(joint);
        joint->m_space = this;
    }

    void CPhysicsSpace::removeJoint(CPhysicsJoint* joint)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (joint->m_space != this)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Joint's space mismatch");
        }
        if (joint->m_spaceId == 0xFFFFFFFFu)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid joint space ID");
        }
        m_joints->set(joint->m_spaceId, nullptr);
        joint->_onLeaveSpace();
        m_joints->free(joint->m_spaceId);
        joint->m_space = nullptr;
        joint->m_spaceId = 0xFFFFFFFFu;
    }

    std::uint64_t CPhysicsSpace::getQueuedRayCastCount()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_rayCasts->getSize();
    }
} // namespace Orvane::Engine
