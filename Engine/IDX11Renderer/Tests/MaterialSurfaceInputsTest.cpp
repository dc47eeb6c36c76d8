/*
 * Checks the HLSL text that the material compiler writes for emission, transparency and the
 * shading normal, partly by matching strings and partly by compiling whole passes. A compiler
 * subclass feeds the target's input links to the real emitters, and a fixture owns the settings
 * and the context that those emitters read and mark. begin() readies the context for calling one
 * emitter alone; assemble() runs a complete target pass and leaves its text in m_pixel and
 * m_vertex. Marks left by one emission stay in the context until one of these two resets it, so a
 * test restarts it wherever stale marks would disturb a check.
 */
#include "MaterialAssemblyFixture.h"

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "OrvaneTestPaths.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // The test compiler with the surface inputs compiled from the target's links by the real passes.
        class CSurfaceInputsCompiler : public CTestMaterialCompiler
        {
        public:
            using CTestMaterialCompiler::CTestMaterialCompiler;

            // Looks the input up by name, while the tests fill it by index: input 4 is read back
            // as Emissive and input 1 as Normal. The pointer returned holds no reference, so
            // something else must keep the link alive while it is used.
            static CMaterialNodeLink* linkOf(SMaterialCompilerContext& context, const char* input)
            {
                return context.m_target->getInputLink(CNameTag(input)).get();
            }

            void emitTargetTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name) override
            {
                // Transparency goes first because the text expected right after the blend type's
                // declaration already tests _orvane_transparency, and HLSL needs a variable
                // declared before it is read.
                emitTransparency(context, text, name, linkOf(context, "Transparency"));
                emitBlendType(context, text, nullptr, linkOf(context, "BlendType"));
            }

            void emitTargetEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name) override
            {
                emitEmissive(context, text, name, linkOf(context, "Emissive"));
            }
        };

        class MaterialSurfaceInputs : public CMaterialAssemblyFixture<CSurfaceInputsCompiler>
        {
        protected:
            void SetUp() override
            {
                // The base fixture has to run first, since begin() stores the address of the
                // target.
                CMaterialAssemblyFixture::SetUp();
                begin();
            }

            // A pixel-stage context of a forward pass over the target.
            void begin(int subsystem = 2)
            {
                // The reset drops the textures and needs recorded by an earlier emission. It must
                // come before the assignments below, which set up the context again from scratch.
                m_context.reset();
                m_context.m_settings = &m_settings;
                m_context.m_target = m_target.get();
                m_context.m_subsystem = subsystem;
                m_context.m_stage = 1;
                // The mask is the bit of the stage: stage 1 gives 1 << 1 = 2.
                m_context.m_stageMask = 2;
            }

            std::string write(const std::function<void(CStringWriter&)>& emit)
            {
                // A new writer for each call means the returned string holds just what this
                // emitter wrote, while its marks stay behind in m_context for the test to inspect.
                CStringWriter text;
                emit(text);
                return text.getString();
            }

            std::string surfaceNormal(CMaterialNodeLink* link, const char* blend = nullptr)
            {
                return write([&](CStringWriter& t) { m_compiler->emitSurfaceNormal(m_context, t, "_orvane_normal", link, blend); });
            }

            void assemble(int subsystem)
            {
                // The target is not stored in the context here as begin() does, because
                // compileTargetPass takes it as an argument. The texts are copied to the fixture's
                // members since the two local strings end with this call.
                m_context.reset();
                m_context.m_settings = &m_settings;
                CString vertex;
                CString pixel;
                m_compiler->compileTargetPass(m_context, m_target.get(), vertex, pixel, 1, static_cast<std::uint32_t>(subsystem));
                m_pixel = pixel.getBuffer();
                m_vertex = vertex.getBuffer();
            }
        };
    } // namespace

    TEST_F(MaterialSurfaceInputs, EmissiveIsScaledByTheLightCompression)
    {
        // With no link the emitter writes nothing, and it must not request the header either, or
        // materials without emission would carry an include they do not use.
        EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitEmissive(m_context, t, nullptr, nullptr); }), "");
        EXPECT_EQ(m_context.m_includes.getSize(), 0u);

        m_target->setInput(4, makeConstantVectorNode(1, 0.5f, 0.25f, 1).get(), TMaterialValueType::Float3);
        CMaterialNodeLink* link = m_target->getInputLink(CNameTag("Emissive")).get();
        const std::string text = write([&](CStringWriter& t) { m_compiler->emitEmissive(m_context, t, nullptr, link); });
        const std::size_t scale = text.find("_orvane_emissive *= _ORVANE_LIGHT_COMPRESSION_SCALAR;\n");
        // This has to be an assert: npos is the largest size_t, so a missing scale line would
        // otherwise let the order check below succeed.
        ASSERT_NE(scale, std::string::npos) << text;
        EXPECT_NE(text.find("float3 _orvane_emissive = "), std::string::npos);
        EXPECT_LT(text.find("float3 _orvane_emissive = "), scale) << "the scale follows the compiled input";
        ASSERT_EQ(m_context.m_includes.getSize(), 1u);
        // The include is recorded with its aliases unresolved, so the same path can serve back
        // ends with different header extensions.
        EXPECT_EQ(m_context.m_includes[0].m_path, CString("$StdShaderLib/lightingConstants.$ShaderHeaderExt"));

        // The base pass of a material with emission compiles with the library's constant.
        m_compiler->m_emissive = true;
        assemble(0);
        // Both lines are matched as one string, so the scaled colour must go to target 0 with
        // nothing written between the scaling and the output.
        EXPECT_NE(m_pixel.find("_orvane_emissive *= _ORVANE_LIGHT_COMPRESSION_SCALAR;\n"
                               "_orvane_output.renderTarget0 = float4(_orvane_emissive, 1);\n"),
                  std::string::npos)
            << m_pixel;
        expectCompiles(m_pixel, true);
    }

    TEST_F(MaterialSurfaceInputs, SoftDepthFadesOnlyBlendedMaterialsWithAFactor)
    {
        struct SCase
        {
            std::uint32_t m_blendMode;
            float m_scale;
            bool m_soft;
        };
        // The second scale is the float epsilon and still counts as no factor. The last two rows
        // keep a working factor of 0.5 and change just the blend mode, which is enough to turn the
        // fade off.
        const SCase cases[] = {
            {1, 0.0f, false}, {1, 1.1920929e-7f, false}, {1, 0.5f, true}, {0, 0.5f, false}, {3, 0.5f, false},
        };
        for (const SCase& c : cases)
        {
            m_settings.m_blendMode = c.m_blendMode;
            m_settings.m_softDepthScale = c.m_scale;
            // A fresh context is needed for each row: the third one records the depth texture, and
            // if that entry survived, the count for the fourth, which expects none, would be 1.
            begin();
            const std::string text = write([&](CStringWriter& t) { m_compiler->emitTransparency(m_context, t, nullptr, nullptr); });
            // rfind with position 0 can match at the very start and nowhere else, so this tests
            // that the text begins with the declaration.
            EXPECT_EQ(text.rfind("float _orvane_transparency = 1;\n", 0), 0u) << text;
            EXPECT_EQ(text.find("_orvane_softZ") != std::string::npos, c.m_soft) << c.m_blendMode << " " << c.m_scale;
            EXPECT_EQ(m_context.m_textures.count(CString("_orvane_readdepth_buf").getHash()) != 0, c.m_soft);
            if (c.m_soft)
            {
                // The stored depth is put together from two channels: z = 0.5 and w = 64 give 0.5
                // + 64 / 65536 = 0.5009765625. The reciprocal then turns it into the value that is
                // compared with the surface's own.
                EXPECT_NE(text.find("float _orvane_depth = _orvane_softZ_buf_data.z + _orvane_softZ_buf_data.w / 65536.0;\n"
                                    "float _orvane_invDepth1 = 1.0 / (_orvane_depth * _orvane_matInvP[3][2] + _orvane_matInvP[3][3]);\n"),
                          std::string::npos)
                    << text;
                // With the factor 0.5, a gap of 0 between the two depths makes the surface vanish,
                // a gap of 1 halves its transparency value, and a gap of 2 or more is clamped to 1
                // and leaves it unchanged.
                EXPECT_NE(text.find("float _orvane_softZParam = 0.500000;\n"
                                    "_orvane_depth = abs(_orvane_invDepth1 - _orvane_invDepth2) * _orvane_softZParam;\n"
                                    "_orvane_transparency *= clamp(_orvane_depth, 0.0, 1.0);\n"),
                          std::string::npos)
                    << text;
                EXPECT_TRUE(m_context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Projection)]);
            }
        }

        // A soft blended base pass with its blend type compiles, fade and premultiplication included.
        m_target->setInput(8, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
        m_compiler->m_transparency = true;
        m_settings.m_blendMode = 1;
        m_settings.m_softDepthScale = 0.5f;
        assemble(0);
        // The discard has an inclusive limit, so a transparency of exactly 0.00001 is dropped too.
        EXPECT_NE(m_pixel.find("float _orvane_blendType = 1;\nif (_orvane_transparency <= 0.00001)\n{\ndiscard;\n}\n"),
                  std::string::npos)
            << m_pixel;
        // Alpha is the product of both values. A blend type of 1 keeps the transparency as alpha,
        // while 0 would write alpha 0, which under premultiplied blending simply adds the colour.
        EXPECT_NE(m_pixel.find("_orvane_output.renderTarget0.w = _orvane_transparency * _orvane_blendType;\n"), std::string::npos);
        expectCompiles(m_pixel, true);
        // The vertex text is compiled as well, because the fade asks for a projected position on
        // top of what the pass needs anyway.
        expectCompiles(m_vertex, false);
    }

    TEST_F(MaterialSurfaceInputs, ShadingNormalComesFromTheNormalInput)
    {
        // Without a Normal input the interpolated normal is used, unless the target does not light.
        EXPECT_EQ(surfaceNormal(nullptr), "float3 _orvane_normal = float3(_orvane_input.normalViewSpace);\n"
                                          "_orvane_normal = normalize(_orvane_normal);\n");
        // With a tangent frame the normal is the matrix's third column. The frame is applied as
        // mul(matrix, vector), so the unperturbed tangent normal (0, 0, 1) picks out exactly the
        // elements [0][2], [1][2] and [2][2].
        m_context.m_hasNormal = true;
        EXPECT_EQ(surfaceNormal(nullptr), "float3 _orvane_normal = float3(_orvane_input.matTangentToView[0][2], "
                                          "_orvane_input.matTangentToView[1][2], _orvane_input.matTangentToView[2][2]);\n"
                                          "_orvane_normal = normalize(_orvane_normal);\n");
        m_settings.m_lightingModel = 2;
        EXPECT_EQ(surfaceNormal(nullptr), "");
        // Lighting is put back first, so that the empty text below is owed to m_usesTargetNormal
        // alone.
        m_settings.m_lightingModel = 0;
        m_context.m_usesTargetNormal = false;
        EXPECT_EQ(surfaceNormal(nullptr), "");

        // A tangent-space Normal input is carried into view space; a blend normal is mixed in first.
        m_target->setInput(1, makeConstantVectorNode(0, 0, 1, 0).get(), TMaterialValueType::Float3);
        CMaterialNodeLink* normal = m_target->getInputLink(CNameTag("Normal")).get();
        // Starts over because m_hasNormal and m_usesTargetNormal were changed above and would
        // influence the next emission.
        begin();
        const std::string text = surfaceNormal(normal, "_orvane_detailNormal");
        // Mixing must precede the matrix, while both normals are still in tangent space.
        // Normalising comes last because neither the blend nor the interpolated matrix is sure to
        // keep unit length.
        EXPECT_NE(text.find("_orvane_normal = BlendNormal(_orvane_detailNormal, _orvane_normal);\n"
                            "_orvane_normal = mul((float3x3)_orvane_input.matTangentToView, _orvane_normal.xyz);\n"
                            "_orvane_normal = normalize(_orvane_normal);\n"),
                  std::string::npos)
            << text;
        EXPECT_TRUE(m_context.m_needsTangentFrame);
        EXPECT_EQ(text.find("if (dot("), std::string::npos) << "one-sided";

        // Two-sided surfaces turn the normal of back faces toward the viewer; culled ones need not.
        const std::string flip = "if (dot(normalize(_orvane_input.viewSpaceSurfaceToViewDirection), _orvane_input.normalViewSpace) < 0.0)\n"
                                 "{\n\t_orvane_normal = -_orvane_normal;\n}\n";
        m_settings.m_twoSidedMode = 1;
        for (const std::uint32_t cullMode : {0u, 2u})
        {
            m_settings.m_cullMode = cullMode;
            begin();
            const std::string sided = surfaceNormal(normal);
            // The facing test uses the interpolated normal and not the mapped one, so a steep
            // normal map cannot make a front face count as a back face. A dot product of exactly 0
            // is left unflipped.
            EXPECT_EQ(sided.find(flip) != std::string::npos, cullMode == 0) << sided;
            EXPECT_EQ(m_context.m_needsViewDirection, cullMode == 0);
        }
    }
} // namespace Orvane::Engine::Testing
