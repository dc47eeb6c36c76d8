// Draws per second through the Direct3D 11 renderer, each with a state change of every kind a scene makes
// between objects: one technique constant set, the texture of texture unit 0 changed and another vertex
// buffer bound. The reference issues the same draws straight on the stand-in's immediate context (one
// constant-buffer map, one view and one vertex buffer set per draw), in the same run. A frame is 1000 draws
// of a small triangle into a 256 x 256 target, then a wait until the rasterizer is done; items per second
// are draws per second.
//
// Counters: mapped_bytes_per_draw, the bytes the renderer's constant commits map per draw, and
// layouts_after_first_frame, the input layouts created once the first frame was drawn (0: a run of draws
// with the same buffers creates nothing).
//
// The technique benchmarks draw 10000 triangles a frame, alternating two techniques (each its own vertex
// and pixel shader and constant buffer) with one constant set per draw: through the renderer (attach, set,
// draw, detach) and as the fewest context calls that give the same pixels (both shaders, one constant-buffer
// map and bind, the input layout, the draw). Both frames are checked to give the same pixels first. Their CPU
// time is the calling thread's: divide it by 10000 for the cost of a draw. Their counter allocations_per_draw
// counts the calling thread's operator new calls during the frames: the stand-in's own, in both. On a loaded
// machine read BM_TechniqueDrawsSideBySide, which draws both frames in turn and gives the ratio.

#include "DX11BenchmarkDevice.h"

#include "IDX11Renderer/3DRenderer/CDX11Buffers.h"
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IDX11Renderer/3DRenderer/CDX11ShaderConstantBuffer.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IDX11Renderer/3DRenderer/CDX11VertexFormat.h"
#include "IDX11Renderer/CDX11Adapter.h"
#include "IDX11Renderer/Device/CDX11RenderingDevice.h"
#include "IDX11Renderer/Device/CDX11RenderingSystem.h"
#include "IDX11Renderer/IDX11Renderer.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileUtils.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace Orvane::Engine::RendererDrawBenchmarkDetail
{
    // Allocations made by a thread while it counts them.
    thread_local bool t_countAllocations = false;
    // Kept per thread, so what rasterizer or other threads allocate stays out of the figure and no
    // atomic is needed. A benchmark zeroes it before raising the flag and reads it after lowering
    // the flag.
    thread_local std::uint64_t t_allocations = 0;

    // Before any device exists: the rasterizer reads this when the first context is made.
    const int g_rendererDrawRasterizerThreads = setenv("LP_NUM_THREADS", "2", 0);

    // An even count: draws alternate by i & 1, so each of the two textures and vertex buffers gets
    // 500 draws, and the first draw of a frame also differs from the last one of the frame before.
    constexpr int DrawsPerFrame = 1000;
    // Shared by the target, the viewport and the staging copy in readTarget; they have to agree,
    // as the copy needs equal sizes.
    constexpr std::uint32_t TargetSize = 256;
    constexpr std::uint32_t Rgba8 = 28;

    // Used by the single technique and by the first of the pair. The constant is looked up by the
    // name "tint", and the direct paths bind a 16-byte buffer to vertex slot 0, so the name, the
    // one float4 and register b0 must stay in step with that code.
    constexpr const char* DrawVertexSource = R"(
cbuffer PerDraw : register(b0) { float4 tint; };
struct VSIn { float3 position : POSITION; float4 color : COLOR; };
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
VSOut VSMain(VSIn i) { VSOut o; o.position = float4(i.position, 1); o.color = i.color * tint; return o; }
)";
    // Even as well, giving each technique 5000 draws. The per-draw counters divide by it.
    constexpr int TechniqueDrawsPerFrame = 10000;

    // The second technique draws the same triangle in the other corner, its colour channels swapped.
    constexpr const char* SecondVertexSource = R"(
cbuffer PerDrawShade : register(b0) { float4 shade; };
struct VSIn { float3 position : POSITION; float4 color : COLOR; };
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
VSOut VSMain(VSIn i)
{
    VSOut o; o.position = float4(i.position.x + 1.9, i.position.y, i.position.z, 1); o.color = i.color * shade;
    return o;
}
)";
    // Takes no texture or sampler, which is why neither of the pair's two frames binds any.
    constexpr const char* PlainPixelSource = R"(
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
float4 PSMain(VSOut i) : SV_Target { return i.color; }
)";
    constexpr const char* SwappedPixelSource = R"(
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
float4 PSMain(VSOut i) : SV_Target { return i.color.bgra; }
)";
    // Samples at a fixed coordinate, so the vertices need no texture coordinates; the bound 1 x 1
    // texture gives the same texel everywhere. Registers t0 and s0 are the slots that
    // BM_ContextDraws fills by hand.
    constexpr const char* DrawPixelSource = R"(
Texture2D diffuse : register(t0);
SamplerState diffuse_sampler : register(s0);
struct VSOut { float4 position : SV_Position; float4 color : COLOR; };
float4 PSMain(VSOut i) : SV_Target { return i.color * diffuse.Sample(diffuse_sampler, float2(0.5, 0.5)); }
)";

    // For set-up code that has no benchmark state to report to, such as constructors. Since it
    // does not return, callers use what they checked without another branch.
    [[noreturn]] void failSetUp(const char* what)
    {
        std::fprintf(stderr, "renderer draw benchmark: %s\n", what);
        std::abort();
    }

    // Bytes written by constant-buffer commits.
    std::uint64_t g_mappedConstantBytes = 0;

    class CCountingConstantBuffer : public CDX11ShaderConstantBuffer
    {
    public:
        using CDX11ShaderConstantBuffer::CDX11ShaderConstantBuffer;

    protected:
        // Adds the size of the whole block for each device write, however few of its constants
        // changed, and then leaves the write itself to the base class. For a block of one float4
        // that is 16 bytes a commit.
        void _writeDevice() override
        {
            g_mappedConstantBytes += getByteSize();
            CDX11ShaderConstantBuffer::_writeDevice();
        }
    };

    // The renderer whose constant buffers made after construction count their commits.
    class CCountingRenderer : public CDX11Renderer
    {
    public:
        using CDX11Renderer::CDX11Renderer;

        // Takes effect only once the base constructor has finished: a virtual call made during
        // that constructor reaches the base class's own function, so buffers made there are not
        // counted.
        CShaderConstantBuffer* createShaderConstantBuffer(const CString& name, std::uint8_t* block,
                                                          std::uint32_t byteSize, CShaderConstant** constants,
                                                          std::uint32_t count) override
        {
            return new CCountingConstantBuffer(this, this, name, block, byteSize, constants, count);
        }
    };

    // Everything the benchmarks share, built once by the constructor. Renderer and context state
    // therefore carries over from one benchmark to the next, which is why each frame binds its
    // target and its own state again.
    struct SRendererDrawScene
    {
        SRendererDrawScene()
        {
            // Has to come first: it installs the kernel, and the file layer that the alias below
            // is set on is the one the kernel makes. It aborts on failure, so the three references
            // need no check here.
            DX11BenchmarkDevice::SBenchmarkDevice made =
                DX11BenchmarkDevice::createBenchmarkDevice("RendererDrawBenchmark");
            system = made.system;
            adapter = made.adapter;
            device = made.device;
            installIDX11Renderer();
            // The immediate-mode shaders the renderer makes at construction, from this source tree.
            const std::filesystem::path library =
                std::filesystem::path(__FILE__).parent_path() / "../../../Data/Engine/Shaders/HLSL";
            // Must be set before the renderer is constructed, as its constructor reads shaders
            // through this alias. From /src/Engine/IDX11Renderer/Benchmarks the three ".." lead to
            // /src, giving /src/Data/Engine/Shaders/HLSL; the normalisation folds them as text,
            // without looking at the disk.
            CFileUtils::setAlias("StdShaderLib", CString(library.lexically_normal().c_str()));

            renderer = CRefPtr<CCountingRenderer>::adopt(new CCountingRenderer(device.get(), 0));
            context = device->getImmediateContext();

            // These steps rely on the device, renderer and context set above, but none of them
            // reads what another one made.
            makeTarget();
            makeTechnique();
            makeTexturesAndBuffers();
            makeTechniquePair();
        }

        void makeTarget()
        {
            D3D11::STexture2DDesc desc;
            desc.m_width = TargetSize;
            desc.m_height = TargetSize;
            desc.m_format = Rgba8;
            desc.m_bindFlags = D3D11::Bind::RenderTarget;
            D3D11::CTexture2D* texture = nullptr;
            D3D11::CRenderTargetView* view = nullptr;
            // The view is attempted only when the texture was created, since || stops at the first
            // failure; the texture pointer is therefore valid in the second call.
            if (D3D11::failed(device->getDevice()->createTexture2D(&desc, nullptr, &texture)) ||
                D3D11::failed(device->getDevice()->createRenderTargetView(texture, nullptr, &view)))
            {
                failSetUp("no render target");
            }
            // The create calls hand over a reference that belongs to the caller. Adopting takes it
            // as it is; adding another would keep the objects from being released.
            target = D3D11::CRef<D3D11::CTexture2D>::adopt(texture);
            targetView = D3D11::CRef<D3D11::CRenderTargetView>::adopt(view);
        }

        void makeTechnique()
        {
            CRefPtr<CVertexShader> vertex = renderer->createVertexShader(CNameTag("draw_vs"), CString(DrawVertexSource),
                                                                         TShaderModel::SM50, 0, nullptr);
            CRefPtr<CPixelShader> pixel = renderer->createPixelShader(CNameTag("draw_ps"), CString(DrawPixelSource),
                                                                      TShaderModel::SM50, 0, nullptr);
            if (!vertex || !pixel)
            {
                failSetUp("the benchmark's HLSL does not compile");
            }
            technique = renderer->createShaderTechnique(CNameTag("draw"), vertex.get(), pixel.get(), nullptr);
            // The member starts as null, so a name the technique does not know shows as null in
            // the check below. The pointer is kept without a reference and is usable only as long
            // as the technique lives.
            technique->findConstantId(CString("tint"), &tint);
            if (tint == nullptr)
            {
                failSetUp("no tint constant");
            }
            // The address lies inside the vertex shader, whose local reference ends with this
            // function. It stays valid because the technique, held by the scene, goes on using
            // that shader.
            vertexShader = &static_cast<CDX11VertexShader*>(vertex.get())->getDeviceShader();
        }

        void makeTechniquePair()
        {
            // The three arrays are read with the same index: 0 joins the tint shader to the plain
            // pixel shader, 1 the shade shader to the swapped one. A constant name must be the one
            // declared in the vertex source at its index.
            const char* vertexSources[2] = {DrawVertexSource, SecondVertexSource};
            const char* pixelSources[2] = {PlainPixelSource, SwappedPixelSource};
            const char* constantNames[2] = {"tint", "shade"};
            for (int t = 0; t < 2; ++t)
            {
                const std::string name = "pair_" + std::to_string(t);
                CRefPtr<CVertexShader> vertex = renderer->createVertexShader(
                    CNameTag((name + "_vs").c_str()), CString(vertexSources[t]), TShaderModel::SM50, 0, nullptr);
                CRefPtr<CPixelShader> pixel = renderer->createPixelShader(
                    CNameTag((name + "_ps").c_str()), CString(pixelSources[t]), TShaderModel::SM50, 0, nullptr);
                if (!vertex || !pixel)
                {
                    failSetUp("the technique pair's HLSL does not compile");
                }
                pairTechniques[t] =
                    renderer->createShaderTechnique(CNameTag(name.c_str()), vertex.get(), pixel.get(), nullptr);
                // Both entries start as null, so the check that follows catches a constant that
                // was not found.
                pairTechniques[t]->findConstantId(CString(constantNames[t]), &pairConstants[t]);
                if (pairConstants[t] == nullptr)
                {
                    failSetUp("no constant in the technique pair");
                }
            }
        }

        // The target's RGBA bytes, row after row.
        std::vector<std::uint8_t> readTarget()
        {
            // The target itself cannot be mapped for reading, so it is copied to a staging texture
            // with CPU read access. Size and format repeat those of makeTarget, as a
            // whole-resource copy requires.
            D3D11::STexture2DDesc desc;
            desc.m_width = TargetSize;
            desc.m_height = TargetSize;
            desc.m_format = Rgba8;
            desc.m_usage = D3D11::TUsage::Staging;
            desc.m_cpuAccessFlags = D3D11::CpuAccess::Read;
            D3D11::CTexture2D* staging = nullptr;
            if (D3D11::failed(device->getDevice()->createTexture2D(&desc, nullptr, &staging)))
            {
                failSetUp("no staging texture");
            }
            auto owned = D3D11::CRef<D3D11::CTexture2D>::adopt(staging);
            context->copyResource(staging, target.get());
            D3D11::SMappedSubresource mapped;
            if (D3D11::failed(context->map(staging, 0, D3D11::TMap::Read, 0, &mapped)))
            {
                failSetUp("the staging texture does not map");
            }
            // Tightly packed, 256 * 256 * 4 = 262144 bytes, so that two frames can be compared
            // with a plain ==.
            std::vector<std::uint8_t> pixels(std::size_t{TargetSize} * TargetSize * 4);
            // Copied row by row because the mapped rows may be padded. With a row pitch of 1280,
            // say, row 2 is read at byte 2560 and stored at byte 2048.
            for (std::uint32_t row = 0; row < TargetSize; ++row)
            {
                std::memcpy(pixels.data() + std::size_t{row} * TargetSize * 4,
                            static_cast<const std::uint8_t*>(mapped.m_data) + std::size_t{row} * mapped.m_rowPitch,
                            std::size_t{TargetSize} * 4);
            }
            // The pixels have been copied out by now; the mapped pointer must not be used after
            // this call.
            context->unmap(staging, 0);
            return pixels;
        }

        void makeTexturesAndBuffers()
        {
            STextureDesc desc;
            desc.m_type = TTexType::Tex2D;
            desc.m_width = 1;
            desc.m_height = 1;
            desc.m_mipCount = 1;
            desc.m_format = Rgba8;
            desc.m_usage = TTextureUsage::Default;
            CRefPtr<CVertexFormat> format = renderer->createVertexFormat();
            // The order and types of the components have to follow SVertex below: three floats for
            // the position, then four colour bytes, 16 bytes in all. The input layouts of the
            // direct paths are built from this format too.
            format->addComponentOfType(1, TVertexComponentType::Float3);
            format->addComponentOfType(5, TVertexComponentType::Color);
            format->commit();
            struct SVertex
            {
                float position[3];
                std::uint8_t color[4];
            };
            for (int i = 0; i < 2; ++i)
            {
                textures[i] = renderer->createTextureFromImage(CNameTag(i == 0 ? "draw_a" : "draw_b"), desc, nullptr);
                views[i] = renderer->createShaderResourceView(CNameTag(), SShaderResourceViewDesc(), textures[i].get());
                // The draw loop hands the texture unit only the texture, so the view to sample
                // through is set on the texture here.
                textures[i]->setShaderResourceView(views[i].get());
                // Only green differs: {255, 0, 255, 255} for texture 0 and {255, 255, 255, 255}
                // for texture 1, so which texture was bound shows in the pixels.
                const std::uint8_t texel[4] = {255, static_cast<std::uint8_t>(i * 255), 255, 255};
                // The texture was made without an image and gets its content here. One texel is
                // one row, hence a row pitch of 4 bytes.
                context->updateSubresource(static_cast<CDX11Texture*>(textures[i].get())->getResource(), 0, nullptr,
                                           texel, 4, 4);
                // A triangle of a few pixels, in another corner for each buffer.
                const float x = i == 0 ? -1.0f : 0.9f;
                // A side of 0.1 in clip space is 0.1 / 2 * 256 = 12.8 pixels, which keeps the fill
                // cost small beside the cost of the draw call. The vertices run clockwise on
                // screen, the front face by Direct3D's default. Buffer 0 covers x from -1.0 to
                // -0.9, buffer 1 from 0.9 to 1.0.
                const SVertex triangle[3] = {{{x, -1.0f, 0.5f}, {255, 255, 255, 255}},
                                             {{x, -0.9f, 0.5f}, {255, 255, 255, 255}},
                                             {{x + 0.1f, -1.0f, 0.5f}, {255, 255, 255, 255}}};
                vertexBuffers[i] = renderer->createVertexBuffer(format.get(), TBufferUsage::Static, triangle, 3, 0);
            }
        }

        // Starts the renderer's frames and the direct ones alike. The target is set straight on
        // the context, the viewport through the renderer, so a direct frame makes this one
        // renderer call as well.
        void bindTarget()
        {
            // The context takes an array of raw pointers, so the view needs a plain pointer
            // variable whose address can be passed.
            D3D11::CRenderTargetView* view = targetView.get();
            context->omSetRenderTargets(1, &view, nullptr);
            renderer->setViewport(SViewport(static_cast<float>(TargetSize), static_cast<float>(TargetSize)));
        }

        CRefPtr<CDX11RenderingSystem> system;
        CRefPtr<CDX11Adapter> adapter;
        CRefPtr<CDX11RenderingDevice> device;
        CRefPtr<CCountingRenderer> renderer;
        // Borrowed from the device, which the scene holds; it is not released here.
        D3D11::CDeviceContext* context = nullptr;
        D3D11::CRef<D3D11::CTexture2D> target;
        D3D11::CRef<D3D11::CRenderTargetView> targetView;
        CRefPtr<CShaderTechnique> technique;
        // Points into the technique above and holds no reference of its own.
        CShaderConstant* tint = nullptr;
        CDX11Shader* vertexShader = nullptr;
        CRefPtr<CTexture> textures[2];
        CRefPtr<CShaderResourceView> views[2];
        CRefPtr<CVertexBuffer> vertexBuffers[2];
        CRefPtr<CShaderTechnique> pairTechniques[2];
        CShaderConstant* pairConstants[2] = {};
    };

    // Left to the end of the process: the kernel it installed stays installed as long.
    SRendererDrawScene& rendererDrawScene()
    {
        static SRendererDrawScene* scene = new SRendererDrawScene();
        return *scene;
    }

    // Gives consecutive draws different values, so no constant set repeats the one before: draw 0
    // has green 0, draw 255 has 1.0 and draw 256 is back at 0. Draws two apart, which share a
    // technique in the pair frames, differ too. Both paths must take their values from here, or
    // their pixels would not match.
    SVec4DF tintOf(int draw)
    {
        return SVec4DF(1.0f, static_cast<float>(draw & 0xFF) / 255.0f, 1.0f, 1.0f);
    }

    void BM_RendererDraws(benchmark::State& state)
    {
        SRendererDrawScene& s = rendererDrawScene();
        CTextureUnit* unit = s.renderer->getTextureUnit(0);
        std::uint32_t layoutsAfterFirstFrame = 0;
        std::uint64_t mappedBefore = 0;
        // Local to one call. The library may call this function several times while it settles the
        // iteration count, and each call takes its baselines anew after its own first frame.
        bool first = true;
        for (auto _ : state)
        {
            s.bindTarget();
            s.renderer->beginFrame();
            s.renderer->attachTechnique(s.technique.get());
            for (int i = 0; i < DrawsPerFrame; ++i)
            {
                s.tint->setVector4(tintOf(i));
                // Emptying the unit first makes each draw go through a full release and attach.
                // Texture and vertex buffer then change together, since both are picked by i & 1.
                unit->releaseTexture();
                unit->attachTexture(s.textures[i & 1].get());
                s.renderer->setVertexBuffer(s.vertexBuffers[i & 1].get());
                s.renderer->renderVertices(TPrimitiveType::TriangleList, 0, 3);
            }
            s.renderer->detachTechnique();
            s.renderer->endFrame();
            // Inside the timed loop on purpose: without it the time would cover only the
            // submission, and unfinished rasterizing would spill into the next frame.
            s.context->waitIdle();
            if (first)
            {
                first = false;
                // The baselines are read after the first frame, so layouts created and bytes
                // mapped during it are left out of both counters.
                layoutsAfterFirstFrame = s.vertexShader->getInputLayoutCount();
                mappedBefore = g_mappedConstantBytes;
            }
        }
        unit->releaseTexture();
        state.SetItemsProcessed(state.iterations() * DrawsPerFrame);
        // The first frame's bytes are not in the difference, so its draws are not in the divisor
        // either: 11 iterations give 10 * 1000 draws. With a single iteration the maximum keeps
        // the divisor at 1000 instead of 0, and the counter reads 0.
        const auto laterDraws = static_cast<double>(std::max<std::int64_t>(state.iterations() - 1, 1) * DrawsPerFrame);
        state.counters["mapped_bytes_per_draw"] =
            benchmark::Counter(static_cast<double>(g_mappedConstantBytes - mappedBefore) / laterDraws);
        state.counters["layouts_after_first_frame"] =
            benchmark::Counter(static_cast<double>(s.vertexShader->getInputLayoutCount() - layoutsAfterFirstFrame));
    }
    // Wall time is the measure because the rasterizing happens on other threads, whose work the
    // calling thread's CPU time would not show.
    BENCHMARK(BM_RendererDraws)->MinWarmUpTime(1)->MinTime(3)->UseRealTime()->Unit(benchmark::kMicrosecond);

    // The floor: the same draws straight on the immediate context, with the renderer's device objects.
    void BM_ContextDraws(benchmark::State& state)
    {
        SRendererDrawScene& s = rendererDrawScene();
        D3D11::CDeviceContext* context = s.context;
        D3D11::SBufferDesc constantDesc;
        // One float4; Direct3D 11 wants constant buffers in multiples of 16 bytes. Dynamic usage
        // with CPU write access is what permits the discarding map in the loop.
        constantDesc.m_byteWidth = 16;
        constantDesc.m_usage = D3D11::TUsage::Dynamic;
        constantDesc.m_bindFlags = D3D11::Bind::ConstantBuffer;
        constantDesc.m_cpuAccessFlags = D3D11::CpuAccess::Write;
        D3D11::CBuffer* constants = nullptr;
        D3D11::CSamplerState* sampler = nullptr;
        const D3D11::SSamplerDesc samplerDesc;
        if (D3D11::failed(s.device->getDevice()->createBuffer(&constantDesc, nullptr, &constants)) ||
            D3D11::failed(s.device->getDevice()->createSamplerState(&samplerDesc, &sampler)))
        {
            state.SkipWithError("no constant buffer or sampler");
            return;
        }
        auto ownedConstants = D3D11::CRef<D3D11::CBuffer>::adopt(constants);
        auto ownedSampler = D3D11::CRef<D3D11::CSamplerState>::adopt(sampler);
        // Shaders, format, views and vertex buffers are taken from the renderer's own objects, so
        // the two benchmarks differ in the calls made and not in what is drawn with.
        auto* vertex = static_cast<CDX11VertexShader*>(s.technique->getVertexShader());
        auto* pixel = static_cast<CDX11PixelShader*>(s.technique->getPixelShader());
        auto* format = static_cast<CDX11VertexFormat*>(s.vertexBuffers[0]->getFormat());
        // Under a key of its own in the vertex shader's cache.
        constexpr std::uint32_t ReferenceLayoutKey = 1;
        // The pointer is not adopted: the shader's cache keeps the layout, and later calls of this
        // benchmark ask for it again under the same key.
        D3D11::CInputLayout* layout = vertex->getDeviceShader().createInputLayout(
            ReferenceLayoutKey, format->getInputElements(), format->getInputElementCount());
        D3D11::CShaderResourceView* views[2] = {static_cast<CDX11ShaderResourceView*>(s.views[0].get())->getD3DView(),
                                                static_cast<CDX11ShaderResourceView*>(s.views[1].get())->getD3DView()};
        D3D11::CBuffer* buffers[2] = {static_cast<CDX11VertexBuffer*>(s.vertexBuffers[0].get())->getD3DBuffer(),
                                      static_cast<CDX11VertexBuffer*>(s.vertexBuffers[1].get())->getD3DBuffer()};
        const std::uint32_t stride = format->getVertexSize();
        const std::uint32_t offset = 0;
        for (auto _ : state)
        {
            // State common to all draws is set once a frame. It is set in each frame, not once
            // before the loop, as bindTarget goes through the renderer and the context is shared.
            s.bindTarget();
            context->setShader(D3D11::TShaderStage::Vertex, vertex->getDeviceShader().getShader());
            context->setShader(D3D11::TShaderStage::Pixel, pixel->getDeviceShader().getShader());
            context->setConstantBuffers(D3D11::TShaderStage::Vertex, 0, 1, &constants);
            context->setSamplers(D3D11::TShaderStage::Pixel, 0, 1, &sampler);
            context->iaSetInputLayout(layout);
            context->iaSetPrimitiveTopology(D3D11::TPrimitiveTopology::TriangleList);
            for (int i = 0; i < DrawsPerFrame; ++i)
            {
                const SVec4DF tint = tintOf(i);
                D3D11::SMappedSubresource mapped;
                // Discarding gives the buffer new memory, so draws already issued keep their own
                // tint and the map need not wait for them.
                if (D3D11::succeeded(context->map(constants, 0, D3D11::TMap::WriteDiscard, 0, &mapped)))
                {
                    std::memcpy(mapped.m_data, &tint, sizeof(tint));
                    context->unmap(constants, 0);
                }
                context->setShaderResources(D3D11::TShaderStage::Pixel, 0, 1, &views[i & 1]);
                context->iaSetVertexBuffers(0, 1, &buffers[i & 1], &stride, &offset);
                context->draw(3, 0);
            }
            context->waitIdle();
        }
        state.SetItemsProcessed(state.iterations() * DrawsPerFrame);
        // Written down, not measured: the loop maps one 16-byte buffer per draw.
        state.counters["mapped_bytes_per_draw"] = benchmark::Counter(16);
    }
    BENCHMARK(BM_ContextDraws)->MinWarmUpTime(1)->MinTime(3)->UseRealTime()->Unit(benchmark::kMicrosecond);

    // The technique pair's frame through the renderer.
    void drawPairThroughRenderer(SRendererDrawScene& s)
    {
        s.bindTarget();
        s.renderer->beginFrame();
        // Set once for the whole frame, as both techniques draw the same buffer; the second vertex
        // shader moves it by 1.9, from x = -1.0 to x = 0.9.
        s.renderer->setVertexBuffer(s.vertexBuffers[0].get());
        for (int i = 0; i < TechniqueDrawsPerFrame; ++i)
        {
            const int t = i & 1;
            // Attach and detach surround every single draw, so the cost of switching techniques is
            // part of each one. The constant is set while its technique is attached.
            s.renderer->attachTechnique(s.pairTechniques[t].get());
            s.pairConstants[t]->setVector4(tintOf(i));
            s.renderer->renderVertices(TPrimitiveType::TriangleList, 0, 3);
            s.renderer->detachTechnique();
        }
        s.renderer->endFrame();
        s.context->waitIdle();
    }

    // The same frame as the fewest calls on the context, with the renderer's shaders and input layouts and
    // constant buffers of its own.
    class CDirectPair
    {
    public:
        // Creates everything the frame needs up front, so that draw() only makes context calls.
        // The scene is kept by reference and has to outlive this object; the shared scene is not
        // destroyed before the process ends.
        explicit CDirectPair(SRendererDrawScene& s) : m_scene(s)
        {
            D3D11::SBufferDesc constantDesc;
            constantDesc.m_byteWidth = 16;
            constantDesc.m_usage = D3D11::TUsage::Dynamic;
            constantDesc.m_bindFlags = D3D11::Bind::ConstantBuffer;
            constantDesc.m_cpuAccessFlags = D3D11::CpuAccess::Write;
            auto* format = static_cast<CDX11VertexFormat*>(s.vertexBuffers[0]->getFormat());
            // Under a key of their own in the vertex shaders' caches.
            constexpr std::uint32_t ReferenceLayoutKey = 2;
            for (int t = 0; t < 2; ++t)
            {
                D3D11::CBuffer* constants = nullptr;
                if (D3D11::failed(s.device->getDevice()->createBuffer(&constantDesc, nullptr, &constants)))
                {
                    failSetUp("no constant buffer");
                }
                m_constants[t] = D3D11::CRef<D3D11::CBuffer>::adopt(constants);
                auto* vertex = static_cast<CDX11VertexShader*>(s.pairTechniques[t]->getVertexShader());
                auto* pixel = static_cast<CDX11PixelShader*>(s.pairTechniques[t]->getPixelShader());
                // Shaders and layouts are borrowed as raw pointers; the scene's techniques hold
                // the shaders they come from. Only the two constant buffers belong to this object.
                m_vertex[t] = vertex->getDeviceShader().getShader();
                m_pixel[t] = pixel->getDeviceShader().getShader();
                m_layouts[t] = vertex->getDeviceShader().createInputLayout(
                    ReferenceLayoutKey, format->getInputElements(), format->getInputElementCount());
            }
            m_vertexBuffer = static_cast<CDX11VertexBuffer*>(s.vertexBuffers[0].get())->getD3DBuffer();
            m_stride = format->getVertexSize();
        }

        void draw()
        {
            D3D11::CDeviceContext* context = m_scene.context;
            const std::uint32_t offset = 0;
            m_scene.bindTarget();
            // Buffer and topology hold for the whole frame and stay out of the loop; what the two
            // techniques do not share is set again for each draw.
            context->iaSetVertexBuffers(0, 1, &m_vertexBuffer, &m_stride, &offset);
            context->iaSetPrimitiveTopology(D3D11::TPrimitiveTopology::TriangleList);
            for (int i = 0; i < TechniqueDrawsPerFrame; ++i)
            {
                // The same parity rule as in drawPairThroughRenderer. Order, technique and tint of
                // each draw must match there, or pairFramesAgree fails.
                const int t = i & 1;
                context->setShader(D3D11::TShaderStage::Vertex, m_vertex[t]);
                context->setShader(D3D11::TShaderStage::Pixel, m_pixel[t]);
                const SVec4DF tint = tintOf(i);
                D3D11::SMappedSubresource mapped;
                if (D3D11::succeeded(context->map(m_constants[t].get(), 0, D3D11::TMap::WriteDiscard, 0, &mapped)))
                {
                    std::memcpy(mapped.m_data, &tint, sizeof(tint));
                    context->unmap(m_constants[t].get(), 0);
                }
                D3D11::CBuffer* constants = m_constants[t].get();
                // Both techniques read their constants from vertex slot 0, so the other buffer has
                // to be bound at each switch; mapping alone does not bind it.
                context->setConstantBuffers(D3D11::TShaderStage::Vertex, 0, 1, &constants);
                context->iaSetInputLayout(m_layouts[t]);
                context->draw(3, 0);
            }
            context->waitIdle();
        }

    private:
        SRendererDrawScene& m_scene;
        D3D11::CRef<D3D11::CBuffer> m_constants[2];
        D3D11::CShader* m_vertex[2] = {};
        D3D11::CShader* m_pixel[2] = {};
        D3D11::CInputLayout* m_layouts[2] = {};
        D3D11::CBuffer* m_vertexBuffer = nullptr;
        std::uint32_t m_stride = 0;
    };

    // Both ways must leave the same pixels, and some drawn ones, before their times mean anything.
    bool pairFramesAgree(SRendererDrawScene& s, CDirectPair& direct)
    {
        // Cleared before each of the two frames, so the second cannot pass by showing what the
        // first left in the target.
        const float black[4] = {0, 0, 0, 0};
        s.context->clearRenderTargetView(s.targetView.get(), black);
        drawPairThroughRenderer(s);
        const std::vector<std::uint8_t> ours = s.readTarget();
        s.context->clearRenderTargetView(s.targetView.get(), black);
        direct.draw();
        const std::vector<std::uint8_t> reference = s.readTarget();
        // Equality alone would also accept two empty frames. The count of zero bytes must stay
        // below the 262144 bytes of the frame, so at least one byte was drawn.
        return ours == reference && std::count(ours.begin(), ours.end(), std::uint8_t{0}) < std::ptrdiff_t(ours.size());
    }

    void BM_RendererTechniqueDraws(benchmark::State& state)
    {
        SRendererDrawScene& s = rendererDrawScene();
        CDirectPair direct(s);
        // Runs before timing and counting start, so work done only for a first frame, such as
        // creating input layouts, falls outside both.
        if (!pairFramesAgree(s, direct))
        {
            state.SkipWithError("the renderer's frame and the direct frame differ");
            return;
        }
        t_allocations = 0;
        t_countAllocations = true;
        for (auto _ : state)
        {
            drawPairThroughRenderer(s);
        }
        // Lowered before the counters are filled in, as adding an entry to them may allocate on
        // this thread.
        t_countAllocations = false;
        state.SetItemsProcessed(state.iterations() * TechniqueDrawsPerFrame);
        // The average over all timed draws: 40000 allocations in 2 iterations of 10000 draws would
        // give 2.
        state.counters["allocations_per_draw"] =
            static_cast<double>(t_allocations) / static_cast<double>(state.iterations() * TechniqueDrawsPerFrame);
    }
    BENCHMARK(BM_RendererTechniqueDraws)->Unit(benchmark::kMillisecond);

    void BM_ContextTechniqueDraws(benchmark::State& state)
    {
        SRendererDrawScene& s = rendererDrawScene();
        // Built before counting begins, so its buffers and layouts are not charged to the draws.
        // The comparison of the two frames is left to BM_RendererTechniqueDraws.
        CDirectPair direct(s);
        t_allocations = 0;
        t_countAllocations = true;
        for (auto _ : state)
        {
            direct.draw();
        }
        t_countAllocations = false;
        state.SetItemsProcessed(state.iterations() * TechniqueDrawsPerFrame);
        state.counters["allocations_per_draw"] =
            static_cast<double>(t_allocations) / static_cast<double>(state.iterations() * TechniqueDrawsPerFrame);
    }
    BENCHMARK(BM_ContextTechniqueDraws)->Unit(benchmark::kMillisecond);

    // Advances only while the calling thread runs: time it sleeps in waitIdle and the work of
    // rasterizer threads are not in it. 2 s and 500000000 ns give 2.5.
    double threadCpuSeconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    }

    // Both frames in turn, each timed on the calling thread's CPU clock, so that both meet the same load:
    // counters give each one's CPU time per draw (the median and the smallest of its frames, in ns) and the
    // renderer's over the direct one's.
    void BM_TechniqueDrawsSideBySide(benchmark::State& state)
    {
        SRendererDrawScene& s = rendererDrawScene();
        CDirectPair direct(s);
        std::vector<double> ours;
        std::vector<double> reference;
        for (auto _ : state)
        {
            const double start = threadCpuSeconds();
            drawPairThroughRenderer(s);
            // One reading ends the renderer's frame and starts the direct one, so the two are
            // measured back to back.
            const double middle = threadCpuSeconds();
            direct.draw();
            ours.push_back(middle - start);
            reference.push_back(threadCpuSeconds() - middle);
        }
        // Takes a copy because nth_element reorders its input. For an even count it gives the
        // upper of the two middle values: of 4 frames, the third smallest. The list must not be
        // empty, which holds as the loop has run at least once.
        auto median = [](std::vector<double> values) {
            std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
            return values[values.size() / 2];
        };
        // Turns seconds per frame into nanoseconds per draw: 1e9 / 10000 = 100000, so a frame of
        // 0.02 s is 2000 ns a draw.
        const double perDraw = 1e9 / TechniqueDrawsPerFrame;
        state.counters["renderer_ns"] = median(ours) * perDraw;
        state.counters["direct_ns"] = median(reference) * perDraw;
        state.counters["renderer_min_ns"] = *std::min_element(ours.begin(), ours.end()) * perDraw;
        state.counters["direct_min_ns"] = *std::min_element(reference.begin(), reference.end()) * perDraw;
        // A ratio of the two medians, not the median of per-frame ratios. 1.5 means that the
        // renderer's draw takes half as much CPU time again as the direct one.
        state.counters["ratio"] = median(ours) / median(reference);
        // The smallest frames are the ones least disturbed by other load, so this ratio moves less
        // on a busy machine.
        state.counters["ratio_of_min"] = *std::min_element(ours.begin(), ours.end()) /
                                         *std::min_element(reference.begin(), reference.end());
    }
    BENCHMARK(BM_TechniqueDrawsSideBySide)->MinTime(5)->Unit(benchmark::kMillisecond);
} // namespace Orvane::Engine::RendererDrawBenchmarkDetail

// Counts for the benchmarks above; otherwise the usual allocation. Not inlined, so that the compiler does not
// take the free() of what operator new returned for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    // This operator serves the whole program, so the flag, off by default on every thread, decides
    // what is counted. The array forms reach it too, through the standard library's defaults.
    if (Orvane::Engine::RendererDrawBenchmarkDetail::t_countAllocations)
    {
        ++Orvane::Engine::RendererDrawBenchmarkDetail::t_allocations;
    }
    // malloc(0) may return null, whereas operator new has to return a distinct non-null pointer
    // even for size 0; hence the one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
    {
        return memory;
    }
    throw std::bad_alloc();
}

// Replaced together with operator new, since memory from malloc must go back through free. A null
// pointer is fine, as free ignores it.
[[gnu::noinline]] void operator delete(void* memory) noexcept
{
    std::free(memory);
}

// The form the compiler may call when it knows the size. It has to reach free as well; the size is
// not needed for that.
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
