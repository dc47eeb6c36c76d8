#include "IKernel/Maths/3D/TriangleQueries.h"

#include "IKernel/Maths/MathUtils.h"

namespace Orvane::Engine
{
    float triangleArea(const SVec3DF& p0, const SVec3DF& p1, const SVec3DF& p2)
    {
        return 0.5f * (p1 - p0).cross(p2 - p0).length();
    }

    SVec3DF intersectRayTriangle(const SVec3DF& p0, const SVec3DF& p1, const SVec3DF& p2, const SRay3DF& ray)
    {
        const SVec3DF e1 = p1 - p0;
        const SVec3DF e2 = p2 - p0;
        const SVec3DF s = ray.origin - p0;
        const SVec3DF n = e1.cross(e2);
        const SVec3DF q = s.cross(ray.direction);
        const float inverse = 1.0f / ray.direction.dot(n);
        const float u = -q.dot(e2) * inverse;
        const float v = q.dot(e1) * inverse;
        const float t = -n.dot(s) * inverse;
        if (u >= 0.0f && u <= 1.0f && v >= 0.0f && u + v <= 1.0f)
        {
            return SVec3DF(t, u, v);
        }
        return SVec3DF(-1.0f, u, v);
    }

    namespace
    {
        // Whether the axis separates the three vertices (relative to the box centre) from the box.
        bool separatesTriangleFromBox(const SVec3DF& axis, const SVec3DF vertices[3], const SVec3DF& half)
        {
            const float a = axis.dot(vertices[0]);
            const float b = axis.dot(vertices[1]);
            const float c = axis.dot(vertices[2]);
            const float low = MMin(a, MMin(b, c));
            const float high = MMax(a, MMax(b, c));
            const float radius = half.x * MAbs(axis.x) + half.y * MAbs(axis.y) + half.z * MAbs(axis.z);
            return low > radius || high < -radius;
        }
    } // namespace

    bool triangleBoxOverlap(const SVec3DF& boxCenter, const SVec3DF& half, const SVec3DF& p0, const SVec3DF& p1,
                            const SVec3DF& p2)
    {
        const SVec3DF vertices[3] = {p0 - boxCenter, p1 - boxCenter, p2 - boxCenter};
        const SVec3DF edges[3] = {vertices[1] - vertices[0], vertices[2] - vertices[1], vertices[0] - vertices[2]};

        // The box axes crossed with the triangle edges.
        for (const SVec3DF& e : edges)
        {
            const SVec3DF axes[3] = {SVec3DF(0.0f, -e.z, e.y), SVec3DF(e.z, 0.0f, -e.x), SVec3DF(-e.y, e.x, 0.0f)};
            for (const SVec3DF& axis : axes)
            {
                if (separatesTriangleFromBox(axis, vertices, half))
                {
                    return false;
                }
            }
        }

        // The box axes against the triangle's bounds.
        const SVec3DF boxAxes[3] = {SVec3DF(1.0f, 0.0f, 0.0f), SVec3DF(0.0f, 1.0f, 0.0f), SVec3DF(0.0f, 0.0f, 1.0f)};
        for (const SVec3DF& axis : boxAxes)
        {
            if (separatesTriangleFromBox(axis, vertices, half))
            {
                return false;
            }
        }

        // The triangle's plane against the box.
        const SVec3DF normal = edges[0].cross(edges[1]);
        const float n[3] = {normal.x, normal.y, normal.z};
        const float h[3] = {half.x, half.y, half.z};
        float nearValues[3];
        float farValues[3];
        for (int i = 0; i < 3; ++i)
        {
            nearValues[i] = n[i] > 0.0f ? -h[i] : h[i];
            farValues[i] = n[i] > 0.0f ? h[i] : -h[i];
        }
        const SVec3DF nearCorner = SVec3DF(nearValues[0], nearValues[1], nearValues[2]) - vertices[0];
        const SVec3DF farCorner = SVec3DF(farValues[0], farValues[1], farValues[2]) - vertices[0];
        if (normal.dot(nearCorner) > 0.0f)
        {
            return false;
        }
        return normal.dot(farCorner) >= 0.0f;
    }
} // namespace Orvane::Engine
