/*
 * Answers with the mesh's box and sphere multiplied by the scale, after having the mesh refresh
 * them if dirty. No scaled result is kept, so edits to the mesh show at the next call.
 */
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"

namespace Orvane::Engine
{
    CPhysicsCollisionMeshInstance::CPhysicsCollisionMeshInstance(CCollisionMesh* mesh, double scale)
        : m_mesh(mesh), m_scale(scale)
    {
    }

    SBox3DD CPhysicsCollisionMeshInstance::getBounds()
    {
        if (m_mesh->isBoundsDirty())
        {
            m_mesh->computeBounds();
        }
        const SBox3DD& bounds = m_mesh->getBounds();
        // An empty box has no real corners to scale and is handed on unchanged.
        if (bounds.isEmpty())
        {
            return bounds;
        }
        return SBox3DD(bounds.min.scaled(m_scale), bounds.max.scaled(m_scale));
    }

    SSphere3DD CPhysicsCollisionMeshInstance::getBoundingSphere()
    {
        if (m_mesh->isBoundsDirty())
        {
            m_mesh->computeBounds();
        }
        const SSphere3DD& sphere = m_mesh->getBoundingSphere();
        return SSphere3DD(sphere.center.scaled(m_scale), sphere.radius * m_scale);
    }
} // namespace Orvane::Engine
