/*
 * Carries position and rotation between a rigid body and the transform node that owns the
 * component. Updates and the attach both go through sync, which picks the direction by the sync
 * mode. When the node drives, onNotify only marks the change and the next sync does the work, so
 * several moves between two updates cost one transfer.
 */
#include "ISceneGraph/Components/Physics/CPhysicsBodyComponent.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntity.h"
#include "IKernel/Maths/3D/SMatrix44D.h"
#include "IKernel/Types/CPool.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CTransformNode.h"

namespace Orvane::Engine
{
    namespace
    {
        // q and -q are the same rotation, so both sides are brought to one sign before they are
        // compared. Without this, (0, 0, 0, 1) and (0, 0, 0, -1) would differ by 4 in the squared
        // sum although nothing turned.
        SQuaternionF positiveW(const SQuaternionF& q)
        {
            return q.w < 0.0f ? SQuaternionF(-q.x, -q.y, -q.z, -q.w) : q;
        }
    } // namespace

    CPhysicsBodyComponent::CPhysicsBodyComponent(CScene* scene) : CSceneComponent(scene) {}

    CPhysicsBodyComponent::~CPhysicsBodyComponent() = default;

    std::int32_t CPhysicsBodyComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("PhysicsBody");
        return s_typeID;
    }

    void CPhysicsBodyComponent::setBody(CPhysicsBody* body)
    {
        m_body = body;
    }

    void CPhysicsBodyComponent::update(float)
    {
        sync();
    }

    void CPhysicsBodyComponent::onAttach(CEntity* entity)
    {
        // sync works through getParent(), so it runs after the base class has handled the attach.
        CSceneComponent::onAttach(entity);
        CTransformNode* node = dynamic_cast<CTransformNode*>(entity);
        ORVANE_ASSERT(node != nullptr);
        sync();
    }

    void CPhysicsBodyComponent::onNotify(std::uint32_t code, std::uint64_t)
    {
        if (code == CTransformNode::getInvalidateNotificationCode())
        {
            m_transformChanged = true;
        }
    }

    void CPhysicsBodyComponent::sync()
    {
        // The cast test here is what lets the two transfer methods cast the parent without
        // checking.
        if (getParent() == nullptr || !m_body || dynamic_cast<CTransformNode*>(getParent()) == nullptr)
        {
            return;
        }
        if (m_syncMode == BodyDrivesNode)
        {
            _bodyToNode();
        }
        else if (m_syncMode == NodeDrivesBody && m_transformChanged)
        {
            // Cleared only in this mode. While the body drives, the flag stays set, so a later
            // switch to NodeDrivesBody compares the node with the body at its first sync.
            m_transformChanged = false;
            _nodeToBody();
        }
    }

    void CPhysicsBodyComponent::_bodyToNode()
    {
        auto* node = static_cast<CTransformNode*>(getParent());
        // The node's transform is brought up to date before the ancestor's matrix is read.
        if (node->isTransformDirty())
        {
            node->updateTransform();
        }
        SMatrix44D parentInverse;
        if (CTransformNode* ancestor = node->getTransformParent())
        {
            parentInverse = ancestor->getInverseWorldMatrix();
        }
        const SPhysicsBodyState state = m_body->getCurrentState();
        const SMatrix44D rotation(state.rotation);
        // The node's world place is the body's, moved by the offset turned with the body; both are then
        // taken into the ancestor's space, so the node's world transform is the body's under any parent.
        const SVec3DD world = state.position + rotation.rotateVector(m_offset);
        // A world rotation is the local one times the parent's, so the local one is the world
        // rotation times the parent's inverse. Translations are dropped, as only the turn matters
        // here.
        const SMatrix44D localRotation = rotation.withoutTranslation() * parentInverse.withoutTranslation();
        node->setPosition(parentInverse.transformPoint(world));
        node->setOrientation(SQuaternionF(localRotation));
    }

    // Compares the node with the body itself, not with the node's last place, so moves too small
    // to pass on add up until they exceed an epsilon.
    void CPhysicsBodyComponent::_nodeToBody()
    {
        auto* node = static_cast<CTransformNode*>(getParent());
        const SPhysicsBodyState state = m_body->getCurrentState();
        const SQuaternionF body = positiveW(SQuaternionF(state.rotation));
        const SQuaternionF orientation = positiveW(node->getWorldOrientation());
        const SVec3DD position = node->getWorldPosition();
        const float dx = orientation.x - body.x;
        const float dy = orientation.y - body.y;
        const float dz = orientation.z - body.z;
        const float dw = orientation.w - body.w;
        const float rotationChange = dx * dx + dy * dy + dz * dz + dw * dw;
        // The position epsilon is held against a squared distance: 0.01 lets through moves of more
        // than 0.1 units. Passing either limit sends both position and rotation.
        if (position.squaredDistance(state.position) > m_scene->m_positionEpsilon ||
            rotationChange > m_scene->m_rotationEpsilon)
        {
            m_body->setPosition(position, false);
            m_body->setRotation(orientation.toMatrix(), false);
        }
    }

    // Goes through the component pool in index order and matches derived types such as box and
    // mesh bodies too. A null entity or one without a pool gives null.
    CPhysicsBodyComponent* findPhysicsBodyComponent(const CEntity* entity)
    {
        const CPool<CRefPtr<CComponent>>* components = entity != nullptr ? entity->getComponentPool() : nullptr;
        if (components == nullptr)
        {
            return nullptr;
        }
        for (std::uint64_t i = 0; i < components->getSize(); ++i)
        {
            if (auto* body = dynamic_cast<CPhysicsBodyComponent*>((*components)[static_cast<unsigned int>(i)].get()))
            {
                return body;
            }
        }
        return nullptr;
    }
} // namespace Orvane::Engine
