#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"
#include "IPhysics/Joints/CPhysicsJoint.h"

namespace Orvane::Engine
{
    // A joint that lets its bodies turn about one axis through an anchor in world space.
    class CPhysicsHingeJoint : public CPhysicsJoint
    {
    public:
        CPhysicsHingeJoint(const SVec3DD& anchor, const SVec3DF& axis) : m_anchor(anchor), m_axis(axis) {}

        virtual void setAnchor(const SVec3DD& anchor);
        // Stored as given, without normalising.
        virtual void setAxis(const SVec3DF& axis);
        virtual SVec3DD getAnchor();
        virtual SVec3DF getAxis();

    protected:
        SVec3DD m_anchor;
        SVec3DF m_axis;
    };
} // namespace Orvane::Engine
