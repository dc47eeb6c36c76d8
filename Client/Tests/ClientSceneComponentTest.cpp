// The client's sun: its light and shadow layout, how it follows the camera, and what the camera sees of
// the nearest planet's atmosphere.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientPlanetComponent.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Game/CClientAlerts.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/SSharedServerParameters.h"
#include "IEngine/CApplication.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IPlanet/Planets/CPlanet.h"
#include "IPlanet/Planets/CStar.h"
#include "IPlanet/Planets/CTerrestrialPlanet.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The client world with a scene root and a camera, without galaxy, star field or planet manager.
    class ClientSceneComponentTest : public CClientGameTest
    {
    protected:
        ClientSceneComponentTest()
        {
            CApplication* application = m_world.m_application.get();
            application->m_sceneRoot = application->m_scene->getRootNode();
            application->m_camera =
                CRefPtr<CCamera>::adopt(new CCamera(CNameTag("SceneCamera"), application->m_scene.get()));
        }

        ~ClientSceneComponentTest() override
        {
            m_scene = nullptr;
            m_world.m_application->m_camera = nullptr;
            m_world.m_application->m_sceneRoot = nullptr;
        }

        CClientSceneComponent& make()
        {
            m_scene = CRefPtr<CClientSceneComponent>::adopt(new CClientSceneComponent(m_client.get()));
            return *m_scene;
        }

        void placeCamera(const SVec3DD& position) const { m_world.m_application->m_camera->setPosition(position); }

        CInfiniteLight& sun() const { return *m_scene->m_sunLight; }

        CRefPtr<CClientSceneComponent> m_scene;
    };
} // namespace

TEST_F(ClientSceneComponentTest, TheSunStandsAtTheReferenceDistanceUntilTheComponentGoes)
{
    CClientSceneComponent& scene = make();
    CSceneNode* root = m_world.m_application->m_sceneRoot.get();
    EXPECT_EQ(sun().getName(), CNameTag("sunLight"));
    EXPECT_EQ(sun().getParent(), root);
    // Opposite the sun, where its light goes.
    EXPECT_EQ(sun().getWorldPosition().x, 30000000.0);
    EXPECT_EQ(scene.sunPosition().x, -30000000.0);
    EXPECT_EQ(sun().getIntensity(), 125000.0);
    const SVec3DF start = SVec3DF(-0.802f, -0.531f, 0.274f).normalized();
    EXPECT_EQ(scene.m_sunDirection.x, start.x);
    EXPECT_EQ(scene.m_sunDirection.z, start.z);
    EXPECT_EQ(scene.m_atmosphereDensity, 1.0f);

    CRefPtr<CInfiniteLight> light = scene.m_sunLight;
    m_scene = nullptr;
    EXPECT_EQ(light->getParent(), nullptr);
}

TEST_F(ClientSceneComponentTest, ShadowQualityChoosesTheCascadeLayout)
{
    CClientSceneComponent& scene = make();
    const struct
    {
        std::int32_t quality;
        std::int32_t mode;
        std::uint32_t cascades;
        std::uint32_t mapSize;
        float fifth;
    } cases[] = {
        {1, 1, 5, 1024, 0.025f},
        {2, 1, 6, 2048, 0.0f},
        {3, 1, 7, 2048, 0.0f},
        // Off keeps the layout; higher levels than the tables take the highest.
        {0, 0, 7, 2048, 0.0f},
        {1, 1, 5, 1024, 0.025f},
        {7, 1, 7, 2048, 0.0f},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.quality);
        m_world.m_application->m_shadowQuality = test.quality;
        scene.updateShadowSettings();
        EXPECT_EQ(sun().getShadowMode(), test.mode);
        EXPECT_EQ(sun().getCascadeCount(), test.cascades);
        EXPECT_EQ(sun().getShadowMapResolution(), test.mapSize);
        if (test.mode == 0)
        {
            continue;
        }
        const float intervals[7] = {0.0f, 0.0f, 0.0f, 0.0f, test.fifth, 0.04f, 0.06f};
        const float distances[7] = {0.1f, 0.3f, 0.9f, 2.7f, 8.1f, 26.0f, 120.0f};
        for (std::uint32_t i = 0; i < test.cascades; ++i)
        {
            EXPECT_EQ(sun().m_cascadeUpdate[i].y, intervals[i]) << i;
            EXPECT_EQ(sun().m_cascadeRanges[i].y, distances[i]) << i;
            EXPECT_EQ(sun().m_cascadeParameters[i].w, i < 6 ? 1000.0f : 35.0f) << i;
        }
        EXPECT_EQ(sun().m_shadowDistance, 2000.0);
    }

    // The first cascade ends at the viewed ship's size when that is smaller.
    CMyEntity* viewed = spawn(4, Bare);
    player().m_viewedActorID = 4;
    for (const auto& [size, first] : {std::pair{0.05, 0.05f}, std::pair{3.0, 0.1f}})
    {
        component<CActorComponent>(viewed)->m_boundingSize = size;
        scene.updateShadowSettings();
        EXPECT_EQ(sun().m_cascadeRanges[0].y, first);
    }
}

TEST_F(ClientSceneComponentTest, TheSunTurnsAndDimsWithTheCameraInStepsOfMoreThanOnePercent)
{
    CClientSceneComponent& scene = make();
    placeCamera(SVec3DD(0.0, 0.0, 0.0));
    scene.update();
    // Toward the light at the reference distance, at the reference intensity.
    EXPECT_EQ(scene.m_sunDirection.x, -1.0f);
    EXPECT_EQ(scene.m_sunDirection.y, 0.0f);
    EXPECT_EQ(sun().getIntensity(), 125000.0);
    EXPECT_EQ(scene.m_sunColor.x, 125000.0f);
    EXPECT_EQ(scene.m_sunColor.z, 125000.0f);
    EXPECT_EQ(scene.m_atmosphereDensity, 0.0f);
    EXPECT_EQ(scene.m_cameraGravity.length(), 0.0);

    // 1 % nearer: about 2 % brighter, set at once.
    placeCamera(SVec3DD(-300000.0, 0.0, 0.0));
    scene.update();
    const double nearer = 125000.0 * std::pow(30000000.0 / 29700000.0, 2.0);
    EXPECT_DOUBLE_EQ(sun().getIntensity(), nearer);
    // Within half a per cent of that distance either way the intensity stays.
    for (double distance : {29700000.0 * 1.004, 29700000.0 * 0.996})
    {
        placeCamera(SVec3DD(-30000000.0 + distance, 0.0, 0.0));
        scene.update();
        EXPECT_DOUBLE_EQ(sun().getIntensity(), nearer);
        EXPECT_EQ(scene.m_sunColor.x, static_cast<float>(nearer));
    }

    // A sideways step too small to turn the sun past the threshold leaves its direction; a larger one turns it.
    placeCamera(SVec3DD(-300000.0, 30.0, 0.0));
    scene.update();
    EXPECT_EQ(scene.m_sunDirection.y, 0.0f);
    placeCamera(SVec3DD(-300000.0, 100000.0, 0.0));
    scene.update();
    EXPECT_NEAR(scene.m_sunDirection.y, static_cast<float>(-100000.0 / 29700000.0), 1e-7f);
}

// The lighting passes light from the negated position of an infinite light: from the side of the sun the
// player sees (the star and the galaxy's sun glow stand toward the sun direction).
TEST_F(ClientSceneComponentTest, TheLightComesFromTheSunThePlayerSees)
{
    CClientSceneComponent& scene = make();
    for (const SVec3DD& camera : {SVec3DD(0.0, 0.0, 0.0), SVec3DD(0.0, 5000000.0, -3000.0)})
    {
        placeCamera(camera);
        scene.update();
        const SVec3DD towardSun = (scene.sunPosition() - camera).normalized();
        const SVec3DD litFrom = sun().getWorldPosition().negated().normalized();
        EXPECT_GT(litFrom.dot(towardSun), 0.9999);
        EXPECT_GT(SVec3DD(scene.m_sunDirection).dot(litFrom), 0.9999);
        // The light's own direction is the way its light travels.
        sun().updateVolume();
        EXPECT_GT(SVec3DD(sun().getWorldPlane().m_plane.normal).dot(towardSun), 0.9999);
    }
}

TEST_F(ClientSceneComponentTest, TheViewedActorsNearestPlanetGivesAirGravityAndHowTheStarsShow)
{
    CClientSceneComponent& scene = make();
    CPlanetComponent* air = component<CPlanetComponent>(spawn(6, Air));
    spawn(7, Bare);
    spawn(8, Moon);
    scene.update();
    EXPECT_EQ(scene.m_starVisibility, 3.0f);

    // Above the air on the sun's side at 50 over the ground, the sun overhead.
    player().m_viewedPlanetID.store(6);
    const SVec3DD day(850.0, 0.0, 0.0);
    placeCamera(day);
    scene.update();
    const float density = static_cast<float>(air->getAtmosphereDensity(day));
    EXPECT_GT(density, 1.0f);
    EXPECT_EQ(scene.m_atmosphereDensity, density);
    EXPECT_FLOAT_EQ(scene.m_starVisibility, 4.0f * std::exp(-3.0f * density));
    const SVec3DD gravity = air->computeGravity(day, 1.0);
    EXPECT_GT(gravity.x, 0.0);
    EXPECT_EQ(scene.m_cameraGravity.x, gravity.x);
    // At night the air hides no stars.
    placeCamera(SVec3DD(1150.0, 0.0, 0.0));
    scene.update();
    EXPECT_GT(scene.m_atmosphereDensity, 1.0f);
    EXPECT_EQ(scene.m_starVisibility, 4.0f);
    // Nor does a planet without air.
    player().m_viewedPlanetID.store(8);
    placeCamera(SVec3DD(-850.0, 0.0, 0.0));
    scene.update();
    EXPECT_EQ(scene.m_atmosphereDensity, 0.0f);
    EXPECT_EQ(scene.m_starVisibility, 4.0f);
    EXPECT_LT(scene.m_cameraGravity.x, 0.0);

    // An empty slot, or an actor that is no planet, counts as no planet.
    for (std::int32_t slot : {9, 7})
    {
        SCOPED_TRACE(slot);
        player().m_viewedPlanetID.store(slot);
        scene.update();
        EXPECT_EQ(scene.m_atmosphereDensity, 0.0f);
        EXPECT_EQ(scene.m_cameraGravity.length(), 0.0);
        EXPECT_EQ(scene.m_starVisibility, 3.0f);
    }
}

namespace
{
    class ClientSceneHeadlessTest : public CHeadlessClientTest
    {
    protected:
        ClientSceneHeadlessTest() : CHeadlessClientTest(ORVANE_SOURCE_DIR) {}
    };
} // namespace

// The whole client with the planet engine, in one start-up (a client start with planets is most of each check):
// the star from the start-up on, and the image-based lighting refreshed at once after the start-up's change of
// state, then a face a frame in the warm-up's refreshes. The main menu's planet: the ice world of the game data at
// actor 0 and its place, a terrestrial planet with ground and air under the actor, shown, and spinning at a
// thousandth of a radian per second from the first frame on.
TEST_F(ClientSceneHeadlessTest, TheStarShinesTheIceWorldSpinsAndTheLightingFollowsTheFirstState)
{
    CRefPtr<CTestClient> client = makeClient();
    client->m_quitAfter = 5;
    SSharedServerParameters block;
    CRefPtr<CMyEntity> planetActor;
    const SVec3DD place(-1000.0, 1000.0, 10000.0);
    client->afterInit = [&](CApplication* application, bool result)
    {
        ASSERT_TRUE(result);
        ASSERT_NE(client->m_sceneComponent, nullptr);
        EXPECT_NE(client->m_alerts, nullptr);
        CStar* star = client->m_sceneComponent->m_star.get();
        ASSERT_NE(star, nullptr);
        EXPECT_EQ(star->getNode()->getParent(), application->m_sceneRoot.get());
        EXPECT_EQ(star->getNode()->getWorldPosition().x, -30000000.0);
        EXPECT_EQ(star->getIntensity(), 125000.0);
        EXPECT_EQ(client->m_iblForceUpdate, 1);
        application->m_camera->setPosition(SVec3DD(0.0, 0.0, 0.0));

        auto* actors = dynamic_cast<CClientActorManager*>(client->m_actorManager.get());
        ASSERT_NE(actors, nullptr);
        EXPECT_EQ(actors->m_sceneActive, 1);
        planetActor = CRefPtr<CMyEntity>(actors->getActor(0));
        ASSERT_NE(planetActor, nullptr);
        CActorComponent* actorComp = *planetActor->getComponent<CActorComponent>();
        EXPECT_EQ(actorComp->m_actorClassID, actors->findActorClass("Icy"));
        EXPECT_EQ(actorComp->getPosition(), place);
        CClientPlanetComponent* visual = *planetActor->getComponent<CClientPlanetComponent>();
        ASSERT_NE(visual, nullptr);
        auto* planet = dynamic_cast<CTerrestrialPlanet*>(visual->m_planet.get());
        ASSERT_NE(planet, nullptr);
        EXPECT_NE(planet->getGroundSurface(), nullptr);
        EXPECT_NE(planet->getAtmosphere(), nullptr);
        EXPECT_EQ(planet->getDesc().m_rotationSpeed, 0.001f);
        EXPECT_EQ(planet->getNode()->getWorldPosition(), place);
        EXPECT_EQ(planet->getRotationTime(), 0.0f);
    };
    const auto cubeMapOf = [](CApplication* application)
    {
        auto* standard = dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get());
        return standard != nullptr ? standard->getCubeMap() : nullptr;
    };
    // The planets turn after the game's update: the second frame's update sees the first frame's turn.
    const auto checkSpin = [&](CApplication* application)
    {
        ASSERT_NE(planetActor, nullptr);
        CClientPlanetComponent* visual = *planetActor->getComponent<CClientPlanetComponent>();
        auto* planet = dynamic_cast<CStandardPlanet*>(visual->m_planet.get());
        ASSERT_NE(planet, nullptr);
        // The frame turned the planet about its axis by the spin times the time it has run.
        const float time = planet->getRotationTime();
        EXPECT_GT(time, 0.0f);
        const SQuaternionF turn = planet->getNode()->getRotation();
        EXPECT_EQ(turn.x, 0.0f);
        EXPECT_EQ(turn.z, 0.0f);
        // The node holds that turn as any node handed it does: a first frame's turn may be too small for the
        // scene's rotation epsilon, which leaves the node unturned, so the first frame's length does not matter.
        const auto held =
            CRefPtr<CTransformNode>::adopt(new CTransformNode(CNameTag("Held"), planet->getNode()->getScene(), 4));
        held->setRotationMatrix(SMatrix44F::rotationY(0.001f * time));
        EXPECT_EQ(turn.y, held->getRotation().y) << "after " << time << " s";
        EXPECT_EQ(turn.w, held->getRotation().w) << "after " << time << " s";
        // Fifty milliseconds on, a turn well past that epsilon.
        planet->update(application->m_camera.get(), 0.05f);
        EXPECT_NEAR(2.0 * std::asin(std::fabs(planet->getNode()->getRotation().y)), 0.001 * (time + 0.05f), 1e-8);
        // Fifteen minutes on, it has turned most of a radian.
        planet->update(application->m_camera.get(), 900.0f);
        EXPECT_NEAR(2.0 * std::asin(std::fabs(planet->getNode()->getRotation().y)), 0.001 * (time + 0.05f + 900.0f),
                    1e-5);
    };
    client->onFrame = [&](CApplication* application)
    {
        if (client->m_frames == 1)
        {
            // The first frame's pre-render has refreshed the lighting: the direction the sunlight travels.
            EXPECT_EQ(client->m_iblForceUpdate, 0);
            EXPECT_EQ(client->m_iblDirection.x, 1.0f);
            EXPECT_EQ(count(log(), "IBL update at 0.000000 0.000000 0.000000\n"), 1u);
            checkSpin(application);
        }
        // Each frame's offscreen pass draws what the pre-render of the frame before asked for.
        if (client->m_frames == 2)
        {
            ASSERT_NE(cubeMapOf(application), nullptr);
            EXPECT_FALSE(cubeMapOf(application)->isDirty());
            EXPECT_FALSE(cubeMapOf(application)->isUpdating()) << "the whole cube at once";
            // Until the refreshes' second has run on the client's own clock.
            EXPECT_TRUE(waitUntil([&] { return client->m_iblTimer.getElapsed() >= 1.0f; }, 10));
        }
        if (client->m_frames == 3)
        {
            EXPECT_GE(count(log(), "IBL update at 0.000000 0.000000 0.000000\n"), 2u);
        }
        if (client->m_frames == 4)
        {
            EXPECT_TRUE(cubeMapOf(application)->isUpdating()) << "one face drawn of six";
        }
    };
    // The shutdown expects to hold the actors' last references.
    client->beforeShutdown = [&] { planetActor = nullptr; };
    EXPECT_EQ(run(*client, &block, "",
                  "<PlanetEngine State=\"true\"><Planets State=\"true\"><UseCPUGeneration>true</UseCPUGeneration>"
                  "</Planets></PlanetEngine>"),
              0);
    EXPECT_EQ(client->m_frames, 5u);
    EXPECT_EQ(client->m_sceneComponent, nullptr);
    EXPECT_EQ(client->m_alerts, nullptr);
}

// The whole client in its galaxy (sky cube, star field and planets) starts, draws two frames and shuts
// down; a watchdog fails the program instead of letting a stuck shutdown hang the suite. Most of the run is the
// start-up's shader compiles, which a sanitizer build makes several times slower.
TEST_F(ClientSceneHeadlessTest, TheClientInItsGalaxyShutsDown)
{
    CRefPtr<CTestClient> client = makeClient();
    client->m_quitAfter = 2;
    SSharedServerParameters block;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    const std::chrono::seconds limit(120 * Orvane::Testing::C_SANITIZER_SLOWDOWN);
    std::thread watchdog(
        [&]
        {
            std::unique_lock held(lock);
            if (!finished.wait_for(held, limit, [&] { return done; }))
            {
                std::fprintf(stderr, "The client in its galaxy did not shut down within %lld s\n",
                             static_cast<long long>(limit.count()));
                std::abort();
            }
        });
    const int result = run(*client, &block, "",
                           "<PlanetEngine State=\"true\"><Space State=\"true\"><Galaxy State=\"true\"><DensityFile>" +
                               std::string(ORVANE_SOURCE_DIR) +
                               "/Engine/ISpace/Tests/Data/galaxyArms.png</DensityFile><Seed>3</Seed></Galaxy></Space>"
                               "<Planets State=\"true\"><UseCPUGeneration>true</UseCPUGeneration></Planets>"
                               "</PlanetEngine>");
    {
        std::lock_guard held(lock);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(client->m_frames, 2u);
    EXPECT_TRUE(client->m_shutDown);
}
