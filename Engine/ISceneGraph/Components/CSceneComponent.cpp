/*
 * Checks what a component is attached to, once, at attachment. Later code relies on that check:
 * getNode and the derived components cast the parent without testing its type again.
 */
#include "ISceneGraph/Components/CSceneComponent.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CNameTag.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMeshInstance.h"
#include "ISceneGraph/Nodes/CObject.h"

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

    CObject* CSceneComponent::_attachToObject(CEntity* entity)
    {
        // The qualified call bypasses virtual dispatch. Derived onAttach overrides call this
        // method, so a virtual call would lead back into them without end. It must also come
        // before the static_cast, which is valid only for a scene node.
        CSceneComponent::onAttach(entity);
        auto* node = static_cast<CSceneNode*>(entity);
        if ((node->getTypeMask() & CSceneResource::ObjectBit) == 0)
        {
            ORVANE_RAISE(CInvalidOperationException, "Parent node must be an object\n");
        }
        return static_cast<CObject*>(node);
    }

    CRefPtr<CStaticMesh> objectStaticMesh(const CObject& object)
    {
        // An object without a mesh instance also ends up with null, since dynamic_cast passes null
        // through.
        auto* instance = dynamic_cast<CStaticMeshInstance*>(object.getMeshInstance());
        return instance != nullptr ? instance->getStaticMesh() : CRefPtr<CStaticMesh>();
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
