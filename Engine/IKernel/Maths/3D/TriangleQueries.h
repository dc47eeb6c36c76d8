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

    // Four boxes side by side, one lane each: centre[axis][lane] and half[axis][lane].
    struct SBoxLanes4F
    {
        alignas(16) float centre[3][4];
        alignas(16) float half[3][4];
    };

    // triangleBoxOverlap of one triangle against four boxes at once; bit k answers for lane k. Every lane runs
    // the same float operations in the same order as the one-box test, so the answers are the same bit for bit.
    std::uint32_t triangleBoxOverlap4(const SBoxLanes4F& boxes, const SVec3DF& p0, const SVec3DF& p1,
                                      const SVec3DF& p2);
} // namespace Orvane::Engine
