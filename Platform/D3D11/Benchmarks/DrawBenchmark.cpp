// Costs of the shader and draw paths: HLSL source to a linked OpenGL program for one vertex/pixel pair, and
// frames of a 1280 x 720 textured quad. llvmpipe runs with 2 threads unless LP_NUM_THREADS says otherwise.

#include "BenchmarkSupport.h"

#include "Platform/D3D11/CBuffer.h"
#include "Platform/D3D11/CDevice.h"
#include "Platform/D3D11/CDeviceContext.h"
#include "Platform/D3D11/CQuery.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3D11/CTexture.h"
#include "Platform/D3D11/CViews.h"
#include "Platform/D3D11/Format.h"
#include "Platform/D3DCompiler/Compiler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvane::D3D11;
using namespace Orvane::D3D11::Benchmarks;

namespace
{
    // Before any device exists: shaders compiled by an earlier run must not come back from the driver's
    // disk cache.
    const int g_drawShaderCache = setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);

    // The salt scales the texture coordinates and exists so that the source can be varied. Its
    // declaration must keep the exact text "salt = 1.0", which salted() searches for. M fills the
    // first 64 bytes of the constant buffer and scale follows it.
    const char* const QuadVertex = R"(
static const float salt = 1.0;
cbuffer Transform : register(b0) { float4x4 M; float scale; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut VSMain(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    VSOut o;
    o.pos = mul(float4(p, 1), M);
    o.uv = uv * scale * salt;
    return o;
}
)";
    // The tint sits in register b2, so bind() must set its buffer in pixel slot 2. The salt
    // declaration follows the same rule as in the vertex source.
    const char* const QuadPixel = R"(
Texture2D tex : register(t0);
SamplerState smp : register(s0);
cbuffer Tint : register(b2) { float4 tint; };
static const float salt = 1.0;
float4 PSMain(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    return tex.Sample(smp, uv) * tint * salt;
}
)";

    // Holds what does not depend on the shaders: the target, texture, sampler and buffers, made
    // once. bind() adds shaders and input layout on each call, so a benchmark that calls it in its
    // loop measures shader work and not the creation of these resources.
    struct SQuadScene
    {
        SQuadScene()
        {
            createBenchmarkDevice(device, context);
            rtv = createRenderTarget(device.get(), 1280, 720, &target);

            std::vector<std::uint32_t> texels(256 * 256);
            for (std::size_t i = 0; i < texels.size(); ++i)
            {
                // Gives each texel a scattered colour with full alpha. The product is shifted
                // before the top byte is forced to FF: i = 0 gives FF000000, and i = 1 gives
                // 2654435761 = 9E3779B1 hex, shifted to 9E3779, so FF9E3779.
                texels[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
            }
            STexture2DDesc t;
            t.m_width = t.m_height = 256;
            t.m_format = Format::R8G8B8A8Unorm;
            t.m_bindFlags = Bind::ShaderResource;
            // The second value is the row pitch: 256 texels of 4 bytes, 1024 bytes a row.
            SSubresourceData init{texels.data(), 256 * 4, 0};
            CTexture2D* texture = nullptr;
            device->createTexture2D(&t, &init, &texture);
            CShaderResourceView* srvRaw = nullptr;
            device->createShaderResourceView(texture, nullptr, &srvRaw);
            srv = CRef<CShaderResourceView>::adopt(srvRaw);
            // The view keeps its own reference to the texture, so the local one can go.
            texture->release();
            SSamplerDesc s;
            CSamplerState* samplerRaw = nullptr;
            device->createSamplerState(&s, &samplerRaw);
            sampler = CRef<CSamplerState>::adopt(samplerRaw);

            // Sixteen floats for M, then scale in the 17th; the other three are zero. They are
            // there because constant buffer sizes go in steps of 16 bytes: 20 floats make the 80
            // bytes passed below.
            const float transform[20] = {0.9f, 0, 0, 0, 0, 0.9f, 0, 0, 0, 0, 1, 0, 0.05f, -0.05f, 0, 1, 1.0f};
            const float tint[4] = {1, 0.9f, 0.8f, 1};
            transformBuffer = makeBuffer(80, Bind::ConstantBuffer, transform);
            tintBuffer = makeBuffer(16, Bind::ConstantBuffer, tint);
            // Five floats per vertex, x y z u v, in strip order: top left, top right, bottom left,
            // bottom right. The two triangles share the middle two vertices.
            const float quad[] = {-1, 1, 0.5f, 0, 0, 1, 1, 0.5f, 1, 0, -1, -1, 0.5f, 0, 1, 1, -1, 0.5f, 1, 1};
            vertices = makeBuffer(sizeof(quad), Bind::VertexBuffer, quad);
        }

        CRef<CBuffer> makeBuffer(std::uint32_t size, std::uint32_t bind, const void* data)
        {
            SBufferDesc d;
            d.m_byteWidth = size;
            d.m_bindFlags = bind;
            SSubresourceData init{data, 0, 0};
            CBuffer* b = nullptr;
            device->createBuffer(&d, &init, &b);
            return CRef<CBuffer>::adopt(b);
        }

        // Shaders and layout from source, bound with everything else the quad needs.
        bool bind(const std::string& vertex, const std::string& pixel)
        {
            // compileHlsl aborts the process when the source does not compile, so a false result
            // from bind() means that creating a shader or the layout failed. Nothing has been
            // bound at that point.
            const std::vector<std::uint8_t> vsCode = compileHlsl(vertex, "VSMain", "vs_5_0");
            const std::vector<std::uint8_t> psCode = compileHlsl(pixel, "PSMain", "ps_5_0");
            CShader* vs = nullptr;
            CShader* ps = nullptr;
            CInputLayout* layout = nullptr;
            // The texture coordinate starts at byte 12, after three position floats. The layout is
            // checked against the vertex shader's input signature, which is why its creation below
            // takes vsCode as well.
            const SInputElementDesc elements[] = {{"POSITION", 0, Format::R32G32B32Float, 0, 0},
                                                  {"TEXCOORD", 0, Format::R32G32Float, 0, 12}};
            if (failed(device->createVertexShader(vsCode.data(), vsCode.size(), &vs)) ||
                failed(device->createPixelShader(psCode.data(), psCode.size(), &ps)) ||
                failed(device->createInputLayout(elements, 2, vsCode.data(), vsCode.size(), &layout)))
            {
                return false;
            }
            CRenderTargetView* views[] = {rtv.get()};
            context->omSetRenderTargets(1, views, nullptr);
            const SViewport vp{0, 0, 1280, 720, 0, 1};
            context->rsSetViewports(1, &vp);
            context->iaSetInputLayout(layout);
            context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleStrip);
            CBuffer* vbs[] = {vertices.get()};
            // Five floats of 4 bytes; must match the layout above and the quad array.
            const std::uint32_t stride = 20, offset = 0;
            context->iaSetVertexBuffers(0, 1, vbs, &stride, &offset);
            context->setShader(TShaderStage::Vertex, vs);
            context->setShader(TShaderStage::Pixel, ps);
            CBuffer* transform = transformBuffer.get();
            CBuffer* tint = tintBuffer.get();
            context->setConstantBuffers(TShaderStage::Vertex, 0, 1, &transform);
            context->setConstantBuffers(TShaderStage::Pixel, 2, 1, &tint);
            CShaderResourceView* views2[] = {srv.get()};
            context->setShaderResources(TShaderStage::Pixel, 0, 1, views2);
            CSamplerState* samplers[] = {sampler.get()};
            context->setSamplers(TShaderStage::Pixel, 0, 1, samplers);
            // The context keeps what is bound to it, so the local references can go. The objects
            // live on until other ones are bound or clearState() is called.
            vs->release();
            ps->release();
            layout->release();
            return true;
        }

        CRef<CDevice> device;
        CRef<CDeviceContext> context;
        CRef<CTexture2D> target;
        CRef<CRenderTargetView> rtv;
        CRef<CShaderResourceView> srv;
        CRef<CSamplerState> sampler;
        CRef<CBuffer> transformBuffer, tintBuffer, vertices;
    };

    SQuadScene& drawScene()
    {
        static SQuadScene s;
        return s;
    }

    // Both stages' source with another value of the salt constant.
    std::string salted(const char* source, int round)
    {
        // Round 3 turns the declaration into "salt = 1.0 + 3.0 / 1048576.0". The step is 2^-20,
        // coarse enough for a float near 1 to hold, so rounds yield different constants, yet small
        // enough to leave the picture practically unchanged. The searched text must be present:
        // otherwise find() returns npos and replace() throws.
        std::string text = source;
        const std::string from = "salt = 1.0";
        return text.replace(text.find(from), from.size(), "salt = 1.0 + " + std::to_string(round) + ".0 / 1048576.0");
    }

    // Compile both stages, translate, create, and link and run at the first draw; every round's pair differs,
    // so that no cache answers.
    void BM_HlslToLinkedProgram(benchmark::State& state)
    {
        SQuadScene& s = drawScene();
        int round = 0;
        for (auto _ : state)
        {
            ++round;
            if (!s.bind(salted(QuadVertex, round), salted(QuadPixel, round)))
            {
                state.SkipWithError("shader creation failed");
                break;
            }
            s.context->draw(4, 0);
            // Waits inside the loop, because the link happens at the draw and would otherwise be
            // left to a later iteration.
            s.context->waitIdle();
        }
        s.context->clearState();
        s.context->waitIdle();
    }
    BENCHMARK(BM_HlslToLinkedProgram)->UseRealTime()->Unit(benchmark::kMillisecond);

    // One frame: clear, draw the quad, and wait on an event query until the rasterizer has finished it.
    // Items per second are frames per second.
    void BM_TexturedQuadFrame(benchmark::State& state)
    {
        SQuadScene& s = drawScene();
        // Called once before the loop with the unsalted sources, so frames do not pay for
        // compiling HLSL.
        if (!s.bind(QuadVertex, QuadPixel))
        {
            state.SkipWithError("shader creation failed");
            return;
        }
        SQueryDesc eventDesc;
        eventDesc.m_query = TQuery::Event;
        CQuery* event = nullptr;
        s.device->createQuery(&eventDesc, &event);
        const float clear[4] = {0.1f, 0.1f, 0.2f, 1};
        for (auto _ : state)
        {
            s.context->clearRenderTargetView(s.rtv.get(), clear);
            s.context->draw(4, 0);
            // An event query has no begin; end() marks the point in the command stream that
            // getData() then asks about.
            s.context->end(event);
            std::uint32_t done = 0;
            // Flags of 0 let getData() submit commands that are still queued. Without that the
            // loop could wait for work that was never sent.
            while (s.context->getData(event, &done, sizeof(done), 0) != TResult::Ok)
            {
            }
        }
        event->release();
        state.SetItemsProcessed(std::int64_t(state.iterations()));
        // Unbinds the shaders and the scene's resources. The next benchmark relies on none of
        // this, since bind() sets all the state it needs.
        s.context->clearState();
        s.context->waitIdle();
    }
    BENCHMARK(BM_TexturedQuadFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace
