// Transforms per second of four complex 256 x 256 signals: the GPU FFT generator on the Direct3D 11
// stand-in (sixteen full-screen passes, then one texel of the result read back so the passes are done)
// against FFTW's planned single-precision 2D transforms of the same four signals, in the same run.
// Items per second are transforms of all four signals.

#include "IDX11Renderer/Benchmarks/DX11BenchmarkDevice.h"

#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Pipes/Fluids/CFFTGenerator.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CTexture.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <array>
#include <complex>
#include <random>
#include <vector>

namespace Orvane::Engine::FFTBenchmarkDetail
{
    // The grid size comes from the generator, so the FFTW side always transforms signals as large
    // as those the shaders work on.
    constexpr std::uint32_t Size = CFFTGenerator::GridSize;
    // Tied to the layout in randomSignals(): two grids with two complex values a texel give four
    // signals. Raising it alone would make the FFTW copy loop index past the second grid.
    constexpr std::uint32_t Signals = 4;

    // The four signals as the generator takes them: two RGBA32F grids, two complex values a texel.
    std::array<std::vector<float>, 2> randomSignals()
    {
        // The fixed seed makes repeated calls return the same numbers, so the GPU scene and the
        // FFTW benchmark get identical signals although each calls this for itself.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        std::array<std::vector<float>, 2> grids;
        for (std::vector<float>& grid : grids)
        {
            // Four floats a texel: a 256 x 256 grid holds 262,144 floats.
            grid.resize(std::size_t{Size} * Size * 4);
            for (float& texel : grid)
            {
                texel = value(random);
            }
        }
        return grids;
    }

    // Everything the GPU side needs, built once by the constructor. transform() then reuses the
    // same sources, destination and staging texel, so repeated calls create no textures here.
    struct SGPUScene
    {
        SGPUScene()
        {
            DX11BenchmarkDevice::SBenchmarkDevice made = DX11BenchmarkDevice::createBenchmarkDevice("FFTBenchmark");
            system = made.system;
            adapter = made.adapter;
            device = made.device;
            installIDX11Renderer();
            installISceneGraph();
            Testing::useSourceShaderLibrary(ORVANE_BENCHMARK_SOURCE_DIR);
            CRefPtr<C3DRenderer> made3D = device->createRenderer(0);
            // The downcast is unchecked, but a null renderer stays null through it and is caught
            // by the test below. The rest of the constructor uses the renderer without testing it
            // again.
            renderer = CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(made3D.get()));
            if (!renderer)
            {
                DX11BenchmarkDevice::failSetUp("FFTBenchmark", "no renderer");
            }
            renderer->beginFrame();
            renderer->resetStates();
            generator = CRefPtr<CFFTGenerator>::adopt(new CFFTGenerator(renderer.get(), CNameTag("BenchmarkFFT")));

            const std::array<std::vector<float>, 2> grids = randomSignals();
            D3D11::CDeviceContext* context = device->getImmediateContext();
            for (std::uint32_t i = 0; i < 2; ++i)
            {
                sources[i] = PostPasses::createTarget(renderer.get(), Size, Size, PostPasses::FormatRGBA32F);
                // The row pitch is in bytes: 256 texels of four 4-byte floats make 4096. The null
                // box means the whole of subresource 0 is written.
                context->updateSubresource(static_cast<CDX11Texture*>(sources[i]->getTexture())->getResource(), 0,
                                           nullptr, grids[i].data(), Size * 16, 0);
            }
            destination = PostPasses::createTarget(renderer.get(), Size, Size, PostPasses::FormatRGBA32F);

            // A staging texture is the kind the CPU can map for reading. One texel is enough,
            // because mapping it forces the wait however little is copied, and its format has to
            // match the destination's for the copy.
            D3D11::STexture2DDesc desc;
            desc.m_width = 1;
            desc.m_height = 1;
            desc.m_format = PostPasses::FormatRGBA32F;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture2D* texel = nullptr;
            if (D3D11::failed(device->getDevice()->createTexture2D(&desc, nullptr, &texel)))
            {
                DX11BenchmarkDevice::failSetUp("FFTBenchmark", "no staging texel");
            }
            // The raw pointer from createTexture2D already carries a reference, which adopt takes
            // over.
            readBack = D3D11::CRef<D3D11::CTexture2D>::adopt(texel);
        }

        // One transform, finished: a texel of the result copied and mapped.
        float transform()
        {
            CRenderTargetView* const views[2] = {sources[0].get(), sources[1].get()};
            // The -1 equals FFTW_FORWARD, the sign given to the FFTW plans below.
            generator->transform(views, destination.get(), -1);
            D3D11::CDeviceContext* context = device->getImmediateContext();
            // The box's far ends are exclusive, so 1 in each direction limits the copy to a single
            // texel, which is all the staging texture holds.
            D3D11::SBox box;
            box.m_right = 1;
            box.m_bottom = 1;
            box.m_back = 1;
            context->copySubresourceRegion(readBack.get(), 0, 0, 0, 0,
                                           static_cast<CDX11Texture*>(destination->getTexture())->getResource(), 0, &box);
            D3D11::SMappedSubresource mapped;
            float value = 0.0f;
            // Mapping for read without a do-not-wait flag blocks until the copy is complete, and
            // the copy has to follow the passes that write the destination. Without this step the
            // loop would time little more than recording commands. A failed map leaves the result
            // at 0.
            if (!D3D11::failed(context->map(readBack.get(), 0, D3D11::TMap::Read, 0, &mapped)))
            {
                value = *static_cast<const float*>(mapped.m_data);
                context->unmap(readBack.get(), 0);
            }
            return value;
        }

        CRefPtr<CDX11RenderingSystem> system;
        CRefPtr<CDX11Adapter> adapter;
        CRefPtr<CDX11RenderingDevice> device;
        CRefPtr<CDX11Renderer> renderer;
        CRefPtr<CFFTGenerator> generator;
        CRefPtr<CRenderTargetView> sources[2];
        CRefPtr<CRenderTargetView> destination;
        D3D11::CRef<D3D11::CTexture2D> readBack;
    };

    // Built at the first call and never deleted, so the library's repeated calls to the benchmark
    // function share one device and no GPU object is released during static destruction.
    SGPUScene& gpuScene()
    {
        static SGPUScene* s_scene = new SGPUScene();
        return *s_scene;
    }

    void BM_GPUGeneratorTransform(benchmark::State& state)
    {
        SGPUScene& scene = gpuScene();
        // One transform outside the timed loop keeps any first-use cost out of the measurement.
        scene.transform();
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(scene.transform());
        }
        state.SetItemsProcessed(state.iterations());
    }
    // Wall-clock time is needed because the thread may spend much of a transform waiting for the
    // device, which CPU time would miss.
    BENCHMARK(BM_GPUGeneratorTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_FFTWTransform(benchmark::State& state)
    {
        using Complex = std::complex<float>;
        // Each plan is bound to the addresses of these arrays, so they are sized before planning
        // and must not be reallocated while the plans are in use.
        std::vector<std::vector<Complex>> in(Signals, std::vector<Complex>(std::size_t{Size} * Size));
        std::vector<std::vector<Complex>> out(Signals, std::vector<Complex>(std::size_t{Size} * Size));
        std::vector<fftwf_plan> plans;
        for (std::uint32_t s = 0; s < Signals; ++s)
        {
            // FFTW_MEASURE times trial transforms on the arrays themselves. The casts rely on
            // std::complex<float> having the same layout as fftwf_complex, two consecutive floats.
            plans.push_back(fftwf_plan_dft_2d(static_cast<int>(Size), static_cast<int>(Size),
                                              reinterpret_cast<fftwf_complex*>(in[s].data()),
                                              reinterpret_cast<fftwf_complex*>(out[s].data()), FFTW_FORWARD,
                                              FFTW_MEASURE));
        }
        // Planning may overwrite the inputs: the signals go in afterwards.
        const std::array<std::vector<float>, 2> grids = randomSignals();
        for (std::uint32_t s = 0; s < Signals; ++s)
        {
            for (std::size_t cell = 0; cell < std::size_t{Size} * Size; ++cell)
            {
                // Unpacks the texel layout: s / 2 picks the grid and s % 2 the first or second
                // pair of the texel. Signal 3 at cell 5 reads grid 1 at 5 * 4 + 2 = 22, so floats
                // 22 and 23.
                const float* pair = &grids[s / 2][cell * 4 + (s % 2) * 2];
                in[s][cell] = Complex(pair[0], pair[1]);
            }
        }
        for (auto _ : state)
        {
            // All four plans run in one iteration, which makes an item here the same work as one
            // GPU transform. The plans are out of place and complex to complex, so the inputs
            // survive for the next iteration.
            for (fftwf_plan plan : plans)
            {
                fftwf_execute(plan);
            }
            benchmark::DoNotOptimize(out[0][1]);
        }
        // Destroying a plan frees the plan alone; the vectors release the signal arrays when the
        // function returns.
        for (fftwf_plan plan : plans)
        {
            fftwf_destroy_plan(plan);
        }
        state.SetItemsProcessed(state.iterations());
    }
    BENCHMARK(BM_FFTWTransform)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace Orvane::Engine::FFTBenchmarkDetail
