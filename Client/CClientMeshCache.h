#pragma once

#include "Common/CMeshCacheWalk.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"

#include <array>
#include <cstdint>
#include <unordered_map>

namespace Orvane::Engine
{
    class CCollisionMesh;
    class CCompiledMaterialInstance;
    class CNamed;
    class CParticleSystem;
    class CStaticMesh;
} // namespace Orvane::Engine

class CClient;

// Holds every drawing resource the client's actor components will need, loaded once at start-up so that
// none loads in the middle of a match: the meshes, levels of detail, particle systems, skins and cockpit
// collision meshes the actor classes name, the damaged variant of each material and the landing markers.
// Main thread only.
class CClientMeshCache : private CMeshCacheWalk
{
public:
    static constexpr std::uint32_t C_SPAWN_TYPE_COUNT = 5;
    // The landing-marker mesh of each spawn type, null for the types drawn without one.
    static constexpr std::array<const char*, C_SPAWN_TYPE_COUNT> C_MARKER_MESH_NAMES = {
        nullptr, "Structures/LandingMarkers/fighterbomber", "Structures/LandingMarkers/corvette",
        "Structures/LandingMarkers/cruisermarker", nullptr};

    explicit CClientMeshCache(CClient* client);
    ~CClientMeshCache() override;
    CClientMeshCache(const CClientMeshCache&) = delete;
    CClientMeshCache& operator=(const CClientMeshCache&) = delete;

    // Walks the client's components of every actor class, then reads the damaged materials of
    // "$Dev/Config/Materials.xml" and the landing markers. Throws CInvalidOperationException for a "Link" to a
    // missing or circular file, an empty mesh name, a particle system that is not there and a cockpit
    // collision mesh that does not load; a missing mesh, material or marker is reported and skipped.
    void preload();
    // Lets go of everything held: the renderer that made the meshes, materials and maps goes with the engine's
    // teardown, after the games' shutdown and before the game object itself.
    void release();

    // Meshes of "Object" elements and of their levels of detail.
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CStaticMesh>> m_meshes;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CParticleSystem>> m_particleSystems;
    // The damaged variant by the name tag of the material it replaces; the first entry of a name stays.
    std::unordered_map<std::uint32_t, Orvane::Engine::CRefPtr<Orvane::Engine::CCompiledMaterialInstance>>
        m_damageMaterials;
    // Colour maps of "Skin" elements.
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CNamed>> m_skinMaps;
    // By spawn type (TSpawnPointType).
    std::array<Orvane::Engine::CRefPtr<Orvane::Engine::CStaticMesh>, C_SPAWN_TYPE_COUNT> m_markerMeshes;
    Orvane::Engine::CArray<Orvane::Engine::CRefPtr<Orvane::Engine::CCollisionMesh>> m_cockpitCollisionMeshes;

private:
    // "Object", "ParticleSystemInstance", "CockpitBody" and "Skin".
    void _visitOwnElement(Orvane::Engine::CXMLNode& element) override;
    void _visitObject(Orvane::Engine::CXMLNode& element);
    void _visitParticleSystem(Orvane::Engine::CXMLNode& element);
    void _visitCockpitBody(Orvane::Engine::CXMLNode& element);
    void _visitSkin(Orvane::Engine::CXMLNode& element);
    void _loadDamageMaterials();
    void _loadMarkerMeshes();

    Orvane::Engine::CWeakPtr<CClient> m_client;
};
