#pragma once

#include "IPhysics/Joints/CPhysicsJoint.h"

namespace Orvane::Engine
{
    // A joint that keeps its bodies at the relative pose they had when it was attached.
    class CPhysicsFixedJoint : public CPhysicsJoint
    {
    };
} // namespace Orvane::Engine
