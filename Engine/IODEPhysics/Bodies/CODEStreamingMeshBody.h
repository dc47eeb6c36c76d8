#pragma once

#include "IODEPhysics/Bodies/CODEBody.h"
#include "IPhysics/Bodies/CPhysicsStreamingMeshBody.h"

namespace Orvane::Engine
{
    class CODETriMesh;

    // A streaming mesh body: its triangle-mesh geometry belongs to no ODE space and is made when a moving
    // body or a ray first comes near; the space collides it explicitly.
    class CODEStreamingMeshBody : public CODEBody<CPhysicsStreamingMeshBody>
    {
    public:
        CODEStreamingMeshBody(CPhysics* physics, CPhysicsCollisionMeshInstance* instance, std::uint32_t flags);
        ~CODEStreamingMeshBody() override;

        // Makes the geometry on first use.
        void prepare() override;
        // Only a mass of 0 is accepted: throws CInternalErrorException for any other, leaving the mass.
        void setMass(float mass) override;
        virtual void updateTriMeshData();
        CODETriMesh* getTriMesh() const { return m_triMesh; }

    protected:
        dGeomID _createGeometry(CODESpace* space) override;
        void _setMassShape(dMass&, dReal) override {}
        bool _createsGeometryInPreStep() const override { return false; }
        void _releaseKindObjects() override;

    private:
        CODETriMesh* m_triMesh = nullptr;
    };
} // namespace Orvane::Engine
