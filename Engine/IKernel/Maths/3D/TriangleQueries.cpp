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
        // Whether the axis separates the three vertices (relative to the box centre) from the box. Inlined into
        // its thirteen calls: the box axes' constant components then fold into the products' operands.
        [[gnu::always_inline]] inline bool separatesTriangleFromBox(const SVec3DF& axis, const SVec3DF vertices[3], const SVec3DF& half)
        {
            const float a = axis.dot(vertices[0]);
            const float b = axis.dot(vertices[1]);
            const float c = axis.dot(vertices[2]);
            const float low = MMin(a, MMin(b, c));
            const float high = MMax(a, MMax(b, c));
            const float radius = half.x * MAbs(axis.x) + half.y * MAbs(axis.y) + half.z * MAbs(axis.z);
            return low > radius || high < -radius;
        }

#if defined(__SSE2__)
        // Every box axis crossed with the three edges at once, an edge per lane (the fourth lane unused): each
        // lane runs separatesTriangleFromBox's float operations in its order, the products by the axis's zero
        // component included, so that it answers as the one-axis test does for any value, not a number too.
        // minps and maxps pick as MMin and MMax do; clearing the sign bit gives MAbs up to the sign of a zero
        // or not-a-number, which no comparison reads.
        inline bool crossAxesSeparate(const SVec3DF edges[3], const SVec3DF vertices[3], const SVec3DF& half)
        {
            const __m128 sign = _mm_set1_ps(-0.0f);
            const __m128 zero = _mm_setzero_ps();
            const __m128 ex = _mm_setr_ps(edges[0].x, edges[1].x, edges[2].x, 0.0f);
            const __m128 ey = _mm_setr_ps(edges[0].y, edges[1].y, edges[2].y, 0.0f);
            const __m128 ez = _mm_setr_ps(edges[0].z, edges[1].z, edges[2].z, 0.0f);
            const __m128 hx = _mm_set1_ps(half.x);
            const __m128 hy = _mm_set1_ps(half.y);
            const __m128 hz = _mm_set1_ps(half.z);
            __m128 vx[3];
            __m128 vy[3];
            __m128 vz[3];
            for (int k = 0; k < 3; ++k)
            {
                vx[k] = _mm_set1_ps(vertices[k].x);
                vy[k] = _mm_set1_ps(vertices[k].y);
                vz[k] = _mm_set1_ps(vertices[k].z);
            }
            __m128 separated = zero;
            const auto separate = [&](__m128 ax, __m128 ay, __m128 az)
            {
                __m128 p[3];
                for (int k = 0; k < 3; ++k)
                {
                    p[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, vx[k]), _mm_mul_ps(ay, vy[k])), _mm_mul_ps(az, vz[k]));
                }
                const __m128 low = _mm_min_ps(p[0], _mm_min_ps(p[1], p[2]));
                const __m128 high = _mm_max_ps(p[0], _mm_max_ps(p[1], p[2]));
                const __m128 radius =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(hx, _mm_andnot_ps(sign, ax)), _mm_mul_ps(hy, _mm_andnot_ps(sign, ay))),
                               _mm_mul_ps(hz, _mm_andnot_ps(sign, az)));
                separated = _mm_or_ps(separated, _mm_or_ps(_mm_cmpgt_ps(low, radius),
                                                           _mm_cmplt_ps(high, _mm_xor_ps(radius, sign))));
            };
            // (0, -ez, ey), (ez, 0, -ex) and (-ey, ex, 0) of each edge.
            separate(zero, _mm_xor_ps(ez, sign), ey);
            separate(ez, zero, _mm_xor_ps(ex, sign));
            separate(_mm_xor_ps(ey, sign), ex, zero);
            return (_mm_movemask_ps(separated) & 7) != 0;
        }
#else
        inline bool crossAxesSeparate(const SVec3DF edges[3], const SVec3DF vertices[3], const SVec3DF& half)
        {
            for (int i = 0; i < 3; ++i)
            {
                const SVec3DF& e = edges[i];
                const SVec3DF axes[3] = {SVec3DF(0.0f, -e.z, e.y), SVec3DF(e.z, 0.0f, -e.x), SVec3DF(-e.y, e.x, 0.0f)};
                for (const SVec3DF& axis : axes)
                {
                    if (separatesTriangleFromBox(axis, vertices, half))
                    {
                        return true;
                    }
                }
            }
            return false;
        }
#endif
    } // namespace

    bool triangleBoxOverlap(const SVec3DF& boxCenter, const SVec3DF& half, const SVec3DF& p0, const SVec3DF& p1,
                            const SVec3DF& p2)
    {
        const SVec3DF vertices[3] = {p0 - boxCenter, p1 - boxCenter, p2 - boxCenter};
        const SVec3DF edges[3] = {vertices[1] - vertices[0], vertices[2] - vertices[1], vertices[0] - vertices[2]};

        // The box axes against the triangle's bounds first: the cheapest axes, and the ones that part most
        // triangles from a box that does not hold them. Every axis is tested alone, so the order never changes
        // the answer.
        const SVec3DF boxAxes[3] = {SVec3DF(1.0f, 0.0f, 0.0f), SVec3DF(0.0f, 1.0f, 0.0f), SVec3DF(0.0f, 0.0f, 1.0f)};
        for (const SVec3DF& axis : boxAxes)
        {
            if (separatesTriangleFromBox(axis, vertices, half))
            {
                return false;
            }
        }

        // The box axes crossed with the triangle edges.
        if (crossAxesSeparate(edges, vertices, half))
        {
            return false;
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
        // One lane per pair. min/max/compare of SSE answer as MMin, MMax and the scalar comparisons do, also for
        // not-a-number; clearing the sign bit matches MAbs up to the sign of a not-a-number, which no
        // comparison reads. With finite vertices a product by a zero component is a zero, and adding a zero
        // changes a sum at most in the sign of a zero result, which no comparison reads either: the axes'
        // zero components are left out.
        struct STriangleLanes4
        {
            __m128 v[3][3];
            __m128 half[3];
            __m128 separated;

            static __m128 _sign() { return _mm_set1_ps(-0.0f); }
            static __m128 _abs(__m128 value) { return _mm_andnot_ps(_sign(), value); }

            void _separate(__m128 a, __m128 b, __m128 c, __m128 radius)
            {
                const __m128 low = _mm_min_ps(a, _mm_min_ps(b, c));
                const __m128 high = _mm_max_ps(a, _mm_max_ps(b, c));
                separated = _mm_or_ps(separated, _mm_or_ps(_mm_cmpgt_ps(low, radius),
                                                           _mm_cmplt_ps(high, _mm_xor_ps(radius, _sign()))));
            }

            // The axis with components p along axis i and q along axis j (i < j), the third zero.
            void _separate2(int i, __m128 p, int j, __m128 q)
            {
                const auto project = [&](const __m128* vertex)
                { return _mm_add_ps(_mm_mul_ps(p, vertex[i]), _mm_mul_ps(q, vertex[j])); };
                const __m128 radius = _mm_add_ps(_mm_mul_ps(half[i], _abs(p)), _mm_mul_ps(half[j], _abs(q)));
                _separate(project(v[0]), project(v[1]), project(v[2]), radius);
            }
        };
    } // namespace

    std::uint32_t triangleBoxOverlap4(const STriangleBoxLanes4F& input)
    {
        STriangleLanes4 lanes;
        for (int axis = 0; axis < 3; ++axis)
        {
            const __m128 centre = _mm_load_ps(input.centre[axis]);
            lanes.half[axis] = _mm_load_ps(input.half[axis]);
            for (int corner = 0; corner < 3; ++corner)
            {
                lanes.v[corner][axis] = _mm_sub_ps(_mm_load_ps(input.corner[corner][axis]), centre);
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
        const __m128 sign = STriangleLanes4::_sign();
        lanes.separated = zero;
        // The box axes crossed with each edge: (0, -ez, ey), (ez, 0, -ex), (-ey, ex, 0).
        for (const __m128* e : edges)
        {
            lanes._separate2(1, _mm_xor_ps(e[2], sign), 2, e[1]);
            lanes._separate2(0, e[2], 2, _mm_xor_ps(e[0], sign));
            lanes._separate2(0, _mm_xor_ps(e[1], sign), 1, e[0]);
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            lanes._separate(lanes.v[0][axis], lanes.v[1][axis], lanes.v[2][axis], lanes.half[axis]);
        }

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
        const auto dot = [&](const __m128* corner)
        {
            return _mm_add_ps(_mm_add_ps(_mm_mul_ps(normal[0], corner[0]), _mm_mul_ps(normal[1], corner[1])),
                              _mm_mul_ps(normal[2], corner[2]));
        };
        const __m128 rejected = _mm_or_ps(lanes.separated, _mm_cmpgt_ps(dot(nearCorner), zero));
        const __m128 overlapping = _mm_andnot_ps(rejected, _mm_cmpge_ps(dot(farCorner), zero));
        return static_cast<std::uint32_t>(_mm_movemask_ps(overlapping));
    }
#else
    std::uint32_t triangleBoxOverlap4(const STriangleBoxLanes4F& input)
    {
        std::uint32_t result = 0;
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto point = [&](const float (*values)[4])
            { return SVec3DF(values[0][lane], values[1][lane], values[2][lane]); };
            result |= triangleBoxOverlap(point(input.centre), point(input.half), point(input.corner[0]),
                                         point(input.corner[1]), point(input.corner[2]))
                          ? (1u << lane)
                          : 0u;
        }
        return result;
    }
#endif
} // namespace Orvane::Engine
