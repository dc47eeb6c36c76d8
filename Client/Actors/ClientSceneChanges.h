#pragma once
// Tree changes of the client components' nodes: through the scene's queue, which jobs of the entity systems need
// and which applies them at once on the main thread; straight on the nodes without a scene.

#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CSceneNode.h"

inline void requestClientAddChild(Orvane::Engine::CScene* scene, Orvane::Engine::CSceneNode* parent,
                                  Orvane::Engine::CSceneNode* child)
{
    if (scene != nullptr)
    {
        scene->requestAddChild(parent, child);
    }
    else if (child->getParent() == nullptr)
    {
        parent->addChild(child);
    }
}

// Nothing for a node without a parent.
inline void requestClientRemoveChild(Orvane::Engine::CScene* scene, Orvane::Engine::CSceneNode* child)
{
    Orvane::Engine::CSceneNode* parent = child != nullptr ? child->getParent() : nullptr;
    if (parent == nullptr)
    {
        return;
    }
    if (scene != nullptr)
    {
        scene->requestRemoveChild(parent, child);
    }
    else
    {
        parent->removeChild(child);
    }
}
