/*
 * Runs the ODE side of a physics world: it holds the library for the world's lifetime, creates the
 * ODE objects and shares one triangle mesh among bodies with the same collision-mesh instance. Tri
 * meshes are kept twice, in a pool indexed by managed id for teardown and in a list searched by
 * source; add and remove must keep the two in step. The factory methods take the back-end lock
 * before constructing, since constructors such as the space's call ODE without locking it
 * themselves.
 */
#include "IODEPhysics/CODEPhysics.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IODEPhysics/Bodies/CODEBoxBody.h"
#include "IODEPhysics/Bodies/CODECollisionMeshInstance.h"
#include "IODEPhysics/Bodies/CODEMeshBody.h"
#include "IODEPhysics/Bodies/CODESphereBody.h"
#include "IODEPhysics/Bodies/CODEStreamingMeshBody.h"
#include "IODEPhysics/Bodies/CODETriMesh.h"
#include "IODEPhysics/CODESpace.h"
#include "IODEPhysics/IODEPhysics.h"
#include "IODEPhysics/Joints/CODEFixedJoint.h"
#include "IODEPhysics/Joints/CODEHingeJoint.h"

namespace Orvane::Engine
{
    CODEPhysics::CODEPhysics(float timeStep, float ttp) : CPhysics(timeStep, ttp)
    {
        // Has to come first: the guard on the next line already asks the world for this lock.
        setBackendLock(IODEPhysics::getBackendLock());
        CCriticalSectionGuard guard(getBackendLock());
        // Comes before the pool and list are allocated, so nothing is left behind if the library
        // cannot start.
        IODEPhysics::acquireLibrary();
        m_triMeshPool = new CPool<CODETriMesh*>();
        m_triMeshes = new CArray<CODETriMesh*>();
    }

    CODEPhysics::~CODEPhysics()
    {
        destroyAll();
        // Bodies and joints still queued go while the library is up; the world's own teardown finds none.
        _deletePendingObjects();
        CCriticalSectionGuard guard(getBackendLock());
        for (std::uint64_t i = 0; i < m_triMeshPool->getSize(); ++i)
        {
            // Slots emptied by remove hold null, for which delete does nothing. Tri meshes free
            // ODE data in their destructors, so they must go before the library is released.
            delete (*m_triMeshPool)[static_cast<unsigned int>(i)];
        }
        delete m_triMeshPool;
        delete m_triMeshes;
        m_triMeshPool = nullptr;
        m_triMeshes = nullptr;
        IODEPhysics::releaseLibrary();
    }

    std::uint32_t CODEPhysics::add(CManaged* object)
    {
        if (auto* triMesh = dynamic_cast<CODETriMesh*>(object))
        {
            CCriticalSectionGuard guard(getBackendLock());
            // Both containers change under one take of the lock, so another thread never finds the
            // mesh in just one of them.
            m_triMeshes->add(triMesh);
            return m_triMeshPool->add(triMesh);
        }
        return CPhysics::add(object);
    }

    void CODEPhysics::remove(CManaged* object)
    {
        if (auto* triMesh = dynamic_cast<CODETriMesh*>(object))
        {
            // The last reference may go on the step's thread while another thread looks meshes up.
            CCriticalSectionGuard guard(getBackendLock());
            m_triMeshes->removeElement(triMesh);
            const unsigned int id = triMesh->getManagedID();
            // The slot is emptied before it is freed, because destroyAll and the destructor walk
            // the whole pool and tell unused slots by null.
            m_triMeshPool->set(id, nullptr);
            m_triMeshPool->free(id);
            return;
        }
        CPhysics::remove(object);
    }

    void CODEPhysics::destroyAll()
    {
        // The world's part takes the back-end lock around each ODE call: objects leaving their spaces take
        // the space locks, which come before it.
        CPhysics::destroyAll();
        // Each tri mesh drops its ODE data under the back-end lock itself; its source goes outside it, as
        // a source's last release takes the world lock, which comes first.
        CArray<CRefPtr<CODETriMesh>> triMeshes;
        {
            CCriticalSectionGuard guard(getBackendLock());
            for (std::uint64_t i = 0; i < m_triMeshPool->getSize(); ++i)
            {
                if (CODETriMesh* triMesh = (*m_triMeshPool)[static_cast<unsigned int>(i)])
                {
                    // The counted pointers hold the meshes between leaving the lock and the loop
                    // below, where another thread could otherwise drop the last reference.
                    triMeshes.add(CRefPtr<CODETriMesh>(triMesh));
                }
            }
        }
        for (std::uint64_t i = 0; i < triMeshes.getSize(); ++i)
        {
            // Afterwards the mesh has no source, so getTriMesh can no longer match it.
            triMeshes[i]->_onDestroy();
        }
    }

    CPhysicsSpace* CODEPhysics::_createSpace()
    {
        CCriticalSectionGuard guard(getBackendLock());
        return new CODESpace(this);
    }

    CPhysicsBody* CODEPhysics::_createBoxBody(const SVec3DF& size, std::uint32_t flags)
    {
        CCriticalSectionGuard guard(getBackendLock());
        return new CODEBoxBody(this, size, flags);
    }

    CPhysicsBody* CODEPhysics::_createSphereBody(float radius, std::uint32_t flags)
    {
        CCriticalSectionGuard guard(getBackendLock());
        return new CODESphereBody(this, radius, flags);
    }

    CPhysicsCollisionMeshInstance* CODEPhysics::_createCollisionMeshInstance(CCollisionMesh* mesh, double scale)
    {
        CCriticalSectionGuard guard(getBackendLock());
        return new CODECollisionMeshInstance(mesh, scale);
    }

    CPhysicsBody* CODEPhysics::_createMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags)
    {
        CCriticalSectionGuard guard(getBackendLock());
        return new CODEMeshBody(this, instance, flags);
    }

    CPhysicsBody* CODEPhysics::_createStreamingMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags)
    {
        CCriticalSectionGuard guard(getBackendLock());
        return new CODEStreamingMeshBody(this, instance, flags);
    }

    CPhysicsJoint* CODEPhysics::_createHingeJoint(const SVec3DD& anchor, const SVec3DF& axis)
    {
        CCriticalSectionGuard guard(getBackendLock());
        const float length = axis.length();
        // Normalizes the axis: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero axis stays
        // zero instead of being divided by zero.
        const SVec3DF unit = length > 0.0f ? SVec3DF(axis.x / length, axis.y / length, axis.z / length)
                                           : SVec3DF(0.0f, 0.0f, 0.0f);
        return new CODEHingeJoint(anchor, unit);
    }

    CPhysicsJoint* CODEPhysics::_createFixedJoint()
    {
        CCriticalSectionGuard guard(getBackendLock());
        return new CODEFixedJoint();
    }

    CPhysicsMaterial* CODEPhysics::_createMaterial()
    {
        CCriticalSectionGuard guard(getBackendLock());
        return new CODEPhysicsMaterial();
    }

    // Looks the instance up by pointer and builds a mesh only on a miss. The lock is held
    // throughout, build included, so two threads asking for the same instance cannot both build
    // it.
    CODETriMesh* CODEPhysics::getTriMesh(CPhysicsCollisionMeshInstance* instance)
    {
        CCriticalSectionGuard guard(getBackendLock());
        auto* source = dynamic_cast<CODECollisionMeshInstance*>(instance);
        // The cast also yields null for a null instance, which is therefore refused in the same
        // way.
        if (source == nullptr)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Mesh instance was not created from ODE");
        }
        for (std::uint64_t i = 0; i < m_triMeshes->getSize(); ++i)
        {
            CODETriMesh* triMesh = (*m_triMeshes)[i];
            if (triMesh->getSource() != source)
            {
                continue;
            }
            triMesh->addRef();
            if (i != 0)
            {
                // Moves the hit to the front to shorten the next search: with {A, B, C}, asking
                // for C leaves {C, A, B}. Changing the list inside the loop is fine because the
                // method returns right after.
                m_triMeshes->removeAt(i);
                m_triMeshes->insertAt(0, triMesh);
            }
            return triMesh;
        }
        auto* triMesh = new CODETriMesh(this, source);
        try
        {
            triMesh->build();
        }
        catch (...)
        {
            // Gives up the creator's reference, the only one so far. The world has not been made
            // the manager yet, so a half-built mesh is not left for later callers.
            triMesh->release();
            throw;
        }
        triMesh->setManager(this);
        return triMesh;
    }
} // namespace Orvane::Engine
