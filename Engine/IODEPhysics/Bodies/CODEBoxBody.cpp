/*
 * Gives ODE a box with the body's full edge lengths, for collision and for mass alike.
 */
#include "IODEPhysics/Bodies/CODEBoxBody.h"

namespace Orvane::Engine
{
    CODEBoxBody::CODEBoxBody(CPhysics* physics, const SVec3DF& size, std::uint32_t flags)
        : CODEBody<CPhysicsBoxBody>(physics, size, flags)
    {
        // The bounds are centred on the origin: a size of 2, 4, 6 spans -1, -2, -3 to 1, 2, 3.
        const SVec3DD half(size.x * 0.5, size.y * 0.5, size.z * 0.5);
        _setLocalBounds(SBox3DD(SVec3DD(-half.x, -half.y, -half.z), half));
    }

    dGeomID CODEBoxBody::_createGeometry(CODESpace* space)
    {
        return dCreateBox(space->getODESpace(), m_size.x, m_size.y, m_size.z);
    }

    void CODEBoxBody::_setMassShape(dMass& mass, dReal total)
    {
        dMassSetBoxTotal(&mass, total, m_size.x, m_size.y, m_size.z);
    }
} // namespace Orvane::Engine
