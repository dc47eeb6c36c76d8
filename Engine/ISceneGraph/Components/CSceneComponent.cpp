#include "ISceneGraph/Components/CSceneComponent.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Nodes/CSceneNode.h"

namespace Orvane::Engine
{
    void CSceneComponent::onAttach(CEntity* entity)
    {
        auto* node = dynamic_cast<CSceneNode*>(entity);
        if (node == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Scene component can only be attached on a scene node entity\n");
        }
        // The node's own switch, not a light's faded state.
        m_enabled = node->CSceneNode::isEnabled();
    }

    CSceneNode* CSceneComponent::getNode() const
    {
        return static_cast<CSceneNode*>(getParent());
    }

    std::int32_t componentTypeID(const char* name)
    {
        return static_cast<std::int32_t>(CNameTag(name).getID());
    }
} // namespace Orvane::Engine
