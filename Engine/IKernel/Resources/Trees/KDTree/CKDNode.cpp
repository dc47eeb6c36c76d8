#include "IKernel/Resources/Trees/KDTree/CKDNode.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/TriangleQueries.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"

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

        bool kdTriangleOverlaps(const CKDTree& tree, const CArray<unsigned int>& list, std::uint64_t first,
                                const SVec3DF& centre, const SVec3DF& half)
        {
            const CArray<SVec3DF>& points = tree.getPoints();
            return triangleBoxOverlap(centre, half, points[list[first]], points[list[first + 1]],
                                      points[list[first + 2]]);
        }

        std::uint32_t kdCountOverlaps(const CKDTree& tree, const CArray<unsigned int>& list, const SBox3DF& box)
        {
            if (box.isEmpty())
            {
                return 0;
            }
            const SVec3DF centre = (box.min + box.max).scaled(0.5f);
            const SVec3DF half = (box.max - box.min).scaled(0.5f);
            std::uint32_t count = 0;
            for (std::uint64_t i = 0; i + 2 < list.getSize(); i += 3)
            {
                count += kdTriangleOverlaps(tree, list, i, centre, half) ? 1 : 0;
            }
            return count;
        }
    }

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
        // Below the minimum the float fraction would stop growing (or take forever to reach 1).
        const float step = MMax(tree.getSplitStep(), CKDTree::MinSplitStep);

        float bestCost = 1e21f;
        int bestAxis = -1;
        float bestPlane = 0.0f;
        if (tree.getSplitStep() > 0.0f)
        {
            for (int axis = 0; axis < 3; ++axis)
            {
                const float lo = kdAxis(box.min, axis);
                const float hi = kdAxis(box.max, axis);
                for (float m = step; m < 0.9999f; m += step)
                {
                    const float plane = lo + (hi - lo) * m;
                    SBox3DF left = box;
                    SBox3DF right = box;
                    kdAxis(left.max, axis) = plane;
                    kdAxis(right.min, axis) = plane;
                    const float cost = static_cast<float>(kdCountOverlaps(tree, *this, left)) * kdBoxArea(left) +
                                       static_cast<float>(kdCountOverlaps(tree, *this, right)) * kdBoxArea(right);
                    if (cost < bestCost)
                    {
                        bestCost = cost;
                        bestAxis = axis;
                        bestPlane = plane;
                    }
                }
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
        const SVec3DF leftCentre = (left.min + left.max).scaled(0.5f);
        const SVec3DF leftHalf = (left.max - left.min).scaled(0.5f);
        const SVec3DF rightCentre = (right.min + right.max).scaled(0.5f);
        const SVec3DF rightHalf = (right.max - right.min).scaled(0.5f);
        const SVec3DF boxCentre = (box.min + box.max).scaled(0.5f);
        const SVec3DF boxHalf = (box.max - box.min).scaled(0.5f);
        for (std::uint64_t i = 0; i + 2 < n; i += 3)
        {
            const bool inLeft = !left.isEmpty() && kdTriangleOverlaps(tree, *this, i, leftCentre, leftHalf);
            const bool inRight = !right.isEmpty() && kdTriangleOverlaps(tree, *this, i, rightCentre, rightHalf);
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
                const bool belongedToParent =
                    !box.isEmpty() && kdTriangleOverlaps(tree, *this, i, boxCentre, boxHalf);
                ORVANE_ASSERT(belongedToParent);
            }
        }
        m_left->split(tree, left, depth + 1);
        m_right->split(tree, right, depth + 1);
        clear();
    }
} // namespace Orvane::Engine
