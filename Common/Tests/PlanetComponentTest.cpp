#include "ActorClassTest.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/PlanetHeightGraphs.h"
#include "Common/Game/CGameGlobal.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CStandardPlanet.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "ISpace/Fields/CAsteroidField.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    std::string planetClass(const std::string& element)
    {
        return "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent><CPlanetComponent>" + element +
               "</CPlanetComponent></Planet>";
    }

    // A planet world with the application's planet manager, on the side that owns the values.
    class PlanetComponentTest : public CActorClassTest
    {
    protected:
        // The planets live in a scene of their own without a renderer: CPU heights, nothing drawn.
        explicit PlanetComponentTest(bool authority = true) : CActorClassTest(authority)
        {
            m_world.m_application->m_planetManager =
                CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, true));
        }

        // Height programs read the kernel's noise tables, which its install would build.
        static void SetUpTestSuite()
        {
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
        }

        static void TearDownTestSuite() { releaseNoiseImages(); }

        ~PlanetComponentTest() override
        {
            m_actor = nullptr;
            manager().removeAllActors();
            m_world.m_application->m_planetManager = nullptr;
        }

        CPlanetComponent* planet(const std::string& element, std::uint32_t actorID = 0)
        {
            loadClasses({planetClass(element)});
            m_actor = manager().createActor(actorID, 0);
            return component<CPlanetComponent>(m_actor.get());
        }

        // A class's node at that x.
        static std::string placedAt(const char* x)
        {
            return std::string("<CNodeComponent><TransformNode><Position X='") + x +
                   "'/></TransformNode></CNodeComponent>";
        }

        // The ship of that class as actor 0, a gas giant of radius 100 with air at x 1000 as actor 3 and a planet of
        // radius 150 at x -1050 as actor 5, in that order.
        std::vector<CRefPtr<CMyEntity>> shipAndTwoPlanets(const std::string& ship)
        {
            loadClasses({ship,
                         "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent>" + placedAt("1000") +
                             "<CPlanetComponent><Type>gasgiant</Type><Radius>100</Radius><Atmosphere><Density>1"
                             "</Density><Decay>0</Decay></Atmosphere></CPlanetComponent></Planet>",
                         "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent>" + placedAt("-1050") +
                             "<CPlanetComponent><Radius>150</Radius></CPlanetComponent></Planet>"});
            return {manager().createActor(0, 0), manager().createActor(3, 1), manager().createActor(5, 2)};
        }

        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
        CRefPtr<CMyEntity> m_actor;
    };

    // A ringed planet whose asteroids have a collision mesh, in the application's physics space, with the
    // game clock at 123.5 s.
    class RingedPlanetComponentTest : public PlanetComponentTest
    {
    protected:
        explicit RingedPlanetComponentTest(bool authority = true) : PlanetComponentTest(authority)
        {
            installCollisionMeshes();
            m_space = m_world.makePhysics();
            m_rock = m_physicsManager->getCollisionMesh(CNameTag("planetTestRock"));
            for (const SVec3DF& vertex : {SVec3DF(0.0f, 0.0f, 0.0f), SVec3DF(6.0f, 0.0f, 0.0f), SVec3DF(6.0f, 8.0f, 0.0f)})
            {
                m_rock->setVertex(CCollisionMesh::AppendIndex, vertex);
            }
            for (unsigned int index : {0u, 1u, 2u})
            {
                m_rock->setIndex(CCollisionMesh::AppendIndex, index);
            }
            m_world.m_game->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_world.m_game.get()));
            m_world.m_game->m_global->m_globalTimer.setStoredValues(123.5);
        }

        ~RingedPlanetComponentTest() override
        {
            m_actor = nullptr;
            manager().removeAllActors();
            m_rock = nullptr;
        }

        CPlanetComponent* ringedPlanet(std::uint32_t actorID)
        {
            return planet("<Type>Asteroid</Type><Radius>100</Radius><Ring State='true'><Radius Min='900' Max='1500'/>"
                          "<AsteroidField><Meshes><Mesh ID='0' Name='rock' CollName='planetTestRock'/></Meshes>"
                          "<Level Depth='3' Count='200'><Mesh ID='0'/></Level></AsteroidField></Ring>",
                          actorID);
        }

        // The ring map is an image of the image manager.
        std::unique_ptr<CImageManager> m_images{CImageManager::getInstance() == nullptr ? new CImageManager() : nullptr};
        CTestPhysicsSpace* m_space = nullptr;
        CRefPtr<CCollisionMesh> m_rock;
    };

    class ClientRingedPlanetComponentTest : public RingedPlanetComponentTest
    {
    protected:
        ClientRingedPlanetComponentTest() : RingedPlanetComponentTest(false) {}
    };

    // The unit-height value of a graph at a direction, through the CPU height program of a planet's ground.
    class HeightGraphTest : public PlanetComponentTest
    {
    protected:
        using TBuilder = CRefPtr<CMaterialNode> (*)(const CRefPtr<CMaterialManager>&);

        CRefPtr<CTerrestrialPlanet> ground(const CRefPtr<CMaterialNode>& height)
        {
            SPlanetDesc desc;
            desc.m_radius = 1.0f;
            desc.m_createTerrainFaces = false;
            CRefPtr<CTerrestrialPlanet> result =
                m_world.m_application->m_planetManager->createTerrestrialPlanet(CNameTag("graph"), desc);
            SPlanetGroundDesc groundDesc;
            groundDesc.m_seaLevel = 0.0f;
            groundDesc.m_elevationRange = SVec2DF(0.0f, 1.0f);
            groundDesc.m_heightNode = height;
            result->createGround(groundDesc, *m_xml.getRoot());
            return result;
        }

        static std::vector<float> evaluate(CTerrestrialPlanet* planet, const std::vector<SVec3DD>& directions)
        {
            std::vector<float> values;
            for (const SVec3DD& direction : directions)
            {
                values.push_back(planet->getGroundSurface()->getHeight(direction));
            }
            return values;
        }

        // Directions spread over the sphere, the same every run.
        static std::vector<SVec3DD> directions(int count)
        {
            std::vector<SVec3DD> result;
            for (int i = 0; i < count; ++i)
            {
                const double z = 1.0 - (2.0 * i + 1.0) / count;
                const double r = std::sqrt(1.0 - z * z);
                const double a = i * 2.399963229728653;
                result.push_back(SVec3DD(r * std::cos(a), r * std::sin(a), z));
            }
            return result;
        }

        // Every node upstream of the output, the output included.
        static std::set<CMaterialNode*> upstream(CMaterialNode* output)
        {
            std::set<CMaterialNode*> nodes;
            std::vector<CMaterialNode*> open{output};
            while (!open.empty())
            {
                CMaterialNode* node = open.back();
                open.pop_back();
                if (node == nullptr || !nodes.insert(node).second)
                {
                    continue;
                }
                for (std::uint32_t i = 0; i < node->getInputCount(); ++i)
                {
                    open.push_back(node->getInputSource(i));
                }
            }
            return nodes;
        }

        template <typename T> static std::vector<T*> nodesOf(const std::set<CMaterialNode*>& nodes)
        {
            std::vector<T*> result;
            for (CMaterialNode* node : nodes)
            {
                if (auto* typed = dynamic_cast<T*>(node))
                {
                    result.push_back(typed);
                }
            }
            return result;
        }

        CRefPtr<CMaterialManager> m_materials =
            CRefPtr<CMaterialManager>::adopt(new CMaterialManager(CNameTag(), nullptr));
        CXML m_xml{"<Planet/>", 9};
    };
} // namespace

TEST_F(PlanetComponentTest, LoadReadsTheValuesAndNamesWithoutRegardToCase)
{
    CPlanetComponent* comp = planet("<Type>icy</Type><Radius>6360</Radius><RotationSpeed>0.25</RotationSpeed>"
                                    "<GravityMass>abc</GravityMass><Atmosphere><Density>0.5</Density></Atmosphere>");
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->Type, TPlanetType::Icy);
    EXPECT_EQ(comp->Radius, 6360.0);
    EXPECT_EQ(comp->RotationSpeed, 0.25f);
    EXPECT_EQ(comp->GravityMass, 0.0);
    EXPECT_EQ(comp->Density, 0.5);
    EXPECT_EQ(comp->Decay, 0.1);
    // "Icy" builds nothing; the bounds come from the radius.
    EXPECT_FALSE(comp->m_planet);
    EXPECT_EQ(countOf(m_log.read(), "m_planet != nullptr"), 1u);
    EXPECT_NEAR(component<CActorComponent>(m_actor.get())->m_boundingSize, std::sqrt(3.0) * 12720.0, 1e-6);
}

TEST_F(PlanetComponentTest, AnUnknownTypeNameKeepsTheKind)
{
    CPlanetComponent* comp = planet("<Type>Jovian</Type><Radius>10</Radius>");
    EXPECT_EQ(comp->Type, TPlanetType::Unknown);
    EXPECT_EQ(comp->Radius, 10.0);
}

TEST_F(PlanetComponentTest, GravityAndDensityFollowTheAltitude)
{
    CPlanetComponent* comp = planet("<Radius>6360</Radius>");
    const double surface = 5.972e21 * 6.674e-11 / (6360.0 * 6360.0 * 1e6);
    EXPECT_NEAR(surface, 0.00985, 0.00001);
    struct SCase
    {
        SVec3DD position;
        SVec3DD expected;
    };
    const SCase cases[] = {
        {SVec3DD(6360.0, 0.0, 0.0), SVec3DD(-surface, 0.0, 0.0)},
        {SVec3DD(0.0, 0.0, -6460.0), SVec3DD(0.0, 0.0, surface * std::exp(-1.0))},
        {SVec3DD(0.0, 100.0, 0.0), SVec3DD(0.0, -surface, 0.0)},
        {SVec3DD(), SVec3DD()},
    };
    for (const SCase& c : cases)
    {
        const SVec3DD g = comp->computeGravity(c.position, 1.0);
        EXPECT_NEAR(g.x, c.expected.x, 1e-15);
        EXPECT_NEAR(g.y, c.expected.y, 1e-15);
        EXPECT_NEAR(g.z, c.expected.z, 1e-15);
    }
    EXPECT_NEAR(comp->computeGravity(SVec3DD(6360.0, 0.0, 0.0), 3.0).x, -3.0 * surface, 1e-15);

    struct SDensity
    {
        double density;
        double x;
        double expected;
    };
    const SDensity densities[] = {{1.0e-7, 0.0, 0.0}, {1.0e-7, 6360.0, 0.0},  {1.0, 6360.0, 1.0},
                                  {1.0, 100.0, 1.0},  {1.0, 6370.0, std::exp(-1.0)}};
    for (const SDensity& d : densities)
    {
        comp->Density = d.density;
        EXPECT_NEAR(comp->getAtmosphereDensity(SVec3DD(d.x, 0.0, 0.0)), d.expected, 1e-15) << d.density << " " << d.x;
    }
}

TEST_F(PlanetComponentTest, DragTakesTheProjectedAreaAndDampsTheSpin)
{
    CPlanetComponent* comp = planet("<Radius>10</Radius><Atmosphere><Density>1</Density><Decay>0</Decay></Atmosphere>");
    // A unit cube of mass 2 moving at 2 along z and spinning at 1 about x, k = 1, s = 1: rho = 1, q = 4, area 1.
    const SOrientedBox3DD box(SVec3DD(0.0, 0.0, 20.0), SMatrix44F(), SVec3DD(0.5, 0.5, 0.5));
    SVec3DD force;
    SVec3DD torque;
    comp->computeAtmosphericDrag(box, SVec3DD(0.0, 0.0, 2.0), SVec3DD(1.0, 0.0, 0.0), 2.0, 1.0f, 1.0f, force, torque);
    EXPECT_NEAR(force.z, -8.0, 1e-12);
    EXPECT_EQ(force.x, 0.0);
    // Half the spin about x goes (I = 1/3); nothing is damped about the axis of motion.
    EXPECT_NEAR(torque.x, -1.0 / 6.0, 1e-12);
    EXPECT_EQ(torque.z, 0.0);
    // The force grows with the cube of the speed.
    comp->computeAtmosphericDrag(box, SVec3DD(0.0, 0.0, 4.0), SVec3DD(), 2.0, 1.0f, 1.0f, force, torque);
    EXPECT_NEAR(force.z, -64.0, 1e-12);

    EXPECT_NEAR(comp->getAtmosphericSpeedLimit(box, SVec3DD(0.0, 0.0, 2.0), 2.0, 1.0f, 1.0f), std::cbrt(2.0), 1e-12);
    EXPECT_EQ(comp->getAtmosphericSpeedLimit(box, SVec3DD(), 2.0, 1.0f, 1.0f), std::numeric_limits<double>::infinity());
}

TEST_F(PlanetComponentTest, RockyKindsGetTerrainAndTheQueriesFindIt)
{
    CPlanetComponent* comp = planet("<Type>ASTEROID</Type><Radius>100</Radius><Ground State='true'/>");
    ASSERT_TRUE(comp->m_planet);
    auto* terrestrial = dynamic_cast<CTerrestrialPlanet*>(comp->m_planet.get());
    ASSERT_NE(terrestrial, nullptr);
    ASSERT_NE(terrestrial->getGroundSurface(), nullptr);
    EXPECT_EQ(terrestrial->getDesc().m_radius, 100.0f);
    EXPECT_FALSE(terrestrial->getDesc().m_createTerrainFaces);
    // Moved away from the origin so that the queries go through the node's frame.
    comp->m_planet->getNode()->setPosition(SVec3DD(1000.0, 0.0, 0.0));
    const SVec3DD centre(1000.0, 0.0, 0.0);
    EXPECT_EQ(comp->getCentre().x, 1000.0);

    // Ground between 96.4 and 108.4 from the centre.
    const SVec3DD up = comp->getSurfacePoint(centre + SVec3DD(0.0, 0.0, 500.0));
    const double ground = (up - centre).length();
    EXPECT_GE(ground, 96.4);
    EXPECT_LE(ground, 108.4);
    EXPECT_NEAR((up - centre).normalized().z, 1.0, 1e-12);
    EXPECT_EQ(comp->getSurfacePoint(centre).x, 1000.0);

    const SVec3DD down(0.0, 0.0, -1.0);
    const SVec3DD under = centre + SVec3DD(0.0, 0.0, 50.0);
    EXPECT_EQ(comp->raycastTerrain(under, down, 10.0).z, 50.0);
    // Missing the bounding sphere, or meeting it beyond the distance.
    EXPECT_EQ(comp->raycastTerrain(centre + SVec3DD(0.0, 500.0, 300.0), down, 1000.0).length(), 0.0);
    EXPECT_EQ(comp->raycastTerrain(centre + SVec3DD(0.0, 0.0, 500.0), down, 100.0).length(), 0.0);
    // A hit lies on the ground; a ray whose end is above it finds nothing, even when the ground is near beyond.
    const SVec3DD hit = comp->raycastTerrain(centre + SVec3DD(0.0, 0.0, 300.0), down, 250.0);
    ASSERT_GT(hit.length(), 0.0);
    EXPECT_NEAR(hit.z, ground, 0.05 * (ground - 96.4) + 0.5);
    EXPECT_NEAR(hit.x, 1000.0, 1e-9);
    EXPECT_EQ(comp->raycastTerrain(centre + SVec3DD(0.0, 0.0, 300.0), down, 150.0).length(), 0.0);

    // Contacts: none for a box far above, all ten for a sunk box, the face centres last.
    STerrainContact contacts[CPlanetComponent::C_MAX_CONTACTS];
    const SVec3DD axisUp = (up - centre).normalized();
    const SOrientedBox3DD above(up + axisUp.scaled(5.0), SMatrix44F(), SVec3DD(0.5, 0.5, 0.5));
    EXPECT_EQ(comp->getTerrainContacts(above, contacts), 0u);
    const SOrientedBox3DD sunk(centre + SVec3DD(0.0, 0.0, 80.0), SMatrix44F(), SVec3DD(1.0, 2.0, 0.5));
    ASSERT_EQ(comp->getTerrainContacts(sunk, contacts), 10u);
    SVec3DD corners[8];
    sunk.getCorners(corners);
    const SVec3DD lowFace = (corners[0] + corners[1] + corners[2] + corners[3]).scaled(0.25) - centre;
    EXPECT_NEAR(contacts[8].normal.y, static_cast<float>(lowFace.normalized().y), 1e-6);
    EXPECT_LT(contacts[8].depth, -10.0);
    const SVec3DD onGround = contacts[8].position - centre;
    EXPECT_NEAR(onGround.length(), lowFace.length() - contacts[8].depth, 1e-6);
    for (const STerrainContact& contact : contacts)
    {
        EXPECT_LT(contact.depth, 0.0);
    }
}

TEST_F(PlanetComponentTest, WithoutPlanetTheQueriesUseTheSphereAndFindNoTerrain)
{
    CPlanetComponent* comp = planet("<Type>Unknown</Type><Radius>100</Radius>");
    STerrainContact contacts[CPlanetComponent::C_MAX_CONTACTS];
    const SVec3DD point(0.0, 0.0, 20.0);
    EXPECT_EQ(comp->getSurfacePoint(point).z, 20.0);
    EXPECT_EQ(comp->raycastTerrain(SVec3DD(0.0, 0.0, 300.0), SVec3DD(0.0, 0.0, -1.0), 1000.0).length(), 0.0);
    EXPECT_EQ(comp->getTerrainContacts(SOrientedBox3DD(point, SMatrix44F(), SVec3DD(1.0, 1.0, 1.0)), contacts), 0u);
    EXPECT_LT(comp->computeGravity(SVec3DD(0.0, 0.0, 100.0), 1.0).z, 0.0);
}

TEST_F(HeightGraphTest, RandomFbmDrawsItsParametersFromTheSeed)
{
    const CRefPtr<CMaterialNode> p(m_materials->createVariableVectorParameterNode().get());
    // Worked by hand from the hash: seed 7, frequencies from [2, 4], gain [0, 1], lacunarity [1, 3].
    const CRefPtr<CMaterialNode> output = makeRandomFbmNode(m_materials.get(), p.get(), 7, {0.0f, 1.0f}, {1.0f, 3.0f}, {2.0f, 4.0f});
    const std::set<CMaterialNode*> nodes = upstream(output.get());
    const auto fbms = nodesOf<CMaterialNodeFbm>(nodes);
    ASSERT_EQ(fbms.size(), 1u);
    EXPECT_EQ(fbms[0]->m_octaves, 4u);
    EXPECT_FLOAT_EQ(fbms[0]->m_parameters[0], 0.8316161036491394f);
    EXPECT_FLOAT_EQ(fbms[0]->m_parameters[1], 2.4703917503356934f);
    const auto scales = nodesOf<CMaterialNodeConstantVector4DF>(nodes);
    ASSERT_EQ(scales.size(), 1u);
    EXPECT_FLOAT_EQ(scales[0]->m_value.x, 3.4625463485717773f);
    EXPECT_FLOAT_EQ(scales[0]->m_value.y, 2.7946548461914062f);
    EXPECT_FLOAT_EQ(scales[0]->m_value.z, 3.4610068798065186f);
    EXPECT_FLOAT_EQ(scales[0]->m_value.w, scales[0]->m_value.x);
    EXPECT_TRUE(nodes.count(p.get()));

    // Equal ends give exactly that value.
    const CRefPtr<CMaterialNode> fixed = makeRandomFbmNode(m_materials.get(), p.get(), 103, {0.5f, 0.5f}, {2.0f, 2.0f}, {24.7f, 24.7f});
    const std::set<CMaterialNode*> fixedNodes = upstream(fixed.get());
    EXPECT_EQ(nodesOf<CMaterialNodeFbm>(fixedNodes)[0]->m_parameters[0], 0.5f);
    EXPECT_EQ(nodesOf<CMaterialNodeFbm>(fixedNodes)[0]->m_parameters[1], 2.0f);
    EXPECT_EQ(nodesOf<CMaterialNodeConstantVector4DF>(fixedNodes)[0]->m_value.y, 24.7f);
    output->disconnectUpstream();
    fixed->disconnectUpstream();
}

TEST_F(HeightGraphTest, BuildersGiveTheirNoisesAndRepeatableBoundedHeights)
{
    struct SBuilder
    {
        const char* name;
        TBuilder build;
        // Fbm, RidgedFbm, Multifractal, RidgedMultifractal, CellNoise, CraterNoise.
        std::size_t noises[6];
        float lowest;
        float highest;
    };
    const float any = std::numeric_limits<float>::infinity();
    const SBuilder builders[] = {
        {"Terrestrial", buildTerrestrialHeightGraph, {3, 1, 1, 6, 4, 0}, 0.0f, any},
        {"Martian", buildMartianHeightGraph, {0, 1, 3, 4, 1, 7}, -any, any},
        {"Volcanic", buildVolcanicHeightGraph, {1, 1, 2, 3, 3, 0}, 0.0f, any},
        {"Asteroid", buildAsteroidHeightGraph, {1, 1, 0, 1, 0, 0}, 0.0f, 1.0f},
    };
    const std::vector<SVec3DD> points = directions(24);
    for (const SBuilder& builder : builders)
    {
        SCOPED_TRACE(builder.name);
        const CRefPtr<CMaterialNode> first = builder.build(m_materials);
        const std::set<CMaterialNode*> nodes = upstream(first.get());
        const std::size_t counts[6] = {nodesOf<CMaterialNodeFbm>(nodes).size(),
                                       nodesOf<CMaterialNodeRidgedFbm>(nodes).size(),
                                       nodesOf<CMaterialNodeMultifractal>(nodes).size(),
                                       nodesOf<CMaterialNodeRidgedMultifractal>(nodes).size(),
                                       nodesOf<CMaterialNodeCellNoise>(nodes).size(),
                                       nodesOf<CMaterialNodeCraterNoise>(nodes).size()};
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ(counts[i], builder.noises[i]) << i;
        }
        const auto positions = nodesOf<CMaterialNodeVariableVectorParameter>(nodes);
        ASSERT_EQ(positions.size(), 1u);
        EXPECT_EQ(std::string(positions[0]->m_name.getBuffer()), "planetPosWorld");

        // A third graph whose scaling vectors have another fourth component, which takes no part.
        const CRefPtr<CMaterialNode> third = builder.build(m_materials);
        for (auto* scale : nodesOf<CMaterialNodeConstantVector4DF>(upstream(third.get())))
        {
            scale->m_value.w = 1234.5f;
        }

        CRefPtr<CTerrestrialPlanet> a = ground(first);
        CRefPtr<CTerrestrialPlanet> b = ground(builder.build(m_materials));
        CRefPtr<CTerrestrialPlanet> c = ground(third);
        const std::vector<float> values = evaluate(a.get(), points);
        EXPECT_EQ(values, evaluate(b.get(), points));
        EXPECT_EQ(values, evaluate(c.get(), points));
        std::set<float> distinct(values.begin(), values.end());
        EXPECT_GT(distinct.size(), 12u);
        for (float value : values)
        {
            EXPECT_GE(value, builder.lowest);
            EXPECT_LE(value, builder.highest);
        }
    }
}

TEST_F(PlanetComponentTest, ShipsFindTheClosestPlanetAndFeelItsPull)
{
    m_world.makePhysics();
    const std::vector<CRefPtr<CMyEntity>> actors = shipAndTwoPlanets(
        "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
        "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/><Mass>4</Mass></PhysicsBody>"
        "</CBodyComponent><CEngineComponent/><CPropulsionComponent><LinearThrust X='10' Y='10' Z='10'/>"
        "</CPropulsionComponent><CWarpComponent/></Ship>");
    const CRefPtr<CMyEntity>& ship = actors[0];
    const CRefPtr<CMyEntity>& giant = actors[1];
    auto* giantComp = component<CPlanetComponent>(giant.get());
    ASSERT_NE(dynamic_cast<CGasGiantPlanet*>(giantComp->m_planet.get()), nullptr);
    EXPECT_EQ(giantComp->getCentre().x, 1000.0);

    // Both surfaces are 900 from the origin: the lower id wins; elsewhere the nearer surface.
    double distance = 0.0;
    double radius = 0.0;
    EXPECT_EQ(manager().findClosestPlanet(SVec3DD(), distance, radius), 3u);
    EXPECT_EQ(distance, 1000.0);
    EXPECT_EQ(radius, 100.0);
    EXPECT_EQ(manager().findClosestPlanet(SVec3DD(-900.0, 0.0, 0.0), distance, radius), 5u);
    EXPECT_EQ(distance, 150.0);

    auto* actorComp = component<CActorComponent>(ship.get());
    actorComp->findClosestPlanet();
    EXPECT_EQ(actorComp->m_closestPlanetID.load(), 3u);
    EXPECT_EQ(actorComp->m_closestPlanetDist, 1000.0);
    EXPECT_EQ(actorComp->m_closestPlanetRatio, 10.0);
    EXPECT_EQ(component<CWarpComponent>(ship.get())->m_closestPlanetID.load(), 3u);

    // Radiation near the gas giant: 1000 within 5 units of its sphere, falling off by e^-10 over 45 more.
    CPhysicsBody* body = component<CBodyComponent>(ship.get())->getBody();
    body->setPosition(SVec3DD(895.0, 0.0, 0.0), true);
    EXPECT_NEAR(actorComp->getRadiationLevel(), 1000.0f, 1e-3f);
    body->setPosition(SVec3DD(850.0, 0.0, 0.0), true);
    EXPECT_NEAR(actorComp->getRadiationLevel(), 1000.0 * std::exp(-10.0), 1e-4);

    // The body feels the giant's gravity times its mass and, in its air, drag against the motion.
    body->setPosition(SVec3DD(850.0, 0.0, 0.0), true);
    body->setLinearVelocity(SVec3DD(0.0, 0.0, 2.0), true);
    const SVec3DD gravity = giantComp->computeGravity(SVec3DD(850.0, 0.0, 0.0), 4.0);
    EXPECT_GT(gravity.x, 0.0);
    component<CBodyComponent>(ship.get())->applyForces(1.0 / 64.0, 3);
    EXPECT_NEAR(body->getForce().x, gravity.x, 1e-12);
    EXPECT_LT(body->getForce().z, 0.0);

    // Flight under the planet is flight under its pull.
    SVec3DD linear(0.0, 0.0, 5.0);
    SVec3DD turn;
    auto* propulsion = component<CPropulsionComponent>(ship.get());
    component<CEngineComponent>(ship.get())->m_powerState.setValue(TPowerState::On);
    propulsion->applyFlightControl(64, body, 1.0f / 64.0f, linear, turn, 3);
    const SVec3DD withID = body->getForce();
    SPlanetPull pull;
    pull.m_gravity = giantComp->computeGravity(body->getLatestState().position, 4.0);
    pull.m_density = giantComp->getAtmosphereDensity(body->getLatestState().position);
    linear = SVec3DD(0.0, 0.0, 5.0);
    propulsion->applyFlightControlNear(64, body, 1.0f / 64.0f, linear, turn, &pull);
    EXPECT_EQ(withID.x, body->getForce().x);
    EXPECT_EQ(withID.z, body->getForce().z);
    EXPECT_NE(withID.x, 0.0);
}

// A ship's search for the closest planet runs on a pool worker while other workers move nodes under the game lock:
// reading a position brings the node and its parents up to date, so the search reads them under that lock too.
TEST_F(PlanetComponentTest, TheClosestPlanetIsFoundWhileAnotherThreadMovesIt)
{
    const std::vector<CRefPtr<CMyEntity>> actors = shipAndTwoPlanets(
        "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>" + placedAt("0") + "</Ship>");
    auto* shipActor = component<CActorComponent>(actors[0].get());
    auto* giantActor = component<CActorComponent>(actors[1].get());
    // Relaxed: the test's own flags order nothing between the threads, so only the game lock orders the nodes.
    std::atomic<bool> moved{false};
    std::atomic<std::uint32_t> searches{0};
    std::thread mover(
        [&]
        {
            for (int k = 0; k < 200 || searches.load(std::memory_order_relaxed) < 20; ++k)
            {
                giantActor->setPosition(SVec3DD(k % 2 == 0 ? 999.0 : 1000.0, 0.0, 0.0), 0);
            }
            moved.store(true, std::memory_order_relaxed);
        });
    std::uint32_t wrong = 0;
    while (!moved.load(std::memory_order_relaxed))
    {
        shipActor->findClosestPlanet();
        const double distance = shipActor->m_closestPlanetDist;
        wrong += shipActor->m_closestPlanetID.load() != 3u || (distance != 1000.0 && distance != 999.0) ? 1 : 0;
        searches.fetch_add(1, std::memory_order_relaxed);
    }
    mover.join();
    EXPECT_EQ(wrong, 0u) << "of " << searches.load() << " searches";
}

TEST_F(PlanetComponentTest, QueriesOnSeveralThreadsShareOneRefreshOfTheMovedPlanet)
{
    CPlanetComponent* comp = planet("<Type>Asteroid</Type><Radius>100</Radius><Ground State='true'/>");
    comp->m_planet->getNode()->setPosition(SVec3DD(0.0, 500.0, 0.0));
    std::vector<SVec3DD> results(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        threads.emplace_back(
            [comp, &results, i]
            {
                for (int k = 0; k < 20; ++k)
                {
                    results[i] = comp->getSurfacePoint(SVec3DD(0.0, 500.0, 300.0));
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (const SVec3DD& result : results)
    {
        EXPECT_EQ(result.x, results[0].x);
        EXPECT_EQ(result.y, 500.0);
        EXPECT_EQ(result.z, results[0].z);
    }
    EXPECT_GT(results[0].z, 96.0);

    // The component held the planet's last reference.
    m_actor = nullptr;
    manager().removeAllActors();
    EXPECT_EQ(countOf(m_log.read(), "getReferenceCount() == 1"), 0u);
}

TEST_F(PlanetComponentTest, ADescriptionTheBuildersRefuseLeavesTheActorWithoutPlanet)
{
    CPlanetComponent* comp = planet("<Type>Volcanic</Type><Radius>100</Radius><Ground State='true'><Patch TexRes='-5'/>"
                                    "</Ground>");
    ASSERT_NE(comp, nullptr);
    EXPECT_TRUE(manager().m_lastCreateResult);
    EXPECT_FALSE(comp->m_planet);
    const std::string log = m_log.read();
    EXPECT_EQ(countOf(log, "Failed to build the planet of actor 0"), 1u);
    EXPECT_EQ(countOf(log, "m_planet != nullptr"), 1u);
    EXPECT_EQ(comp->getSurfacePoint(SVec3DD(0.0, 0.0, 5.0)).z, 5.0);
}

// Asteroid bodies carry the planet actor's id plus one and the sub-body category, like an actor's own
// bodies; the field's clock starts at the game's.
TEST_F(RingedPlanetComponentTest, AsteroidBodiesCarryThePlanetActorsTag)
{
    CPlanetComponent* comp = ringedPlanet(7);
    auto* standard = dynamic_cast<CStandardPlanet*>(comp->m_planet.get());
    ASSERT_NE(standard, nullptr);
    CAsteroidField* field = standard->getAsteroidField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->m_bodyOwnerTag, 8u);
    EXPECT_EQ(field->m_bodyRayMask, CKorvessa::C_CATEGORY_SUB_BODY);
    EXPECT_EQ(field->m_time, 123.5);

    // Refine around a point of the ring, then show every asteroid as a mesh with its body.
    field->updateBox(SBox3DD(SVec3DD(1199.0, -1.0, -1.0), SVec3DD(1201.0, 1.0, 1.0)));
    for (int i = 0; i < 1000 && (i == 0 || !field->getRequests().isEmpty()); ++i)
    {
        field->updateAll(0.0f);
    }
    ASSERT_TRUE(field->getRequests().isEmpty());
    const CPool<CPhysicsBody*>& bodies = m_space->getBodies();
    std::uint32_t count = 0;
    for (std::uint64_t i = 0; i < bodies.getSize(); ++i)
    {
        if (bodies[i] != nullptr)
        {
            ++count;
            EXPECT_EQ(bodies[i]->getUserData(), 8u);
            EXPECT_EQ(bodies[i]->getCollisionMask(), CKorvessa::C_CATEGORY_SUB_BODY);
        }
    }
    EXPECT_GT(count, 0u);
}

// The client's manager has no authority: its planets go without ring and asteroid field.
TEST_F(ClientRingedPlanetComponentTest, WithoutAuthorityNoRingIsBuilt)
{
    CPlanetComponent* comp = ringedPlanet(7);
    auto* standard = dynamic_cast<CStandardPlanet*>(comp->m_planet.get());
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->getRing(), nullptr);
    EXPECT_EQ(standard->getAsteroidField(), nullptr);
}

// The shipped planet seen from orbit, where the terrain draws its coarse levels: its relief shading shows hills
// and mountain ranges, not a ground of cliffs. The drawn normal of each texel is the terrain's: the height
// difference of its neighbours over the patch's edge against the normal strength of the level, with the shipped
// radius, elevation range and heightmap size. A ground tilted past 60 degrees is black under a sun 30 degrees
// high; with a range of 12 km a fifth of this planet's ground tilts that far.
TEST_F(HeightGraphTest, TheShippedPlanetsReliefShadesAsHillsFromOrbit)
{
    CXML shipped(CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Dev/Config/Actors/Terrestrial.xml").c_str()));
    CXMLNode* root = shipped.getRoot();
    CXMLNode* shared = root->getChild("CPlanetComponent");
    ASSERT_EQ(std::string(shared->getChild("Type")->getValue().getBuffer()), "Terrestrial");
    const double radius = shared->getChild("Radius")->getDoubleValue(0.0);
    CXMLNode* section = root->getChild("CClientPlanetComponent")->getChild("Ground");
    const float range = section->getChild("Elevation")->getAttributeFloat("Max", 0.0f) -
                        section->getChild("Elevation")->getAttributeFloat("Min", 0.0f);
    const double texels = section->getChild("Patch")->getAttributeFloat("TexRes", 0.0f);
    ASSERT_GT(radius, 0.0);
    ASSERT_GT(range, 0.0f);
    ASSERT_GT(texels, 3.0);

    CRefPtr<CTerrestrialPlanet> planet = ground(buildTerrestrialHeightGraph(m_materials));
    CPlanetSurface* surface = planet->getGroundSurface();
    for (int level = 1; level <= 3; ++level)
    {
        SCOPED_TRACE(level);
        // A patch's edge on the unit sphere and in kilometres; its heightmap spans it with a border of 1.5 texels.
        const double edge = 1.1547005 / (1 << level);
        const double step = edge / (texels - 3.0);
        const float strength = CCompiledPlanetLayeredMaterial::normalStrength(level, 12.0f / range);
        int steep = 0;
        int tilted = 0;
        int count = 0;
        for (const SVec3DD& centre : directions(8))
        {
            const SVec3DD pole = std::fabs(centre.y) < 0.9 ? SVec3DD(0, 1, 0) : SVec3DD(1, 0, 0);
            const SVec3DD across = centre.cross(pole).normalized();
            const SVec3DD along = centre.cross(across);
            const auto height = [&](int i, int j)
            { return surface->getHeight(centre + across.scaled(i * step) + along.scaled(j * step)); };
            for (int i = -10; i <= 10; ++i)
            {
                for (int j = -10; j <= 10; ++j)
                {
                    const double dx = (height(i - 1, j) - height(i + 1, j)) * texels / (edge * radius);
                    const double dy = (height(i, j - 1) - height(i, j + 1)) * texels / (edge * radius);
                    const double tilt = std::atan(std::hypot(dx, dy) / strength) * 180.0 / std::numbers::pi;
                    steep += tilt > 60.0 ? 1 : 0;
                    tilted += tilt > 15.0 ? 1 : 0;
                    ++count;
                }
            }
        }
        EXPECT_LT(steep, count * 8 / 100) << "of " << count << " texels tilt past 60 degrees";
        // Still a relief to shade: not a smooth ball.
        EXPECT_GT(tilted, count / 10) << "of " << count << " texels tilt past 15 degrees";
    }
}
