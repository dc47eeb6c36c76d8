/*
 * Hangs a node on an object at a mesh socket while the component is attached. The node has to be
 * given through setNode beforehand; without a node, a static mesh or a matching socket, attaching
 * succeeds but places nothing.
 */
#include "ISceneGraph/Components/CSocketComponent.h"

#include "IKernel/Debugging/CException.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/Nodes/CObject.h"

namespace Orvane::Engine
{
    std::int32_t CSocketComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("Socket");
        return s_typeID;
    }

    void CSocketComponent::setNode(CTransformNode* node)
    {
        if (getParent() != nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Component already attached to a node, dettach it first\n");
        }
        m_node = node;
    }

    void CSocketComponent::onAttach(CEntity* entity)
    {
        CObject* object = _attachToObject(entity);
        if (!m_node)
        {
            return;
        }
        CRefPtr<CStaticMesh> mesh = objectStaticMesh(*object);
        CMeshSocket* socket = mesh ? mesh->findSocket(m_socketName) : nullptr;
        if (socket == nullptr)
        {
            return;
        }
        object->addChild(m_node.get());
        const SQuaternionF rotation(socket->m_rotation.x, socket->m_rotation.y, socket->m_rotation.z,
                                    socket->m_rotation.w);
        // The offset is turned by the socket's rotation before it is added. With a socket at (5,
        // 0, 0) turned 180 degrees about z, an offset of (1, 0, 0) becomes (-1, 0, 0) and the node
        // lands at (4, 0, 0).
        const SVec3DF offset = rotation.toMatrix().transformPoint(
            SVec3DF(static_cast<float>(m_offset.x), static_cast<float>(m_offset.y), static_cast<float>(m_offset.z)));
        m_node->setPosition(SVec3DD(socket->m_position + offset));
        m_node->setOrientation(rotation);
    }

    void CSocketComponent::onDetach(CEntity*)
    {
        if (m_node)
        {
            // Uses the parent the node has now; m_node's own reference keeps the node alive after
            // the removal.
            if (CSceneNode* parent = m_node->getParent())
            {
                parent->removeChild(m_node.get());
            }
        }
    }
} // namespace Orvane::Engine
