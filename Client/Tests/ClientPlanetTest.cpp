// The client planet component over the client actor manager: the planet of each buildable type hung under
// the actor, the ambient sounds following the camera's altitude and the air, and the light's path through
// the atmosphere against a numerical integral of the air's density.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientPlanetComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Effects/CWindGrid.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IPlanet/Planets/CGasGiantPlanet.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CPlanetSurface.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Effects/Particles/SParticle.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISound/C2DSound.h"
#include "ISound/C3DSound.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The three names the tests' Sound elements ask for; a test that names another sound needs it
    // added here, since this is what the fixture loads into its audio manager.
    const char* const s_planetAudio = "<Audio><SoundEffect2D><Name>Breeze</Name><Path>event:/Planet/Breeze</Path>"
                                      "</SoundEffect2D><SoundEffect2D><Name>Gust</Name><Path>event:/Planet/Gust</Path>"
                                      "</SoundEffect2D><SoundEffect2D><Name>Roar</Name><Path>event:/Planet/Roar</Path>"
                                      "</SoundEffect2D></Audio>";

    // A planet actor class of the type, radius 100 at the origin, with the shared and client elements given.
    std::string planetClass(const std::string& type, const std::string& shared, const std::string& client)
    {
        // The shared text lands after Type and Radius inside CPlanetComponent, while the client
        // text is the whole content of CClientPlanetComponent. Both are spliced in as they are, so
        // they must be well-formed elements; an empty string leaves just the defaults.
        return "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent><CNodeComponent>"
               "<TransformNode/></CNodeComponent><CPlanetComponent><Type>" +
               type + "</Type><Radius>100</Radius>" + shared + "</CPlanetComponent><CClientPlanetComponent>" + client +
               "</CClientPlanetComponent></Planet>";
    }

    // Planets of every kind built by a client actor manager, with a camera, a planet manager without a
    // renderer (CPU heights) and an audio manager over the test sound manager.
    class ClientPlanetTest : public CClientGameTest
    {
    protected:
        // The noise tables and images are state shared by the whole process, so whatever an
        // earlier suite left is released before they are built again. GoogleTest runs this once
        // per suite, and the derived wind grid fixture inherits it, so it runs again there.
        static void SetUpTestSuite()
        {
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
        }

        static void TearDownTestSuite() { releaseNoiseImages(); }

        // Builds the surroundings a planet component reaches through the application and the
        // client. The sound manager is in place before the audio manager loads its file, and the
        // actor manager comes last, so no actor can exist before the scene, camera and audio do.
        ClientPlanetTest()
        {
            CApplication* application = m_world.m_application.get();
            application->m_planetManager =
                CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_scene.get(), nullptr, true));
            application->m_camera = CRefPtr<CCamera>::adopt(new CCamera(CNameTag("PlanetCamera"), m_scene.get()));
            application->m_soundManager = CRefPtr<CSound>::adopt(new CTestSound());
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            EXPECT_TRUE(m_client->m_audioManager->load(CString(write("PlanetAudio.xml", s_planetAudio).c_str())));
            m_manager = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(application, m_client.get()));
            // A link that the destructor clears before it drops m_manager.
            m_client->m_actorManager = m_manager.get();
        }

        // Undoes the constructor from the actors outwards. The planets hold sounds and hang nodes
        // in the scene, so the test's own reference and the manager's actors go first, while the
        // audio, sound and planet managers still exist.
        ~ClientPlanetTest() override
        {
            m_planetActor = nullptr;
            m_manager->removeAllActors();
            m_client->m_actorManager = nullptr;
            m_manager = nullptr;
            m_client->m_audioManager = nullptr;
            CApplication* application = m_world.m_application.get();
            application->m_soundManager = nullptr;
            application->m_camera = nullptr;
            application->m_planetManager = nullptr;
        }

        // Writes the description and a one-class list to files, loads the list and creates an
        // actor of the class just added. The returned pointer is not an owning one: it lives as
        // long as the actor kept in m_planetActor, and is null when no actor was made.
        CClientPlanetComponent* makePlanet(const std::string& description)
        {
            const std::string list = "<Actors><ActorType ClassName='Planet' ConfigFile='" +
                                     write("ClientPlanet.xml", description) + "'/></Actors>";
            EXPECT_TRUE(m_manager->loadActorClasses(CString(write("ClientPlanets.xml", list).c_str())));
            // Each list adds its class after the earlier ones.
            m_planetActor = m_manager->createActor(7, m_classCount++);
            return m_planetActor ? component<CClientPlanetComponent>(m_planetActor.get()) : nullptr;
        }

        void placeCamera(const SVec3DD& position) const { m_world.m_application->m_camera->setPosition(position); }

        // Declared ahead of the scene, which is constructed with a pointer to it. Members are
        // destroyed in reverse order, so the scene goes before the entity manager it refers to.
        CEntityManager m_entities{1};
        CRefPtr<CScene> m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_entities));
        CRefPtr<CClientActorManager> m_manager;
        // Keeps the latest planet's actor alive. Tests must clear it before removeAllActors if the
        // actor is really to go.
        CRefPtr<CMyEntity> m_planetActor;
        // Index of the next class makePlanet adds. A test that loads a list by itself does not
        // advance it, so the two ways should not be mixed in one test.
        std::uint32_t m_classCount = 0;
    };

    // The actor and its client component must exist for each of the seven types; what differs is
    // whether m_planet is set. Unknown and Icy take the path without a planet, where the component
    // has to stay usable.
    TEST_F(ClientPlanetTest, EachBuildableTypeHangsItsPlanetUnderTheActorAndTheOthersBuildNone)
    {
        const struct
        {
            const char* type;
            bool built;
        } cases[] = {{"Unknown", false}, {"GasGiant", true}, {"Terrestrial", true}, {"Martian", true},
                     {"Volcanic", true}, {"Asteroid", true}, {"Icy", false}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.type);
            // A new capture for each type, so the single warning counted below belongs to this
            // type alone.
            CLogCapture log;
            CClientPlanetComponent* planet = makePlanet(planetClass(c.type, "", "<Sounds/>"));
            ASSERT_NE(planet, nullptr);
            // The log is streamed into the failure, so a planet that was not built shows its
            // reason.
            ASSERT_EQ(planet->m_planet != nullptr, c.built) << log.read();
            if (c.built)
            {
                // The planet's node must hang directly under the actor's own transform node, which
                // is how it follows the actor.
                EXPECT_EQ(planet->m_planet->getNode()->getParent(),
                          component<CNodeComponent>(m_planetActor.get())->m_node.get());
                EXPECT_EQ(log.read().find("builds no planet"), std::string::npos);
            }
            else
            {
                EXPECT_EQ(countOf(log.read(), "Warning: planet type"), 1u);
                // Nothing of the planet is reached without one.
                planet->update(0.1f);
                // The path runs through the very centre of where the planet would be. With no
                // planet the light must come back untouched, hence the exact comparisons, and the
                // three different channel values would show any mix-up between them.
                const SVec3DF seen = planet->computeTransmittance(SVec3DF(0.5f, 0.25f, 1.0f), SVec3DD(0.0, 500.0, 0.0),
                                                                  SVec3DD(0.0, -500.0, 0.0));
                EXPECT_EQ(seen.x, 0.5f);
                EXPECT_EQ(seen.y, 0.25f);
                EXPECT_EQ(seen.z, 1.0f);
            }
            m_planetActor = nullptr;
            m_manager->removeAllActors();
        }
    }

    // A sound's expected volume is its own volume, times the altitude fall-off, times the air
    // density capped at 1. Three cameras at different heights separate these factors, and the
    // fourth checks when the sound object is released.
    TEST_F(ClientPlanetTest, SoundsFollowTheAltitudeRangeTheAirAndTheWind)
    {
        CClientPlanetComponent* planet = makePlanet(planetClass(
            "Terrestrial", "<Atmosphere><Density>0.5</Density><Decay>0</Decay></Atmosphere>",
            "<Sounds><Sound><Name>Breeze</Name><Volume>0.8</Volume><Altitude X='0' Y='50'/><Falloff>0.01</Falloff>"
            "</Sound><Sound><Name>Gust</Name><Wind>0.5</Wind></Sound><Sound><Name>Roar</Name><Volume>3</Volume>"
            "</Sound><Sound><Name></Name></Sound></Sounds>"));
        ASSERT_NE(planet, nullptr);
        // Four elements give three sounds: the one with the empty name is dropped.
        ASSERT_EQ(planet->m_sounds.getSize(), 3u);
        // The file asks for a volume of 3, which is limited to 1 on loading.
        EXPECT_EQ(planet->m_sounds[2].m_volume, 1.0f);
        CPlanetComponent* shared = component<CPlanetComponent>(m_planetActor.get());

        // With a radius of 100 this is an altitude of 20, inside Breeze's range of 0 to 50, so
        // there is no fall-off and 0.8 is scaled by the air alone.
        placeCamera(SVec3DD(0.0, 120.0, 0.0));
        planet->update(0.1f);
        // The density is read from the shared component rather than written as a number, so the
        // test follows whatever that component computes at the camera.
        const double rho = std::min(shared->getAtmosphereDensity(SVec3DD(0.0, 120.0, 0.0)), 1.0);
        ASSERT_GT(rho, 0.0);
        ASSERT_NE(planet->m_sounds[0].m_sound, nullptr);
        EXPECT_NEAR(planet->m_sounds[0].m_sound->getVolume(), 0.8 * rho, 1e-6);
        EXPECT_TRUE(planet->m_sounds[0].m_sound->isLooping());
        // No wind grid: the wind sound stays silent and is never made.
        EXPECT_EQ(planet->m_sounds[1].m_sound, nullptr);
        // Roar gives no altitude range, so its limited volume of 1 is scaled by the density alone.
        EXPECT_NEAR(planet->m_sounds[2].m_sound->getVolume(), rho, 1e-6);

        // 100 above the range with a fall-off of 0.01.
        placeCamera(SVec3DD(0.0, 250.0, 0.0));
        planet->update(0.1f);
        const double rhoHigh = std::min(shared->getAtmosphereDensity(SVec3DD(0.0, 250.0, 0.0)), 1.0);
        // The altitude is 150 and the range ends at 50, so the factor is exp(-0.01 x 100), about
        // 0.368. Breeze then plays at about 0.294 times the density.
        EXPECT_NEAR(planet->m_sounds[0].m_sound->getVolume(), 0.8 * rhoHigh * std::exp(-1.0), 1e-6);

        // Inaudible close to the ground it keeps its sound; far above it lets go.
        placeCamera(SVec3DD(0.0, 5000.0, 0.0));
        planet->update(0.1f);
        // The altitude is 4900, which is 4850 above the range, and exp(-48.5) is practically zero.
        // The sound object still has to be there, so low volume alone does not release it.
        ASSERT_NE(planet->m_sounds[0].m_sound, nullptr);
        EXPECT_LT(planet->m_sounds[0].m_sound->getVolume(), 0.001f);
        placeCamera(SVec3DD(0.0, 20000.0, 0.0));
        planet->update(0.1f);
        EXPECT_EQ(planet->m_sounds[0].m_sound, nullptr);
        // Without an altitude range Roar is not released, however far the camera climbs.
        EXPECT_NE(planet->m_sounds[2].m_sound, nullptr);
    }

    // Quality 0 expects a detail distance of 2 and quality 3 expects 6. The terrestrial ground and
    // the gas giant's layers follow the quality, while the ocean and the cloud surface stay at 1.5
    // in both rounds.
    TEST_F(ClientPlanetTest, SurfacesTakeTheDetailDistanceOfTheTerrainQuality)
    {
        for (const auto& [quality, detail] : {std::pair{0, 2.0f}, std::pair{3, 6.0f}})
        {
            SCOPED_TRACE(quality);
            // Set before the planets are made, since the surface descriptions checked below are
            // filled in while they are built.
            m_world.m_application->m_terrainQuality = quality;
            CClientPlanetComponent* planet = makePlanet(
                planetClass("Terrestrial", "",
                            "<Ground State='true'><MaxDepthLevel>2</MaxDepthLevel></Ground><Ocean State='true'/>"
                            "<Cloud State='true'><Altitude Value='4'/></Cloud>"));
            ASSERT_NE(planet, nullptr);
            auto* terrestrial = dynamic_cast<CTerrestrialPlanet*>(planet->m_planet.get());
            ASSERT_NE(terrestrial, nullptr);
            ASSERT_NE(terrestrial->getGroundSurface(), nullptr);
            ASSERT_NE(terrestrial->getOceanSurface(), nullptr);
            ASSERT_NE(terrestrial->getCloudSurface(), nullptr);
            EXPECT_EQ(terrestrial->getGroundSurface()->getDesc().m_detailDistance, detail);
            // The same value is expected in both rounds, which shows that the quality does not
            // reach the ocean or the clouds.
            EXPECT_EQ(terrestrial->getOceanSurface()->getDesc().m_detailDistance, 1.5f);
            EXPECT_EQ(terrestrial->getCloudSurface()->getDesc().m_detailDistance, 1.5f);
            m_planetActor = nullptr;
            m_manager->removeAllActors();

            // Layers 0 and 2 are switched on and the one between is left out, so the layers need
            // not be contiguous.
            planet = makePlanet(planetClass("GasGiant", "",
                                            "<Cloud LayerID='0' State='true'><Altitude Value='2'/></Cloud>"
                                            "<Cloud LayerID='2' State='true'><Altitude Value='5'/></Cloud>"));
            ASSERT_NE(planet, nullptr);
            auto* giant = dynamic_cast<CGasGiantPlanet*>(planet->m_planet.get());
            ASSERT_NE(giant, nullptr);
            // Counts the layers that exist while the loop passes over empty slots. Without the
            // count, a giant with no layers at all would pass.
            int layers = 0;
            for (std::uint32_t i = 0; i < CGasGiantPlanet::LayerCount; ++i)
            {
                if (CPlanetSurface* layer = giant->getLayerSurface(i))
                {
                    EXPECT_EQ(layer->getDesc().m_detailDistance, detail) << i;
                    ++layers;
                }
            }
            EXPECT_EQ(layers, 2);
            m_planetActor = nullptr;
            m_manager->removeAllActors();
        }
    }

    // The optical depth of a straight path by the midpoint rule over the exponential air.
    void expectSame(const SVec3DF& seen, const SVec3DF& expected, float tolerance)
    {
        // Each channel is compared on its own, so a failure names the one that is off. A tolerance
        // of 0 demands exact equality.
        EXPECT_NEAR(seen.x, expected.x, tolerance);
        EXPECT_NEAR(seen.y, expected.y, tolerance);
        EXPECT_NEAR(seen.z, expected.z, tolerance);
    }

    // The density is 1 at the ground and falls by a factor of e for each H above it: with a ground
    // radius of 6360 and H of 8, a point at 6368 gives exp(-1), about 0.368. The direction must
    // have length 1, or the samples would not span the given length.
    float integratedDepth(float H, const SVec3DF& start, const SVec3DF& direction, float length, float groundRadius)
    {
        const int steps = 20000;
        double sum = 0.0;
        for (int i = 0; i < steps; ++i)
        {
            // Samples the middle of each step. For a length of 400 a step is 0.02 long, so the
            // first sample lies at 0.01 and the last at 399.99.
            const float t = (static_cast<float>(i) + 0.5f) * length / steps;
            const SVec3DF p = start + t * direction;
            sum += std::exp((groundRadius - p.length()) / H);
        }
        return static_cast<float>(sum * length / steps);
    }

    // With a ground radius of 6360 and a thickness of 60 the air ends at 6420. The cases are a
    // path that misses the air, one that starts outside it, and two that stay inside and are
    // compared with integratedDepth.
    TEST_F(ClientPlanetTest, TransmittanceMeasuresOnlyThePathInsideTheAtmosphere)
    {
        // An Earth-sized ground, where the closed form of the optical depth holds; the client element is the
        // planet's description.
        CClientPlanetComponent* planet = makePlanet(
            "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent><CNodeComponent><TransformNode/>"
            "</CNodeComponent><CPlanetComponent><Type>Terrestrial</Type><Radius>6360</Radius></CPlanetComponent>"
            "<CClientPlanetComponent><Atmosphere State='true'><Thickness Value='60'/>"
            "<BetaR Red='0.002' Green='0.004' Blue='0.008'/><HR Value='8'/>"
            "<BetaMEx Red='0.001' Green='0.001' Blue='0.001'/><HM Value='1.2'/></Atmosphere>"
            "</CClientPlanetComponent></Planet>");
        ASSERT_NE(planet, nullptr);
        ASSERT_NE(planet->m_planet, nullptr);
        const SVec3DF white(1.0f, 1.0f, 1.0f);

        // A path that passes above the atmosphere's top at 6420.
        expectSame(planet->computeTransmittance(white, SVec3DD(-5000.0, 6500.0, 0.0), SVec3DD(5000.0, 6500.0, 0.0)),
                   white, 0.0f);

        // From far above, the same as from where the path enters the top.
        const SVec3DD inside(0.0, 6380.0, 0.0);
        // Both paths end 20 above the ground. The first begins 2580 above the top, and that
        // stretch of empty space must add nothing beyond rounding.
        const SVec3DF fromAbove = planet->computeTransmittance(white, SVec3DD(0.0, 9000.0, 0.0), inside);
        const SVec3DF fromTop = planet->computeTransmittance(white, SVec3DD(0.0, 6420.0, 0.0), inside);
        expectSame(fromAbove, fromTop, 1e-4f);
        // The first set of coefficients doubles from red to green and again to blue, so blue loses
        // the most light and red the least.
        EXPECT_LT(fromAbove.z, fromAbove.y);
        EXPECT_LT(fromAbove.y, fromAbove.x);

        // A long low path, against the integral of the air along it.
        for (const auto& [start, end] : {std::pair{SVec3DF(0.0f, 6362.0f, 0.0f), SVec3DF(400.0f, 6390.0f, 0.0f)},
                                         std::pair{SVec3DF(0.0f, 6420.0f, 0.0f), SVec3DF(600.0f, 6380.0f, 0.0f)}})
        {
            SVec3DF direction = end - start;
            const float length = direction.length();
            direction = (1.0f / length) * direction;
            const SVec3DF seen = planet->computeTransmittance(white, SVec3DD(start), SVec3DD(end));
            // The scale heights 8 and 1.2, the ground radius and the coefficients below repeat the
            // values in the planet's description; change them together.
            const float rayleigh = integratedDepth(8.0f, start, direction, length, 6360.0f);
            const float mie = integratedDepth(1.2f, start, direction, length, 6360.0f);
            const float betaR[3] = {0.002f, 0.004f, 0.008f};
            for (int i = 0; i < 3; ++i)
            {
                // Light falls off as the exponential of minus the optical depth, with the two
                // kinds of scattering added up. The second coefficient is 0.001 in all three
                // channels.
                const float expected = std::exp(-(rayleigh * betaR[i] + mie * 0.001f));
                // The tolerance is one per cent of the expected value, so a dark channel is held
                // as strictly as a bright one.
                EXPECT_NEAR((&seen.x)[i], expected, 0.01f * expected) << i;
            }
        }
    }

    // A planet of radius 100 with air up to 160 and the "WindDust" effect's persistent instance.
    class ClientWindGridTest : public ClientPlanetTest
    {
    protected:
        // The particle system is created in the application's scene under the same name that the
        // effect's ParticleSystem element gives, and it exists before the effects are loaded.
        ClientWindGridTest()
        {
            m_dustSystem = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(m_world.m_application->m_scene.get(), CNameTag("Effects/TestDust"), 0));
            m_dustSystem->createEmitter(CNameTag("Dust"));
            m_effects = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
            m_client->m_effectManager = m_effects;
            EXPECT_TRUE(m_effects->load(
                CString(write("Effects.xml", "<Effects><Effect><Name>WindDust</Name><ParticleSystem>Effects/TestDust"
                                             "</ParticleSystem><Instance>true</Instance></Effect></Effects>")
                            .c_str())));
        }

        // This runs before the base destructor, so the actors must be removed here: their wind
        // grids refer to the dust effect's instance, which has to outlive them. The base then
        // repeats the removal with nothing left to remove.
        ~ClientWindGridTest() override
        {
            m_planetActor = nullptr;
            m_manager->removeAllActors();
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
            m_dustSystem = nullptr;
        }

        // Gives the planet air both in the shared component and in the client's atmosphere
        // element. The grid text must hold complete WindGrid elements, and the sound text goes
        // inside a Sounds element that is added here.
        CClientPlanetComponent* windyPlanet(const std::string& grids, const std::string& sounds = "")
        {
            return makePlanet(planetClass("Terrestrial",
                                          "<Atmosphere><Density>1</Density><Decay>0</Decay></Atmosphere>",
                                          "<Atmosphere State='true'><Thickness Value='60'/></Atmosphere>" + grids +
                                              "<Sounds>" + sounds + "</Sounds>"));
        }

        // The id must be 0 to 3, the planet's four slots. An empty slot gives null, so tests check
        // the result where a grid may be missing.
        static CWindGrid* grid(CClientPlanetComponent* planet, int id)
        {
            return static_cast<CWindGrid*>(planet->m_windGrids[id].get());
        }

        // Spawn position and lifetime of every cell, by cell.
        static std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::pair<SVec3DD, float>> cells(
            CWindGrid* windGrid)
        {
            std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::pair<SVec3DD, float>> out;
            for (std::uint64_t i = 0; i < windGrid->getCubes().getSize(); ++i)
            {
                const auto* cube = static_cast<const CWindCube*>(windGrid->getCubes()[i].get());
                // Keyed by the cell's coordinates, so two grids that store the same cells in a
                // different order give equal maps.
                out[{cube->x, cube->y, cube->z}] = {cube->m_spawnPosition, cube->m_lifetime};
            }
            return out;
        }

        CRefPtr<CParticleSystem> m_dustSystem;
        CRefPtr<CClientEffectManager> m_effects;
    };

    // Five cells of side 3 along each axis make 125 cells spanning 15 units. The floor at altitude
    // 4 leaves some of them empty near the ground, and the tests rely on the dust settings to fill
    // the cells above it.
    const char* const s_dustyGrid = "<WindGrid ID='0'><GridDimension>5</GridDimension><GridSize>3</GridSize>"
                                    "<MinAltitude>4</MinAltitude><DustProbaOffset>1</DustProbaOffset>"
                                    "<DustAlpha>1</DustAlpha></WindGrid>";

    // Covers three ways an ID is handled: 4 and -1 are refused with one log line each, the second
    // grid with ID 1 replaces the first, and a grid without an ID goes into slot 0.
    TEST_F(ClientWindGridTest, GridIdsOutsideTheFourSlotsAreLoggedAndTheLastOfAnIdStays)
    {
        CLogCapture log;
        CClientPlanetComponent* planet =
            windyPlanet("<WindGrid ID='4'/><WindGrid ID='-1'/><WindGrid ID='1'><MinAltitude>20</MinAltitude></WindGrid>"
                        "<WindGrid ID='1'><MinAltitude>30</MinAltitude><GridDimension>3</GridDimension></WindGrid>"
                        "<WindGrid><MeanAltitude>5</MeanAltitude><DustColor X='0.5' W='0.75'/></WindGrid>");
        ASSERT_NE(planet, nullptr);
        const std::string text = log.read();
        EXPECT_EQ(countOf(text, "Error: Invalid wind grid ID 4\n"), 1u);
        EXPECT_EQ(countOf(text, "Error: Invalid wind grid ID -1\n"), 1u);
        ASSERT_NE(grid(planet, 1), nullptr);
        // The values 30 and 3 come from the second element with ID 1; the first asked for an
        // altitude of 20.
        EXPECT_EQ(grid(planet, 1)->m_minAltitude, 30.0);
        EXPECT_EQ(grid(planet, 1)->getGridSize(), 3u);
        ASSERT_NE(grid(planet, 0), nullptr);
        EXPECT_EQ(grid(planet, 0)->m_meanAltitude, 5.0f);
        EXPECT_EQ(grid(planet, 0)->m_dustColor.x, 0.5f);
        // DustColor gives just X and W, so Y keeps its default of 1.
        EXPECT_EQ(grid(planet, 0)->m_dustColor.y, 1.0f);
        EXPECT_EQ(grid(planet, 0)->m_dustColor.w, 0.75f);
        EXPECT_NE(grid(planet, 0)->m_dustEffect, nullptr);
        EXPECT_EQ(planet->m_windGrids[2], nullptr);
        EXPECT_EQ(planet->m_windGrids[3], nullptr);

        // The grid is loaded directly here, without a planet component around the call, so the
        // exception reaches the test and its message can be compared.
        CXML even(CString(write("EvenGrid.xml", "<WindGrid><GridDimension>12</GridDimension></WindGrid>").c_str()));
        CRefPtr<CWindGrid> evenGrid = CRefPtr<CWindGrid>::adopt(new CWindGrid(m_client.get(), planet, 1.0));
        try
        {
            evenGrid->load(even.getRoot());
            ADD_FAILURE() << "an even dimension was taken";
        }
        catch (const CInvalidArgumentException& exception)
        {
            EXPECT_STREQ(exception.getMessage().getBuffer(), "Invalid dimension size, must be odd\n");
        }
        // The refused 12 must not stick; the grid is still left with an odd size, which has a
        // middle cell with equally many on both sides.
        EXPECT_EQ(evenGrid->getGridSize(), 13u);
    }

    // Recomputes each cell's dust place from its coordinates and checks that cells below the floor
    // hold no particle while the others hold one, then moves the camera far away to see it all
    // released.
    TEST_F(ClientWindGridTest, DustLivesOnlyInCellsAboveTheFloorAndGoesWhenTheCameraClimbsAway)
    {
        CClientPlanetComponent* planet = windyPlanet(s_dustyGrid);
        ASSERT_NE(planet, nullptr);
        CWindGrid* windGrid = grid(planet, 0);
        ASSERT_NE(windGrid, nullptr);
        CParticleSystemInstance* dust = windGrid->m_dustEffect.get();
        ASSERT_NE(dust, nullptr);

        placeCamera(SVec3DD(0.0, 104.5, 0.0));
        planet->update(0.1f);
        // The count is 5 x 5 x 5 and includes the cells that hold no dust.
        EXPECT_EQ(windGrid->getCubeCount(), 125u);
        EXPECT_GT(windGrid->m_dustCount, 0);
        EXPECT_EQ(static_cast<std::uint32_t>(windGrid->m_dustCount), dust->getLiveParticleCount());
        int empty = 0;
        for (std::uint64_t i = 0; i < windGrid->getCubes().getSize(); ++i)
        {
            const auto* cube = static_cast<const CWindCube*>(windGrid->getCubes()[i].get());
            // The value depends on the cell's coordinates and an index, so the test can repeat it.
            // One value serves all three axes: for cell (0, 34, 0) and a value of 0.5 the place is
            // (1.5, 103.5, 1.5), about 103.52 from the centre. That altitude of 3.52 is under the
            // floor of 4, so the cell would stay empty.
            const double u0 = CWindGrid::cellRandom(cube->x, cube->y, cube->z, 0);
            const SVec3DD place((cube->x + u0) * 3.0, (cube->y + u0) * 3.0, (cube->z + u0) * 3.0);
            const double altitude = place.length() - 100.0;
            if (altitude < 4.0)
            {
                EXPECT_EQ(cube->m_particleIndex, -1);
                ++empty;
                continue;
            }
            ASSERT_GE(cube->m_particleIndex, 0);
            const SParticle& particle = dust->getParticle(static_cast<std::uint32_t>(cube->m_particleIndex));
            // Compared exactly, because after this first update the particle still has the x of
            // its spawn place.
            EXPECT_EQ(particle.m_position.x, place.x);
            EXPECT_GE(cube->m_lifetime, 8.0f);
            EXPECT_LT(cube->m_lifetime, 12.0f);
            // The first tenth of a second of a life that starts unseen.
            const float f = 0.1f / cube->m_lifetime;
            // The fade-in takes the first fifth of a life. For a lifetime of 10, f is 0.01 and p
            // is 0.05, so the alpha is 0.01 x 0.0025 x 2.9, or 0.0000725, times the cell's
            // density.
            const float p = f / 0.2f;
            EXPECT_NEAR(particle.m_color.w, f * p * p * (3.0f - 2.0f * p) * cube->m_density, 1e-7f);
        }
        // Makes sure the camera's height really put some cells under the floor; otherwise the
        // branch for empty cells would have tested nothing.
        EXPECT_GT(empty, 0);

        placeCamera(SVec3DD(0.0, 100000.0, 0.0));
        planet->update(0.1f);
        // The grid's dust count, its cells and the live particles of the effect must all reach
        // zero together, or particles would be left behind with no cell to own them.
        EXPECT_EQ(windGrid->m_dustCount, 0);
        EXPECT_EQ(windGrid->getCubeCount(), 0u);
        EXPECT_EQ(dust->getLiveParticleCount(), 0u);
    }

    TEST_F(ClientWindGridTest, ACellPlacesItsDustTheSameWhateverTheOrderCellsCameIn)
    {
        // Twin grids in slots 0 and 1.
        std::string twin = s_dustyGrid;
        // The 6 is the length of the ID attribute being replaced, so the twin differs from the
        // original in its slot alone.
        twin.replace(twin.find("ID='0'"), 6, "ID='1'");
        CClientPlanetComponent* planet = windyPlanet(s_dustyGrid + twin);
        ASSERT_NE(planet, nullptr);
        CWindGrid* direct = grid(planet, 0);
        CWindGrid* roundabout = grid(planet, 1);
        // One grid goes straight to the place, the other by way of a spot 3, 2 and 2 cells off
        // along the axes, so some of its cells come in at a different time. The elapsed time is 0,
        // so no life advances and a difference could come just from the order.
        direct->update(SVec3DD(0.0, 106.0, 0.0), 0.0);
        roundabout->update(SVec3DD(9.0, 112.0, -6.0), 0.0);
        roundabout->update(SVec3DD(0.0, 106.0, 0.0), 0.0);
        EXPECT_EQ(cells(direct), cells(roundabout));
    }

    TEST_F(ClientWindGridTest, TheDustFadesInAndOutOverEachLife)
    {
        CClientPlanetComponent* planet = windyPlanet(s_dustyGrid);
        ASSERT_NE(planet, nullptr);
        CWindGrid* windGrid = grid(planet, 0);
        // An elapsed time of 0 fills the cells without ageing them, so the times added below are
        // the whole age of the dust.
        windGrid->update(SVec3DD(0.0, 106.0, 0.0), 0.0);
        const CWindCube* cube = nullptr;
        for (std::uint64_t i = 0; i < windGrid->getCubes().getSize() && cube == nullptr; ++i)
        {
            const auto* candidate = static_cast<const CWindCube*>(windGrid->getCubes()[i].get());
            cube = candidate->m_particleIndex >= 0 ? candidate : nullptr;
        }
        ASSERT_NE(cube, nullptr);
        const SParticle& particle =
            windGrid->m_dustEffect->getParticle(static_cast<std::uint32_t>(cube->m_particleIndex));
        // Copied, because the cell is updated while the test runs and the later steps need the
        // values of this first life.
        const float lifetime = cube->m_lifetime;
        const float density = cube->m_density;
        // f = 0.1: half way in, p = 0.5 and g = 0.1 x 0.5.
        windGrid->update(SVec3DD(0.0, 106.0, 0.0), 0.1 * lifetime);
        EXPECT_NEAR(particle.m_color.w, 0.05f * density, 1e-5f);
        // f = 0.5: fully in, g = 0.5 below the fade-out.
        windGrid->update(SVec3DD(0.0, 106.0, 0.0), 0.4 * lifetime);
        EXPECT_NEAR(particle.m_color.w, 0.5f * density, 1e-5f);
        // The life ends: back at its place, unseen.
        windGrid->update(SVec3DD(0.0, 106.0, 0.0), 0.6 * lifetime);
        // The steps add up to 1.1 lifetimes. The timer restarts at exactly 0 and does not carry
        // the extra 0.1 over.
        EXPECT_EQ(cube->m_lifeTimer, 0.0f);
        EXPECT_EQ(particle.m_color.w, 0.0f);
        EXPECT_EQ(particle.m_position.x, cube->m_spawnPosition.x);
    }

    TEST_F(ClientWindGridTest, AWindSoundFollowsTheStrongestWindAtTheCamera)
    {
        // A single cell in slot 2 also shows that the sound listens to a slot other than the
        // first.
        CClientPlanetComponent* planet =
            windyPlanet("<WindGrid ID='2'><GridDimension>1</GridDimension><WindIntensity>8</WindIntensity></WindGrid>",
                        "<Sound><Name>Gust</Name><Wind>0.5</Wind></Sound>");
        ASSERT_NE(planet, nullptr);
        const SVec3DD camera(0.0, 101.0, 0.0);
        placeCamera(camera);
        planet->update(0.1f);
        const float wind = grid(planet, 2)->getWind(camera).length();
        // A wind of 0 would leave the sound unmade, as in the test without a grid, and the rest
        // would check nothing.
        ASSERT_GT(wind, 0.0f);
        // The factor from the file scales the wind's length and the result is limited to 1: a wind
        // of 1.2 gives 0.6, and a wind of 3 gives 1.
        const float expected = std::clamp(0.5f * wind, 0.0f, 1.0f);
        ASSERT_NE(planet->m_sounds[0].m_sound, nullptr);
        EXPECT_NEAR(planet->m_sounds[0].m_sound->getVolume(), expected, 1e-5f);
    }

    TEST_F(ClientWindGridTest, AWindWhoseThreeNoiseValuesAreZeroStaysStill)
    {
        // Frequency 0 at time 0 samples the noise only at the origin, a lattice point where it is 0.
        CClientPlanetComponent* planet =
            windyPlanet("<WindGrid ID='0'><WindFrequency>0</WindFrequency><WindIntensity>8</WindIntensity></WindGrid>");
        ASSERT_NE(planet, nullptr);
        CWindGrid* windGrid = grid(planet, 0);
        ASSERT_NE(windGrid, nullptr);
        // The time enters the noise sample as well, so it is pinned to 0 to keep the sample at the
        // origin.
        m_client->m_time = 0.0;
        ASSERT_EQ(windGrid->m_windNoise.getValue(SVec3DD(0.0, 0.0, 0.0)), 0.0f);
        // Two places just above the ground, far apart: with a frequency of 0 the position must not
        // matter. The exact comparisons also rule out NaN, which is equal to nothing.
        for (const SVec3DD& at : {SVec3DD(0.0, 101.0, 0.0), SVec3DD(30.0, -95.0, 12.0)})
        {
            const SVec3DF wind = windGrid->getWind(at);
            EXPECT_EQ(wind.x, 0.0f);
            EXPECT_EQ(wind.y, 0.0f);
            EXPECT_EQ(wind.z, 0.0f);
        }
    }

    // Several planets through the entity system, which spreads them over thread-pool jobs: their grids share
    // the dust instance and the client lock, their sounds the audio manager. Run under ThreadSanitizer too.
    TEST_F(ClientWindGridTest, PlanetsUpdateSideBySideOnPoolJobs)
    {
        const std::string description = planetClass(
            "Terrestrial", "<Atmosphere><Density>1</Density><Decay>0</Decay></Atmosphere>",
            "<Atmosphere State='true'><Thickness Value='60'/></Atmosphere>" + std::string(s_dustyGrid) +
                "<WindGrid ID='1'><GridDimension>3</GridDimension><WindIntensity>8</WindIntensity></WindGrid>"
                "<Sounds><Sound><Name>Breeze</Name></Sound><Sound><Name>Gust</Name><Wind>0.5</Wind></Sound></Sounds>");
        // Loads its own list instead of calling makePlanet, because four actors of one class must
        // live at once. It is the first class this test loads, hence index 0 below.
        const std::string list = "<Actors><ActorType ClassName='Planet' ConfigFile='" +
                                 write("SidePlanet.xml", description) + "'/></Actors>";
        ASSERT_TRUE(m_manager->loadActorClasses(CString(write("SidePlanets.xml", list).c_str())));
        constexpr std::uint32_t C_PLANETS = 4;
        std::vector<CRefPtr<CMyEntity>> planets;
        for (std::uint32_t i = 0; i < C_PLANETS; ++i)
        {
            planets.push_back(m_manager->createActor(10 + i, 0));
            ASSERT_NE(planets.back(), nullptr);
        }
        // All planets sit at the origin: every one sees the camera near its ground.
        for (int frame = 0; frame < 4; ++frame)
        {
            // The camera moves half a unit per frame, 1.5 in all, so the grids have to follow it
            // while they run side by side.
            placeCamera(SVec3DD(0.5 * frame, 104.5, 0.0));
            // Goes through the entity manager rather than calling each component, since that is
            // what spreads the updates over the pool.
            m_manager->m_entityManager.update(0.1f);
        }
        std::int32_t dust = 0;
        for (const CRefPtr<CMyEntity>& entity : planets)
        {
            CClientPlanetComponent* planet = component<CClientPlanetComponent>(entity.get());
            EXPECT_EQ(grid(planet, 0)->getCubeCount(), 125u);
            // Each grid counts its own dust, so the sum over the planets must match the live
            // particles of the instance they share; a spawn or release lost between jobs would
            // break it. Grid 1 is left out of the sum, so it must have added none.
            dust += grid(planet, 0)->m_dustCount;
            ASSERT_NE(planet->m_sounds[0].m_sound, nullptr);
            EXPECT_TRUE(planet->m_sounds[0].m_sound->isLooping());
        }
        EXPECT_EQ(static_cast<std::uint32_t>(dust), grid(component<CClientPlanetComponent>(planets[0].get()), 0)
                                                        ->m_dustEffect->getLiveParticleCount());
        // Drops the test's references, so that the fixture's destructor can really remove the
        // actors before it lets the effects go.
        planets.clear();
    }
} // namespace
