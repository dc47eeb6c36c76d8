#pragma once

#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"

namespace Orvane::Engine
{
    class CODETriMesh;

    // The ODE back end's collision-mesh instance: it can fetch the shared triangle data of itself.
    class CODECollisionMeshInstance : public CPhysicsCollisionMeshInstance
    {
    public:
        // Throws CInvalidArgumentException for a mesh without indices.
        CODECollisionMeshInstance(CCollisionMesh* mesh, double scale);
        ~CODECollisionMeshInstance() override;

        // Takes the triangle data from the world when it has none yet.
        void prepare() override;

        CODETriMesh* getTriMesh() const { return m_triMesh; }

    private:
        CODETriMesh* m_triMesh = nullptr;
    };
} // namespace Orvane::Engine
