/*
 * Builds the geometry of mesh bodies from tri meshes shared through the physics world. A body
 * fetches its tri mesh when its geometry is made, holds it while the geometry lives and releases
 * it after the geometry is destroyed. The plain mesh body gets its geometry from preStep, inside
 * the space's ODE space; the streaming one gets it from prepare, outside any. A failed fetch
 * leaves the body without geometry.
 */
#include "IKernel/Debugging/CLog.h"
#include "IODEPhysics/Bodies/CODEMeshBody.h"
#include "IODEPhysics/Bodies/CODEStreamingMeshBody.h"
#include "IODEPhysics/Bodies/CODETriMesh.h"
#include "IODEPhysics/CODEPhysics.h"

namespace Orvane::Engine
{
    namespace ODEMeshBodiesDetail
    {
        // Returning 1 tells ODE to accept the ray's hit on this triangle, so no hit is filtered
        // out.
        int acceptTriangle(dGeomID, dGeomID, int, dReal, dReal)
        {
            return 1;
        }

        // The shared tri mesh of the instance, or null (logged) when the world cannot build it: a throw
        // here would end the whole step.
        CODETriMesh* fetchTriMesh(CODESpace* space, CPhysicsCollisionMeshInstance* instance)
        {
            auto* physics = dynamic_cast<CODEPhysics*>(space->getPhysics());
            if (physics == nullptr)
            {
                logPrint("Error: mesh body in a space of another world\n");
                return nullptr;
            }
            try
            {
                return physics->getTriMesh(instance);
            }
            catch (const CException& e)
            {
                logPrint("Error: cannot build the collision mesh of a body: %s\n", e.getMessage().getBuffer());
                return nullptr;
            }
        }

        dGeomID makeGeometry(dSpaceID space, CODETriMesh* triMesh)
        {
            dGeomID geometry = dCreateTriMesh(space, triMesh->getODEData(), nullptr, nullptr, nullptr);
            dGeomTriMeshSetRayCallback(geometry, &acceptTriangle);
            return geometry;
        }

        // The pointer is cleared before the release, so a repeated call does nothing. The
        // destructors rely on this, as _destroyODEObjects has already come through here.
        void releaseTriMesh(CODETriMesh*& triMesh)
        {
            if (CODETriMesh* held = triMesh)
            {
                triMesh = nullptr;
                held->release();
            }
        }
    }

    CODEMeshBody::CODEMeshBody(CPhysics* physics, CPhysicsCollisionMeshInstance* instance, std::uint32_t flags)
        : CODEBody<CPhysicsMeshBody>(physics, instance, flags)
    {
    }

    CODEMeshBody::~CODEMeshBody()
    {
        // This cannot be left to the base destructor: by then virtual calls no longer reach this
        // class, so its _releaseKindObjects would not run. The geometry goes first because it uses
        // the tri mesh's data.
        _destroyODEObjects();
        ODEMeshBodiesDetail::releaseTriMesh(m_triMesh);
    }

    dGeomID CODEMeshBody::_createGeometry(CODESpace* space)
    {
        if (m_triMesh == nullptr)
        {
            m_triMesh = ODEMeshBodiesDetail::fetchTriMesh(space, m_instance.get());
        }
        return m_triMesh != nullptr ? ODEMeshBodiesDetail::makeGeometry(space->getODESpace(), m_triMesh) : nullptr;
    }

    void CODEMeshBody::_setMassShape(dMass& mass, dReal total)
    {
        // Bounds from -1, 0, -2 to 1, 3, 2 give a box with edges 2, 3 and 4.
        const SBox3DD& bounds = m_localBounds;
        dMassSetBoxTotal(&mass, total, bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y,
                         bounds.max.z - bounds.min.z);
    }

    void CODEMeshBody::_releaseKindObjects()
    {
        ODEMeshBodiesDetail::releaseTriMesh(m_triMesh);
    }

    void CODEMeshBody::updateTriMeshData()
    {
        // Without a geometry there is nothing to redirect: makeGeometry takes the current data
        // when it runs.
        if (m_handles.geometry != nullptr && m_triMesh != nullptr)
        {
            dGeomTriMeshSetData(m_handles.geometry, m_triMesh->getODEData());
        }
    }

    CODEStreamingMeshBody::CODEStreamingMeshBody(CPhysics* physics, CPhysicsCollisionMeshInstance* instance,
                                                 std::uint32_t flags)
        : CODEBody<CPhysicsStreamingMeshBody>(physics, instance, flags)
    {
    }

    CODEStreamingMeshBody::~CODEStreamingMeshBody()
    {
        // As in CODEMeshBody, the geometry must go while this class's overrides still apply, and
        // before the tri mesh it uses.
        _destroyODEObjects();
        ODEMeshBodiesDetail::releaseTriMesh(m_triMesh);
    }

    void CODEStreamingMeshBody::prepare()
    {
        if (m_handles.geometry != nullptr)
        {
            return;
        }
        auto* space = dynamic_cast<CODESpace*>(m_space);
        if (space == nullptr || m_mesh == nullptr)
        {
            return;
        }
        _checkInTask();
        // Same order as in preStep, back-end lock before body lock; the opposite order could
        // deadlock against a running step.
        CCriticalSectionGuard backendGuard(space->getBackendLock());
        IODEPhysics::prepareThread();
        CCriticalSectionGuard guard(&m_lock);
        // Another thread may have made the geometry between the first check and the locks.
        if (m_handles.geometry != nullptr)
        {
            return;
        }
        dGeomID geometry = _createGeometry(space);
        // The failure is already logged, and as no geometry is stored, the next prepare tries
        // again.
        if (geometry == nullptr)
        {
            return;
        }
        _adoptGeometry(space, geometry);
        // The geometry must be adopted by now: preStep pushes the pose into it and takes the
        // back-end lock a second time, which the recursive mutex allows.
        preStep();
        // Marks pose and velocities as changed again, so the next preStep pushes them whatever
        // this one did to the flags.
        m_changes |= PHYSICS_CHANGE_POSITION | PHYSICS_CHANGE_ROTATION | PHYSICS_CHANGE_LINEAR_VELOCITY |
                     PHYSICS_CHANGE_ANGULAR_VELOCITY;
    }

    void CODEStreamingMeshBody::setMass(float mass)
    {
        // Refused here, on the caller's thread: at the step it would end the step of every body.
        if (mass != 0.0f)
        {
            ORVANE_RAISE(CInternalErrorException, "ODE only supports static mesh bodies");
        }
        // Only zero gets this far; a NaN compares unequal to 0 and is refused too.
        CODEBody<CPhysicsStreamingMeshBody>::setMass(mass);
    }

    dGeomID CODEStreamingMeshBody::_createGeometry(CODESpace* space)
    {
        if (m_triMesh == nullptr)
        {
            m_triMesh = ODEMeshBodiesDetail::fetchTriMesh(space, m_mesh);
        }
        // In no ODE space: the space collides it with the bodies that come near.
        return m_triMesh != nullptr ? ODEMeshBodiesDetail::makeGeometry(nullptr, m_triMesh) : nullptr;
    }

    void CODEStreamingMeshBody::_releaseKindObjects()
    {
        ODEMeshBodiesDetail::releaseTriMesh(m_triMesh);
    }

    void CODEStreamingMeshBody::updateTriMeshData()
    {
        if (m_handles.geometry != nullptr && m_triMesh != nullptr)
        {
            dGeomTriMeshSetData(m_handles.geometry, m_triMesh->getODEData());
        }
    }
} // namespace Orvane::Engine
