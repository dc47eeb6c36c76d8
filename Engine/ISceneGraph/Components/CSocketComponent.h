#pragma once

#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "ISceneGraph/Components/CSceneComponent.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CTransformNode;

    // Keeps a node at a named socket of an object's static mesh: attached to the object, the node
    // becomes its child at the socket; detached, the node leaves the object.
    class CSocketComponent : public CSceneComponent
    {
    public:
        CSocketComponent(CScene* scene, std::uint32_t socketName) : CSceneComponent(scene), m_socketName(socketName) {}

        // Throws CInvalidOperationException for a node that is not an object. A mesh without the socket
        // leaves the node where it is.
        void onAttach(CEntity* entity) override;
        void onDetach(CEntity* entity) override;
        std::int32_t getTypeID() const override;

        // Before attachment only: throws CInvalidOperationException once attached.
        void setNode(CTransformNode* node);
        CTransformNode* getSocketNode() const { return m_node.get(); }
        std::uint32_t getSocketName() const { return m_socketName; }

        // In the socket's space.
        SVec3DD m_offset;

    private:
        std::uint32_t m_socketName;
        CRefPtr<CTransformNode> m_node;
    };
} // namespace Orvane::Engine
