// Frame time of the post-processing tree SMAA > HDR > a pipe drawing a lit test scene (a sun-lit sphere
// with a bright rim over a dim sky, HDR values up to a few hundred) at 1280 x 720 on the stand-in: the
// scene pipe draws into the HDR light buffer, the HDR pipe adapts exposure, blooms and composes, SMAA
// anti-aliases into an 8-bit target, and each frame ends with a one-texel read-back of that target, so the
// time (real time, milliseconds per frame) includes the rasterizer finishing. Arguments: lens flares (0/1), temporal reprojection (0/1) and
// the feature level (11: the compute histogram, 10: the luminance chain). Counter passes_per_frame: the
// renderer's draw calls of a frame (every full-screen pass is one). There is no outside reference: no
// other implementation of these passes runs on Debian.

#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/Benchmarks/DX11BenchmarkDevice.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IDX11Renderer/TestSupport/DX11TestSupport.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IKernel/Entities/CEntityManager.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CRenderTargetView.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/CTexture.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/ISceneGraph.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CPipeManager.h"
#include "ISceneGraph/Pipes/CSMAAPipe.h"
#include "ISceneGraph/Pipes/PostPasses.h"
#include "ISceneGraph/Pipes/SRenderPipelineConfig.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/RuntimeOptions.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace Orvane::Engine::PostPipelineBenchmarkDetail
{
    // Before any device exists: the rasterizer reads this when the first context is made.
    const int g_postPipelineRasterizerThreads = setenv("LP_NUM_THREADS", "2", 0);

    constexpr std::uint32_t Width = 1280;
    constexpr std::uint32_t Height = 720;

    constexpr const char* LitScenePixelSource = R"(
#include "$StdShaderLib/postProcess.fxh"
float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float2 p = (input.texCoord0.xy - 0.5) * float2(16.0 / 9.0, 1.0) * 2.5;
    float3 sky = float3(0.02, 0.03, 0.08) * (1.0 + input.texCoord0.y);
    float r2 = dot(p, p);
    if (r2 > 1.0)
    {
        return float4(sky, 1.0);
    }
    float3 n = float3(p, sqrt(1.0 - r2));
    float3 sun = normalize(float3(0.6, -0.5, 0.6));
    float diffuse = saturate(dot(n, sun));
    float3 h = normalize(sun + float3(0.0, 0.0, 1.0));
    float specular = pow(saturate(dot(n, h)), 64.0);
    float rim = pow(1.0 - n.z, 4.0);
    float3 lit = float3(0.8, 0.7, 0.6) * diffuse * 40.0 + specular * 400.0 + float3(0.3, 0.5, 1.0) * rim * 20.0;
    return float4(lit, 1.0);
}
)";

    // Draws the lit scene into whatever target is bound (the HDR pipe's light buffer).
    class CLitScenePipe : public CRenderPipe
    {
    public:
        CLitScenePipe(CScene* scene, CShaderTechnique* technique) : CRenderPipe(scene, CNameTag("LitScene")), m_technique(technique) {}

        void render(CCamera*) override { PostPasses::drawNamed(getRenderer(), m_technique.get(), nullptr, {}); }

    private:
        CRefPtr<CShaderTechnique> m_technique;
    };

    struct SPipeline
    {
        CRefPtr<CDX11RenderingDevice> device;
        CRefPtr<CDX11Renderer> renderer;
        Testing::CRecordingSwapChain* chain = nullptr;
        CEntityManager entities{1};
        CRefPtr<CScene> scene;
        CRefPtr<CCamera> camera;
        CRefPtr<CSMAAPipe> smaa;
        CRefPtr<CHDRPipe> hdr;
        CRefPtr<CRenderTargetView> output;
        CRefPtr<CRenderTargetView> probe;

        ~SPipeline()
        {
            if (renderer && renderer->getFrameStatus() == 1)
            {
                renderer->endFrame();
            }
            smaa = nullptr;
            hdr = nullptr;
            camera = nullptr;
            scene = nullptr;
            output = nullptr;
            probe = nullptr;
            if (renderer)
            {
                renderer->setSwapChain(nullptr);
            }
            if (chain != nullptr)
            {
                chain->release();
            }
            renderer = nullptr;
            device = nullptr;
        }
    };

    DX11BenchmarkDevice::SBenchmarkDevice& benchmarkDevice()
    {
        static DX11BenchmarkDevice::SBenchmarkDevice s_device = [] {
            DX11BenchmarkDevice::SBenchmarkDevice made = DX11BenchmarkDevice::createBenchmarkDevice("PostPipelineBenchmark");
            installIDX11Renderer();
            installISceneGraph();
            Testing::useSourceShaderLibrary(ORVANE_BENCHMARK_SOURCE_DIR);
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_BENCHMARK_SOURCE_DIR) + "/Data/Engine").c_str()));
            return made;
        }();
        return s_device;
    }

    void build(SPipeline& pipeline, bool lensFlares, bool temporal, int featureLevel)
    {
        DX11BenchmarkDevice::SBenchmarkDevice& base = benchmarkDevice();
        if (featureLevel == 11)
        {
            pipeline.device = base.device;
        }
        else
        {
            D3D11::runtimeOptions().m_maxFeatureLevel = D3D11::TFeatureLevel::Level10_0;
            CRefPtr<CRenderingDevice> device = base.adapter->createDevice(0);
            D3D11::resetRuntimeOptions();
            pipeline.device = static_cast<CDX11RenderingDevice*>(device.get());
        }
        CRefPtr<C3DRenderer> renderer = pipeline.device->createRenderer(0);
        pipeline.renderer = CRefPtr<CDX11Renderer>(static_cast<CDX11Renderer*>(renderer.get()));
        pipeline.chain = new Testing::CRecordingSwapChain(Width, Height);
        pipeline.renderer->setSwapChain(pipeline.chain);
        pipeline.scene = CRefPtr<CScene>::adopt(new CScene(CNameTag(), pipeline.renderer.get(), &pipeline.entities));
        pipeline.renderer->beginFrame();
        pipeline.renderer->resetStates();
        pipeline.camera = CRefPtr<CCamera>::adopt(new CPerspectiveCamera(CNameTag("BenchCamera"), pipeline.scene.get()));

        SRenderPipelineConfig config;
        config.lensFlares = lensFlares;
        config.temporalReprojection = temporal;
        CPipeManager* pipes = pipeline.scene->getPipeManager();
        pipes->createSMAAPipe(pipeline.smaa, CNameTag("BenchSMAA"), &config);
        pipes->createHDRPipe(pipeline.hdr, CNameTag("BenchHDR"), &config);
        CRefPtr<CVertexShader> vertex =
            pipeline.renderer->getShaderManager()->findVertexShader(CNameTag("_orvane_passThrough"));
        CRefPtr<CPixelShader> pixel = pipeline.renderer->createPixelShader(
            CNameTag("BenchLitScene"), CString(LitScenePixelSource), TShaderModel::SM40, 0, nullptr);
        CRefPtr<CShaderTechnique> technique =
            pipeline.renderer->createShaderTechnique(CNameTag("BenchLitScene"), vertex.get(), pixel.get(), nullptr);
        auto* scenePipe = new CLitScenePipe(pipeline.scene.get(), technique.get());
        pipeline.hdr->addChild(scenePipe);
        scenePipe->release();
        pipeline.smaa->addChild(pipeline.hdr.get());
        pipeline.output = PostPasses::createTarget(pipeline.renderer.get(), Width, Height, 28);
        pipeline.probe = PostPasses::createTarget(pipeline.renderer.get(), 1, 1, 28);
    }

    // One frame; the passes it drew.
    std::uint32_t frame(SPipeline& pipeline)
    {
        C3DRenderer* renderer = pipeline.renderer.get();
        renderer->endFrame();
        renderer->beginFrame();
        renderer->resetStates();
        const float dt = 1.0f / 60.0f;
        pipeline.scene->update(dt);
        pipeline.smaa->update(dt);
        pipeline.smaa->prepare(pipeline.camera.get());
        PostPasses::bindTarget(renderer, pipeline.output.get());
        pipeline.smaa->render(pipeline.camera.get());
        renderer->bindDefaultRenderTargets();
        const std::uint32_t passes = renderer->getDrawCallCount();
        D3D11::SBox texel{Width / 2, Height / 2, 0, Width / 2 + 1, Height / 2 + 1, 1};
        pipeline.device->getImmediateContext()->copySubresourceRegion(
            static_cast<CDX11Texture*>(pipeline.probe->getTexture())->getResource(), 0, 0, 0, 0,
            static_cast<CDX11Texture*>(pipeline.output->getTexture())->getResource(), 0, &texel);
        const std::vector<std::uint8_t> read = Testing::readSubresource(
            *pipeline.device, static_cast<CDX11Texture*>(pipeline.probe->getTexture())->getResource(), 0);
        benchmark::DoNotOptimize(read.data());
        return passes;
    }
} // namespace Orvane::Engine::PostPipelineBenchmarkDetail

namespace
{
    void BM_PostPipelineFrame(benchmark::State& state)
    {
        using namespace Orvane::Engine::PostPipelineBenchmarkDetail;
        SPipeline pipeline;
        build(pipeline, state.range(0) != 0, state.range(1) != 0, static_cast<int>(state.range(2)));
        // The first frames compile the programs and let the exposure settle.
        std::uint32_t passes = 0;
        for (int i = 0; i < 3; ++i)
        {
            passes = frame(pipeline);
        }
        for (auto _ : state)
        {
            passes = frame(pipeline);
        }
        state.counters["passes_per_frame"] = passes;
    }
} // namespace

BENCHMARK(BM_PostPipelineFrame)
    ->ArgNames({"flares", "temporal", "level"})
    ->Args({0, 0, 11})
    ->Args({1, 0, 11})
    ->Args({0, 1, 11})
    ->Args({1, 1, 11})
    ->Args({1, 0, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
