/*
 * Builds a physics body from a collision mesh and keeps it in a space for as long as the component
 * lives. The constructor goes from mesh to shape to body to space; the base class then does the
 * syncing with the node.
 */
#include "ISceneGraph/Components/Physics/CMeshBodyComponent.h"

#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"

namespace Orvane::Engine
{
    CMeshBodyComponent::CMeshBodyComponent(CScene* scene, CPhysicsSpace* space, CCollisionMesh* mesh, double scale,
                                           std::uint32_t bodyFlags, bool streaming)
        : CPhysicsBodyComponent(scene)
    {
        // The space is used at once and must not be null.
        CPhysics* physics = space->getPhysics();
        const CRefPtr<CPhysicsCollisionMeshInstance> shape =
            CRefPtr<CPhysicsCollisionMeshInstance>::adopt(physics->createCollisionMeshInstance(mesh, scale));
        m_body = CRefPtr<CPhysicsBody>::adopt(streaming ? physics->createStreamingMeshBody(shape.get(), bodyFlags)
                                                        : physics->createMeshBody(shape.get(), bodyFlags));
        if ((bodyFlags & PHYSICS_BODY_STATIC) != 0)
        {
            // Set before any attach, so the sync made on attaching already takes the node's place
            // for the body.
            m_syncMode = NodeDrivesBody;
        }
        space->addBody(m_body.get());
    }

    CMeshBodyComponent::~CMeshBodyComponent()
    {
        if (m_body)
        {
            m_body->removeFromSpace();
        }
    }

    std::int32_t CMeshBodyComponent::getTypeID() const
    {
        static const std::int32_t s_typeID = componentTypeID("MeshBody");
        return s_typeID;
    }
} // namespace Orvane::Engine
