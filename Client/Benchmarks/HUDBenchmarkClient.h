#pragma once
// What the HUD benchmarks start from: a device on the Direct3D 11 stand-in with the source tree's shader library
// and data, and a client in game whose application draws through a renderer of its own into a scene, in a
// temporary folder removed at the end.

#include "Client/Actors/CClientActorManager.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientTradeRoute.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Client/Tests/UserMaterial.h"
#include "Common/Game/CGameSpawnManager.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/Benchmarks/DX11BenchmarkDevice.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IEngine/CApplication.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CFileUtils.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "OrvaneBenchmarkPaths.h"

#include <filesystem>
#include <string>

namespace HUDBenchmarkClient
{
    // One device for the process, made by the first benchmark that asks.
    inline Orvane::Engine::DX11BenchmarkDevice::SBenchmarkDevice& device(const char* benchmark)
    {
        using namespace Orvane::Engine;
        static DX11BenchmarkDevice::SBenchmarkDevice s_device = [benchmark] {
            DX11BenchmarkDevice::SBenchmarkDevice made = DX11BenchmarkDevice::createBenchmarkDevice(benchmark);
            installIDX11Renderer();
            installISceneGraph();
            Testing::useSourceShaderLibrary(ORVANE_BENCHMARK_SOURCE_DIR);
            CFileUtils::setAlias("Engine", CString(ORVANE_BENCHMARK_SOURCE_DIR "/Data/Engine"));
            CFileUtils::setAlias("Dev", CString(ORVANE_BENCHMARK_DEV_DIR));
            return made;
        }();
        return s_device;
    }

    // One renderer for the process too, as the client has: a second renderer made on the same device fails to
    // make its immediate-mode techniques.
    inline Orvane::Engine::CRefPtr<Orvane::Engine::CDX11Renderer> renderer(const char* benchmark)
    {
        using namespace Orvane::Engine;
        static CRefPtr<CDX11Renderer> s_renderer = [benchmark] {
            CRefPtr<C3DRenderer> made = device(benchmark).device->createRenderer(0);
            return CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(made.get()));
        }();
        return s_renderer;
    }

    // The client in game with its actor manager (the player's properties live in it, so it comes first), player,
    // state and spawn managers, and the trade routes' material template the HUD pipe looks up by name; what a
    // benchmark adds it removes first.
    struct SClientWorld
    {
        SClientWorld(const char* benchmark, float width, float height)
        {
            using namespace Orvane::Engine;
            m_renderer = renderer(benchmark);
            m_renderer->setViewport(SViewport(width, height));
            m_scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), m_renderer.get(), &m_entities));
            m_routeMaterial = Testing::makeUserMaterial(m_renderer.get(), "HUDBenchmarkRouteMaterial",
                                                        {"depthoffade", "startfade"}, {"colour"});
            m_routeTemplate = CRefPtr<CCompiledMaterialInstance>::adopt(
                new CCompiledMaterialInstance(CNameTag(CClientTradeRoute::C_MATERIAL_NAME), m_routeMaterial.get()));
            char folder[] = "/tmp/orvane-hudbench-XXXXXX";
            m_folder = mkdtemp(folder);
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), (m_folder + "/none.xml").c_str()));
            m_application = CRefPtr<CApplication>::adopt(new CApplication(m_client.get()));
            m_application->m_isMainApplication = false;
            m_application->m_renderer = CRefPtr<C3DRenderer>(m_renderer.get());
            m_application->m_scene = m_scene;
            m_client->m_application = m_application.get();
            m_actors = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(m_application.get(), m_client.get()));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_client->m_stateManager = CRefPtr<CClientStateManager>::adopt(new CClientStateManager(m_client.get()));
            m_client->m_stateManager->m_state = TClientState::Ingame;
            m_client->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(m_client.get()));
        }

        ~SClientWorld()
        {
            m_client->m_player = nullptr;
            m_client->m_stateManager = nullptr;
            m_client->m_spawnManager = nullptr;
            m_actors->removeAllActors();
            m_client->m_actorManager = nullptr;
            m_actors = nullptr;
            m_client->m_application = nullptr;
            m_application->m_camera = nullptr;
            m_application->m_physicsSpace = nullptr;
            m_application->m_physics = nullptr;
            m_application->m_scene = nullptr;
            m_application->m_renderer = nullptr;
            m_application->shutdown();
            m_application = nullptr;
            m_client = nullptr;
            m_scene = nullptr;
            m_routeTemplate = nullptr;
            m_routeMaterial = nullptr;
            m_renderer = nullptr;
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }

        SClientWorld(const SClientWorld&) = delete;
        SClientWorld& operator=(const SClientWorld&) = delete;

        std::string m_folder;
        Orvane::Engine::CRefPtr<Orvane::Engine::CDX11Renderer> m_renderer;
        Orvane::Engine::CRefPtr<Orvane::Engine::CCompiledMaterial> m_routeMaterial;
        Orvane::Engine::CRefPtr<Orvane::Engine::CCompiledMaterialInstance> m_routeTemplate;
        Orvane::Engine::CEntityManager m_entities{1};
        Orvane::Engine::CRefPtr<Orvane::Engine::CScene> m_scene;
        Orvane::Engine::CRefPtr<CClient> m_client;
        Orvane::Engine::CRefPtr<Orvane::Engine::CApplication> m_application;
        Orvane::Engine::CRefPtr<CClientActorManager> m_actors;
    };
} // namespace HUDBenchmarkClient
