#pragma once

#include "ISceneGraph/Nodes/CTraverser.h"

#include <cstdint>

namespace Orvane::Engine
{
    // A traverser that visits only nodes whose type mask meets its filter mask and walks through
    // the others.
    class CTraverserFilter : public CTraverser
    {
    public:
        explicit CTraverserFilter(CScene* scene) : CTraverser(scene) {}

        virtual bool filter(CSceneNode* node);
        void traverse(CSceneNode* node) override;

        std::uint32_t m_filterMask = 0;
    };
} // namespace Orvane::Engine
