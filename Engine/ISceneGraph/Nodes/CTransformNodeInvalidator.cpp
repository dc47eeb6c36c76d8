/*
 * Invalidates the transform node a walk has reached and ends that branch; the cast relies on
 * m_filterMask letting through transform nodes alone.
 */
#include "ISceneGraph/Nodes/CTransformNodeInvalidator.h"

#include "ISceneGraph/Nodes/CTransformNode.h"

namespace Orvane::Engine
{
    bool CTransformNodeInvalidator::visit(CSceneNode* node)
    {
        static_cast<CTransformNode*>(node)->invalidateTransformData();
        return false;
    }
} // namespace Orvane::Engine
