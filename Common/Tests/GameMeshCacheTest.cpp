/*
 * Drives a game mesh cache with files written to a temporary folder and checks what it loads, logs
 * and refuses. The fixture registers a physics manager for collision meshes, puts test physics
 * into the application and then creates the cache. Tests write meshes and XML class descriptions
 * through the fixture's helpers, load the classes into the actor manager and call preload, or
 * request sockets directly. Results are read from the cache's lookups, from exception messages and
 * from the captured log, which reading does not empty, so counts cover the whole test so far.
 */
#include "Common/CGameMeshCache.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Maths/3D/SRay3DF.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Resources/Trees/KDTree/CKDTree.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsCollisionMeshInstance.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "IRenderer/TestSupport/StaticMeshFileWriter.h"
#include "LogText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A unit square in the z = 0 plane and a wall under its edge along x, three triangles.
    void fillSquare(CCollisionMesh& mesh)
    {
        // Vertices 0 to 3 go round the square; vertex 4 lies one unit below the origin and is used
        // by the wall alone.
        for (const SVec3DF& corner :
             {SVec3DF(0, 0, 0), SVec3DF(1, 0, 0), SVec3DF(1, 1, 0), SVec3DF(0, 1, 0), SVec3DF(0, 0, -1)})
        {
            mesh.setVertex(CCollisionMesh::AppendIndex, corner);
        }
        // 0-1-2 and 0-2-3 split the square along its diagonal, and 0-1-4 is the wall. The preload
        // test relies on the total of nine indices.
        for (std::uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u, 0u, 1u, 4u})
        {
            mesh.setIndex(CCollisionMesh::AppendIndex, index);
        }
    }

    // A game with an application whose physics world runs at the game's step, and the collision-mesh
    // services the physics install gives.
    class GameMeshCacheTest : public ::testing::Test
    {
    protected:
        // The managers already exist when this body's later steps need them: the type registration
        // takes a plain pointer to m_physicsManager, so that object must stay alive while the
        // registration can be used. The cache comes last because it is given the finished game.
        GameMeshCacheTest()
        {
            m_locations = std::make_unique<CResourceLocationManager>();
            m_physicsManager = std::make_unique<CPhysicsManager>();
            CNameManager::registerTypeManager(CNameTag("CollisionMesh"), CPhysicsManager::getResourceCallbacks(),
                                              m_physicsManager.get());
            m_physics = new CTestPhysics(C_PHYSICS_STEP);
            // The application takes over the reference from new; m_physics is a plain pointer
            // beside it and must not be deleted.
            m_world.m_application->m_physics = CRefPtr<CPhysics>::adopt(m_physics);
            m_cache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_world.m_game.get()));
        }

        // This body runs before any member is destroyed, so the cache and then the physics are let
        // go while the world and both managers still exist.
        ~GameMeshCacheTest() override
        {
            m_cache = nullptr;
            m_world.m_application->m_physics = nullptr;
        }

        std::string write(const std::string& name, const std::string& text) const
        {
            writeText(m_folder / name, text);
            return m_folder / name;
        }

        // Written in binary so that no byte is translated. The stream is a temporary that closes
        // at the end of its statement, so the file is complete when the path is returned.
        std::string writeMesh(const std::string& name, const SStaticMeshFileWriter& file) const
        {
            const CArray<char> bytes = file.write()->copyData();
            std::ofstream(m_folder / name, std::ios::binary)
                .write(bytes.getData(), static_cast<std::streamsize>(bytes.getSize()));
            return m_folder / name;
        }

        // The mesh is created directly, not requested from m_physicsManager, and carries an empty
        // name tag; the tests refer to it by the returned path.
        std::string writeCollisionMesh(const std::string& name) const
        {
            auto mesh = CRefPtr<CCollisionMesh>::adopt(new CCollisionMesh(CNameTag()));
            fillSquare(*mesh);
            const std::string path = m_folder / name;
            auto file = CRefPtr<CFileStream>::adopt(new CFileStream(TStreamAccess::Write, path.c_str()));
            mesh->write(file.get());
            return path;
        }

        // One actor class per description, in order.
        void loadClasses(std::initializer_list<std::string> descriptions)
        {
            std::string list = "<Actors>";
            int i = 0;
            for (const std::string& description : descriptions)
            {
                // The file name uses i before the next line raises it, so class0.xml belongs to
                // Class0, class1.xml to Class1, the names that the preload log is searched for.
                const std::string file = write("class" + std::to_string(i) + ".xml", description);
                list += "<ActorType ClassName='Class" + std::to_string(i++) + "' ConfigFile='" + file + "'/>";
            }
            // A fatal assertion in a helper returns from the helper alone; the calling test
            // carries on and is still marked as failed.
            ASSERT_TRUE(m_world.m_manager->loadActorClasses(CString(write("ActorsList.xml", list + "</Actors>").c_str())));
        }

        // Found sockets are appended, so a list reused between calls keeps its earlier entries.
        bool sockets(const std::string& path, CArray<CRefPtr<CMeshSocket>>& list)
        {
            return m_cache->getHardpointSockets(CString(path.c_str()), list);
        }

        // Other exception types pass through and fail the test. The message is copied into the
        // returned string before the exception object is gone.
        static std::string exceptionOf(const std::function<void()>& action)
        {
            try
            {
                action();
            }
            catch (const CInvalidOperationException& e)
            {
                return e.getMessage().getBuffer();
            }
            return "<no exception>";
        }

        // Declared first, so it is built before the other members and destroyed after them, and
        // can capture what they log in between.
        CLogCapture m_log;
        CTempFolder m_folder;
        // The name table holds their objects: it goes with the world, before them.
        std::unique_ptr<CResourceLocationManager> m_locations;
        std::unique_ptr<CPhysicsManager> m_physicsManager;
        CTestWorld m_world;
        CTestPhysics* m_physics = nullptr;
        CRefPtr<CGameMeshCache> m_cache;
    };
}

TEST_F(GameMeshCacheTest, SocketFilesAreReadOnceAndFailuresRetried)
{
    SStaticMeshFileWriter hull;
    // Each pair is a socket's name and its x position; y and z come out as zero in the log lines
    // expected below.
    hull.sockets = {{"Gun_Left", 1.0f}, {"Gun_Right", -2.5f}};
    const std::string path = writeMesh("hull.orsm", hull);

    CArray<CRefPtr<CMeshSocket>> first;
    ASSERT_TRUE(sockets(path, first));
    ASSERT_EQ(first.getSize(), 2u);
    EXPECT_EQ(first[0]->m_nameID, CNameTag("Gun_Left").getID());
    EXPECT_EQ(first[1]->m_position.x, -2.5f);
    const std::string log = m_log.read();
    EXPECT_NE(log.find("Cached sockets for mesh '" + path + "'\n"), std::string::npos);
    EXPECT_NE(log.find("    0: Gun_Left -> 1.000 0.000 0.000\n"), std::string::npos);
    EXPECT_NE(log.find("    1: Gun_Right -> -2.500 0.000 0.000\n"), std::string::npos);

    // The second request reads nothing (the file is gone) and appends the same socket objects; the
    // path's case does not matter.
    std::remove(path.c_str());
    CArray<CRefPtr<CMeshSocket>> second;
    // A null entry is already in the list, so the two sockets must land at positions 1 and 2 and
    // the size must become 3.
    second.add(CRefPtr<CMeshSocket>());
    std::string upper = path;
    // "hull.orsm" has nine characters, so size minus 9 is where the file name starts, and just its
    // first four letters change case.
    upper.replace(upper.size() - 9, 4, "HULL");
    ASSERT_TRUE(sockets(upper, second));
    ASSERT_EQ(second.getSize(), 3u);
    EXPECT_EQ(second[1].get(), first[0].get());
    EXPECT_EQ(second[2].get(), first[1].get());
    EXPECT_EQ(countOf(m_log.read(), "Cached sockets for mesh"), 1u);

    // A missing file warns on every request; nothing is cached, so it is found once it exists.
    const std::string late = m_folder / "late.orsm";
    CArray<CRefPtr<CMeshSocket>> none;
    EXPECT_FALSE(sockets(late, none));
    EXPECT_FALSE(sockets(late, none));
    EXPECT_EQ(countOf(m_log.read(), "Warning: cannot find hardpoint mesh file '" + late + "'\n"), 2u);
    // Both failed requests left the list empty, so the two sockets of this file make up the whole
    // size checked next.
    writeMesh("late.orsm", hull);
    EXPECT_TRUE(sockets(late, none));
    EXPECT_EQ(none.getSize(), 2u);
}

TEST_F(GameMeshCacheTest, FilesThatAreNotStaticMeshesGiveAWarning)
{
    SStaticMeshFileWriter wrongMagic;
    // The rest of this file is as the writer makes it, so the refusal comes from the magic alone.
    wrongMagic.magic = 0x6D73726Eu;
    SStaticMeshFileWriter oldVersion;
    oldVersion.version = 3;
    oldVersion.sockets = {{"Gun", 1.0f}};
    // Four kinds of bad content: a wrong magic, another version with a socket in it, a file of two
    // bytes, and plain text.
    const std::string paths[] = {writeMesh("magic.orsm", wrongMagic), writeMesh("old.orsm", oldVersion),
                                 write("short.orsm", "or"), write("text.orsm", "<Mesh/>")};
    for (const std::string& path : paths)
    {
        CArray<CRefPtr<CMeshSocket>> list;
        EXPECT_FALSE(sockets(path, list)) << path;
        EXPECT_EQ(list.getSize(), 0u);
        // These files exist, so the warning is the one for reading, not the one for a file that
        // cannot be found. The full path in the text tells the four apart in the shared log.
        EXPECT_NE(m_log.read().find("Warning: cannot read hardpoints from mesh file '" + path + "'\n"),
                  std::string::npos);
    }
}

TEST_F(GameMeshCacheTest, PreloadWalksEveryClassAndBuildsTheFirstTreeOfAName)
{
    // The mesh must be in the manager before preload, which throws when a hit mesh names one it
    // cannot get, as the link test shows with Nowhere.
    auto named = m_physicsManager->getCollisionMesh(CNameTag("Hull_Hit"));
    fillSquare(*named);
    SStaticMeshFileWriter hardpoints;
    hardpoints.sockets = {{"Turret", 3.0f}};
    const std::string hardpointFile = writeMesh("hardpoints.orsm", hardpoints);
    const std::string moduleFile = writeMesh("module.orsm", hardpoints);
    const std::string collisionFile = writeCollisionMesh("rock.col");
    // The first class names Hull_Hit twice with leaf sizes 7 and 1, then uses the rock file for a
    // scaled mesh body and for a hit mesh nested in a box body. The second has its socket file two
    // levels down, inside a group and a module.
    loadClasses({
        "<Ship><CBodyComponent>"
        "<HitMesh><CollisionMesh>Hull_Hit</CollisionMesh><TrisPerLeaf>7</TrisPerLeaf></HitMesh>"
        "<HitMesh><CollisionMesh>Hull_Hit</CollisionMesh><TrisPerLeaf>1</TrisPerLeaf></HitMesh>"
        "<PhysicsBody Type='MESH'><CollisionFile>" + collisionFile + "</CollisionFile>"
        "<CollisionScale>2.5</CollisionScale></PhysicsBody>"
        "<PhysicsBody Type='box'><HitMesh><CollisionFile>" + collisionFile + "</CollisionFile></HitMesh>"
        "</PhysicsBody></CBodyComponent>"
        "<CHardpointComponent><Mesh>" + hardpointFile + "</Mesh></CHardpointComponent></Ship>",
        "<Station><CModulesComponent><Group><Module><Sockets><FileName>" + moduleFile +
            "</FileName></Sockets></Module></Group></CModulesComponent></Station>",
    });
    m_cache->preload("Client");

    const std::string log = m_log.read();
    // This line divides the log by class: the hardpoint file must be cached before it and the
    // module file after it.
    const std::size_t second = log.find("Preparing cached data for actor class 1 'Class1'\n");
    EXPECT_LT(log.find("Starting generic mesh cache preload\n"), log.find("Preparing cached data for actor class 0 'Class0'\n"));
    EXPECT_LT(log.find("Cached sockets for mesh '" + hardpointFile + "'\n"), second);
    EXPECT_LT(second, log.find("Cached sockets for mesh '" + moduleFile + "'\n"));
    EXPECT_NE(log.find("Finished preloading generic mesh cache\n"), std::string::npos);
    // The log shows a build for both hit meshes, although a single tree is kept.
    EXPECT_EQ(countOf(log, "Time to build kd-tree Hull_Hit: "), 2u);

    // Two trees were built under the name's plain hash; the first stays.
    EXPECT_FALSE(m_cache->findHitMeshTree(CNameTag("Hull_Hit").getID()));
    // The lookup key is the hash of the name's text; the name tag's ID, tried just above, finds
    // nothing.
    CRefPtr<CKDTree> tree = m_cache->findHitMeshTree(CString("Hull_Hit").getHash());
    ASSERT_TRUE(tree);
    // Seven is the leaf size of the first hit mesh; had the second build replaced the tree, this
    // would be 1.
    EXPECT_EQ(tree->getTrianglesPerLeaf(), 7u);
    // The class description gives neither split value, so these two do not come from the XML.
    EXPECT_FLOAT_EQ(tree->getSplitCost(), 0.001f);
    EXPECT_FLOAT_EQ(tree->getSplitStep(), 0.1f);
    SKDTreeHit hit;
    // At x 0.75 and y 0.25 the ray passes through triangle 0-1-2. It starts at z = 5 and moves
    // down one unit per t, so it meets the square at t = 5.
    EXPECT_TRUE(tree->rayCast(SRay3DF{SVec3DF(0.75f, 0.25f, 5.0f), SVec3DF(0.0f, 0.0f, -1.0f)}, hit));
    EXPECT_FLOAT_EQ(hit.t, 5.0f);

    // A hit mesh without a name is loaded from its file and keyed by the path; the box body is only
    // walked into.
    EXPECT_TRUE(m_cache->findHitMeshTree(CString(collisionFile.c_str()).getHash()));
    // The MESH body alone yields an instance; the box body adds none, though its nested hit mesh
    // is processed.
    ASSERT_EQ(m_cache->getCollisionMeshInstances().getSize(), 1u);
    CPhysicsCollisionMeshInstance& instance = *m_cache->getCollisionMeshInstances()[0];
    EXPECT_EQ(instance.getScale(), 2.5);
    // A mesh loaded from a file is registered under its path, and the instance shares that object
    // with the manager.
    EXPECT_EQ(instance.getMesh(), m_physicsManager->findCollisionMesh(CNameTag(collisionFile.c_str())).get());
    EXPECT_EQ(instance.getMesh()->getIndices().getSize(), 9u);
    // There are two distinct meshes but four entries, matching the four references: Hull_Hit
    // twice, the mesh body, and the hit mesh in the box.
    EXPECT_EQ(m_cache->getCollisionMeshes().getSize(), 4u);

    // Both socket files are cached: they are served after the files are gone.
    std::remove(hardpointFile.c_str());
    std::remove(moduleFile.c_str());
    CArray<CRefPtr<CMeshSocket>> list;
    EXPECT_TRUE(sockets(hardpointFile, list));
    EXPECT_TRUE(sockets(moduleFile, list));
    // Each file holds one Turret socket, and the second call appends to the first call's result.
    EXPECT_EQ(list.getSize(), 2u);
}

TEST_F(GameMeshCacheTest, FiltersWalkTheMatchingConditionFirstThenEveryCondition)
{
    // None of the three files is ever written. A failed request is not cached, so a path visited
    // twice warns twice and the log records repeated visits too.
    const std::string server = m_folder / "server.orsm";
    const std::string client = m_folder / "client.orsm";
    const std::string other = m_folder / "other.orsm";
    const auto module = [](const std::string& file)
    { return "<Module><Sockets><FileName>" + file + "</FileName></Sockets></Module>"; };
    // The matching condition is placed last, and its target differs from "Client" in case, so
    // visiting it first can be due neither to file order nor to an exact text match.
    loadClasses({"<Ship><CNodeComponent><Filter>"
                 "<Condition>" + module(other) + "</Condition>"
                 "<Condition Target='Server'>" + module(server) + "</Condition>"
                 "<Condition Target='CLIENT'>" + module(client) + "</Condition>"
                 "</Filter></CNodeComponent></Ship>"});
    m_cache->preload("Client");

    // Each request for a missing file warns, so the warnings give the walk's order.
    const std::string warning = "Warning: cannot find hardpoint mesh file '";
    std::string order;
    const std::string log = m_log.read();
    // Searching again from at + 1 moves past the current match, so the loop ends once no warning
    // is left.
    for (std::size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
    {
        // The path runs from the end of the searched text to the next single quote.
        const std::size_t start = at + warning.size();
        order += log.substr(start, log.find('\'', start) - start) + ";";
    }
    // The first client entry is the matching condition; the other three are the full pass in file
    // order, which includes the client condition again.
    EXPECT_EQ(order, client + ";" + other + ";" + server + ";" + client + ";");
}

TEST_F(GameMeshCacheTest, LinksAreFollowedAndRefusedWhenMissingOrCircular)
{
    // Never written, so each walk through leaf.xml leaves one warning that can be counted.
    const std::string missingSockets = m_folder / "linked.orsm";
    const std::string leaf = write("leaf.xml", "<Leaf><Module><Sockets><FileName>" + missingSockets +
                                                   "</FileName></Sockets></Module></Leaf>");
    // The same file linked twice in a row is no cycle.
    loadClasses({"<Ship><CBodyComponent><Link Target='" + leaf + "'/><Link Target='" + leaf +
                 "'/></CBodyComponent></Ship>"});
    m_cache->preload("Client");
    EXPECT_EQ(countOf(m_log.read(), "Warning: cannot find hardpoint mesh file '" + missingSockets + "'\n"), 2u);

    // The path is needed before the file exists because second.xml must name it. The two then form
    // a cycle: first links to second, and second links back to first from inside a group.
    const std::string first = m_folder / "first.xml";
    const std::string second = write("second.xml", "<Second><Group><Link Target='" + first + "'/></Group></Second>");
    write("first.xml", "<First><Link Target='" + second + "'/></First>");
    const std::string missing = m_folder / "missing.xml";
    struct SCase
    {
        std::string body;
        std::string message;
    };
    // The message for the cycle names first.xml, the file reached a second time. The last case
    // gives both a mesh name and a file, and its message shows both.
    const SCase cases[] = {
        {"<Link Target='" + first + "'/>", "Target file '" + first + "' links to itself\n"},
        {"<Link Target='" + missing + "'/>", "Target file '" + missing + "' does not exist\n"},
        {"<HitMesh><CollisionMesh>Nowhere</CollisionMesh></HitMesh>",
         "Could not create physics mesh body from collision hit mesh Nowhere\n"},
        {"<PhysicsBody Type='Mesh'><CollisionMesh>Nowhere</CollisionMesh><CollisionFile>" + missing +
             "</CollisionFile></PhysicsBody>",
         "Could not create physics mesh body from collision mesh Nowhere : " + missing + "\n"},
    };
    for (const SCase& c : cases)
    {
        CTestWorld& world = m_world;
        // Names and IDs are emptied together, so that the walk meets this case's class and not a
        // refused one from the case before.
        world.m_manager->m_actorClasses.clear();
        world.m_manager->m_actorClassIDs.clear();
        loadClasses({"<Ship><CBodyComponent>" + c.body + "</CBodyComponent></Ship>"});
        EXPECT_EQ(exceptionOf([&] { m_cache->preload("Client"); }), c.message);
    }
    // A refused walk leaves nothing behind: the same cache walks the first class again.
    m_world.m_manager->m_actorClasses.clear();
    m_world.m_manager->m_actorClassIDs.clear();
    // The socket file behind leaf.xml is still missing, but that gives a warning and no exception,
    // so the walk is expected to finish.
    loadClasses({"<Ship><CBodyComponent><Link Target='" + leaf + "'/></CBodyComponent></Ship>"});
    EXPECT_EQ(exceptionOf([&] { m_cache->preload("Client"); }), "<no exception>");
}
