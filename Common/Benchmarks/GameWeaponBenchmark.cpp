// One weapon-manager step with 5,000 projectiles among 300 actors (box bodies, every fourth with a hit
// mesh), against a brute-force loop over every projectile-actor pair and against plain ODE: ray geoms
// against box geoms in a hash space with dSpaceCollide2. Then a game-model frame with real ship components:
// the actor manager's update over the 300 actors plus the weapon manager's step and update, against the
// same work in one sequential loop. Run under taskset -c 0, 0-1 and 0-3, this program's benchmarks alone
// (the entity-graph benchmark puts test procedures in the shared systems' declarations).
#include "Common/Actors/CBodyComponent.h"
#include "Common/CGameMeshCache.h"
#include "Common/Entities/CMyEntityManager.h"
#include "Common/Entities/CMyEntitySystem.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IPhysics/Mesh/CCollisionMesh.h"
#include "IPhysics/Mesh/CPhysicsManager.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    constexpr int C_ARMED_ACTORS = 300;
    constexpr int C_SHOTS = 5000;
    // Side of the cube that holds the actors and the shots' starting points.
    constexpr double C_FIELD = 120.0;
    // At 64 steps a second a shot covers 320 / 64 = 5 units a step.
    constexpr double C_SPEED = 320.0;

    // Keeps every projectile flying so that each measured step does the same work.
    class CBenchWeaponManager : public CGameWeaponManager
    {
    public:
        using CGameWeaponManager::CGameWeaponManager;
        std::int32_t onProjectileHit(std::uint32_t, std::uint32_t, std::int32_t, const SVec3DD&, const SVec3DF&,
                                     bool) override
        {
            // Atomic, so that hits reported from several threads at once are all counted. Relaxed
            // order is enough, since no other data is read on the strength of this number.
            m_hits.fetch_add(1, std::memory_order_relaxed);
            return 2;
        }
        std::atomic<std::uint64_t> m_hits{0};
    };

    // The start of one shot, kept so that reset() can put the projectile back and the ODE
    // benchmark can cast the same rays.
    struct SShot
    {
        SVec3DD position;
        SVec3DD velocity;
    };

    // 300 box actors on a jittered lattice and 5,000 shots in the same field.
    class CScene
    {
    public:
        CScene()
        {
            // The process ID in the name keeps two runs at the same time from writing over, or
            // removing, each other's files.
            m_folder = std::filesystem::temp_directory_path() /
                       ("weapon-bench-" + std::to_string(static_cast<unsigned>(::getpid())));
            std::filesystem::create_directories(m_folder);
            if (!CFileUtils::isInitialised())
            {
                CFileUtils::initialise();
            }
            m_world = std::make_unique<CTestWorld>(true);
            m_locations = std::make_unique<CResourceLocationManager>();
            m_physicsManager = std::make_unique<CPhysicsManager>();
            // Comes before the configuration files are loaded, since meshed.xml refers to a
            // CollisionMesh by name.
            CNameManager::registerTypeManager(CNameTag("CollisionMesh"), CPhysicsManager::getResourceCallbacks(),
                                              m_physicsManager.get());
            m_mesh = m_physicsManager->getCollisionMesh(CNameTag("Bench_Hit"));
            for (int corner = 0; corner < 8; ++corner)
            {
                // The three low bits of the corner number choose the signs of x, y and z: corner
                // 5, binary 101, is (1, -1, 1). The triangles below rely on this numbering.
                m_mesh->setVertex(CCollisionMesh::AppendIndex,
                                  SVec3DF((corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f,
                                          (corner & 4) ? 1.0f : -1.0f));
            }
            // Four triangles: corners 0 to 3 make the face at z = -1 and corners 4 to 7 the one at
            // z = 1.
            for (std::uint32_t index : {0u, 1u, 3u, 0u, 3u, 2u, 4u, 5u, 7u, 4u, 7u, 6u})
            {
                m_mesh->setIndex(CCollisionMesh::AppendIndex, index);
            }
            // Follows the vertices, as the bounds are worked out from them.
            m_mesh->computeBounds();
            m_world->makePhysics();
            const std::string actor = "<CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>";
            const std::string box = "<PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/></PhysicsBody>";
            const std::string ship = "<CEngineComponent/><CTurboBoostComponent/><CPropulsionComponent><LinearThrust "
                                     "X='10' Y='10' Z='10'/></CPropulsionComponent><CShieldComponent><ShieldPoints>50"
                                     "</ShieldPoints></CShieldComponent><CHullComponent/>";
            write("plain.xml", "<A>" + actor + "<CBodyComponent>" + box + "</CBodyComponent>" + ship + "</A>");
            write("meshed.xml", "<B>" + actor + "<CBodyComponent>" + box +
                                    "<HitMesh><CollisionMesh>Bench_Hit</CollisionMesh></HitMesh></CBodyComponent>" + ship +
                                    "</B>");
            // The order of the entries matters, because createActor below picks the class by
            // number: 0 is Plain and 1 is Meshed.
            write("list.xml", "<Actors><ActorType ClassName='Plain' ConfigFile='" + (m_folder / "plain.xml").string() +
                                  "'/><ActorType ClassName='Meshed' ConfigFile='" +
                                  (m_folder / "meshed.xml").string() + "'/></Actors>");
            m_world->m_manager->loadActorClasses(CString((m_folder / "list.xml").string().c_str()));
            m_world->m_game->m_meshCache =
                CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_world->m_game.get()));
            m_world->m_game->m_meshCache->preload("Server");
            // A life time of 1000 against the 1/64 that a step adds to the age, which reset() also
            // sets back to 0, so no shot ends by age during a measurement.
            write("weapons.xml", "<Weapons><Weapon><ID>Gun</ID><Shot><LifeTime>1000</LifeTime></Shot></Weapon></Weapons>");
            m_manager = CRefPtr<CBenchWeaponManager>::adopt(new CBenchWeaponManager(m_world->m_game.get()));
            m_manager->loadWeapons(CString((m_folder / "weapons.xml").string().c_str()));

            // A fixed seed, so that repeated runs of one build measure the same field.
            std::mt19937 random(7);
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            for (int i = 0; i < C_ARMED_ACTORS; ++i)
            {
                // A lattice of 7 x 7 x 7 cells, each 120 / 7 = 17.1 wide, filled along x, then y,
                // then z. Actor 100 falls in cell (2, 0, 2), at about (34.3, 0, 34.3) plus up to 4
                // on each axis. Six layers take 294 actors and the last six start a seventh.
                // Neighbours are at least 13.1 apart along the axis that separates them and a box
                // is at most 3 wide, so none overlap.
                const SVec3DD at((i % 7) * C_FIELD / 7 + unit(random) * 4, ((i / 7) % 7) * C_FIELD / 7 + unit(random) * 4,
                                 (i / 49) * C_FIELD / 7 + unit(random) * 4);
                const SVec3DD half(0.5 + unit(random), 0.5 + unit(random), 0.5 + unit(random));
                // Every fourth actor, 75 of the 300, is a Meshed one.
                m_actors.push_back(m_world->m_manager->createActor(static_cast<std::uint32_t>(i), i % 4 == 0 ? 1 : 0));
                CMyEntity* entity = m_actors.back().get();
                auto* body = static_cast<CTestPhysicsBody*>((*entity->getComponent<CBodyComponent>())->getBody());
                // Replaces the bounds of the body with random ones, with sides between 1 and 3.
                // This has to precede computeBounds on the actor component, and the same half
                // sizes go into m_boxes so that ODE tests equal boxes.
                body->setLocalBounds(SBox3DD(half.negated(), half));
                CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
                actorComp->computeBounds();
                actorComp->setPosition(at, 1);
                body->preStep();
                m_boxes.push_back({at, half});
            }
            for (int i = 0; i < C_SHOTS; ++i)
            {
                SVec3DD direction(unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5);
                direction.normalize();
                const SVec3DD at(unit(random) * C_FIELD, unit(random) * C_FIELD, unit(random) * C_FIELD);
                // Stored in firing order: reset() takes shot i to be projectile i of the manager,
                // so nothing else may be fired before or between these.
                m_shots.push_back({at, direction.scaled(C_SPEED)});
                m_manager->fireWeapon(-1, -1, at, SQuaternionF(), direction.scaled(C_SPEED), 0, 0);
            }
            m_world->m_application->m_physicsSpace->processRayCasts();

            // The systems in dependency order, for the sequential frame.
            CMyEntityManager& entities = m_world->m_manager->m_entityManager;
            // Run once with no time passing before the systems are collected and their entity
            // lists used.
            entities.update(0.0f);
            std::vector<CMyEntitySystem*> systems;
            for (unsigned int i = 0; i < entities.m_systems.getSize(); ++i)
            {
                if (CMyEntitySystem* system = entities.m_systems[i].get())
                {
                    systems.push_back(system);
                }
            }
            // Repeats until every system has its place, so a circle of dependencies would keep it
            // from ending.
            while (m_ordered.size() < systems.size())
            {
                for (CMyEntitySystem* system : systems)
                {
                    bool ready = std::find(m_ordered.begin(), m_ordered.end(), system) == m_ordered.end();
                    for (std::uint64_t d = 0; ready && d < system->m_dependencies.getSize(); ++d)
                    {
                        // A dependency is met when a system of that name is placed, or when no
                        // system here has that name. Without the second case one absent name would
                        // hold its system back for good and the outer loop would never finish.
                        ready = std::any_of(m_ordered.begin(), m_ordered.end(), [&](CMyEntitySystem* placed) {
                            return placed->m_nameTag == system->m_dependencies[d];
                        }) || std::none_of(systems.begin(), systems.end(), [&](CMyEntitySystem* other) {
                            return other->m_nameTag == system->m_dependencies[d];
                        });
                    }
                    if (ready)
                    {
                        m_ordered.push_back(system);
                    }
                }
            }
        }

        ~CScene()
        {
            // References are dropped before the things they lead to: projectiles and actors first,
            // then the mesh cache and the mesh, then the world, and only after that the physics
            // manager that supplied the mesh. The folder goes last.
            m_manager->clear();
            m_manager = nullptr;
            m_actors.clear();
            m_world->m_manager->removeAllActors();
            m_world->m_game->m_meshCache = nullptr;
            m_mesh = nullptr;
            m_world.reset();
            m_physicsManager.reset();
            m_locations.reset();
            std::filesystem::remove_all(m_folder);
        }

        // Every shot back at its start, untested.
        void reset()
        {
            for (int i = 0; i < C_SHOTS; ++i)
            {
                CGameProjectile* projectile = m_manager->m_projectiles[static_cast<unsigned int>(i)].get();
                projectile->setPositions(m_shots[i].position, m_shots[i].position, m_shots[i].position);
                // One step ahead of the start, 5 units along the flight. The next move carries on
                // from here, which is why the ODE rays start at this point too.
                projectile->m_currentPosition = m_shots[i].position + m_shots[i].velocity.scaled(1.0 / 64.0);
                // Cleared along with the age, so that a hit or the time flown in one iteration
                // does not change the work of the next.
                projectile->m_hit = false;
                projectile->m_age = 0.0f;
            }
        }

        void write(const std::string& name, const std::string& text) const
        {
            // The temporary stream is closed at the end of the statement, so the text is on file
            // before a loader opens it.
            std::ofstream(m_folder / name) << text;
        }

        struct SBox
        {
            SVec3DD centre;
            SVec3DD half;
        };

        std::filesystem::path m_folder;
        std::unique_ptr<CResourceLocationManager> m_locations;
        std::unique_ptr<CPhysicsManager> m_physicsManager;
        std::unique_ptr<CTestWorld> m_world;
        CRefPtr<CCollisionMesh> m_mesh;
        CRefPtr<CBenchWeaponManager> m_manager;
        std::vector<CRefPtr<CMyEntity>> m_actors;
        std::vector<SShot> m_shots;
        std::vector<SBox> m_boxes;
        // In dependency order. Plain pointers into the world's entity manager, so they are valid
        // only as long as m_world is.
        std::vector<CMyEntitySystem*> m_ordered;
    };

    // Built by the first benchmark that asks for it, ahead of its timed loop, then shared by the
    // others and destroyed at program exit.
    CScene& scene()
    {
        static CScene instance;
        return instance;
    }

    void BM_WeaponStepGrid(benchmark::State& state)
    {
        CScene& s = scene();
        for (auto _ : state)
        {
            // The clock stands still while 5,000 projectiles are put back, so only the step itself
            // is measured.
            state.PauseTiming();
            s.reset();
            state.ResumeTiming();
            s.m_manager->step(1.0f / 64.0f, 0, -1);
        }
        state.counters["hits/step"] = benchmark::Counter(static_cast<double>(s.m_manager->m_hits.exchange(0)) /
                                                         static_cast<double>(state.iterations()));
    }

    // The same narrow phase for every projectile-actor pair, in one loop.
    void BM_WeaponStepBruteForce(benchmark::State& state)
    {
        CScene& s = scene();
        for (auto _ : state)
        {
            state.PauseTiming();
            s.reset();
            state.ResumeTiming();
            for (int p = 0; p < C_SHOTS; ++p)
            {
                CGameProjectile* projectile = s.m_manager->m_projectiles[static_cast<unsigned int>(p)].get();
                // Moves first, because the path box and the ray below span the stretch flown in
                // this step, from the previous to the current position.
                projectile->move(1.0f / 64.0f);
                SBox3DD path;
                path.extend(projectile->m_previousPosition);
                path.extend(projectile->m_currentPosition);
                SRay3DD ray;
                ray.origin = projectile->m_previousPosition;
                ray.direction = projectile->m_velocity.normalized();
                // The direction is a unit vector, so the reach of the ray has to be passed on
                // separately.
                const double length = projectile->m_previousPosition.distance(projectile->m_currentPosition);
                // No grid narrows the choice: 5,000 x 300 = 1,500,000 calls an iteration.
                for (int a = 0; a < C_ARMED_ACTORS; ++a)
                {
                    s.m_manager->hitTestActor(static_cast<std::uint32_t>(p), path, ray, length,
                                              static_cast<std::uint32_t>(a));
                }
            }
        }
        state.counters["hits/step"] = benchmark::Counter(static_cast<double>(s.m_manager->m_hits.exchange(0)) /
                                                         static_cast<double>(state.iterations()));
    }

    struct SODECount
    {
        std::uint64_t contacts = 0;
    };

    void nearCallback(void* data, dGeomID a, dGeomID b)
    {
        dContactGeom contact;
        // Asks for one contact at most, so a ray and a box that meet count once, however often the
        // ray crosses the surface.
        if (dCollide(a, b, 1, &contact, sizeof(dContactGeom)) > 0)
        {
            ++static_cast<SODECount*>(data)->contacts;
        }
    }

    // Plain ODE: the step's ray per projectile against the actors' boxes through its hash space.
    void BM_WeaponStepODEHashSpace(benchmark::State& state)
    {
        CScene& s = scene();
        dInitODE2(0);
        dSpaceID boxes = dHashSpaceCreate(nullptr);
        dSpaceID rays = dHashSpaceCreate(nullptr);
        // Cell sizes from 2^-1 = 0.5 to 2^3 = 8, which covers the boxes with sides of 1 to 3 and
        // the rays of length 5.
        dHashSpaceSetLevels(boxes, -1, 3);
        dHashSpaceSetLevels(rays, -1, 3);
        for (const CScene::SBox& box : s.m_boxes)
        {
            // ODE takes full side lengths, so the half sizes are doubled.
            dGeomID geom = dCreateBox(boxes, box.half.x * 2, box.half.y * 2, box.half.z * 2);
            dGeomSetPosition(geom, box.centre.x, box.centre.y, box.centre.z);
        }
        std::vector<dGeomID> rayGeoms;
        const double length = C_SPEED / 64.0;
        for (int p = 0; p < C_SHOTS; ++p)
        {
            // The ray geoms are made once, outside the timing; an iteration only moves them.
            rayGeoms.push_back(dCreateRay(rays, length));
        }
        SODECount count;
        for (auto _ : state)
        {
            for (int p = 0; p < C_SHOTS; ++p)
            {
                const SShot& shot = s.m_shots[p];
                // The velocity has length C_SPEED, so the division leaves a unit vector.
                const SVec3DD direction = shot.velocity / C_SPEED;
                const SVec3DD from = shot.position + shot.velocity.scaled(1.0 / 64.0);
                dGeomRaySet(rayGeoms[p], from.x, from.y, from.z, direction.x, direction.y, direction.z);
            }
            // Tests the geoms of one space against those of the other, so rays are not paired with
            // rays nor boxes with boxes. A space is itself a geom in ODE, hence the casts.
            dSpaceCollide2(reinterpret_cast<dGeomID>(rays), reinterpret_cast<dGeomID>(boxes), &count, &nearCallback);
        }
        state.counters["hits/step"] =
            benchmark::Counter(static_cast<double>(count.contacts) / static_cast<double>(state.iterations()));
        // Destroying a space also destroys the geoms in it, so they need no calls of their own;
        // both must be gone before ODE is closed.
        dSpaceDestroy(rays);
        dSpaceDestroy(boxes);
        dCloseODE();
    }
} // namespace

namespace
{
    // Both frame benchmarks take one weapon step of C_STEP per frame of C_FRAME, so the two
    // lengths differ slightly but the work per iteration is fixed.
    constexpr float C_FRAME = 1.0f / 60.0f;
    constexpr float C_STEP = 1.0f / 64.0f;

    void BM_GameFrameJobs(benchmark::State& state)
    {
        CScene& s = scene();
        for (auto _ : state)
        {
            state.PauseTiming();
            s.reset();
            state.ResumeTiming();
            // Actors first, then the weapon step, then the weapon update; the sequential version
            // has to keep this order for the two times to be comparable.
            s.m_world->m_manager->update(C_FRAME);
            s.m_manager->step(C_STEP, 0, -1);
            s.m_manager->update(C_FRAME);
        }
    }

    // The same procedures, passes and grid tests, one after another on the calling thread.
    void BM_GameFrameSequential(benchmark::State& state)
    {
        CScene& s = scene();
        CGameWeaponManager& weapons = *s.m_manager;
        for (auto _ : state)
        {
            state.PauseTiming();
            s.reset();
            state.ResumeTiming();
            // m_ordered puts a system after those it depends on, so running each list to its end
            // before the next gives the order the job graph has to respect.
            for (CMyEntitySystem* system : s.m_ordered)
            {
                for (std::uint64_t i = 0; i < system->m_entities.getSize(); ++i)
                {
                    if (CMyEntity* entity = system->m_entities[i].get())
                    {
                        system->m_proc(C_FRAME, entity);
                    }
                }
            }
            s.m_world->m_manager->m_propertyManager->ramp(C_FRAME);
            const auto count = static_cast<unsigned int>(weapons.m_projectiles.getSize());
            // All projectiles are moved in a pass of their own before the grid is built and the
            // first hit test is made.
            for (unsigned int id = 0; id < count; ++id)
            {
                CGameProjectile* projectile = weapons.m_projectiles[id].get();
                projectile->m_age += C_STEP;
                projectile->move(C_STEP);
            }
            // The grid has to exist for as long as hitTestProjectile is called, so it is built
            // just before that loop and released right after it.
            weapons.buildHitTestGrid();
            for (unsigned int id = 0; id < count; ++id)
            {
                weapons.hitTestProjectile(id);
            }
            weapons.releaseHitTestGrid();
            // Read once, so all projectiles are interpolated to the same moment between steps.
            const float fraction = s.m_world->m_application->m_physics->getInterpolation();
            for (unsigned int id = 0; id < count; ++id)
            {
                weapons.m_projectiles[id]->interpolate(fraction);
            }
        }
        std::uint64_t calls = 0;
        for (CMyEntitySystem* system : s.m_ordered)
        {
            // The calls of a single frame, not summed over the iterations, so the measured time
            // can be divided by it directly.
            calls += system->m_entities.getSize();
        }
        state.counters["procedure calls"] = static_cast<double>(calls);
    }
} // namespace

// Real time, as the job version may work on several threads; the sequential one uses the same
// clock so that the figures compare.
BENCHMARK(BM_GameFrameJobs)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_GameFrameSequential)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WeaponStepGrid)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WeaponStepBruteForce)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WeaponStepODEHashSpace)->Unit(benchmark::kMicrosecond)->UseRealTime();
