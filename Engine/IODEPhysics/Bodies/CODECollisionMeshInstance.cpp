/*
 * Ties a collision mesh and its scale to triangle data that is fetched at the first prepare and
 * released with the instance.
 */
#include "IODEPhysics/Bodies/CODECollisionMeshInstance.h"

#include "IKernel/Debugging/CException.h"
#include "IODEPhysics/Bodies/CODETriMesh.h"
#include "IODEPhysics/CODEPhysics.h"

namespace Orvane::Engine
{
    namespace ODECollisionMeshInstanceDetail
    {
        // Runs in the base initializer, so a bad mesh throws before the base constructor gets it.
        CCollisionMesh* checkedMesh(CCollisionMesh* mesh)
        {
            if (mesh == nullptr || mesh->getIndices().isEmpty())
            {
                ORVANE_RAISE(CInvalidArgumentException, "Cannot create an empty collision mesh instance");
            }
            return mesh;
        }
    }

    CODECollisionMeshInstance::CODECollisionMeshInstance(CCollisionMesh* mesh, double scale)
        : CPhysicsCollisionMeshInstance(ODECollisionMeshInstanceDetail::checkedMesh(mesh), scale)
    {
    }

    CODECollisionMeshInstance::~CODECollisionMeshInstance()
    {
        if (m_triMesh != nullptr)
        {
            m_triMesh->release();
        }
    }

    void CODECollisionMeshInstance::prepare()
    {
        // The destructor releases one reference, so a second fetch must not replace the pointer.
        if (m_triMesh != nullptr)
        {
            return;
        }
        // With another kind of manager the cast gives null and the instance stays without triangle
        // data.
        if (auto* physics = dynamic_cast<CODEPhysics*>(getManager()))
        {
            m_triMesh = physics->getTriMesh(this);
        }
    }
} // namespace Orvane::Engine
