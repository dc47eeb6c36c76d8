#pragma once

#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPhysicsBody;

    // How a ray cast keeps its hits.
    enum class TRayCastMode : std::int32_t
    {
        // Every contact with every accepted body.
        All = 0,
        // At most one contact per body.
        Any = 2,
        // Only the nearest hit.
        Closest = 3,
    };

    // One ray hit.
    struct SContact
    {
        double distance = 0.0;
        SVec3DD position = SVec3DD(0.0, 0.0, 0.0);
        SVec3DF normal;
        CRefPtr<CPhysicsBody> body;
        // Index in the source collision mesh, -1 when the hit is not on a triangle.
        std::int32_t triangle = -1;
        SVec2DF surfaceCoordinate;
    };
} // namespace Orvane::Engine
