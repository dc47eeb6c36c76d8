/*
 * Gives ODE a sphere of the body's radius, for collision and for mass alike.
 */
#include "IODEPhysics/Bodies/CODESphereBody.h"

namespace Orvane::Engine
{
    CODESphereBody::CODESphereBody(CPhysics* physics, float radius, std::uint32_t flags)
        : CODEBody<CPhysicsSphereBody>(physics, radius, flags)
    {
        // The bounds are the cube around the sphere: a radius of 0.5 spans -0.5 to 0.5 on each
        // axis.
        const double r = radius;
        _setLocalBounds(SBox3DD(SVec3DD(-r, -r, -r), SVec3DD(r, r, r)));
    }

    dGeomID CODESphereBody::_createGeometry(CODESpace* space)
    {
        return dCreateSphere(space->getODESpace(), m_radius);
    }

    void CODESphereBody::_setMassShape(dMass& mass, dReal total)
    {
        dMassSetSphereTotal(&mass, total, m_radius);
    }
} // namespace Orvane::Engine
