// 5,000 shots fired near a terrestrial planet with terrain: their terrain rays served through the projectile
// ray-cast queue (at most half the processors at once, nearest the camera first), against the same rays cast
// one after another on the calling thread and through a oneTBB parallel_for. Run it under taskset -c 0-1 and
// 0-3 to compare. The counter "rays" is rays a second; "hits" the shots the terrain stops.
#include "Client/CClient.h"
#include "Client/Game/CClientProjectile.h"
#include "Client/Game/CClientProjectileRaycastQueue.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IKernel/System/CFileUtils.h"
#include "IPlanet/Planets/CPlanetManager.h"

#include <benchmark/benchmark.h>
#include <tbb/parallel_for.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr int C_SHOTS = 5000;
    // Has to agree with the Radius in Planet.xml below, because the shots' starting points are
    // worked out from this constant.
    constexpr double C_PLANET_RADIUS = 100.0;

    // A terrestrial planet of radius 100 with its ground at the origin, the client's player viewing it, and
    // 5,000 shots between 5 and 40 above the ground, three in four flying at the planet.
    class CPlanetShots
    {
    public:
        // The planet scene already exists here through its member initialiser, so the planet
        // manager can be built on it. The manager has to be in the application before the planet
        // actor is created, and the weapon manager and queue come after the client they depend on.
        CPlanetShots()
        {
            if (!CFileUtils::isInitialised())
            {
                CFileUtils::initialise();
            }
            // The noise data belongs to the whole process: whatever is there is released first,
            // then tables and image are made anew before the planet is created.
            releaseNoiseImages();
            initNoiseTables();
            initRandomNoiseImage();
            char folder[] = "/tmp/orvane-raycast-bench-XXXXXX";
            m_folder = mkdtemp(folder);
            m_world = std::make_unique<CTestWorld>();
            m_world->m_application->m_planetManager =
                CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_planetScene.get(), nullptr, true));
            std::ofstream(m_folder + "/Planet.xml")
                << "<Planet><CActorComponent><Indicator>Planet</Indicator></CActorComponent><CPlanetComponent>"
                   "<Type>Terrestrial</Type><Radius>100</Radius><Ground State='true'/></CPlanetComponent></Planet>";
            std::ofstream(m_folder + "/ActorsList.xml")
                << "<Actors><ActorType ClassName='Planet' ConfigFile='" + m_folder + "/Planet.xml'/></Actors>";
            m_world->m_manager->loadActorClasses(CString((m_folder + "/ActorsList.xml").c_str()));
            m_planet = m_world->m_manager->createActor(0, 0);

            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), (m_folder + "/none.xml").c_str()));
            m_client->m_application = m_world->m_application.get();
            m_client->m_actorManager = m_world->m_manager.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            // The same id 0 that the planet was created with above.
            m_client->m_player->m_viewedPlanetID = 0;
            m_manager = CRefPtr<CGameWeaponManager>::adopt(new CGameWeaponManager(m_client.get()));
            m_queue = CRefPtr<CClientProjectileRaycastQueue>::adopt(new CClientProjectileRaycastQueue(m_manager.get()));

            // The fixed seed gives each run of one build the same shots, so the hits of the three
            // benchmarks can be compared.
            std::mt19937 random(17);
            std::uniform_real_distribution<double> unit(-1.0, 1.0);
            std::uniform_real_distribution<double> altitude(5.0, 40.0);
            for (int i = 0; i < C_SHOTS; ++i)
            {
                SVec3DD up(unit(random), unit(random), unit(random));
                up = up.normalized();
                // The distance from the origin lies between 115 and 150: the radius of 100, the
                // fixed 10, and 5 to 40 from the draw.
                const SVec3DD at = up.scaled(C_PLANET_RADIUS + 10.0 + altitude(random));
                SVec3DD direction(unit(random), unit(random), unit(random));
                direction = direction.normalized();
                // Shots 0, 4, 8 and so on, 1,250 in all, keep their random direction; the other
                // 3,750 are turned towards the planet.
                if (i % 4 != 0)
                {
                    // Halving the random unit vector before subtracting up leaves at least 0.5 of
                    // downward pull, so the result points down and cannot have zero length. A
                    // direction equal to up becomes -0.5 up, which is straight down; a level one
                    // ends about 63 degrees below the horizontal.
                    direction = (direction.scaled(0.5) - up).normalized();
                }
                auto shot = CRefPtr<CClientProjectile>::adopt(new CClientProjectile(m_manager.get(), static_cast<std::uint32_t>(i)));
                shot->m_velocity = direction.scaled(40.0);
                // The third position is one tick of 1/64 s ahead, which at speed 40 is 0.625
                // units.
                shot->setPositions(at, at, at + shot->m_velocity.scaled(1.0 / 64.0));
                // Two seconds at speed 40 make 80 units of flight.
                shot->m_lifeTime = 2.0f;
                m_shots.push_back(shot);
            }
        }

        // Shots go first, then the queue and the weapon manager they were built on, then the
        // client. The planet's reference is dropped before the actors are removed, and the planet
        // manager is cleared before the world goes. The noise images are released only once the
        // world is gone.
        ~CPlanetShots()
        {
            m_shots.clear();
            m_queue = nullptr;
            m_manager = nullptr;
            m_client->m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_planet = nullptr;
            m_world->m_manager->removeAllActors();
            m_world->m_application->m_planetManager = nullptr;
            m_world.reset();
            releaseNoiseImages();
            std::remove((m_folder + "/Planet.xml").c_str());
            std::remove((m_folder + "/ActorsList.xml").c_str());
            rmdir(m_folder.c_str());
        }

        CPlanetShots(const CPlanetShots&) = delete;
        CPlanetShots& operator=(const CPlanetShots&) = delete;

        // The shots are shared by all three benchmarks and keep their last impact time, so without
        // this reset a run would still count the hits of the one before it.
        void forgetImpacts()
        {
            for (const CRefPtr<CClientProjectile>& shot : m_shots)
            {
                shot->m_impactTime = C_PROJECTILE_NO_IMPACT;
            }
        }

        // Counts the shots whose impact time has dropped below the no-impact value. Call it only
        // when no rays are still being cast, since the casts are what change those times.
        std::int64_t hits() const
        {
            std::int64_t count = 0;
            for (const CRefPtr<CClientProjectile>& shot : m_shots)
            {
                count += shot->m_impactTime < C_PROJECTILE_NO_IMPACT ? 1 : 0;
            }
            return count;
        }

        std::string m_folder;
        std::unique_ptr<CTestWorld> m_world;
        // Declared before the scene, whose initialiser takes its address; members are destroyed in
        // reverse, so the scene also goes first.
        CEntityManager m_planetEntities{1};
        CRefPtr<CScene> m_planetScene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &m_planetEntities));
        CRefPtr<CMyEntity> m_planet;
        CRefPtr<CClient> m_client;
        CRefPtr<CGameWeaponManager> m_manager;
        CRefPtr<CClientProjectileRaycastQueue> m_queue;
        std::vector<CRefPtr<CClientProjectile>> m_shots;
    };

    // Built on the first call and kept until the process exits. The library may enter a benchmark
    // function several times to settle its iteration count, and this spares building the planet
    // again each time. The callers fetch it before their timed loops.
    CPlanetShots& shots()
    {
        static CPlanetShots s_shots;
        return s_shots;
    }

    void report(benchmark::State& state, const CPlanetShots& world)
    {
        // This kind of counter is multiplied by the iterations and divided by the time: 10
        // iterations in 0.5 s give 100,000 rays a second.
        state.counters["rays"] = benchmark::Counter(C_SHOTS, benchmark::Counter::kIsIterationInvariantRate);
        // A plain figure and not a rate: the hits left by the last iteration, because each one
        // starts by forgetting the impacts.
        state.counters["hits"] = static_cast<double>(world.hits());
    }

    void BM_RaycastQueue(benchmark::State& state)
    {
        CPlanetShots& world = shots();
        state.counters["jobs"] = world.m_queue->getJobLimit();
        for (auto _ : state)
        {
            world.forgetImpacts();
            for (const CRefPtr<CClientProjectile>& shot : world.m_shots)
            {
                world.m_queue->enqueue(shot);
            }
            // enqueue() does not wait for the result, so the iteration has to poll until no task
            // is active; otherwise the time would cover little more than the queueing. Yielding
            // lets other threads use this processor meanwhile.
            while (world.m_queue->getActiveTaskCount() != 0)
            {
                std::this_thread::yield();
            }
            // Comes after the wait and inside the timing, before the next iteration queues the
            // same shots again.
            world.m_queue->releaseDone();
        }
        report(state, world);
    }

    void BM_RaycastSerial(benchmark::State& state)
    {
        CPlanetShots& world = shots();
        for (auto _ : state)
        {
            world.forgetImpacts();
            for (const CRefPtr<CClientProjectile>& shot : world.m_shots)
            {
                // Calls the cast directly, past enqueue() and its job limit, so this is the cost
                // of the rays alone on one thread.
                world.m_queue->raycastPlanet(shot.get());
            }
        }
        report(state, world);
    }

    void BM_RaycastTBBParallelFor(benchmark::State& state)
    {
        CPlanetShots& world = shots();
        for (auto _ : state)
        {
            world.forgetImpacts();
            // The range is half open, 0 to 4999, and each index works on its own shot.
            // parallel_for returns only when all of them are done, so no waiting loop is needed
            // here.
            tbb::parallel_for(0, C_SHOTS, [&world](int i) { world.m_queue->raycastPlanet(world.m_shots[i].get()); });
        }
        report(state, world);
    }
} // namespace

// All three report wall-clock time: the queue and oneTBB work on other threads, which the calling
// thread's CPU time would miss, and the serial run needs the same clock to be comparable.
BENCHMARK(BM_RaycastQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RaycastSerial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RaycastTBBParallelFor)->Unit(benchmark::kMillisecond)->UseRealTime();
