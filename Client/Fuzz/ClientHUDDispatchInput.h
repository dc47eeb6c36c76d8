#pragma once

#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/CClientGameManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Game/CClientMissionManager.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/TempFolder.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CTextureManager.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CRenderPipe.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Orvane::Engine::Fuzzing
{
    // A client in game as the server leaves it after a valid login: the game data's folder, a scene on the given
    // renderer, an ODE world stepped every frame, ships of a class with a box body, the player on its own ship,
    // the HUD (UI manager, state manager, a pipe drawn into a back buffer of its own each frame), the mission
    // manager and a network manager without a connection. The server's messages go through its dispatch.
    struct SClientHUDWorld
    {
        static constexpr float C_FRAME = 1.0f / 64.0f;
        static constexpr std::uint32_t C_WIDTH = 640;
        static constexpr std::uint32_t C_HEIGHT = 360;
        // The ship the client flies and a second one.
        static constexpr std::uint32_t C_OWN_SHIP = 1;
        static constexpr std::uint32_t C_OTHER_SHIP = 2;

        // dev: the game data folder (the HUD's pictures and icons).
        SClientHUDWorld(C3DRenderer* renderer, const Testing::CTempFolder& folder, const std::string& dev)
        {
            CFileUtils::setAlias("Dev", CString(dev.c_str()));
            renderer->setViewport(SViewport(static_cast<float>(C_WIDTH), static_cast<float>(C_HEIGHT)));
            scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), renderer, &entities));
            client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), CString((folder / "none.xml").c_str())));
            application = CRefPtr<CApplication>::adopt(new CApplication(client.get()));
            application->m_isMainApplication = false;
            application->m_antiAliasingQuality = 0;
            application->m_renderer = CRefPtr<C3DRenderer>(renderer);
            application->m_scene = scene;
            client->m_application = application.get();
            physics = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(C_FRAME, 15.0f));
            application->m_physics = physics;
            application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
            const std::string ship = folder / "HUDWorldShip.xml";
            Testing::writeText(ship,
                               "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                               "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent><PhysicsBody "
                               "Type='box'><SidesSize X='2' Y='2' Z='4'/><Mass>2</Mass></PhysicsBody></CBodyComponent>"
                               "</Ship>");
            const std::string list = folder / "HUDWorldActors.xml";
            Testing::writeText(list, "<Actors><ActorType ClassName='Ship' ConfigFile='" + ship + "'/></Actors>");
            actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(application.get(), client.get()));
            actors->loadActorClasses(CString(list.c_str()));
            client->m_actorManager = actors.get();
            client->m_uiManager = CRefPtr<CClientUIManager>::adopt(new CClientUIManager(client.get()));
            client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(client.get()));
            client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(client.get()));
            client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(client.get()));
            hud = CRefPtr<CHUDPipe>::adopt(new CHUDPipe(client.get()));
            hud->m_fade = 1.0f;
            client->m_hudPipe = hud;
            root = CRefPtr<CRenderPipe>::adopt(new CRenderPipe(scene.get(), CNameTag("HUDWorldRoot")));
            root->addChild(hud.get());
            static int s_backBuffers = 0;
            const CString name = CString("_hudWorldBack_") + CString::fromUInt(static_cast<std::uint32_t>(s_backBuffers++));
            back = renderer->getTextureManager()->createRenderTarget(CNameTag(name), C_WIDTH, C_HEIGHT,
                                                                     CHUDPipe::C_FORMAT_SRGB, 1, 0, false);
            camera = scene->getResourceManager()->createPerspectiveCamera(CNameTag());
            camera->setNearPlane(0.01f);
            camera->setFarPlane(1000.0f);
            camera->setAspectRatio(static_cast<float>(C_WIDTH) / static_cast<float>(C_HEIGHT));
            begin();
        }

        ~SClientHUDWorld()
        {
            physics->completeStep();
            hud->endBatch();
            client->m_networkManager = nullptr;
            client->m_gameManager = nullptr;
            client->m_hudPipe = nullptr;
            root = nullptr;
            hud = nullptr;
            client->m_player = nullptr;
            actors->removeAllActors();
            client->m_actorManager = nullptr;
            actors = nullptr;
            client->m_global = nullptr;
            client->m_stateManager = nullptr;
            client->m_uiManager = nullptr;
            back = nullptr;
            camera = nullptr;
            client->m_application = nullptr;
            application->m_physicsSpace = nullptr;
            application->m_physics = nullptr;
            physics = nullptr;
            application->m_scene = nullptr;
            application->m_renderer = nullptr;
            application->shutdown();
            application = nullptr;
            client = nullptr;
            scene = nullptr;
            CFileUtils::removeAlias("Dev");
        }

        SClientHUDWorld(const SClientHUDWorld&) = delete;
        SClientHUDWorld& operator=(const SClientHUDWorld&) = delete;

        template <typename TMessage> static std::vector<std::uint8_t> bytesOf(const TMessage& message)
        {
            CGameMessageWriter writer;
            message.write(writer);
            return writer.takeBytes();
        }

        static SActorPose pose(const SVec3DD& position)
        {
            SActorPose made;
            made.position = position;
            made.orientation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            return made;
        }

        void dispatch(const std::vector<std::uint8_t>& bytes)
        {
            client->m_networkManager->dispatch(bytes.data(), bytes.size());
        }

        // The world as the login left it: what the server fed the HUD and the game goes, the two ships are made
        // anew and the client is in game on its own.
        void begin()
        {
            physics->completeStep();
            client->m_player->m_controlledActorID = CClientPlayer::C_NONE;
            client->m_player->m_viewedActorID = CClientPlayer::C_NONE;
            client->m_player->m_pendingStates.clear();
            actors->removeAllActors();
            hud->getIndicators()->clear();
            hud->m_popups.clear();
            hud->m_leaderboard = CRefPtr<CClientLeaderboard>::adopt(new CClientLeaderboard(hud.get()));
            for (CClientTextArea* area : {hud->getMessageArea(), hud->getChatArea(), hud->getNotificationArea()})
            {
                area->clear();
            }
            if (hud->m_tradeRoute != nullptr)
            {
                hud->m_tradeRoute->setRoutes(CArray<STradeRouteInfo>());
            }
            client->m_gameManager = CRefPtr<CClientGameManager>::adopt(new CClientGameManager());
            client->m_networkManager =
                CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(client.get(), nullptr));
            client->m_stateManager->setState(TClientState::SpawnMenu);
            dispatch(bytesOf(SCreateActorMessage{C_OWN_SHIP, 0, 1, pose(SVec3DD(0.0, 0.0, 0.0))}));
            dispatch(bytesOf(SCreateActorMessage{C_OTHER_SHIP, 0, 2, pose(SVec3DD(0.0, 0.0, 40.0))}));
            dispatch(bytesOf(SSetStateMessage{1, C_OWN_SHIP}));
        }

        // The client's frames as the application runs them: its update, a physics step, the HUD's update and
        // the HUD drawn over the back buffer.
        void runFrames(int count)
        {
            C3DRenderer* renderer = application->m_renderer.get();
            for (int i = 0; i < count; ++i)
            {
                client->update(C_FRAME);
                physics->step(C_FRAME);
                physics->completeStep();
                hud->update(C_FRAME);
                renderer->beginFrame();
                root->prepare(camera.get());
                renderer->resetStates();
                CRenderTargetView* target = back.get();
                renderer->setRenderTargets(1, &target, nullptr);
                renderer->clearRenderTarget(0, SColorF(0.0f, 0.0f, 0.0f, 1.0f));
                root->render(camera.get());
                renderer->endFrame();
            }
        }

        CEntityManager entities{1};
        CRefPtr<CScene> scene;
        CRefPtr<CClient> client;
        CRefPtr<CApplication> application;
        CRefPtr<CODEPhysics> physics;
        CRefPtr<CClientActorManager> actors;
        CRefPtr<CHUDPipe> hud;
        CRefPtr<CRenderPipe> root;
        CRefPtr<CRenderTargetView> back;
        CRefPtr<CPerspectiveCamera> camera;
    };

    // Runs bytes as what a hostile server sends after the login: each step is a byte, then either a whole message
    // (a 16-bit length, then the message, its type first) through the dispatch, or 1 to 4 frames. A protocol error
    // is the dispatch's answer (the connection would close); a crash, an abort of the physics, another exception or
    // a sanitizer report is a finding.
    inline void runClientHUDDispatchInput(SClientHUDWorld& world, const std::uint8_t* data, std::size_t size)
    {
        world.begin();
        std::size_t offset = 0;
        const auto take = [&](std::size_t count)
        {
            count = std::min(count, size - offset);
            std::vector<std::uint8_t> bytes(data + offset, data + offset + count);
            offset += count;
            return bytes;
        };
        for (int step = 0; step < 64 && offset < size; ++step)
        {
            const std::uint8_t kind = data[offset++];
            if ((kind & 1) == 0)
            {
                world.runFrames(1 + (kind >> 1) % 4);
                continue;
            }
            const std::vector<std::uint8_t> length = take(2);
            std::uint16_t count = 0;
            // An input may end before its length: an empty vector has no data to copy from.
            if (!length.empty())
            {
                std::memcpy(&count, length.data(), length.size());
            }
            const std::vector<std::uint8_t> message = take(count);
            try
            {
                world.dispatch(message);
            }
            catch (const CException&)
            {
                // The connection would close here.
            }
        }
        world.runFrames(1);
    }
} // namespace Orvane::Engine::Fuzzing
