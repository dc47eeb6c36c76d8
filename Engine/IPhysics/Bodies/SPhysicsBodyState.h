#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"

namespace Orvane::Engine
{
    // One copy of a body's state; each body keeps five (previous, interpolated, current, latest,
    // back-end).
    struct SPhysicsBodyState
    {
        SVec3DD position = SVec3DD(0.0, 0.0, 0.0);
        // Upper 3x3 rotation, row vectors.
        SMatrix44F rotation;
        SVec3DD linearVelocity = SVec3DD(0.0, 0.0, 0.0);
        SVec3DD angularVelocity = SVec3DD(0.0, 0.0, 0.0);
    };
} // namespace Orvane::Engine
