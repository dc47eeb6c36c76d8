/*
 * Gives each test a client in game whose indicators, target selection and interface sounds can be
 * driven and inspected directly. SetUp writes the actor classes to files, loads them and hangs the
 * managers on the application and client, the HUD pipe last; TearDown takes everything off again
 * before the base class cleans up. Tests place actors with spawn() or spawnPlayer() and bare
 * contacts with add(), then look at slot() and instances(). An actor and its indicator belong
 * together by sharing an id.
 */
#pragma once
// A client with its actor manager, player, state machine, sounds on the FMOD stand-in, a real ODE world and a HUD
// pipe on the suite's Direct3D 11 stand-in, over three actor classes of its own: a ship with a node, a box body and
// hardpoints, a station and a moon.

#include "Client/Actors/CClientActorManager.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientWarningArea.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/Tests/ClientApplicationSuite.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/GameTypes.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IKernel/Tests/LogCapture.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "Platform/FMOD/FmodStudio.h"
#include "Platform/FMOD/TestSupport/FmodTestSamples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Engine::Testing
{
    using TType = TTargetIndicatorType;

    // Indicator types are passed to addIndicator as bytes; this keeps the cast out of the tests.
    inline std::uint8_t type(TType t)
    {
        return static_cast<std::uint8_t>(t);
    }

    class CHUDIndicatorsSuiteTest : public CClientApplicationSuiteTest
    {
    protected:
        // Class ids as createActor takes them. The list file written in SetUp gives no ids, only
        // an order, so these values must keep the order of the classes there.
        enum TClass : std::uint32_t
        {
            Ship,
            Station,
            Moon,
        };

        // A failed ASSERT leaves this method at once, with the later members still null; TearDown
        // runs all the same and has to cope with that.
        void SetUp() override
        {
            // Comes first because the lines below already use the application, client and scene.
            CClientApplicationSuiteTest::SetUp();
            m_application->m_antiAliasingQuality = 0;
            sharedRenderer()->setViewport(SViewport(640.0f, 360.0f));
            CRefPtr<CODEPhysics> physics = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(1.0f / 64.0f, 15.0f));
            m_application->m_physics = physics;
            m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
            const std::string node = "<CNodeComponent><TransformNode/></CNodeComponent>";
            const std::string body = "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/>"
                                     "<Mass>1</Mass></PhysicsBody></CBodyComponent>";
            // The name serves as class name, file name and root element, so the three have to
            // agree. The virtual shipExtras() reaches a derived suite's version because this runs
            // in SetUp and not in a constructor.
            const std::pair<const char*, std::string> classes[] = {
                {"Ship", "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>" + node + body +
                             "<CHardpointComponent><Group ID='0'/><Group ID='1'/></CHardpointComponent>" +
                             shipExtras() + "</Ship>"},
                {"Station", "<Station><CActorComponent><Indicator>Structure</Indicator></CActorComponent>" + node +
                                body + "<CModulesComponent/><CResupplyComponent/></Station>"},
                {"Moon", "<Moon><CActorComponent><Indicator>Planet</Indicator></CActorComponent>" + node + body +
                             "<CPlanetComponent><Radius>100</Radius></CPlanetComponent></Moon>"},
            };
            std::string list = "<Actors>";
            for (const auto& [name, text] : classes)
            {
                const std::string file = m_folder / (std::string(name) + ".xml");
                // The temporary stream closes at the end of the statement, so each file is
                // complete before loadActorClasses() reads it.
                std::ofstream(file) << text;
                list += "<ActorType ClassName='" + std::string(name) + "' ConfigFile='" + file + "'/>";
            }
            std::ofstream(m_folder / "ActorsList.xml") << list << "</Actors>";
            m_actors =
                CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            ASSERT_TRUE(m_actors->loadActorClasses(CString((m_folder / "ActorsList.xml").c_str())));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            // The state is set directly, without going through the states that lead to it.
            m_client->m_stateManager->m_state = TClientState::Ingame;
            m_client->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(m_client.get()));
            m_fmod = CRefPtr<CFMODSoundManager>::adopt(new CFMODSoundManager(64, 0.001f, 1.0f, false));
            ASSERT_EQ(m_fmod->getStudioSystem()->useManualClock(), Orvane::Fmod::RESULT_OK);
            // In place before the audio manager is made and loads its configuration.
            m_application->m_soundManager = m_fmod.get();
            m_client->m_audioManager = CRefPtr<CClientAudioManager>::adopt(new CClientAudioManager(m_client.get()));
            ASSERT_TRUE(m_client->m_audioManager->load("$Dev/Config/Audio.xml"));
            m_application->m_camera = CRefPtr<CCamera>::adopt(new CCamera(CNameTag("IndicatorsCamera"), m_scene.get()));
            // Made last, when the client already has its actors, player, state and sounds.
            m_pipe = makeHUDPipe(m_client.get());
            m_client->m_hudPipe = m_pipe;
        }

        // Lets go in an order that keeps what is used alive: the pipe first, then the entities and
        // actors, the client's managers, the sound and at last the physics. The null checks cover
        // a SetUp that stopped early.
        void TearDown() override
        {
            if (m_client != nullptr)
            {
                m_client->m_hudPipe = nullptr;
                // SetUp makes no input system; this drops one that a test has put there.
                m_client->m_inputSystem = nullptr;
            }
            m_pipe = nullptr;
            // The fixture's own references go first, so that they do not keep entities alive past
            // removeAllActors().
            m_entities.clear();
            if (m_actors != nullptr)
            {
                m_actors->removeAllActors();
            }
            if (m_client != nullptr)
            {
                m_client->m_actorManager = nullptr;
                m_client->m_player = nullptr;
                m_client->m_stateManager = nullptr;
                m_client->m_spawnManager = nullptr;
                m_client->m_audioManager = nullptr;
            }
            m_actors = nullptr;
            m_application->m_camera = nullptr;
            m_application->m_soundManager = nullptr;
            // Released only after the audio manager and the application have dropped their
            // references to the sound.
            m_fmod = nullptr;
            // The space was created by the physics object, so it goes before it.
            m_application->m_physicsSpace = nullptr;
            m_application->m_physics = nullptr;
            // Last, because the lines above still reach through m_application and m_client.
            CClientApplicationSuiteTest::TearDown();
        }

        // More components of the ship class, for a suite that flies it.
        virtual std::string shipExtras() const { return std::string(); }

        CIndicatorsManager& indicators() const { return *m_pipe->getIndicators(); }
        CClientTargetSelector& selector() const { return *m_pipe->getTargetSelector(); }
        // The id is used directly as the index, without a range check here. The reference leads to
        // the live entry, so a test can change it as well as read it.
        SClientIndicatorInfo& slot(std::uint32_t id) const { return indicators().getIndicators()[id]; }

        // A local actor at the position, of the team, with the radius.
        CActorComponent* spawn(std::uint32_t id, TClass actorClass, const SVec3DD& position, std::uint8_t team = 1,
                               double radius = 1.0)
        {
            // The entity is kept in m_entities, so the plain component pointer returned below
            // stays usable until TearDown or until the test removes the actor. No indicator is
            // added here; spawnPlayer() or add() does that.
            m_entities.push_back(m_actors->createActor(id, actorClass));
            // Dereferenced without a check: all three class files declare a CActorComponent.
            CActorComponent* actorComp = *m_entities.back()->getComponent<CActorComponent>();
            actorComp->setPosition(position, 1);
            actorComp->m_teamID.setStoredValues(team);
            actorComp->m_boundingSize = radius;
            return actorComp;
        }

        // The player's own ship at the origin, flown and viewed, with its record.
        CActorComponent* spawnPlayer(std::uint32_t id = 1, std::uint8_t team = 1)
        {
            CActorComponent* actorComp = spawn(id, Ship, SVec3DD(0.0, 0.0, 0.0), team);
            // Controlled and viewed are separate ids; a test of a player watching another ship
            // changes only the second.
            m_client->m_player->m_controlledActorID = id;
            m_client->m_player->m_viewedActorID = id;
            indicators().addIndicator(id, SVec3DD(0.0, 0.0, 0.0), Ship, type(TType::SmallShip), team, "Me", 1.0f, 0);
            return actorComp;
        }

        // Adds an indicator alone, with no actor behind it; for both, call spawn() with the same
        // id. The default team is 2 while spawnPlayer() uses 1, so a contact belongs to another
        // team unless told otherwise, whereas spawn() defaults to the player's team.
        void add(std::uint32_t id, TType t, const SVec3DD& position, std::uint8_t team = 2, float size = 1.0f,
                 std::uint32_t classID = 0)
        {
            indicators().addIndicator(id, position, classID, type(t), team, "Contact", size, 0);
        }

        // Takes the name below the UI folder: "Lock" would ask for "event:/UI/Lock". A negative
        // count fails the test with the full path, so a wrong name is not mistaken for a silent
        // event.
        int instances(const char* name) const
        {
            const std::string path = std::string("event:/UI/") + name;
            const int count = Orvane::Fmod::Testing::eventInstanceCount(*m_fmod->getStudioSystem(), path);
            EXPECT_GE(count, 0) << path;
            return count;
        }

        // The fixture's own references, which TearDown gives up only after the client or
        // application has cleared its pointers to the same objects.
        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CFMODSoundManager> m_fmod;
        CRefPtr<CHUDPipe> m_pipe;
        std::vector<CRefPtr<CMyEntity>> m_entities;
    };
} // namespace Orvane::Engine::Testing
