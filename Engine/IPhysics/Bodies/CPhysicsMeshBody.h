#pragma once

#include "IKernel/Patterns/CRefPtr.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"

namespace Orvane::Engine
{
    // A body shaped as a scaled collision mesh. Bodies that are not dynamic have no mass and no gravity.
    class CPhysicsMeshBody : public CPhysicsBody
    {
    public:
        // Throws CInvalidArgumentException for a null instance.
        CPhysicsMeshBody(CPhysics* physics, CPhysicsCollisionMeshInstance* instance, std::uint32_t flags);

        CPhysicsCollisionMeshInstance* getInstance() const { return m_instance.get(); }

    protected:
        CRefPtr<CPhysicsCollisionMeshInstance> m_instance;
    };
} // namespace Orvane::Engine
