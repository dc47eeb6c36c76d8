// One frame of the shared systems' graph over 300 actors and one system over 3,796 projectiles,
// against the same procedures in a plain loop in dependency order and in a oneTBB flow graph with
// the same edges and a parallel_for per system. Run under taskset -c 0, 0-1 and 0-3.
#include "Common/Entities/CMyEntityComponent.h"
#include "Common/Entities/CMyEntityManager.h"

#include <benchmark/benchmark.h>
#include <tbb/flow_graph.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    constexpr int C_ACTORS = 300;
    // With the actors, every row of the component table (4,096 entities): those beyond it get no component.
    constexpr int C_PROJECTILES = 3796;
    // How many declarations get a test procedure. With 300 actors that makes 11 x 300 = 3,300
    // procedure calls a frame, next to the 3,796 for the projectiles.
    constexpr int C_SHARED = 11;

    // N serves only to make distinct types, so that each shared system has a component type ID and
    // data of its own.
    template <int N> struct CBenchComponent : CMyEntityComponent
    {
        float m_state[4] = {1.0f, 0.5f, 0.25f, 0.125f};
    };
    struct CProjectileComponent : CMyEntityComponent
    {
        float m_position[3] = {0.0f, 0.0f, 0.0f};
        float m_velocity[3] = {10.0f, 2.0f, -3.0f};
    };

    // Fixed maths per actor and system: a few dozen transcendental steps on the component.
    template <int N> void actorProc(float dt, CMyEntity* entity)
    {
        CBenchComponent<N>* comp = *entity->getComponent<CBenchComponent<N>>();
        float* s = comp->m_state;
        for (int i = 0; i < 48; ++i)
        {
            // Each step reads two values that other steps wrote, so the 48 steps form a chain and
            // cannot be skipped or reordered. The mask wraps the index: i = 3 writes s[3] from
            // s[0] and s[1]. The result stays within 0.75 either way, so the state cannot run off
            // over many frames.
            s[i & 3] = std::sin(s[(i + 1) & 3] * 0.9f + dt) * 0.5f + std::cos(s[(i + 2) & 3]) * 0.25f;
        }
    }

    void projectileProc(float dt, CMyEntity* entity)
    {
        CProjectileComponent* p = *entity->getComponent<CProjectileComponent>();
        for (int i = 0; i < 4; ++i)
        {
            for (int k = 0; k < 3; ++k)
            {
                p->m_velocity[k] *= 0.999f;
                // Uses the velocity just damped in the line above, so the four substeps depend on
                // each other.
                p->m_position[k] += p->m_velocity[k] * dt;
            }
        }
        p->m_velocity[1] -= 9.81f * dt;
    }

    // Overwrites the procedure and access of the first C_SHARED declarations and leaves their
    // names and dependencies alone, so the graph keeps its shape. The sequence must be C_SHARED
    // long, as the loop indexes both arrays up to that count, and the declarations must hold at
    // least as many entries.
    template <int... I> void setShared(CArray<CMyEntitySystemDeclaration>& declarations, std::integer_sequence<int, I...>)
    {
        TEntitySystemProc procs[] = {actorProc<I>...};
        std::uint32_t types[] = {getComponentTypeID<CBenchComponent<I>>()...};
        for (int i = 0; i < C_SHARED; ++i)
        {
            declarations[static_cast<std::uint64_t>(i)].m_proc = procs[i];
            declarations[static_cast<std::uint64_t>(i)].m_access = SEntityComponentAccess({types[i]}, {});
        }
    }

    template <int... I> void addActorComponents(CMyEntityManager& manager, CMyEntity& entity, std::integer_sequence<int, I...>)
    {
        // The component gets its manager and type before it joins the entity; release() then gives
        // up the reference held since new.
        auto add = [&](CMyEntityComponent* comp, std::uint32_t type) {
            comp->setEntityManager(&manager, type);
            entity.addComponent(comp);
            comp->release();
        };
        (add(new CBenchComponent<I>(), getComponentTypeID<CBenchComponent<I>>()), ...);
    }

    // The world the three contenders share: the manager with the shared declarations given test
    // procedures and components, a projectile system, and the entities.
    struct SWorld
    {
        SWorld()
        {
            CArray<CMyEntitySystemDeclaration>& declarations = getEntitySystemDeclarations();
            setShared(declarations, std::make_integer_sequence<int, C_SHARED>());
            // The temporary is dropped at once: only what its constructor does counts. It comes
            // before the manager is created, as do the changes made by setShared.
            CMyEntitySystemDeclaration("updateProjectiles", SEntityComponentAccess({getComponentTypeID<CProjectileComponent>()}, {}),
                                       {}, projectileProc, PerProcessor, 0);
            manager = CRefPtr<CMyEntityManager>::adopt(new CMyEntityManager());
            for (int i = 0; i < C_ACTORS; ++i)
            {
                entities.push_back(manager->createEntity());
                addActorComponents(*manager, *entities.back(), std::make_integer_sequence<int, C_SHARED>());
            }
            for (int i = 0; i < C_PROJECTILES; ++i)
            {
                entities.push_back(manager->createEntity());
                auto* comp = new CProjectileComponent();
                comp->setEntityManager(manager.get(), getComponentTypeID<CProjectileComponent>());
                entities.back()->addComponent(comp);
                comp->release();
            }
            // Runs before the system lists are read below, with a dt of 0 so that no time passes.
            manager->update(0.0f);

            // Dependency order for the loop: every system after the ones it names.
            std::map<std::uint32_t, CMyEntitySystem*> byName;
            for (unsigned int i = 0; i < manager->m_systems.getSize(); ++i)
            {
                systems.push_back(manager->m_systems[i].get());
                byName[systems.back()->m_nameTag.getID()] = systems.back();
            }
            std::map<CMyEntitySystem*, bool> placed;
            // Goes over the systems until all are placed; a pass takes those whose dependencies
            // are placed already, including earlier in the same pass. It ends only if every named
            // dependency is among the systems and none depend on each other in a circle.
            while (ordered.size() < systems.size())
            {
                for (CMyEntitySystem* system : systems)
                {
                    bool ready = !placed[system];
                    for (std::uint64_t d = 0; d < system->m_dependencies.getSize(); ++d)
                    {
                        ready = ready && placed[byName[system->m_dependencies[d].getID()]];
                    }
                    if (ready)
                    {
                        placed[system] = true;
                        ordered.push_back(system);
                    }
                }
            }

            for (CMyEntitySystem* system : systems)
            {
                nodes[system] = std::make_unique<tbb::flow::continue_node<tbb::flow::continue_msg>>(
                    graph, [system](const tbb::flow::continue_msg&) {
                        // parallel_for returns when the whole list is done, so the node sends its
                        // message on, and the dependent systems start, only after the last entity.
                        const auto& list = system->m_entities;
                        tbb::parallel_for(std::uint64_t(0), list.getSize(),
                                          [&](std::uint64_t i) { system->m_proc(C_DT, list[i].get()); });
                    });
            }
            for (CMyEntitySystem* system : systems)
            {
                // A continue_node fires once it has heard from all its predecessors. A system
                // without dependencies has none, so it needs an edge from start to run at all.
                if (system->m_dependencies.isEmpty())
                {
                    tbb::flow::make_edge(start, *nodes[system]);
                }
                for (std::uint64_t d = 0; d < system->m_dependencies.getSize(); ++d)
                {
                    tbb::flow::make_edge(*nodes[byName[system->m_dependencies[d].getID()]], *nodes[system]);
                }
            }
        }

        static constexpr float C_DT = 1.0f / 60.0f;
        CRefPtr<CMyEntityManager> manager;
        std::vector<CRefPtr<CMyEntity>> entities;
        std::vector<CMyEntitySystem*> systems;
        std::vector<CMyEntitySystem*> ordered;
        // Declared before start and nodes, which are both built on it and have to be destroyed
        // before it.
        tbb::flow::graph graph;
        tbb::flow::broadcast_node<tbb::flow::continue_msg> start{graph};
        std::map<CMyEntitySystem*, std::unique_ptr<tbb::flow::continue_node<tbb::flow::continue_msg>>> nodes;
    };

    // Built on the first call and never deleted, so the benchmarks share one world, whose
    // component state carries over from one to the next, and nothing is torn down at exit.
    SWorld& world()
    {
        static SWorld* w = new SWorld();
        return *w;
    }

    void BM_EntityGraphFrame(benchmark::State& state)
    {
        SWorld& w = world();
        for (auto _ : state)
        {
            w.manager->update(SWorld::C_DT);
        }
    }
    // Wall time, because the work may be spread over other threads whose CPU time the calling
    // thread's clock would miss.
    BENCHMARK(BM_EntityGraphFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

    void BM_SequentialLoopFrame(benchmark::State& state)
    {
        SWorld& w = world();
        for (auto _ : state)
        {
            for (CMyEntitySystem* system : w.ordered)
            {
                const auto& list = system->m_entities;
                for (std::uint64_t i = 0; i < list.getSize(); ++i)
                {
                    system->m_proc(SWorld::C_DT, list[i].get());
                }
            }
        }
    }
    BENCHMARK(BM_SequentialLoopFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

    void BM_TbbFlowGraphFrame(benchmark::State& state)
    {
        SWorld& w = world();
        for (auto _ : state)
        {
            // One message to start sets off the whole graph. The wait keeps frames from
            // overlapping and puts all of the work inside the measured time.
            w.start.try_put(tbb::flow::continue_msg());
            w.graph.wait_for_all();
        }
    }
    BENCHMARK(BM_TbbFlowGraphFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
}
