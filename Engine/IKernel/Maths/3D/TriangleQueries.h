#pragma once

#include "IKernel/Maths/3D/SRay3DF.h"

#include <cstdint>

namespace Orvane::Engine
{
    float triangleArea(const SVec3DF& p0, const SVec3DF& p1, const SVec3DF& p2);

    // (t, u, v) of the ray's hit with the triangle, both faces counting: the hit point is
    // p0 + u·(p1 - p0) + v·(p2 - p0). Outside the triangle t is -1; t may also be negative for a hit
    // behind the origin, which callers reject. A ray parallel to the plane misses.
    SVec3DF intersectRayTriangle(const SVec3DF& p0, const SVec3DF& p1, const SVec3DF& p2, const SRay3DF& ray);

    // Separating-axis overlap test of a triangle and an axis-aligned box given by its centre and half
    // extents (Akenine-Möller, 2001).
    bool triangleBoxOverlap(const SVec3DF& boxCenter, const SVec3DF& boxHalfExtents, const SVec3DF& p0,
                            const SVec3DF& p1, const SVec3DF& p2);

    // Four triangle-box pairs side by side, one lane each: corner[k][axis][lane], centre[axis][lane] and
    // half[axis][lane].
    struct STriangleBoxLanes4F
    {
        alignas(16) float corner[3][3][4];
        alignas(16) float centre[3][4];
        alignas(16) float half[3][4];
    };

    // triangleBoxOverlap of four pairs at once; bit k answers for lane k. For finite corners, centres and half
    // extents every lane gives the one-pair test's answer bit for bit: it runs the same float operations in the
    // same order, leaving out only the test's products by a zero axis component, which add a zero there.
    std::uint32_t triangleBoxOverlap4(const STriangleBoxLanes4F& lanes);
} // namespace Orvane::Engine
