/*
 * Pairs a start point with a direction in single precision, neither checked nor normalised here.
 */
#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"

namespace Orvane::Engine
{
    struct SRay3DF
    {
        SVec3DF origin;
        SVec3DF direction;
    };
} // namespace Orvane::Engine
