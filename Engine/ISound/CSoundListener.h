#pragma once

#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CManaged.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <mutex>

namespace Orvane::Engine
{
    class CPhysicsBody;
    class CTransformNode;

    // Where the ear is: position, orientation (rows are the axes: row 1 up, row 2 forward) and velocity.
    struct SSoundListenerState
    {
        SVec3DD position;
        SMatrix44F orientation;
        SVec3DD velocity;
    };

    // The ear. It follows at most one scene node or one physics body; the main thread refreshes the
    // current block from it and publishes it, and the sound thread sends the published block on.
    class CSoundListener : public CManaged
    {
    public:
        CSoundListener();
        ~CSoundListener() override;
        CSoundListener(const CSoundListener&) = delete;
        CSoundListener& operator=(const CSoundListener&) = delete;

        // Releases the node and the body.
        void _onDestroy() override;

        // Refreshes the current block from the body or node, then publishes it.
        virtual void update();
        // Attaching and detaching in the wrong state throws CInvalidDataException.
        virtual void attachToNode(CTransformNode* node);
        virtual void detachFromNode();
        virtual void attachToBody(CPhysicsBody* body);
        virtual void detachFromBody();
        // The back end sends the published block to the audio library.
        virtual void apply(float dt);
        // Seconds; below 1.1920929e-7 means no reverb.
        virtual void setReverbDecay(float seconds);

        // The current block, for a listener that follows nothing.
        void setPosition(const SVec3DD& position);
        void setOrientation(const SMatrix44F& orientation);
        void setVelocity(const SVec3DD& velocity);

        SSoundListenerState getCurrent();
        SSoundListenerState getPublished();
        float getReverbDecay();
        CRefPtr<CTransformNode> getNode();
        CRefPtr<CPhysicsBody> getBody();
        std::recursive_mutex* getLock() { return &m_lock; }

    protected:
        CRefPtr<CTransformNode> m_node;
        CRefPtr<CPhysicsBody> m_body;
        SSoundListenerState m_published;
        SSoundListenerState m_current;
        float m_reverbDecay = 0.0f;
        std::recursive_mutex m_lock;
    };
} // namespace Orvane::Engine
