#pragma once

#include "Common/CMeshCacheWalk.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CCollisionMesh;
    class CKDTree;
    class CMeshSocket;
    class CPhysicsCollisionMeshInstance;
    class CXMLNode;
}

class CKorvessa;

// What the shared actor components need of mesh and collision files, read once: the sockets of static
// mesh files, the collision meshes of physics bodies with their scaled instances, and a KD-tree per hit
// mesh. The preload walks every actor class at start-up; later requests for new socket files add them.
// Main thread only.
class CGameMeshCache : public Orvane::Engine::CReferenced, private CMeshCacheWalk
{
public:
    explicit CGameMeshCache(CKorvessa* game);
    ~CGameMeshCache() override;
    CGameMeshCache(const CGameMeshCache&) = delete;
    CGameMeshCache& operator=(const CGameMeshCache&) = delete;

    // Appends the sockets of the static mesh file (read on the first request) to the list. False, with a
    // warning and nothing cached, for a file that is missing or not a static mesh file.
    bool getHardpointSockets(const Orvane::Engine::CString& path,
                             Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CMeshSocket>>& sockets);
    // The tree of the hit mesh whose name has this plain string hash (not lowered), or null.
    Orvane::Engine::CRefPtr<Orvane::Engine::CKDTree> findHitMeshTree(std::uint32_t key) const;
    // Walks the description of every actor class; the filter text picks the "Filter" conditions taken.
    // Throws CInvalidOperationException for a "Link" to a missing file or back into a file being walked,
    // and for a collision mesh that can be neither found nor loaded.
    void preload(const Orvane::Engine::CString& filter);

    const Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CCollisionMesh>>& getCollisionMeshes() const
    {
        return m_collisionMeshes;
    }
    const Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CPhysicsCollisionMeshInstance>>&
    getCollisionMeshInstances() const
    {
        return m_collisionMeshInstances;
    }

private:
    // "PhysicsBody", "HitMesh" and "Module".
    void _visitOwnElement(Orvane::Engine::CXMLNode& element) override;
    void _visitPhysicsBody(Orvane::Engine::CXMLNode& element);
    void _visitHitMesh(Orvane::Engine::CXMLNode& element);

    Orvane::Engine::CWeakPtr<CKorvessa> m_game;
    std::unordered_map<std::uint32_t, Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CMeshSocket>>>
        m_socketCache;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CCollisionMesh>> m_collisionMeshes;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CPhysicsCollisionMeshInstance>>
        m_collisionMeshInstances;
    std::unordered_map<std::uint32_t, Orvane::Engine::CRefPtr<Orvane::Engine::CKDTree>> m_hitMeshTrees;
};
