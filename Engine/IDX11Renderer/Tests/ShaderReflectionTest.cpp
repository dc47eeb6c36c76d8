/*
 * Compiles small HLSL shaders and checks the binding tables that reflection builds from them. The
 * first two tests run one pixel shader's reflection into a local set of tables and read back
 * structure layouts, slot counts and texture entries. The last test goes through a technique
 * instead, where the vertex and pixel stages share one texture table and one stage's declaration
 * changes the other's slot counts. Expected values follow from the register numbers and member
 * types written in the shader sources.
 */
#include "DX11ShaderTestSupport.h"

#include "IDX11Renderer/3DRenderer/CDX11ShaderTechnique.h"
#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

namespace Orvane::Engine::Testing
{
    namespace
    {
        class DX11ShaderReflection : public CDX11ShaderTest
        {
        protected:
            // The shader's tables as a compute-less stage reflects them on its own.
            struct STables
            {
                // Keyed by the hash of the buffer's name. The table owns the entries that
                // reflection puts here, so the destructor has to delete them.
                std::unordered_map<std::uint32_t, SShaderConstantBufferBinding*> buffers;
                CShaderTextureBindings textures;
                SShaderBindings bindings;
                // The bindings keep the addresses of the two sibling members, which is how
                // reflect() fills them although it is handed only the bindings. A copied STables
                // would therefore still point into the original.
                STables() { bindings.reset(&buffers, &textures.getBindings(), nullptr); }
                ~STables()
                {
                    for (auto& entry : buffers)
                    {
                        delete entry.second;
                    }
                }
            };

            CRefPtr<CDX11PixelShader> pixelShader(const char* source)
            {
                auto shader = CRefPtr<CDX11PixelShader>::adopt(new CDX11PixelShader(
                    m_renderer.get(), m_access.get(), CNameTag("reflected"), CString(source), TShaderModel::SM50, 0,
                    nullptr));
                // A non-fatal check, because the fatal gtest macros cannot be used in a function
                // that returns a value. On failure the log is printed with it.
                EXPECT_NE(shader->getDeviceShader().getCode(), nullptr) << log();
                return shader;
            }

            static CShaderConstant* constantOf(const STables& tables, const char* buffer, std::uint32_t index)
            {
                // The index follows the order of declaration in the cbuffer. An unknown buffer
                // name makes at() throw, which fails the test.
                return tables.buffers.at(CString(buffer).getHash())->m_buffer->getConstant(index);
            }
        };
    } // namespace

    TEST_F(DX11ShaderReflection, StructuresPackIntoWholeRegisters)
    {
        CRefPtr<CDX11PixelShader> shader = pixelShader(R"(
struct A { float2 a; float3 b; };
struct B { float a; float4 b; };
struct C { float4x4 m; float f; };
struct D { float x; float y; float z; };
cbuffer Structs : register(b0) { A first; B second; C third; D fourth; };
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    return float4(first.b.x + second.b.y, third.m[0][0] + third.f, fourth.z, 1);
}
)");
        STables tables;
        shader->getDeviceShader().reflect(m_renderer.get(), tables.bindings, shader->getName());
        // A member may not straddle a 16-byte register, and the stride is rounded up to whole
        // registers. A: float2 fills bytes 0 to 7, float3 needs 12 more and moves to 16, ending at
        // 28, so 32. B: the float4 moves to 16 and ends at 32. C: 64 + 4 = 68, so 80. D: 12, so
        // 16.
        const std::uint32_t expected[] = {32, 32, 80, 16};
        for (std::uint32_t i = 0; i < 4; ++i)
        {
            CShaderConstant* constant = constantOf(tables, "Structs", i);
            ASSERT_TRUE(constant->isStruct()) << i;
            EXPECT_EQ(constant->getStride(), expected[i]) << i;
        }
        // Members: the matrix (column-major by default) is written as it stands, the float transposed.
        const auto* third = static_cast<CShaderConstantStruct*>(constantOf(tables, "Structs", 2));
        // The loop above has already asserted that constant 2 is a structure, which the
        // static_cast relies on.
        const SShaderConstantMemberInfo* matrix = third->getStructType()->findMember(CString("m").getHash());
        const SShaderConstantMemberInfo* scalar = third->getStructType()->findMember(CString("f").getHash());
        ASSERT_TRUE(matrix != nullptr && scalar != nullptr);
        EXPECT_EQ(matrix->m_elementSize, 64);
        EXPECT_EQ(matrix->m_flags, 0u);
        // The 4x4 matrix takes four registers of 16 bytes, so the float starts at 64.
        EXPECT_EQ(scalar->m_offset, 64u);
        EXPECT_EQ(scalar->m_elementSize, 4);
        EXPECT_EQ(scalar->m_flags, 8u);
    }

    TEST_F(DX11ShaderReflection, ResourcesFillTheTablesAndSamplersPairByName)
    {
        CRefPtr<CDX11PixelShader> shader = pixelShader(R"(
Texture2D diffuse : register(t0);
SamplerState diffuse_sampler : register(s3);
StructuredBuffer<float4> lights : register(t5);
cbuffer First : register(b0) { float4 a; };
cbuffer Third : register(b2) { float4 c; };
float4 PSMain(float4 pos : SV_Position) : SV_Target
{
    return diffuse.Sample(diffuse_sampler, pos.xy) + lights[1] + a + c;
}
)");
        STables tables;
        shader->getDeviceShader().reflect(m_renderer.get(), tables.bindings, shader->getName());
        // Each count is the highest register used plus one, with gaps included: b0 and b2 give 3,
        // s3 gives 4 and t5 gives 6.
        EXPECT_EQ(tables.bindings.m_constantBufferSlots, 3u);
        EXPECT_EQ(tables.bindings.m_samplerSlots, 4u);
        EXPECT_EQ(tables.bindings.m_resourceSlots, 6u);
        EXPECT_EQ(tables.buffers.at(CString("Third").getHash())->m_register, 2u);

        const CArray<SShaderTextureBinding*>& textures = tables.textures.getBindings();
        // The array is indexed by texture register, so t5 makes it six long. The fatal check
        // guards the indexing below.
        ASSERT_EQ(textures.getSize(), 6u);
        const SShaderTextureBinding* diffuse = textures[0];
        ASSERT_NE(diffuse, nullptr);
        EXPECT_EQ(diffuse->m_name, CString("diffuse"));
        EXPECT_EQ(diffuse->m_count, 1u);
        EXPECT_EQ(diffuse->m_unit, 0u);
        // The unit is the texture's own register, t0, while the bound unit is the register of the
        // sampler paired with it by name, s3.
        EXPECT_EQ(diffuse->m_boundUnit, 3u);
        EXPECT_EQ(diffuse->m_boundCount, 1u);
        // A bit mask of stages: 2 is the pixel stage alone, and the shared texture in the next
        // test gives 3 for vertex and pixel together.
        EXPECT_EQ(diffuse->m_stages, 2u);
        ASSERT_NE(textures[5], nullptr);
        EXPECT_EQ(textures[5]->m_kind, 2u);
        // A structured buffer has no sampler to pair with, so nothing is bound on the sampler
        // side.
        EXPECT_EQ(textures[5]->m_boundCount, 0u);
    }

    // A texture the vertex stage declared with its sampler is bound by the pixel stage as declared: the pixel
    // stage's slot counts cover its registers, and the sampler register it writes.
    TEST_F(DX11ShaderReflection, SharedTextureRaisesTheOtherStagesSlotCounts)
    {
        auto vertex = CRefPtr<CDX11VertexShader>::adopt(new CDX11VertexShader(m_renderer.get(), m_access.get(),
                                                                              CNameTag("displaced"), CString(R"(
Texture2D height : register(t1);
SamplerState height_sampler : register(s5);
float4 VSMain(uint id : SV_VertexID) : SV_Position
{
    return float4(id, 0, height.SampleLevel(height_sampler, float2(0.5, 0.5), 0).x, 1);
}
)"),
                                                                              TShaderModel::SM50, 0, nullptr));
        // Load needs no sampler, so this stage declares none. Any sampler slot it ends up with
        // must come from the vertex stage's declaration.
        CRefPtr<CDX11PixelShader> pixel = pixelShader(R"(
Texture2D height : register(t1);
float4 PSMain(float4 pos : SV_Position) : SV_Target { return height.Load(int3(0, 0, 0)); }
)");
        auto technique = CRefPtr<CDX11ShaderTechnique>::adopt(
            new CDX11ShaderTechnique(m_renderer.get(), CNameTag("shared"), vertex.get(), pixel.get(), nullptr));
        const SShaderTextureBinding* height = technique->getTextureBindings()[1];
        ASSERT_NE(height, nullptr);
        EXPECT_EQ(height->m_stages, 3u);
        EXPECT_EQ(height->m_boundUnit, 5u);
        const SShaderBindings& pixelBindings = technique->getBindings(ShaderStage::Pixel);
        // Texture register t1 gives 1 + 1 = 2 resource slots, and the vertex stage's s5 gives 5 +
        // 1 = 6 sampler slots, although the pixel source names no sampler.
        EXPECT_EQ(pixelBindings.m_resourceSlots, 2u);
        EXPECT_EQ(pixelBindings.m_samplerSlots, 6u);
        EXPECT_EQ(messageOf([&] { technique->bindResources(); }), "no exception");

        // A declared binding at a free unit has no stage; a name at a taken unit is warned about.
        technique->bindTexture(3, CString("extra"), 1);
        EXPECT_EQ(technique->findTextureUnit(CString("extra")), 3u);
        EXPECT_EQ(technique->getTextureBindings()[3]->m_stages, 0u);
        // Unit 1 already belongs to "height", so the new name only leaves a warning in the log.
        // The unit number 16 below is refused with an exception instead.
        technique->bindTexture(1, CString("other"), 1);
        EXPECT_NE(log().find("WARNING: Mismatch for texture binding other in shader technique shared"),
                  std::string::npos);
        EXPECT_EQ(messageOf([&] { technique->bindTexture(16, CString("late"), 1); }), "Invalid TMU ID!");
    }
} // namespace Orvane::Engine::Testing
