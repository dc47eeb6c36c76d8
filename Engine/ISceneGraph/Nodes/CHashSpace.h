#pragma once

#include "ISceneGraph/Nodes/CBoundedNode.h"

namespace Orvane::Engine
{
    // A spatial index that is itself a node: every bounded node below it, down to the next index, is
    // filed in it, re-filed when it moves and taken out when it leaves.
    class CHashSpace : public CBoundedNode
    {
    public:
        CHashSpace(CNameTag name, CScene* scene, std::uint32_t creationFlags) : CBoundedNode(name, scene, creationFlags)
        {
            _addTypeBit(HashSpaceBit);
        }

        virtual void insert(CBoundedNode* node) = 0;
        // Re-files a node; the entity's frame update keeps its own name.
        virtual void update(CBoundedNode* node) = 0;
        using CBoundedNode::update;
        virtual void remove(CBoundedNode* node) = 0;
        virtual void getEntitiesByType(std::int32_t typeMask, CArray<CSceneNode*>& output, std::uint32_t forceFlags,
                                       std::uint32_t excludedID) = 0;
    };
} // namespace Orvane::Engine
