#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Maths/3D/SRay3DF.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Resources/Trees/KDTree/CKDNode.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    struct SKDTreeHit
    {
        // Distance along the ray in units of the direction's length.
        float t = 0.0f;
        // Vertex indices of the hit triangle, in its own order.
        std::uint32_t indices[3] = {0, 0, 0};
        // Barycentric weights of the second and third vertex.
        float u = 0.0f;
        float v = 0.0f;
    };

    // KD-tree over a triangle mesh for exact ray hits. Planes are chosen by a surface-area cost;
    // triangles straddling a plane go to both children.
    class CKDTree : public CReferenced
    {
    public:
        // Entries of the ray cast's traversal stack. The build stops splitting at MaxDepth so that a
        // cast never needs more (a cast uses at most depth + 1 entries).
        static constexpr int StackSize = 30;
        static constexpr std::uint32_t MaxDepth = StackSize - 2;

        // Split steps below this are raised to it: at most a thousand candidate planes per axis, and a
        // float fraction that still grows with every step.
        static constexpr float MinSplitStep = 1.0f / 1024.0f;

        CKDTree(const CArray<SVec3DF>& points, const CArray<unsigned int>& indices);
        ~CKDTree() override;

        // A non-positive or non-number split step gives no candidate planes: the root stays a leaf.
        void build(float splitCost, std::uint32_t trianglesPerLeaf, float splitStep);
        // Nearest hit at t >= 0; the hit record is left untouched when the bounds are missed.
        bool rayCast(const SRay3DF& ray, SKDTreeHit& hit) const;

        const CArray<SVec3DF>& getPoints() const { return m_points; }
        const CArray<unsigned int>& getIndices() const { return m_indices; }
        const CKDNode* getRoot() const { return m_root; }
        const SBox3DF& getBounds() const { return m_bounds; }
        float getSplitCost() const { return m_splitCost; }
        std::uint32_t getTrianglesPerLeaf() const { return m_trianglesPerLeaf; }
        float getSplitStep() const { return m_splitStep; }
        std::uint32_t getTriangleTests() const { return m_triangleTests; }

    private:
        friend class CKDNode;

        CArray<SVec3DF> m_points;
        CArray<unsigned int> m_indices;
        CKDNode* m_root = nullptr;
        // Statistics only; casts are otherwise read-only, so concurrent casts may race on it.
        mutable std::uint32_t m_triangleTests = 0;
        SBox3DF m_bounds;
        float m_splitCost = 0.0f;
        std::uint32_t m_trianglesPerLeaf = 3;
        float m_splitStep = 0.1f;
        // Owns every node, the root included.
        CKDNodeBlocks m_nodes;
    };
} // namespace Orvane::Engine
