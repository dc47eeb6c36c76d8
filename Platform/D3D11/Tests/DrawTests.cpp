// Draws and dispatches with shaders whose OpenGL form is written here, so that the binding, repacking and
// draw paths are checked on their own: results are read back from the targets and buffers.

#include "D3D11TestSupport.h"

#include "Platform/D3D11/CGLExecutor.h"
#include "Platform/D3D11/CGLPipeline.h"
#include "Platform/D3D11/CGLQueue.h"
#include "Platform/D3D11/CStateObjects.h"
#include "Platform/D3DCompiler/ShaderTranslation.h"

#include <cstring>
#include <functional>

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
            t.inputs = {{"TEXCOORD", 1, 0, "in_TEXCOORD1", 2, 0, false}, {"POSITION", 0, 1, "in_POSITION0", 2, 0, false}};
            return t;
        }

        STranslatedShader valuePixelShader()
        {
            STranslatedShader t;
            t.kind = TShaderKind::Pixel;
            t.glsl = ValuePixelGlsl;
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

            // A float target of the given size, bound with its viewport and cleared to 0.
            CRef<CTexture2D> bindTarget(CDeviceContext* context, std::uint32_t width, std::uint32_t height,
                                        std::uint32_t format = Format::R32Float)
            {
                CRef<CTexture2D> t = texture2D(width, height, format, Bind::RenderTarget);
                CRef<CRenderTargetView> view = rtv(t.get());
                const float zero[4] = {};
                EXPECT_EQ(context->clearRenderTargetView(view.get(), zero), TResult::Ok);
                CRenderTargetView* views[] = {view.get()};
                context->omSetRenderTargets(1, views, nullptr);
                const SViewport vp{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
                context->rsSetViewports(1, &vp);
                return t;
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
        const std::string code = pointVertexShader().glsl;
        const SInputElementDesc elements[] = {
            {"POSITION", 0, Format::R32G32Float, 0, 0},
            {"TEXCOORD", 1, Format::R32G32Float, 1, 0, TInputClassification::PerInstance, 1},
        };
        CInputLayout* rawLayout = nullptr;
        ASSERT_EQ(m_device->createInputLayout(elements, 2, code.data(), code.size(), &rawLayout), TResult::Ok);
        CRef<CInputLayout> layout = CRef<CInputLayout>::adopt(rawLayout);

        // Vertex i sits at pixel i with value i + 1; instance j moves by a pixel offset and adds 10 * j.
        std::vector<float> vertices;
        for (int i = 0; i < 8; ++i)
        {
            vertices.insert(vertices.end(), {float(i), float(i + 1)});
        }
        const float instances[] = {0.0f, 0.0f, 4.0f, 10.0f, 2.0f, 20.0f};
        const std::uint16_t indices[] = {0, 1, 2, 3, 4, 5};
        CRef<CBuffer> vb = buffer(std::uint32_t(vertices.size() * 4), TUsage::Default, Bind::VertexBuffer, 0,
                                  vertices.data());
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
                CRef<CTexture2D> target = bindTarget(&ctx, 8, 1);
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
} // namespace Orvane::D3D11::Test
