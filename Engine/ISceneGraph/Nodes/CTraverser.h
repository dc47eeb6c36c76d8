#pragma once

#include "ISceneGraph/Nodes/CSceneResource.h"

namespace Orvane::Engine
{
    class CSceneNode;

    // Walks a node tree; visit decides whether the walk goes on below a node.
    class CTraverser : public CSceneResource
    {
    public:
        explicit CTraverser(CScene* scene) : CSceneResource(scene, 0) {}

        // Walks the scene from its root node.
        virtual void traverseScene();
        virtual void traverse(CSceneNode* node);
        virtual bool visit(CSceneNode* node);
    };
} // namespace Orvane::Engine
