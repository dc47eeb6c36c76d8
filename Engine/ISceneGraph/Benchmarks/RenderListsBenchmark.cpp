// Light collection and forward sorting of one camera's frame over 4,096 point lights, all in view or half of
// them behind the camera, against a brute-force loop that classifies every light's sphere against the view
// and computes its importance (the floor of any collection). lights_per_second counts the lights each frame
// considers: every light of the scene for the collection and the floor, the visible lights once per object
// for the sorter. allocations_per_frame counts the thread's heap blocks (malloc, realloc, aligned
// allocations) in frames after the first.
#include "IKernel/Benchmarks/AllocationCounter.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/Maths/3D/CFrustum.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IRenderer/3DRenderer/CRenderMesh.h"
#include "IRenderer/3DRenderer/CRenderMeshInstance.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterial.h"
#include "IRenderer/3DRenderer/Materials/CCompiledMaterialInstance.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/CPointLight.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Pipes/CRenderLists.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace Orvane::Engine::RenderListsBenchmarkWorld
{
    using AllocationCounter::t_allocations;

    constexpr int LightCount = 4096;
    constexpr int ObjectCount = 1000;

    struct SWorld
    {
        explicit SWorld(bool halfBehind)
        {
            CNameManager::install();
            camera = scene->getResourceManager()->createPerspectiveCamera(CNameTag());
            camera->setFarPlane(10000.0f);
            scene->setCamera(camera.get());
            octree = scene->getResourceManager()->createOctree(
                CNameTag(), 16, SBox3DF(SVec3DF(-400.0f, -400.0f, -400.0f), SVec3DF(400.0f, 400.0f, 400.0f)), 0.01);
            scene->getRootNode()->addChild(octree.get());
            std::mt19937 random(17);
            std::uniform_real_distribution<double> depth(20.0, 200.0);
            std::uniform_real_distribution<double> across(-0.8, 0.8);
            for (int i = 0; i < LightCount; ++i)
            {
                CRefPtr<CPointLight> light = scene->getResourceManager()->createPointLight();
                light->setRange(20000.0);
                light->setIntensity(1e9);
                const double z = depth(random);
                // Behind the camera, out of view.
                const double side = halfBehind && i % 2 == 1 ? -1.0 : 1.0;
                light->setPosition(SVec3DD(across(random) * z, across(random) * z, side * z));
                octree->addChild(light.get());
                lights.push_back(light);
            }
            auto compiled = CRefPtr<CCompiledMaterial>::adopt(new CCompiledMaterial(CNameTag("BenchPaint"), nullptr));
            instance = CRefPtr<CCompiledMaterialInstance>::adopt(new CCompiledMaterialInstance(CNameTag(), compiled.get()));
            auto mesh = CRefPtr<CRenderMesh>::adopt(new CRenderMesh(CNameTag(), nullptr, nullptr,
                                                                    SBox3DD(SVec3DD(-1.0), SVec3DD(1.0)),
                                                                    SSphere3DD(SVec3DD(), 1.0), 0, 0));
            leaf = CRefPtr<CRenderMeshInstance>::adopt(new CRenderMeshInstance(CNameTag(), nullptr, mesh.get()));
            leaf->setMaterialInstance(instance.get());
            for (int i = 0; i < ObjectCount; ++i)
            {
                CRefPtr<CObject> object = scene->getResourceManager()->createObject(leaf.get(), CNameTag());
                const double z = depth(random);
                object->setPosition(SVec3DD(across(random) * z, across(random) * z, z));
                objects.push_back(object);
            }
            scene->update(0.016f);
        }

        CEntityManager entities{1};
        CRefPtr<CScene> scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, &entities));
        CRefPtr<CPerspectiveCamera> camera;
        CRefPtr<COctree> octree;
        std::vector<CRefPtr<CPointLight>> lights;
        CRefPtr<CCompiledMaterialInstance> instance;
        CRefPtr<CRenderMeshInstance> leaf;
        std::vector<CRefPtr<CObject>> objects;
        CRenderLists lists;
    };

    // One world per arrangement, built at its first use and kept for the program's life.
    SWorld& world(bool halfBehind)
    {
        static SWorld* worlds[2] = {};
        SWorld*& instance = worlds[halfBehind ? 1 : 0];
        if (instance == nullptr)
        {
            instance = new SWorld(halfBehind);
        }
        return *instance;
    }

    // Runs frame() once to settle the storage, then in the timed loop with its allocations counted.
    template <typename TFrame> void run(benchmark::State& state, double lightsPerFrame, TFrame&& frame)
    {
        frame();
        t_allocations = 0;
        for (auto _ : state)
        {
            AllocationCounter::t_counting = true;
            frame();
            AllocationCounter::t_counting = false;
        }
        state.counters["lights_per_second"] =
            benchmark::Counter(lightsPerFrame * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        state.counters["allocations_per_frame"] =
            static_cast<double>(t_allocations) / static_cast<double>(state.iterations());
    }

    void BM_CollectLights(benchmark::State& state)
    {
        SWorld& w = world(state.range(0) != 0);
        run(state, LightCount,
            [&w]
            {
                w.lists.beginFrame();
                w.lists.collectLights(w.octree.get(), w.camera.get(), nullptr);
                benchmark::DoNotOptimize(w.lists.getVisibleLights().getSize());
            });
        state.counters["visible"] = static_cast<double>(w.lists.getVisibleLights().getSize());
    }
    BENCHMARK(BM_CollectLights)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

    void BM_ForwardAddObjects(benchmark::State& state)
    {
        SWorld& w = world(state.range(0) != 0);
        w.lists.beginFrame();
        w.lists.collectLights(w.octree.get(), w.camera.get(), nullptr);
        const double considered = static_cast<double>(w.lists.getVisibleLights().getSize()) * ObjectCount;
        run(state, considered,
            [&w]
            {
                // The sorter's frame: its begin step, the adds, its finish.
                CForwardLightSorter& sorter = w.lists.getForwardSorter();
                sorter.beginFrame();
                for (const CRefPtr<CObject>& object : w.objects)
                {
                    sorter.addObject(object.get(), w.leaf.get(), w.instance.get(), w.camera.get());
                }
                sorter.finish();
            });
        std::uint64_t batched = 0;
        for (const auto& [id, entry] : w.lists.getForwardSorter().getMaterials())
        {
            for (const auto& [key, group] : entry->m_lighting[1])
            {
                for (std::uint64_t i = 0; i < group->m_objects.getSize(); ++i)
                {
                    batched += group->m_objects[i]->m_lightCount;
                }
            }
        }
        state.counters["lights_per_object"] = static_cast<double>(batched) / ObjectCount;
    }
    BENCHMARK(BM_ForwardAddObjects)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

    // A frame in which every light moves: the new positions, then the scene update that brings the transforms
    // and the octree's filing up to date (what the lights' changes cost their octree).
    void BM_MoveLights(benchmark::State& state)
    {
        SWorld& w = world(false);
        std::vector<SVec3DD> homes;
        for (const CRefPtr<CPointLight>& light : w.lights)
        {
            homes.push_back(light->getPosition());
        }
        double shift = 0.0;
        run(state, LightCount,
            [&]
            {
                shift = shift == 0.0 ? 0.01 : 0.0;
                for (std::size_t i = 0; i < w.lights.size(); ++i)
                {
                    w.lights[i]->setPosition(SVec3DD(homes[i].x + shift, homes[i].y, homes[i].z));
                }
                w.scene->update(0.016f);
            });
    }
    BENCHMARK(BM_MoveLights)->Unit(benchmark::kMicrosecond);

    // The floor: every light's sphere against the view and its importance, no query structure, no records.
    void BM_BruteForceLights(benchmark::State& state)
    {
        SWorld& w = world(state.range(0) != 0);
        const CFrustum* view = w.camera->getFrustum();
        const SVec3DD eye = w.camera->getWorldPosition();
        std::vector<SLightSortInfEntry> kept;
        kept.reserve(LightCount);
        run(state, LightCount,
            [&]
            {
                kept.clear();
                for (const CRefPtr<CPointLight>& light : w.lights)
                {
                    const SSphere3DD& sphere = light->getWorldSphere()->m_sphere;
                    if (view->classifySphere(sphere) == 0)
                    {
                        continue;
                    }
                    const float importance = static_cast<float>(light->getIntensity()) /
                                             (static_cast<float>(eye.squaredDistance(sphere.center)) * 1000000.0f +
                                              1.1920929e-7f);
                    if (importance >= CRenderLists::DefaultImportanceThreshold)
                    {
                        kept.push_back({importance, light.get()});
                    }
                }
                benchmark::DoNotOptimize(kept.data());
            });
        state.counters["visible"] = static_cast<double>(kept.size());
    }
    BENCHMARK(BM_BruteForceLights)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace Orvane::Engine::RenderListsBenchmarkWorld
