#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Types/CArray.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CKDTree;

    // A KD-tree node: its own triangle list (three vertex indices each) while it is a leaf; inner nodes
    // keep none. The left child holds the side below the split position.
    class CKDNode : public CArray<unsigned int>
    {
    public:
        static constexpr std::uint16_t LeafAxis = 0xffff;

        CKDNode() = default;
        explicit CKDNode(const CArray<unsigned int>& indices) : CArray<unsigned int>(indices) {}
        CKDNode(const CKDNode&) = delete;
        CKDNode& operator=(const CKDNode&) = delete;
        ~CKDNode();

        // Builds the subtree below this node for the node's box.
        void split(const CKDTree& tree, const SBox3DF& box, std::uint32_t depth);

        bool isLeaf() const { return m_axis == LeafAxis; }

        CKDNode* m_left = nullptr;
        CKDNode* m_right = nullptr;
        std::uint16_t m_axis = LeafAxis;
        float m_splitPosition = 0.0f;
    };
} // namespace Orvane::Engine
