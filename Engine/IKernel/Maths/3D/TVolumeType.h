/*
 * Numbers six kinds of volume explicitly, so reordering the lines changes no value.
 */
#pragma once

namespace Orvane::Engine
{
    enum class TVolumeType
    {
        Sphere = 0,
        Box = 1,
        Plane = 2,
        PerspectiveFrustum = 3,
        OrthoFrustum = 4,
        CustomFrustum = 5,
    };
} // namespace Orvane::Engine
