/*
 * Moves the owning transform node by the velocity times the time step, so the distance covered
 * over a second does not depend on the update rate.
 */
#include "ISceneGraph/Components/CVelocityComponent.h"

#include "ISceneGraph/Nodes/CTransformNode.h"

namespace Orvane::Engine
{
    std::int32_t CVelocityComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("Velocity");
        return s_typeID;
    }

    void CVelocityComponent::update(float dt)
    {
        CSceneNode* node = getNode();
        if (node == nullptr || (node->getTypeMask() & CSceneResource::TransformNodeBit) == 0)
        {
            return;
        }
        // The type mask test above is what makes this unchecked cast valid.
        auto* transform = static_cast<CTransformNode*>(node);
        transform->setPosition(transform->getPosition() + m_velocity.scaled(dt));
    }
} // namespace Orvane::Engine
