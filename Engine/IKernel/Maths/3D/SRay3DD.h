#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"

namespace Orvane::Engine
{
    // The direction need not have unit length unless a query says so.
    struct SRay3DD
    {
        SVec3DD origin;
        SVec3DD direction;
    };
} // namespace Orvane::Engine
