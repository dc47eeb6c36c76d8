/*
 * Declares a sphere body that supplies only its shape and mass distribution; CODEBody calls both
 * hooks and handles locking, pushing and reading back.
 */
#pragma once

#include "IODEPhysics/Bodies/CODEBody.h"
#include "IPhysics/Bodies/CPhysicsSphereBody.h"

namespace Orvane::Engine
{
    class CODESphereBody : public CODEBody<CPhysicsSphereBody>
    {
    public:
        CODESphereBody(CPhysics* physics, float radius, std::uint32_t flags);

    protected:
        dGeomID _createGeometry(CODESpace* space) override;
        void _setMassShape(dMass& mass, dReal total) override;
    };
} // namespace Orvane::Engine
