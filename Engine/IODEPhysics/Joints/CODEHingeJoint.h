#pragma once

#include "IODEPhysics/Joints/CODEJoint.h"
#include "IPhysics/Joints/CPhysicsHingeJoint.h"

namespace Orvane::Engine
{
    class CODEHingeJoint : public CODEJoint<CPhysicsHingeJoint>
    {
    public:
        CODEHingeJoint(const SVec3DD& anchor, const SVec3DF& axis) : CODEJoint<CPhysicsHingeJoint>(anchor, axis) {}

    protected:
        dJointID _createODEJoint(dWorldID world) override { return dJointCreateHinge(world, nullptr); }
        void _onAttachedODE() override { _setHinge(); }
        // A moved anchor or axis reaches ODE without re-attaching.
        void _applyChanges(std::uint32_t changes) override
        {
            if ((changes & PHYSICS_JOINT_CHANGE_HINGE) != 0)
            {
                _setHinge();
            }
        }

    private:
        void _setHinge()
        {
            dJointSetHingeAnchor(m_odeJoint, m_anchor.x, m_anchor.y, m_anchor.z);
            // ODE cannot normalise a zero axis; it keeps its last one.
            if (m_axis.length() > 0.0f)
            {
                dJointSetHingeAxis(m_odeJoint, m_axis.x, m_axis.y, m_axis.z);
            }
        }
    };
} // namespace Orvane::Engine
