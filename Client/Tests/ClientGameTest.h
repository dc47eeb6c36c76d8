#pragma once
// A client outside the engine over a game world of the real physics back end, with its player and state
// machine, and a few actor classes: the game data's fighter and small classes of the test's own.

#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Tests/ActorClassTest.h"
#include "IKernel/System/CFileUtils.h"
#include "INetwork/CNetwork.h"
#include "INetwork/TestSupport/CLinkedSocket.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IRenderer/3DRenderer/CGeometryManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/Meshes/CStaticMesh.h"
#include "OrvaneTestPaths.h"

#include <string>
#include <utility>
#include <vector>

namespace Orvane::Engine::Testing
{
    class CClientGameTest : public CActorClassTest
    {
    protected:
        enum TClass : std::uint32_t
        {
            Fighter,
            // An actor and its node only.
            Bare,
            // A 2 x 4 x 1 box body of mass 5, nothing else.
            Hulk,
            // A rocky planet of radius 100 with ground, at the origin (its surface needs a planet manager).
            Rock,
            // A planet of radius 100 without surface at (1000, 0, 0), whose air has density 2 at the ground.
            Air,
            // A planet of radius 100 without surface or air at (-1000, 0, 0).
            Moon,
        };

        // The actors load on the owning side, whose fighter has no drawn mesh.
        CClientGameTest() : CActorClassTest(true)
        {
            CFileUtils::setAlias("Dev", CString(ORVANE_SOURCE_DIR "/Data/Dev"));
            m_world.makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f));
            loadClassList("<ActorType ClassName='Fighter' ConfigFile='$Dev/Config/Actors/Fighter.xml'/>", {
                {"Bare", "<Bare><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent></Bare>"},
                {"Hulk", "<Hulk><CActorComponent/><CBodyComponent><PhysicsBody Type='box'>"
                         "<SidesSize X='2' Y='4' Z='1'/><Mass>5</Mass></PhysicsBody></CBodyComponent></Hulk>"},
                {"Rock", "<Rock><CActorComponent><Indicator>Planet</Indicator></CActorComponent><CPlanetComponent>"
                         "<Type>ASTEROID</Type><Radius>100</Radius><Ground State='true'/></CPlanetComponent></Rock>"},
                {"Air", "<Air><CActorComponent><Indicator>Planet</Indicator></CActorComponent>"
                        "<CNodeComponent><TransformNode><Position X='1000'/></TransformNode></CNodeComponent>"
                        "<CPlanetComponent><Radius>100</Radius><Atmosphere><Density>2</Density><Decay>0.01</Decay>"
                        "</Atmosphere></CPlanetComponent></Air>"},
                {"Moon", "<Moon><CActorComponent><Indicator>Planet</Indicator></CActorComponent>"
                         "<CNodeComponent><TransformNode><Position X='-1000'/></TransformNode></CNodeComponent>"
                         "<CPlanetComponent><Radius>100</Radius></CPlanetComponent></Moon>"},
            });

            m_client =
                CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((m_folder / "none.xml").c_str())));
            m_client->m_application = m_world.m_application.get();
            m_client->m_actorManager = m_world.m_manager.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
        }

        ~CClientGameTest() override
        {
            m_client->shutdown();
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_actors.clear();
            manager().removeAllActors();
            CFileUtils::removeAlias("Dev");
        }

        CMyEntity* spawn(std::uint32_t actorID, std::uint32_t actorClass)
        {
            m_actors.push_back(manager().createActor(actorID, actorClass));
            return m_actors.back().get();
        }

        CPhysicsBody* body(CMyEntity* entity) const { return component<CBodyComponent>(entity)->getBody(); }

        void setState(TClientState state) const { m_client->m_stateManager->m_state = state; }

        // Opens the link (made over the application's network) and gives the client a network on its client
        // end; the test detaches the socket before the link goes.
        void attachNetwork(CNetworkLink& link) const
        {
            for (int i = 0; i < 200 && link.client().getState() != TSocketState::Open; ++i)
            {
                link.step(0.001f);
            }
            m_client->m_network = CRefPtr<CClientNetwork>::adopt(
                new CClientNetwork(m_client.get(), "127.0.0.1", 7778, "", "Pilot", -1, "", "Orvane.Korvessa", false));
            m_client->m_network->m_socket = &link.client();
        }

        CClientPlayer& player() const { return *m_client->m_player; }

        // A static mesh of that name for the scene descriptions' objects: a 2-unit box of one segment.
        void registerMesh(const char* name)
        {
            const SBox3DD box(SVec3DD(-1, -1, -1), SVec3DD(1, 1, 1));
            const CRefPtr<CRenderMesh> segment = CRefPtr<CRenderMesh>::adopt(
                new CRenderMesh(CNameTag((std::string(name) + "Segment").c_str()), m_world.m_renderer, nullptr, box,
                                SSphere3DD::fromBox(box), 0, 0));
            m_registeredMeshes.push_back(m_world.m_renderer->getGeometryManager()->createStaticMesh(
                CNameTag(name), nullptr, &segment, 1, box, 0, 0, CArray<CRefPtr<CMeshSocket>>()));
        }

        CRefPtr<CClient> m_client;
        std::vector<CRefPtr<CMyEntity>> m_actors;
        std::vector<CRefPtr<CStaticMesh>> m_registeredMeshes;
    };
} // namespace Orvane::Engine::Testing
