/*
 * Runs a small compute shader from source to written texel and checks how a vertex shader's input
 * signature yields cached input layouts. The first test finds the output binding and the constant
 * by name, attaches a texture view and a value, binds the shader, dispatches, and reads the
 * texture back. Values and views are handed over before the dispatch, which is also where a view
 * of the wrong type is reported. The second test asks one vertex shader for layouts under
 * caller-chosen keys, once with elements that fit its signature and once with elements that do
 * not.
 */
#include "DX11ShaderTestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11ComputeShader.h"
#include "IDX11Renderer/3DRenderer/CDX11GraphicsShaders.h"
#include "IDX11Renderer/3DRenderer/CDX11Texture.h"
#include "IDX11Renderer/3DRenderer/CDX11TextureViews.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

namespace Orvane::Engine::Testing
{
    namespace
    {
        using DX11ComputeShaders = CDX11ShaderTest;

        // The output sits at u1 and leaves u0 empty, so a slot number can be told apart from a
        // count of views. One group is 4 x 4 threads, and each thread writes the texel at its own
        // dispatch id.
        const char* const FillSource = R"(
cbuffer Params : register(b0) { float4 fill; };
RWTexture2D<float4> output : register(u1);
[numthreads(4, 4, 1)]
void CSMain(uint3 id : SV_DispatchThreadID)
{
    output[id.xy] = fill;
}
)";
    } // namespace

    // The constant set through the shader and the view set on its UAV binding reach the dispatch.
    TEST_F(DX11ComputeShaders, DispatchWritesTheConstantThroughTheBoundView)
    {
        auto shader = CRefPtr<CDX11ComputeShader>::adopt(new CDX11ComputeShader(
            m_renderer.get(), m_access.get(), CNameTag("fill_cs"), CString(FillSource), TShaderModel::SM50, 0, nullptr));
        ASSERT_NE(shader->getDeviceShader().getShader(), nullptr) << log();
        // Slot counts are the highest register used plus one: u1 gives 2 although a single view is
        // declared, and b0 gives 1.
        EXPECT_EQ(shader->getBindings().m_uavSlots, 2u);
        EXPECT_EQ(shader->getBindings().m_constantBufferSlots, 1u);
        ASSERT_EQ(shader->getConstantBuffers().getSize(), 1u);
        // The returned index is the register number, here 1, and the same number indexes the
        // binding array and names the slot when the view is set.
        const std::uint32_t uav = shader->findUnorderedAccessView(CString("output"));
        ASSERT_EQ(uav, 1u);
        EXPECT_EQ(shader->getUnorderedAccessBindings()[1]->m_kind, 1u);

        STextureDesc desc;
        desc.m_type = TTexType::Tex2D;
        desc.m_width = TargetSize;
        desc.m_height = TargetSize;
        desc.m_mipCount = 1;
        desc.m_format = 28;
        desc.m_renderable = true;
        desc.m_flags = 1;
        auto texture = CRefPtr<CDX11Texture>::adopt(
            new CDX11Texture(m_renderer.get(), m_access.get(), CNameTag("written"), nullptr, desc, 16.0f));
        ASSERT_TRUE(texture->createEmpty());
        auto view = CRefPtr<CDX11UnorderedAccessView>::adopt(
            new CDX11UnorderedAccessView(m_renderer.get(), m_access.get(), CNameTag(), 0, texture.get()));
        CUnorderedAccessView* views[] = {view.get()};
        shader->setUnorderedAccessViews(uav, views, 1);

        CShaderConstant* fill = nullptr;
        const std::uint32_t id = shader->findConstantId(CString("fill"), &fill);
        ASSERT_NE(id, CComputeShader::InvalidID);
        // Red differs from the other channels, so swapped channels would show: (0, 1, 1, 1) is
        // stored as the bytes 0, 255, 255, 255.
        shader->setVector4(id, SVec4DF(0.0f, 1.0f, 1.0f, 1.0f));
        shader->getDeviceShader().bind();
        // One group covers the texels with x and y from 0 to 3; the rest of the texture is not
        // written by this dispatch.
        shader->dispatch(1, 1, 1);
        const std::array<std::uint8_t, 4> written = pixel(texture->getTexture2D());
        EXPECT_EQ(written, (std::array<std::uint8_t, 4>{0, 255, 255, 255}));

        // Detached, the stage keeps neither the shader nor the view.
        shader->getDeviceShader().unbindResources(shader->getBindings());
        D3D11::CUnorderedAccessView* bound = nullptr;
        // The slot is read back from the context, so the check sees what the compute stage itself
        // holds. It starts at slot 1 because that is where the view was bound.
        context()->csGetUnorderedAccessViews(1, 1, &bound);
        EXPECT_EQ(bound, nullptr);

        // A view that is no unordered-access view is refused at dispatch.
        CRefPtr<CDX11UnorderedAccessView> keep = view;
        auto other = CRefPtr<CDX11ShaderResourceView>::adopt(new CDX11ShaderResourceView(
            m_renderer.get(), m_access.get(), CNameTag(), SShaderResourceViewDesc(), texture.get()));
        CShaderResourceView* wrong[] = {other.get()};
        // Setting the wrong kind of view raises nothing by itself, since the setter takes the
        // general view type; the exception comes from the dispatch below.
        shader->setUnorderedAccessViews(uav, wrong, 1);
        EXPECT_EQ(messageOf([&] { shader->dispatch(1, 1, 1); }), "Unrecognized buffer type!\n");
    }

    // One layout per key from the vertex shader's input signature; elements it cannot take give none and the
    // hash message each time.
    TEST_F(DX11ComputeShaders, InputLayoutsAreMadeOncePerKey)
    {
        auto vertex = CRefPtr<CDX11VertexShader>::adopt(
            new CDX11VertexShader(m_renderer.get(), m_access.get(), CNameTag("positions"), CString(R"(
float4 VSMain(float3 position : POSITION) : SV_Position { return float4(position, 1); }
)"),
                                  TShaderModel::SM50, 0, nullptr));
        CDX11Shader& code = vertex->getDeviceShader();
        D3D11::SInputElementDesc position;
        position.m_semanticName = "POSITION";
        position.m_format = 6; // R32G32B32_FLOAT
        // The key is chosen by the caller and does not have to be derived from the elements; a
        // second call with the same key returns the same layout object.
        D3D11::CInputLayout* first = code.createInputLayout(0x1234, &position, 1);
        ASSERT_NE(first, nullptr) << log();
        EXPECT_EQ(code.createInputLayout(0x1234, &position, 1), first);
        EXPECT_EQ(code.getInputLayoutCount(), 1u);

        D3D11::SInputElementDesc uv;
        uv.m_semanticName = "TEXCOORD";
        uv.m_format = 16; // R32G32_FLOAT
        // The shader reads POSITION, and an element list holding just TEXCOORD leaves that input
        // without a source, so no layout can be made. The key appears in the message as lower-case
        // hexadecimal without a prefix.
        EXPECT_EQ(code.createInputLayout(0xbeef, &uv, 1), nullptr);
        EXPECT_EQ(code.createInputLayout(0xbeef, &uv, 1), nullptr);
        EXPECT_EQ(count(log(), "Failed to create input layout for hash 'beef'!"), 2u);
        // A failed creation leaves no entry behind, so the count still stands at the one layout
        // made above.
        EXPECT_EQ(code.getInputLayoutCount(), 1u);
    }
} // namespace Orvane::Engine::Testing
