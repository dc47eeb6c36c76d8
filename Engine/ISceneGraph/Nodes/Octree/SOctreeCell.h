#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class CLightTable;
    class COctreeNode;

    // Where a filed node sits: the cell and its slot there, and for a light its row in the octree's light
    // table. Made at the node's first filing, kept while it stays filed, deleted when it is taken out.
    struct SOctreeCell
    {
        COctreeNode* m_node = nullptr;
        std::uint32_t m_slot = 0xFFFFFFFFu;
        std::uint32_t m_lightRow = 0;
        CLightTable* m_lightTable = nullptr;
    };
} // namespace Orvane::Engine
