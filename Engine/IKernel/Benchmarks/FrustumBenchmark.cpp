// Frustum culling of 100,000 boxes and spheres, the per-frame path of the scene graph.
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Maths/3D/CPerspectiveFrustum.h"
#include "IKernel/Maths/3D/CSphereVolume.h"

#include <benchmark/benchmark.h>

#include <numbers>
#include <random>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    constexpr int ObjectCount = 100000;

    // The view is fixed, with a 60 degree field of view (pi / 3), so the four benchmarks cull
    // against the same frustum.
    CPerspectiveFrustum makeCamera()
    {
        CPerspectiveFrustum frustum;
        frustum.setFieldOfView(std::numbers::pi / 3);
        frustum.setAspectRatio(16.0 / 9.0);
        frustum.setNear(0.5);
        frustum.setFar(2000);
        frustum.setPosition(SVec3DD(100, 20, -50));
        frustum.setOrientation(SMatrix44F::rotationY(0.4f));
        return frustum;
    }

    // Objects scattered around the camera so that all three answers occur.
    struct SScene
    {
        std::vector<SBox3DD> boxes;
        std::vector<SSphere3DD> spheres;

        // The constant seed repeats the same scene from run to run of a program, which keeps
        // timings and the visible counts comparable.
        SScene()
        {
            std::mt19937 random(7);
            std::uniform_real_distribution<double> place(-2500, 2500);
            std::uniform_real_distribution<double> size(0.5, 60);
            boxes.reserve(ObjectCount);
            spheres.reserve(ObjectCount);
            for (int i = 0; i < ObjectCount; ++i)
            {
                // The height is squeezed to a fifth, so centres lie within 500 units of zero
                // vertically but within 2500 along the other two axes.
                const SVec3DD center(place(random), place(random) * 0.2, place(random));
                // Half extents are at least 0.5, so the minimum corner stays below the maximum; a
                // box is between 1 and 120 units long on a side.
                const SVec3DD half(size(random), size(random), size(random));
                boxes.emplace_back(center - half, center + half);
                // The sphere shares the centre of the box but draws its own radius, so the two
                // visible counts need not agree.
                spheres.emplace_back(center, size(random));
            }
        }
    };

    // Built on the first call and shared by the benchmarks. They call it before their timed loops,
    // so generating the scene is not measured.
    const SScene& scene()
    {
        static const SScene instance;
        return instance;
    }

    // Times classifyBox directly on the plain box structs. A nonzero answer counts as visible, so
    // partly and fully visible boxes are not told apart.
    void BM_FrustumClassifyBoxes(benchmark::State& state)
    {
        const CPerspectiveFrustum frustum = makeCamera();
        const std::vector<SBox3DD>& boxes = scene().boxes;
        int visible = 0;
        for (auto _ : state)
        {
            visible = 0;
            for (const SBox3DD& box : boxes)
            {
                visible += frustum.classifyBox(box) != 0 ? 1 : 0;
            }
            // Uses the result, so the compiler cannot drop the classification loop as dead code.
            benchmark::DoNotOptimize(visible);
        }
        // One iteration handles the whole scene, so the item rate is in objects per second, not
        // passes.
        state.SetItemsProcessed(state.iterations() * ObjectCount);
        state.counters["visible"] = visible;
    }
    BENCHMARK(BM_FrustumClassifyBoxes)->Unit(benchmark::kMillisecond);

    // The sphere counterpart of the box benchmark, with the same camera and counting; the
    // difference in time comes from the shape test and its data.
    void BM_FrustumClassifySpheres(benchmark::State& state)
    {
        const CPerspectiveFrustum frustum = makeCamera();
        const std::vector<SSphere3DD>& spheres = scene().spheres;
        int visible = 0;
        for (auto _ : state)
        {
            visible = 0;
            for (const SSphere3DD& sphere : spheres)
            {
                visible += frustum.classifySphere(sphere) != 0 ? 1 : 0;
            }
            benchmark::DoNotOptimize(visible);
        }
        state.SetItemsProcessed(state.iterations() * ObjectCount);
        state.counters["visible"] = visible;
    }
    BENCHMARK(BM_FrustumClassifySpheres)->Unit(benchmark::kMillisecond);

    // The same through the volume interface, as scene nodes hold their bounds.
    void BM_FrustumClassifyBoxVolumes(benchmark::State& state)
    {
        const CPerspectiveFrustum frustum = makeCamera();
        // The volumes are made before the timed loop, so their construction and the vector's
        // memory stay out of the figures.
        std::vector<CBoxVolume> volumes;
        volumes.reserve(ObjectCount);
        for (const SBox3DD& box : scene().boxes)
        {
            volumes.emplace_back(box);
        }
        // Calling through the base reference makes the loop measure the general classify with a
        // volume argument, not classifyBox.
        const CVolume& camera = frustum;
        for (auto _ : state)
        {
            int visible = 0;
            for (const CBoxVolume& volume : volumes)
            {
                visible += camera.classify(volume) != 0 ? 1 : 0;
            }
            benchmark::DoNotOptimize(visible);
        }
        state.SetItemsProcessed(state.iterations() * ObjectCount);
    }
    BENCHMARK(BM_FrustumClassifyBoxVolumes)->Unit(benchmark::kMillisecond);

    // Does for spheres what the box volume benchmark does for boxes. Compared with
    // BM_FrustumClassifySpheres, it shows the cost of going through the volume interface.
    void BM_FrustumClassifySphereVolumes(benchmark::State& state)
    {
        const CPerspectiveFrustum frustum = makeCamera();
        std::vector<CSphereVolume> volumes;
        volumes.reserve(ObjectCount);
        for (const SSphere3DD& sphere : scene().spheres)
        {
            volumes.emplace_back(sphere);
        }
        const CVolume& camera = frustum;
        for (auto _ : state)
        {
            // Local to the pass because no visible counter is reported here; DoNotOptimize alone
            // keeps the count in use.
            int visible = 0;
            for (const CSphereVolume& volume : volumes)
            {
                visible += camera.classify(volume) != 0 ? 1 : 0;
            }
            benchmark::DoNotOptimize(visible);
        }
        state.SetItemsProcessed(state.iterations() * ObjectCount);
    }
    BENCHMARK(BM_FrustumClassifySphereVolumes)->Unit(benchmark::kMillisecond);
} // namespace
