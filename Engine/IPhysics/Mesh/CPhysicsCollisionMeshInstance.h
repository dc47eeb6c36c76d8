#pragma once

#include "IKernel/Maths/3D/SBox3DD.h"
#include "IKernel/Maths/3D/SSphere3DD.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IPhysics/Mesh/CCollisionMesh.h"

namespace Orvane::Engine
{
    // A collision mesh at a uniform scale, shared by the mesh bodies that use it; the world is its
    // manager and keeps one instance per mesh and scale.
    class CPhysicsCollisionMeshInstance : public CManaged
    {
    public:
        CPhysicsCollisionMeshInstance(CCollisionMesh* mesh, double scale);
        ~CPhysicsCollisionMeshInstance() override = default;
        CPhysicsCollisionMeshInstance(const CPhysicsCollisionMeshInstance&) = delete;
        CPhysicsCollisionMeshInstance& operator=(const CPhysicsCollisionMeshInstance&) = delete;

        // The mesh's bounds (recomputed first when dirty) times the scale.
        virtual SBox3DD getBounds();
        virtual SSphere3DD getBoundingSphere();
        // Back ends fetch their triangle data here.
        virtual void prepare() {}

        double getScale() const { return m_scale; }
        CCollisionMesh* getMesh() const { return m_mesh.get(); }

    protected:
        CRefPtr<CCollisionMesh> m_mesh;
        double m_scale;
    };
} // namespace Orvane::Engine
