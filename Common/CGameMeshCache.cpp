/*
 * Fills a cache of sockets, collision meshes and KD-trees from actor class descriptions. preload
 * starts the inherited walk, which calls back into _visitOwnElement, and that passes each element
 * on by name to the body, hit mesh or socket work. getHardpointSockets serves both the walk and
 * later requests, so both share one socket map. A socket file that cannot be read costs a warning
 * and the walk goes on, while a collision mesh that cannot be had throws and ends the preload.
 * Entries are added and not removed again, so what is cached lives as long as the cache.
 */
#include "Common/CGameMeshCache.h"

#include "Common/Actors/CGameActorManager.h"
#include "Common/CKorvessa.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CBufferedStream.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CNameTag.h"
#include "IPhysics/CPhysics.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IRenderer/3DRenderer/Meshes/CMeshSocket.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"


using namespace Orvane::Engine;

namespace
{
    void flushLog()
    {
        if (CLog* log = CLog::getMainLog())
        {
            log->flush();
        }
    }

    // Turns a missing manager into an exception, so callers can chain calls on the returned
    // reference without a null check.
    CPhysicsManager& physicsManager()
    {
        CPhysicsManager* manager = CPhysicsManager::getInstance();
        if (manager == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Collision meshes cannot be cached: no physics manager\n");
        }
        return *manager;
    }
}

CGameMeshCache::CGameMeshCache(CKorvessa* game) : m_game(game)
{
}

CGameMeshCache::~CGameMeshCache() = default;

bool CGameMeshCache::getHardpointSockets(const CString& path, CArray<CRefPtr<CMeshSocket>>& sockets)
{
    // The lookup here and the emplace at the end must use this same key, the name tag ID of the
    // path.
    const std::uint32_t key = CNameTag(path).getID();
    auto cached = m_socketCache.find(key);
    if (cached != m_socketCache.end())
    {
        // Appends to whatever the list already holds. The references point at the cached sockets
        // themselves, so a change to one is seen by every holder.
        for (std::uint64_t i = 0; i < cached->second.getSize(); ++i)
        {
            sockets.add(cached->second[static_cast<unsigned int>(i)]);
        }
        return true;
    }
    // Failures return before the emplace, so a bad path is tried again, with another warning, on
    // the next request.
    if (!CFileUtils::exists(path))
    {
        logPrint("Warning: cannot find hardpoint mesh file '%s'\n", path.getBuffer());
        return false;
    }
    auto file = CRefPtr<CFileStream>::adopt(new CFileStream(TStreamAccess::Read, path.getBuffer()));
    auto meshBuffStream = CRefPtr<CBufferedStream>::adopt(new CBufferedStream(file.get(), 1024));
    ORVANE_ASSERT_TEXT(meshBuffStream->getPosition() == 0, "meshBuffStream.getPosition() == 0");
    // Sockets are read into a local list first, so a read that fails part way leaves the caller's
    // list and the cache untouched. The magic is read before getPosition() is evaluated, so
    // readSockets is given the position just behind it: 4 in a stream that began at 0.
    CArray<CRefPtr<CMeshSocket>> found;
    // A file shorter than the magic reads as zeros, which is no magic either.
    if (meshBuffStream->readUInt32() != CStaticMesh::Magic ||
        !CStaticMesh::readSockets(*meshBuffStream, found, meshBuffStream->getPosition()))
    {
        logPrint("Warning: cannot read hardpoints from mesh file '%s'\n", path.getBuffer());
        return false;
    }
    logPrint("Cached sockets for mesh '%s'\n", path.getBuffer());
    for (std::uint64_t i = 0; i < found.getSize(); ++i)
    {
        const CMeshSocket& socket = *found[static_cast<unsigned int>(i)];
        logPrint("    %d: %s -> %.3f %.3f %.3f\n", static_cast<int>(i),
                 CNameTag::fromID(socket.m_nameID).getString().getBuffer(), socket.m_position.x,
                 socket.m_position.y, socket.m_position.z);
        sockets.add(found[static_cast<unsigned int>(i)]);
    }
    flushLog();
    // The move comes last because the loop above still reads the list; the caller has its own
    // references by now.
    m_socketCache.emplace(key, std::move(found));
    return true;
}

CRefPtr<CKDTree> CGameMeshCache::findHitMeshTree(std::uint32_t key) const
{
    // Uses find rather than operator[], which would add an empty entry for an unknown key and
    // could not be called in a const method.
    auto found = m_hitMeshTrees.find(key);
    return found != m_hitMeshTrees.end() ? found->second : CRefPtr<CKDTree>();
}

void CGameMeshCache::preload(const CString& filter)
{
    logPrint("Starting generic mesh cache preload\n");
    CKorvessa* game = m_game.get();
    // A game that is gone or has no actor manager yet gives null here, and the walk then visits no
    // class.
    _forEachActorClass(game != nullptr ? game->m_actorManager.get() : nullptr,
                       [&](CXMLNode& root)
                       {
                           // The walk starts at the component's children, so the component element
                           // itself is not dispatched.
                           _visitChildren(*root.getChild("CNodeComponent"), filter);
                           _visitChildren(*root.getChild("CBodyComponent"), filter);
                           const CString& hardpointMesh =
                               root.getChild("CHardpointComponent")->getChild("Mesh")->getValue();
                           if (!hardpointMesh.isEmpty())
                           {
                               // The list is thrown away: the call is made to fill m_socketCache.
                               // Its result is ignored so that a bad file does not stop the
                               // preload.
                               CArray<CRefPtr<CMeshSocket>> sockets;
                               getHardpointSockets(hardpointMesh, sockets);
                           }
                           _visitChildren(*root.getChild("CModulesComponent"), filter);
                       });
    logPrint("Finished preloading generic mesh cache\n");
    flushLog();
}

// An element with another name needs no work here, but the walk still goes on into its children,
// so a "HitMesh" nested deeper is found too.
void CGameMeshCache::_visitOwnElement(CXMLNode& element)
{
    if (_isNamed(element, "PhysicsBody"))
    {
        _visitPhysicsBody(element);
    }
    else if (_isNamed(element, "HitMesh"))
    {
        _visitHitMesh(element);
    }
    else if (_isNamed(element, "Module"))
    {
        const CString& socketFile = element.getChild("Sockets")->getChild("FileName")->getValue();
        if (!socketFile.isEmpty())
        {
            CArray<CRefPtr<CMeshSocket>> sockets;
            getHardpointSockets(socketFile, sockets);
        }
    }
}

void CGameMeshCache::_visitPhysicsBody(CXMLNode& element)
{
    // The type is lowered before the comparison, so "Mesh" and "MESH" both count. A body without
    // the attribute is skipped.
    if (!(element.getAttribute("Type", CString()).toLower() == "mesh"))
    {
        return;
    }
    const CString name = element.getChild("CollisionMesh")->getValue();
    const CString file = element.getChild("CollisionFile")->getValue();
    const double scale = element.getChild("CollisionScale")->getDoubleValue(1.0);
    // A name takes precedence and is only looked up; the file is loaded only when the name is
    // empty, with its path as the tag. A name that is not found is not retried with the file but
    // raises below.
    CRefPtr<CCollisionMesh> mesh = !name.isEmpty() ? physicsManager().findCollisionMesh(CNameTag(name))
                                                   : physicsManager().loadCollisionMesh(CNameTag(file), file);
    if (!mesh)
    {
        ORVANE_RAISE(CInvalidOperationException,
                     CString("Could not create physics mesh body from collision mesh ") + name + " : " + file + "\n");
    }
    m_collisionMeshes.add(mesh);
    // Each link may be missing, so null is carried along the chain and checked once at its end.
    CKorvessa* game = m_game.get();
    CApplication* application = game != nullptr ? game->m_application.get() : nullptr;
    CPhysics* physics = application != nullptr ? application->m_physics.get() : nullptr;
    if (physics == nullptr)
    {
        ORVANE_RAISE(CInvalidOperationException,
                     CString("Could not create physics mesh body from collision mesh ") + name + " : " + file +
                         ": no physics world\n");
    }
    auto instance = CRefPtr<CPhysicsCollisionMeshInstance>::adopt(physics->createCollisionMeshInstance(mesh.get(), scale));
    instance->prepare();
    m_collisionMeshInstances.add(instance);
}

void CGameMeshCache::_visitHitMesh(CXMLNode& element)
{
    CString name = element.getChild("CollisionMesh")->getValue();
    const CString file = element.getChild("CollisionFile")->getValue();
    CRefPtr<CCollisionMesh> mesh;
    if (!name.isEmpty())
    {
        mesh = physicsManager().findCollisionMesh(CNameTag(name));
    }
    else
    {
        mesh = physicsManager().loadCollisionMesh(CNameTag(file), file);
        // Without a name the file path becomes the tree's key, so findHitMeshTree must then be
        // given the hash of the path exactly as written in the description.
        name = file;
    }
    if (!mesh)
    {
        ORVANE_RAISE(CInvalidOperationException,
                     CString("Could not create physics mesh body from collision hit mesh ") + name + "\n");
    }
    m_collisionMeshes.add(mesh);
    // When a name occurs twice, the settings of the first element count, because the emplace below
    // drops the later tree.
    const float splitCost = element.getChild("SplitCost")->getFloatValue(0.001f);
    const int trianglesPerLeaf = element.getChild("TrisPerLeaf")->getIntValue(3);
    const float splitAxisDelta = element.getChild("SplitAxisDelta")->getFloatValue(0.1f);
    CTimer timer;
    timer.start();
    // The reference added to m_collisionMeshes above keeps the mesh that supplies these vertices
    // and indices alive as long as the cache.
    auto tree = CRefPtr<CKDTree>::adopt(new CKDTree(mesh->getVertices(), mesh->getIndices()));
    tree->build(splitCost, static_cast<std::uint32_t>(trianglesPerLeaf), splitAxisDelta);
    logPrint("Time to build kd-tree %s: %.3f ms\n", name.getBuffer(), timer.getElapsed() * 1000.0);
    // The first tree of a name stays.
    m_hitMeshTrees.emplace(name.getHash(), tree);
}
