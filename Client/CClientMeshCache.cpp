/*
 * Holds references to the meshes, particle systems, collision meshes, skin maps and materials that
 * the actor classes and config name, so they stay loaded until release drops them. preload walks
 * the XML of the actor classes, where _visitOwnElement picks a handler by element name, and then
 * loads the damage materials and marker meshes, which do not depend on that walk. A missing
 * resource is treated differently by kind: some handlers raise an exception, others log, assert or
 * pass over it.
 */
#include "Client/CClientMeshCache.h"

#include "Client/CClient.h"
#include "Client/ClientNamedObjects.h"
#include "Common/Actors/CGameActorManager.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Types/CNameTag.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"

using namespace Orvane::Engine;

namespace
{
    // Meshes hold only from graphics quality 2 (High) up; the custom level counts as the highest.
    constexpr std::uint32_t C_MESH_QUALITY = 2;
} // namespace

CClientMeshCache::CClientMeshCache(CClient* client) : m_client(client) {}

CClientMeshCache::~CClientMeshCache() = default;

void CClientMeshCache::release()
{
    m_meshes.clear();
    m_particleSystems.clear();
    m_damageMaterials.clear();
    m_skinMaps.clear();
    // A table with one slot per spawn type, so it is reset to null references instead of being
    // emptied.
    m_markerMeshes = {};
    m_cockpitCollisionMeshes.clear();
}

// An exception from a handler is not caught here, so it ends the preload before the damage
// materials and marker meshes are loaded.
void CClientMeshCache::preload()
{
    logPrint("Starting client mesh cache preload\n");
    CClient* client = m_client.get();
    const CString filter("Client");
    _forEachActorClass(client != nullptr ? client->m_actorManager.get() : nullptr,
                       [&](CXMLNode& root)
                       {
                           CXMLNode* node = root.getChild("CClientNodeComponent");
                           // The client's own node component wins, and the common one is read only
                           // when that is empty. The two are never both visited for one class.
                           if (node->isEmpty())
                           {
                               node = root.getChild("CNodeComponent");
                           }
                           _visitChildren(*node, filter);
                           for (const char* component :
                                {"CClientExternalCockpitComponent", "CClientInternalCockpitComponent",
                                 "CClientHullComponent", "CBodyComponent"})
                           {
                               _visitChildren(*root.getChild(component), filter);
                           }
                       });
    logPrint("Finished preloading mesh cache\n");
    if (CLog* log = CLog::getMainLog())
    {
        // Flushed before the last two loads, so the messages those write are not covered by this
        // flush.
        log->flush();
    }
    _loadDamageMaterials();
    _loadMarkerMeshes();
}

// The names are tested in turn and an element goes to one handler at most. Other names are ignored
// here without a message.
void CClientMeshCache::_visitOwnElement(CXMLNode& element)
{
    if (_isNamed(element, "Object"))
    {
        _visitObject(element);
    }
    else if (_isNamed(element, "ParticleSystemInstance"))
    {
        _visitParticleSystem(element);
    }
    else if (_isNamed(element, "CockpitBody"))
    {
        _visitCockpitBody(element);
    }
    else if (_isNamed(element, "Skin"))
    {
        _visitSkin(element);
    }
}

void CClientMeshCache::_visitObject(CXMLNode& element)
{
    CClient* client = m_client.get();
    // Quality levels 0 and 1 leave before any name is read, so a bad mesh or LOD name in the data
    // shows up only from level 2 up. The other handlers have no such limit.
    if (client == nullptr || client->m_settings.m_qualityLevel < C_MESH_QUALITY)
    {
        return;
    }
    const CString name = element.getAttribute("Mesh", CString());
    if (name.isEmpty())
    {
        ORVANE_RAISE(CInvalidOperationException, "Invalid mesh name\n");
    }
    CRefPtr<CStaticMesh> mesh = findNamedAs<CStaticMesh>(name);
    if (!mesh)
    {
        logPrint("Cannot find mesh from cache: '%s'\n", name.getBuffer());
    }
    ORVANE_ASSERT_TEXT(mesh, "mesh != nullptr");
    // An empty name raises above, but a name that finds nothing is logged and asserted. This test
    // keeps a null reference out of the cache if execution goes on after the assert, and the LODs
    // are then still visited.
    if (mesh)
    {
        m_meshes.add(mesh);
    }
    const CArray<CXMLNode*> lods = element.getChildren("LOD");
    for (std::uint64_t i = 0; i < lods.getSize(); ++i)
    {
        const CString lodName = lods[static_cast<unsigned int>(i)]->getAttribute("Mesh", CString());
        // Each LOD element must name its own mesh; there is no fallback to the parent's.
        if (lodName.isEmpty())
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid LOD mesh name\n");
        }
        CRefPtr<CStaticMesh> lodMesh = findNamedAs<CStaticMesh>(lodName);
        ORVANE_ASSERT_TEXT(lodMesh, "lodMesh != nullptr");
        if (lodMesh)
        {
            m_meshes.add(lodMesh);
        }
    }
}

void CClientMeshCache::_visitParticleSystem(CXMLNode& element)
{
    const CString name = element.getChild("System")->getValue();
    CRefPtr<CParticleSystem> system = findNamedAs<CParticleSystem>(name);
    if (!system)
    {
        // Unlike a mesh that is not found, a missing particle system raises, whatever the quality
        // level.
        ORVANE_RAISE(CInvalidOperationException, CString("Could not locate particle system ") + name + "\n");
    }
    m_particleSystems.add(system);
}

void CClientMeshCache::_visitCockpitBody(CXMLNode& element)
{
    const CString file = element.getChild("CollisionFile")->getValue();
    CPhysicsManager* physics = CPhysicsManager::getInstance();
    // Loaded from its file through the physics manager instead of being looked up by name. Without
    // a physics manager the reference stays null and ends in the same exception as a failed load.
    CRefPtr<CCollisionMesh> mesh =
        physics != nullptr ? physics->loadCollisionMesh(CNameTag(file), file) : CRefPtr<CCollisionMesh>();
    if (!mesh)
    {
        ORVANE_RAISE(CInvalidOperationException,
                     CString("Could not create physics mesh body from collision mesh ") + file + " : " + file + "\n");
    }
    m_cockpitCollisionMeshes.add(mesh);
}

void CClientMeshCache::_visitSkin(CXMLNode& element)
{
    const CString& colorMap = element.getChild("ColorMap")->getValue();
    if (colorMap.isEmpty())
    {
        // A colour map is optional: an empty name, or one that finds nothing, is passed over
        // silently.
        return;
    }
    CRefPtr<CNamed> found = findNamedAs<CNamed>(colorMap);
    if (found)
    {
        m_skinMaps.add(found);
    }
}

// Builds the table from an intact material to its damaged one. For an entry with From "A" and To
// "B", the object named B is looked up and stored under the name tag id of A. A itself is not
// looked up, so a wrong From gives no message here.
void CClientMeshCache::_loadDamageMaterials()
{
    CXML document("$Dev/Config/Materials.xml");
    const CArray<CXMLNode*> entries = document.getRoot()->getChildren("Damage");
    for (std::uint64_t i = 0; i < entries.getSize(); ++i)
    {
        const CXMLNode& entry = *entries[static_cast<unsigned int>(i)];
        const CString from = entry.getAttribute("From", CString());
        const CString to = entry.getAttribute("To", CString());
        CRefPtr<CNamed> found = findNamedAs<CNamed>(to);
        if (!found)
        {
            logPrint("Warning: cannot find damage material going from '%s' to '%s'\n", from.getBuffer(),
                     to.getBuffer());
            continue;
        }
        // The lookup accepts any named object, so the cast checks that this one is a compiled
        // material instance. Anything else is asserted and left out of the table.
        auto* damagedMatInst = dynamic_cast<CCompiledMaterialInstance*>(found.get());
        ORVANE_ASSERT_TEXT(damagedMatInst != nullptr, "damagedMatInst != nullptr");
        if (damagedMatInst != nullptr)
        {
            m_damageMaterials.emplace(CNameTag(from).getID(), CRefPtr<CCompiledMaterialInstance>(damagedMatInst));
        }
    }
}

void CClientMeshCache::_loadMarkerMeshes()
{
    for (std::uint32_t type = 0; type < C_SPAWN_TYPE_COUNT; ++type)
    {
        if (C_MARKER_MESH_NAMES[type] == nullptr)
        {
            // A spawn type without a mesh name has no marker, and its slot keeps the value it had.
            continue;
        }
        CRefPtr<CNamed> markerMesh = findNamedAs<CNamed>(C_MARKER_MESH_NAMES[type]);
        ORVANE_ASSERT_TEXT(markerMesh, "markerMesh != nullptr");
        if (!markerMesh)
        {
            continue;
        }
        auto* markerStaticMesh = dynamic_cast<CStaticMesh*>(markerMesh.get());
        ORVANE_ASSERT_TEXT(markerStaticMesh != nullptr, "markerStaticMesh != nullptr");
        // Indexed by spawn type, like the name table. An object that is not a static mesh casts to
        // null, so the slot then holds a null reference.
        m_markerMeshes[type] = CRefPtr<CStaticMesh>(markerStaticMesh);
    }
}
