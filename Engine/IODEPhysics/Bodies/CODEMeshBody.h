#pragma once

#include "IODEPhysics/Bodies/CODEBody.h"
#include "IPhysics/Bodies/CPhysicsMeshBody.h"

namespace Orvane::Engine
{
    class CODETriMesh;

    // A mesh body whose geometry is an ODE triangle mesh over the shared data of its instance.
    class CODEMeshBody : public CODEBody<CPhysicsMeshBody>
    {
    public:
        CODEMeshBody(CPhysics* physics, CPhysicsCollisionMeshInstance* instance, std::uint32_t flags);
        ~CODEMeshBody() override;

        // Points the geometry at the tri mesh's current data.
        virtual void updateTriMeshData();
        CODETriMesh* getTriMesh() const { return m_triMesh; }

    protected:
        dGeomID _createGeometry(CODESpace* space) override;
        // A box of the body's local bounds.
        void _setMassShape(dMass& mass, dReal total) override;
        void _releaseKindObjects() override;

    private:
        CODETriMesh* m_triMesh = nullptr;
    };
} // namespace Orvane::Engine
