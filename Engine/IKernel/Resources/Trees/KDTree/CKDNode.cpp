#include "IKernel/Resources/Trees/KDTree/CKDNode.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/TriangleQueries.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    namespace
    {
        inline float& kdAxis(SVec3DF& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
        inline float kdAxis(const SVec3DF& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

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

        // A node's triangles, read once per node: corners and, per axis, the lowest and highest coordinate.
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

            std::size_t size() const { return decidable.size(); }
        };

        STriangles kdReadTriangles(const CKDTree& tree, const CArray<unsigned int>& list)
        {
            const CArray<SVec3DF>& points = tree.getPoints();
            STriangles triangles;
            const std::uint64_t count = list.getSize() / 3;
            triangles.corners.reserve(count * 3);
            for (int axis = 0; axis < 3; ++axis)
            {
                triangles.low[axis].reserve(count);
                triangles.high[axis].reserve(count);
            }
            triangles.decidable.reserve(count);
            for (std::uint64_t i = 0; i + 2 < list.getSize(); i += 3)
            {
                const SVec3DF& a = points[list[i]];
                const SVec3DF& b = points[list[i + 1]];
                const SVec3DF& c = points[list[i + 2]];
                triangles.corners.push_back(a);
                triangles.corners.push_back(b);
                triangles.corners.push_back(c);
                bool decidable = true;
                for (int axis = 0; axis < 3; ++axis)
                {
                    const float va = kdAxis(a, axis);
                    const float vb = kdAxis(b, axis);
                    const float vc = kdAxis(c, axis);
                    const float low = std::fmin(va, std::fmin(vb, vc));
                    const float high = std::fmax(va, std::fmax(vb, vc));
                    triangles.low[axis].push_back(low);
                    triangles.high[axis].push_back(high);
                    const float extent = high - low;
                    decidable = decidable && std::fabs(va) <= C_MAX_COORDINATE && std::fabs(vb) <= C_MAX_COORDINATE &&
                                std::fabs(vc) <= C_MAX_COORDINATE && (extent == 0.0f || extent >= C_MIN_EXTENT);
                }
                triangles.decidable.push_back(decidable ? 1 : 0);
                const double e0x = double(b.x) - a.x, e0y = double(b.y) - a.y, e0z = double(b.z) - a.z;
                const double e1x = double(c.x) - b.x, e1y = double(c.y) - b.y, e1z = double(c.z) - b.z;
                const double e2x = double(a.x) - c.x, e2y = double(a.y) - c.y, e2z = double(a.z) - c.z;
                const double longest = std::sqrt(std::fmax(e0x * e0x + e0y * e0y + e0z * e0z,
                                                           std::fmax(e1x * e1x + e1y * e1y + e1z * e1z,
                                                                     e2x * e2x + e2y * e2y + e2z * e2z)));
                const double nx = e0y * e1z - e0z * e1y, ny = e0z * e1x - e0x * e1z, nz = e0x * e1y - e0y * e1x;
                triangles.longestEdge.push_back(static_cast<float>(longest));
                triangles.wellShaped.push_back(std::sqrt(nx * nx + ny * ny + nz * nz) >= 1e-3 * longest * longest ? 1 : 0);
            }
            return triangles;
        }

        // A box as the overlap test sees it: centre and half extents computed as the test's callers compute them.
        struct STestBox
        {
            explicit STestBox(const SBox3DF& box)
                : empty(box.isEmpty())
                , centre((box.min + box.max).scaled(0.5f))
                , half((box.max - box.min).scaled(0.5f))
            {
                // With a non-finite centre or half extent the test's products by zero are not zero.
                finite = std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z) &&
                         std::isfinite(half.x) && std::isfinite(half.y) && std::isfinite(half.z);
            }

            bool empty;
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
            return corner == 0 ||
                   (triangles.wellShaped[i] != 0 && smallestHalf >= 16.0f * triangles.longestEdge[i]);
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
                const float smallestHalf = std::fmin(box.half.x, std::fmin(box.half.y, box.half.z));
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
    } // namespace

    CKDNode::~CKDNode()
    {
        delete m_left;
        delete m_right;
    }

    void CKDNode::split(const CKDTree& tree, const SBox3DF& box, std::uint32_t depth)
    {
        const std::uint64_t n = getSize();
        if (n <= 3ull * tree.getTrianglesPerLeaf() || depth >= CKDTree::MaxDepth)
        {
            return;
        }
        const float leafCost = kdBoxArea(box) * static_cast<float>(n / 3);
        if (!(tree.getSplitStep() > 0.0f))
        {
            // No candidate plane: the node stays a leaf without reading its triangles.
            return;
        }
        // Below the minimum the float fraction would stop growing (or take forever to reach 1).
        const float step = MMax(tree.getSplitStep(), CKDTree::MinSplitStep);
        const STriangles triangles = kdReadTriangles(tree, *this);
        const std::size_t count = triangles.size();

        // Every candidate plane of one axis shares the node box's centre and half extents along the other two
        // axes, so each triangle is classified along those once per node; per plane only the split axis varies.
        const STestBox nodeBox(box);
        // Per triangle and axis, bit k: corner k lies inside the node box along that axis by the margin.
        std::vector<std::uint8_t> cornersInside[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            cornersInside[axis].resize(count);
            for (std::size_t i = 0; i < count && nodeBox.finite; ++i)
            {
                std::uint8_t bits = 0;
                for (int corner = 0; corner < 3; ++corner)
                {
                    if (kdInside(kdAxis(triangles.corners[i * 3 + corner], axis), kdAxis(nodeBox.centre, axis),
                                 kdAxis(nodeBox.half, axis)))
                    {
                        bits = static_cast<std::uint8_t>(bits | (1u << corner));
                    }
                }
                cornersInside[axis][i] = bits;
            }
        }
        std::vector<std::int8_t> classes[3];
        for (int axis = 0; axis < 3; ++axis)
        {
            classes[axis].resize(count);
            for (std::size_t i = 0; i < count; ++i)
            {
                classes[axis][i] = static_cast<std::int8_t>(
                    triangles.decidable[i] != 0 && nodeBox.finite ? kdAxisClass(triangles.low[axis][i], triangles.high[axis][i],
                                                              kdAxis(nodeBox.centre, axis), kdAxis(nodeBox.half, axis))
                                                : 0);
            }
        }
        // The triangles overlapping one side of a candidate plane: the same count as testing each of them.
        auto countSide = [&](const SBox3DF& side, int axis) -> std::uint32_t
        {
            const STestBox test(side);
            if (test.empty)
            {
                return 0;
            }
            const std::vector<std::int8_t>& first = classes[(axis + 1) % 3];
            const std::vector<std::int8_t>& second = classes[(axis + 2) % 3];
            const std::vector<float>& low = triangles.low[axis];
            const std::vector<float>& high = triangles.high[axis];
            const std::vector<std::uint8_t>& firstInside = cornersInside[(axis + 1) % 3];
            const std::vector<std::uint8_t>& secondInside = cornersInside[(axis + 2) % 3];
            const float centre = kdAxis(test.centre, axis);
            const float half = kdAxis(test.half, axis);
            const float smallestHalf = std::fmin(test.half.x, std::fmin(test.half.y, test.half.z));
            std::uint32_t overlapping = 0;
            for (std::size_t i = 0; i < count; ++i)
            {
                if (triangles.decidable[i] != 0 && test.finite)
                {
                    if (first[i] < 0 || second[i] < 0)
                    {
                        continue;
                    }
                    if (kdAxisClass(low[i], high[i], centre, half) < 0)
                    {
                        continue;
                    }
                    const std::uint8_t others = firstInside[i] & secondInside[i];
                    bool decided = false;
                    for (int corner = 0; corner < 3 && !decided; ++corner)
                    {
                        decided = (others & (1u << corner)) != 0 &&
                                  kdInside(kdAxis(triangles.corners[i * 3 + corner], axis), centre, half) &&
                                  kdCornerDecides(triangles, i, corner, smallestHalf);
                    }
                    if (decided)
                    {
                        ++overlapping;
                        continue;
                    }
                }
                overlapping += kdTestOverlap(triangles, i, test) ? 1 : 0;
            }
            return overlapping;
        };

        struct SCandidate
        {
            int axis;
            float plane;
            SBox3DF left;
            SBox3DF right;
            std::uint32_t inLeft;
            std::uint32_t inRight;
        };
        std::vector<SCandidate> candidates;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float lo = kdAxis(box.min, axis);
            const float hi = kdAxis(box.max, axis);
            for (float m = step; m < 0.9999f; m += step)
            {
                const float plane = lo + (hi - lo) * m;
                SCandidate candidate{axis, plane, box, box, 0, 0};
                kdAxis(candidate.left.max, axis) = plane;
                kdAxis(candidate.right.min, axis) = plane;
                candidates.push_back(candidate);
            }
        }
        for (SCandidate& candidate : candidates)
        {
            candidate.inLeft = countSide(candidate.left, candidate.axis);
            candidate.inRight = countSide(candidate.right, candidate.axis);
        }
        float bestCost = 1e21f;
        int bestAxis = -1;
        float bestPlane = 0.0f;
        for (const SCandidate& candidate : candidates)
        {
            const float cost = static_cast<float>(candidate.inLeft) * kdBoxArea(candidate.left) +
                               static_cast<float>(candidate.inRight) * kdBoxArea(candidate.right);
            if (cost < bestCost)
            {
                bestCost = cost;
                bestAxis = candidate.axis;
                bestPlane = candidate.plane;
            }
        }
        if (bestAxis < 0 || bestCost + tree.getSplitCost() >= leafCost)
        {
            return;
        }

        m_axis = static_cast<std::uint16_t>(bestAxis);
        m_splitPosition = bestPlane;
        SBox3DF left = box;
        SBox3DF right = box;
        kdAxis(left.max, bestAxis) = bestPlane;
        kdAxis(right.min, bestAxis) = bestPlane;
        kdAxis(left.min, bestAxis) -= 1e-6f;
        kdAxis(right.max, bestAxis) += 1e-6f;

        m_left = new CKDNode();
        m_right = new CKDNode();
        const STestBox leftTest(left);
        const STestBox rightTest(right);
        for (std::size_t t = 0; t < count; ++t)
        {
            const std::uint64_t i = t * 3;
            const bool inLeft = kdOverlaps(triangles, t, leftTest);
            const bool inRight = kdOverlaps(triangles, t, rightTest);
            CArray<unsigned int>& target = inLeft ? *m_left : *m_right;
            if (inLeft || inRight)
            {
                for (int k = 0; k < 3; ++k)
                {
                    target.add(get(i + k));
                }
                if (inLeft && inRight)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        m_right->add(get(i + k));
                    }
                }
            }
            else
            {
                const bool belongedToParent = kdOverlaps(triangles, t, nodeBox);
                ORVANE_ASSERT(belongedToParent);
            }
        }
        m_left->split(tree, left, depth + 1);
        m_right->split(tree, right, depth + 1);
        clear();
    }
} // namespace Orvane::Engine
