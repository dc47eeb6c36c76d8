#pragma once

#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CPool.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsMaterial.h"

namespace Orvane::Engine
{
    class CODETriMesh;

    // The ODE back end's surface material.
    class CODEPhysicsMaterial : public CPhysicsMaterial
    {
    };

    // The physics world over the Open Dynamics Engine: it starts and stops the library, makes the ODE
    // kinds of every physics object under the back-end lock, and caches the triangle data that mesh
    // bodies of one collision-mesh instance share.
    class CODEPhysics : public CPhysics
    {
    public:
        // Points the back-end lock at the module's. Throws CInvalidOperationException when the library
        // cannot start.
        CODEPhysics(float timeStep, float ttp);
        ~CODEPhysics() override;

        // Tri meshes have a pool and a list of their own; everything else is the world's.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyAll() override;

        CPhysicsSpace* _createSpace() override;
        CPhysicsBody* _createBoxBody(const SVec3DF& size, std::uint32_t flags) override;
        CPhysicsBody* _createSphereBody(float radius, std::uint32_t flags) override;
        CPhysicsCollisionMeshInstance* _createCollisionMeshInstance(CCollisionMesh* mesh, double scale) override;
        CPhysicsBody* _createMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags) override;
        CPhysicsBody* _createStreamingMeshBody(CPhysicsCollisionMeshInstance* instance, std::uint32_t flags) override;
        CPhysicsJoint* _createHingeJoint(const SVec3DD& anchor, const SVec3DF& axis) override;
        CPhysicsJoint* _createFixedJoint() override;
        CPhysicsMaterial* _createMaterial() override;

        // The shared triangle data of an instance, built on the first request; one reference for the
        // caller. The one asked for last stands first in the list. Throws CInvalidArgumentException for
        // an instance of another back end, or when the mesh has no usable triangle.
        virtual CODETriMesh* getTriMesh(CPhysicsCollisionMeshInstance* instance);

        const CPool<CODETriMesh*>& getTriMeshPool() const { return *m_triMeshPool; }
        const CArray<CODETriMesh*>& getTriMeshes() const { return *m_triMeshes; }

    private:
        CPool<CODETriMesh*>* m_triMeshPool = nullptr;
        CArray<CODETriMesh*>* m_triMeshes = nullptr;
    };
} // namespace Orvane::Engine
