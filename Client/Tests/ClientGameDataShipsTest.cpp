// The game data's ships as the client builds them, with their sounds: each has its client components whole and
// nothing asserts. The fighter's node is its object, where its sounds find their thrusters, and every ship that
// can warp has the tunnel it shows while warping.
#include "Client/Actors/CClientAudioComponent.h"
#include "Client/Actors/CClientExternalCockpitComponent.h"
#include "Client/Actors/CClientInternalCockpitComponent.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Actors/Camera/CClientCameraViewComponent.h"
#include "Client/Actors/CClientWarpComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/Tests/ClientCorvetteTest.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "ISound/TestSupport/CTestSound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using ClientGameDataShipsTest = CClientCorvetteTest;
} // namespace

TEST_F(ClientGameDataShipsTest, EveryShipBuildsWithItsSoundsAndTunnelAndNothingAsserts)
{
    // The hit meshes of the ships' bodies, and the spawn slots of the carrier's and the station's modules.
    auto physics = std::make_unique<CPhysicsManager>();
    m_client->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(m_client.get()));
    m_world.m_application->m_soundManager = CRefPtr<CSound>::adopt(new CTestSound());
    m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
    ASSERT_TRUE(m_client->m_audioManager->load("$Dev/Config/Audio.xml"));
    const std::size_t logStart = m_log.read().size();
    std::uint32_t actorID = 10;
    for (const char* name : {"Fighter", "Carrier", "Station", "Corvette", "Interceptor", "Bomber", "Destroyer", "Cruiser"})
    {
        SCOPED_TRACE(name);
        CRefPtr<CMyEntity> ship = m_manager->createActor(actorID++, m_manager->findActorClass(name));
        ASSERT_NE(ship, nullptr);
        if (component<CClientAudioComponent>(ship.get()) != nullptr)
        {
            ASSERT_NE(object(ship.get()), nullptr);
            EXPECT_GT(component<CClientAudioComponent>(ship.get())->m_thrusterSounds.getSize(), 0u);
        }
        if (component<CWarpComponent>(ship.get()) != nullptr)
        {
            CClientWarpComponent* warp = component<CClientWarpComponent>(ship.get());
            ASSERT_NE(warp, nullptr);
            ASSERT_NE(warp->m_warpTunnelMesh, nullptr);
            EXPECT_EQ(warp->m_warpTunnelMesh->getName(), CNameTag("Particles/Warp/SM_WarpTunnelRound"));
        }
        m_corvettes.push_back(ship);
    }
    EXPECT_NE(component<CClientWarpComponent>(m_corvettes[0].get()), nullptr);
    EXPECT_NE(component<CClientAudioComponent>(m_corvettes[0].get()), nullptr);
    const std::string log = m_log.read().substr(logStart);
    EXPECT_EQ(log.find("Assert failed"), std::string::npos) << log;
    m_corvettes.clear();
    m_manager->removeAllActors();
    m_client->m_spawnManager = nullptr;
}

// Every ship the player may fly puts the camera where the HUD draws its instruments (any view but External), the
// view keys take it out to the chase views and back, and other players' ships follow the server smoothly.
TEST_F(ClientGameDataShipsTest, EveryFlyableShipGivesTheInstrumentViewsAndTheViewKeysSwitchThem)
{
    auto physics = std::make_unique<CPhysicsManager>();
    m_client->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(m_client.get()));
    m_world.m_application->m_soundManager = CRefPtr<CSound>::adopt(new CTestSound());
    m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
    ASSERT_TRUE(m_client->m_audioManager->load("$Dev/Config/Audio.xml"));
    CRefPtr<CMyEntity> cameraActor = m_manager->createCameraActor();
    CClientCameraComponent* camera = component<CClientCameraComponent>(cameraActor.get());
    ASSERT_NE(camera, nullptr);
    const std::size_t logStart = m_log.read().size();
    std::uint32_t actorID = 20;
    for (const char* name : {"Fighter", "Carrier", "Corvette", "Interceptor", "Bomber", "Destroyer", "Cruiser"})
    {
        SCOPED_TRACE(name);
        CRefPtr<CMyEntity> ship = m_manager->createActor(actorID, m_manager->findActorClass(name));
        ASSERT_NE(ship, nullptr);
        m_corvettes.push_back(ship);
        EXPECT_NE(component<CClientInterpolationComponent>(ship.get()), nullptr);
        const CClientCameraViewComponent* views = component<CClientCameraViewComponent>(ship.get());
        ASSERT_NE(views, nullptr);
        ASSERT_GT(views->getViews(TCameraMode::Internal).getSize(), 0u);
        ASSERT_GT(views->getViews(TCameraMode::External).getSize(), 1u);
        // The chase views sit behind the hull, clear of it (half its bounding diagonal).
        const double halfLength = component<CActorComponent>(ship.get())->m_boundingSize * 0.5;
        for (std::uint64_t i = 0; i < views->getViews(TCameraMode::External).getSize(); ++i)
        {
            EXPECT_LT(views->getViews(TCameraMode::External)[i].ViewPosition.z, -halfLength) << i;
        }

        player().setControlledActor(actorID);
        EXPECT_EQ(camera->m_target.get(), ship.get());
        // The cockpit first: its interior at the pilot's eye, the pilot outside hidden.
        EXPECT_EQ(camera->m_mode, TCameraMode::Cockpit);
        const CClientInternalCockpitComponent* cockpit = component<CClientInternalCockpitComponent>(ship.get());
        ASSERT_NE(cockpit, nullptr);
        ASSERT_NE(cockpit->m_model, nullptr);
        ASSERT_NE(component<CClientExternalCockpitComponent>(ship.get())->m_model, nullptr);
        EXPECT_LT(cockpit->m_viewPosition.length(), halfLength);
        // F1 to the nose view and back.
        camera->toggleView();
        EXPECT_EQ(camera->m_mode, TCameraMode::Internal);
        camera->toggleView();
        const TCameraMode flying = camera->m_mode;
        EXPECT_EQ(flying, TCameraMode::Cockpit);
        // F2 goes out to the chase views and on to the next; F1 comes back in.
        camera->cycleExternalView();
        EXPECT_EQ(camera->m_mode, TCameraMode::External);
        camera->cycleExternalView();
        EXPECT_EQ(camera->m_mode, TCameraMode::External);
        EXPECT_EQ(camera->m_viewIndex, 1u);
        camera->toggleView();
        EXPECT_EQ(camera->m_mode, flying);
        player().setControlledActor(CClientPlayer::C_NONE);
        ++actorID;
    }
    const std::string log = m_log.read().substr(logStart);
    EXPECT_EQ(log.find("Assert failed"), std::string::npos) << log;
    m_corvettes.clear();
    m_manager->removeAllActors();
    m_client->m_spawnManager = nullptr;
}
