/*
 * Walks a node tree depth first, each parent before its children, and skips everything below a
 * node whose visit returns false. The base visit accepts every node.
 */
#include "ISceneGraph/Nodes/CTraverser.h"

#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

namespace Orvane::Engine
{
    void CTraverser::traverseScene()
    {
        if (m_scene != nullptr)
        {
            traverse(m_scene->getRootNode());
        }
    }

    void CTraverser::traverse(CSceneNode* node)
    {
        // Child slots can be empty, so a null node just ends its branch.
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
