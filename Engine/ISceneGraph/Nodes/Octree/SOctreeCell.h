#pragma once

#include <cstdint>

namespace Orvane::Engine
{
    class COctreeNode;

    // Where a filed node sits: the cell and its slot there. Made at the node's first filing, kept while
    // it stays filed, deleted when it is taken out.
    struct SOctreeCell
    {
        COctreeNode* m_node = nullptr;
        std::uint32_t m_slot = 0xFFFFFFFFu;
    };
} // namespace Orvane::Engine
