// Ring geometry on the recording renderer, and the ring application headless (no renderer): what a Ring
// section makes without graphics, its asteroid meshes and levels, and its failures.

#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanetRing.h"
#include "IPlanet/Tests/PlanetSceneFixture.h"

#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/CXMLNode.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Tests/TempFolder.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IPhysics/TestSupport/CTestPhysics.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "IRenderer/3DRenderer/Meshes/CMesh.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "IPlanet/Planets/PlanetDescSections.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISpace/Fields/CAsteroidField.h"
#include "ISpace/Fields/CRingFieldMap.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace PlanetRingTestDetail
    {
        // Inner and outer radius of the test ring. Camera distances below are given as multiples
        // of the outer one, so changing it shifts every case together.
        constexpr double kR0 = 10000.0;
        constexpr double kR1 = 12000.0;

        // Rings in a scene of the recording renderer: meshes and objects without drawing.
        class PlanetRingTest : public ::testing::Test
        {
        protected:
            PlanetRingTest()
            {
                // Names must be available before the scene and the material are given theirs, so
                // the name manager comes first here and goes last in the destructor.
                CNameManager::install();
                m_renderer = new CRecordingRenderer();
                m_renderer->init();
                m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer, &m_entities));
                m_material = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag(), m_renderer));
            }
            ~PlanetRingTest() override
            {
                // Material and scene were built on the raw renderer pointer, so they go before the
                // fixture gives up its own reference to the renderer. Releasing the renderer
                // earlier would pull it from under them.
                m_material = nullptr;
                m_scene = nullptr;
                m_renderer->release();
                CNameManager::uninstall();
            }

            // The capacity is the largest number of segments around and across the ring that its
            // mesh can hold. The default of 360 by 10 is just what the closest camera in these
            // tests asks for.
            CRefPtr<CPlanetRing> ring(CPlanetRing::SSegments capacity = {360, 10}, bool renderObjects = true)
            {
                return CRefPtr<CPlanetRing>::adopt(
                    new CPlanetRing(m_scene.get(), CNameTag::fromID(CNameTag::UnnamedID), kR0, kR1, capacity, m_material.get(), renderObjects));
            }

            CEntityManager m_entities{1};
            CRecordingRenderer* m_renderer = nullptr;
            CRefPtr<CScene> m_scene;
            CRefPtr<CCompiledMaterial> m_material;
        };

        // A gas giant of a headless scene, with a physics space, and the description its ring comes from.
        class RingApplicationTest : public PlanetSceneFixture
        {
        protected:
            void SetUp() override
            {
                // Collision meshes are found by their registered names.
                m_ownNames = !CNameManager::isInstalled();
                // Installs the name manager only if none is there, and remembers that, so that
                // TearDown removes no manager that somebody else installed.
                if (m_ownNames)
                {
                    CNameManager::install();
                }
                // The physics manager is handled the same way. It is also registered for the
                // CollisionMesh type, which lets the ring section find a mesh by the name in
                // CollName.
                if (CPhysicsManager::getInstance() == nullptr)
                {
                    m_ownPhysicsManager = new CPhysicsManager();
                    CNameManager::registerTypeManager(CNameTag("CollisionMesh"), CPhysicsManager::getResourceCallbacks(),
                                                      m_ownPhysicsManager);
                }
                m_world->makeDefaultMaterial();
                m_space = CRefPtr<CPhysicsSpace>::adopt(m_world->createSpace());
                // A registered collision mesh whose bounds have a diagonal of 10.
                m_rock = CPhysicsManager::getInstance()->getCollisionMesh(CNameTag("ringTestRock"));
                // The three corners span a box of 6 by 8 by 0, whose diagonal is sqrt(36 + 64) =
                // 10. Asteroid scales are sizes divided by this diagonal, so the expected scales
                // depend on these corners.
                m_rock->setVertex(CCollisionMesh::AppendIndex, SVec3DF(0.0f, 0.0f, 0.0f));
                m_rock->setVertex(CCollisionMesh::AppendIndex, SVec3DF(6.0f, 0.0f, 0.0f));
                m_rock->setVertex(CCollisionMesh::AppendIndex, SVec3DF(6.0f, 8.0f, 0.0f));
                // One triangle, which is the count the level log reports for this mesh.
                for (unsigned int index : {0u, 1u, 2u})
                {
                    m_rock->setIndex(CCollisionMesh::AppendIndex, index);
                }
            }

            void TearDown() override
            {
                // The planet goes first because its description carried the physics space and its
                // asteroid field refers to the rock. The space is released only after that, and
                // the managers last.
                m_planet = nullptr;
                m_rock = nullptr;
                m_world->completeStep();
                m_space = nullptr;
                PlanetSceneFixture::TearDown();
                if (m_ownNames)
                {
                    CNameManager::uninstall();
                }
                if (m_ownPhysicsManager != nullptr)
                {
                    delete m_ownPhysicsManager;
                    m_ownPhysicsManager = nullptr;
                }
            }

            // Applies the ring of a description whose root holds it (State is added).
            void apply(const std::string& ringBody, bool withSpace = true, SPlanetRingDesc values = SPlanetRingDesc())
            {
                // Builds a new planet on each call, so no ring carries over from an earlier one. A
                // test that needs the existing ring to be kept must call applyRing on m_planet
                // directly.
                SPlanetDesc desc;
                desc.m_radius = 600.0f;
                // Without a space the description carries null, which is how the missing-physics
                // failure is provoked.
                desc.m_physicsSpace = withSpace ? m_space : nullptr;
                // The planet is stored before the ring is applied, so it remains available for
                // checks when applyRing throws.
                m_planet = m_manager->createGasGiant(CNameTag("ringed"), desc);
                // The ring section is wrapped in a root element because applyRing takes the root.
                // The string is declared before the XML object and so outlives it.
                const std::string text = "<P><Ring State='true'>" + ringBody + "</Ring></P>";
                CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
                m_planet->applyRing(values, *xml.getRoot());
            }

            bool m_ownNames = false;
            CPhysicsManager* m_ownPhysicsManager = nullptr;
            // Created with the fixture object, so it exists before SetUp asks it for its default
            // material and a space.
            CRefPtr<CTestPhysics> m_world = CRefPtr<CTestPhysics>::adopt(new CTestPhysics());
            CRefPtr<CPhysicsSpace> m_space;
            CRefPtr<CCollisionMesh> m_rock;
            CRefPtr<CGasGiantPlanet> m_planet;
        };
    } // namespace PlanetRingTestDetail

    using PlanetRingTestDetail::PlanetRingTest;
    using PlanetRingTestDetail::RingApplicationTest;
    using PlanetRingTestDetail::kR0;
    using PlanetRingTestDetail::kR1;

    // The segments grow as the camera nears; the mesh is rebuilt around the camera.
    TEST_F(PlanetRingTest, SegmentsFollowTheCameraDistance)
    {
        CRefPtr<CPlanetRing> planetRing = ring();
        CMesh* mesh = planetRing->getMesh();
        ASSERT_NE(mesh, nullptr);
        // At full capacity there are 361 rows of 10 vertices, 3610 in all, since the seam row is
        // stored twice. The 360 by 9 quads between them take 6 indices each, which makes 19440.
        EXPECT_EQ(mesh->getVertexCount(), 3610u);
        EXPECT_EQ(mesh->getIndexCount(), 19440u);

        struct SCase
        {
            double distance;
            std::int32_t around;
            std::int32_t across;
        };
        // In the ring plane, far first: every step moves the camera by more than the slack.
        const SCase cases[] = {{1e12, 20, 2}, {100.0 * kR1, 54, 2}, {4.0 * kR1, 190, 6}, {0.5 * kR1, 360, 10}};
        for (const SCase& c : cases)
        {
            // The camera moves along z only. The ring lies at y = 0, so its height above the plane
            // stays zero and distance alone decides the segments.
            const SVec3DD eye(0.0, 0.0, c.distance);
            planetRing->update(eye);
            EXPECT_EQ(planetRing->getSegments().around, c.around) << c.distance;
            EXPECT_EQ(planetRing->getSegments().across, c.across) << c.distance;
            // Six indices per quad, with one quad fewer across than there are vertices: 20 by 2
            // gives 6 * 1 * 20 = 120, and 190 by 6 gives 6 * 5 * 190 = 5700. Only the drawn index
            // count changes with the distance.
            EXPECT_EQ(mesh->getData().m_primitives[0].m_indexCount, static_cast<std::uint32_t>((6 * c.across - 6) * c.around));
            EXPECT_EQ(planetRing->getOrigin(), eye);
            // The object is placed at the camera and the vertices are stored relative to it. For
            // vertex 0 the sum is z = distance - distance = 0, its place on the ring, while float
            // precision is best near the viewer.
            EXPECT_EQ(planetRing->getObject()->getPosition(), eye);
            // Vertex 0 is the inner edge at angle 0, relative to the camera.
            const SVec3DF first = (*mesh->getStreamFloat3(0))[0];
            EXPECT_FLOAT_EQ(first.x, static_cast<float>(kR0));
            EXPECT_FLOAT_EQ(first.z, static_cast<float>(-c.distance));
        }
        // The vertex buffer keeps its full size through all the rebuilds, and the closest camera
        // uses all of it again.
        EXPECT_EQ(mesh->getVertexCount(), 3610u);
        EXPECT_EQ(mesh->getData().m_primitives[0].m_indexCount, 19440u);
        // The last ring of vertices repeats the first; the outer edge carries the disc coordinates' unit radius.
        const CArray<SVec2DF>& discUV = *mesh->getStreamFloat2(6);
        // Vertices run across before they run around, so with 10 across, index 9 is the outer edge
        // at angle 0 and 3609 = 360 * 10 + 9 is the outer edge of the closing row.
        EXPECT_NEAR(discUV[9].x, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ((*mesh->getStreamFloat2(5))[3609].y, 1.0f);
        // The closing row lies at a full turn instead of angle 0, so rounding may move it slightly
        // and an exact comparison would be too strict.
        EXPECT_NEAR((*mesh->getStreamFloat3(0))[3609].x, (*mesh->getStreamFloat3(0))[9].x, 0.01f);

        // The segments a ring of smaller capacity cannot hold.
        CRefPtr<CPlanetRing> small = ring({100, 4});
        // At half the outer radius 360 by 10 segments are wanted. The ring throws instead of
        // cutting this down to 100 by 4, so the capacity must be chosen for the closest view.
        EXPECT_EQ(messageOf([&] { small->update(SVec3DD(0.0, 0.0, 0.5 * kR1)); }),
                  "Segment values cannot exceed max segment range\n");
    }

    // Moving less than the height above the ring plane plus 1000 from the last origin keeps the mesh.
    TEST_F(PlanetRingTest, SmallMovesDoNotRebuild)
    {
        CRefPtr<CPlanetRing> planetRing = ring();
        const SVec3DD start(0.0, 0.0, 4.0 * kR1);
        // This update sets the origin from which the following moves are measured.
        planetRing->update(start);
        ASSERT_EQ(planetRing->getOrigin(), start);
        // 5000 above the plane: sqrt(3000^2 + 5000^2) = 5831 stays below 6000.
        planetRing->update(start + SVec3DD(3000.0, 5000.0, 0.0));
        EXPECT_EQ(planetRing->getOrigin(), start);
        // sqrt(3500^2 + 5000^2) = 6103 does not.
        const SVec3DD moved = start + SVec3DD(3500.0, 5000.0, 0.0);
        // The origin moves to the camera's new place only now. The earlier position, which kept
        // the mesh, did not shift it, so small moves are measured from the last rebuild and cannot
        // add up unnoticed.
        planetRing->update(moved);
        EXPECT_EQ(planetRing->getOrigin(), moved);

        // The node's frame: a ring moved with its planet sees the camera relative to itself.
        planetRing->setPosition(SVec3DD(1e6, 0.0, 0.0));
        // Ring and camera are shifted by the same 1e6, so in the ring's frame the camera has not
        // moved. Measured in the scene's frame, the shift would far exceed the slack and the
        // origin would become a different value.
        planetRing->update(SVec3DD(1e6, 0.0, 0.0) + moved);
        EXPECT_EQ(planetRing->getOrigin(), moved);
    }

    // An unnamed ring names its four parts after one random number; a ring without render objects has none.
    TEST_F(PlanetRingTest, PartsAreNamedAfterTheRing)
    {
        CRefPtr<CPlanetRing> planetRing = ring();
        const std::string object = planetRing->getObject()->getName().getString().getBuffer();
        std::vector<std::string> match;
        // The number differs from run to run, so it is taken from the object's name, and the other
        // parts must then carry the same one. Two separately drawn numbers would fail here.
        ASSERT_TRUE(CPattern("PlanetRing([0-9]+)_object").matches(object, &match)) << object;
        const std::string base = "PlanetRing" + match[1];
        EXPECT_EQ(std::string(planetRing->getMesh()->getName().getString().getBuffer()), base + "_mesh");
        EXPECT_EQ(std::string(planetRing->getMaterialInstance()->getName().getString().getBuffer()), base + "_matInstance");
        EXPECT_EQ(std::string(planetRing->getObject()->getMeshInstance()->getName().getString().getBuffer()), base + "_meshInstance");
        EXPECT_EQ(planetRing->getObject()->getParent(), planetRing.get());
        EXPECT_FALSE(planetRing->getObject()->m_castShadows);
        EXPECT_FALSE(planetRing->getObject()->m_receiveShadows);
        EXPECT_FALSE(planetRing->getObject()->m_trackAtmosphere);
        EXPECT_EQ(planetRing->getObject()->getBoundsMode(), CBoundedNode::TBoundsMode::Box);

        CRefPtr<CPlanetRing> bare = ring({360, 10}, false);
        EXPECT_EQ(bare->getMesh(), nullptr);
        EXPECT_EQ(bare->getObject(), nullptr);
        // Updating a ring without a mesh is allowed and does nothing to its segments. They stay at
        // the capacity of 360, where a ring with render objects would drop to 190 at this
        // distance.
        bare->update(SVec3DD(0.0, 0.0, 4.0 * kR1));
        EXPECT_EQ(bare->getSegments().around, 360);
    }

    // Without graphics: the field map, a ring without material or object, the asteroid field and its meshes
    // with collision meshes only, no occluder and no material lookups; levels with their scales.
    TEST_F(RingApplicationTest, HeadlessRingMeshesAndLevels)
    {
        CLogCapture log;
        SPlanetRingDesc values;
        // Seed and thickness reach the ring through this structure, while the map, the colours and
        // the asteroid field are read from the XML passed to apply.
        values.m_seed = 77;
        values.m_thickness = 3.0f;
        // Of the four mesh declarations, one lacks an ID and one lacks a Name. Of the three
        // levels, one lacks Depth and one lacks Count. The incomplete ones are passed over without
        // failing the section.
        apply("<Width>256</Width><Height>8</Height><ContrastRange X='0.5' Y='0.75'/>"
              "<BaseColor><Color R='10' G='20' B='30' Proba='40'/><Color/></BaseColor>"
              "<AsteroidField ImpostorFactor='4'><Meshes>"
              "<Mesh ID='0' Name='rock' CollName='ringTestRock'/><Mesh ID='1' Name='bare'/>"
              "<Mesh Name='noId' CollName='ringTestRock'/><Mesh ID='2' CollName='ringTestRock'/></Meshes>"
              "<Level Depth='3' Count='7'><Mesh ID='0' Proba='0.5' MinScale='0.7' MinSize='0' MaxSize='50'/>"
              "<Mesh ID='0' MinSize='50'/></Level><Level Count='9'/><Level Depth='4'/></AsteroidField>",
              true, values);

        CRingFieldMap* map = m_planet->getRingFieldMap();
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->m_width, 256);
        EXPECT_EQ(map->m_height, 8);
        EXPECT_FLOAT_EQ(map->m_contrastMin, 0.5f);
        EXPECT_FLOAT_EQ(map->m_contrastMax, 0.75f);
        ASSERT_EQ(map->getColorTable().getSize(), 2u);
        // Widens the colour bytes to int, so that a failed comparison prints numbers and not
        // characters.
        const auto bytes = [](const SColorB& c) { return std::vector<int>{c.r, c.g, c.b, c.a}; };
        // The Proba attribute travels in the alpha channel of the colour table.
        EXPECT_EQ(bytes(map->getColorTable()[0]), (std::vector<int>{10, 20, 30, 40}));
        // An empty Color element is still an entry: white, with a probability of 100.
        EXPECT_EQ(bytes(map->getColorTable()[1]), (std::vector<int>{255, 255, 255, 100}));
        ASSERT_NE(map->getImage(), nullptr);

        CPlanetRing* ringNode = m_planet->getRing();
        ASSERT_NE(ringNode, nullptr);
        EXPECT_EQ(ringNode->getParent(), m_planet->getNode());
        EXPECT_EQ(ringNode->getObject(), nullptr);
        EXPECT_EQ(ringNode->getMaterialInstance(), nullptr);
        // Neither the XML nor the values passed in set a radius, so the defaults of the
        // description apply.
        EXPECT_DOUBLE_EQ(ringNode->getInnerRadius(), 10000.0);
        EXPECT_EQ(m_planet->getRingOccluder(), nullptr);

        CAsteroidField* field = m_planet->getAsteroidField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getParentNode(), ringNode);
        EXPECT_EQ(field->getParticleSystemInstance(), nullptr);
        EXPECT_EQ(field->m_flags, 2u);
        EXPECT_EQ(field->m_seed, 77u);
        // The thickness of 3 arrives unchanged as the half thickness; it is not divided by two on
        // the way.
        EXPECT_DOUBLE_EQ(field->m_halfThickness, 3.0);
        EXPECT_DOUBLE_EQ(field->m_outerRadius, 12000.0);
        EXPECT_FLOAT_EQ(field->m_impostorFactor, 4.0f);
        ASSERT_EQ(field->getMeshes().getSize(), 2u) << "the declarations without ID or Name are skipped";
        EXPECT_EQ(field->getMeshes()[0].m_collisionMesh, m_rock.get());
        EXPECT_EQ(field->getMeshes()[0].m_mesh, nullptr);
        // A mesh without a collision mesh is accepted at its declaration. It fails only when a
        // level uses it, as the last row of the failure table shows.
        EXPECT_EQ(field->getMeshes()[1].m_collisionMesh, nullptr);

        // The levels are stored by depth, so a single level at Depth 3 makes a table of four, with
        // entries 0 to 2 unfilled.
        ASSERT_EQ(field->getLevels().getSize(), 4u) << "the levels without Depth or Count are skipped";
        const SAsteroidLevel& level = field->getLevels()[3];
        EXPECT_EQ(level.m_count, 7u);
        ASSERT_EQ(level.m_meshes.getSize(), 2u);
        EXPECT_FLOAT_EQ(level.m_meshes[0].m_probability, 0.5f);
        EXPECT_FLOAT_EQ(level.m_meshes[0].m_minScale, 0.7f) << "MinSize 0 keeps MinScale";
        // Sizes are turned into scales by dividing by the mesh's diagonal, here 50 / 10 = 5. A
        // size of 0 counts as not given, which is why the minimum keeps its explicit scale.
        EXPECT_FLOAT_EQ(level.m_meshes[0].m_maxScale, 5.0f) << "50 over a diagonal of 10";
        EXPECT_FLOAT_EQ(level.m_meshes[1].m_minScale, 5.0f) << "MinSize 50 over a diagonal of 10";
        // No MaxSize is given for this entry, so its maximum scale remains 1.
        EXPECT_FLOAT_EQ(level.m_meshes[1].m_maxScale, 1.0f);

        const std::string text = log.read();
        EXPECT_NE(text.find("Level: 3 Count: 7\n"), std::string::npos);
        EXPECT_NE(text.find("\t\tMesh 0 (1 tris):\n"), std::string::npos);
        // The box of 6 by 8 by 0, enlarged by the greatest scale of 5, is 30 by 40 by 0. The log
        // prints it multiplied by 1000, in meters.
        EXPECT_NE(text.find("\t\t\tAsteroid bbox: 3 5.000 -> 30000.000 x 40000.000 x 0.000 meters\n"), std::string::npos) << text;
        // Neither material name may turn up in the log, which shows that the headless path does
        // not try to look the materials up.
        EXPECT_EQ(text.find("dustMatNamed"), std::string::npos);
        EXPECT_EQ(text.find("debrisMatNamed"), std::string::npos);
    }

    // Every failure of the section, with the parts made before it left to the planet.
    TEST_F(RingApplicationTest, FailuresNameTheirCause)
    {
        struct SCase
        {
            const char* ring;
            bool withSpace;
            const char* message;
        };
        // Each row holds a ring section, whether there is a physics space, and the exact message.
        // The rows cover the colour table, then the mesh declarations, then the levels. In the
        // last row the mesh itself is accepted and the level that refers to it is refused.
        const SCase cases[] = {
            {"<BaseColor/>", true, "Invalid color table size\n"},
            {"<AsteroidField><Meshes><Mesh ID='0' Name='r' CollName='noSuchRock'/></Meshes></AsteroidField>", true,
             "Could not locate asteroid collision mesh noSuchRock\n"},
            {"<AsteroidField><Meshes><Mesh ID='0' Name='r' CollFile='/nonexistent/rock.col'/></Meshes></AsteroidField>", true,
             "Could not locate asteroid collision mesh /nonexistent/rock.col\n"},
            {"<AsteroidField><Meshes><Mesh ID='0' Name='r' CollName='ringTestRock'/></Meshes></AsteroidField>", false,
             "Invalid physics manager in planet manager\n"},
            {"<AsteroidField><Meshes><Mesh ID='1024' Name='r' CollName='ringTestRock'/></Meshes></AsteroidField>", true,
             "Invalid asteroid mesh ID\n"},
            {"<AsteroidField><Level Depth='64' Count='1'/></AsteroidField>", true, "Invalid depth level\n"},
            {"<AsteroidField><Level Depth='2' Count='1'><Mesh ID='5'/></Level></AsteroidField>", true, "Invalid mesh ID\n"},
            {"<AsteroidField><Meshes><Mesh ID='0' Name='r'/></Meshes><Level Depth='2' Count='1'><Mesh ID='0'/></Level></AsteroidField>",
             true, "Asteroid level mesh 0 has no collision mesh\n"},
        };
        for (const SCase& c : cases)
        {
            // A new planet is made for each row, so a failure cannot be hidden by parts left from
            // the row before.
            EXPECT_EQ(messageOf([&] { apply(c.ring, c.withSpace); }), c.message) << c.ring;
            // The field map is made before any of these checks fail, so it is there even though
            // the ring was not completed.
            EXPECT_NE(m_planet->getRingFieldMap(), nullptr) << c.ring;
        }
        // An empty collision mesh has no bounds to size its asteroids by.
        CRefPtr<CCollisionMesh> empty = CPhysicsManager::getInstance()->getCollisionMesh(CNameTag("ringTestEmpty"));
        // The local reference keeps a mesh registered under this name, so the lookup succeeds,
        // unlike the one for noSuchRock. The failure comes later, when the level needs a diagonal
        // to divide by.
        EXPECT_EQ(messageOf([&] {
                      apply("<AsteroidField><Meshes><Mesh ID='0' Name='r' CollName='ringTestEmpty'/></Meshes>"
                            "<Level Depth='2' Count='1'><Mesh ID='0'/></Level></AsteroidField>");
                  }),
                  "Invalid asteroid field mesh bounding box\n");
        m_planet = nullptr;
        empty = nullptr;
    }

    // Descriptions whose map, contrast, radius or level count would run away or be undefined are refused with
    // the file and the value, and the planet keeps the ring it had.
    TEST_F(RingApplicationTest, MalformedRingFilesAreRefusedAndTheRingBeforeStays)
    {
        // Files are read by path.
        CAliasScope aliases;
        // The ring that must survive. The refused descriptions below are applied to this same
        // planet, so the pointers taken here are what they are compared with.
        apply("<Width>64</Width><Height>4</Height>");
        CRingFieldMap* before = m_planet->getRingFieldMap();
        CAsteroidField* field = m_planet->getAsteroidField();
        ASSERT_NE(before, nullptr);
        const std::pair<const char*, const char*> cases[] = {
            {"contrast-range-nan.xml", "Invalid ring ContrastRange 'nan'"},
            {"contrast-range-huge.xml", "Invalid ring ContrastRange '1e+30'"},
            {"level-count-minus-2.xml", "Invalid asteroid level Count '-2'"},
            {"ring-map-16384-squared.xml", "Invalid ring map size '16384 x 16384'"},
            {"zero-radius-density-tree.xml", "Invalid ring radius Max '0'"},
        };
        for (const auto& [file, refusal] : cases)
        {
            const std::string path = std::string(ORVANE_TEST_DIR) + "/Data/Malformed/" + file;
            // Loaded by path and not from a string, because the refusal has to name the file the
            // value came from.
            CXML xml(CString(path.c_str()));
            SPlanetRingDesc values;
            EXPECT_EQ(messageOf([&] {
                          // Reading and applying are both inside the lambda, so the expected
                          // refusal may come from either step. A failed assertion here leaves only
                          // the lambda, and the message comparison then fails as well.
                          ASSERT_TRUE(readRingDesc(*xml.getRoot()->getChild("Ring"), values));
                          m_planet->applyRing(values, *xml.getRoot());
                      }),
                      std::string(refusal) + " in " + path + "\n");
            // Compares pointers, so even a new map with equal contents would fail. The bad value
            // has to be refused before the old ring is replaced.
            EXPECT_EQ(m_planet->getRingFieldMap(), before) << file;
            EXPECT_EQ(m_planet->getAsteroidField(), field) << file;
        }
        // Infinite contrast and larger counts go the same way.
        for (const auto& [ring, refusal] : {std::pair<std::string, std::string>{"<ContrastRange X='0.5' Y='inf'/>", "Invalid ring ContrastRange 'inf'"},
                                            {"<AsteroidField><Level Depth='1' Count='2000000000'/></AsteroidField>",
                                             "Invalid asteroid level Count '2000000000'"}})
        {
            const std::string text = "<P><Ring State='1'>" + ring + "</Ring></P>";
            CXML xml(text.c_str(), static_cast<std::uint32_t>(text.size()));
            // This XML comes from memory and has no path, so the refusal ends in "(no file)" where
            // the cases above name their file.
            EXPECT_EQ(messageOf([&] { m_planet->applyRing(SPlanetRingDesc(), *xml.getRoot()); }), refusal + " in (no file)\n");
        }
        // One check after both in-memory cases is enough, because a replacement by either of them
        // would still show here.
        EXPECT_EQ(m_planet->getRingFieldMap(), before);
    }
} // namespace Orvane::Engine::Testing
