// The HUD's once-a-frame indicator update: 4,096 active records moving by their interpolators, 8 planets, one
// viewing ship and its camera, over a HUD pipe on the Direct3D 11 stand-in. Argument: the threads the two per-slot
// passes run on (1: in order on this thread; 0: the pool, one per processor). Counter items_per_second: indicators
// updated per second; the pool's speed-up is the ratio of the two runs' figures.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Benchmarks/HUDBenchmarkClient.h"
#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Game/CGameSpawnManager.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/Benchmarks/DX11BenchmarkDevice.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IEngine/CApplication.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Patterns/CFuture.h"
#include "IKernel/System/CFileUtils.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPhysics/CPhysicsSpace.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CCamera.h"
#include "OrvaneBenchmarkPaths.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace IndicatorsUpdateBenchmark
{
    // Ids run from 0 to 4095, and the same constant scales the item count, so the figure reported
    // stays per indicator if this number changes.
    constexpr std::uint32_t C_INDICATORS = 4096;
    constexpr std::uint32_t C_PLANETS = 8;
    // A fixed step: every iteration moves the indicators on by the same 1/60 s, however long the
    // update itself took.
    constexpr float C_FRAME = 1.0f / 60.0f;

    // A client in game viewing ship 0 at the origin, the planets at ids 1 to 8 and every indicator slot in use,
    // each already fed two position updates so that its interpolator runs.
    struct SSky : HUDBenchmarkClient::SClientWorld
    {
        // The order matters: physics space and camera go into the application first, then the
        // actor classes load, then the pipe is built on the client, and only then are actors and
        // indicators made.
        SSky() : SClientWorld("IndicatorsUpdateBenchmark", 640.0f, 360.0f)
        {
            CRefPtr<CODEPhysics> physics = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(1.0f / 64.0f, 15.0f));
            m_application->m_physics = physics;
            m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
            m_application->m_camera = CRefPtr<CCamera>::adopt(new CCamera(CNameTag("IndicatorsCamera"), m_scene.get()));

            const std::string node = "<CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent>"
                                     "<PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/><Mass>1</Mass>"
                                     "</PhysicsBody></CBodyComponent>";
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete on disk before loadActorClasses reads it.
            std::ofstream(m_folder + "/Ship.xml")
                << "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>" << node << "</Ship>";
            std::ofstream(m_folder + "/Moon.xml") << "<Moon><CActorComponent><Indicator>Planet</Indicator>"
                                                     "</CActorComponent>"
                                                  << node << "<CPlanetComponent><Radius>300</Radius>"
                                                             "</CPlanetComponent></Moon>";
            // Ship is listed first and Moon second, matching the 0 and 1 passed to createActor
            // below.
            std::ofstream(m_folder + "/Actors.xml")
                << "<Actors><ActorType ClassName='Ship' ConfigFile='" << m_folder << "/Ship.xml'/>"
                << "<ActorType ClassName='Moon' ConfigFile='" << m_folder << "/Moon.xml'/></Actors>";
            if (!m_actors->loadActorClasses(CString((m_folder + "/Actors.xml").c_str())))
            {
                DX11BenchmarkDevice::failSetUp("IndicatorsUpdateBenchmark", "the actor classes do not load");
            }
            m_pipe = CRefPtr<CHUDPipe>::adopt(new CHUDPipe(m_client.get()));
            m_client->m_hudPipe = m_pipe;

            for (std::uint32_t id = 0; id <= C_PLANETS; ++id)
            {
                m_actorEntities.push_back(m_actors->createActor(id, id == 0 ? 0 : 1));
                CActorComponent* actorComp = *m_actorEntities.back()->getComponent<CActorComponent>();
                // 0.785398 is a quarter of pi, so the eight planets stand 45 degrees apart on a
                // circle of radius 3000 at height 200. Id 2 gives an angle of about 1.5708 and so
                // a position near (0, 200, 3000); id 8 completes the turn near (3000, 200, 0).
                const double angle = 0.785398 * id;
                actorComp->setPosition(id == 0 ? SVec3DD(0.0, 0.0, 0.0)
                                               : SVec3DD(3000.0 * std::cos(angle), 200.0, 3000.0 * std::sin(angle)),
                                       1);
                // The planets' 300 repeats the Radius written to Moon.xml; change the two
                // together.
                actorComp->m_boundingSize = id == 0 ? 1.0 : 300.0;
            }
            m_client->m_player->m_viewedActorID = 0;
            m_client->m_player->m_controlledActorID = 0;
            CIndicatorsManager& indicators = *m_pipe->getIndicators();
            std::uint32_t seed = 7;
            // A linear congruential generator on unsigned arithmetic, which wraps at 2^32 by
            // definition. Dropping the low 8 bits leaves 24, and dividing by 2^24 gives a value
            // from 0 up to but not including 1. The fixed seed makes the scene the same from run
            // to run of one build.
            const auto next = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return static_cast<double>(seed >> 8) / 16777216.0;
            };
            for (std::uint32_t id = 0; id < C_INDICATORS; ++id)
            {
                // x and z fall in -4000 to 4000 and y in -400 to 400, a flat slab centred on the
                // viewing ship.
                const SVec3DD position(next() * 8000.0 - 4000.0, next() * 800.0 - 400.0, next() * 8000.0 - 4000.0);
                // The cast truncates, so next() * 12.0 yields whole numbers from 0 to 11; a draw
                // of 0.5 gives 6.
                indicators.addIndicator(id, position, 0, static_cast<std::uint8_t>(next() * 12.0), 2, "Contact",
                                        static_cast<float>(next() * 20.0), 0);
                indicators.updatePosition(id, position);
                // The second update lies one unit along x from the first, so there is a change of
                // position to interpolate rather than a standstill.
                indicators.updatePosition(id, position + SVec3DD(1.0, 0.0, 0.0));
            }
        }

        // This body runs before the base class's destructor, so the pipe and the entities are let
        // go while the client and the actor manager they came from still exist. The client's
        // pointer to the pipe is cleared before the pipe's own reference is dropped.
        ~SSky()
        {
            m_client->m_hudPipe = nullptr;
            m_pipe = nullptr;
            m_actorEntities.clear();
        }

        CRefPtr<CHUDPipe> m_pipe;
        std::vector<CRefPtr<CMyEntity>> m_actorEntities;
    };
} // namespace IndicatorsUpdateBenchmark

static void BM_IndicatorsUpdate4096(benchmark::State& state)
{
    IndicatorsUpdateBenchmark::SSky sky;
    CIndicatorsManager& indicators = *sky.m_pipe->getIndicators();
    const auto threads = state.range(0) == 0 ? ParallelForDetail::processorCount()
                                             : static_cast<std::uint32_t>(state.range(0));
    // One update ahead of the loop keeps whatever work only the first call does out of the timing.
    indicators.updateOn(threads, IndicatorsUpdateBenchmark::C_FRAME);
    for (auto _ : state)
    {
        indicators.updateOn(threads, IndicatorsUpdateBenchmark::C_FRAME);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * IndicatorsUpdateBenchmark::C_INDICATORS);
    state.counters["threads"] = static_cast<double>(threads);
}
// Wall-clock time is needed because the pool's share of the work runs on other threads, which the
// calling thread's CPU time would not show.
BENCHMARK(BM_IndicatorsUpdate4096)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
