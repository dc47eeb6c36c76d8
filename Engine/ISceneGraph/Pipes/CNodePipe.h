#pragma once

#include "ISceneGraph/Pipes/CRenderPipe.h"

namespace Orvane::Engine
{
    // A pipe of its children only: the grouping node of a pipe tree.
    class CNodePipe : public CRenderPipe
    {
    public:
        CNodePipe(CScene* scene, const CNameTag& name) : CRenderPipe(scene, name) {}
    };
} // namespace Orvane::Engine
