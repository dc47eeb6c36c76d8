// Draws and dispatches with shaders whose OpenGL form is written here, so that the binding, repacking and
// draw paths are checked on their own: results are read back from the targets and buffers.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPassCosts.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <unistd.h>
#include <thread>
#include <functional>
#include <future>

namespace Orvane::D3D11::Test
{
    namespace
    {
        using D3DCompiler::STranslatedShader;
        using D3DCompiler::TShaderKind;

        // Points at pixel x + instance offset of an 8 x 1 target, writing the vertex's value.
        const char* const PointVertexGlsl = R"(#version 450 core
layout(location = 0) in vec2 in_TEXCOORD1;
layout(location = 1) in vec2 in_POSITION0;
out float v_value;
void main()
{
    gl_Position = vec4((in_POSITION0.x + in_TEXCOORD1.x + 0.5) / 4.0 - 1.0, 0.0, 0.5, 1.0);
    v_value = in_POSITION0.y + in_TEXCOORD1.y;
}
)";
        const char* const ValuePixelGlsl = R"(#version 450 core
in float v_value;
layout(location = 0) out vec4 o_target;
void main() { o_target = vec4(v_value, 0.0, 0.0, 1.0); }
)";

        STranslatedShader pointVertexShader()
        {
            STranslatedShader t;
            t.kind = TShaderKind::Vertex;
            t.glsl = PointVertexGlsl;
            // Locations differ from the input layout's element order on purpose.
            t.inputs = {{"TEXCOORD", 1, 0, "in_TEXCOORD1", 2, 0, false},
                        {"POSITION", 0, 1, "in_POSITION0", 2, 0, false}};
            return t;
        }

        STranslatedShader valuePixelShader()
        {
            STranslatedShader t;
            t.kind = TShaderKind::Pixel;
            t.glsl = ValuePixelGlsl;
            return t;
        }

        // A triangle that covers the target, clockwise on screen (front-facing by default).
        const char* const CoverVertexGlsl = R"(#version 450 core
void main()
{
    gl_Position = vec4(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? 3.0 : -1.0, 0.5, 1.0);
}
)";

        STranslatedShader glslShader(TShaderKind kind, const char* glsl)
        {
            STranslatedShader t;
            t.kind = kind;
            t.glsl = glsl;
            return t;
        }

        class CDrawTest : public CDeviceTest
        {
        protected:
            CRef<CShader> shader(TShaderStage stage, const STranslatedShader& t)
            {
                // The code object only has to identify the shader.
                CShader* s = nullptr;
                EXPECT_EQ(m_device->_createShaderFromTranslation(stage, t.glsl.data(), t.glsl.size(), t, &s),
                          TResult::Ok)
                    << m_device->lastShaderError();
                return CRef<CShader>::adopt(s);
            }

            // The point shader's layout: a position per vertex from slot 0, an offset and value per instance from
            // slot 1.
            CRef<CInputLayout> pointLayout()
            {
                const std::string code = pointVertexShader().glsl;
                const SInputElementDesc elements[] = {
                    {"POSITION", 0, Format::R32G32Float, 0, 0},
                    {"TEXCOORD", 1, Format::R32G32Float, 1, 0, TInputClassification::PerInstance, 1},
                };
                CInputLayout* layout = nullptr;
                EXPECT_EQ(m_device->createInputLayout(elements, 2, code.data(), code.size(), &layout), TResult::Ok);
                return CRef<CInputLayout>::adopt(layout);
            }

            std::size_t programCount()
            {
                std::size_t n = 0;
                m_device->_gl().sync([&](CGLExecutor& e) { n = e.pipeline().programCount(); });
                return n;
            }

            std::size_t framebufferCount()
            {
                std::size_t n = 0;
                m_device->_gl().sync([&](CGLExecutor& e) { n = e.pipeline().framebufferCount(); });
                return n;
            }

            static std::vector<float> floats(const std::vector<std::uint8_t>& bytes)
            {
                std::vector<float> out(bytes.size() / 4);
                std::memcpy(out.data(), bytes.data(), out.size() * 4);
                return out;
            }
        };
    } // namespace

    // Every draw form on a point list: which pixels are hit, and with which vertex and instance data, shows
    // the first vertex, first index, base vertex, first instance and the indirect arguments at work.
    TEST_F(CDrawTest, DrawFormsReachTheirVerticesAndInstances)
    {
        CRef<CShader> vs = shader(TShaderStage::Vertex, pointVertexShader());
        CRef<CShader> ps = shader(TShaderStage::Pixel, valuePixelShader());
        CRef<CInputLayout> layout = pointLayout();
        ASSERT_NE(layout.get(), nullptr);

        // Vertex i sits at pixel i with value i + 1; instance j moves by a pixel offset and adds 10 * j.
        std::vector<float> vertices;
        for (int i = 0; i < 8; ++i)
        {
            vertices.insert(vertices.end(), {float(i), float(i + 1)});
        }
        const float instances[] = {0.0f, 0.0f, 4.0f, 10.0f, 2.0f, 20.0f};
        const std::uint16_t indices[] = {0, 1, 2, 3, 4, 5};
        CRef<CBuffer> vb =
            buffer(std::uint32_t(vertices.size() * 4), TUsage::Default, Bind::VertexBuffer, 0, vertices.data());
        CRef<CBuffer> ib = buffer(sizeof(instances), TUsage::Default, Bind::VertexBuffer, 0, instances);
        CRef<CBuffer> index = buffer(sizeof(indices), TUsage::Default, Bind::IndexBuffer, 0, indices);
        // Arguments: instanced (2 vertices, 2 instances, first vertex 1, first instance 1) at 4; indexed
        // (2 indices, 1 instance, first index 1, base vertex 1, first instance 2) at 20.
        const std::uint32_t arguments[] = {0, 2, 2, 1, 1, 2, 1, 1, 1, 2};
        CRef<CBuffer> args = buffer(sizeof(arguments), TUsage::Default, 0, 0, arguments, Misc::DrawIndirectArgs);

        struct SCase
        {
            const char* m_name;
            std::function<void(CDeviceContext&)> m_draw;
            std::vector<float> m_expected; // the 8 pixels
        };
        const std::vector<SCase> cases = {
            {"draw", [](CDeviceContext& c) { c.draw(3, 2); }, {0, 0, 3, 4, 5, 0, 0, 0}},
            {"drawIndexed", [](CDeviceContext& c) { c.drawIndexed(3, 1, 2); }, {0, 0, 0, 0, 5, 6, 7, 0}},
            {"drawInstanced", [](CDeviceContext& c) { c.drawInstanced(2, 2, 0, 1); }, {0, 0, 21, 22, 11, 12, 0, 0}},
            {"drawIndexedInstanced",
             [](CDeviceContext& c) { c.drawIndexedInstanced(1, 3, 1, 1, 0); },
             {0, 0, 0, 4, 0, 24, 0, 14}},
            {"drawInstancedIndirect",
             [&](CDeviceContext& c) { c.drawInstancedIndirect(args.get(), 4); },
             {0, 0, 0, 22, 23, 12, 13, 0}},
            {"drawIndexedInstancedIndirect",
             [&](CDeviceContext& c) { c.drawIndexedInstancedIndirect(args.get(), 20); },
             {0, 0, 0, 0, 0, 24, 25, 0}},
            // The platform drops indirect calls on buffers without the flag and beyond the buffer's end.
            {"unflagged", [&](CDeviceContext& c) { c.drawInstancedIndirect(vb.get(), 0); }, {0, 0, 0, 0, 0, 0, 0, 0}},
            {"outside", [&](CDeviceContext& c) { c.drawInstancedIndirect(args.get(), 28); }, {0, 0, 0, 0, 0, 0, 0, 0}},
        };

        CDeviceContext* deferredRaw = nullptr;
        ASSERT_EQ(m_device->createDeferredContext(0, &deferredRaw), TResult::Ok);
        CRef<CDeviceContext> deferred = CRef<CDeviceContext>::adopt(deferredRaw);
        for (bool useDeferred : {false, true})
        {
            for (const SCase& c : cases)
            {
                CDeviceContext& ctx = useDeferred ? *deferred : *m_context;
                CRef<CTexture2D> target = bindTarget(&ctx, 8, 1, Format::R32Float);
                ctx.iaSetInputLayout(layout.get());
                ctx.iaSetPrimitiveTopology(TPrimitiveTopology::PointList);
                CBuffer* buffers[] = {vb.get(), ib.get()};
                const std::uint32_t strides[] = {8, 8};
                const std::uint32_t offsets[] = {0, 0};
                ctx.iaSetVertexBuffers(0, 2, buffers, strides, offsets);
                // Indices are bound 2 bytes in: index 0 of the draws is the buffer's second one.
                ctx.iaSetIndexBuffer(index.get(), Format::R16Uint, 2);
                ctx.setShader(TShaderStage::Vertex, vs.get());
                ctx.setShader(TShaderStage::Pixel, ps.get());
                c.m_draw(ctx);
                if (useDeferred)
                {
                    CCommandList* list = nullptr;
                    ASSERT_EQ(deferred->finishCommandList(false, &list), TResult::Ok);
                    m_context->executeCommandList(list, false);
                    list->release();
                }
                EXPECT_EQ(floats(readBack(target.get())), c.m_expected)
                    << c.m_name << (useDeferred ? " (deferred)" : "");
            }
        }
    }

    // Buffers of megabytes keep their storage in memory of the stand-in's own, which the driver draws from: points
    // written by no-overwrite maps near the end of a dynamic buffer and the initial data at the end of an
    // immutable one reach the target, and so do those of a buffer made after the first ones were released.
    TEST_F(CDrawTest, VerticesOfMegabyteBuffersReachTheTarget)
    {
        CRef<CShader> vs = shader(TShaderStage::Vertex, pointVertexShader());
        CRef<CShader> ps = shader(TShaderStage::Pixel, valuePixelShader());
        CRef<CInputLayout> layout = pointLayout();
        ASSERT_NE(layout.get(), nullptr);
        const float instance[] = {0.0f, 0.0f};
        CRef<CBuffer> ib = buffer(sizeof(instance), TUsage::Default, Bind::VertexBuffer, 0, instance);

        constexpr std::uint32_t Size = (CBuffer::PinnedFrom / 8 + 4096) * 8;
        constexpr std::uint32_t Last = Size / 8 - 8; // the first of the last eight vertices
        // Point i of the last eight at pixel i with value base + i.
        auto points = [](float base)
        {
            std::vector<float> v;
            for (int i = 0; i < 8; ++i)
            {
                v.insert(v.end(), {float(i), base + float(i)});
            }
            return v;
        };
        auto draw = [&](CBuffer* vb)
        {
            CRef<CTexture2D> target = bindTarget(m_context.get(), 8, 1, Format::R32Float);
            m_context->iaSetInputLayout(layout.get());
            m_context->iaSetPrimitiveTopology(TPrimitiveTopology::PointList);
            CBuffer* buffers[] = {vb, ib.get()};
            const std::uint32_t strides[] = {8, 8};
            const std::uint32_t offsets[] = {0, 0};
            m_context->iaSetVertexBuffers(0, 2, buffers, strides, offsets);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            m_context->draw(8, Last);
            return floats(readBack(target.get()));
        };

        for (const float base : {1.0f, 100.0f})
        {
            CRef<CBuffer> dynamic = buffer(Size, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
            std::vector<float> initial(Size / 4, 0.0f);
            const std::vector<float> tail = points(base + 50.0f);
            std::copy(tail.begin(), tail.end(), initial.end() - 16);
            CRef<CBuffer> immutable = buffer(Size, TUsage::Immutable, Bind::VertexBuffer, 0, initial.data());
            EXPECT_EQ(draw(immutable.get()), (std::vector<float>{base + 50, base + 51, base + 52, base + 53, base + 54,
                                                                 base + 55, base + 56, base + 57}));
            // Two maps, as two patches of one block: each writes its half and keeps the other.
            for (int half = 0; half < 2; ++half)
            {
                SMappedSubresource m;
                ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
                const std::vector<float> p = points(base);
                std::memcpy(static_cast<std::uint8_t*>(m.m_data) + (Last + 4 * half) * 8, p.data() + 8 * half, 32);
                m_context->unmap(dynamic.get(), 0);
            }
            EXPECT_EQ(draw(dynamic.get()), (std::vector<float>{base, base + 1, base + 2, base + 3, base + 4, base + 5,
                                                               base + 6, base + 7}));
        }
    }

    // A no-overwrite map of a megabyte vertex buffer that no posted draw reads writes the driver's storage in place;
    // while a draw that reads it waits, the map writes the shadow instead and that draw still sees the old points.
    // Writes of both kinds share one page and survive each other.
    TEST_F(CDrawTest, NoOverwriteMapsWriteTheStorageWhileNoDrawReadsIt)
    {
        CRef<CShader> vs = shader(TShaderStage::Vertex, pointVertexShader());
        CRef<CShader> ps = shader(TShaderStage::Pixel, valuePixelShader());
        CRef<CInputLayout> layout = pointLayout();
        ASSERT_NE(layout.get(), nullptr);
        const float instance[] = {0.0f, 0.0f};
        CRef<CBuffer> ib = buffer(sizeof(instance), TUsage::Default, Bind::VertexBuffer, 0, instance);
        constexpr std::uint32_t Size = CBuffer::PinnedFrom + 4096;
        constexpr std::uint32_t Last = Size / 8 - 8; // the first of the last eight vertices, on one page
        CRef<CBuffer> vb = buffer(Size, TUsage::Dynamic, Bind::VertexBuffer, CpuAccess::Write);
        // The draw of the last eight points, read back later.
        auto draw = [&]
        {
            CRef<CTexture2D> target = bindTarget(m_context.get(), 8, 1, Format::R32Float);
            m_context->iaSetInputLayout(layout.get());
            m_context->iaSetPrimitiveTopology(TPrimitiveTopology::PointList);
            CBuffer* buffers[] = {vb.get(), ib.get()};
            const std::uint32_t strides[] = {8, 8};
            const std::uint32_t offsets[] = {0, 0};
            m_context->iaSetVertexBuffers(0, 2, buffers, strides, offsets);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            m_context->draw(8, Last);
            return target;
        };
        // Points first .. first + 3 get values base + i; answers whether the map wrote the storage.
        auto write = [&](int first, float base)
        {
            SMappedSubresource m;
            EXPECT_EQ(m_context->map(vb.get(), 0, TMap::WriteNoOverwrite, 0, &m), TResult::Ok);
            for (int i = first; i < first + 4; ++i)
            {
                const float point[] = {float(i), base + float(i)};
                std::memcpy(static_cast<std::uint8_t*>(m.m_data) + (Last + i) * 8, point, 8);
            }
            const bool inPlace = m.m_data == vb->storage();
            m_context->unmap(vb.get(), 0);
            return inPlace;
        };
        auto values = [&](CTexture2D* target) { return floats(readBack(target)); };

        // Made and drawn once; the read-back leaves nothing pending.
        values(draw().get());
        ASSERT_NE(vb->storage(), nullptr) << "the driver takes memory of our own";
        EXPECT_TRUE(write(0, 10.0f));
        EXPECT_TRUE(write(4, 10.0f));
        EXPECT_EQ(values(draw().get()), (std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17}));

        // The drawing thread waits before a draw that reads the buffer: the maps go to the shadow.
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        m_device->_gl().post([started](CGLExecutor&) { started.wait(); });
        CRef<CTexture2D> before = draw();
        EXPECT_FALSE(write(0, 20.0f));
        go.set_value();
        EXPECT_EQ(values(before.get()), (std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17}));
        EXPECT_EQ(values(draw().get()), (std::vector<float>{20, 21, 22, 23, 14, 15, 16, 17}));

        // In place again, then through the shadow, which must hold what was written in place.
        EXPECT_TRUE(write(4, 30.0f));
        std::promise<void> go2;
        std::shared_future<void> started2 = go2.get_future().share();
        m_device->_gl().post([started2](CGLExecutor&) { started2.wait(); });
        before = draw();
        EXPECT_FALSE(write(0, 40.0f));
        go2.set_value();
        EXPECT_EQ(values(before.get()), (std::vector<float>{20, 21, 22, 23, 34, 35, 36, 37}));
        EXPECT_EQ(values(draw().get()), (std::vector<float>{40, 41, 42, 43, 34, 35, 36, 37}));
    }

    // A constant buffer written in Direct3D's packing (b at 4, not 8) reads right through the std140 copy, which
    // follows updates, write-discard maps and short buffers; programs are linked once per shader pair.
    TEST_F(CDrawTest, ConstantBuffersAreRepackedAndFollowWrites)
    {
        STranslatedShader pixel = glslShader(TShaderKind::Pixel, R"(#version 450 core
layout(std140) uniform ps_cb { float a; vec2 b; vec3 c; mat4 m; float d[3]; };
layout(location = 0) out vec4 o;
void main()
{
    int k = int(gl_FragCoord.x);
    float v;
    if (k == 0) v = a;
    else if (k < 3) v = b[k - 1];
    else if (k < 6) v = c[k - 3];
    else if (k < 22) v = m[(k - 6) / 4][(k - 6) % 4];
    else v = d[k - 22];
    o = vec4(v, 0.0, 0.0, 1.0);
}
)");
        pixel.uniformBlocks = {
            {2, "ps_cb", 144, 144, {{0, 0, 4}, {4, 8, 8}, {16, 16, 80}, {96, 96, 4}, {112, 112, 4}, {128, 128, 4}}}};
        CRef<CShader> vs = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, CoverVertexGlsl));
        CRef<CShader> ps = shader(TShaderStage::Pixel, pixel);

        // Direct3D offsets: a 0, b 4, c 16, m 32, d[i] 96 + 16 i.
        std::vector<float> d3d(36, 0.0f);
        const int floatOffsets[] = {0, 1, 2, 4, 5, 6};
        for (int i = 0; i < 6; ++i)
        {
            d3d[floatOffsets[i]] = float(i + 1);
        }
        for (int i = 0; i < 16; ++i)
        {
            d3d[8 + i] = float(7 + i);
        }
        for (int i = 0; i < 3; ++i)
        {
            d3d[24 + 4 * i] = float(23 + i);
        }
        std::vector<float> expected(25);
        for (int i = 0; i < 25; ++i)
        {
            expected[i] = float(i + 1);
        }
        CRef<CBuffer> cb = buffer(144, TUsage::Default, Bind::ConstantBuffer, 0, d3d.data());
        CRef<CBuffer> dynamic = buffer(144, TUsage::Dynamic, Bind::ConstantBuffer, CpuAccess::Write);
        CRef<CBuffer> shortOne = buffer(16, TUsage::Default, Bind::ConstantBuffer, 0, d3d.data());

        auto render = [&](CBuffer* constants)
        {
            CRef<CTexture2D> target = bindTarget(m_context.get(), 25, 1, Format::R32Float);
            m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            m_context->setConstantBuffers(TShaderStage::Pixel, 2, 1, &constants);
            m_context->draw(3, 0);
            return floats(readBack(target.get()));
        };
        EXPECT_EQ(render(cb.get()), expected);

        d3d[0] = 100.0f;
        ASSERT_EQ(m_context->updateSubresource(cb.get(), 0, nullptr, d3d.data(), 0, 0), TResult::Ok);
        expected[0] = 100.0f;
        EXPECT_EQ(render(cb.get()), expected);

        for (float first : {200.0f, 300.0f})
        {
            SMappedSubresource mapped;
            ASSERT_EQ(m_context->map(dynamic.get(), 0, TMap::WriteDiscard, 0, &mapped), TResult::Ok);
            d3d[0] = first;
            std::memcpy(mapped.m_data, d3d.data(), 144);
            m_context->unmap(dynamic.get(), 0);
            expected[0] = first;
            EXPECT_EQ(render(dynamic.get()), expected);
        }

        // A 16-byte buffer covers a and b only; an unbound slot reads zeros.
        std::vector<float> partial(25, 0.0f);
        partial[0] = 1.0f;
        partial[1] = 2.0f;
        partial[2] = 3.0f;
        EXPECT_EQ(render(shortOne.get()), partial);
        EXPECT_EQ(render(nullptr), std::vector<float>(25, 0.0f));
        EXPECT_EQ(programCount(), 1u);
        // The last reference goes on the OpenGL thread when the state lets go; the clean-up queues behind.
        // Framebuffers go with their views (the targets of every render above are gone).
        vs.reset();
        m_context->clearState();
        programCount();
        EXPECT_EQ(programCount(), 0u);
        EXPECT_EQ(framebufferCount(), 0u);
    }

    // Texture units come from the pairs of the shader: a sampled texture with its sampler object and a Load
    // of an integer texture that has no sampler.
    TEST_F(CDrawTest, SampledAndLoadedTexturesUseTheirUnits)
    {
        STranslatedShader pixel = glslShader(TShaderKind::Pixel, R"(#version 450 core
uniform sampler2D ps_colors_points;
uniform usampler2D ps_ids;
layout(location = 0) out vec4 o;
void main()
{
    vec4 c = texture(ps_colors_points, gl_FragCoord.xy / 4.0);
    uvec4 id = texelFetch(ps_ids, ivec2(gl_FragCoord.xy) / 2, 0);
    o = vec4(c.rgb, float(id.r) / 255.0);
}
)");
        pixel.samplers = {{"ps_colors_points", 1, 2, D3DCompiler::TSamplerKind::Tex2D, false},
                          {"ps_ids", 0, -1, D3DCompiler::TSamplerKind::Tex2D, false}};
        CRef<CShader> vs = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, CoverVertexGlsl));
        CRef<CShader> ps = shader(TShaderStage::Pixel, pixel);

        const std::uint32_t colors[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
        const std::uint32_t ids[4] = {10, 20, 30, 40};
        CRef<CTexture2D> colorTexture =
            texture2D(2, 2, Format::R8G8B8A8Unorm, Bind::ShaderResource, TUsage::Default, 1, 1, 0, 0, colors);
        CRef<CTexture2D> idTexture =
            texture2D(2, 2, Format::R8G8B8A8Uint, Bind::ShaderResource, TUsage::Default, 1, 1, 0, 0, ids);
        CShaderResourceView* views[2] = {};
        ASSERT_EQ(m_device->createShaderResourceView(idTexture.get(), nullptr, &views[0]), TResult::Ok);
        ASSERT_EQ(m_device->createShaderResourceView(colorTexture.get(), nullptr, &views[1]), TResult::Ok);
        SSamplerDesc points;
        points.m_filter = Filter::MinMagMipPoint;
        CSamplerState* sampler = nullptr;
        ASSERT_EQ(m_device->createSamplerState(&points, &sampler), TResult::Ok);

        CRef<CTexture2D> target = bindTarget(m_context.get(), 4, 4, Format::R8G8B8A8Unorm);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        m_context->setShaderResources(TShaderStage::Pixel, 0, 2, views);
        m_context->setSamplers(TShaderStage::Pixel, 2, 1, &sampler);
        SRasterizerDesc raster;
        raster.m_cullMode = TCull::None;
        CRasterizerState* rasterState = nullptr;
        ASSERT_EQ(m_device->createRasterizerState(&raster, &rasterState), TResult::Ok);
        m_context->rsSetState(rasterState);
        rasterState->release();
        m_context->draw(3, 0);
        const std::vector<std::uint8_t> bytes = readBack(target.get());
        for (std::uint32_t y = 0; y < 4; ++y)
        {
            for (std::uint32_t x = 0; x < 4; ++x)
            {
                const std::uint32_t texel = (y / 2) * 2 + x / 2;
                std::uint32_t pixel;
                std::memcpy(&pixel, &bytes[(y * 4 + x) * 4], 4);
                EXPECT_EQ(pixel, (colors[texel] & 0x00FFFFFFu) | (ids[texel] << 24)) << x << "," << y;
            }
        }
        // An array view where the shader samples a 2D texture reads as nothing, not as what the unit held.
        CRef<CTexture2D> arrayTexture =
            texture2D(2, 2, Format::R8G8B8A8Unorm, Bind::RenderTarget | Bind::ShaderResource, TUsage::Default, 1, 2);
        CRef<CRenderTargetView> arrayTarget = rtv(arrayTexture.get());
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        m_context->clearRenderTargetView(arrayTarget.get(), grey);
        arrayTarget.reset();
        CShaderResourceView* arrayView = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(arrayTexture.get(), nullptr, &arrayView), TResult::Ok);
        m_context->setShaderResources(TShaderStage::Pixel, 1, 1, &arrayView);
        m_context->draw(3, 0);
        const std::vector<std::uint8_t> mismatched = readBack(target.get());
        for (std::uint32_t i = 0; i < 16; ++i)
        {
            std::uint32_t pixel;
            std::memcpy(&pixel, &mismatched[i * 4], 4);
            EXPECT_EQ(pixel & 0x00FFFFFFu, 0u) << i;
        }
        arrayView->release();
        arrayTexture.reset();

        views[0]->release();
        views[1]->release();
        sampler->release();

        // What the draw put into effect holds nothing alive once the state lets go.
        target.reset();
        colorTexture.reset();
        idTexture.reset();
        vs.reset();
        ps.reset();
        m_context->clearState();
        m_context->waitIdle();
        m_context->waitIdle();
        EXPECT_EQ(m_device->liveObjectCount(), 0u) << m_device->reportLiveObjects(ReportLiveFlag::Detail);
    }

    // Structured buffers become storage blocks: a read-only one at t0 and a written one at u1; the factor comes
    // from constant buffer 13.
    TEST_F(CDrawTest, ComputeShaderDoublesAStructuredBuffer)
    {
        STranslatedShader compute = glslShader(TShaderKind::Compute, R"(#version 450 core
layout(local_size_x = 64) in;
layout(std430) readonly buffer cs_input { float inputs[]; };
layout(std430) buffer cs_output { float outputs[]; };
layout(std140) uniform cs_cb13 { float factor; };
void main() { outputs[gl_GlobalInvocationID.x] = inputs[gl_GlobalInvocationID.x] * factor; }
)");
        compute.storageBuffers = {{"cs_input", 0, false, 4}, {"cs_output", 1, true, 4}};
        // The last constant-buffer slot of the last stage: the highest uniform-buffer binding in use.
        compute.uniformBlocks = {{13, "cs_cb13", 16, 16, {}}};
        compute.threadGroup[0] = 64;
        CRef<CShader> cs = shader(TShaderStage::Compute, compute);

        std::vector<float> values(1024);
        for (std::size_t i = 0; i < values.size(); ++i)
        {
            values[i] = float(i) - 300.5f;
        }
        CRef<CBuffer> input =
            buffer(4096, TUsage::Default, Bind::ShaderResource, 0, values.data(), Misc::BufferStructured, 4);
        CRef<CBuffer> output =
            buffer(4096, TUsage::Default, Bind::UnorderedAccess, 0, nullptr, Misc::BufferStructured, 4);
        const std::uint32_t groups[3] = {16, 1, 1};
        CRef<CBuffer> args = buffer(12, TUsage::Default, 0, 0, groups, Misc::DrawIndirectArgs);
        const float factor[4] = {2.0f, 0, 0, 0};
        CRef<CBuffer> constants = buffer(16, TUsage::Default, Bind::ConstantBuffer, 0, factor);
        CShaderResourceView* srv = nullptr;
        CUnorderedAccessView* uav = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(input.get(), nullptr, &srv), TResult::Ok);
        ASSERT_EQ(m_device->createUnorderedAccessView(output.get(), nullptr, &uav), TResult::Ok);
        CBuffer* cbs[] = {constants.get()};

        // Direct and indirect on the immediate context, then recorded on a deferred one (which starts from the
        // default state, so it binds everything itself).
        CDeviceContext* deferredRaw = nullptr;
        ASSERT_EQ(m_device->createDeferredContext(0, &deferredRaw), TResult::Ok);
        CRef<CDeviceContext> deferred = CRef<CDeviceContext>::adopt(deferredRaw);
        const std::string modes[] = {"direct", "indirect", "deferred"};
        for (const std::string& mode : modes)
        {
            const std::uint32_t zero[4] = {};
            m_context->clearUnorderedAccessViewUint(uav, zero);
            CDeviceContext& ctx = mode == "deferred" ? *deferred : *m_context;
            ctx.setShader(TShaderStage::Compute, cs.get());
            ctx.setShaderResources(TShaderStage::Compute, 0, 1, &srv);
            ctx.csSetUnorderedAccessViews(1, 1, &uav, nullptr);
            ctx.setConstantBuffers(TShaderStage::Compute, 13, 1, cbs);
            if (mode == "indirect")
            {
                ctx.dispatchIndirect(args.get(), 0);
            }
            else
            {
                ctx.dispatch(16, 1, 1);
            }
            if (&ctx == deferred.get())
            {
                CCommandList* list = nullptr;
                ASSERT_EQ(deferred->finishCommandList(false, &list), TResult::Ok);
                m_context->executeCommandList(list, true);
                list->release();
            }
            const std::vector<float> doubled = floats(readBuffer(output.get()));
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < values.size(); ++i)
            {
                wrong += doubled[i] != values[i] * 2.0f;
            }
            EXPECT_EQ(wrong, 0u) << mode;
        }
        srv->release();
        uav->release();
    }

    // A typed view of a dynamic buffer reads through a buffer texture that follows each write-discard to the
    // buffer's next OpenGL buffer.
    TEST_F(CDrawTest, TypedBufferViewsFollowDiscards)
    {
        STranslatedShader compute = glslShader(TShaderKind::Compute, R"(#version 450 core
layout(local_size_x = 16) in;
uniform samplerBuffer cs_t1;
layout(std430) buffer cs_u0 { float outputs[]; };
void main() { outputs[gl_GlobalInvocationID.x] = texelFetch(cs_t1, int(gl_GlobalInvocationID.x)).x; }
)");
        compute.samplers = {{"cs_t1", 1, -1, D3DCompiler::TSamplerKind::Buffer, false}};
        compute.storageBuffers = {{"cs_u0", 0, true, 4}};
        CRef<CShader> cs = shader(TShaderStage::Compute, compute);
        CRef<CBuffer> input = buffer(64 + 16, TUsage::Dynamic, Bind::ShaderResource, CpuAccess::Write);
        CRef<CBuffer> output =
            buffer(64, TUsage::Default, Bind::UnorderedAccess, 0, nullptr, Misc::BufferStructured, 4);
        // The view skips the first 4 floats.
        SShaderResourceViewDesc srvDesc;
        srvDesc.m_format = Format::R32Float;
        srvDesc.m_viewDimension = TSrvDimension::Buffer;
        srvDesc.m_firstElement = 4;
        srvDesc.m_numElements = 16;
        CShaderResourceView* srv = nullptr;
        CUnorderedAccessView* uav = nullptr;
        ASSERT_EQ(m_device->createShaderResourceView(input.get(), &srvDesc, &srv), TResult::Ok);
        ASSERT_EQ(m_device->createUnorderedAccessView(output.get(), nullptr, &uav), TResult::Ok);
        m_context->setShader(TShaderStage::Compute, cs.get());
        m_context->setShaderResources(TShaderStage::Compute, 1, 1, &srv);
        m_context->csSetUnorderedAccessViews(0, 1, &uav, nullptr);
        for (float base : {100.0f, 200.0f, 300.0f, 400.0f})
        {
            SMappedSubresource mapped;
            ASSERT_EQ(m_context->map(input.get(), 0, TMap::WriteDiscard, 0, &mapped), TResult::Ok);
            std::vector<float> values(20);
            for (int i = 0; i < 20; ++i)
            {
                values[i] = base + float(i);
            }
            std::memcpy(mapped.m_data, values.data(), 80);
            m_context->unmap(input.get(), 0);
            m_context->dispatch(1, 1, 1);
            const std::vector<float> got = floats(readBuffer(output.get()));
            EXPECT_EQ(got, std::vector<float>(values.begin() + 4, values.end())) << base;
        }
        srv->release();
        uav->release();
    }

    // Rows count from the top as in Direct3D: a viewport over the top half and a scissor rectangle over the left
    // half leave only the top-left quadrant drawn; a back-facing triangle is culled by the default state.
    TEST_F(CDrawTest, ViewportsScissorsAndWindingFollowDirect3D)
    {
        CRef<CShader> vs = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, CoverVertexGlsl));
        CRef<CShader> ps = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o;
void main() { o = vec4(1.0); }
)"));
        CRef<CShader> five = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o;
void main() { o = vec4(5.0); }
)"));
        CRef<CShader> backFacing = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, R"(#version 450 core
void main() { gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.5, 1.0); }
)"));
        SRasterizerDesc scissored;
        scissored.m_scissorEnable = 1;
        CRasterizerState* raster = nullptr;
        ASSERT_EQ(m_device->createRasterizerState(&scissored, &raster), TResult::Ok);

        CRef<CTexture2D> target = bindTarget(m_context.get(), 4, 4, Format::R32Float);
        const SViewport top{0.0f, 0.0f, 4.0f, 2.0f, 0.0f, 1.0f};
        m_context->rsSetViewports(1, &top);
        const SRect left{0, 0, 2, 4};
        m_context->rsSetScissorRects(1, &left);
        m_context->rsSetState(raster);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Pixel, ps.get());
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->draw(3, 0);
        // Were it drawn, this one would write 5 over the quadrant.
        m_context->setShader(TShaderStage::Pixel, five.get());
        m_context->setShader(TShaderStage::Vertex, backFacing.get());
        m_context->draw(3, 0);
        EXPECT_EQ(floats(readBack(target.get())), std::vector<float>({1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        raster->release();
    }

    // The all-ones index of the index format cuts strips only: in a list it names a vertex like any other.
    // 65536 vertices make 0xFFFF a real vertex; 0xFFFF in a 32-bit index buffer is an ordinary index too.
    TEST_F(CDrawTest, OnlyStripsRestartAtTheAllOnesIndex)
    {
        STranslatedShader vertex = glslShader(TShaderKind::Vertex, R"(#version 450 core
layout(location = 0) in vec2 vs_in_POSITION0;
void main() { gl_Position = vec4(vs_in_POSITION0, 0.5, 1.0); }
)");
        vertex.inputs = {{"POSITION", 0, 0, "vs_in_POSITION0", 2, 0, false}};
        CRef<CShader> vs = shader(TShaderStage::Vertex, vertex);
        CRef<CShader> ps = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o;
void main() { o = vec4(1.0); }
)"));
        const SInputElementDesc elements[] = {{"POSITION", 0, Format::R32G32Float, 0, 0}};
        CInputLayout* rawLayout = nullptr;
        ASSERT_EQ(m_device->createInputLayout(elements, 1, vertex.glsl.data(), vertex.glsl.size(), &rawLayout),
                  TResult::Ok);
        CRef<CInputLayout> layout = CRef<CInputLayout>::adopt(rawLayout);

        // Vertices 0, 1 and 0xFFFF make a triangle over pixel 0 of a 4 x 1 target; 2, 3 and 4 one over pixels
        // 2 and 3. The rest lie far outside.
        std::vector<float> vertices(65536 * 2, 9.0f);
        const float placed[][3] = {{0, -1, -1}, {1, -1, 3}, {65535, 0, -1}, {2, 0, -1}, {3, 0, 3}, {4, 2, -1}};
        for (const auto& [index, x, y] : placed)
        {
            vertices[std::size_t(index) * 2] = x;
            vertices[std::size_t(index) * 2 + 1] = y;
        }
        CRef<CBuffer> vb =
            buffer(std::uint32_t(vertices.size() * 4), TUsage::Default, Bind::VertexBuffer, 0, vertices.data());

        SRasterizerDesc noCulling;
        noCulling.m_cullMode = TCull::None;
        CRasterizerState* raster = nullptr;
        ASSERT_EQ(m_device->createRasterizerState(&noCulling, &raster), TResult::Ok);

        struct SCase
        {
            const char* m_name;
            TPrimitiveTopology m_topology;
            std::uint32_t m_format;
            std::vector<std::uint32_t> m_indices;
            std::vector<float> m_expected;
        };
        // Uncut, the strips' first triangles (0, 1, 0xFFFF) would cover pixel 0.
        const SCase cases[] = {
            {"16-bit list", TPrimitiveTopology::TriangleList, Format::R16Uint, {0, 1, 0xFFFF}, {1, 0, 0, 0}},
            {"16-bit strip", TPrimitiveTopology::TriangleStrip, Format::R16Uint, {0, 1, 0xFFFF, 2, 3, 4}, {0, 0, 1, 1}},
            {"32-bit list", TPrimitiveTopology::TriangleList, Format::R32Uint, {0, 1, 0xFFFF}, {1, 0, 0, 0}},
            {"32-bit strip",
             TPrimitiveTopology::TriangleStrip,
             Format::R32Uint,
             {0, 1, 0xFFFFFFFF, 2, 3, 4},
             {0, 0, 1, 1}},
            {"32-bit strip through 0xFFFF",
             TPrimitiveTopology::TriangleStrip,
             Format::R32Uint,
             {0, 1, 0xFFFF},
             {1, 0, 0, 0}},
        };
        for (const SCase& c : cases)
        {
            std::vector<std::uint8_t> bytes;
            for (std::uint32_t i : c.m_indices)
            {
                const std::size_t at = bytes.size();
                bytes.resize(at + (c.m_format == Format::R16Uint ? 2 : 4));
                if (c.m_format == Format::R16Uint)
                {
                    const auto v = std::uint16_t(i);
                    std::memcpy(&bytes[at], &v, 2);
                }
                else
                {
                    std::memcpy(&bytes[at], &i, 4);
                }
            }
            CRef<CBuffer> ib = buffer(std::uint32_t(bytes.size()), TUsage::Default, Bind::IndexBuffer, 0, bytes.data());
            CRef<CTexture2D> target = bindTarget(m_context.get(), 4, 1, Format::R32Float);
            m_context->rsSetState(raster);
            m_context->iaSetInputLayout(layout.get());
            CBuffer* buffers[] = {vb.get()};
            const std::uint32_t stride = 8, offset = 0;
            m_context->iaSetVertexBuffers(0, 1, buffers, &stride, &offset);
            m_context->iaSetIndexBuffer(ib.get(), c.m_format, 0);
            m_context->iaSetPrimitiveTopology(c.m_topology);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            m_context->drawIndexed(std::uint32_t(c.m_indices.size()), 0, 0);
            EXPECT_EQ(floats(readBack(target.get())), c.m_expected) << c.m_name;
        }
        raster->release();
    }

    TEST_F(CDrawTest, InputLayoutsMustFeedEveryShaderInput)
    {
        CRef<CShader> vs = shader(TShaderStage::Vertex, pointVertexShader());
        const std::string code = pointVertexShader().glsl;
        const SInputElementDesc missing[] = {{"POSITION", 0, Format::R32G32Float, 0, 0}};
        const SInputElementDesc otherIndex[] = {{"POSITION", 0, Format::R32G32Float, 0, 0},
                                                {"TEXCOORD", 0, Format::R32G32Float, 0, 8}};
        const SInputElementDesc extra[] = {{"POSITION", 0, Format::R32G32Float, 0, 0},
                                           {"normal", 0, Format::R32G32B32Float, 0, 8},
                                           {"texcoord", 1, Format::R32G32Float, 1, 0}};
        CInputLayout* layout = nullptr;
        EXPECT_EQ(m_device->createInputLayout(missing, 1, code.data(), code.size(), &layout), TResult::InvalidArg);
        EXPECT_NE(m_device->lastShaderError().find("TEXCOORD1"), std::string::npos);
        EXPECT_EQ(m_device->createInputLayout(otherIndex, 2, code.data(), code.size(), &layout), TResult::InvalidArg);
        ASSERT_EQ(m_device->createInputLayout(extra, 3, code.data(), code.size(), &layout), TResult::Ok);
        layout->release();
        // Code no shader was made from and the translation does not know is refused.
        const char unknown[] = "not a code object";
        EXPECT_EQ(m_device->createInputLayout(extra, 3, unknown, sizeof(unknown), &layout), TResult::InvalidArg);
    }

    // A pixel shader reading what the vertex shader does not write fails to link: the draw leaves the target
    // alone, the reason is kept, and later draws of the pair do not link again.
    TEST_F(CDrawTest, PairsThatDoNotLinkDrawNothing)
    {
        CRef<CShader> vs = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, CoverVertexGlsl));
        CRef<CShader> ps = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, R"(#version 450 core
in vec4 ps_COLOR0;
layout(location = 0) out vec4 o;
void main() { o = ps_COLOR0 + 1.0; }
)"));
        CRef<CTexture2D> target = bindTarget(m_context.get(), 2, 2, Format::R32Float);
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        m_context->draw(3, 0);
        m_context->draw(3, 0);
        EXPECT_EQ(floats(readBack(target.get())), std::vector<float>(4, 0.0f));
        std::string error;
        std::size_t linked = 0;
        m_device->_gl().sync(
            [&](CGLExecutor& e)
            {
                error = e.pipeline().lastLinkError();
                linked = e.pipeline().linkAttempts();
            });
        EXPECT_NE(error.find("ps_COLOR0"), std::string::npos) << error;
        EXPECT_EQ(linked, 1u);
    }

    TEST_F(CDrawTest, ShadersOfTheWrongStageOrBadGlslAreRefused)
    {
        const STranslatedShader vertex = glslShader(TShaderKind::Vertex, CoverVertexGlsl);
        CShader* s = nullptr;
        EXPECT_EQ(m_device->_createShaderFromTranslation(TShaderStage::Pixel, "x", 1, vertex, &s), TResult::InvalidArg);
        EXPECT_EQ(s, nullptr);
        const STranslatedShader broken = glslShader(TShaderKind::Pixel, "#version 450 core\nvoid main() { nope; }\n");
        EXPECT_EQ(m_device->_createShaderFromTranslation(TShaderStage::Pixel, "y", 1, broken, &s), TResult::Fail);
        EXPECT_NE(m_device->lastShaderError().find("nope"), std::string::npos);
        // The reason is the calling thread's: another thread's refusal does not replace it, and a shader made
        // clears it.
        std::string other;
        std::thread([&] {
            CShader* t = nullptr;
            m_device->_createShaderFromTranslation(TShaderStage::Pixel, "z", 1, vertex, &t);
            other = m_device->lastShaderError();
        }).join();
        EXPECT_NE(other, m_device->lastShaderError());
        EXPECT_NE(m_device->lastShaderError().find("nope"), std::string::npos);
        ASSERT_EQ(m_device->_createShaderFromTranslation(TShaderStage::Vertex, "v", 1, vertex, &s), TResult::Ok);
        s->release();
        EXPECT_EQ(m_device->lastShaderError(), "");
        EXPECT_EQ(m_device->liveObjectCount(), 0u);
    }

    // The pass cost report: draws of one pixel shader into one set of targets are one pass, named by the shader,
    // targets and viewport, and charged with the rasteriser's time of its own pixels, so a big costly pass
    // outweighs a cheap one into the same target and a small one drawn after it; a clear is a pass of its own.
    TEST_F(CDrawTest, PassCostsChargeEachPassItsOwnWork)
    {
        const std::string path = (std::filesystem::temp_directory_path() /
                                  ("pass-costs-" + std::to_string(::getpid()) + ".txt")).string();
        m_device->_gl().sync([&](CGLExecutor& e) { e.m_passCosts = std::make_unique<CGLPassCosts>(path, 0.0); });
        CRef<CShader> vs = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, CoverVertexGlsl));
        CRef<CShader> ps = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o;
void main()
{
    vec4 v = gl_FragCoord;
    for (int i = 0; i < 64; ++i) { v = sin(v * 1.01 + 0.5); }
    o = v;
}
)"));
        ps->setDebugName("Busy");
        m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        m_context->setShader(TShaderStage::Vertex, vs.get());
        m_context->setShader(TShaderStage::Pixel, ps.get());
        // Named before the OpenGL thread first meets them.
        const auto target = [this](const char* name, std::uint32_t side)
        {
            CRef<CTexture2D> t = texture2D(side, side, Format::R32G32B32A32Float, Bind::RenderTarget);
            t->setDebugName(name);
            CRef<CRenderTargetView> view = rtv(t.get());
            const float zero[4] = {};
            m_context->clearRenderTargetView(view.get(), zero);
            CRenderTargetView* views[] = {view.get()};
            m_context->omSetRenderTargets(1, views, nullptr);
            const SViewport vp{0.0f, 0.0f, float(side), float(side), 0.0f, 1.0f};
            m_context->rsSetViewports(1, &vp);
            return t;
        };
        CRef<CShader> flat = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o;
void main() { o = vec4(1.0); }
)"));
        flat->setDebugName("Flat");
        CRef<CTexture2D> big = target("Big", 512);
        m_context->draw(3, 0);
        m_context->draw(3, 0);
        m_context->setShader(TShaderStage::Pixel, flat.get());
        m_context->draw(3, 0);
        m_context->setShader(TShaderStage::Pixel, ps.get());
        CRef<CTexture2D> small = target("Small", 4);
        m_context->draw(3, 0);
        m_device->_gl().sync([&](CGLExecutor& e) { e.m_passCosts->endFrame(); });
        m_device->_gl().sync([&](CGLExecutor& e) { e.m_passCosts.reset(); });

        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        std::filesystem::remove(path);
        const std::string report = text.str();
        ASSERT_NE(report.find("Pass costs over 1 frames"), std::string::npos) << report;
        // Rows: llvmpipe ms, OpenGL thread ms, wall ms, passes a frame, fragments, triangles, name; costliest
        // first.
        std::map<std::string, std::vector<double>> rows;
        std::vector<std::string> order;
        std::istringstream lines(report);
        std::string line;
        std::getline(lines, line);
        std::getline(lines, line);
        while (std::getline(lines, line))
        {
            std::istringstream fields(line);
            std::vector<double> numbers(6);
            for (double& number : numbers)
            {
                fields >> number;
            }
            std::string name;
            std::getline(fields >> std::ws, name);
            rows[name] = numbers;
            order.push_back(name);
        }
        ASSERT_TRUE(rows.count("Busy -> Big 512x512")) << report;
        ASSERT_TRUE(rows.count("Busy -> Small 4x4")) << report;
        ASSERT_TRUE(rows.count("clear Big")) << report;
        ASSERT_TRUE(rows.count("(all)")) << report;
        EXPECT_EQ(order.front(), "Busy -> Big 512x512") << report;
        EXPECT_EQ(rows["Busy -> Big 512x512"][3], 1.0) << "two draws into the same targets are one pass";
        ASSERT_TRUE(rows.count("Flat -> Big 512x512")) << "another pixel shader, another pass: " << report;
        // Without rasteriser threads (LP_NUM_THREADS=0, as ctest runs) llvmpipe draws on the OpenGL thread: a
        // pass's work is the two together.
        const auto work = [&](const std::string& name) { return rows[name][0] + rows[name][1]; };
        EXPECT_GT(work("Busy -> Big 512x512"), work("Flat -> Big 512x512")) << report;
        EXPECT_GT(work("Busy -> Big 512x512"), 10.0 * work("Busy -> Small 4x4")) << report;
        EXPECT_GE(work("(all)"), work("Busy -> Big 512x512"));
        // Pixel-program runs and triangles: two covering draws shade every pixel twice (llvmpipe also counts the
        // lanes of partly covered blocks), a clear none.
        EXPECT_GE(rows["Busy -> Big 512x512"][4], 2.0 * 512 * 512) << report;
        EXPECT_LT(rows["Busy -> Big 512x512"][4], 2.1 * 512 * 512) << report;
        EXPECT_GE(rows["Flat -> Big 512x512"][4], 512.0 * 512) << report;
        EXPECT_GE(rows["Busy -> Big 512x512"][5], 2.0) << report;
        EXPECT_EQ(rows["clear Big"][4], 0.0) << report;
    }

    // A deferred context that keeps its state across lists: the next list draws with the target, viewport and
    // shaders set before the first one was finished, and a list finished without keeping it draws nothing.
    TEST_F(CDrawTest, DeferredListsStartFromTheKeptState)
    {
        CRef<CShader> vs = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, CoverVertexGlsl));
        CRef<CShader> ps = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o;
void main() { o = vec4(0.0, 1.0, 0.0, 1.0); }
)"));
        CRef<CTexture2D> target = texture2D(4, 4, Format::R8G8B8A8Unorm, Bind::RenderTarget);
        CRef<CRenderTargetView> view = rtv(target.get());
        CDeviceContext* raw = nullptr;
        ASSERT_EQ(m_device->createDeferredContext(0, &raw), TResult::Ok);
        CRef<CDeviceContext> recorder = CRef<CDeviceContext>::adopt(raw);
        const auto finish = [&](bool keep)
        {
            CCommandList* list = nullptr;
            EXPECT_EQ(recorder->finishCommandList(keep, &list), TResult::Ok);
            return CRef<CCommandList>::adopt(list);
        };
        const auto firstPixel = [&]
        {
            const std::vector<std::uint8_t> bytes = readBack(target.get());
            return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                   std::uint32_t(bytes[3]) << 24;
        };

        CRenderTargetView* views[] = {view.get()};
        recorder->omSetRenderTargets(1, views, nullptr);
        const SViewport viewport{0, 0, 4, 4, 0, 1};
        recorder->rsSetViewports(1, &viewport);
        recorder->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
        recorder->setShader(TShaderStage::Vertex, vs.get());
        recorder->setShader(TShaderStage::Pixel, ps.get());
        CRef<CCommandList> setup = finish(true);
        recorder->draw(3, 0);
        CRef<CCommandList> kept = finish(false);
        recorder->draw(3, 0);
        CRef<CCommandList> dropped = finish(false);

        const float black[4] = {};
        m_context->clearRenderTargetView(view.get(), black);
        m_context->executeCommandList(dropped.get(), false);
        EXPECT_EQ(firstPixel(), 0u);
        m_context->executeCommandList(kept.get(), false);
        EXPECT_EQ(firstPixel(), 0xFF00FF00u);
    }

    // Without blending a draw stores exactly what the shader wrote, whatever the target held: negative zero
    // keeps its sign and infinities or NaNs underneath do not leak in; unsigned-normalised targets clamp.
    TEST_F(CDrawTest, UnblendedDrawsStoreTheShaderOutputOverAnyContent)
    {
        CRef<CShader> vs = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, CoverVertexGlsl));
        CRef<CShader> ps = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, R"(#version 450 core
layout(location = 0) out vec4 o;
void main()
{
    o = gl_FragCoord.x > 1.0 ? vec4(uintBitsToFloat(0x80000000u), -3.5, 3.0e38, 0.2) : vec4(0.0, 3.5, -3.0e38, -0.2);
}
)"));
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float under[4] = {inf, nan, -inf, nan};
        struct SCase
        {
            std::uint32_t m_format;
            std::vector<std::uint8_t> m_expected; // left pixel, then right pixel
        };
        auto bytesOf = [](std::initializer_list<float> values)
        {
            std::vector<std::uint8_t> bytes(values.size() * 4);
            std::memcpy(bytes.data(), values.begin(), bytes.size());
            return bytes;
        };
        const SCase cases[] = {
            {Format::R32G32B32A32Float, bytesOf({0.0f, 3.5f, -3.0e38f, -0.2f, -0.0f, -3.5f, 3.0e38f, 0.2f})},
            {Format::R8G8B8A8Unorm, {0, 255, 0, 0, 0, 0, 255, 51}},
        };
        SBlendDesc off; // blending off, all channels written
        CBlendState* blend = nullptr;
        ASSERT_EQ(m_device->createBlendState(&off, &blend), TResult::Ok);
        for (const SCase& c : cases)
        {
            CRef<CTexture2D> target = bindTarget(m_context.get(), 2, 1, c.m_format, under);
            m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            for (CBlendState* state : {static_cast<CBlendState*>(nullptr), blend})
            {
                m_context->omSetBlendState(state, nullptr, 0xFFFFFFFF);
                m_context->draw(3, 0);
                EXPECT_EQ(readBack(target.get()), c.m_expected) << c.m_format;
            }
        }
        blend->release();
    }

    // A device made after another one went takes its OpenGL context: it starts from the default state, not the
    // last device's, and shaders made again from the same code draw with the program linked for the first.
    TEST_F(CDrawTest, TheNextDeviceTakesTheContextWithoutTheStateButWithTheProgram)
    {
        const char* const quarterGlsl = R"(#version 450 core
layout(location = 0) out vec4 o;
void main() { o = vec4(0.25, 0.0, 0.0, 1.0); }
)";
        const float one[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        // Answers the programs linked and taken already linked.
        auto drawQuarter = [&](const std::vector<float>& expected)
        {
            CRef<CShader> vs = shader(TShaderStage::Vertex, glslShader(TShaderKind::Vertex, CoverVertexGlsl));
            CRef<CShader> ps = shader(TShaderStage::Pixel, glslShader(TShaderKind::Pixel, quarterGlsl));
            CRef<CTexture2D> target = bindTarget(m_context.get(), 2, 2, Format::R32Float, one);
            m_context->iaSetPrimitiveTopology(TPrimitiveTopology::TriangleList);
            m_context->setShader(TShaderStage::Vertex, vs.get());
            m_context->setShader(TShaderStage::Pixel, ps.get());
            m_context->draw(3, 0);
            EXPECT_EQ(floats(readBack(target.get())), expected);
            std::pair<std::size_t, std::size_t> made;
            m_device->_gl().sync([&](CGLExecutor& e)
                                 { made = {e.pipeline().linkAttempts(), e.pipeline().programsTaken()}; });
            return made;
        };

        // The first device adds into its target and leaves its blend state bound.
        SBlendDesc add;
        add.m_renderTarget[0].m_blendEnable = 1;
        add.m_renderTarget[0].m_destBlend = TBlend::One;
        CBlendState* blend = nullptr;
        ASSERT_EQ(m_device->createBlendState(&add, &blend), TResult::Ok);
        m_context->omSetBlendState(blend, nullptr, 0xFFFFFFFF);
        blend->release();
        // An earlier test may have linked the pair already.
        const std::pair<std::size_t, std::size_t> first = drawQuarter(std::vector<float>(4, 1.25f));
        EXPECT_EQ(first.first + first.second, 1u);
        void* firstContext = nullptr;
        m_device->_gl().sync([&](CGLExecutor& e) { firstContext = e.eglContext(); });

        m_context.reset();
        m_device.reset();
        m_device = makeDevice();
        ASSERT_TRUE(m_device);
        CDeviceContext* context = nullptr;
        m_device->getImmediateContext(&context);
        m_context = CRef<CDeviceContext>::adopt(context);
        void* secondContext = nullptr;
        m_device->_gl().sync([&](CGLExecutor& e) { secondContext = e.eglContext(); });
        EXPECT_EQ(secondContext, firstContext);
        EXPECT_EQ(drawQuarter(std::vector<float>(4, 0.25f)), std::make_pair(std::size_t(0), std::size_t(1)));
    }
} // namespace Orvane::D3D11::Test
