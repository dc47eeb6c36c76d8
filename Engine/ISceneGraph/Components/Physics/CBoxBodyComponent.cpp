/*
 * Removes the body from its space in this destructor, which runs before the base class member
 * releases its reference to the body.
 */
#include "ISceneGraph/Components/Physics/CBoxBodyComponent.h"

#include "IPhysics/Bodies/CPhysicsBody.h"

namespace Orvane::Engine
{
    CBoxBodyComponent::~CBoxBodyComponent()
    {
        if (m_body)
        {
            m_body->removeFromSpace();
        }
    }

    std::int32_t CBoxBodyComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("BoxBody");
        return s_typeID;
    }
} // namespace Orvane::Engine
