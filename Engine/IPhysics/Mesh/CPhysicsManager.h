#pragma once

#include "IKernel/Patterns/CManager.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Types/CNameTag.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace Orvane::Engine
{
    class CCollisionMesh;
    class CString;

    // Finds, creates and loads collision meshes by name. The name manager's table is the registry; this
    // manager only owns the meshes' destruction. The first one made is the process-wide one. Meshes that
    // outlive it (a physics world still holding them) leave it when it goes and are deleted by their last
    // release.
    class CPhysicsManager : public CManager
    {
    public:
        CPhysicsManager();
        virtual ~CPhysicsManager();
        CPhysicsManager(const CPhysicsManager&) = delete;
        CPhysicsManager& operator=(const CPhysicsManager&) = delete;

        static CPhysicsManager* getInstance();

        // Each throws CInvalidOperationException for an object that is not a collision mesh.
        std::uint32_t add(CManaged* object) override;
        void remove(CManaged* object) override;
        void destroyObject(CManaged* object) override;

        // The live mesh of that name, or null.
        CRefPtr<CCollisionMesh> findCollisionMesh(CNameTag name);
        // The live mesh of that name, else a new empty one; null when the name belongs to another kind.
        CRefPtr<CCollisionMesh> getCollisionMesh(CNameTag name);
        // The live mesh of that name, else the mesh read from the file; null when it cannot be read.
        CRefPtr<CCollisionMesh> loadCollisionMesh(CNameTag name, const CString& path);

        // The steps of the "CollisionMesh" resource type; the owner is the physics manager.
        static SNamedTypeCallbacks getResourceCallbacks();

    private:
        static CManaged* _createResource(CReferenced* source, std::uint32_t name, void* owner, void* userData,
                                         std::uint64_t result);

        std::recursive_mutex m_lock;
        // The meshes it holds, for its destructor.
        std::mutex m_meshLock;
        std::unordered_set<CCollisionMesh*> m_meshes;
    };
} // namespace Orvane::Engine
