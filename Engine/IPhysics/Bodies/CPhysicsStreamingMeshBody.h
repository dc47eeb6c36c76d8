#pragma once

#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"

namespace Orvane::Engine
{
    // A static triangle-mesh body kept out of the back end's collision structure: it keeps itself in its
    // space's octree, and the back end collides it only with the moving bodies and rays that come near.
    class CPhysicsStreamingMeshBody : public CPhysicsBody
    {
    public:
        // Throws CInvalidArgumentException for a null instance or a dynamic body.
        CPhysicsStreamingMeshBody(CPhysics* physics, CPhysicsCollisionMeshInstance* instance, std::uint32_t flags);
        ~CPhysicsStreamingMeshBody() override;

        void _onDestroy() override;
        // The base step, then the body keeps its place in the space's octree.
        void preStep() override;

        CPhysicsCollisionMeshInstance* getInstance() const { return m_mesh; }

    protected:
        // Puts the body in the deepest octree node that holds its bounds; body lock held.
        void _keepInTree();

        CPhysicsCollisionMeshInstance* m_mesh = nullptr;
    };
} // namespace Orvane::Engine
