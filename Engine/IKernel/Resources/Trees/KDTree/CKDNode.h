#pragma once

#include "IKernel/Maths/3D/SBox3DF.h"
#include "IKernel/Types/CArray.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane::Engine
{
    class CKDTree;

    // A KD-tree node: its own triangle list (three vertex indices each) while it is a leaf; inner nodes
    // keep none. The left child holds the side below the split position. Nodes belong to the tree they were
    // built for (CKDNodeBlocks), not to their parents: a tree of a million nodes is a few dozen allocations.
    class CKDNode : public CArray<unsigned int>
    {
    public:
        static constexpr std::uint16_t LeafAxis = 0xffff;

        CKDNode() = default;
        explicit CKDNode(const CArray<unsigned int>& indices) : CArray<unsigned int>(indices) {}
        CKDNode(const CKDNode&) = delete;
        CKDNode& operator=(const CKDNode&) = delete;
        ~CKDNode() override = default;

        // Builds the subtree below this node for the node's box; the children are the tree's.
        void split(CKDTree& tree, const SBox3DF& box, std::uint32_t depth);

        bool isLeaf() const { return m_axis == LeafAxis; }

        CKDNode* m_left = nullptr;
        CKDNode* m_right = nullptr;
        std::uint16_t m_axis = LeafAxis;
        float m_splitPosition = 0.0f;
    };

    // The nodes of one tree, made in blocks that grow with the tree and freed all together.
    class CKDNodeBlocks
    {
    public:
        CKDNodeBlocks() = default;
        CKDNodeBlocks(const CKDNodeBlocks&) = delete;
        CKDNodeBlocks& operator=(const CKDNodeBlocks&) = delete;
        ~CKDNodeBlocks() { clear(); }

        // A fresh leaf node without triangles.
        CKDNode* create();
        // count fresh leaf nodes side by side, for a builder that hands them out itself.
        CKDNode* createRun(std::size_t count);
        void clear();

    private:
        // Room for count more nodes in the last block.
        void _reserve(std::size_t count);

        struct SBlock
        {
            CKDNode* nodes;
            std::size_t capacity;
            std::size_t used;
        };
        std::vector<SBlock> m_blocks;
    };
} // namespace Orvane::Engine
