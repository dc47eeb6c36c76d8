#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Components/CSceneComponent.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CPhysicsBody;

    // Ties a rigid body to a transform node. Mode 1: the body drives the node, every update. Mode 2: the
    // node drives the body, only after the node said it moved and only by a change above the scene's
    // epsilons, through the body's deferred setters (applied at the next physics step).
    class CPhysicsBodyComponent : public CSceneComponent
    {
    public:
        static constexpr std::int32_t BodyDrivesNode = 1;
        static constexpr std::int32_t NodeDrivesBody = 2;

        explicit CPhysicsBodyComponent(CScene* scene);
        ~CPhysicsBodyComponent() override;

        void update(float dt) override;
        // The owner must be a transform node (asserted, not refused); syncs at once.
        void onAttach(CEntity* entity) override;
        std::int32_t getTypeID() const override;
        void onNotify(std::uint32_t code, std::uint64_t argument) override;
        virtual void sync();

        // Takes a reference to the body, releasing the previous one.
        void setBody(CPhysicsBody* body);
        CPhysicsBody* getBody() const { return m_body.get(); }

        // Where the node is relative to the body, in body space.
        SVec3DD m_offset;
        std::int32_t m_syncMode = BodyDrivesNode;
        bool m_transformChanged = true;

    protected:
        CRefPtr<CPhysicsBody> m_body;

    private:
        void _bodyToNode();
        void _nodeToBody();
    };

    // The first physics body component of an entity, or null.
    CPhysicsBodyComponent* findPhysicsBodyComponent(const CEntity* entity);
} // namespace Orvane::Engine
