#include "ISceneGraph/Nodes/CTraverser.h"

#include "ISceneGraph/Nodes/CSceneNode.h"

namespace Orvane::Engine
{
    void CTraverser::traverse(CSceneNode* node)
    {
        if (node == nullptr || !visit(node))
        {
            return;
        }
        for (std::uint32_t i = 0; i < node->getChildSlotCount(); ++i)
        {
            traverse(node->getChild(i));
        }
    }

    bool CTraverser::visit(CSceneNode*)
    {
        return true;
    }
} // namespace Orvane::Engine
