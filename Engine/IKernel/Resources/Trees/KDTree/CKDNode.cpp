#include "IKernel/Resources/Trees/KDTree/CKDNode.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/TriangleQueries.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"
#include "IKernel/System/CThreadPool.h"
#include "IKernel/System/LargePages.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Orvane::Engine
{
    namespace
    {
        inline float& kdAxis(SVec3DF& v, int axis)
        {
            return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
        }
        inline float kdAxis(const SVec3DF& v, int axis)
        {
            return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
        }

        // fmin and fmax as the C library answers them (the first value unless the second is smaller, or larger,
        // and the other value when one is not a number), inlined instead of called.
        template <typename T> inline T kdMin(T a, T b)
        {
            return (a < b || b != b) ? a : b;
        }
        template <typename T> inline T kdMax(T a, T b)
        {
            return (a > b || b != b) ? a : b;
        }

        // The next float above a finite float (bit steps: the library's nextafter is a call).
        inline float kdNextUp(float value)
        {
            if (value == 0.0f)
            {
                return std::numeric_limits<float>::denorm_min();
            }
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
            return std::bit_cast<float>(value > 0.0f ? bits + 1 : bits - 1);
        }

        // The smallest float at least, and the largest at most, a double.
        inline float kdFloatAtLeast(double value)
        {
            const float rounded = static_cast<float>(value);
            return double(rounded) < value ? kdNextUp(rounded) : rounded;
        }
        inline float kdFloatAtMost(double value)
        {
            const float rounded = static_cast<float>(value);
            return double(rounded) > value ? -kdNextUp(-rounded) : rounded;
        }

        float kdBoxArea(const SBox3DF& box)
        {
            const SVec3DF s = box.getSize();
            return 2.0f * (s.x * s.y + s.x * s.z + s.y * s.z);
        }

        // Whole-triangle-inside margins, as a fraction of the box's half extent: far above what float rounding in
        // the overlap test can move (a few units in the last place), so a triangle inside by that much overlaps
        // in the test as it does on paper. Boxes, triangles and coordinates outside the ranges below, where
        // underflow or overflow could break that, are always left to the test itself.
        constexpr float C_INSIDE_MARGIN = 1e-4f;
        constexpr float C_MIN_HALF = 1e-6f;
        constexpr float C_MIN_EXTENT = 1e-12f;
        constexpr float C_MAX_COORDINATE = 1e15f;

        // What the build needs of one triangle, worked out once per build.
        struct SKDTriangleInfo
        {
            SVec3DF corners[3];
            float low[3];
            float high[3];
            float longestEdge;
            double normalLength;
            // The largest coordinate's magnitude, and the longest edge cubed over twice the area (see kdDeepRanges).
            double largestCoordinate;
            double tilt;
            std::uint8_t decidable;
            std::uint8_t wellShaped;
        };

        // A node's triangles, gathered per node: corners and, per axis, the lowest and highest coordinate.
        // Kept from node to node of one build, so that its vectors are allocated once.
        struct STriangles
        {
            std::vector<SVec3DF> corners;
            std::vector<float> low[3];
            std::vector<float> high[3];
            // Finite, not too large, and each extent zero or not tiny: the shortcuts may decide.
            std::vector<std::uint8_t> decidable;
            // Longest edge, and whether the triangle is well shaped (area not tiny against that edge squared).
            std::vector<float> longestEdge;
            std::vector<std::uint8_t> wellShaped;
            // Twice the area, in double.
            std::vector<double> normalLength;
            std::vector<double> largestCoordinate;
            std::vector<double> tilt;
            // Per axis: the lowest candidate plane from which the box below it holds a point of the triangle
            // deep inside, and the highest up to which the box above it does (see kdDeepRanges). Planes are
            // floats, so the bounds are kept as the nearest floats outward: a plane compares with them as with
            // the exact bounds.
            std::vector<float> lowerFrom[3];
            std::vector<float> upperTo[3];

            std::size_t size() const { return m_count; }

            // The vectors only grow, so that a node after a larger one fills without clearing.
            void resize(std::size_t count)
            {
                m_count = count;
                if (count <= decidable.size())
                {
                    return;
                }
                corners.resize(count * 3);
                for (int axis = 0; axis < 3; ++axis)
                {
                    low[axis].resize(count);
                    high[axis].resize(count);
                    lowerFrom[axis].resize(count);
                    upperTo[axis].resize(count);
                }
                decidable.resize(count);
                longestEdge.resize(count);
                wellShaped.resize(count);
                normalLength.resize(count);
                largestCoordinate.resize(count);
                tilt.resize(count);
            }

        private:
            std::size_t m_count = 0;
        };

        // Every triangle of a list of vertex indices (three each; a trailing partial triangle is ignored).
        void kdPrepareTriangles(const CKDTree& tree, const unsigned int* list, std::uint64_t size,
                                std::vector<SKDTriangleInfo>& infos)
        {
            const CArray<SVec3DF>& points = tree.getPoints();
            infos.clear();
            infos.reserve(static_cast<std::size_t>(size / 3));
            for (std::uint64_t i = 0; i + 2 < size; i += 3)
            {
                SKDTriangleInfo info;
                const SVec3DF& a = points[list[i]];
                const SVec3DF& b = points[list[i + 1]];
                const SVec3DF& c = points[list[i + 2]];
                info.corners[0] = a;
                info.corners[1] = b;
                info.corners[2] = c;
                bool decidable = true;
                for (int axis = 0; axis < 3; ++axis)
                {
                    const float va = kdAxis(a, axis);
                    const float vb = kdAxis(b, axis);
                    const float vc = kdAxis(c, axis);
                    const float low = kdMin(va, kdMin(vb, vc));
                    const float high = kdMax(va, kdMax(vb, vc));
                    info.low[axis] = low;
                    info.high[axis] = high;
                    const float extent = high - low;
                    decidable = decidable && std::fabs(va) <= C_MAX_COORDINATE && std::fabs(vb) <= C_MAX_COORDINATE &&
                                std::fabs(vc) <= C_MAX_COORDINATE && (extent == 0.0f || extent >= C_MIN_EXTENT);
                }
                info.decidable = decidable ? 1 : 0;
                const double e0x = double(b.x) - a.x, e0y = double(b.y) - a.y, e0z = double(b.z) - a.z;
                const double e1x = double(c.x) - b.x, e1y = double(c.y) - b.y, e1z = double(c.z) - b.z;
                const double e2x = double(a.x) - c.x, e2y = double(a.y) - c.y, e2z = double(a.z) - c.z;
                const double longest = std::sqrt(
                    kdMax(e0x * e0x + e0y * e0y + e0z * e0z,
                              kdMax(e1x * e1x + e1y * e1y + e1z * e1z, e2x * e2x + e2y * e2y + e2z * e2z)));
                const double nx = e0y * e1z - e0z * e1y, ny = e0z * e1x - e0x * e1z, nz = e0x * e1y - e0y * e1x;
                const double normalLength = std::sqrt(nx * nx + ny * ny + nz * nz);
                info.longestEdge = static_cast<float>(longest);
                info.wellShaped = normalLength >= 1e-3 * longest * longest ? 1 : 0;
                info.normalLength = normalLength;
                info.largestCoordinate = 0.0;
                for (const SVec3DF& p : info.corners)
                {
                    info.largestCoordinate =
                        kdMax<double>(info.largestCoordinate, kdMax(std::fabs(p.x), kdMax(std::fabs(p.y), std::fabs(p.z))));
                }
                const double edge = info.longestEdge;
                info.tilt = edge * edge * edge / normalLength;
                infos.push_back(info);
            }
        }

        // The node's triangles, by their numbers in the build's list.
        void kdGatherTriangles(const std::vector<SKDTriangleInfo>& infos, const std::uint32_t* ids, std::size_t count,
                               STriangles& triangles)
        {
            triangles.resize(count);
            for (std::size_t i = 0; i < count; ++i)
            {
                const SKDTriangleInfo& info = infos[ids[i]];
                triangles.corners[i * 3] = info.corners[0];
                triangles.corners[i * 3 + 1] = info.corners[1];
                triangles.corners[i * 3 + 2] = info.corners[2];
                for (int axis = 0; axis < 3; ++axis)
                {
                    triangles.low[axis][i] = info.low[axis];
                    triangles.high[axis][i] = info.high[axis];
                }
                triangles.decidable[i] = info.decidable;
                triangles.longestEdge[i] = info.longestEdge;
                triangles.wellShaped[i] = info.wellShaped;
                triangles.normalLength[i] = info.normalLength;
                triangles.largestCoordinate[i] = info.largestCoordinate;
                triangles.tilt[i] = info.tilt;
            }
        }

        // A box as the overlap test sees it: centre and half extents computed as the test's callers compute them.
        struct STestBox
        {
            explicit STestBox(const SBox3DF& box)
                : empty(box.isEmpty()), centre((box.min + box.max).scaled(0.5f)), half((box.max - box.min).scaled(0.5f))
            {
                // With a non-finite centre or half extent the test's products by zero are not zero.
                finite = std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z) &&
                         std::isfinite(half.x) && std::isfinite(half.y) && std::isfinite(half.z);
            }

            // The box of a node with one axis's bounds replaced (a candidate's side box), as the constructor above
            // would compute it: the other axes keep the node's centre and half extents; whether those are finite
            // is given.
            STestBox(const STestBox& node, const SBox3DF& side, int axis, bool otherAxesFinite)
                : empty(side.isEmpty()), centre(node.centre), half(node.half)
            {
                const float low = kdAxis(side.min, axis);
                const float high = kdAxis(side.max, axis);
                kdAxis(centre, axis) = (low + high) * 0.5f;
                kdAxis(half, axis) = (high - low) * 0.5f;
                finite = otherAxesFinite && std::isfinite(kdAxis(centre, axis)) && std::isfinite(kdAxis(half, axis));
            }

            STestBox() = default;

            bool empty = true;
            bool finite = false;
            SVec3DF centre;
            SVec3DF half;
        };

        // One axis of the overlap test for triangle i: -1 when the test's own box-axis check along this axis
        // separates them (computed as the test computes it: the rounding of corner minus centre keeps the order
        // of the corners, so the lowest and highest coordinates give the test's lowest and highest values),
        // 1 when the triangle lies inside the box along this axis by the margin, 0 otherwise.
        inline int kdAxisClass(float low, float high, float centre, float half)
        {
            const float from = low - centre;
            const float to = high - centre;
            if (from > half || to < -half)
            {
                return -1;
            }
            const float margin = half * C_INSIDE_MARGIN;
            return half >= C_MIN_HALF && from >= -half + margin && to <= half - margin ? 1 : 0;
        }

        // Whether a translated coordinate lies inside the box's half extent by the margin.
        inline bool kdInside(float coordinate, float centre, float half)
        {
            const float at = coordinate - centre;
            const float margin = half * C_INSIDE_MARGIN;
            return half >= C_MIN_HALF && at >= -half + margin && at <= half - margin;
        }

        // A corner inside the box by the margin along every axis lies inside its projection on every axis the
        // test tries, with room for float rounding; the triangle's plane test measures from the first corner,
        // so another corner serves only when the box is large against a well-shaped triangle.
        inline bool kdCornerDecides(const STriangles& triangles, std::size_t i, int corner, float smallestHalf)
        {
            return corner == 0 || (triangles.wellShaped[i] != 0 && smallestHalf >= 16.0f * triangles.longestEdge[i]);
        }

        bool kdTestOverlap(const STriangles& triangles, std::size_t i, const STestBox& box)
        {
            return triangleBoxOverlap(box.centre, box.half, triangles.corners[i * 3], triangles.corners[i * 3 + 1],
                                      triangles.corners[i * 3 + 2]);
        }

        // The overlap test's answer, from the shortcuts where they decide: any separating axis makes the test
        // answer false, and a triangle inside the box by the margin along every axis passes all its checks.
        bool kdOverlaps(const STriangles& triangles, std::size_t i, const STestBox& box)
        {
            if (box.empty)
            {
                return false;
            }
            if (triangles.decidable[i] != 0 && box.finite)
            {
                for (int axis = 0; axis < 3; ++axis)
                {
                    if (kdAxisClass(triangles.low[axis][i], triangles.high[axis][i], kdAxis(box.centre, axis),
                                    kdAxis(box.half, axis)) < 0)
                    {
                        return false;
                    }
                }
                const float smallestHalf = kdMin(box.half.x, kdMin(box.half.y, box.half.z));
                for (int corner = 0; corner < 3; ++corner)
                {
                    const SVec3DF& p = triangles.corners[i * 3 + corner];
                    if (kdInside(p.x, box.centre.x, box.half.x) && kdInside(p.y, box.centre.y, box.half.y) &&
                        kdInside(p.z, box.centre.z, box.half.z) && kdCornerDecides(triangles, i, corner, smallestHalf))
                    {
                        return true;
                    }
                }
            }
            return kdTestOverlap(triangles, i, box);
        }

        // Clips a convex polygon to the side of an axis plane where the coordinate is at least (keepAbove) or
        // at most the bound; returns the new vertex count (a triangle clipped to a box has at most nine).
        // -1, with nothing written, when the whole polygon lies on the kept side: clipping would copy it unchanged.
        template <bool keepAbove>
        int kdClipPolygon(const double (*in)[3], int count, double (*out)[3], int axis, double bound)
        {
            // Signed distances to the plane, positive on the kept side.
            double distance[9];
            bool kept = true;
            for (int i = 0; i < count; ++i)
            {
                distance[i] = keepAbove ? in[i][axis] - bound : bound - in[i][axis];
                kept = kept && distance[i] >= 0.0;
            }
            if (kept)
            {
                return -1;
            }
            int written = 0;
            for (int i = 0; i < count; ++i)
            {
                const int next = i + 1 < count ? i + 1 : 0;
                const double* from = in[i];
                const double* to = in[next];
                const double df = distance[i];
                const double dt = distance[next];
                if (df >= 0.0)
                {
                    out[written][0] = from[0];
                    out[written][1] = from[1];
                    out[written][2] = from[2];
                    ++written;
                }
                if ((df >= 0.0) != (dt >= 0.0))
                {
                    const double t = df / (df - dt);
                    for (int k = 0; k < 3; ++k)
                    {
                        out[written][k] = from[k] + (to[k] - from[k]) * t;
                    }
                    out[written][axis] = bound;
                    ++written;
                }
            }
            return written;
        }

        // For each triangle, where a point of it lies deep inside a candidate side box, so that the overlap test
        // certainly answers yes without running. The test's every check (box axes, box axes crossed with the
        // edges, the triangle's plane measured from its first corner) rounds by a few float units of the
        // coordinates' size S, and its plane check by a few units of e^3 / |n| (e the longest edge, n the normal:
        // the rounded normal tilts, and the plane is measured from the first corner). A triangle point inside the
        // box by a margin far above both therefore passes every check. Such points of the node box lie in the
        // triangle clipped to the node box shrunk by the margin; the box below a plane holds one of them when the
        // plane is at least the margin above that clipped polygon's lowest coordinate along the plane's axis, and
        // the box above likewise. Triangles too thin, tiny or large for that bound keep the plain shortcuts.
        void kdDeepRanges(STriangles& triangles, const SBox3DF& box, bool boxFinite)
        {
            constexpr double floatUnit = 1.0 / 16777216.0;
            constexpr double marginUnits = 64.0;
            constexpr double maxCoordinate = 1e9;
            constexpr double minEdge = 1e-6;
            constexpr double minThinness = 1.0 / 16384.0;
            const float none = std::numeric_limits<float>::infinity();
            const double boxLow[3] = {box.min.x, box.min.y, box.min.z};
            const double boxHigh[3] = {box.max.x, box.max.y, box.max.z};
            double boxSize = 0.0;
            for (int axis = 0; axis < 3; ++axis)
            {
                boxSize = kdMax(boxSize, kdMax(std::fabs(boxLow[axis]), std::fabs(boxHigh[axis])));
            }
            const std::size_t count = triangles.size();
            for (int axis = 0; axis < 3; ++axis)
            {
                std::fill_n(triangles.lowerFrom[axis].begin(), count, none);
                std::fill_n(triangles.upperTo[axis].begin(), count, -none);
            }
            if (!boxFinite || !(boxSize <= maxCoordinate))
            {
                return;
            }
            for (std::size_t i = 0; i < count; ++i)
            {
                if (triangles.decidable[i] == 0)
                {
                    continue;
                }
                // The largest of the box's and the corners' coordinate magnitudes; the corners' part and the edge
                // term are the triangle's own, worked out once per build.
                const double size = kdMax<double>(boxSize, triangles.largestCoordinate[i]);
                const double edge = triangles.longestEdge[i];
                const double normal = triangles.normalLength[i];
                if (!(size <= maxCoordinate) || !(edge >= minEdge) || !(normal >= minThinness * size * edge))
                {
                    continue;
                }
                const double margin = marginUnits * floatUnit * (size + triangles.tilt[i]);
                // The node box shrunk by the margin; a triangle inside it along every axis is its own clip.
                double shrunkLow[3];
                double shrunkHigh[3];
                bool degenerate = false;
                bool inside = true;
                for (int axis = 0; axis < 3; ++axis)
                {
                    shrunkLow[axis] = boxLow[axis] + margin;
                    shrunkHigh[axis] = boxHigh[axis] - margin;
                    degenerate = degenerate || !(shrunkLow[axis] <= shrunkHigh[axis]);
                    inside = inside && triangles.low[axis][i] >= shrunkLow[axis] &&
                             triangles.high[axis][i] <= shrunkHigh[axis];
                }
                if (degenerate)
                {
                    continue;
                }
                if (inside)
                {
                    for (int axis = 0; axis < 3; ++axis)
                    {
                        triangles.lowerFrom[axis][i] = kdFloatAtLeast(double(triangles.low[axis][i]) + margin);
                        triangles.upperTo[axis][i] = kdFloatAtMost(double(triangles.high[axis][i]) - margin);
                    }
                    continue;
                }
                double polygon[2][9][3];
                for (int corner = 0; corner < 3; ++corner)
                {
                    const SVec3DF& p = triangles.corners[i * 3 + corner];
                    polygon[0][corner][0] = p.x;
                    polygon[0][corner][1] = p.y;
                    polygon[0][corner][2] = p.z;
                }
                int vertices = 3;
                int current = 0;
                for (int axis = 0; axis < 3 && vertices > 0; ++axis)
                {
                    const double low = shrunkLow[axis];
                    const double high = shrunkHigh[axis];
                    // The polygon lies within the triangle's bounds, so a side the triangle keeps needs no clip.
                    if (!(triangles.low[axis][i] >= low))
                    {
                        const int above =
                            kdClipPolygon<true>(polygon[current], vertices, polygon[1 - current], axis, low);
                        if (above >= 0)
                        {
                            vertices = above;
                            current = 1 - current;
                        }
                    }
                    if (vertices > 0 && !(triangles.high[axis][i] <= high))
                    {
                        const int below = kdClipPolygon<false>(polygon[current], vertices, polygon[1 - current], axis, high);
                        if (below >= 0)
                        {
                            vertices = below;
                            current = 1 - current;
                        }
                    }
                }
                if (vertices == 0)
                {
                    continue;
                }
                for (int axis = 0; axis < 3; ++axis)
                {
                    // Clipped coordinates are finite: plain min and max.
                    double lowest = polygon[current][0][axis];
                    double highest = lowest;
                    for (int v = 1; v < vertices; ++v)
                    {
                        lowest = std::min(lowest, polygon[current][v][axis]);
                        highest = std::max(highest, polygon[current][v][axis]);
                    }
                    triangles.lowerFrom[axis][i] = kdFloatAtLeast(lowest + margin);
                    triangles.upperTo[axis][i] = kdFloatAtMost(highest - margin);
                }
            }
        }
    } // namespace

    void CKDNodeBlocks::_reserve(std::size_t count)
    {
        if (!m_blocks.empty() && m_blocks.back().capacity - m_blocks.back().used >= count)
        {
            return;
        }
        // Blocks double from a few nodes, so that small trees stay small, up to large pages: a tree of a
        // million nodes is filled with a few dozen page faults.
        constexpr std::size_t largeBlock = C_LARGE_PAGE_SIZE / sizeof(CKDNode);
        const std::size_t grown = m_blocks.empty() ? 16 : std::min(m_blocks.back().capacity * 2, largeBlock);
        const std::size_t capacity = std::max(grown, count);
        if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(CKDNode))
        {
            throw std::bad_alloc();
        }
        m_blocks.reserve(m_blocks.size() + 1);
        void* memory = capacity >= largeBlock ? allocateLargePages(capacity * sizeof(CKDNode))
                                              : std::malloc(capacity * sizeof(CKDNode));
        if (memory == nullptr)
        {
            throw std::bad_alloc();
        }
        m_blocks.push_back(SBlock{static_cast<CKDNode*>(memory), capacity, 0});
    }

    CKDNode* CKDNodeBlocks::create()
    {
        return createRun(1);
    }

    CKDNode* CKDNodeBlocks::createRun(std::size_t count)
    {
        _reserve(count);
        SBlock& block = m_blocks.back();
        CKDNode* first = block.nodes + block.used;
        for (std::size_t i = 0; i < count; ++i)
        {
            new (block.nodes + block.used) CKDNode();
            ++block.used;
        }
        return first;
    }

    void CKDNodeBlocks::clear()
    {
        for (SBlock& block : m_blocks)
        {
            for (std::size_t i = 0; i < block.used; ++i)
            {
                block.nodes[i].~CKDNode();
            }
            std::free(block.nodes);
        }
        m_blocks.clear();
    }

    namespace
    {
        // The candidate planes of one axis, their side boxes and areas, and the side boxes' centre and half
        // extent along the axis laid out for the counts below (padded to whole groups of four).
        struct SKDAxisPlanes
        {
            std::vector<float> plane;
            std::vector<STestBox> lower;
            std::vector<STestBox> upper;
            std::vector<float> lowerArea;
            std::vector<float> upperArea;
            std::vector<float> lowerCentre;
            std::vector<float> lowerHalf;
            std::vector<float> upperCentre;
            std::vector<float> upperHalf;
            // The side boxes' smallest half extents.
            std::vector<float> lowerSmallest;
            std::vector<float> upperSmallest;
            // Starts (+1) and ends (-1) of runs of planes whose side box a triangle overlaps.
            std::vector<std::int32_t> lowerCounts;
            std::vector<std::int32_t> upperCounts;
            // All bits set for the planes, clear for the padding.
            std::vector<std::int32_t> valid;
            // Every side box non-empty and finite.
            bool regular = true;

            std::size_t size() const { return m_count; }

            // Room for count planes; the laid-out values are padded to whole groups of four for the counts, and
            // the padding is never counted.
            void setSize(std::size_t count)
            {
                regular = true;
                if (m_count == count && !valid.empty())
                {
                    // Every node of a build has as many planes: only the counts start again.
                    std::fill(lowerCounts.begin(), lowerCounts.end(), 0);
                    std::fill(upperCounts.begin(), upperCounts.end(), 0);
                    return;
                }
                const std::size_t padded = (count + 3) / 4 * 4;
                valid.assign(padded, 0);
                std::fill_n(valid.begin(), count, -1);
                m_count = count;
                plane.resize(padded);
                lower.resize(count);
                upper.resize(count);
                lowerArea.resize(count);
                upperArea.resize(count);
                lowerCentre.resize(padded);
                lowerHalf.resize(padded);
                upperCentre.resize(padded);
                upperHalf.resize(padded);
                lowerSmallest.resize(count);
                upperSmallest.resize(count);
                lowerCounts.assign(count + 1, 0);
                upperCounts.assign(count + 1, 0);
            }

            // The side boxes of the plane at the given height across the node box along the axis.
            void set(std::size_t k, float at, int axis, const STestBox& node, const SBox3DF& box, bool otherAxesFinite)
            {
                SBox3DF below = box;
                SBox3DF above = box;
                kdAxis(below.max, axis) = at;
                kdAxis(above.min, axis) = at;
                lower[k] = STestBox(node, below, axis, otherAxesFinite);
                upper[k] = STestBox(node, above, axis, otherAxesFinite);
                const STestBox& lowerTest = lower[k];
                const STestBox& upperTest = upper[k];
                plane[k] = at;
                lowerArea[k] = kdBoxArea(below);
                upperArea[k] = kdBoxArea(above);
                lowerCentre[k] = kdAxis(lowerTest.centre, axis);
                lowerHalf[k] = kdAxis(lowerTest.half, axis);
                upperCentre[k] = kdAxis(upperTest.centre, axis);
                upperHalf[k] = kdAxis(upperTest.half, axis);
                lowerSmallest[k] = kdMin(lowerTest.half.x, kdMin(lowerTest.half.y, lowerTest.half.z));
                upperSmallest[k] = kdMin(upperTest.half.x, kdMin(upperTest.half.y, upperTest.half.z));
                regular = regular && !lowerTest.empty && !upperTest.empty && lowerTest.finite && upperTest.finite;
            }

        private:
            std::size_t m_count = 0;
        };

        inline void kdAddRun(std::vector<std::int32_t>& counts, std::size_t k, bool overlapping)
        {
            if (overlapping)
            {
                counts[k] += 1;
                counts[k + 1] -= 1;
            }
        }

        // Where the four limits of one triangle along one axis fall among the planes, each the first plane from
        // which a condition holds that, once it holds, holds for every later plane (the count of planes
        // before it): the box below stops being separated from the triangle by the test's box-axis check along
        // this axis (lowerStart) and holds a deep point (lowerDeep); the box above holds one up to upperDeep and
        // is separated from upperEnd on.
        struct SKDLimits
        {
            std::size_t lowerStart;
            std::size_t lowerDeep;
            std::size_t upperDeep;
            std::size_t upperEnd;
        };

        SKDLimits kdLimits(const SKDAxisPlanes& planes, float low, float high, float lowerFrom, float upperTo)
        {
            const std::size_t count = planes.size();
            SKDLimits limits{0, 0, 0, 0};
#if defined(__SSE2__)
            // Counted four planes at a time, without branches: the planes where a condition fails come first.
            // Each compare gives -1 per lane where it holds; the sums are taken once at the end.
            const __m128 lowV = _mm_set1_ps(low);
            const __m128 highV = _mm_set1_ps(high);
            const __m128 sign = _mm_set1_ps(-0.0f);
            const __m128 lowerFromV = _mm_set1_ps(lowerFrom);
            const __m128 upperToV = _mm_set1_ps(upperTo);
            __m128i lowerSeparated = _mm_setzero_si128();
            __m128i lowerShallow = _mm_setzero_si128();
            __m128i upperShallow = _mm_setzero_si128();
            __m128i upperSeparated = _mm_setzero_si128();
            for (std::size_t k = 0; k < count; k += 4)
            {
                const __m128 valid = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&planes.valid[k])));
                const __m128 at = _mm_loadu_ps(&planes.plane[k]);
                const auto add = [&](__m128i& sum, __m128 condition)
                { sum = _mm_add_epi32(sum, _mm_castps_si128(_mm_and_ps(condition, valid))); };
                add(lowerSeparated, _mm_cmpgt_ps(_mm_sub_ps(lowV, _mm_loadu_ps(&planes.lowerCentre[k])),
                                                 _mm_loadu_ps(&planes.lowerHalf[k])));
                add(upperSeparated, _mm_cmplt_ps(_mm_sub_ps(highV, _mm_loadu_ps(&planes.upperCentre[k])),
                                                 _mm_xor_ps(_mm_loadu_ps(&planes.upperHalf[k]), sign)));
                add(lowerShallow, _mm_cmpnge_ps(at, lowerFromV));
                add(upperShallow, _mm_cmpngt_ps(at, upperToV));
            }
            // Lane sums of the four, side by side.
            const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(lowerSeparated, lowerShallow),
                                             _mm_unpackhi_epi32(lowerSeparated, lowerShallow));
            const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(upperShallow, upperSeparated),
                                             _mm_unpackhi_epi32(upperShallow, upperSeparated));
            alignas(16) std::int32_t sums[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(sums),
                            _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd)));
            limits.lowerStart = static_cast<std::size_t>(-sums[0]);
            limits.lowerDeep = static_cast<std::size_t>(-sums[1]);
            limits.upperDeep = static_cast<std::size_t>(-sums[2]);
            limits.upperEnd = count - static_cast<std::size_t>(-sums[3]);
#else
            for (std::size_t k = 0; k < count; ++k)
            {
                limits.lowerStart += low - planes.lowerCentre[k] > planes.lowerHalf[k] ? 1 : 0;
                limits.lowerDeep += planes.plane[k] >= lowerFrom ? 0 : 1;
                limits.upperDeep += planes.plane[k] > upperTo ? 0 : 1;
                limits.upperEnd += high - planes.upperCentre[k] < -planes.upperHalf[k] ? 0 : 1;
            }
#endif
            limits.lowerDeep = std::max(limits.lowerStart, limits.lowerDeep);
            limits.upperDeep = std::min(limits.upperEnd, limits.upperDeep);
            return limits;
        }

        // Overlap tests that the shortcuts leave open, run four triangle-box pairs at a time; each answer adds a
        // run of one plane to its counts.
        struct SKDExactQueue
        {
            STriangleBoxLanes4F lanes;
            std::vector<std::int32_t>* counts[4] = {};
            std::uint32_t planes[4] = {};
            int size = 0;

            void add(const SVec3DF* corners, const STestBox& box, std::vector<std::int32_t>& runs, std::size_t plane)
            {
                _fill(size, corners, box);
                counts[size] = &runs;
                planes[size] = static_cast<std::uint32_t>(plane);
                if (++size == 4)
                {
                    flush();
                }
            }

            void flush()
            {
                if (size == 0)
                {
                    return;
                }
                // Lanes past the end repeat the first pair; their answers are not read.
                for (int lane = size; lane < 4; ++lane)
                {
                    for (int axis = 0; axis < 3; ++axis)
                    {
                        for (auto& corner : lanes.corner)
                        {
                            corner[axis][lane] = corner[axis][0];
                        }
                        lanes.centre[axis][lane] = lanes.centre[axis][0];
                        lanes.half[axis][lane] = lanes.half[axis][0];
                    }
                }
                const std::uint32_t overlapping = triangleBoxOverlap4(lanes);
                for (int lane = 0; lane < size; ++lane)
                {
                    kdAddRun(*counts[lane], planes[lane], (overlapping & (1u << lane)) != 0);
                }
                size = 0;
            }

        private:
            void _fill(int lane, const SVec3DF* corners, const STestBox& box)
            {
                for (int corner = 0; corner < 3; ++corner)
                {
                    lanes.corner[corner][0][lane] = corners[corner].x;
                    lanes.corner[corner][1][lane] = corners[corner].y;
                    lanes.corner[corner][2][lane] = corners[corner].z;
                }
                lanes.centre[0][lane] = box.centre.x;
                lanes.centre[1][lane] = box.centre.y;
                lanes.centre[2][lane] = box.centre.z;
                lanes.half[0][lane] = box.half.x;
                lanes.half[1][lane] = box.half.y;
                lanes.half[2][lane] = box.half.z;
            }
        };

        // A subtree put aside for another thread: its root, box, depth and triangles.
        struct SKDSubtree
        {
            CKDNode* node;
            SBox3DF box;
            std::uint32_t depth;
            std::vector<std::uint32_t> triangles;
        };

        // What every thread of one build reads: the vertex indices of the list being split, what the build needs
        // of each of its triangles, and, while the top of a large tree is split, the subtrees put aside.
        struct SKDShared
        {
            CArray<unsigned int> indices;
            std::vector<SKDTriangleInfo> infos;
            // The candidate planes' fractions of a box's extent, the same for every node.
            std::vector<float> fractions;
            bool prepared = false;
            bool deferring = false;
            std::size_t deferBelow = 0;
            // The processors the build may use, read once.
            std::size_t processors = 1;
            std::vector<SKDSubtree> deferred;
        };

        // Where a builder takes its nodes from: the tree's blocks directly on one thread, runs of them taken
        // under a lock while several threads build.
        struct SKDNodeSource
        {
            CKDNodeBlocks* blocks;
            std::mutex* lock;
            CKDNode* next = nullptr;
            CKDNode* end = nullptr;

            CKDNode* take()
            {
                if (lock == nullptr)
                {
                    return blocks->create();
                }
                if (next == end)
                {
                    constexpr std::size_t run = 256;
                    const std::lock_guard<std::mutex> guard(*lock);
                    next = blocks->createRun(run);
                    end = next + run;
                }
                return next++;
            }
        };

        // Working storage of one builder, reused by every node it splits.
        struct SKDScratch
        {
            SKDShared* shared = nullptr;
            STriangles triangles;
            std::vector<std::uint8_t> cornersInside[3];
            std::vector<std::uint8_t> separatedAxes;
            std::vector<std::uint8_t> sides;
            // The triangle lists (numbers into infos) of the nodes on the current path, each node's children
            // above it.
            std::vector<std::uint32_t> lists;
            SKDAxisPlanes axes[3];
            SKDExactQueue exact;
        };

        // A node that stays a leaf takes its list from the build's stack of lists.
        void kdMakeLeaf(CKDNode& node, const SKDScratch& scratch, std::size_t first, std::size_t count, bool filled)
        {
            if (filled)
            {
                return;
            }
            node.reserve(count * 3);
            const unsigned int* indices = scratch.shared->indices.getData();
            for (std::size_t i = 0; i < count; ++i)
            {
                const std::size_t at = std::size_t(scratch.lists[first + i]) * 3;
                node.add(indices[at]);
                node.add(indices[at + 1]);
                node.add(indices[at + 2]);
            }
        }

        // Splits the node with n vertex indices whose triangles are scratch.lists[first, first + n / 3). The
        // lists of nodes still being split live on that stack, so only leaves allocate a list of their own; a
        // node whose own list already holds the indices (the one split is called on) is filled.
        void kdSplitNode(CKDNode& node, std::size_t first, std::uint64_t n, bool filled, const CKDTree& tree,
                         const SBox3DF& box, std::uint32_t depth, SKDScratch& scratch, SKDNodeSource& nodes)
        {
            const std::size_t count = static_cast<std::size_t>(n / 3);
            if (n <= 3ull * tree.getTrianglesPerLeaf() || depth >= CKDTree::MaxDepth)
            {
                return kdMakeLeaf(node, scratch, first, count, filled);
            }
            const float leafCost = kdBoxArea(box) * static_cast<float>(n / 3);
            if (!(tree.getSplitStep() > 0.0f))
            {
                // No candidate plane: the node stays a leaf without reading its triangles.
                return kdMakeLeaf(node, scratch, first, count, filled);
            }
            // Below the minimum the float fraction would stop growing (or take forever to reach 1).
            const float step = MMax(tree.getSplitStep(), CKDTree::MinSplitStep);
            SKDShared& shared = *scratch.shared;
            if (!shared.prepared)
            {
                kdPrepareTriangles(tree, shared.indices.getData(), shared.indices.getSize(), shared.infos);
                for (float m = step; m < 0.9999f; m += step)
                {
                    shared.fractions.push_back(m);
                }
                shared.prepared = true;
            }
            STriangles& triangles = scratch.triangles;
            kdGatherTriangles(shared.infos, scratch.lists.data() + first, count, triangles);
            // Every candidate plane of one axis shares the node box's centre and half extents along the other two
            // axes, so each triangle is classified along those once per node; per plane only the split axis varies.
            const STestBox nodeBox(box);
            kdDeepRanges(triangles, box, nodeBox.finite);
            // Per triangle and axis, bit k: corner k lies inside the node box along that axis by the margin; per
            // triangle, bit a: the overlap test's box-axis check along axis a separates it from the node box (and
            // so from every side box of a plane across another axis). Both only for a finite box, and the latter
            // only for decidable triangles.
            std::vector<std::uint8_t>* cornersInside = scratch.cornersInside;
            std::vector<std::uint8_t>& separatedAxes = scratch.separatedAxes;
            separatedAxes.assign(count, 0);
            for (int axis = 0; axis < 3; ++axis)
            {
                cornersInside[axis].assign(count, 0);
                if (!nodeBox.finite)
                {
                    continue;
                }
                const float centre = kdAxis(nodeBox.centre, axis);
                const float half = kdAxis(nodeBox.half, axis);
                const float* low = triangles.low[axis].data();
                const float* high = triangles.high[axis].data();
                for (std::size_t i = 0; i < count; ++i)
                {
                    const SVec3DF* corners = &triangles.corners[i * 3];
                    cornersInside[axis][i] = static_cast<std::uint8_t>(
                        (kdInside(kdAxis(corners[0], axis), centre, half) ? 1u : 0u) |
                        (kdInside(kdAxis(corners[1], axis), centre, half) ? 2u : 0u) |
                        (kdInside(kdAxis(corners[2], axis), centre, half) ? 4u : 0u));
                    if (triangles.decidable[i] != 0 && kdAxisClass(low[i], high[i], centre, half) < 0)
                    {
                        separatedAxes[i] = static_cast<std::uint8_t>(separatedAxes[i] | (1u << axis));
                    }
                }
            }
            // The two axes other than each axis, and their bits.
            constexpr int otherAxis[3][2] = {{1, 2}, {2, 0}, {0, 1}};
            constexpr std::uint8_t otherBits[3] = {6, 5, 3};
            // Whether triangle i overlaps one side box of a candidate plane: the overlap test's own answer.
            auto overlapsSide = [&](std::size_t i, const STestBox& test, int axis, bool below, float plane) -> bool
            {
                if (test.empty)
                {
                    return false;
                }
                if (triangles.decidable[i] != 0 && test.finite)
                {
                    if ((separatedAxes[i] & otherBits[axis]) != 0)
                    {
                        return false;
                    }
                    const float centre = kdAxis(test.centre, axis);
                    const float half = kdAxis(test.half, axis);
                    if (kdAxisClass(triangles.low[axis][i], triangles.high[axis][i], centre, half) < 0)
                    {
                        return false;
                    }
                    if (below ? plane >= triangles.lowerFrom[axis][i] : plane <= triangles.upperTo[axis][i])
                    {
                        return true;
                    }
                    const std::uint8_t others =
                        cornersInside[otherAxis[axis][0]][i] & cornersInside[otherAxis[axis][1]][i];
                    const float smallestHalf = kdMin(test.half.x, kdMin(test.half.y, test.half.z));
                    for (int corner = 0; corner < 3; ++corner)
                    {
                        if ((others & (1u << corner)) != 0 &&
                            kdInside(kdAxis(triangles.corners[i * 3 + corner], axis), centre, half) &&
                            kdCornerDecides(triangles, i, corner, smallestHalf))
                        {
                            return true;
                        }
                    }
                }
                return kdTestOverlap(triangles, i, test);
            };

            // Per axis, the side boxes of every candidate plane. The planes rise with the candidate, and with
            // them the side boxes' centres (rounded the same way, so never falling), while the box below grows
            // and the box above shrinks. So the test's box-axis check along the split axis separates a triangle
            // from the boxes below the first few planes only and from the boxes above the last few only, and the
            // deep-point limits hold from one plane on (below) or up to one (above). Only the planes between
            // those limits are looked at one by one, with the same checks as before.
            for (int axis = 0; axis < 3; ++axis)
            {
                SKDAxisPlanes& planes = scratch.axes[axis];
                planes.setSize(shared.fractions.size());
                bool otherAxesFinite = true;
                for (const int other : {(axis + 1) % 3, (axis + 2) % 3})
                {
                    otherAxesFinite = otherAxesFinite && std::isfinite(kdAxis(nodeBox.centre, other)) &&
                                      std::isfinite(kdAxis(nodeBox.half, other));
                }
                const float lo = kdAxis(box.min, axis);
                const float hi = kdAxis(box.max, axis);
                for (std::size_t k = 0; k < shared.fractions.size(); ++k)
                {
                    planes.set(k, lo + (hi - lo) * shared.fractions[k], axis, nodeBox, box, otherAxesFinite);
                }
            }

            // Each triangle's sides of every plane of the three axes; the overlap tests that the shortcuts leave
            // open are run four at a time (regular boxes and decidable triangles only: finite values, which the
            // four-pair test needs).
            SKDExactQueue& exact = scratch.exact;
            for (std::size_t i = 0; i < count; ++i)
            {
                for (int axis = 0; axis < 3; ++axis)
                {
                    SKDAxisPlanes& planes = scratch.axes[axis];
                    const std::size_t planeCount = planes.size();
                    if (!planes.regular || triangles.decidable[i] == 0)
                    {
                        for (std::size_t k = 0; k < planeCount; ++k)
                        {
                            const float plane = planes.plane[k];
                            kdAddRun(planes.lowerCounts, k, overlapsSide(i, planes.lower[k], axis, true, plane));
                            kdAddRun(planes.upperCounts, k, overlapsSide(i, planes.upper[k], axis, false, plane));
                        }
                        continue;
                    }
                    if ((separatedAxes[i] & otherBits[axis]) != 0)
                    {
                        continue;
                    }
                    const float low = triangles.low[axis][i];
                    const float high = triangles.high[axis][i];
                    const std::uint8_t others =
                        cornersInside[otherAxis[axis][0]][i] & cornersInside[otherAxis[axis][1]][i];
                    // One plane of a band between a separated and a deep limit, as overlapsSide decides it
                    // (regular boxes, a decidable triangle that the other axes do not separate, not deep).
                    const auto bandSide = [&](std::size_t k, const STestBox& test, float centre, float half,
                                              float smallestHalf, std::vector<std::int32_t>& counts)
                    {
                        if (kdAxisClass(low, high, centre, half) < 0)
                        {
                            return;
                        }
                        for (int corner = 0; corner < 3; ++corner)
                        {
                            if ((others & (1u << corner)) != 0 &&
                                kdInside(kdAxis(triangles.corners[i * 3 + corner], axis), centre, half) &&
                                kdCornerDecides(triangles, i, corner, smallestHalf))
                            {
                                kdAddRun(counts, k, true);
                                return;
                            }
                        }
                        exact.add(&triangles.corners[i * 3], test, counts, k);
                    };
                    const SKDLimits limits =
                        kdLimits(planes, low, high, triangles.lowerFrom[axis][i], triangles.upperTo[axis][i]);
                    // Below: separated while the triangle starts above the box; overlapping from the deep limit.
                    for (std::size_t k = limits.lowerStart; k < limits.lowerDeep; ++k)
                    {
                        bandSide(k, planes.lower[k], planes.lowerCentre[k], planes.lowerHalf[k], planes.lowerSmallest[k],
                                 planes.lowerCounts);
                    }
                    planes.lowerCounts[limits.lowerDeep] += 1;
                    planes.lowerCounts[planeCount] -= 1;
                    // Above: overlapping up to the deep limit; separated once the triangle ends below the box.
                    planes.upperCounts[0] += 1;
                    planes.upperCounts[limits.upperDeep] -= 1;
                    for (std::size_t k = limits.upperDeep; k < limits.upperEnd; ++k)
                    {
                        bandSide(k, planes.upper[k], planes.upperCentre[k], planes.upperHalf[k], planes.upperSmallest[k],
                                 planes.upperCounts);
                    }
                }
            }
            exact.flush();

            // The counts hold where runs of overlapping planes start and end: summed up, they give each side's
            // triangle count. The first of equal costs wins, in the order of the axes and the planes.
            float bestCost = 1e21f;
            int bestAxis = -1;
            float bestPlane = 0.0f;
            for (int axis = 0; axis < 3; ++axis)
            {
                const SKDAxisPlanes& planes = scratch.axes[axis];
                std::int32_t lowerRun = 0;
                std::int32_t upperRun = 0;
                for (std::size_t k = 0; k < planes.size(); ++k)
                {
                    lowerRun += planes.lowerCounts[k];
                    upperRun += planes.upperCounts[k];
                    const float cost = static_cast<float>(static_cast<std::uint32_t>(lowerRun)) * planes.lowerArea[k] +
                                       static_cast<float>(static_cast<std::uint32_t>(upperRun)) * planes.upperArea[k];
                    if (cost < bestCost)
                    {
                        bestCost = cost;
                        bestAxis = axis;
                        bestPlane = planes.plane[k];
                    }
                }
            }
            if (bestAxis < 0 || bestCost + tree.getSplitCost() >= leafCost)
            {
                return kdMakeLeaf(node, scratch, first, count, filled);
            }

            node.m_axis = static_cast<std::uint16_t>(bestAxis);
            node.m_splitPosition = bestPlane;
            SBox3DF left = box;
            SBox3DF right = box;
            kdAxis(left.max, bestAxis) = bestPlane;
            kdAxis(right.min, bestAxis) = bestPlane;
            kdAxis(left.min, bestAxis) -= 1e-6f;
            kdAxis(right.max, bestAxis) += 1e-6f;

            node.m_left = nodes.take();
            node.m_right = nodes.take();
            CKDNode* leftNode = node.m_left;
            CKDNode* rightNode = node.m_right;
            const STestBox leftTest(left);
            const STestBox rightTest(right);
            // Sides first, so that the children's lists are laid out at their final size.
            std::vector<std::uint8_t>& sides = scratch.sides;
            sides.resize(count);
            std::size_t leftCount = 0;
            std::size_t rightCount = 0;
            for (std::size_t t = 0; t < count; ++t)
            {
                // The children's boxes reach past the node box along the split axis only, so a point deep inside
                // a candidate side box is deep inside the child's too.
                const bool inLeft = (!leftTest.empty && bestPlane >= triangles.lowerFrom[bestAxis][t]) ||
                                    kdOverlaps(triangles, t, leftTest);
                const bool inRight = (!rightTest.empty && bestPlane <= triangles.upperTo[bestAxis][t]) ||
                                     kdOverlaps(triangles, t, rightTest);
                sides[t] = static_cast<std::uint8_t>((inLeft ? 1 : 0) | (inRight ? 2 : 0));
                leftCount += inLeft ? 1 : 0;
                rightCount += inRight ? 1 : 0;
                if (!inLeft && !inRight)
                {
                    const bool belongedToParent = kdOverlaps(triangles, t, nodeBox);
                    ORVANE_ASSERT(belongedToParent);
                }
            }
            // The children's lists go on the stack above this node's, left then right.
            std::vector<std::uint32_t>& lists = scratch.lists;
            const std::size_t leftFirst = lists.size();
            const std::size_t rightFirst = leftFirst + leftCount;
            lists.resize(rightFirst + rightCount);
            std::size_t leftAt = leftFirst;
            std::size_t rightAt = rightFirst;
            for (std::size_t t = 0; t < count; ++t)
            {
                const std::uint32_t id = lists[first + t];
                if ((sides[t] & 1u) != 0)
                {
                    lists[leftAt++] = id;
                }
                if ((sides[t] & 2u) != 0)
                {
                    lists[rightAt++] = id;
                }
            }
            if (filled)
            {
                // Inner nodes keep no triangles.
                static_cast<CArray<unsigned int>&>(node) = CArray<unsigned int>();
            }
            const auto splitChild = [&](CKDNode& child, std::size_t childFirst, std::size_t childCount,
                                        const SBox3DF& childBox)
            {
                if (shared.deferring && childCount < shared.deferBelow)
                {
                    shared.deferred.push_back(SKDSubtree{&child, childBox, depth + 1,
                                                         std::vector<std::uint32_t>(lists.begin() + childFirst,
                                                                                    lists.begin() + childFirst + childCount)});
                    return;
                }
                kdSplitNode(child, childFirst, childCount * 3, false, tree, childBox, depth + 1, scratch, nodes);
            };
            splitChild(*leftNode, leftFirst, leftCount, left);
            splitChild(*rightNode, rightFirst, rightCount, right);
            lists.resize(leftFirst);
        }

        // Splits the subtrees put aside on the thread pool, the calling thread taking its share; the largest go
        // first. Each subtree is split exactly as on one thread, so the tree is the same; its nodes come from the
        // tree's blocks in runs. The first failure of any subtree is raised here once all have ended.
        struct SKDSubtreeJobs
        {
            const CKDTree* tree = nullptr;
            SKDShared* shared = nullptr;
            CKDNodeBlocks* blocks = nullptr;
            std::vector<SKDSubtree> subtrees;
            std::atomic<std::size_t> next{0};
            std::mutex nodesLock;
            std::mutex doneLock;
            std::condition_variable doneSignal;
            std::size_t done = 0;
            std::exception_ptr failure;

            void work()
            {
                SKDScratch scratch;
                scratch.shared = shared;
                SKDNodeSource source{blocks, &nodesLock};
                for (std::size_t i = next.fetch_add(1); i < subtrees.size(); i = next.fetch_add(1))
                {
                    SKDSubtree& subtree = subtrees[i];
                    try
                    {
                        scratch.lists.assign(subtree.triangles.begin(), subtree.triangles.end());
                        kdSplitNode(*subtree.node, 0, subtree.triangles.size() * 3, false, *tree, subtree.box,
                                    subtree.depth, scratch, source);
                    }
                    catch (...)
                    {
                        const std::lock_guard<std::mutex> guard(doneLock);
                        if (!failure)
                        {
                            failure = std::current_exception();
                        }
                    }
                    const std::lock_guard<std::mutex> guard(doneLock);
                    if (++done == subtrees.size())
                    {
                        doneSignal.notify_all();
                    }
                }
            }
        };

        void kdSplitSubtrees(const CKDTree& tree, SKDShared& shared, CKDNodeBlocks& blocks)
        {
            // Pool threads that start after the last subtree was taken find nothing to do; they share the jobs,
            // so they may end after this call has returned.
            const auto jobs = std::make_shared<SKDSubtreeJobs>();
            jobs->tree = &tree;
            jobs->shared = &shared;
            jobs->blocks = &blocks;
            jobs->subtrees = std::move(shared.deferred);
            shared.deferred.clear();
            std::stable_sort(jobs->subtrees.begin(), jobs->subtrees.end(),
                             [](const SKDSubtree& a, const SKDSubtree& b)
                             { return a.triangles.size() > b.triangles.size(); });
            const std::size_t helpers = std::min(shared.processors - 1, jobs->subtrees.size() - 1);
            for (std::size_t i = 0; i < helpers; ++i)
            {
                if (!queueThreadPoolWork([jobs] { jobs->work(); }))
                {
                    break;
                }
            }
            jobs->work();
            std::unique_lock<std::mutex> lock(jobs->doneLock);
            jobs->doneSignal.wait(lock, [&] { return jobs->done == jobs->subtrees.size(); });
            if (jobs->failure)
            {
                std::rethrow_exception(jobs->failure);
            }
        }
    } // namespace

    void CKDNode::split(CKDTree& tree, const SBox3DF& box, std::uint32_t depth)
    {
        SKDShared shared;
        shared.indices = static_cast<const CArray<unsigned int>&>(*this);
        SKDScratch scratch;
        scratch.shared = &shared;
        const std::size_t count = static_cast<std::size_t>(getSize() / 3);
        scratch.lists.resize(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            scratch.lists[i] = static_cast<std::uint32_t>(i);
        }
        // Large trees split their top on this thread and put the subtrees below a share of the triangles aside
        // for the thread pool.
        constexpr std::size_t parallelFrom = 4096;
        shared.processors = getThreadPoolProcessorCount();
        shared.deferring = count >= parallelFrom && shared.processors > 1;
        shared.deferBelow = std::max<std::size_t>(count / 64, 1024);
        SKDNodeSource source{&tree.m_nodes, nullptr};
        kdSplitNode(*this, 0, getSize(), true, tree, box, depth, scratch, source);
        shared.deferring = false;
        if (!shared.deferred.empty())
        {
            kdSplitSubtrees(tree, shared, tree.m_nodes);
        }
    }
} // namespace Orvane::Engine
