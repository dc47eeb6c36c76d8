// The named-event dispatch over the game data's fighter: the decision chain's gates by client state and actors,
// the main menu screen's connection, the play, spectating and global commands, replay recording, the
// ship-system toggles, the control-scheme switch, the target speeds and the warp, the weapon, squad and
// server commands, the formations and the scan frequencies. Sounds are the project's, read from the FMOD stand-in's
// instances; commands for the server are read at the server end of a linked socket.
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Actors/Camera/CClientCameraViewComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Audio/CClientMusicDirector.h"
#include "Client/Input/CClientCapshipController.h"
#include "Client/Input/CClientDirectController.h"
#include "Client/Input/CClientInputEvents.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Tests/ClientFlightTest.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Entities/ComponentTypeID.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/GlobalNameTags.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IKernel/Resources/CXML.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"
#include "INetwork/CNetwork.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "Platform/FMOD/FmodStudio.h"
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace ClientInputEventsTest
{
    // One message 28 as the server reads it.
    struct SCommandSeen
    {
        // The actor field of the message. Most commands here carry -1, while SetSpawnShipType puts
        // the ship class there.
        std::int32_t actorID = 0;
        // The hash of the command's name, compared with CNameTag::computeHash of the expected
        // text.
        std::uint32_t tag = 0;
        // The bytes left after the message number, the actor field and the tag; 0 for a command
        // that is just its name.
        std::size_t payload = 0;
        // A 4-byte payload read as a little-endian float.
        float value = 0.0f;
    };

    // The client with its input system in game on a powered fighter, the project's sounds on the FMOD
    // stand-in (whose clock never moves, so every sound made stays an instance of its event) and the music.
    class ClientInputEventsTest : public CClientFlightTest
    {
    protected:
        ClientInputEventsTest()
        {
            // The server commands' names, as the client's start-up registers them.
            registerGlobalNameTags();
            // The steps build on one another: the sound manager goes into the application first,
            // then the audio manager reads the event configuration, and the music director comes
            // last.
            m_fmod = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(64, 0.001f, 1.0f, false));
            EXPECT_EQ(m_fmod->getStudioSystem()->useManualClock(), Orvane::Fmod::RESULT_OK);
            m_world.m_application->m_soundManager = m_fmod.get();
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function
            // and cannot be used in a constructor.
            EXPECT_TRUE(m_client->m_audioManager->load("$Dev/Config/Audio.xml"));
            m_client->m_musicDirector = CRefPtr<CClientMusicDirector>::adopt(new CClientMusicDirector(m_client.get()));
        }

        ~ClientInputEventsTest() override
        {
            // A test that leaves early through an ASSERT skips its own reset of the socket. Its
            // link was a local of the test body and is gone by now, so the socket is cleared
            // before the network is let go.
            if (m_client->m_network != nullptr)
            {
                m_client->m_network->m_socket = nullptr;
            }
            m_client->m_networkManager = nullptr;
            m_client->m_network = nullptr;
            // The reverse of the constructor: the music and audio managers go before the sound
            // manager they were set up on.
            m_client->m_musicDirector = nullptr;
            m_client->m_audioManager = nullptr;
            // Set by armedFighter() alone; for the other tests these two lines change nothing.
            m_world.m_game->m_weaponManager = nullptr;
            m_world.m_game->m_meshCache = nullptr;
            m_world.m_application->m_soundManager = nullptr;
            m_fmod = nullptr;
        }

        // Fills the text and the tag from the same name, so the two cannot disagree. The value
        // keeps its default; releaseValue() sets it for axis events.
        static SInputEvent named(const char* name, const char* data, TInputEventType type)
        {
            SInputEvent event;
            event.name = name;
            event.nameTag = CNameTag(name);
            event.type = type;
            event.data = data;
            return event;
        }

        // The released report of the event, as the application passes it on.
        bool release(const char* name, const char* data = "", TInputEventType type = TInputEventType::ToggleButton)
        {
            // The second argument marks the release. The result says whether the event was
            // consumed, which is also true for a command that was refused with a sound.
            return m_client->onAction(named(name, data, type), true);
        }

        bool releaseValue(const char* name, float value)
        {
            SInputEvent event = named(name, "", TInputEventType::AxisX);
            event.value = value;
            return m_client->onAction(event, true);
        }

        // The pressed report of the same button. The tests use it to show that a press is not
        // consumed and changes nothing.
        bool press(const char* name) { return m_client->onAction(named(name, "", TInputEventType::ToggleButton), false); }

        // Counts all instances of the event since the fixture was built, not since the last call,
        // so the numbers expected in a test add up from step to step. A negative count fails and
        // names the path.
        int sounds(const char* name) const
        {
            const std::string path = std::string("event:/UI/") + name;
            const int count = Orvane::Fmod::Testing::eventInstanceCount(*m_fmod->getStudioSystem(), path);
            EXPECT_GE(count, 0) << path;
            return count;
        }

        // A component of the type added to the actor as its class would.
        template <typename T> T* addComponent(CMyEntity* actor, T* comp)
        {
            // The component gets its entity manager and type ID before the actor takes it in, as
            // lookups go by type.
            comp->setEntityManager(actor->m_entityMgr.get(), getComponentTypeID<T>());
            actor->addComponent(comp);
            // Drops the reference from new. From here the actor's own reference keeps the
            // component, so the returned pointer is good only while the actor holds it.
            comp->release();
            return comp;
        }

        // Looks the component up and hands it to the actor for removal. Pointers fetched earlier
        // must not be used afterwards.
        template <typename T> void removeComponent(CMyEntity* actor) { actor->removeComponent(component<T>(actor)); }

        // The commands that reached the server end of the link.
        static std::vector<SCommandSeen> commandsAtServer(CNetworkLink& link)
        {
            // Fifty steps of a millisecond carry what the client has sent across the link before
            // the server end is read.
            for (int i = 0; i < 50; ++i)
            {
                link.step(0.001f);
            }
            std::vector<SCommandSeen> seen;
            std::vector<std::uint8_t> bytes;
            // Reading drains the queue, so a command is seen once and a second call returns just
            // what was sent since. Several tests rely on that to show that nothing new arrived.
            while (link.server().receiveMessage(bytes))
            {
                CGameMessageReader reader(bytes);
                EXPECT_EQ(reader.readUInt16(), 28);
                SCommandSeen command;
                command.actorID = reader.readInt32();
                command.tag = reader.readUInt32();
                // Taken before the value is read, since reading moves the reader on and would
                // shrink the remainder.
                command.payload = reader.getRemaining();
                command.value = command.payload == 4 ? reader.readFloat() : 0.0f;
                seen.push_back(command);
            }
            return seen;
        }

        // The object under test. Most tests reach it through release(); some call it directly for
        // what no key offers, such as choosing a scheme by number.
        CClientInputEvents& events() const { return *m_client->m_inputSystem->getEvents(); }
        CClientStateManager& states() const { return *m_client->m_stateManager; }
        // The engine of m_ship, whichever actor the player controls; warp(), power() and
        // warpMode() are tied to that ship too.
        CEngineComponent& engine() const { return *component<CEngineComponent>(m_ship); }
        bool musicOn() const { return m_client->m_musicDirector->m_enabled; }
        // Writes the property itself without going through an event, so a test can set its scene
        // without adding to the sound counts.
        void power(TPowerState state) const { engine().m_powerState.setStoredValues(state); }
        CWarpComponent& warp() const { return *component<CWarpComponent>(m_ship); }

        // A second fighter with the game data's weapons on its hull's sockets, controlled and powered: fire groups
        // 0 guns, 1 a missile launcher, 2 chaff.
        CMyEntity* armedFighter()
        {
            // The weapon table is loaded before the fighter is spawned, because the spawn puts the
            // table's weapons on the hull. The mesh cache is in place before either.
            CKorvessa* game = m_world.m_game.get();
            game->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(game));
            game->m_weaponManager = CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(game));
            EXPECT_TRUE(game->m_weaponManager->loadWeapons("$Dev/Config/Weapons.xml"));
            CMyEntity* armed = spawn(1, Fighter);
            // From here key events act on this fighter. Its engine is switched on through its own
            // component, since power() would reach m_ship.
            player().setControlledActor(1);
            component<CEngineComponent>(armed)->m_powerState.setStoredValues(TPowerState::On);
            return armed;
        }
        void warpMode(TWarpMode mode) const { warp().m_warpMode.setStoredValues(mode); }

        CRefPtr<CFMODSoundManager> m_fmod;
    };

    // On this screen the button's name does not matter, not even an unknown one; the event's type
    // and its release decide.
    TEST_F(ClientInputEventsTest, OnTheMainMenuScreenAnyReleasedButtonStartsTheConnection)
    {
        setState(TClientState::Menu);
        // The press is left alone, so one push of a button makes one request and not two.
        EXPECT_FALSE(press("Music"));
        EXPECT_EQ(states().m_requestPending, 0);
        for (const char* name : {"Music", "MainMenu", "Power", "NoSuchEvent"})
        {
            // Cleared in every round, so a request left by the previous name cannot stand in for
            // this one.
            states().m_requestPending = 0;
            EXPECT_TRUE(release(name)) << name;
            EXPECT_EQ(states().m_requestPending, 1) << name;
            EXPECT_EQ(states().m_requestedState, TClientState::Connecting);
            EXPECT_EQ(states().m_requestDelay, CClientStateManager::C_REQUEST_DELAY);
        }
        states().m_requestPending = 0;
        // The second button type counts as well, and "Exit" connects here instead of quitting.
        EXPECT_TRUE(release("Exit", "", TInputEventType::AnalogButton));
        EXPECT_EQ(states().m_requestPending, 1);
        EXPECT_FALSE(m_world.m_application->m_quit);
        // "Music" was released in the loop, yet the music still plays: the connection took the
        // event before its own action could run.
        EXPECT_TRUE(musicOn());

        // An axis event reaches the global names instead.
        states().m_requestPending = 0;
        EXPECT_TRUE(release("Music", "", TInputEventType::AxisX));
        EXPECT_FALSE(musicOn());
        // "Power" is not among the global names, so as an axis event it finds no taker and no
        // connection is requested.
        EXPECT_FALSE(release("Power", "", TInputEventType::AxisY));
        EXPECT_EQ(states().m_requestPending, 0);
    }

    TEST_F(ClientInputEventsTest, OutsideTheMenuAndPlayStatesOnlyTheGlobalNamesAct)
    {
        CApplication* application = m_world.m_application.get();
        // Neither the menu nor a state of play: the chain skips everything between and goes
        // straight to the global names.
        for (TClientState state :
             {TClientState::None, TClientState::Connecting, TClientState::LoggedIn, TClientState::Waiting})
        {
            setState(state);
            for (const char* name : {"Power", "Suicide", "Respawn", "Record", "KeyboardMap", "ControlScheme",
                                     "CapshipAutoTurn", "CameraCockpitMode", "Spectator", "NextSpectator"})
            {
                // Not consumed at all, which differs from being refused: a refusal returns true
                // and plays GenericFailure.
                EXPECT_FALSE(release(name)) << name << " in state " << static_cast<int>(state);
            }
            // Read anew in each round, because every release of "Music" flips it.
            const bool music = musicOn();
            EXPECT_TRUE(release("Music"));
            EXPECT_NE(musicOn(), music);
        }
        // No request, no change to the engine and no refusal sound: none of the ten names had a
        // side effect in any of the four states.
        EXPECT_EQ(states().m_requestPending, 0);
        EXPECT_EQ(engine().m_powerState.getValue(), TPowerState::On);
        EXPECT_EQ(sounds("GenericFailure"), 0);

        // "Exit" ends the frame loop as the application's quit does.
        EXPECT_TRUE(release("Exit"));
        // Both the state and the flag are checked. The flag is then put back, as the test goes on
        // with the same application.
        EXPECT_EQ(application->m_state, CApplication::StateQuitting);
        EXPECT_TRUE(application->m_quit);
        application->m_quit = false;

        // Without a player nothing is consumed.
        m_client->m_player = nullptr;
        // Even a global name needs the player, so this check comes before all the others.
        EXPECT_FALSE(release("Music"));
    }

    TEST_F(ClientInputEventsTest, SuicideRespawnAndSpectatingFollowTheirStates)
    {
        m_world.m_application->m_network = new CNetwork();
        // A linked pair of sockets with default loss settings. attachNetwork() gives the client
        // its end, and the server end shows what was really sent.
        CNetworkLink link(m_world.m_application->m_network, 1, SLossSettings{});
        attachNetwork(link);
        m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
        m_client->m_global->m_globalState.setStoredValues(static_cast<TServerState>(2));

        // Observing with the ship still controlled: "Suicide" sends the death request, ship commands do not
        // act, "Respawn" asks for the spawn menu and the spectator keys send theirs.
        setState(TClientState::Observing);
        EXPECT_TRUE(release("Suicide"));
        EXPECT_FALSE(release("Power"));
        EXPECT_EQ(engine().m_powerState.getValue(), TPowerState::On);
        EXPECT_TRUE(release("Respawn"));
        EXPECT_EQ(states().m_requestedState, TClientState::SpawnMenu);
        EXPECT_TRUE(release("NextSpectator"));
        EXPECT_TRUE(release("Spectator"));
        // Four events were consumed so far, but just two clicks were made.
        EXPECT_EQ(sounds("MenuClick"), 2);
        std::vector<SCommandSeen> seen = commandsAtServer(link);
        // "Respawn" is the one without a message: it asks the client's state manager for a change
        // instead. The commands arrive in the order they were released.
        ASSERT_EQ(seen.size(), 3u);
        const std::uint32_t expected[] = {CNameTag::computeHash("Death"), CNameTag::computeHash("NextSpectator"),
                                          CNameTag::computeHash("Spectator")};
        for (std::size_t i = 0; i < seen.size(); ++i)
        {
            // None of the three names an actor or carries data.
            EXPECT_EQ(seen[i].actorID, -1);
            EXPECT_EQ(seen[i].tag, expected[i]);
            EXPECT_EQ(seen[i].payload, 0u);
        }

        // In game "Respawn" is consumed and asks for nothing; the spectator keys are not for players in game.
        setState(TClientState::Ingame);
        // The request made while observing is cleared, so the zero below shows that "Respawn" in
        // game adds none.
        states().m_requestPending = 0;
        EXPECT_TRUE(release("Respawn"));
        EXPECT_EQ(states().m_requestPending, 0);
        EXPECT_FALSE(release("PrevSpectator"));
        // From the spawn menu it asks to enter the game.
        setState(TClientState::SpawnMenu);
        EXPECT_TRUE(release("Respawn"));
        EXPECT_EQ(states().m_requestedState, TClientState::Ingame);
        EXPECT_EQ(states().m_requestPending, 1);
        // The call above emptied the queue, so this covers both respawns and the refused spectator
        // key.
        EXPECT_TRUE(commandsAtServer(link).empty());

        // While a replay plays "Suicide" is still consumed, but nothing reaches the server.
        setState(TClientState::Spectating);
        // The manager is created here because its state is what marks a replay. The state is set
        // directly, so no replay file is needed.
        m_client->m_networkManager = CRefPtr<CClientNetworkManager>::adopt(
            new CClientNetworkManager(m_client.get(), m_client->m_network.get()));
        m_client->m_networkManager->m_state = TClientNetworkState::Replaying;
        EXPECT_TRUE(release("Suicide"));
        EXPECT_TRUE(commandsAtServer(link).empty());
        // Without a controlled actor there is no suicide.
        player().setControlledActor(CClientPlayer::C_NONE);
        // Now the event is not consumed, unlike during the replay, where it was taken and dropped.
        EXPECT_FALSE(release("Suicide"));
        // Done while the link still exists; the link is destroyed at the end of this scope and the
        // client outlives it.
        m_client->m_network->m_socket = nullptr;
    }

    // One key toggles between normal and recording, and a running replay blocks it.
    TEST_F(ClientInputEventsTest, RecordStartsAndStopsTheReplayButNotDuringOne)
    {
        CLogCapture log;
        // The alias belongs to the process, so the old value is kept and put back at the end. In
        // between, the recording lands in the test's own folder.
        const CString savedUser = CFileUtils::getAlias("User");
        CFileUtils::setAlias("User", CString(m_folder.path().c_str()));
        addComponent(m_ship, new CClientActorComponent(m_client.get()));
        // Made without a network: starting and stopping a recording does not need a connection
        // here.
        m_client->m_networkManager =
            CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
        CClientNetworkManager& network = *m_client->m_networkManager;

        EXPECT_TRUE(release("Record"));
        EXPECT_EQ(network.m_state, TClientNetworkState::Recording);
        // The file is there as soon as the recording starts, not first when it stops.
        EXPECT_TRUE(std::filesystem::exists(m_folder / "replay.bin"));
        EXPECT_TRUE(release("Record"));
        EXPECT_EQ(network.m_state, TClientNetworkState::Normal);
        // The manager has let go of the file by now, so the size read below is that of a finished
        // recording.
        EXPECT_EQ(network.m_replayFile, nullptr);
        EXPECT_NE(log.read().find("Stopping recording\n"), std::string::npos);
        EXPECT_GT(std::filesystem::file_size(m_folder / "replay.bin"), 20u);

        network.m_state = TClientNetworkState::Replaying;
        EXPECT_TRUE(release("Record"));
        // The event is consumed but the replay goes on. Were it to start a recording, the state
        // would change under the replay.
        EXPECT_EQ(network.m_state, TClientNetworkState::Replaying);
        // Starting, stopping and the blocked key are all silent.
        EXPECT_EQ(sounds("GenericAction") + sounds("MenuClick") + sounds("GenericFailure"), 0);
        CFileUtils::setAlias("User", savedUser);
    }

    TEST_F(ClientInputEventsTest, GraphicsQualityStepsThroughFourLevelsAndIsAppliedAtOnce)
    {
        // The application reads the settings back from the client.
        CApplication* application = m_world.m_application.get();
        // Registered for this test so the application finds the client's settings, and taken out
        // again in the last line.
        application->m_games.add(m_client.get());
        setState(TClientState::SpawnMenu);
        // As from a configuration that sets the level.
        m_client->m_graphicsChoice.m_active = false;
        // The level wraps at four: 2 becomes 3, and the next step goes from 3 to 0.
        m_client->m_settings.m_qualityLevel = 2;
        EXPECT_TRUE(release("Switch_Graphics_Quality"));
        EXPECT_EQ(m_client->m_settings.m_qualityLevel, 3u);
        // The texture quality follows the overall level.
        EXPECT_EQ(application->m_textureQuality, 3);
        EXPECT_TRUE(release("Switch_Graphics_Quality"));
        EXPECT_EQ(m_client->m_settings.m_qualityLevel, 0u);
        EXPECT_EQ(application->m_textureQuality, 0);
        EXPECT_EQ(sounds("MenuClick"), 2);

        // From a software rasteriser's choice the first step is Medium, and the choice stands aside.
        m_client->m_graphicsChoice.m_active = true;
        // With the choice active the stored 2 is not where the step starts; it would otherwise
        // lead to 3. The step sets 1 and switches the choice off, so the stored level counts from
        // then on.
        m_client->m_settings.m_qualityLevel = 2;
        EXPECT_TRUE(release("Switch_Graphics_Quality"));
        EXPECT_EQ(m_client->m_settings.m_qualityLevel, 1u);
        EXPECT_FALSE(m_client->m_graphicsChoice.m_active);
        EXPECT_EQ(application->m_textureQuality, 1);
        EXPECT_EQ(application->m_shadowQuality, 1) << "the choice's shadow quality 0 no longer answers";
        application->m_games.removeLast();
    }

    // The key compares with off alone, and it is silent both ways, so the sound counts show just
    // refusals.
    TEST_F(ClientInputEventsTest, PowerSwitchesTheEngineOnAndOffWithoutASound)
    {
        power(TPowerState::Off);
        // A press that switched the engine would make the release switch it straight back.
        EXPECT_FALSE(press("Power"));
        EXPECT_EQ(engine().m_powerState.getValue(), TPowerState::Off);
        EXPECT_TRUE(release("Power"));
        EXPECT_EQ(engine().m_powerState.getValue(), TPowerState::On);
        EXPECT_TRUE(release("Power"));
        EXPECT_EQ(engine().m_powerState.getValue(), TPowerState::Off);
        // Any state other than off switches off.
        power(static_cast<TPowerState>(2));
        EXPECT_TRUE(release("Power"));
        EXPECT_EQ(engine().m_powerState.getValue(), TPowerState::Off);
        EXPECT_EQ(sounds("GenericFailure") + sounds("GenericAction") + sounds("MenuClick"), 0);

        // A controlled actor that does not exist (or has no engine) is refused.
        player().m_controlledActorID = 77;
        // The ID is written straight into the field, past setControlledActor(), to get a
        // controlled actor that cannot be found. The event is consumed all the same and answered
        // with GenericFailure.
        EXPECT_TRUE(release("Power"));
        EXPECT_EQ(sounds("GenericFailure"), 1);
    }

    TEST_F(ClientInputEventsTest, TheControllerFlagsNeedAPoweredEngine)
    {
        struct SCase
        {
            const char* name;
            // A pointer to member lets one loop read a different flag of the current controller
            // for each event name.
            bool CClientInputController::* flag;
        };
        const SCase cases[] = {{"AutoAssist", &CClientInputController::m_autoAssist},
                               {"RotationAssist", &CClientInputController::m_rotationAssist},
                               {"ReverseFlight", &CClientInputController::m_reverseFlight}};
        int failures = 0;
        int actions = 0;
        for (const SCase& c : cases)
        {
            // The starting value is read, not assumed, so the check does not depend on the
            // controller's defaults.
            const bool start = scheme().*c.flag;
            power(TPowerState::Off);
            EXPECT_TRUE(release(c.name)) << c.name;
            EXPECT_EQ(scheme().*c.flag, start) << c.name;
            // One more refusal for each name, while the flag is left as it was.
            EXPECT_EQ(sounds("GenericFailure"), ++failures) << c.name;
            power(TPowerState::On);
            EXPECT_TRUE(release(c.name));
            EXPECT_EQ(scheme().*c.flag, !start) << c.name;
            EXPECT_TRUE(release(c.name));
            EXPECT_EQ(scheme().*c.flag, start) << c.name;
            // Switching on and switching off both make the sound, and the second release restores
            // the flag.
            actions += 2;
            EXPECT_EQ(sounds("GenericAction"), actions) << c.name;
        }
    }

    // The cycle leaves out modes the ship has no parts for, while a mode asked for by name is set
    // without that check.
    TEST_F(ClientInputEventsTest, OverchargeCyclesThroughTheModesTheShipHas)
    {
        // Propulsion and shields, no hardpoints.
        removeComponent<CHardpointComponent>(m_ship);
        ASSERT_EQ(component<CHardpointComponent>(m_ship), nullptr);
        const auto mode = [this] { return engine().m_overchargeMode.getValue(); };
        // Starting from off, the cycle passes over Weapons because the hardpoints were removed,
        // and is back at off after three steps.
        for (TOverchargeMode expected : {TOverchargeMode::Engine, TOverchargeMode::Shields, TOverchargeMode::Off})
        {
            EXPECT_TRUE(release("SwitchOvercharge"));
            EXPECT_EQ(mode(), expected);
        }
        EXPECT_EQ(sounds("MenuClick"), 3);
        // A named mode that is already set does nothing.
        EXPECT_TRUE(release("SwitchOverchargeEngine"));
        EXPECT_TRUE(release("SwitchOverchargeEngine"));
        EXPECT_EQ(mode(), TOverchargeMode::Engine);
        // Four clicks and not five: the repeated request is consumed without a change or a sound.
        EXPECT_EQ(sounds("MenuClick"), 4);
        // Weapons needs no hardpoints; Data names a mode.
        EXPECT_TRUE(release("SwitchOverchargeWeapons"));
        // The same mode the cycle skipped on this ship is taken when named.
        EXPECT_EQ(mode(), TOverchargeMode::Weapons);
        EXPECT_TRUE(release("SwitchOvercharge", "Shields"));
        EXPECT_EQ(mode(), TOverchargeMode::Shields);
        EXPECT_TRUE(release("SwitchOverchargeOff"));
        EXPECT_EQ(mode(), TOverchargeMode::Off);
        // Names are compared exactly: any other text cycles.
        EXPECT_TRUE(release("SwitchOvercharge", "shields"));
        // The lower-case text matches no mode, so it counts as a plain step, from off to Engine.
        // Taken as a name it would have given Shields.
        EXPECT_EQ(mode(), TOverchargeMode::Engine);
        // Not without power.
        power(TPowerState::Off);
        EXPECT_TRUE(release("SwitchOverchargeShields"));
        // Still the mode set before the power went: the refusal leaves it alone.
        EXPECT_EQ(mode(), TOverchargeMode::Engine);
        EXPECT_EQ(sounds("GenericFailure"), 1);
    }

    TEST_F(ClientInputEventsTest, SafetyLockAndScanWorkWithTheEngineOffAndTheLightsDoNot)
    {
        power(TPowerState::Off);
        CHardpointComponent* hardpoints = component<CHardpointComponent>(m_ship);
        // The lock's default is not assumed; the test only asks that the key inverts it.
        const bool locked = hardpoints->m_safetyLock.getValue();
        EXPECT_TRUE(release("SafetyLock"));
        EXPECT_NE(hardpoints->m_safetyLock.getValue(), locked);
        EXPECT_EQ(sounds("MenuClick"), 1);

        // The fighter has no scanner.
        EXPECT_TRUE(release("Scan"));
        // The missing scanner is the reason for this refusal, not the missing power: the same key
        // works below with the engine still off.
        EXPECT_EQ(sounds("GenericFailure"), 1);
        // The scanner is built on the ship's own actor component and added to the ship before the
        // key is tried again.
        CScannerComponent* scanner =
            addComponent(m_ship, new CScannerComponent(component<CActorComponent>(m_ship)));
        EXPECT_TRUE(release("Scan"));
        EXPECT_TRUE(scanner->m_scan.getValue());

        CFrontLightComponent* lights = component<CFrontLightComponent>(m_ship);
        const bool lit = lights->m_frontLightState.getValue();
        EXPECT_TRUE(release("FrontLights"));
        // Refused for lack of power, so the lights keep their state. With the engine on the same
        // event inverts it.
        EXPECT_EQ(lights->m_frontLightState.getValue(), lit);
        EXPECT_EQ(sounds("GenericFailure"), 2);
        power(TPowerState::On);
        EXPECT_TRUE(release("FrontLights"));
        EXPECT_NE(lights->m_frontLightState.getValue(), lit);

        EXPECT_TRUE(release("SpecialMode"));
        // "SpecialMode" is refused although the engine is on: the counts are the scanner, the
        // lights and now this.
        EXPECT_EQ(sounds("GenericFailure"), 3);
        // Still the one click of the safety lock, so the scan and the lights work silently.
        EXPECT_EQ(sounds("MenuClick"), 1);
        EXPECT_EQ(sounds("GenericAction"), 0);
    }

    TEST_F(ClientInputEventsTest, CapshipAutoTurnActsOnlyUnderTheCapitalShipScheme)
    {
        // Under another scheme the event is consumed without effect or sound, so it neither acts
        // nor counts as a refusal.
        EXPECT_TRUE(release("CapshipAutoTurn"));
        EXPECT_EQ(sounds("GenericAction") + sounds("GenericFailure"), 0);

        auto* capship = new CClientCapshipController(m_client.get());
        m_client->m_inputSystem->setController(capship);
        // The input system holds its own reference, so this one is given back. The pointer stays
        // usable below while the controller is installed.
        capship->release();
        // Also while observing.
        setState(TClientState::Observing);
        EXPECT_TRUE(release("CapshipAutoTurn"));
        EXPECT_TRUE(capship->m_autoTurn);
        EXPECT_EQ(sounds("GenericAction"), 1);
        player().setControlledActor(CClientPlayer::C_NONE);
        EXPECT_TRUE(release("CapshipAutoTurn"));
        // The scheme is still the capital ship's, but without a controlled actor the event is
        // refused aloud.
        EXPECT_EQ(sounds("GenericFailure"), 1);
    }

    // A scheme switch replaces the controller object, so what the player has set must be copied to
    // the new one.
    TEST_F(ClientInputEventsTest, TheSchemeSwitchKeepsTheCommonPartAndAutoFollowsTheShipsClass)
    {
        CClientActorComponent* shipClient = addComponent(m_ship, new CClientActorComponent(m_client.get()));
        shipClient->m_controlScheme = CClientInputController::C_SCHEME_CAPSHIP;
        // Set on the old controller and looked for on the new one, to show that speed, assist flag
        // and formation are carried over.
        scheme().m_targetSpeed = 0.3;
        scheme().m_autoAssist = false;
        scheme().m_formationMode = CClientInputController::Orbit;

        events().setControlScheme(CClientInputEvents::C_SCHEME_AUTO);
        // The type shows that a different controller was installed; the scheme ID alone could have
        // been changed on the old one.
        EXPECT_NE(dynamic_cast<CClientCapshipController*>(&scheme()), nullptr);
        EXPECT_EQ(scheme().m_schemeID, CClientInputController::C_SCHEME_CAPSHIP);
        EXPECT_EQ(scheme().m_targetSpeed, 0.3);
        EXPECT_FALSE(scheme().m_autoAssist);
        EXPECT_EQ(scheme().m_formationMode, CClientInputController::Orbit);

        // The cycle: Target, Direct, Capship, then Auto (the class's capital ship again).
        const std::uint8_t expected[] = {CClientInputController::C_SCHEME_TARGET,
                                         CClientInputController::C_SCHEME_DIRECT,
                                         CClientInputController::C_SCHEME_CAPSHIP,
                                         CClientInputController::C_SCHEME_CAPSHIP};
        for (std::size_t i = 0; i < std::size(expected); ++i)
        {
            EXPECT_TRUE(release("ControlScheme"));
            // The selection runs 1, 2, 3 and back to 0, which is Auto. It is kept apart from the
            // scheme in use: the last two steps select 3 and 0, and both fly the capital ship
            // scheme.
            EXPECT_EQ(events().m_controlScheme, (i + 1) % 4);
            EXPECT_EQ(scheme().m_schemeID, expected[i]) << i;
            // The speed survives four replacements in a row, not just the first.
            EXPECT_EQ(scheme().m_targetSpeed, 0.3);
        }
        EXPECT_EQ(sounds("GenericAction"), 4);

        // Auto without a client actor component flies the target scheme.
        removeComponent<CClientActorComponent>(m_ship);
        events().setControlScheme(CClientInputEvents::C_SCHEME_AUTO);
        // Auto has no class to ask now, and falls back to the target scheme.
        EXPECT_NE(dynamic_cast<CClientTargetController*>(&scheme()), nullptr);

        // Taking control of another ship applies the selection again: Auto follows that ship's class, while an
        // explicit choice sticks.
        CMyEntity* other = spawn(1, Fighter);
        // The second fighter is given the capital ship scheme before control passes to it, because
        // taking control reads it.
        addComponent(other, new CClientActorComponent(m_client.get()))->m_controlScheme =
            CClientInputController::C_SCHEME_CAPSHIP;
        player().setControlledActor(1);
        EXPECT_EQ(scheme().m_schemeID, CClientInputController::C_SCHEME_CAPSHIP);
        events().setControlScheme(CClientInputController::C_SCHEME_DIRECT);
        // The first ship has no client component any more, so Auto would give the target scheme
        // here. Direct staying in place shows that the explicit choice held.
        player().setControlledActor(C_PILOT);
        EXPECT_EQ(scheme().m_schemeID, CClientInputController::C_SCHEME_DIRECT);
        EXPECT_EQ(events().m_controlScheme, CClientInputController::C_SCHEME_DIRECT);
    }
    // This test swaps in a real client actor manager with a camera actor, so the world's own
    // manager has to be put back at the end.
    TEST_F(ClientInputEventsTest, TheCameraKeysAndTheSchemeSwitchChooseTheView)
    {
        // The client's actor manager keeps the camera actor, which watches the fighter.
        CApplication* application = m_world.m_application.get();
        application->m_camera =
            application->m_scene->getResourceManager()->createPerspectiveCamera(CNameTag("InputEventsEye"));
        CRefPtr<CClientActorManager> actors =
            CRefPtr<CClientActorManager>::adopt(new CClientActorManager(application, m_client.get()));
        CRefPtr<CMyEntity> cameraActor = actors->createCameraActor();
        CClientCameraComponent* camera = component<CClientCameraComponent>(cameraActor.get());
        // One external and one internal view.
        const char* views = "<Views><Camera Type='External'><ViewPosition Z='-6'/></Camera>"
                            "<Camera Type='Internal'><ViewPosition Z='1'/></Camera></Views>";
        // The document is parsed from memory and the length leaves out the closing zero of the
        // string.
        CXML document(views, static_cast<std::uint32_t>(std::strlen(views)));
        ASSERT_TRUE(addComponent(m_ship, new CClientCameraViewComponent())->load(document.getRoot()));
        // The camera takes its first view from the ship, so the views must be loaded before it is
        // given its target.
        camera->setTarget(m_ship);
        ASSERT_EQ(camera->m_mode, TCameraMode::External);
        m_client->m_actorManager = actors.get();
        // The viewed actor is set as well as the camera's target, so the player and the camera
        // agree on the fighter.
        player().m_viewedActorID = C_PILOT;

        const struct
        {
            const char* name;
            TCameraMode mode;
        } keys[] = {{"CameraCockpitMode", TCameraMode::Internal}, {"CameraNextMode", TCameraMode::External},
                    {"CameraNextMode", TCameraMode::Internal}, {"CameraExternalMode", TCameraMode::External}};
        // With one view of each kind, "CameraNextMode" alternates: Internal to External and back.
        // The two named keys go to their view directly.
        for (const auto& key : keys)
        {
            EXPECT_TRUE(release(key.name)) << key.name;
            EXPECT_EQ(camera->m_mode, key.mode) << key.name;
        }
        EXPECT_EQ(sounds("GenericAction"), 4);
        EXPECT_TRUE(release("ViewReset"));
        EXPECT_TRUE(camera->m_viewReset);
        // From 0 the zoom steps through 1 and 2 and wraps to 0.
        for (std::int32_t zoom : {1, 2, 0})
        {
            EXPECT_TRUE(release("CycleZoomMode"));
            EXPECT_EQ(camera->m_zoomMode, zoom);
        }
        // Four view keys and three zoom steps make seven, so "ViewReset" was silent.
        EXPECT_EQ(sounds("GenericAction"), 7);

        // A new scheme takes the external view again, or toggles the cockpit view (here none to toggle to).
        events().setControlScheme(CClientInputController::C_SCHEME_CAPSHIP);
        // The view was external before the switch and stays so, yet the switch adds its one sound.
        EXPECT_EQ(camera->m_mode, TCameraMode::External);
        EXPECT_EQ(sounds("GenericAction"), 8);
        EXPECT_TRUE(release("CameraCockpitMode"));
        events().setControlScheme(CClientInputController::C_SCHEME_TARGET);
        // The cockpit view was chosen just before, and going back to the target scheme leaves it
        // in place.
        EXPECT_EQ(camera->m_mode, TCameraMode::Internal);

        // Without a camera actor the keys are not taken.
        actors->m_cameraActor = nullptr;
        // Not consumed, rather than refused with a sound.
        EXPECT_FALSE(release("CameraExternalMode"));
        // The order of the clean-up: the camera lets go of the fighter, the test drops its
        // reference to the camera actor, and the manager then removes its actors. After that the
        // client and the application point back to the world's manager, since this one ends with
        // the scope.
        camera->setTarget(nullptr);
        cameraActor = nullptr;
        actors->removeAllActors();
        m_client->m_actorManager = m_world.m_manager.get();
        application->m_actorLoader = m_world.m_manager.get();
        application->m_camera = nullptr;
    }

    TEST_F(ClientInputEventsTest, TargetSpeedPresetsAreCappedByTheShipAndTakeTheWarpRowInWarp)
    {
        // With the cap off every preset is taken as it is.
        m_client->m_settings.m_speedCap = false;
        // Below the higher presets, so the loop would fail if the cap applied in spite of the
        // setting.
        propulsion().m_capSpeed = 0.3;
        for (std::uint32_t i = 0; i < CClientInputController::C_SPEED_STEP_COUNT; ++i)
        {
            // The digit in the event's name is the index into the table of presets.
            const std::string name = "TargetSpeed" + std::to_string(i);
            EXPECT_TRUE(release(name.c_str()));
            EXPECT_EQ(scheme().m_targetSpeed, CClientInputController::C_SPEED_STEPS[i]) << name;
        }
        EXPECT_TRUE(release("ResetTargetSpeed"));
        EXPECT_EQ(scheme().m_targetSpeed, 0.0);
        EXPECT_TRUE(release("MaxTargetSpeed"));
        // The highest preset, again in spite of the ship's 0.3.
        EXPECT_EQ(scheme().m_targetSpeed, 0.5);
        // On, the ship's top speed caps it, raised while the engine is overcharged.
        m_client->m_settings.m_speedCap = true;
        EXPECT_TRUE(release("TargetSpeed9"));
        // The last preset is 0.5, which the cap brings down to 0.3.
        EXPECT_EQ(scheme().m_targetSpeed, 0.3);
        engine().m_overchargeMode.setStoredValues(TOverchargeMode::Engine);
        EXPECT_TRUE(release("TargetSpeed9"));
        // Overcharge lifts the cap to about 0.39, still below the preset. The factor is a float
        // widened to double, so the expected value is computed the same way instead of being
        // written as 0.39.
        EXPECT_DOUBLE_EQ(scheme().m_targetSpeed, 0.3 * static_cast<double>(1.3f));
        // Ten presets, reset, maximum and the two capped steps.
        EXPECT_EQ(sounds("GenericAction"), 14);

        // In warp the warp target takes the warp row, uncapped, and the target speed stays.
        scheme().m_targetSpeed = 0.2;
        // The same keys now read the second row: index 9 is 300000 and index 2 is 10, far above
        // the ship's cap.
        warpMode(TWarpMode::Warping);
        EXPECT_TRUE(release("TargetSpeed9"));
        EXPECT_EQ(scheme().m_targetWarpSpeed, 300000.0);
        EXPECT_TRUE(release("TargetSpeed2"));
        EXPECT_EQ(scheme().m_targetWarpSpeed, 10.0);
        // The value set before the warp is untouched, so the ship has its old target speed after
        // it.
        EXPECT_EQ(scheme().m_targetSpeed, 0.2);

        // Unpowered: refused.
        power(TPowerState::Off);
        EXPECT_TRUE(release("TargetSpeed5"));
        EXPECT_EQ(scheme().m_targetWarpSpeed, 10.0);
        EXPECT_EQ(sounds("GenericFailure"), 1);
        // The two warp steps made the sound, and the refused one did not.
        EXPECT_EQ(sounds("GenericAction"), 16);
    }

    // A step looks for the next preset strictly above or below the current speed, so it also works
    // from a speed between two presets, such as 0.07.
    TEST_F(ClientInputEventsTest, NextAndPrevTargetSpeedStepToTheNearestPresetBeyond)
    {
        const struct
        {
            const char* name;
            bool warping;
            double cap;
            double start;
            double expected;
        } cases[] = {
            {"NextTargetSpeed", false, 1.0, 0.5, 0.5},  // the top stays
            {"PrevTargetSpeed", false, 1.0, 0.07, 0.05},
            {"NextTargetSpeed", false, 1.0, 0.05, 0.1}, // strictly beyond a preset
            {"PrevTargetSpeed", false, 1.0, 0.0, 0.0},
            {"NextTargetSpeed", false, 0.22, 0.2, 0.22}, // 0.25 capped
            {"NextTargetSpeed", true, 0.22, 200.0, 1000.0}, // no cap in warp
            {"PrevTargetSpeed", true, 1.0, 2.0, 0.0},
            {"NextTargetSpeed", true, 1.0, 100000.0, 300000.0},
        };
        int step = 0;
        for (const auto& c : cases)
        {
            warpMode(c.warping ? TWarpMode::Warping : TWarpMode::None);
            propulsion().m_capSpeed = c.cap;
            // The speed that is not in use gets a marker value, 0.1 or 50, to catch a step that
            // writes the wrong one.
            scheme().m_targetSpeed = c.warping ? 0.1 : c.start;
            scheme().m_targetWarpSpeed = c.warping ? c.start : 50.0;
            EXPECT_TRUE(release(c.name));
            EXPECT_EQ(c.warping ? scheme().m_targetWarpSpeed : scheme().m_targetSpeed, c.expected)
                << c.name << " from " << c.start;
            // The other speed must still hold its marker.
            EXPECT_EQ(c.warping ? scheme().m_targetSpeed : scheme().m_targetWarpSpeed, c.warping ? 0.1 : 50.0);
            // The sound comes with every step, even where the speed was already at the end and did
            // not move.
            EXPECT_EQ(sounds("GenericAction"), ++step);
        }
        power(TPowerState::Off);
        EXPECT_TRUE(release("PrevTargetSpeed"));
        // The last case left the ship in warp at 300000. Without the refusal the step would have
        // gone down to 100000 or some other lower preset.
        EXPECT_EQ(scheme().m_targetWarpSpeed, 300000.0);
        EXPECT_EQ(sounds("GenericFailure"), 1);
    }

    // The axis from 0 to 1 is spread over the ten presets and blended linearly between neighbours.
    // At 0.5 the position is 4.5, halfway between 0.2 and 0.25, which gives 0.225; in warp it is
    // halfway between 200 and 1000, which gives 600.
    TEST_F(ClientInputEventsTest, TheThrottleAxisRunsAlongThePresetsSilently)
    {
        const struct
        {
            float value;
            bool warping;
            double cap;
            double expected;
        } cases[] = {
            {0.5f, false, 1.0, 0.225}, {1.0f, false, 1.0, 0.5},       {-3.0f, false, 1.0, 0.0},
            {7.0f, false, 1.0, 0.5},   {1.0f, false, 0.3, 0.3},       {0.5f, true, 0.3, 600.0},
            {1.0f, true, 0.3, 300000.0}, {std::nanf(""), false, 1.0, 0.0},
        };
        for (const auto& c : cases)
        {
            warpMode(c.warping ? TWarpMode::Warping : TWarpMode::None);
            propulsion().m_capSpeed = c.cap;
            EXPECT_TRUE(releaseValue("SetTargetSpeed", c.value));
            // The tolerance is relative, so where 0 is expected it has to be exactly 0. That holds
            // for the negative value, which is clamped, and for the one that is not a number.
            EXPECT_NEAR(c.warping ? scheme().m_targetWarpSpeed : scheme().m_targetSpeed, c.expected, 1e-9 * c.expected)
                << c.value;
        }
        EXPECT_EQ(sounds("GenericAction") + sounds("GenericFailure"), 0);
        // Unpowered: the event is refused aloud, the per-frame throttle silently.
        power(TPowerState::Off);
        EXPECT_TRUE(releaseValue("SetTargetSpeed", 0.5f));
        // The call made for the throttle in every frame. Its second argument turns the refusal
        // sound off, which would otherwise repeat as long as the engine is off.
        events().setTargetSpeedFromAxis(0.5f, false);
        // The last case left 0, and 0.5 would have set 0.225, so neither call got through.
        EXPECT_EQ(scheme().m_targetSpeed, 0.0);
        EXPECT_EQ(sounds("GenericFailure"), 1);
    }

    // A refusal has two sounds: WarpFailure when the drive's conditions are not met,
    // GenericFailure when there is no power or no drive.
    TEST_F(ClientInputEventsTest, WarpStartsOnlyWhenTheWarpDriveAllowsItAndEndsAWarp)
    {
        // Too slow: the refusal's own sound, and the mode is not written.
        warp().m_minWarpSpeed = 0.1;
        EXPECT_TRUE(release("Warp"));
        EXPECT_EQ(sounds("WarpFailure"), 1);
        EXPECT_EQ(warp().m_warpMode.getValue(), TWarpMode::None);

        // Along the nose faster than the minimum, in a match that allows warps.
        m_world.m_game->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_world.m_game.get()));
        m_world.m_game->m_global->m_globalState.setStoredValues(static_cast<TServerState>(3));
        // A speed of 0.2 along the nose, above the minimum of 0.1 set at the start.
        move(SVec3DD(0.0, 0.0, 0.2));
        EXPECT_TRUE(release("Warp"));
        // The key starts the warm-up; the warp itself does not begin at once.
        EXPECT_EQ(warp().m_warpMode.getValue(), TWarpMode::Warmup);
        // Pressed again it ends the warp, whatever the conditions.
        EXPECT_TRUE(release("Warp"));
        // The second release ends it while still warming up, with no sound of its own.
        EXPECT_EQ(warp().m_warpMode.getValue(), TWarpMode::None);
        EXPECT_EQ(sounds("WarpFailure"), 1);
        EXPECT_EQ(sounds("GenericFailure") + sounds("GenericAction"), 0);

        // Unpowered, or without a warp drive: refused.
        power(TPowerState::Off);
        EXPECT_TRUE(release("Warp"));
        power(TPowerState::On);
        removeComponent<CWarpComponent>(m_ship);
        EXPECT_TRUE(release("Warp"));
        EXPECT_EQ(sounds("GenericFailure"), 2);
        // Neither of the last two refusals reached the drive's conditions, so its own failure
        // sound stays at one.
        EXPECT_EQ(sounds("WarpFailure"), 1);
        m_world.m_game->m_global = nullptr;
    }

    // The client checks each command before sending it. Refusals are counted by sound on this
    // side, and the server end at the close shows that just the accepted ones were sent.
    TEST_F(ClientInputEventsTest, ServerCommandsAreSentOnlyWhenTheShipCanCarryThemOut)
    {
        m_world.m_application->m_network = new CNetwork();
        CNetworkLink link(m_world.m_application->m_network, 1, SLossSettings{});
        attachNetwork(link);
        CMyEntity* armed = armedFighter();
        CHardpointComponent* hardpoints = component<CHardpointComponent>(armed);
        int failures = 0;
        // Releases an event that must be consumed and must add one GenericFailure. The shared
        // counter keeps the checks right however many refusals came before.
        const auto refused = [&](const char* name, const char* data = "")
        {
            EXPECT_TRUE(release(name, data)) << name;
            EXPECT_EQ(sounds("GenericFailure"), ++failures) << name;
        };

        // A squad order needs its Data.
        refused("VoiceSquad");
        EXPECT_TRUE(release("VoiceSquad", "Attack"));
        // Missiles need a launcher ready to fire: none while the safety lock waits for a missile lock.
        refused("MissileFire");
        // With the lock off the launcher needs no missile lock, and the same key now sends its
        // command.
        hardpoints->m_safetyLock.setStoredValues(false);
        EXPECT_TRUE(release("MissileFire"));
        EXPECT_TRUE(release("ChaffFire"));
        // The pool is emptied after one chaff command went out, so the lack of ammunition is the
        // one thing that changed.
        hardpoints->m_globalAmmo[static_cast<std::uint32_t>(TAmmoType::Chaff)]->setStoredValues(0);
        refused("ChaffFire");

        // Mines need the launcher equipment, its cool-down run out and mines in the pool.
        refused("LaunchMine");
        // The equipment has to be known to the manager before the ship can be given it by name, so
        // a table with this one entry is written and loaded first.
        ASSERT_TRUE(manager().loadEquipments(CString(
            write("Equipments.xml", "<Equipments><Equipment ID='3' Name='MineLauncher'/></Equipments>").c_str())));
        CShipComponent* ship = component<CShipComponent>(armed);
        ASSERT_TRUE(ship->addEquipment(CNameTag("MineLauncher")));
        ship->m_mineCooldown = 4.0f;
        // The launcher is there now, and the cool-down is what refuses.
        refused("LaunchMine");
        ship->m_mineCooldown = 0.0f;
        // The cool-down has run out, and the missing mines are what refuses.
        refused("LaunchMine");
        // A reference to the slot, so the assignment below gives the ship a mine pool of its own;
        // it starts at 0 and is then filled with three.
        auto& mines = hardpoints->m_globalAmmo[static_cast<std::uint32_t>(TAmmoType::ProximityMine)];
        mines = std::make_unique<CPropertyCValue<std::uint16_t>>(hardpoints->m_actorComp, "m_global_ammo_6", 0, 29, 0.5f);
        mines->setStoredValues(3);
        EXPECT_TRUE(release("LaunchMine"));

        // The warp jammer, once its last jamming has run out.
        refused("WarpJam");
        CWarpJamComponent* jammer = addComponent(armed, new CWarpJamComponent());
        jammer->m_jamTimer = 2.0f;
        // The jammer is fitted, but its timer of 2 still runs.
        refused("WarpJam");
        jammer->m_jamTimer = 0.0f;
        EXPECT_TRUE(release("WarpJam"));
        // No sound for what was sent.
        EXPECT_EQ(sounds("GenericAction") + sounds("MenuClick"), 0);

        // The next ship's class travels in the actor field and is kept; a name that is no class is refused.
        EXPECT_TRUE(release("SetSpawnShipType", "Hulk"));
        EXPECT_EQ(player().m_shipClassID, static_cast<std::int32_t>(Hulk));
        refused("SetSpawnShipType", "NoSuchShip");
        // The refused name does not disturb the class chosen before.
        EXPECT_EQ(player().m_shipClassID, static_cast<std::int32_t>(Hulk));
        EXPECT_TRUE(release("CycleTeam"));
        // One click for the accepted ship type and one for the team; the refused name made the
        // failure sound instead.
        EXPECT_EQ(sounds("MenuClick"), 2);

        const std::vector<SCommandSeen> seen = commandsAtServer(link);
        const struct
        {
            const char* command;
            std::int32_t actorID;
            std::size_t payload;
        } expected[] = {{"VoiceSquad", -1, 10},  {"FireMissile", -1, 0}, {"FireChaff", -1, 0}, {"MineLauncher", -1, 0},
                        {"WarpJam", -1, 0},     {"SetSpawnShipType", static_cast<std::int32_t>(Hulk), 0},
                        {"CycleTeam", -1, 0}};
        // Checked before the loop indexes the expected list. Seven commands for all the releases
        // above means that no refused one was sent.
        ASSERT_EQ(seen.size(), std::size(expected));
        for (std::size_t i = 0; i < seen.size(); ++i)
        {
            EXPECT_EQ(seen[i].tag, CNameTag::computeHash(expected[i].command)) << expected[i].command;
            EXPECT_EQ(seen[i].actorID, expected[i].actorID) << expected[i].command;
            // The squad order is the one command with data; the others are complete with their tag
            // and actor field.
            EXPECT_EQ(seen[i].payload, expected[i].payload) << expected[i].command;
        }
        m_client->m_network->m_socket = nullptr;
    }

    // The range command goes through without a target, while the two target commands are refused
    // on the client.
    TEST_F(ClientInputEventsTest, TheNetworkRangeStepReachesTheServerAndTheTargetCommandsNeedATarget)
    {
        m_world.m_application->m_network = new CNetwork();
        CNetworkLink link(m_world.m_application->m_network, 1, SLossSettings{});
        attachNetwork(link);
        // The index is the process's: the scales follow from wherever it stands.
        const std::uint32_t start = CClientInputEvents::netRangeIndex();
        for (std::uint32_t i = 1; i <= 4; ++i)
        {
            EXPECT_TRUE(release("Debug_NetRange"));
            // The client keeps the new scale itself, as well as sending it.
            EXPECT_EQ(m_client->m_network->m_netRangeScale, CClientInputEvents::C_NET_RANGE_SCALES[(start + i) % 4]);
        }
        EXPECT_TRUE(release("Debug_MoveTargetToSelf"));
        EXPECT_TRUE(release("Debug_TravelToTarget"));
        EXPECT_EQ(sounds("GenericFailure"), 2);
        const std::vector<SCommandSeen> seen = commandsAtServer(link);
        ASSERT_EQ(seen.size(), 4u) << "no target, nothing sent";
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(seen[i].tag, CNameTag::computeHash("NetRangeScale"));
            EXPECT_EQ(seen[i].actorID, -1);
            EXPECT_EQ(seen[i].payload, 4u);
            // The loop here starts at 0 and the sending loop at 1, hence the extra 1: message i
            // carries the scale of step i + 1.
            EXPECT_EQ(seen[i].value, CClientInputEvents::C_NET_RANGE_SCALES[(start + i + 1) % 4]);
        }
        m_client->m_network->m_socket = nullptr;
    }

    TEST_F(ClientInputEventsTest, WeaponGroupKeysToggleTheirFireGroupsWithTheEngineOff)
    {
        CHardpointComponent* hardpoints = component<CHardpointComponent>(armedFighter());
        // Checked first, because the texts below have one digit for each of the three groups.
        ASSERT_EQ(hardpoints->m_groups.getSize(), 3u);
        // The selection as text with group 0 on the left, so "101" means that group 1 is off.
        const auto selected = [&]
        {
            std::string bits;
            for (std::uint32_t i = 0; i < hardpoints->m_groups.getSize(); ++i)
            {
                bits += hardpoints->m_groups[i].isSelected() ? '1' : '0';
            }
            return bits;
        };
        // All groups start selected, so the first key for a group takes it out.
        ASSERT_EQ(selected(), "111");
        engine().m_powerState.setStoredValues(TPowerState::Off);
        const struct
        {
            const char* name;
            const char* data;
            const char* after;
        } cases[] = {{"WeaponGroup1", "", "101"}, {"WeaponGroup", "", "001"},  {"WeaponGroup", "2", "000"},
                     {"WeaponGroup", "12", "000"}, {"WeaponGroup9", "", "000"}, {"WeaponGroup0", "", "100"}};
        for (const auto& c : cases)
        {
            EXPECT_TRUE(release(c.name, c.data)) << c.name << c.data;
            EXPECT_EQ(selected(), c.after) << c.name << c.data;
        }
        // A click for each of the six keys, including the two whose group does not exist.
        EXPECT_EQ(sounds("MenuClick"), 6);
        // The armed fighter has ID 1. The pointer fetched at the start is not used after this.
        removeComponent<CHardpointComponent>(manager().getActor(1));
        EXPECT_TRUE(release("WeaponGroup2"));
        EXPECT_EQ(sounds("GenericFailure"), 1);
    }

    // A scheme that refuses every formation, counting the asks.
    class CNoFormationController : public CClientTargetController
    {
    public:
        using CClientTargetController::CClientTargetController;
        // Returning false tells the caller that the formation was not taken, and the count shows
        // how often it tried.
        bool setFormationMode(std::uint8_t) override
        {
            ++m_asked;
            return false;
        }
        int m_asked = 0;
    };

    TEST_F(ClientInputEventsTest, FormationsAreChosenByNameOrCycledAndNeedThePower)
    {
        const struct
        {
            const char* name;
            const char* data;
            std::uint8_t after;
            int clicks;
        } cases[] = {
            {"SwitchFormation", "Orbit", CClientInputController::Orbit, 1},
            {"SwitchFormationOrbit", "", CClientInputController::Orbit, 1}, // already flown: nothing at all
            {"SwitchFormation", "", CClientInputController::Free, 2},        // cycles round
            {"SwitchFormation", "orbit", CClientInputController::MatchVelocity, 3}, // names are exact
            {"SwitchFormationFixed", "", CClientInputController::Fixed, 4},
            {"SwitchFormationChaseBehind", "", CClientInputController::ChaseBehind, 5},
            {"SwitchFormationFree", "", CClientInputController::Free, 6},
        };
        for (const auto& c : cases)
        {
            EXPECT_TRUE(release(c.name, c.data)) << c.name << c.data;
            EXPECT_EQ(scheme().m_formationMode, c.after) << c.name << c.data;
            EXPECT_EQ(sounds("MenuClick"), c.clicks) << c.name << c.data;
        }
        power(TPowerState::Off);
        EXPECT_TRUE(release("SwitchFormationOrbit"));
        // Without power the formation stays as the last case left it.
        EXPECT_EQ(scheme().m_formationMode, CClientInputController::Free);
        EXPECT_EQ(sounds("GenericFailure"), 1);

        // A scheme that took no formation: a named one is refused, a cycle gives up after one round.
        power(TPowerState::On);
        auto* refusing = new CNoFormationController(m_client.get());
        m_client->m_inputSystem->setController(refusing);
        refusing->release();
        EXPECT_TRUE(release("SwitchFormationOrbit"));
        EXPECT_TRUE(release("SwitchFormation"));
        // One question for the named formation and five for the cycle, which stops after trying as
        // many times as there are formations. Without that limit it would go on for ever under
        // this scheme.
        EXPECT_EQ(refusing->m_asked, 1 + 5);
        // One refusal without power, then one for the name and one for the whole cycle, not one
        // for each formation tried.
        EXPECT_EQ(sounds("GenericFailure"), 3);
        EXPECT_EQ(sounds("MenuClick"), 6);
    }

    // The steps go by frequency and not by the order in which the echoes are listed, and they need
    // a scanner.
    TEST_F(ClientInputEventsTest, ScanFrequencyStepsSelectTheNearestEchoAboveOrBelow)
    {
        EXPECT_TRUE(release("NextScanFreq"));
        EXPECT_EQ(sounds("GenericFailure"), 1);
        CScannerComponent* scanner =
            addComponent(m_ship, new CScannerComponent(component<CActorComponent>(m_ship)));
        // Replaces the whole list. The order of the arguments is the order of the list, which
        // decides between echoes that are close together.
        const auto echoes = [&](std::initializer_list<std::pair<std::int32_t, float>> list)
        {
            scanner->resetScan();
            for (const auto& [actor, frequency] : list)
            {
                scanner->addOrUpdateEcho(actor, frequency, 1.0f, 1.0f, 2.0f);
            }
        };
        echoes({{10, 0.5f}, {11, 0.2f}, {12, 0.8f}});
        // From none, next walks up the band and off its end; prev from none starts at its top.
        for (std::int32_t expected : {11, 10, 12, -1})
        {
            EXPECT_TRUE(release("NextScanFreq"));
            EXPECT_EQ(scanner->m_trackedEcho, expected);
        }
        EXPECT_TRUE(release("PrevScanFreq"));
        // From none, the step down starts with the highest frequency, 0.8.
        EXPECT_EQ(scanner->m_trackedEcho, 12);
        EXPECT_TRUE(release("PrevScanFreq"));
        EXPECT_EQ(scanner->m_trackedEcho, 10);

        // Echoes within 0.01 of each other keep the earlier listed; a selection no longer listed counts as none.
        echoes({{10, 0.5f}, {13, 0.52f}, {14, 0.515f}});
        scanner->m_trackedEcho = 10;
        EXPECT_TRUE(release("NextScanFreq"));
        // From 0.5 the nearest above is 14 at 0.515, but 13 at 0.52 is within 0.01 of it and
        // listed earlier, so 13 is taken.
        EXPECT_EQ(scanner->m_trackedEcho, 13);
        scanner->m_trackedEcho = 99;
        EXPECT_TRUE(release("PrevScanFreq"));
        // Echo 99 is not in the list, so the step down starts from the top, where 13 has the
        // highest frequency.
        EXPECT_EQ(scanner->m_trackedEcho, 13);
        // Still the one refusal from before the scanner was fitted. Running off the end of the
        // band is not a failure, and the steps are silent.
        EXPECT_EQ(sounds("GenericFailure"), 1);
        EXPECT_EQ(sounds("MenuClick") + sounds("GenericAction"), 0);
    }
} // namespace ClientInputEventsTest
