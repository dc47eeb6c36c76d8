/*
 * Builds the two kinds of triangle-mesh body and lets the streaming kind look after its own place
 * in the space's octree. Both constructors check the mesh instance, then take their local bounds
 * from it. The streaming kind holds its instance by a counted raw pointer: the constructor adds
 * the reference and _onDestroy gives it back. On each preStep it compares its world bounds with
 * its present node and is inserted again when another node suits it better.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CCriticalSectionGuard.h"
#include "IPhysics/Bodies/CPhysicsMeshBody.h"
#include "IPhysics/Bodies/CPhysicsStreamingMeshBody.h"
#include "IPhysics/CPhysicsNode.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IPhysics/CPhysicsTree.h"

namespace Orvane::Engine
{
    namespace PhysicsMeshBodiesDetail
    {
        CPhysicsCollisionMeshInstance* checkedInstance(CPhysicsCollisionMeshInstance* instance)
        {
            if (instance == nullptr)
            {
                ORVANE_RAISE(CInvalidArgumentException, "Invalid mesh");
            }
            return instance;
        }
    }

    CPhysicsMeshBody::CPhysicsMeshBody(CPhysics* physics, CPhysicsCollisionMeshInstance* instance,
                                       std::uint32_t flags)
        : CPhysicsBody(physics, flags), m_instance(PhysicsMeshBodiesDetail::checkedInstance(instance))
    {
        if (flags != PHYSICS_BODY_DYNAMIC)
        {
            m_mass = 0.0f;
            setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
        }
        _setLocalBounds(m_instance->getBounds());
    }

    CPhysicsStreamingMeshBody::CPhysicsStreamingMeshBody(CPhysics* physics, CPhysicsCollisionMeshInstance* instance,
                                                         std::uint32_t flags)
        : CPhysicsBody(physics, flags), m_mesh(PhysicsMeshBodiesDetail::checkedInstance(instance))
    {
        if (flags == PHYSICS_BODY_DYNAMIC)
        {
            m_mesh = nullptr;
            ORVANE_RAISE(CInvalidArgumentException, "Dynamic mesh bodies not implemented yet");
        }
        // Counted after the dynamic check, so the throw above leaves no reference behind.
        m_mesh->addRef();
        m_mass = 0.0f;
        setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
        _setLocalBounds(m_mesh->getBounds());
    }

    CPhysicsStreamingMeshBody::~CPhysicsStreamingMeshBody()
    {
        ORVANE_ASSERT(m_mesh == nullptr);
        ORVANE_ASSERT(m_node == nullptr);
        if (m_mesh != nullptr)
        {
            m_mesh->release();
            m_mesh = nullptr;
        }
    }

    // The pointer is taken out under the lock and released after it, so whatever the release sets
    // off runs without the body lock. A second call finds null and releases nothing.
    void CPhysicsStreamingMeshBody::_onDestroy()
    {
        CPhysicsBody::_onDestroy();
        CPhysicsCollisionMeshInstance* mesh = nullptr;
        {
            CCriticalSectionGuard guard(&m_lock);
            mesh = m_mesh;
            m_mesh = nullptr;
        }
        if (mesh != nullptr)
        {
            mesh->release();
        }
    }

    void CPhysicsStreamingMeshBody::preStep()
    {
        CCriticalSectionGuard guard(&m_lock);
        CPhysicsBody::preStep();
        _keepInTree();
    }

    void CPhysicsStreamingMeshBody::_keepInTree()
    {
        ORVANE_ASSERT(m_space != nullptr);
        // A body that has left its space has no octree to keep a place in.
        if (m_space == nullptr)
        {
            return;
        }
        CPhysicsTree& tree = m_space->getTree();
        if (CPhysicsNode* node = m_node)
        {
            // Empty bounds give nothing to place by, so a body that already has a node stays
            // there.
            if (m_worldBounds.isEmpty())
            {
                return;
            }
            if (node->getBounds().testBox(m_worldBounds) == 1)
            {
                if (node->isLeaf())
                {
                    return;
                }
                // The node still holds the body, but a child that holds it whole would be a
                // tighter fit; then the body is removed and inserted again to move down.
                bool fitsChild = false;
                for (unsigned int i = 0; i < 8 && !fitsChild; ++i)
                {
                    const CPhysicsNode* child = node->getChild(i);
                    fitsChild = child != nullptr && child->getBounds().testBox(m_worldBounds) == 1;
                }
                if (!fitsChild)
                {
                    return;
                }
            }
            tree.remove(this);
        }
        tree.insert(this);
    }
} // namespace Orvane::Engine
