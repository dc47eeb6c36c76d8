/*
 * Carries a 3D sound along with an entity. Each update writes the node's transformed offset, and
 * if wanted the physics body's linear velocity, into the sound's working fields, which the sound
 * publishes at its next commit.
 */
#include "ISound/C3DSoundComponent.h"

#include "IKernel/Types/CString.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISceneGraph/Components/Physics/CPhysicsBodyComponent.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/C3DSound.h"

namespace Orvane::Engine
{
    // Automatic release is read once, here; a later setAutoRelease on the sound does not change
    // what update does.
    C3DSoundComponent::C3DSoundComponent(C3DSound* sound, bool stopOnDetach)
        : m_sound(sound), m_releaseWhenStopped(sound != nullptr && sound->isAutoRelease()),
          m_stopOnDetach(stopOnDetach)
    {
    }

    C3DSoundComponent::~C3DSoundComponent()
    {
        if (m_stopOnDetach && m_sound)
        {
            m_sound->stop();
        }
    }

    void C3DSoundComponent::_place(CEntity* entity)
    {
        auto* node = dynamic_cast<CTransformNode*>(entity);
        if (!m_sound || node == nullptr)
        {
            return;
        }
        // A stale world matrix would leave the sound behind its node. An offset of (0, 2, 0) on an
        // unrotated, unscaled node at (10, 0, 0) gives (10, 2, 0).
        if (node->isTransformDirty())
        {
            node->updateTransform();
        }
        m_sound->setPosition(node->getWorldMatrix().transformPoint(m_offset));
    }

    void C3DSoundComponent::update(float)
    {
        if (!m_sound || dynamic_cast<CTransformNode*>(getParent()) == nullptr)
        {
            return;
        }
        _place(getParent());
        if (m_followBodyVelocity)
        {
            CPhysicsBodyComponent* body = findPhysicsBodyComponent(getParent());
            if (body != nullptr && body->getBody() != nullptr)
            {
                m_sound->setVelocity(body->getBody()->getCurrentState().linearVelocity);
            }
        }
        if (m_releaseWhenStopped && m_sound->getState() == TSoundState::Stopped)
        {
            // The component's reference would otherwise keep the stopped sound alive.
            m_sound = nullptr;
            setRemoveFlag(true);
        }
    }

    void C3DSoundComponent::onAttach(CEntity* entity)
    {
        _place(entity);
    }

    void C3DSoundComponent::onDetach(CEntity*)
    {
        if (m_stopOnDetach && m_sound)
        {
            m_sound->stop();
            m_sound = nullptr;
        }
    }

    std::int32_t C3DSoundComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = static_cast<std::int32_t>(hashString("3DSound"));
        return s_typeID;
    }
} // namespace Orvane::Engine
