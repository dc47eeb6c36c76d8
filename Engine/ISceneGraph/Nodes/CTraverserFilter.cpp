/*
 * Puts a type test in front of visit during the walk. With the default mask of 0 no node is
 * visited.
 */
#include "ISceneGraph/Nodes/CTraverserFilter.h"

#include "ISceneGraph/Nodes/CSceneNode.h"

namespace Orvane::Engine
{
    bool CTraverserFilter::filter(CSceneNode* node)
    {
        if ((node->getTypeMask() & m_filterMask) != 0)
        {
            return visit(node);
        }
        // True keeps the walk going, so matching nodes below an unmatched one are still found.
        return true;
    }

    void CTraverserFilter::traverse(CSceneNode* node)
    {
        if (node == nullptr || !filter(node))
        {
            return;
        }
        for (std::uint32_t i = 0; i < node->getChildSlotCount(); ++i)
        {
            traverse(node->getChild(i));
        }
    }
} // namespace Orvane::Engine
