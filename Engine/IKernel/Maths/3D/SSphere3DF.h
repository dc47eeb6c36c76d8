#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"

namespace Orvane::Engine
{
    // A sphere in single precision: the renderer's drawing argument.
    struct SSphere3DF
    {
        SVec3DF center;
        float radius = 0.0f;

        constexpr SSphere3DF() = default;
        constexpr SSphere3DF(const SVec3DF& center, float radius) : center(center), radius(radius) {}
    };
} // namespace Orvane::Engine
