/*
 * Builds a KD-tree over indexed triangles and finds the closest hit of a ray in it. build() must
 * run before rayCast() can find anything; it gathers the bounds, puts all indices in one root leaf
 * and lets split() divide that. rayCast() clips the ray to the bounds, then walks the nodes with a
 * small stack of its own, near side first, so that an early hit rules out the subtrees behind it.
 */
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/TriangleQueries.h"
#include "IKernel/Maths/MathUtils.h"
#include "IKernel/Resources/Trees/KDTree/CKDNode.h"

namespace Orvane::Engine
{
    namespace
    {
        constexpr float KDEmptyExtent = 1e11f;

        // Any axis other than 0 or 1 reads z, LeafAxis included, so callers test isLeaf() first.
        inline float kdTreeAxis(const SVec3DF& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

        // A subtree still to visit, with the stretch of the ray, tmin to tmax, that lies in it.
        struct SKDStackEntry
        {
            const CKDNode* node;
            float tmin;
            float tmax;
        };
    }

    CKDTree::CKDTree(const CArray<SVec3DF>& points, const CArray<unsigned int>& indices)
        : m_points(points), m_indices(indices),
          m_bounds(SVec3DF(KDEmptyExtent, KDEmptyExtent, KDEmptyExtent),
                   SVec3DF(-KDEmptyExtent, -KDEmptyExtent, -KDEmptyExtent))
    {
    }

    CKDTree::~CKDTree()
    {
        m_root = nullptr;
        m_nodes.clear();
    }

    void CKDTree::build(float splitCost, std::uint32_t trianglesPerLeaf, float splitStep)
    {
        // The nodes belong to m_nodes, so the root pointer is dropped before they are freed. This
        // also lets build() run again on the same tree.
        m_root = nullptr;
        m_nodes.clear();
        m_splitCost = splitCost;
        m_trianglesPerLeaf = trianglesPerLeaf;
        m_splitStep = splitStep;

        // Inside out, so that the first point replaces both corners. Only points named by an index
        // count.
        m_bounds = SBox3DF(SVec3DF(KDEmptyExtent, KDEmptyExtent, KDEmptyExtent),
                           SVec3DF(-KDEmptyExtent, -KDEmptyExtent, -KDEmptyExtent));
        for (std::uint64_t i = 0; i < m_indices.getSize(); ++i)
        {
            const SVec3DF& p = m_points[m_indices[i]];
            m_bounds.min = SVec3DF(MMin(m_bounds.min.x, p.x), MMin(m_bounds.min.y, p.y), MMin(m_bounds.min.z, p.z));
            m_bounds.max = SVec3DF(MMax(m_bounds.max.x, p.x), MMax(m_bounds.max.y, p.y), MMax(m_bounds.max.z, p.z));
        }

        m_root = m_nodes.create();
        // Node assignment is deleted; the cast assigns the index list alone and leaves the node's
        // links as they are.
        static_cast<CArray<unsigned int>&>(*m_root) = m_indices;
        m_root->split(*this, m_bounds, 0);
    }

    bool CKDTree::rayCast(const SRay3DF& ray, SKDTreeHit& hit) const
    {
        float entry = 0.0f;
        float exit = 0.0f;
        // The negated test also turns away a NaN exit. On this path hit is left untouched.
        if (m_root == nullptr || !m_bounds.intersectRay(ray, entry, exit) || !(exit >= 0.0f))
        {
            return false;
        }

        // Hits at 1e9 or farther are ignored; after a miss, hit.t keeps this value.
        hit.t = 1e9f;
        bool found = false;
        SKDStackEntry stack[StackSize];
        int count = 0;
        stack[count++] = {m_root, MMax(entry, 0.0f), exit};

        while (count > 0)
        {
            SKDStackEntry& top = stack[count - 1];
            if (top.tmin > hit.t)
            {
                --count;
                continue;
            }
            const CKDNode* node = top.node;
            if (node->isLeaf())
            {
                const unsigned int* list = node->getData();
                const std::uint64_t n = node->getSize();
                // Written as i + 2 < n because n - 2 would wrap for an empty leaf. An incomplete
                // last triple is skipped.
                for (std::uint64_t i = 0; i + 2 < n; i += 3)
                {
                    ++m_triangleTests;
                    const SVec3DF tuv =
                        intersectRayTriangle(m_points[list[i]], m_points[list[i + 1]], m_points[list[i + 2]], ray);
                    // A negative distance counts as a miss, and of two equal hits the first one
                    // stays.
                    if (tuv.x >= 0.0f && tuv.x < hit.t)
                    {
                        hit.t = tuv.x;
                        hit.indices[0] = list[i];
                        hit.indices[1] = list[i + 1];
                        hit.indices[2] = list[i + 2];
                        hit.u = tuv.y;
                        hit.v = tuv.z;
                        found = true;
                    }
                }
                --count;
                continue;
            }

            const int axis = node->m_axis;
            // -0 counts as +0, so that a ray parallel to the plane keeps to its origin's side.
            const float raw = kdTreeAxis(ray.direction, axis);
            const float d = raw == 0.0f ? 0.0f : raw;
            // With d = 0 this is +infinity for an origin below the plane (left child only) and
            // -infinity above it (right child only). An origin on the plane gives NaN, which fails
            // the test below and leads right.
            const float ts = (node->m_splitPosition - kdTreeAxis(ray.origin, axis)) / d;
            const CKDNode* nearNode = d >= 0.0f ? node->m_left : node->m_right;
            const CKDNode* farNode = d >= 0.0f ? node->m_right : node->m_left;
            // Copied because top is overwritten below while both values are still needed.
            const float tmin = top.tmin;
            const float tmax = top.tmax;
            if (tmin < ts)
            {
                if (tmax <= ts)
                {
                    top = {nearNode, tmin, tmax};
                }
                else
                {
                    // The build bounds the depth, so the stack cannot fill; should it, the far side
                    // is skipped rather than writing past the stack.
                    const bool roomOnStack = count < StackSize;
                    ORVANE_ASSERT(roomOnStack);
                    if (roomOnStack)
                    {
                        // The near side goes on top to be visited first. With tmin 2, tmax 10 and
                        // ts 5, near gets 2 to 5 and far 5 to 10; a hit at 4 then discards far,
                        // since 5 > 4.
                        top = {farNode, ts, tmax};
                        stack[count++] = {nearNode, tmin, ts};
                    }
                    else
                    {
                        top = {nearNode, tmin, ts};
                    }
                }
            }
            else
            {
                // The plane is crossed before this stretch begins, or lies behind the origin, so
                // only the far side remains.
                top = {farNode, tmin, tmax};
            }
        }
        return found;
    }
} // namespace Orvane::Engine
