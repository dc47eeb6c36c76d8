#pragma once

#include "IKernel/Entities/CComponent.h"

#include "IKernel/Patterns/CRefPtr.h"

namespace Orvane::Engine
{
    class CObject;
    class CScene;
    class CSceneNode;
    class CStaticMesh;

    // A component that may only live on a scene node. Its switch follows the node's enabled value: taken
    // on attachment and forwarded by the node's setEnabled.
    class CSceneComponent : public CComponent
    {
    public:
        explicit CSceneComponent(CScene* scene) : m_scene(scene) {}

        // Throws CInvalidOperationException for an entity that is not a scene node.
        void onAttach(CEntity* entity) override;
        virtual void setEnabled(bool enabled) { m_enabled = enabled; }

        bool isEnabled() const { return m_enabled; }
        CScene* getScene() const { return m_scene; }
        // The node the component is attached to, or null.
        CSceneNode* getNode() const;

    protected:
        // The scene-node check, then CInvalidOperationException "Parent node must be an object\n" for a
        // node that is not an object (components placed at the sockets of an object's mesh).
        CObject* _attachToObject(CEntity* entity);

        CScene* m_scene = nullptr;
        bool m_enabled = true;
    };

    // The static mesh an object draws, or null when its render object is not a static-mesh instance.
    CRefPtr<CStaticMesh> objectStaticMesh(const CObject& object);

    // The id of a component type: the name tag of its name, made once.
    std::int32_t componentTypeID(const char* name);
} // namespace Orvane::Engine
