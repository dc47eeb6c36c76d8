#pragma once

#include "ISceneGraph/Nodes/CTraverserFilter.h"

namespace Orvane::Engine
{
    // Carries invalidation through plain nodes down to the first transform node on each path,
    // whose own invalidation goes on below it.
    class CTransformNodeInvalidator : public CTraverserFilter
    {
    public:
        explicit CTransformNodeInvalidator(CScene* scene) : CTraverserFilter(scene) {}

        bool visit(CSceneNode* node) override;
    };
} // namespace Orvane::Engine
