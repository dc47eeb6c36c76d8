/*
 * Keeps the ear's position, orientation and velocity in two blocks, a current one that changes
 * piece by piece and a published one that is replaced as a whole. Setters write the current block;
 * update overwrites it from the attached body or node and then copies it, so a value that was set
 * reaches getPublished only after the next update. Each method here that reads or writes these
 * members takes the listener's recursive lock, and the getters return copies made under it.
 * Attaching requires that nothing is attached yet, so a change of target needs a detach first.
 */
#include "ISound/CSoundListener.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISceneGraph/Nodes/CTransformNode.h"
#include "ISound/SoundChecks.h"

namespace Orvane::Engine
{
    CSoundListener::CSoundListener() = default;

    CSoundListener::~CSoundListener()
    {
        CSoundListener::_onDestroy();
    }

    void CSoundListener::_onDestroy()
    {
        // Declared outside the locked block so that they are destroyed after the guard. If one of
        // them holds the last reference, the node's or body's destructor then runs without the
        // listener's lock held.
        CRefPtr<CTransformNode> node;
        CRefPtr<CPhysicsBody> body;
        {
            CCriticalSectionGuard guard(&m_lock);
            node = std::move(m_node);
            body = std::move(m_body);
        }
    }

    void CSoundListener::update()
    {
        CCriticalSectionGuard guard(&m_lock);
        // The attach methods keep the two from being set together, so the order of these tests
        // decides nothing. With neither set, the current block stays as the setters left it.
        if (m_body)
        {
            const SPhysicsBodyState state = m_body->getCurrentState();
            m_current.position = state.position;
            m_current.orientation = state.rotation;
            m_current.velocity = state.linearVelocity;
        }
        else if (m_node)
        {
            // The world position and orientation read below would lag behind a node that moved
            // since its last refresh, so a dirty one is brought up to date first.
            if (m_node->isTransformDirty())
            {
                m_node->updateTransform();
            }
            m_current.position = m_node->getWorldPosition();
            m_current.orientation = m_node->getWorldOrientation().toMatrix();
        }
        // Runs in every case, so a listener that follows nothing publishes what its setters wrote,
        // and one on a node publishes the velocity last set.
        m_published = m_current;
    }

    void CSoundListener::attachToNode(CTransformNode* node)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (node == nullptr)
        {
            ORVANE_RAISE(CInvalidDataException, "Cannot attach listener to invalid node");
        }
        if (m_node)
        {
            ORVANE_RAISE(CInvalidDataException, "Listener is already attached to a node");
        }
        if (m_body)
        {
            ORVANE_RAISE(CInvalidDataException, "Listener is already attached to a body");
        }
        m_node = node;
    }

    void CSoundListener::detachFromNode()
    {
        CCriticalSectionGuard guard(&m_lock);
        if (!m_node)
        {
            ORVANE_RAISE(CInvalidDataException, "Listener isn't attached to a node");
        }
        m_node = nullptr;
    }

    void CSoundListener::attachToBody(CPhysicsBody* body)
    {
        CCriticalSectionGuard guard(&m_lock);
        if (body == nullptr)
        {
            ORVANE_RAISE(CInvalidDataException, "Cannot attach listener to invalid body");
        }
        if (m_node)
        {
            ORVANE_RAISE(CInvalidDataException, "Listener is already attached to a node");
        }
        if (m_body)
        {
            ORVANE_RAISE(CInvalidDataException, "Listener is already attached to a body");
        }
        m_body = body;
    }

    void CSoundListener::detachFromBody()
    {
        CCriticalSectionGuard guard(&m_lock);
        if (!m_body)
        {
            ORVANE_RAISE(CInvalidDataException, "Listener isn't attached to a body");
        }
        m_body = nullptr;
    }

    void CSoundListener::apply(float) {}

    void CSoundListener::setReverbDecay(float seconds)
    {
        CCriticalSectionGuard guard(&m_lock);
        // Written so that a NaN also ends as 0, because its comparison is false. For example 1e-8
        // becomes 0, while 2.0 is kept.
        m_reverbDecay = seconds >= SoundChecks::Epsilon ? seconds : 0.0f;
    }

    void CSoundListener::setPosition(const SVec3DD& position)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_current.position = position;
    }

    void CSoundListener::setOrientation(const SMatrix44F& orientation)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_current.orientation = orientation;
    }

    void CSoundListener::setVelocity(const SVec3DD& velocity)
    {
        CCriticalSectionGuard guard(&m_lock);
        m_current.velocity = velocity;
    }

    SSoundListenerState CSoundListener::getCurrent()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_current;
    }

    SSoundListenerState CSoundListener::getPublished()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_published;
    }

    float CSoundListener::getReverbDecay()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_reverbDecay;
    }

    CRefPtr<CTransformNode> CSoundListener::getNode()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_node;
    }

    CRefPtr<CPhysicsBody> CSoundListener::getBody()
    {
        CCriticalSectionGuard guard(&m_lock);
        return m_body;
    }
} // namespace Orvane::Engine
