#pragma once

#include "IODEPhysics/Joints/CODEJoint.h"
#include "IPhysics/Joints/CPhysicsFixedJoint.h"

namespace Orvane::Engine
{
    class CODEFixedJoint : public CODEJoint<CPhysicsFixedJoint>
    {
    protected:
        dJointID _createODEJoint(dWorldID world) override
        {
            dJointID joint = dJointCreateFixed(world, nullptr);
            return joint;
        }
        // Fixes the bodies' relative pose as it is now.
        void _onAttachedODE() override { dJointSetFixed(m_odeJoint); }
    };
} // namespace Orvane::Engine
