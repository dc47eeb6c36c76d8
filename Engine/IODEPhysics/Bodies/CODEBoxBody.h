#pragma once

#include "IODEPhysics/Bodies/CODEBody.h"
#include "IPhysics/Bodies/CPhysicsBoxBody.h"

namespace Orvane::Engine
{
    class CODEBoxBody : public CODEBody<CPhysicsBoxBody>
    {
    public:
        // The size is the box's full edge lengths.
        CODEBoxBody(CPhysics* physics, const SVec3DF& size, std::uint32_t flags);

    protected:
        dGeomID _createGeometry(CODESpace* space) override;
        void _setMassShape(dMass& mass, dReal total) override;
    };
} // namespace Orvane::Engine
