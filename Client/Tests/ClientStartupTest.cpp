// The client's start-up and shutdown through the engine main, headless on the Direct3D 11 stand-in.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Audio/CClientMusicDirector.h"
#include "Client/CClientGameManager.h"
#include "Client/Effects/CClientDebrisManager.h"
#include "Client/Effects/CClientEffect.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Events/CClientEventManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/TestSupport/CHeadlessClientTest.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "Common/SSharedServerParameters.h"
#include "Common/TestSupport/CTestMods.h"
#include "IEngine/CActorLoader.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "IPhysics/CPhysics.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/Windows/CWindow.h"
#include "ISceneGraph/Components/Cameras/CFreelookComponent.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CImageLight.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CRenderCubeMapPipe.h"
#include "ISceneGraph/Pipes/CRenderableCubeTextureProxy.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISound/CSound.h"
#include "ISound/CSoundListener.h"
#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The tests hang lambdas on a test client (beforeInit, afterInit, onFrame, beforeShutdown) and
    // then drive it through the engine main with run(). Objects that exist only while the client
    // is up are checked inside the hooks, because the shutdown sets managers such as m_network and
    // m_gameManager back to null. What has to be judged after the run is copied into locals that
    // the hooks capture by reference, so those locals must stay alive until run() returns.
    class ClientStartupTest : public CHeadlessClientTest
    {
    protected:
        ClientStartupTest() : CHeadlessClientTest(ORVANE_SOURCE_DIR) {}

        // Gives null when the application runs another kind of pipe. The callers use the result
        // unchecked, so these tests need an application configured with the standard pipe.
        static CStandardRenderingPipe* standard(CApplication* application)
        {
            return dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get());
        }

        // Looks at the direct children of the scene root and not deeper, so the light must hang
        // right under the root. Type and name must both match, and the first match wins.
        static CImageLight* findImageLight(CApplication* application)
        {
            CSceneNode* root = application->m_sceneRoot.get();
            // Walks slots rather than children. An empty slot gives null, which dynamic_cast
            // passes on as null, so the loop simply goes on to the next one.
            for (std::uint32_t i = 0; i < root->getChildSlotCount(); ++i)
            {
                auto* light = dynamic_cast<CImageLight*>(root->getChild(i));
                if (light != nullptr && light->getName() == CNameTag("Main_IBL"))
                {
                    return light;
                }
            }
            return nullptr;
        }

        // Finds the component by its type, whether it is active or not, so that a test can check
        // the active flag itself.
        static CFreelookComponent* findFreelook(CApplication* application)
        {
            const CPool<CRefPtr<CComponent>>* components = application->m_camera->getComponentPool();
            // The null test stands before getSize() in the loop condition: a camera without a
            // component pool ends the loop at once and the result is null.
            for (std::uint64_t i = 0; components != nullptr && i < components->getSize(); ++i)
            {
                if (auto* freelook = dynamic_cast<CFreelookComponent*>((*components)[i].get()))
                {
                    return freelook;
                }
            }
            return nullptr;
        }

        // Compares with gtest's tolerance of four units in the last place, and channel by channel,
        // so that a failure names the channel that is off.
        static void expectSameColor(const SColorF& actual, const SColorF& expected)
        {
            EXPECT_FLOAT_EQ(actual.r, expected.r);
            EXPECT_FLOAT_EQ(actual.g, expected.g);
            EXPECT_FLOAT_EQ(actual.b, expected.b);
            EXPECT_FLOAT_EQ(actual.a, expected.a);
        }

        // The image-light cube's edge and the light's sample count after a start-up at that quality.
        void expectImageLighting(CApplication* application, std::uint32_t size, std::uint32_t samples)
        {
            CRenderCubeMapPipe* cubeMap = standard(application)->getCubeMap();
            // A failed ASSERT leaves this helper alone; the lambda that called it carries on with
            // its own checks.
            ASSERT_NE(cubeMap->getCubeTexture(), nullptr);
            CTexture* cube = cubeMap->getCubeTexture()->getTexture();
            EXPECT_EQ(cube->getName(), CNameTag("IBLGen"));
            EXPECT_EQ(cube->getWidth(), size);
            EXPECT_EQ(cube->getFormat(), 10u);
            EXPECT_GT(cube->getMipCount(), 1u);
            EXPECT_EQ(cubeMap->getUpdateInterval(), 0.0f);
            CImageLight* light = findImageLight(application);
            ASSERT_NE(light, nullptr);
            // Compares addresses: the light must sample the very texture the cube map pipe renders
            // into, not another one with the same name and size.
            EXPECT_EQ(light->getEnvironmentTexture(), cube);
            EXPECT_EQ(light->m_sampleCount, samples);
        }
    };

    // Follows one complete run. beforeInit records or upsets values, afterInit checks what the
    // start-up built and asks to quit, and after run() the test checks what the shutdown released
    // and the order of the log lines.
    TEST_F(ClientStartupTest, WithoutALocalServerTheClientStartsAtOnceAndItsShutdownReturns)
    {
        // Both values come back later: quality 3 as a cube of 1024 with 24 samples, the volume as
        // 0.6 in the music director.
        CRefPtr<CTestClient> client = makeClient("<Graphics><LightingQuality>3</LightingQuality></Graphics>"
                                                 "<Audio><Music><Volume>0.6</Volume></Music></Audio>");
        // The mod folders lie under the test's own folder. The mod added as "ModFoo" shows up as
        // "Foo" in the log and in the journal.
        CTestModFolders mods(m_folder / "mods");
        mods.addUserMod("ModFoo");
        SSharedServerParameters block;
        SHDRParameters before;
        CApplication* started = nullptr;
        std::size_t modsAtShutdown = 0;
        // The mod list is empty again once run() returns, so the number of installed mods has to
        // be taken here.
        client->beforeShutdown = [&] { modsAtShutdown = client->m_modManager.m_mods.getSize(); };
        client->beforeInit = [&](CApplication* application)
        {
            started = application;
            // A copy taken before the client's init touches the pipe. It is the baseline that
            // shows which HDR values the start-up changed and which it left alone.
            before = standard(application)->getHDR()->getParameters();
            // Set to something other than the expected result, so that the 0 found in afterInit
            // proves that the start-up set the mode.
            application->m_mouseMode = 1;
        };
        client->afterInit = [&](CApplication* application, bool result)
        {
            // A failed start-up may leave managers null, and the checks below go through them. The
            // ASSERT leaves this lambda but does not end the run.
            ASSERT_TRUE(result);
            // The ready byte was 1 already: no frame was drawn while waiting.
            EXPECT_EQ(client->m_startupFrames, 0u);
            EXPECT_TRUE(block.m_launchEvent.isSignalled());
            // The addresses must match: the physics has to take the lock inside the shared block,
            // since a lock of its own would not exclude whoever else uses the block.
            EXPECT_EQ(application->m_physics->getBackendLock(), &block.m_physicsLock);
            EXPECT_NE(client->m_meshCache, nullptr);
            // The client mesh cache holds the landing markers, the game manager the data's teams.
            for (std::uint32_t type : {1u, 2u, 3u})
            {
                EXPECT_TRUE(client->m_clientMeshCache.m_markerMeshes[type]) << type;
            }
            ASSERT_NE(client->m_gameManager, nullptr);
            // An ASSERT because the next two lines index the list. Teams 1 and 2 are checked by
            // name; the third entry, at index 0, is counted but not looked at.
            ASSERT_EQ(client->m_gameManager->m_teams.getSize(), 3u);
            EXPECT_STREQ(client->m_gameManager->m_teams.get(1).m_name.getBuffer(), "Vanguard");
            EXPECT_STREQ(client->m_gameManager->m_teams.get(2).m_name.getBuffer(), "Raiders");
            EXPECT_NE(client->m_eventManager, nullptr);
            EXPECT_NE(client->m_spawnManager, nullptr);
            // The music of the data at the player's volume, and the debris fed by the effects list's instance.
            ASSERT_NE(client->m_musicDirector, nullptr);
            EXPECT_FLOAT_EQ(client->m_musicDirector->m_volume, 0.6f);
            EXPECT_EQ(client->m_musicDirector->m_tracks.getSize(), 7u);
            ASSERT_NE(client->m_debrisManager, nullptr);
            EXPECT_NE(client->m_debrisManager->getInstance(), nullptr);
            // The client's actor manager is the actor loader, with the data's classes, the global state and
            // the camera actor, whose view roll is the player's setting.
            auto* actors = dynamic_cast<CClientActorManager*>(client->m_actorManager.get());
            ASSERT_NE(actors, nullptr);
            // One object in two roles: the client's actor manager is also what the application
            // uses as its actor loader, so actors loaded either way end up in the same place.
            EXPECT_EQ(application->m_actorLoader.get(), actors);
            EXPECT_NE(actors->findActorClass(CString("Fighter")), CGameActorManager::C_NO_ID);
            EXPECT_NE(client->m_global, nullptr);
            ASSERT_NE(actors->m_cameraActor, nullptr);
            CClientCameraComponent* follower = *actors->m_cameraActor->getComponent<CClientCameraComponent>();
            ASSERT_NE(follower, nullptr);
            EXPECT_EQ(follower->m_viewRoll, client->m_settings.m_viewRoll);
            EXPECT_EQ(follower->m_camera, application->m_camera);

            CCamera* camera = application->m_camera.get();
            EXPECT_EQ(camera->m_eyeAdaptationRate, 1.0f);
            EXPECT_EQ(camera->m_minExposure, 8.0f);
            EXPECT_EQ(camera->m_minHistogramExposure, 7.99f);
            EXPECT_EQ(application->m_actorLoader->getCutoffIntensity(), 1024.0);

            // Six values of the HDR block change; every other stays.
            SHDRParameters expected = before;
            expected.streakAttenuation = 0.75f;
            // Each component is one over the square root of two, which makes a diagonal of length
            // 1: 0.7071 squared is about 0.5, and 0.5 + 0.5 = 1.
            expected.streakDirection = SVec2DF(0.70710677f, 0.70710677f);
            expected.streakCount = 4;
            expected.ghostFalloff = 4.0f;
            expected.ghostIntensity = 0.25f;
            expected.ghostSpread = 0.35f;
            // Compared field by field against the patched baseline, so a failure names the field.
            // The direction is the one pair compared with a tolerance; the other fields must match
            // exactly.
            const SHDRParameters& after = standard(application)->getHDR()->getParameters();
            EXPECT_EQ(after.streakSpread, expected.streakSpread);
            EXPECT_EQ(after.streakAttenuation, expected.streakAttenuation);
            EXPECT_EQ(after.streakIntensity, expected.streakIntensity);
            EXPECT_FLOAT_EQ(after.streakDirection.x, expected.streakDirection.x);
            EXPECT_FLOAT_EQ(after.streakDirection.y, expected.streakDirection.y);
            EXPECT_EQ(after.streakCount, expected.streakCount);
            EXPECT_EQ(after.ghostHaloSize.x, expected.ghostHaloSize.x);
            EXPECT_EQ(after.ghostHaloSize.y, expected.ghostHaloSize.y);
            EXPECT_EQ(after.ghostFalloff, expected.ghostFalloff);
            EXPECT_EQ(after.ghostIntensity, expected.ghostIntensity);
            EXPECT_EQ(after.ghostSpread, expected.ghostSpread);
            EXPECT_EQ(after.ghostAberration, expected.ghostAberration);
            EXPECT_EQ(after.ghostBias, expected.ghostBias);
            EXPECT_EQ(after.ghostScale, expected.ghostScale);
            EXPECT_EQ(after.softerStreaks, expected.softerStreaks);
            EXPECT_EQ(after.targetFPS, expected.targetFPS);

            // The values for lighting quality 3. At quality 0 the same check expects 128 and 4.
            expectImageLighting(application, 1024, 24);
            // The HDR pipe and the cube map pipe must clear to the same colour, or the image
            // lighting would not fit the background on the screen. Blue is above 1, so the value
            // must not be clamped to the usual 0 to 1 range.
            const SColorF clear(0.675f, 0.9375f, 1.875f, 0.75f);
            expectSameColor(standard(application)->getHDR()->m_clearColor, clear);
            expectSameColor(standard(application)->getCubeMap()->m_clearColor, clear);

            // The component has to be there but switched off, so that it does not steer the camera
            // after the start-up.
            CFreelookComponent* freelook = findFreelook(application);
            ASSERT_NE(freelook, nullptr);
            EXPECT_FALSE(freelook->isActive());

            EXPECT_EQ(application->m_mouseMode, 0);
            EXPECT_TRUE(application->m_cursorVisible);
            EXPECT_FALSE(application->m_loadingScreenEnabled.load());
            EXPECT_EQ(client->m_stateManager->m_state, TClientState::Menu);

            // A Game node without "Client": the defaults, credentials validated.
            EXPECT_STREQ(client->m_certificate.m_target.getBuffer(), "Orvane.Korvessa");
            EXPECT_STREQ(client->m_certificate.m_trustStore.getBuffer(), "$Dev/Config/Certificates");
            EXPECT_FALSE(client->m_certificate.m_ignoreCredentialsValidation);
            // The network exists, not connected, with the certificate's values and statistics on.
            ASSERT_NE(client->m_network, nullptr);
            EXPECT_EQ(client->m_network->getSocket(), nullptr);
            EXPECT_STREQ(client->m_network->m_certificateTarget.getBuffer(), "Orvane.Korvessa");
            EXPECT_FALSE(client->m_network->m_ignoreCredentialsValidation);
            EXPECT_TRUE(client->m_network->m_collectStats);
            // Its messages go through the network manager, in live play.
            ASSERT_NE(client->m_networkManager, nullptr);
            EXPECT_EQ(client->m_networkManager->m_state, TClientNetworkState::Normal);
            // The manager must hold the same network object as the client. With two objects,
            // messages sent through one would miss the connection of the other.
            EXPECT_EQ(client->m_networkManager->m_network.get(), client->m_network.get());
            EXPECT_EQ(client->m_privateMode, 0);
            // The player takes the launcher's choices; roll is inverted by default, pitch is not.
            ASSERT_NE(client->m_player, nullptr);
            EXPECT_STREQ(client->m_player->m_playerName.getBuffer(), client->m_settings.m_playerName.getBuffer());
            EXPECT_EQ(client->m_player->m_shipClassID, static_cast<std::int32_t>(client->m_settings.m_shipClass));
            EXPECT_EQ(client->m_player->m_playerTeamID, 255);
            // The settings reach the player as factors: -1 turns an axis round and 1 leaves it as
            // it is.
            EXPECT_EQ(client->m_player->m_rollSign, -1.0f);
            EXPECT_EQ(client->m_player->m_pitchSign, 1.0f);
            EXPECT_EQ(client->m_player->m_controlledActorID, CClientPlayer::C_NONE);
            // Drawing the largest cube is left out.
            application->m_quit = true;
        };
        // run() covers init, frames and shutdown, so the hooks have filled the locals by now. The
        // client object itself is still held by the reference above, which is why its members can
        // be read below.
        EXPECT_EQ(run(*client, &block), 0);
        EXPECT_TRUE(client->m_shutDown);
        EXPECT_EQ(client->m_stateManager, nullptr);
        EXPECT_EQ(client->m_audioManager, nullptr);
        EXPECT_EQ(client->m_gameManager, nullptr);
        EXPECT_EQ(client->m_player, nullptr);
        EXPECT_EQ(client->m_eventManager, nullptr);
        EXPECT_EQ(client->m_spawnManager, nullptr);
        // Nothing the renderer made outlives the engine's teardown in the client's cache.
        EXPECT_TRUE(client->m_clientMeshCache.m_meshes.isEmpty());
        EXPECT_TRUE(client->m_clientMeshCache.m_particleSystems.isEmpty());
        EXPECT_TRUE(client->m_clientMeshCache.m_damageMaterials.empty());
        for (const auto& marker : client->m_clientMeshCache.m_markerMeshes)
        {
            EXPECT_EQ(marker, nullptr);
        }

        // The engine main goes on after the shutdown.
        const std::string text = log();
        // The client's cache is preloaded after the shared one.
        const std::size_t shared = text.find("Finished preloading generic mesh cache\n");
        const std::size_t own = text.find("Starting client mesh cache preload\n");
        ASSERT_NE(shared, std::string::npos);
        // find() gives npos, the largest size_t, for a line that is not there. If the second line
        // were missing, this comparison would still hold, but the next one would fail because
        // nothing is greater than npos.
        EXPECT_LT(shared, own);
        EXPECT_LT(own, text.find("Finished preloading mesh cache\n"));
        EXPECT_EQ(count(text, "Assert failed: marker"), 0u);
        const std::size_t waiting = text.find("Client: waiting for server to be ready..\n");
        const std::size_t ready = text.find("Client: server ready, joining main menu..\n");
        const std::size_t menu = text.find("Changed client state to: 1\n");
        const std::size_t running = text.find("Client: running\n");
        const std::size_t closing = text.find("Closing IGame: 'Korvessa'\n");
        ASSERT_NE(waiting, std::string::npos);
        EXPECT_LT(waiting, ready);
        EXPECT_LT(ready, menu);
        EXPECT_LT(menu, running);
        EXPECT_LT(running, closing);
        // The comparisons above catch a missing line through the one after it: without the "ready"
        // line, ready is npos and ready < menu fails. The last line has no successor, so it needs
        // a check of its own.
        EXPECT_NE(closing, std::string::npos);
        EXPECT_EQ(count(text, "Warning: IgnoreCredentialsValidation"), 0u);

        // The mods come last in the start-up, after the first change of state, and hear the shutdown
        // before the managers go.
        std::size_t at = running;
        // Each search starts at the place of the previous hit, so the lines must appear in this
        // order and not merely somewhere in the log. It starts at "Client: running", which puts
        // the mods after the first change of state.
        for (const char* line : {"Installing client mods..\n", "Registered mod 'Foo'", "Initializing client mods..\n",
                                 "Initialized client mods..\n", "Shutting down IGame", "Unregistered mod 'Foo'\n"})
        {
            at = text.find(line, at);
            ASSERT_NE(at, std::string::npos) << line;
        }
        EXPECT_LT(at, closing);
        EXPECT_EQ(modsAtShutdown, 1u);
        EXPECT_TRUE(client->m_modManager.m_mods.isEmpty());
        // The whole journal is compared, so an extra, missing or reordered call fails. The init
        // entry holds the addresses of the application and the client as text. The client is cast
        // to CClient first, because the address of a base part can differ from that of the derived
        // object.
        EXPECT_EQ(mods.journal(), (std::vector<std::string>{"Foo query 1 1",
                                                            "Foo init 0 0 " + testModPointerText(started) + " " +
                                                                testModPointerText(static_cast<CClient*>(client.get())),
                                                            "Foo phase 2 0"}));
    }

    // The counterpart of the first test: the lowest quality instead of 3, and a Game node whose
    // Client section overrides the defaults checked there. Here the run also draws a frame before
    // it ends.
    TEST_F(ClientStartupTest, LowestLightingQualityAndTheClientSectionOfTheGameNode)
    {
        CRefPtr<CTestClient> client = makeClient("<Graphics><LightingQuality>0</LightingQuality></Graphics>");
        SSharedServerParameters block;
        SVec3DD ear;
        client->afterInit = [&](CApplication* application, bool result)
        {
            ASSERT_TRUE(result);
            expectImageLighting(application, 128, 4);
            EXPECT_NE(client->m_debugRenderer, nullptr);
            ASSERT_NE(client->m_network, nullptr);
            EXPECT_STREQ(client->m_network->m_certificateTarget.getBuffer(), "Test.Server");
            // The "$User" alias is still in the text: the network receives the path as the
            // configuration wrote it.
            EXPECT_STREQ(client->m_network->m_trustStore.getBuffer(), "$User/ca.pem");
            EXPECT_TRUE(client->m_network->m_ignoreCredentialsValidation);
            EXPECT_FALSE(client->m_network->m_collectStats);
        };
        // Runs in every frame and keeps the last position. The listener belongs to the
        // application, so the value is copied out while a frame is running.
        client->onFrame = [&](CApplication* application)
        { ear = application->m_soundListener->getCurrent().position; };
        EXPECT_EQ(run(*client, &block,
                      "<PrivateMode>true</PrivateMode><Client><Certificate><Target>Test.Server</Target>"
                      "<TrustStore>$User/ca.pem</TrustStore>"
                      "<IgnoreCredentialsValidation>1</IgnoreCredentialsValidation></Certificate>"
                      "<CollectStats>false</CollectStats></Client>"),
                  0);
        // Frames run after the start-up, and the client's clock with them.
        EXPECT_EQ(client->m_frames, 1u);
        // The clock depends on how long the frame took, so the test asks just for progress and not
        // for a fixed time.
        EXPECT_GT(client->m_time, 0.0);
        // In the main menu the ear waits far from everything; the shutdown released the debug view.
        EXPECT_EQ(ear.x, 9999999.0);
        EXPECT_EQ(ear.y, -999999.0);
        EXPECT_EQ(ear.z, 99999.0);
        EXPECT_EQ(client->m_debugRenderer, nullptr);
        EXPECT_EQ(client->m_network, nullptr);
        EXPECT_EQ(client->m_quitReason, TClientQuitReason::None);
        // The certificate settings are still readable after the shutdown, unlike the network that
        // was made from them.
        EXPECT_STREQ(client->m_certificate.m_target.getBuffer(), "Test.Server");
        EXPECT_STREQ(client->m_certificate.m_trustStore.getBuffer(), "$User/ca.pem");
        EXPECT_TRUE(client->m_certificate.m_ignoreCredentialsValidation);
        EXPECT_EQ(client->m_privateMode, 1);
        // The warning must name the configured trust store and come exactly once. The first test,
        // which validates credentials, expects none.
        EXPECT_EQ(count(log(), "Warning: IgnoreCredentialsValidation is set: the server's certificate is checked "
                               "against '$User/ca.pem' only, not the system's store\n"),
                  1u);
    }

    // "-replay": the start-up ends in the main menu, and from there the replay's station is rebuilt, viewed in state 6,
    // and its one record (the station deleted at 0 s) plays in the first frame, which ends the run.
    TEST_F(ClientStartupTest, AReplayGivenAtStartUpPlaysFromTheMainMenu)
    {
        // The folder and the path are declared before the client and therefore destroyed after it,
        // so the replay file is there for as long as the client may read it.
        CTempFolder folder;
        const std::string path = folder / "session.bin";
        // Built with the game's own message writer, so that the bytes follow the encoding the
        // client reads. The values are written one after another without names: dropping or adding
        // one would shift the meaning of whatever follows.
        CGameMessageWriter replay;
        for (std::int32_t part : {0, 0, 0, 1, 640, -1, 1, 2})
        {
            replay.writeInt32(part);
        }
        replay.writeUInt8(0xFF);
        // The station (class 2) with no properties and its decoder never used.
        replay.writeUInt8(2);
        replay.writeUInt16(2);
        replay.writeUInt16(0);
        for (int i = 0; i < 22; ++i)
        {
            replay.writeFloat(0.0f);
        }
        // The time of the record that follows, 0 s, which makes it due in the very first frame.
        replay.writeDouble(0.0);
        replay.writeUInt16(6);
        // Names actor 1, the station written above. It is the same ID that afterInit looks up with
        // getActor(1) and expects as the viewed actor.
        SDeleteActorMessage{1}.write(replay);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before the client opens it. Binary mode keeps the platform from
        // changing bytes that look like line ends.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(replay.getBytes().data()),
                   static_cast<std::streamsize>(replay.getBytes().size()));

        CRefPtr<CTestClient> client = makeClient();
        client->m_replayPath = path.c_str();
        // The run is the replay's: it ends with the frame that played the last record.
        client->m_quitAfter = 50;
        SSharedServerParameters block;
        client->afterInit = [&](CApplication*, bool result)
        {
            ASSERT_TRUE(result);
            ASSERT_NE(client->m_networkManager, nullptr);
            EXPECT_TRUE(client->m_networkManager->isReplaying());
            EXPECT_EQ(client->m_stateManager->m_state, TClientState::Observing);
            // The station must still exist here: its deletion is a record of the replay and is
            // played in the first frame, after the start-up has ended.
            EXPECT_NE(client->m_actorManager->getActor(1), nullptr);
            EXPECT_EQ(client->m_player->m_viewedActorID, 1u);
            // A replay is watched, not played: the player views actor 1 but controls none.
            EXPECT_EQ(client->m_player->m_controlledActorID, CClientPlayer::C_NONE);
        };
        EXPECT_EQ(run(*client, &block), 0);
        const std::string text = log();
        EXPECT_EQ(count(text, "Replay: event 12\n"), 1u);
        EXPECT_EQ(count(text, "Reached end of replay file\n"), 1u);
        EXPECT_EQ(count(text, "Client: the replay has ended, exiting application..\n"), 1u);
        // One frame out of the 50 allowed, so it was the end of the replay that stopped the run
        // and not the frame limit.
        EXPECT_EQ(client->m_frames, 1u);
        EXPECT_EQ(client->m_quitReason, TClientQuitReason::None);
    }

    // Starts with the built configuration file and the game's real data instead of the small
    // settings of the other tests, then searches the log for complaints about that data. A change
    // to the data can therefore fail this test without any change to the code.
    TEST_F(ClientStartupTest, TheGameDataFolderStartsTheClientFromTheProgramsFolder)
    {
        CRefPtr<CTestClient> client = makeClient();
        SSharedServerParameters block;
        CString dev;
        CString engine;
        float timeStep = 0.0f;
        client->afterInit = [&](CApplication* application, bool result)
        {
            EXPECT_TRUE(result);
            // The aliases and the time step are copied out here and compared once the run is over.
            dev = CFileUtils::getAlias("Dev");
            engine = CFileUtils::getAlias("Engine");
            timeStep = application->m_physics->getTimeStep();
            // The planets of the data's actor classes (the main menu's among them) are built by the planet engine.
            EXPECT_NE(application->m_planetManager, nullptr);
            // The table of contents names the meshes of the scene descriptions.
            EXPECT_TRUE(CNameManager::hasEntry(CNameTag("Ships/Fighter")));
            EXPECT_TRUE(CNameManager::hasEntry(CNameTag("Stations/Station")));
            // The client's weapons and the effects list, which names every effect the client raises.
            auto* weapons = dynamic_cast<CClientWeaponManager*>(client->m_weaponManager.get());
            ASSERT_NE(weapons, nullptr);
            EXPECT_EQ(weapons->getWeapons().getSize(), 6u);
            EXPECT_EQ(weapons->m_projectileEffects.load(), 1u);
            ASSERT_NE(client->m_effectManager, nullptr);
            EXPECT_TRUE(client->m_effectManager->findEffect(CNameTag("SmallShipExplosion").getID()));
            EXPECT_TRUE(client->m_effectManager->findEffect(CNameTag("BattleSmog").getID())->m_instance);
            // The trade routes' material template, which the table of contents names.
            ASSERT_NE(client->m_hudPipe, nullptr);
            ASSERT_NE(client->m_hudPipe->m_tradeRoute, nullptr);
            EXPECT_NE(client->m_hudPipe->m_tradeRoute->m_matInst, nullptr);
        };
        // The aliases of the data folder's configuration are relative to the program's folder.
        const CString saved = CFileUtils::getCurrentDirectory();
        // The current directory belongs to the whole process. It must be changed before the run,
        // or the relative aliases would point elsewhere, and it is put back before the checks so
        // that later tests do not inherit it.
        ASSERT_TRUE(CFileUtils::setCurrentDirectory(CString(ORVANE_BUILD_DIR "/Client")));
        const int result = runConfig(*client, &block, ORVANE_BUILD_DIR "/Dev/ClientConfig.xml");
        CFileUtils::setCurrentDirectory(saved);

        EXPECT_EQ(result, 0);
        EXPECT_TRUE(client->m_initResult);
        // Asks the file system whether both paths lead to the same folder, so a different
        // spelling, for instance one with ".." in it, still counts as equal.
        EXPECT_TRUE(std::filesystem::equivalent(dev.getBuffer(), ORVANE_SOURCE_DIR "/Data/Dev"));
        EXPECT_TRUE(std::filesystem::equivalent(engine.getBuffer(), ORVANE_SOURCE_DIR "/Data/Engine"));
        // 1/64 is a power of two and exact in a float (0.015625), so no tolerance is needed.
        EXPECT_EQ(timeStep, 1.0f / 64.0f);
        EXPECT_STREQ(client->m_certificate.m_target.getBuffer(), "Orvane.Korvessa");
        EXPECT_EQ(client->m_privateMode, 0);
        // Nothing the data folder holds is refused or missing; the engine's own notes on the headless
        // device and the input profile, which comes with the input files, are not its.
        const std::string text = log();
        EXPECT_EQ(count(text, "MAbs("), 0u);
        EXPECT_EQ(count(text, "Loading toc '$Dev/toc.xml'\n"), 1u);
        EXPECT_EQ(count(text, "Application initialization failed"), 0u);
        EXPECT_EQ(count(text, "Cannot find particle system"), 0u);
        EXPECT_EQ(count(text, "m_matInst != nullptr"), 0u);
        EXPECT_EQ(count(text, "m_planet != nullptr"), 0u);
        // Tied to the effects list in the data: adding or removing an effect there means changing
        // this number.
        EXPECT_EQ(count(text, "Added effect "), 23u);
        // The engine's data ships the galaxy dust's compiled material: the galaxy pipe finds it.
        EXPECT_EQ(count(text, "galaxy dust material"), 0u);
        std::size_t start = 0;
        // Cuts the log into lines. The step moves start past the newline first and then searches
        // from the new start; the other way round it would find the same newline again. Text after
        // the last newline is not looked at.
        for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
        {
            const std::string line = text.substr(start, end - start);
            // "ailed" matches both "Failed" and "failed".
            const bool complaint = line.find("Warning") != std::string::npos || line.find("WARNING") != std::string::npos ||
                                   line.find("ailed") != std::string::npos;
            const bool data = line.find("$Dev") != std::string::npos || line.find("Data/Dev") != std::string::npos ||
                              line.find("/Dev/") != std::string::npos || line.find("$Engine") != std::string::npos;
            // A line fails when it both complains and names the data. "Failed to create device"
            // passes, while "Warning: cannot read $Dev/a.xml" does not.
            EXPECT_FALSE(complaint && data) << line;
        }
    }

    // Acts inside the second empty frame the wait draws (the loading screen's hook runs in every present):
    // the server reports a failure, or the user closes the window.
    struct SWaitScript
    {
        CApplication* application = nullptr;
        SSharedServerParameters* block = nullptr;
        bool closeWindow = false;
        // The renderer's frame counter when the script was installed. Counting from here keeps the
        // script independent of frames drawn earlier.
        std::uint32_t firstFrame = 0;

        // Static because the renderer calls back through a plain function pointer; the script
        // itself comes back as the untyped context.
        static void onPresent(void* context, C3DRenderer* renderer)
        {
            auto* script = static_cast<SWaitScript*>(context);
            // The counter still has its starting value in the first empty frame, so start + 1 is
            // the second: from 7, the script acts when the counter shows 8. Testing for equality
            // makes it act once and not again in later frames.
            if (renderer->getFrameCounter() == script->firstFrame + 1)
            {
                if (script->closeWindow)
                {
                    script->application->m_window->close();
                }
                else
                {
                    // The ready byte is changed under the block's lock, because the block is
                    // shared and the waiting client reads it.
                    std::lock_guard<std::recursive_mutex> guard(script->block->m_lock);
                    script->block->m_ready = 2;
                }
            }
            // The script took the place of the loading screen's callback, so it has to pass the
            // call on for the loading screen to keep working.
            CApplication::onLoadingScreen(script->application, renderer);
        }
    };

    // Both ways out of the wait must end alike: exit code 1, no frame run, and still a full
    // shutdown. Each case gets its own client and block, but the log grows over both, which is why
    // the counts after the loop are 2.
    TEST_F(ClientStartupTest, AServerFailureOrAClosedWindowEndsTheWaitAndTheStartUp)
    {
        const struct
        {
            const char* name;
            bool closeWindow;
        } cases[] = {{"ready byte 2", false}, {"window closed", true}};
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            CRefPtr<CTestClient> client = makeClient();
            SSharedServerParameters block;
            // A fresh block is ready already, as the first test shows. It has to be set back to 0
            // for the client to wait at all.
            block.m_ready = 0;
            SWaitScript script;
            script.block = &block;
            script.closeWindow = test.closeWindow;
            // Starts with a state that would be wrong, so that finding None proves the hook ran.
            TClientState stateAtEnd = TClientState::Menu;
            // The callback must be in place before init, since the wait happens inside init. The
            // renderer exists at this point, so its counter can be read.
            client->beforeInit = [&](CApplication* application)
            {
                script.application = application;
                script.firstFrame = application->m_renderer->getFrameCounter();
                SLoadingScreenCallback callback;
                callback.m_userData = &script;
                callback.m_function = &SWaitScript::onPresent;
                application->m_renderer->setLoadingScreenCallback(callback);
            };
            // Called after a failed init too. The state is read here because the state manager is
            // gone once the run returns.
            client->afterInit = [&](CApplication*, bool) { stateAtEnd = client->m_stateManager->m_state; };

            EXPECT_EQ(run(*client, &block), 1);
            EXPECT_FALSE(client->m_initResult);
            // Two empty frames, and the wait ends at the next look.
            EXPECT_EQ(client->m_startupFrames, 2u);
            EXPECT_EQ(stateAtEnd, TClientState::None);
            EXPECT_EQ(client->m_frames, 0u);
            // A start-up that fails still goes through the client's shutdown, so the shutdown has
            // to cope with a client that is only partly built.
            EXPECT_TRUE(client->m_shutDown);
        }
        const std::string text = log();
        // The closed window is reported with the same message as a server failure, so the two
        // cases together give 2.
        EXPECT_EQ(count(text, "Client: server error, failed to connect\n"), 2u);
        EXPECT_EQ(count(text, "Application initialization failed\n"), 2u);
        EXPECT_EQ(count(text, "Client: running\n"), 0u);
        EXPECT_EQ(count(text, "Closing IGame: 'Korvessa'\n"), 2u);
    }

    TEST_F(ClientStartupTest, AMissingOrBrokenGameDataFileStopsTheStartUpAfterTheGameManager)
    {
        const std::filesystem::path dev(m_folder / "Dev");
        // Works on a copy, because the test deletes and rewrites Game.xml. Pointing m_devFolder at
        // the copy makes the clients created below use it.
        std::filesystem::copy(m_devFolder, dev, std::filesystem::copy_options::recursive);
        m_devFolder = dev.string();
        const std::filesystem::path game = dev / "Config" / "Game.xml";
        const struct
        {
            const char* name;
            const char* text;
            const char* logged;
        } cases[] = {
            {"missing", nullptr, "Client: cannot read game settings from config file '$Dev/Config/Game.xml'\n"},
            {"broken", "<Game><Teams>", "Error trying to load XML file $Dev/Config/Game.xml: "},
        };
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            // The file is already gone when the second case starts; remove() then just returns
            // false and does not throw.
            std::filesystem::remove(game);
            if (test.text != nullptr)
            {
                // The text leaves its elements open, so it is a file that exists but cannot be
                // parsed.
                writeText(game.string(), test.text);
            }
            CRefPtr<CTestClient> client = makeClient();
            SSharedServerParameters block;
            bool gameManagerAtShutdown = false;
            // Shows that the game manager is created before its data is read: it is still there
            // when the failed start-up shuts down, and null after the run.
            client->beforeShutdown = [&] { gameManagerAtShutdown = client->m_gameManager != nullptr; };

            EXPECT_EQ(run(*client, &block), 1);
            EXPECT_FALSE(client->m_initResult);
            EXPECT_TRUE(gameManagerAtShutdown);
            EXPECT_EQ(client->m_gameManager, nullptr);
            EXPECT_EQ(client->m_frames, 0u);
            // The log still holds the first case's lines here, but the two messages differ, so
            // each is expected once.
            EXPECT_EQ(count(log(), test.logged), 1u);
        }
        const std::string text = log();
        // The game data is read before the wait for the server, so neither case gets as far as
        // waiting.
        EXPECT_EQ(count(text, "Client: waiting for server to be ready..\n"), 0u);
        EXPECT_EQ(count(text, "Application initialization failed\n"), 2u);
    }

    // Without the effects list the client cannot show anything it raises: the start-up stops there, before
    // the audio; the weapons list is no gate.
    TEST_F(ClientStartupTest, AMissingEffectsListStopsTheStartUp)
    {
        const std::filesystem::path dev(m_folder / "Dev");
        std::filesystem::copy(m_devFolder, dev, std::filesystem::copy_options::recursive);
        m_devFolder = dev.string();
        std::filesystem::remove(dev / "Config" / "Effects.xml");
        // The weapons list goes too, yet the error expected below is the one about the effects.
        std::filesystem::remove(dev / "Config" / "Weapons.xml");
        CRefPtr<CTestClient> client = makeClient();
        SSharedServerParameters block;
        // Starts as true, the opposite of what is expected, so that false can only come from the
        // hook.
        bool audioAtShutdown = true;
        client->beforeShutdown = [&] { audioAtShutdown = client->m_audioManager != nullptr; };
        EXPECT_EQ(run(*client, &block), 1);
        EXPECT_FALSE(client->m_initResult);
        EXPECT_FALSE(audioAtShutdown);
        EXPECT_EQ(client->m_effectManager, nullptr);
        const std::string text = log();
        EXPECT_EQ(count(text, "Cannot locate effects list '$Dev/Config/Effects.xml'\n"), 1u);
        EXPECT_EQ(count(text, "Application initialization failed\n"), 1u);
    }

    // The music list is read right after the sound definitions: without it the start-up stops there.
    TEST_F(ClientStartupTest, AMissingMusicListStopsTheStartUpAfterTheAudio)
    {
        const std::filesystem::path dev(m_folder / "Dev");
        std::filesystem::copy(m_devFolder, dev, std::filesystem::copy_options::recursive);
        m_devFolder = dev.string();
        std::filesystem::remove(dev / "Config" / "Music.xml");
        CRefPtr<CTestClient> client = makeClient();
        SSharedServerParameters block;
        // Both flags start as the opposite of the expected result. Together they place the stop:
        // the audio manager already exists, while the alerts, which come later, do not.
        bool audioAtShutdown = false;
        bool alertsAtShutdown = true;
        client->beforeShutdown = [&]
        {
            audioAtShutdown = client->m_audioManager != nullptr;
            alertsAtShutdown = client->m_alerts != nullptr;
        };
        EXPECT_EQ(run(*client, &block), 1);
        EXPECT_FALSE(client->m_initResult);
        EXPECT_TRUE(audioAtShutdown);
        EXPECT_FALSE(alertsAtShutdown);
        EXPECT_EQ(client->m_musicDirector, nullptr);
        EXPECT_EQ(count(log(), "Application initialization failed\n"), 1u);
    }

    TEST_F(ClientStartupTest, WithoutASharedBlockTheStartUpIsRefused)
    {
        CRefPtr<CTestClient> client = makeClient();
        try
        {
            // Calls init directly rather than through run(), because run() is given a block by the
            // other tests and this one needs a null block to reach the check.
            client->init(nullptr, nullptr, nullptr);
            ADD_FAILURE() << "no exception";
        }
        catch (const CInvalidArgumentException& exception)
        {
            // The exception is caught by hand because its message is compared as well. Another
            // type of exception would not be caught here and would fail the test through gtest.
            EXPECT_STREQ(exception.getMessage().getBuffer(), "Invalid shared server parameters\n");
        }
    }

    // Needs no client and no engine, just an XML text and the function that reads it. Letter case
    // does not matter for "TRUE", and a number other than 0 counts as true, such as "2"; "yes" and
    // an empty value leave the validation on.
    TEST(ClientCertificateTest, OnlyANonEmptyTrueValueLeavesOutTheSystemStore)
    {
        const struct
        {
            const char* value;
            bool ignored;
        } cases[] = {{"", false}, {"false", false}, {"0", false}, {"yes", false},
                     {"TRUE", true}, {"1", true}, {"2", true}};
        for (const auto& test : cases)
        {
            const std::string text = std::string("<Game><Client><Certificate><IgnoreCredentialsValidation>") + test.value +
                                     "</IgnoreCredentialsValidation></Certificate></Client></Game>";
            CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
            const SClientCertificate certificate = SClientCertificate::read(document.getRoot());
            EXPECT_EQ(certificate.m_ignoreCredentialsValidation, test.ignored) << test.value;
            // The target is not in the document, so this also shows that a section with one entry
            // keeps the defaults of the others.
            EXPECT_STREQ(certificate.m_target.getBuffer(), "Orvane.Korvessa");
        }
        // A null node is allowed and gives the defaults, with the credentials validated.
        EXPECT_FALSE(SClientCertificate::read(nullptr).m_ignoreCredentialsValidation);
    }
} // namespace
