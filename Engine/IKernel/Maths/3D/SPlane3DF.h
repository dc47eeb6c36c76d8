#pragma once

#include "IKernel/Maths/3D/SVec3DF.h"

namespace Orvane::Engine
{
    // The points p with dot(normal, p) + distance = 0; the positive side is where the sum is positive.
    // The normal need not have unit length: the signed distance is then scaled by its length.
    struct SPlane3DF
    {
        SVec3DF m_normal;
        float m_distance = 0.0f;

        constexpr SPlane3DF() = default;
        constexpr SPlane3DF(const SVec3DF& normal, float distance) : m_normal(normal), m_distance(distance) {}

        float distance(const SVec3DF& point) const { return m_normal.dot(point) + m_distance; }

        // The plane through the point with that normal.
        static SPlane3DF fromNormalAndPoint(const SVec3DF& normal, const SVec3DF& point)
        {
            return SPlane3DF(normal, -normal.dot(point));
        }
    };
} // namespace Orvane::Engine
