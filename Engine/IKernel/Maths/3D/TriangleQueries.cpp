#include "IKernel/Maths/3D/TriangleQueries.h"

#include "IKernel/Maths/MathUtils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
    namespace
    {
        // One lane per box. min/max/compare of SSE answer as MMin, MMax and the scalar comparisons do, also for
        // not-a-number; clearing the sign bit matches MAbs up to the sign of a not-a-number, which no
        // comparison reads.
        struct STriangleLanes4
        {
            __m128 v[3][3];
            __m128 half[3];
            __m128 separated;

            static __m128 _sign() { return _mm_set1_ps(-0.0f); }
            static __m128 _abs(__m128 value) { return _mm_andnot_ps(_sign(), value); }
            static __m128 _dot(__m128 ax, __m128 ay, __m128 az, const __m128* vertex)
            {
                return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, vertex[0]), _mm_mul_ps(ay, vertex[1])),
                                  _mm_mul_ps(az, vertex[2]));
            }

            void _separate(__m128 ax, __m128 ay, __m128 az)
            {
                const __m128 a = _dot(ax, ay, az, v[0]);
                const __m128 b = _dot(ax, ay, az, v[1]);
                const __m128 c = _dot(ax, ay, az, v[2]);
                const __m128 low = _mm_min_ps(a, _mm_min_ps(b, c));
                const __m128 high = _mm_max_ps(a, _mm_max_ps(b, c));
                const __m128 radius =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(half[0], _abs(ax)), _mm_mul_ps(half[1], _abs(ay))),
                               _mm_mul_ps(half[2], _abs(az)));
                separated = _mm_or_ps(separated, _mm_or_ps(_mm_cmpgt_ps(low, radius),
                                                           _mm_cmplt_ps(high, _mm_xor_ps(radius, _sign()))));
            }
        };
    } // namespace

    std::uint32_t triangleBoxOverlap4(const SBoxLanes4F& boxes, const SVec3DF& p0, const SVec3DF& p1,
                                      const SVec3DF& p2)
    {
        STriangleLanes4 lanes;
        const SVec3DF* points[3] = {&p0, &p1, &p2};
        for (int axis = 0; axis < 3; ++axis)
        {
            const __m128 centre = _mm_load_ps(boxes.centre[axis]);
            lanes.half[axis] = _mm_load_ps(boxes.half[axis]);
            for (int corner = 0; corner < 3; ++corner)
            {
                const SVec3DF& p = *points[corner];
                const float coordinate = axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
                lanes.v[corner][axis] = _mm_sub_ps(_mm_set1_ps(coordinate), centre);
            }
        }
        __m128 edges[3][3];
        for (int axis = 0; axis < 3; ++axis)
        {
            edges[0][axis] = _mm_sub_ps(lanes.v[1][axis], lanes.v[0][axis]);
            edges[1][axis] = _mm_sub_ps(lanes.v[2][axis], lanes.v[1][axis]);
            edges[2][axis] = _mm_sub_ps(lanes.v[0][axis], lanes.v[2][axis]);
        }
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 sign = STriangleLanes4::_sign();
        lanes.separated = zero;
        for (const __m128* e : edges)
        {
            lanes._separate(zero, _mm_xor_ps(e[2], sign), e[1]);
            lanes._separate(e[2], zero, _mm_xor_ps(e[0], sign));
            lanes._separate(_mm_xor_ps(e[1], sign), e[0], zero);
        }
        lanes._separate(one, zero, zero);
        lanes._separate(zero, one, zero);
        lanes._separate(zero, zero, one);

        const __m128* e0 = edges[0];
        const __m128* e1 = edges[1];
        const __m128 normal[3] = {_mm_sub_ps(_mm_mul_ps(e0[1], e1[2]), _mm_mul_ps(e0[2], e1[1])),
                                  _mm_sub_ps(_mm_mul_ps(e0[2], e1[0]), _mm_mul_ps(e0[0], e1[2])),
                                  _mm_sub_ps(_mm_mul_ps(e0[0], e1[1]), _mm_mul_ps(e0[1], e1[0]))};
        __m128 nearCorner[3];
        __m128 farCorner[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            const __m128 positive = _mm_cmpgt_ps(normal[axis], zero);
            const __m128 h = lanes.half[axis];
            const __m128 minusH = _mm_xor_ps(h, sign);
            const __m128 nearValue = _mm_or_ps(_mm_and_ps(positive, minusH), _mm_andnot_ps(positive, h));
            const __m128 farValue = _mm_or_ps(_mm_and_ps(positive, h), _mm_andnot_ps(positive, minusH));
            nearCorner[axis] = _mm_sub_ps(nearValue, lanes.v[0][axis]);
            farCorner[axis] = _mm_sub_ps(farValue, lanes.v[0][axis]);
        }
        const __m128 nearDistance = STriangleLanes4::_dot(normal[0], normal[1], normal[2], nearCorner);
        const __m128 farDistance = STriangleLanes4::_dot(normal[0], normal[1], normal[2], farCorner);
        const __m128 rejected = _mm_or_ps(lanes.separated, _mm_cmpgt_ps(nearDistance, zero));
        const __m128 overlapping = _mm_andnot_ps(rejected, _mm_cmpge_ps(farDistance, zero));
        return static_cast<std::uint32_t>(_mm_movemask_ps(overlapping));
    }
#else
    std::uint32_t triangleBoxOverlap4(const SBoxLanes4F& boxes, const SVec3DF& p0, const SVec3DF& p1,
                                      const SVec3DF& p2)
    {
        std::uint32_t result = 0;
        for (int lane = 0; lane < 4; ++lane)
        {
            const SVec3DF centre(boxes.centre[0][lane], boxes.centre[1][lane], boxes.centre[2][lane]);
            const SVec3DF half(boxes.half[0][lane], boxes.half[1][lane], boxes.half[2][lane]);
            result |= triangleBoxOverlap(centre, half, p0, p1, p2) ? (1u << lane) : 0u;
        }
        return result;
    }
#endif
} // namespace Orvane::Engine
