// The client mesh cache over a test world on the recording renderer: what each element of the client's
// components holds, the graphics quality, the damaged materials, the landing markers and the game data.
#include "Client/CClient.h"
#include "Client/CClientMeshCache.h"
#include "Client/SLoginParameters.h"
#include "Common/Tests/ActorClassTest.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CFileResourceLocation.h"
#include "IKernel/Resources/CMemoryResourceLocation.h"
#include "IKernel/Resources/CTableOfContents.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // A client outside the engine over the test world, with $Dev in the test's folder; meshes, particle
    // systems and materials are made by name as the test needs them.
    class ClientMeshCacheTest : public CActorClassTest
    {
    protected:
        // The client is built by hand around the test world: the "Dev" alias and a Materials.xml
        // exist before it is constructed, and its application, actor manager and quality are then
        // set directly on its members.
        ClientMeshCacheTest()
        {
            installCollisionMeshes();
            CStaticMesh::registerResourceType();
            CFileUtils::setAlias("Dev", CString(m_folder.path().c_str()));
            // An empty document, so that a preload finds a materials file with no entries. A test
            // that wants entries calls writeMaterials again before it preloads.
            writeMaterials("<Materials/>");
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_client->m_actorManager = m_world.m_manager.get();
            // 2 is the lowest level at which objects put their meshes in the cache. With 0 or 1
            // the tests that expect meshes would find none.
            m_client->m_settings.m_qualityLevel = 2;
        }

        // The actor manager is taken from the client before the client is released, so the
        // client's own teardown does not see it. The named objects go only after the client and
        // its cache, and the alias goes last.
        ~ClientMeshCacheTest() override
        {
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_named.clear();
            CFileUtils::removeAlias("Dev");
        }

        // The cache that is a member of the client. Tests that need several clean runs build their
        // own CClientMeshCache on the same client instead.
        CClientMeshCache& cache() { return m_client->m_clientMeshCache; }

        // Writes below the folder that "Dev" stands for, so the text is found as
        // $Dev/Config/Materials.xml. It may be called repeatedly: an existing directory is no
        // error for create_directories.
        void writeMaterials(const std::string& text) const
        {
            std::filesystem::create_directories(m_folder / "Config");
            writeText(m_folder / "Config/Materials.xml", text);
        }

        // Static meshes loaded on demand under these names.
        void registerMeshes(std::initializer_list<const char*> names)
        {
            // One mesh file is written and its bytes serve every name, so the meshes differ in
            // name alone. That is why the tests compare names and not contents.
            const CArray<char> bytes = SStaticMeshFileWriter().write()->copyData();
            for (const char* name : names)
            {
                auto location = CRefPtr<CMemoryResourceLocation>::adopt(
                    new CMemoryResourceLocation(bytes.getData(), static_cast<std::uint32_t>(bytes.getSize())));
                CNameManager::registerNamed(CNameTag(name), CNameTag(CStaticMesh::TypeName), location.get(), nullptr,
                                            true);
            }
        }

        // The returned pointer is not owned by the caller. m_named keeps the reference that holds
        // the system alive until the fixture is torn down.
        CParticleSystem* makeParticleSystem(const char* name)
        {
            auto system = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(m_world.m_application->m_scene.get(), CNameTag(name), 0));
            m_named.emplace_back(system.get());
            return system.get();
        }

        // A compiled material and a named instance of it.
        CCompiledMaterialInstance* makeMaterialInstance(const char* materialName, const char* instanceName)
        {
            auto material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(materialName), m_world.m_renderer));
            auto instance = CRefPtr<CCompiledMaterialInstance>::adopt(
                new CCompiledMaterialInstance(CNameTag(instanceName), material.get()));
            // The material is kept as well as the instance, so its own name also leads to a live
            // object. The damage test uses that name as one of the wrong kind.
            m_named.emplace_back(material.get());
            m_named.emplace_back(instance.get());
            return instance.get();
        }

        // Writes a single triangle, three vertices and the indices 0, 1 and 2, and returns the
        // full path, which can be put straight into a CollisionFile element.
        std::string writeCollisionMesh(const std::string& name) const
        {
            CCollisionMesh mesh{CNameTag()};
            for (const SVec3DF& corner : {SVec3DF(0, 0, 0), SVec3DF(1, 0, 0), SVec3DF(0, 1, 0)})
            {
                mesh.setVertex(CCollisionMesh::AppendIndex, corner);
            }
            for (std::uint32_t index : {0u, 1u, 2u})
            {
                mesh.setIndex(CCollisionMesh::AppendIndex, index);
            }
            const std::string path = m_folder / name;
            auto file = CRefPtr<CFileStream>::adopt(new CFileStream(TStreamAccess::Write, path.c_str()));
            mesh.write(file.get());
            return path;
        }

        // Gives the names in the order the cache holds them, with repeats kept, so a test can
        // check the order of the walk as well as its result. Every held entry must be non-null, as
        // each is dereferenced.
        std::vector<CNameTag> meshNames()
        {
            std::vector<CNameTag> names;
            for (std::uint64_t i = 0; i < cache().m_meshes.getSize(); ++i)
            {
                names.push_back(cache().m_meshes[static_cast<unsigned int>(i)]->getName());
            }
            return names;
        }

        CRefPtr<CClient> m_client;
        // Live named objects the lookups find.
        std::vector<CRefPtr<CNamed>> m_named;
    };
} // namespace

TEST_F(ClientMeshCacheTest, PreloadHoldsWhatTheClientComponentsOfEveryClassName)
{
    // "Unused" is registered although no walk should reach it. If it were not, its absence from
    // the result could also mean a failed lookup and would not show that the component was
    // skipped.
    registerMeshes({"Hull", "Hull_LOD1", "Hull_LOD2", "Cockpit", "Shared", "ServerOnly", "Unused", "Wing"});
    CParticleSystem* sparks = makeParticleSystem("Sparks");
    CParticleSystem* smoke = makeParticleSystem("Smoke");
    // The colour map "Camo" is a particle system here: the skin map list takes the object found
    // under the name without it having to be a texture.
    makeParticleSystem("Camo");
    const std::string cockpit = writeCollisionMesh("cockpit.ocm");
    // Reached only through the Link in the hull component. It supplies the first "Shared" mesh and
    // the "Smoke" system, which shows that linked files are walked like inline elements.
    const std::string linked =
        write("linked.xml", "<Parts><Object Mesh='Shared'/><ParticleSystemInstance><System>Smoke</System>"
                            "</ParticleSystemInstance></Parts>");
    loadClasses({
        // The client's node component is walked, the shared one is not.
        "<Ship><CClientNodeComponent><TransformNode>"
        "<Object Mesh='Hull'><LOD Mesh='Hull_LOD1'/><LOD Mesh='Hull_LOD2'/></Object>"
        "<ParticleSystemInstance><System>Sparks</System></ParticleSystemInstance>"
        "<Skin><ColorMap>Camo</ColorMap></Skin><Skin><ColorMap>NoSuchMap</ColorMap></Skin><Skin/>"
        "</TransformNode></CClientNodeComponent>"
        "<CNodeComponent><Object Mesh='Unused'/></CNodeComponent>"
        "<CClientExternalCockpitComponent><CockpitBody><CollisionFile>" + cockpit +
            "</CollisionFile></CockpitBody></CClientExternalCockpitComponent>"
        "<CClientInternalCockpitComponent><Filter><Condition Target='Server'><Object Mesh='ServerOnly'/></Condition>"
        "<Condition Target='client'><Object Mesh='Cockpit'/></Condition></Filter></CClientInternalCockpitComponent>"
        "<CClientHullComponent><Link Target='" + linked + "'/></CClientHullComponent>"
        "<CHardpointComponent><Object Mesh='Unused'/></CHardpointComponent></Ship>",
        // Without a client node component the shared one is walked.
        "<Station><CNodeComponent><Object Mesh='Wing'/></CNodeComponent>"
        "<CBodyComponent><Object Mesh='Shared'/></CBodyComponent></Station>",
    });
    cache().preload();

    // The filter walks the matching condition first, then every condition.
    const std::vector<const char*> expected = {"Hull", "Hull_LOD1", "Hull_LOD2", "Cockpit", "ServerOnly", "Cockpit",
                                               "Shared", "Wing", "Shared"};
    // Traced: the client node gives Hull and its two LODs; the filter gives Cockpit for the
    // matching condition, then ServerOnly and Cockpit for the pass over both; the link gives
    // Shared. The second class adds Wing and Shared. That makes nine entries, as repeats are not
    // merged.
    const std::vector<CNameTag> names = meshNames();
    // Stops the test on a wrong count, since the loop below indexes names by the positions of
    // expected.
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(names[i], CNameTag(expected[i])) << i << " " << expected[i];
    }
    ASSERT_EQ(cache().m_particleSystems.getSize(), 2u);
    EXPECT_EQ(cache().m_particleSystems[0].get(), sparks);
    EXPECT_EQ(cache().m_particleSystems[1].get(), smoke);
    // Of the three Skin elements only the first adds an entry. A map name that leads to nothing
    // and a Skin without a ColorMap are passed over without stopping the preload.
    ASSERT_EQ(cache().m_skinMaps.getSize(), 1u);
    EXPECT_EQ(cache().m_skinMaps[0]->getName(), CNameTag("Camo"));
    ASSERT_EQ(cache().m_cockpitCollisionMeshes.getSize(), 1u);
    // Three indices are what writeCollisionMesh wrote, so the mesh was really read from the file.
    EXPECT_EQ(cache().m_cockpitCollisionMeshes[0]->getIndices().getSize(), 3u);

    const std::string log = m_log.read();
    const std::size_t start = log.find("Starting client mesh cache preload\n");
    const std::size_t first = log.find("Preparing cached data for actor class 0 'Class0'\n");
    const std::size_t second = log.find("Preparing cached data for actor class 1 'Class1'\n");
    const std::size_t finished = log.find("Finished preloading mesh cache\n");
    ASSERT_NE(start, std::string::npos);
    // find returns npos, the largest value, for a missing line. A missing first line fails the
    // next comparison and a missing second line the one after, but a missing last line would pass
    // them all, hence the separate check on finished.
    EXPECT_LT(start, first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, finished);
    EXPECT_NE(finished, std::string::npos);
    // Only these two asserts are counted. No landing markers are registered in this test, so the
    // log may hold reports about those.
    EXPECT_EQ(countOf(log, "Assert failed: mesh"), 0u);
    EXPECT_EQ(countOf(log, "Assert failed: lodMesh"), 0u);
}

TEST_F(ClientMeshCacheTest, BelowHighQualityObjectsHoldNothingButTheirChildrenAreStillWalked)
{
    registerMeshes({"Hull", "Hull_LOD"});
    CParticleSystem* sparks = makeParticleSystem("Sparks");
    const std::string linked =
        write("linked.xml", "<Parts><ParticleSystemInstance><System>Sparks</System></ParticleSystemInstance></Parts>");
    // The Link sits inside the Object, so Sparks is found only if the walk goes on into the
    // children of an object whose own meshes are not held.
    loadClasses({"<Ship><CNodeComponent><Object Mesh='Hull'><LOD Mesh='Hull_LOD'/><Link Target='" + linked +
                 "'/></Object></CNodeComponent></Ship>"});
    // 4 is the custom level, which counts as the highest.
    const struct
    {
        std::uint32_t quality;
        std::uint64_t meshes;
    } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 2}, {4, 2}};
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.quality);
        // Set before the cache is made and preloaded. Each row has a cache of its own, so its
        // counts start from zero: at level 1 no mesh and one system, at level 2 Hull, Hull_LOD and
        // the same system.
        m_client->m_settings.m_qualityLevel = test.quality;
        CClientMeshCache fresh(m_client.get());
        fresh.preload();
        EXPECT_EQ(fresh.m_meshes.getSize(), test.meshes);
        ASSERT_EQ(fresh.m_particleSystems.getSize(), 1u);
        EXPECT_EQ(fresh.m_particleSystems[0].get(), sparks);
    }
}

TEST_F(ClientMeshCacheTest, BadNamesAndFilesStopThePreloadAndAMissingMeshIsOnlyReported)
{
    registerMeshes({"Hull"});
    const std::string self = m_folder / "self.xml";
    // The file's only element links back to the file itself, which would be an endless walk if the
    // preload did not refuse it.
    write("self.xml", "<Self><Link Target='" + self + "'/></Self>");
    const std::string missing = m_folder / "missing.ocm";
    const struct
    {
        // The body is placed inside a client hull component. The message is compared whole,
        // including its line break; "no exception" is the text expected when the preload runs to
        // its end.
        std::string body;
        std::string message;
    } cases[] = {
        {"<Object/>", "Invalid mesh name\n"},
        {"<Object Mesh='Hull'><LOD Mesh=''/></Object>", "Invalid LOD mesh name\n"},
        {"<ParticleSystemInstance><System>Nowhere</System></ParticleSystemInstance>",
         "Could not locate particle system Nowhere\n"},
        // A name held by another kind of object is no particle system either.
        {"<ParticleSystemInstance><System>Hull</System></ParticleSystemInstance>", "Could not locate particle system Hull\n"},
        {"<CockpitBody><CollisionFile>" + missing + "</CollisionFile></CockpitBody>",
         "Could not create physics mesh body from collision mesh " + missing + " : " + missing + "\n"},
        {"<Link Target='" + self + "'/>", "Target file '" + self + "' links to itself\n"},
        {"<Object Mesh='Nowhere'/><Object Mesh='Hull'><LOD Mesh='NoLOD'/></Object>", "no exception"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.body);
        // Both the classes and their IDs are emptied, so the preload meets only this row's class
        // and cannot stop at a bad one from an earlier row.
        manager().m_actorClasses.clear();
        manager().m_actorClassIDs.clear();
        loadClasses({"<Ship><CClientHullComponent>" + test.body + "</CClientHullComponent></Ship>"});
        CClientMeshCache fresh(m_client.get());
        EXPECT_EQ(messageOf([&] { fresh.preload(); }), test.message);
    }
    // The missing meshes are reported and skipped; the found one is held.
    const std::string log = m_log.read();
    // The log is read once for all rows, so these are totals. They come from the last row: the
    // missing mesh is reported by name and by an assert, the missing LOD by an assert alone.
    EXPECT_EQ(countOf(log, "Cannot find mesh from cache: 'Nowhere'\n"), 1u);
    EXPECT_EQ(countOf(log, "Assert failed: mesh != nullptr"), 1u);
    EXPECT_EQ(countOf(log, "Assert failed: lodMesh != nullptr"), 1u);
    EXPECT_EQ(countOf(log, "Cannot find mesh from cache: 'NoLOD'"), 0u);
}

TEST_F(ClientMeshCacheTest, DamagedMaterialsAndLandingMarkers)
{
    CCompiledMaterialInstance* damaged = makeMaterialInstance("HullDamagedBase", "HullDamaged");
    // This instance exists, so the second entry for 'Hull' can only be dropped because the name is
    // already taken, not because its target could not be found.
    makeMaterialInstance("HullScorchedBase", "HullScorched");
    // Two of the three markers exist.
    registerMeshes({"Structures/LandingMarkers/fighterbomber", "Structures/LandingMarkers/cruisermarker"});
    // Four entries leave one: the first for 'Hull' is held, the second repeats its name,
    // 'GlassCracked' leads to no object, and 'HullDamagedBase' leads to a material where an
    // instance is needed.
    writeMaterials("<Materials>"
                   "<Damage From='Hull' To='HullDamaged'/>"
                   "<Damage From='Hull' To='HullScorched'/>"
                   "<Damage From='Glass' To='GlassCracked'/>"
                   "<Damage From='Rock' To='HullDamagedBase'/>"
                   "</Materials>");
    cache().preload();

    // The first entry of a name stays; a name that is no material instance is reported and left out.
    ASSERT_EQ(cache().m_damageMaterials.size(), 1u);
    // The map is keyed by the ID of the From name, and the value is the very instance made above.
    EXPECT_EQ(cache().m_damageMaterials.at(CNameTag("Hull").getID()).get(), damaged);
    const std::string log = m_log.read();
    EXPECT_EQ(countOf(log, "Warning: cannot find damage material going from 'Glass' to 'GlassCracked'\n"), 1u);
    EXPECT_EQ(countOf(log, "Assert failed: damagedMatInst != nullptr"), 1u);

    // Unknown and hauler slots have no marker; the corvette's is missing and reported.
    for (std::uint32_t type : {0u, 2u, 4u})
    {
        EXPECT_FALSE(cache().m_markerMeshes[type]) << type;
    }
    ASSERT_TRUE(cache().m_markerMeshes[1]);
    EXPECT_EQ(cache().m_markerMeshes[1]->getName(), CNameTag("Structures/LandingMarkers/fighterbomber"));
    ASSERT_TRUE(cache().m_markerMeshes[3]);
    EXPECT_EQ(cache().m_markerMeshes[3]->getName(), CNameTag("Structures/LandingMarkers/cruisermarker"));
    // Exactly one report, for slot 2. The empty slots 0 and 4 are not counted as failures, so a
    // second report here would mean that they had been looked up too.
    EXPECT_EQ(countOf(log, "Assert failed: markerMesh != nullptr"), 1u);
    EXPECT_EQ(countOf(log, "Assert failed: markerStaticMesh"), 0u);
}

TEST_F(ClientMeshCacheTest, TheGameDataLoadsWithoutAComplaint)
{
    // What the test world's own set-up logged is not the data's.
    const std::size_t worldLog = m_log.read().size();
    // Points the alias away from the test's folder to the data in the source tree, so the preload
    // reads that Materials.xml and not the empty one. The destructor removes the alias under the
    // same name.
    CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
    // Registered before the table of contents is read, so that locations of the kind "File" can be
    // created from its XML.
    CResourceLocationManager::registerFactory(CNameTag("File"), &CFileResourceLocation::createFromXML);
    std::unique_ptr<CTableOfContents> table(loadTableOfContents("$Dev/toc.xml"));
    ASSERT_NE(table, nullptr);
    CNameManager::registerTableOfContents(*table);
    // An assertion, because with no classes loaded the checks for an empty log further down would
    // prove little.
    ASSERT_TRUE(manager().loadActorClasses("$Dev/Config/ActorsList.xml"));
    cache().preload();

    // The fighter's and the station's drawn nodes sit in a client filter, walked twice; the ship page's classes
    // have a client node, their hull (and the carrier's module) once each; each of the seven ships the player
    // flies has its cockpit's interior and pilot.
    EXPECT_EQ(cache().m_meshes.getSize(), 25u);
    // All three marker slots must be filled here, including slot 2, which the damage test leaves
    // empty on purpose.
    for (std::uint32_t type : {1u, 2u, 3u})
    {
        EXPECT_TRUE(cache().m_markerMeshes[type]) << type;
    }
    EXPECT_TRUE(cache().m_damageMaterials.empty());
    // Cuts off what was logged before the data was loaded. The searches then use bare words, so a
    // complaint from loading the table or the classes fails the test just as one from the preload
    // does.
    const std::string log = m_log.read().substr(worldLog);
    EXPECT_EQ(countOf(log, "Warning"), 0u) << log;
    EXPECT_EQ(countOf(log, "Assert failed"), 0u) << log;
    EXPECT_EQ(countOf(log, "Cannot find"), 0u) << log;
}
