// One wind-grid frame near a planet's ground with the default window of 13 x 13 x 13 = 2,197 cells, every one of
// them holding a dust particle that fades and drifts, with the camera holding still or swaying so that cells
// come and go; and the wind sampled at points around the camera. No outside reference.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientPlanetComponent.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Effects/CWindGrid.h"
#include "Client/SLoginParameters.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/System/CFileUtils.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Effects/Particles/CParticleEmitter.h"
#include "ISceneGraph/Effects/Particles/CParticleSystem.h"
#include "ISceneGraph/Effects/Particles/CParticleSystemInstance.h"
#include "ISceneGraph/Nodes/CCamera.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr double C_WIND_FRAME = 1.0 / 60.0;

    // A terrestrial planet of radius 100 with air up to 160 and one wind grid of cell size 3 whose cells all
    // take dust, built by a client actor manager over the test world.
    class CWindyPlanet
    {
    public:
        CWindyPlanet()
        {
            if (!CFileUtils::isInitialised())
            {
                CFileUtils::initialise();
            }
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
            char folder[] = "/tmp/orvane-wind-bench-XXXXXX";
            m_folder = mkdtemp(folder);
            m_world = std::make_unique<CTestWorld>(true);
            CApplication* application = m_world->m_application.get();
            // Planets without a renderer: CPU heights, no materials to compile.
            m_planetScene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_planetEntities));
            CScene* scene = m_planetScene.get();
            application->m_planetManager = CRefPtr<CPlanetManager>::adopt(new CPlanetManager(scene, nullptr, true));
            application->m_camera = CRefPtr<CCamera>::adopt(new CCamera(CNameTag("WindBenchCamera"), scene));
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), (m_folder + "/none.xml").c_str()));
            m_client->m_application = application;

            m_dustSystem = CRefPtr<CParticleSystem>::adopt(
                new CParticleSystem(application->m_scene.get(), CNameTag("Effects/BenchDust"), 0));
            m_dustSystem->createEmitter(CNameTag("Dust"));
            m_effects = CRefPtr<CClientEffectManager>::adopt(new CClientEffectManager(m_client.get()));
            m_client->m_effectManager = m_effects;
            m_effects->load(write("Effects.xml",
                                  "<Effects><Effect><Name>WindDust</Name><ParticleSystem>Effects/BenchDust"
                                  "</ParticleSystem><Instance>true</Instance></Effect></Effects>")
                                .c_str());

            m_manager = CRefPtr<CClientActorManager>::adopt(new CClientActorManager(application, m_client.get()));
            m_client->m_actorManager = m_manager.get();
            const std::string planet =
                "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent><CNodeComponent>"
                "<TransformNode/></CNodeComponent><CPlanetComponent><Type>Terrestrial</Type><Radius>100</Radius>"
                "<Atmosphere><Density>1</Density><Decay>0</Decay></Atmosphere></CPlanetComponent>"
                "<CClientPlanetComponent><Atmosphere State='true'><Thickness Value='60'/></Atmosphere>"
                "<WindGrid ID='0'><GridSize>3</GridSize><MinAltitude>0</MinAltitude><DustProbaOffset>1"
                "</DustProbaOffset><DustAlpha>1</DustAlpha></WindGrid></CClientPlanetComponent></Planet>";
            const std::string list =
                "<Actors><ActorType ClassName='Planet' ConfigFile='" + write("WindPlanet.xml", planet) + "'/></Actors>";
            m_manager->loadActorClasses(CString(write("WindPlanets.xml", list).c_str()));
            m_actor = m_manager->createActor(7, 0);
            CClientPlanetComponent* component = *m_actor->getComponent<CClientPlanetComponent>();
            m_grid = static_cast<CWindGrid*>(component->m_windGrids[0].get());
        }

        ~CWindyPlanet()
        {
            m_grid = nullptr;
            m_actor = nullptr;
            m_manager->removeAllActors();
            m_client->m_actorManager = nullptr;
            m_manager = nullptr;
            m_client->m_effectManager = nullptr;
            m_effects = nullptr;
            m_dustSystem = nullptr;
            m_world->m_application->m_camera = nullptr;
            m_world->m_application->m_planetManager = nullptr;
            m_client = nullptr;
            m_planetScene = nullptr;
            m_world.reset();
            for (const char* name : {"Effects.xml", "WindPlanet.xml", "WindPlanets.xml"})
            {
                std::remove((m_folder + "/" + name).c_str());
            }
            rmdir(m_folder.c_str());
            releaseNoiseImages();
        }

        CWindyPlanet(const CWindyPlanet&) = delete;
        CWindyPlanet& operator=(const CWindyPlanet&) = delete;

        std::string write(const std::string& name, const std::string& text) const
        {
            const std::string path = m_folder + "/" + name;
            std::ofstream(path) << text;
            return path;
        }

        std::string m_folder;
        std::unique_ptr<CTestWorld> m_world;
        CEntityManager m_planetEntities{1};
        CRefPtr<CScene> m_planetScene;
        CRefPtr<CClient> m_client;
        CRefPtr<CParticleSystem> m_dustSystem;
        CRefPtr<CClientEffectManager> m_effects;
        CRefPtr<CClientActorManager> m_manager;
        CRefPtr<CMyEntity> m_actor;
        CWindGrid* m_grid = nullptr;
    };
} // namespace

// One frame of the grid at 60 frames a second; argument 0: the camera holds still 25 above the ground, 1: it
// sways 10 units either way, so a slice of cells is replaced every few frames.
static void BM_WindGridFrame2197Cells(benchmark::State& state)
{
    CWindyPlanet planet;
    const bool swaying = state.range(0) != 0;
    double time = 0.0;
    planet.m_grid->update(SVec3DD(0.0, 125.0, 0.0), C_WIND_FRAME);
    for (auto _ : state)
    {
        time += C_WIND_FRAME;
        const double x = swaying ? 10.0 * std::sin(time) : 0.0;
        planet.m_grid->update(SVec3DD(x, 125.0, 0.0), C_WIND_FRAME);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(planet.m_grid->getCubeCount()));
    state.counters["cells"] = static_cast<double>(planet.m_grid->getCubeCount());
    state.counters["dust"] = static_cast<double>(planet.m_grid->m_dustCount);
}
BENCHMARK(BM_WindGridFrame2197Cells)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The wind at points spread through the grid's window; items are getWind calls.
static void BM_GetWind(benchmark::State& state)
{
    CWindyPlanet planet;
    std::int64_t i = 0;
    for (auto _ : state)
    {
        const SVec3DD at(static_cast<double>(i % 13) * 3.0 - 18.0, 106.0 + static_cast<double>((i / 13) % 13) * 3.0,
                         static_cast<double>((i / 169) % 13) * 3.0 - 18.0);
        benchmark::DoNotOptimize(planet.m_grid->getWind(at));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetWind)->Unit(benchmark::kNanosecond);
