/*
 * Checks the shader text that the material compiler writes for inputs, temporaries, transform
 * matrices and vertex bodies, together with what it notes in the context while doing so. Each
 * helper sends one emit call into a fresh string writer and returns the text, so expectations
 * cover that call alone. The context lives on through the whole test: flags for needed normals or
 * positions, declared matrices, parameters and errors carry over from one call to the next. Tests
 * that emit more than once therefore reset some of these flags by hand. One test stands apart and
 * checks the default values written into instance data, on a renderer of its own.
 */
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/CShaderConstantBuffer.h"
#include "IRenderer/3DRenderer/CShaderConstantStruct.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include "IKernel/Patterns/CNameManager.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace MaterialVertexStageTest
{
    class VertexStage : public NodeCompilerTest
    {
    protected:
        // The variable name is fixed to _orvane_v, so the expected texts differ only in type,
        // value and extra lines.
        std::string compileInput(int nodeId, CMaterialNodeLink* link, int channelType, int flags, const char* defaultValue)
        {
            CStringWriter text;
            m_compiler->compileInput(m_context, text, nodeId, link, "_orvane_v", channelType, flags, defaultValue);
            return text.getString();
        }
    };

    TEST_F(VertexStage, InputsFromDefaultsAndLinks)
    {
        // The channel type picks the HLSL type: 8 gives float, 1 float4 and 2 float3, and the
        // vector types wrap the default in a constructor. Flag 1 adds the line that multiplies by
        // alpha. With neither a link nor a default, nothing is written and no error is raised.
        const struct
        {
            int channelType;
            int flags;
            const char* defaultValue;
            const char* text;
        } cases[] = {
            {8, 0, "1.0", "float _orvane_v = 1.0;\n"},
            {8, 1, "1.0", "float _orvane_v = 1.0;\n_orvane_v.xyz *= _orvane_v.w; // pre-multiply alpha\n"},
            {1, 0, "0, 0, 0, 1", "float4 _orvane_v = float4(0, 0, 0, 1);\n"},
            {2, 0, "1, 1, 1", "float3 _orvane_v = float3(1, 1, 1);\n"},
            {1, 1, nullptr, ""},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(compileInput(7, nullptr, c.channelType, c.flags, c.defaultValue), c.text) << c.channelType << " " << c.flags;
        }
        // Compiling an input leaves its number in the context. Errors pick it up from there, as
        // the check for input 3 below shows.
        EXPECT_EQ(m_context.m_inputId, 7);
        EXPECT_TRUE(errors().empty());

        CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(3);
        target->setInput(0, makeConstantVectorNode(0.5f, 0.5f, 0.5f, 1.0f).get(), TMaterialValueType::Float4);
        // This is a raw pointer to a link the target owns, so it may be used only until
        // clearInputs() at the end of the test.
        CMaterialNodeLink* link = target->getInputLink(0).get();
        const std::string linked = compileInput(0, link, 1, 0, "0");
        EXPECT_EQ(linked.rfind("float4 _orvane_v = ", 0), 0u) << linked;
        EXPECT_NE(linked.find("0.5"), std::string::npos) << linked;
        // The same four-component link is declared as a plain float when the channel type asks for
        // one.
        EXPECT_EQ(compileInput(0, link, 8, 0, nullptr).rfind("float _orvane_v = ", 0), 0u);

        // Channel type 5 is refused with and without a link, and neither case writes text. Without
        // a link there is no node to blame, so the error carries 0xFFFFFFFF; with one it carries
        // the id of the link's source node.
        EXPECT_EQ(compileInput(3, nullptr, 5, 0, "1"), "");
        EXPECT_EQ(compileInput(3, link, 5, 0, nullptr), "");
        ASSERT_EQ(m_context.m_errors.getSize(), 2u);
        EXPECT_EQ(m_context.m_errors[0].m_message, CString("Invalid channel type\n"));
        EXPECT_EQ(m_context.m_errors[0].m_nodeId, 0xFFFFFFFFu);
        EXPECT_EQ(m_context.m_errors[1].m_nodeId, link->getSource()->getManagedID());
        EXPECT_EQ(m_context.m_errors[1].m_inputId, 3);
        target->clearInputs();
    }

    TEST_F(VertexStage, DisplacementAndTextureCoordinates)
    {
        CStringWriter text;
        // The return value is the name of the variable holding the displaced position. Null means
        // there is no displacement, and then nothing is written either.
        EXPECT_EQ(m_compiler->emitVertexDisplacement(m_context, text), nullptr);
        EXPECT_STREQ(text.getString(), "");

        CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(3);
        m_context.m_target = target.get();
        m_context.m_hasDisplacement = true;
        EXPECT_STREQ(m_compiler->emitVertexDisplacement(m_context, text), "_orvane_vertexDispObj");
        EXPECT_STREQ(text.getString(), "float3 _orvane_vertexDispObj = _orvane_input.positionObjectSpace + _orvane_displacement;\n");

        CStringWriter uv;
        m_context.m_stageMask = 1;
        // Channel 2 is read with three components in stage mask 1 and with two in mask 2. The
        // mapper keeps a single entry with the larger count, 3, and the joined mask 1 | 2 = 3. It
        // stores the channel as a number counted from one, so channel 2 appears as 3.
        m_compiler->emitTexCoord(m_context, uv, 2, 3);
        m_context.m_stageMask = 2;
        m_compiler->emitTexCoord(m_context, uv, 2, 2);
        // The text for uv5 is still written, though the count of 0 keeps the channel out of the
        // mapper.
        m_compiler->emitTexCoord(m_context, uv, 5, 0);
        EXPECT_STREQ(uv.getString(), "_orvane_input.uv2_orvane_input.uv2_orvane_input.uv5");
        EXPECT_EQ(m_context.m_uvMapper[0].m_uvNumber, 3);
        EXPECT_EQ(m_context.m_uvMapper[0].m_componentCount, 3u);
        EXPECT_EQ(m_context.m_uvMapper[0].m_stageMask, 3u);
        EXPECT_FALSE(m_context.m_uvMapper.isUsed(1)) << "a count of 0 registers nothing";
    }

    TEST_F(VertexStage, TemporariesAreDeclaredOnce)
    {
        EXPECT_STREQ(m_compiler->tempVec4(m_context, nullptr), "_orvane_tempVec4DF");
        // The second request returns the same name without adding another local, so four calls
        // leave three entries.
        EXPECT_STREQ(m_compiler->tempVec4(m_context, nullptr), "_orvane_tempVec4DF");
        EXPECT_STREQ(m_compiler->tempVec3(m_context, nullptr), "_orvane_tempVec3DF");
        EXPECT_STREQ(m_compiler->tempVec2(m_context, nullptr), "_orvane_tempVec2DF");
        ASSERT_EQ(m_context.m_locals.getSize(), 3u);
        EXPECT_EQ(m_context.m_locals[0].m_type, 2);
        EXPECT_EQ(m_context.m_locals[1].m_type, 5);
        EXPECT_EQ(m_context.m_locals[2].m_type, 6);
        EXPECT_TRUE(errors().empty());
    }

    TEST(InstanceDefaults, FillTheMembersTheFirstRecordHas)
    {
        // This test has no fixture, so it sets up the name manager itself before anything makes a
        // name tag, and removes it last. The inner block makes the struct, the technique and the
        // compilers go away before the renderer is released.
        CNameManager::install();
        CRecordingRenderer* renderer = new CRecordingRenderer();
        renderer->init();
        {
            // The matrix takes bytes 0 to 63 of a record and the colour bytes 64 to 79. A record
            // is 96 bytes long, so its last 16 bytes belong to no member.
            auto* world = new SShaderConstantMemberInfo();
            world->m_name = "_orvane_matW";
            world->m_type = TShaderConstantType::Float4x4;
            world->m_elementSize = 64;
            auto* color = new SShaderConstantMemberInfo();
            color->m_name = "_orvane_particleColor";
            color->m_type = TShaderConstantType::Float4;
            color->m_offset = 64;
            color->m_elementSize = 16;
            SShaderConstantMemberInfo* members[] = {world, color};
            std::uint8_t zeros[2 * 96] = {};
            CShaderConstantStruct instances("_orvane_instances", 2, 96, CShaderConstantType::create("PerInstanceData", members, 2),
                                            zeros, nullptr);
            // Creating the struct may leave it marked as changed. Clearing that first ties the
            // dirty range checked below to initInstanceDefaults().
            instances.clearDirty();
            CRefPtr<CShaderTechnique> technique = renderer->createShaderTechnique(
                CNameTag(), renderer->createVertexShader(CNameTag(), "v", TShaderModel::SM50, 0, nullptr).get(), nullptr, nullptr);
            technique->addConstant(&instances);

            auto instructions = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
            auto compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(instructions.get()));
            compiler->initInstanceDefaults(technique.get());

            float first[24];
            std::memcpy(first, instances.getData(), sizeof(first));
            // The 24 floats are one record of 96 bytes: an identity matrix in the first 16, a
            // colour of four ones, and four zeros for the bytes no member covers.
            const float expected[24] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0};
            EXPECT_EQ(std::memcmp(first, expected, sizeof(expected)), 0);
            EXPECT_EQ(std::memcmp(instances.getData() + 96, zeros, 96), 0) << "only the first record";
            EXPECT_TRUE(instances.isDirty());
            EXPECT_EQ(instances.getDirtyLength(), 96u);
            // The technique was given the address of a local struct, so it lets go of it while the
            // struct still exists.
            technique->clearConstants();
        }
        renderer->release();
        CNameManager::uninstall();
    }
    // Transform matrices.
    class Matrices : public NodeCompilerTest
    {
    protected:
        std::string matrix(std::uint32_t type)
        {
            CStringWriter text;
            m_compiler->emitMatrix(m_context, text, type);
            return text.getString();
        }

        const SMaterialParameter* parameter(const char* name) const
        {
            const auto found = m_context.m_parameters.find(CString(name).getHash());
            return found != m_context.m_parameters.end() ? &found->second : nullptr;
        }

        SMaterialSettings m_settings;
    };

    TEST_F(Matrices, CombinedMatricesAreDeclaredOncePerStage)
    {
        // The world matrix depends on the alignment mode in the settings, so the context needs
        // them before any matrix is emitted.
        m_context.m_settings = &m_settings;
        const std::string world = "_orvane_instances[_orvane_input.instanceID]._orvane_matW";
        EXPECT_EQ(matrix(0), "float4x4 _orvane_mmg_wvp = mul(_orvane_matVP, " + world + ");\n");
        // A matrix already declared in this stage gives empty text, so callers may ask for it as
        // often as they need without declaring the variable twice.
        EXPECT_EQ(matrix(0), "");
        EXPECT_EQ(matrix(1), "float4x4 _orvane_mmg_wv = mul(_orvane_matV, " + world + ");\n");
        EXPECT_EQ(matrix(3), "float4x4 _orvane_mmg_world = " + world + ";\n");
        EXPECT_EQ(matrix(5), "float4x4 _orvane_mmg_prevwvp = mul(_orvane_matPrevVP, "
                             "_orvane_instances[_orvane_input.instanceID]._orvane_matPrevW);\n");
        EXPECT_EQ(m_context.m_instanceDataFlags, 0u) << "the world matrix alone needs no inverse";
        // Declarations are tracked per stage. After the switch to the vertex stage the same matrix
        // is written again, because the two shaders do not share local variables.
        m_context.m_stage = 0;
        m_context.m_stageMask = 1;
        EXPECT_EQ(matrix(0), "float4x4 _orvane_mmg_wvp = mul(_orvane_matVP, " + world + ");\n") << "again in the vertex stage";
        // The inverse of a product reverses its order: inverse(V * W) = inverse(W) * inverse(V).
        // This is the first matrix here that reads the inverse world matrix, which sets the
        // instance data flag.
        EXPECT_EQ(matrix(2), "float4x4 _orvane_mmg_invwv = mul(_orvane_instances[_orvane_input.instanceID]._orvane_matInvW, "
                             "_orvane_matInvV);\n");
        EXPECT_EQ(m_context.m_instanceDataFlags, 1u);

        const SMaterialParameter* instanceWorld = parameter("_orvane_matW");
        ASSERT_NE(instanceWorld, nullptr);
        EXPECT_EQ(instanceWorld->m_scope, TMaterialParameterScope::PerInstance);
        EXPECT_EQ(instanceWorld->m_tracker, 0u);
        // The world matrix was used in both stages, so its mask is 2 | 1 = 3. It comes from
        // instance data and has tracker 0, while the camera matrices below carry tracker numbers.
        EXPECT_EQ(instanceWorld->m_stageMask, 3u);
        const SMaterialParameter* viewProjection = parameter("_orvane_matVP");
        ASSERT_NE(viewProjection, nullptr);
        EXPECT_EQ(viewProjection->m_scope, TMaterialParameterScope::PerCamera);
        EXPECT_EQ(viewProjection->m_tracker, 8u);
        EXPECT_EQ(viewProjection->m_type, 1u);
        EXPECT_EQ(parameter("_orvane_matPrevVP")->m_tracker, 12u);
        EXPECT_EQ(parameter("_orvane_matInvV")->m_tracker, 9u);
    }

    TEST_F(Matrices, TrackersAndAlignmentModes)
    {
        m_compiler->trackMatrix(m_context, 2, 14);
        m_compiler->trackMatrix(m_context, 2, 10);
        EXPECT_EQ(parameter("_orvane_screenSize")->m_scope, TMaterialParameterScope::Global);
        EXPECT_EQ(parameter("_orvane_screenSize")->m_type, 2u);
        EXPECT_EQ(parameter("_orvane_matInvP")->m_tracker, 10u);
        // These numbers have no tracked parameter and throw, whereas 10 and 14 above each register
        // one.
        for (std::uint32_t unknown : {0u, 1u, 6u, 13u, 15u})
        {
            EXPECT_EQ(messageOf([&] { m_compiler->trackMatrix(m_context, 2, unknown); }), "Unknown tracker type") << unknown;
        }

        CStringWriter text;
        m_context.m_settings = &m_settings;
        EXPECT_EQ(messageOf([&] { m_compiler->generateWorldMatrix(m_context, text, 3); }), "Invalid alignment mode");
        // With alignment mode 1 the world, inverse world and previous world matrices each fail
        // with their own message. The first call passes a bad mode directly, while these reach the
        // check through the settings.
        m_settings.m_alignmentMode = 1;
        EXPECT_EQ(messageOf([&] { matrix(1); }), "Material compiler doesn't know how to generate world matrix");
        EXPECT_EQ(messageOf([&] { matrix(4); }), "Material compiler doesn't know how to generate inverse world matrix");
        EXPECT_EQ(messageOf([&] { matrix(5); }), "Material compiler doesn't know how to generate previous world matrix");
    }

    // Vertex bodies of the forward and deferred runtimes, on the HLSL back end.
    class VertexBodies : public NodeCompilerTest
    {
    protected:
        // Sets up the vertex stage, stage 0 with mask 1. The context keeps a pointer to this
        // fixture's settings, so changing m_settings in a test affects the next body.
        VertexBodies()
        {
            m_context.m_settings = &m_settings;
            m_context.m_stage = 0;
            m_context.m_stageMask = 1;
            m_context.m_subsystem = 2;
        }

        // Emits the forward or the deferred body, with the fixture's compiler unless another is
        // given.
        std::string body(bool forward = true, CMaterialCompiler* compiler = nullptr)
        {
            CMaterialCompiler& used = compiler != nullptr ? *compiler : *m_compiler;
            CStringWriter text;
            if (forward)
            {
                used.emitVertexBody(m_context, text);
            }
            else
            {
                used.emitDeferredVertexBody(m_context, text);
            }
            // Clears the record of declared matrices, so that the next body in the same test
            // writes its matrices again. Other flags in the context are left alone, and tests
            // reset those themselves where they matter.
            std::fill(&m_context.m_matricesDeclared[0][0], &m_context.m_matricesDeclared[0][0] + 12, false);
            return text.getString();
        }

        SMaterialSettings m_settings;
    };

    TEST_F(VertexBodies, DepthScaleAndBiasPerRuntimeSubsystemAndDepthMode)
    {
        const std::string clip = "_orvane_output.svPositionProj";
        m_context.m_subsystem = 0;
        EXPECT_EQ(body().find(".z = "), std::string::npos) << "default settings keep depth";
        // A bias alone is enough to produce the line. The scale is then written as 1, and the same
        // text is expected from both the forward and the deferred body in subsystem 0.
        m_settings.m_depthBias = 0.001f;
        EXPECT_THAT(body(), HasSubstr(clip + ".z = " + clip + ".z * 1.000000 + 0.001000;\n"));
        EXPECT_THAT(body(false), HasSubstr("* 1.000000 + 0.001000;\n"));
        m_context.m_subsystem = 5;
        EXPECT_THAT(body(), HasSubstr("* 1.000000 + 0.001000;\n"));
        EXPECT_EQ(body(false).find("+ 0.001000"), std::string::npos) << "the deferred body in subsystem 0 only";
        m_context.m_subsystem = 6;
        EXPECT_EQ(body().find("+ 0.001000"), std::string::npos) << "the forward body in subsystems 0 to 5 only";

        // With this renderer the depth change is turned around: the bias of 0.001 is written as
        // -0.001, and a scale of 2 becomes 1 / 2 = 0.5. The inner block drops the compiler that
        // uses the renderer before the renderer is released.
        CRecordingRenderer* reversed = new CRecordingRenderer(3);
        {
            auto compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_instructions.get(), reversed));
            m_context.m_subsystem = 1;
            EXPECT_THAT(body(true, compiler.get()), HasSubstr("* 1.000000 + -0.001000;\n"));
            m_settings.m_depthScale = 2.0f;
            EXPECT_THAT(body(true, compiler.get()), HasSubstr("* 0.500000 + -0.001000;\n"));
        }
        reversed->release();
    }

    TEST_F(VertexBodies, ShadowPassesBiasDepthBySlope)
    {
        // The bias grows with the slope of the surface. A view space normal with z = -1 gives 1 -
        // 1 = 0 and picks _orvane_lightProperties.x, while one seen edge-on, with z = 0, gives 1
        // and picks y. The final multiplication by w cancels the later perspective divide, so
        // depth is stored undivided.
        m_context.m_subsystem = 8;
        const std::string shadow = body();
        EXPECT_TRUE(m_context.m_needsNormal[0]);
        EXPECT_THAT(shadow, HasSubstr("float3 _orvane_shadowVSNormal = mul((float3x3)_orvane_mmg_wv, _orvane_input.normalObjectSpace.xyz);\n"
                                      "float _orvane_shadowNDotL = -_orvane_shadowVSNormal.z;\n"
                                      "_orvane_shadowNDotL = clamp(1.0 - _orvane_shadowNDotL, 0.0, 1.0);\n"
                                      "_orvane_output.svPositionProj.z += lerp(_orvane_lightProperties.x, _orvane_lightProperties.y, "
                                      "_orvane_shadowNDotL);\n"
                                      "_orvane_output.svPositionProj.z = _orvane_output.svPositionProj.z * _orvane_output.svPositionProj.w;\n"));
        // The shadow body above set this flag and body() does not clear it, so it is reset before
        // the next subsystem. Subsystem 9 keeps the multiplication by w but writes no slope bias.
        m_context.m_needsNormal[0] = false;
        m_context.m_subsystem = 9;
        const std::string cube = body();
        EXPECT_EQ(cube.find("_orvane_shadowNDotL"), std::string::npos);
        EXPECT_THAT(cube, HasSubstr(".z * _orvane_output.svPositionProj.w;\n"));
    }

    TEST_F(VertexBodies, InterpolantsStartFromTheDisplacedPosition)
    {
        CRefPtr<CMaterialTarget> target = m_manager->createStandardMaterialTarget(3);
        m_context.m_target = target.get();
        m_context.m_hasDisplacement = true;
        // The indices stand for spaces: 0 is object and 1 is world for positions, and 3 is view
        // for normals. Each one set here adds the matching output below.
        m_context.m_needsPosition[0] = true;
        m_context.m_needsPosition[1] = true;
        m_context.m_needsNormal[3] = true;
        m_context.m_needsVertexColor = true;
        m_context.m_subsystem = 0;
        const std::string text = body();
        EXPECT_THAT(text, HasSubstr("float3 _orvane_vertexDispObj = _orvane_input.positionObjectSpace + _orvane_displacement;\n"));
        EXPECT_THAT(text, HasSubstr("_orvane_output.svPositionProj = mul(_orvane_mmg_wvp, float4(_orvane_vertexDispObj, 1.0));\n"));
        EXPECT_THAT(text, HasSubstr("_orvane_output.positionObjectSpace = float4(_orvane_vertexDispObj, 1.0);\n"));
        EXPECT_THAT(text, HasSubstr("_orvane_output.positionWorldSpace = (mul(_orvane_mmg_world, float4(_orvane_vertexDispObj, 1.0)));\n"));
        EXPECT_THAT(text, HasSubstr("_orvane_output.normalViewSpace = normalize(mul((float3x3)_orvane_mmg_wv, "
                                    "_orvane_input.normalObjectSpace.xyz));\n"));
        EXPECT_THAT(text, HasSubstr("_orvane_output.color = _orvane_input.color;\n"));
        // With displacement on, no output may be built from the undisplaced input position. A
        // leftover use would part the interpolants from the clip position, which is computed from
        // the displaced one.
        EXPECT_EQ(text.find("positionObjectSpace, 1.0"), std::string::npos);
    }

    TEST_F(VertexBodies, LightingInterpolantsOnlyInLitSubsystems)
    {
        m_context.m_hasDiffuse = true;
        m_context.m_needsViewDirection = true;
        // Expected outputs for each subsystem, with the same material flags throughout. The light
        // direction appears in 2, 3 and 7, the view direction in those and in 4 and 5.
        const struct
        {
            int subsystem;
            bool lightDirection;
            bool viewDirection;
        } cases[] = {{0, false, false}, {1, false, false}, {2, true, true}, {3, true, true}, {4, false, true},
                     {5, false, true},  {6, false, false}, {7, true, true}, {8, false, false}, {9, false, false}};
        for (const auto& c : cases)
        {
            m_context.m_subsystem = c.subsystem;
            const std::string text = body();
            // Both directions start from the vertex position in view space, and the view direction
            // is its negative, because the camera is the origin of that space.
            EXPECT_EQ(text.find("_orvane_output.viewSpaceLightDirection = _orvane_temp_viewPos.xyz;\n") != std::string::npos,
                      c.lightDirection)
                << c.subsystem;
            EXPECT_EQ(text.find("_orvane_output.viewSpaceSurfaceToViewDirection = -_orvane_temp_viewPos.xyz;\n") != std::string::npos,
                      c.viewDirection)
                << c.subsystem;
            // What the previous body asked of the vertex input.
            m_context.m_needsNormal[0] = false;
            m_context.m_needsNormal[3] = false;
        }
        m_context.m_subsystem = 2;
        // A linked normal input replaces the single view space normal with a whole tangent frame.
        // Since the view space position is now an output as well, the light direction is copied
        // from it instead of from a temporary.
        m_context.m_hasNormal = true;
        m_context.m_needsPosition[3] = true;
        const std::string mapped = body();
        EXPECT_THAT(mapped, HasSubstr("_orvane_output.matTangentToView = transpose(float3x3("));
        EXPECT_EQ(mapped.find("_orvane_output.normalViewSpace"), std::string::npos);
        EXPECT_THAT(mapped, HasSubstr("_orvane_output.viewSpaceLightDirection = _orvane_output.positionViewSpace.xyz;\n"));
    }

    TEST_F(VertexBodies, DeferredGBufferPassWritesTheSurfaceFrameAndPreviousPosition)
    {
        m_context.m_subsystem = 0;
        m_context.m_needsPreviousPosition = true;
        m_context.m_needsViewDirection = true;
        const std::string text = body(false);
        EXPECT_THAT(text, HasSubstr("_orvane_output.normalViewSpace = normalize("));
        // The test did not ask for the normal; the body sets this flag itself while writing the
        // surface frame.
        EXPECT_TRUE(m_context.m_needsNormal[3]) << "the vertex input carries the normal the frame is made from";
        EXPECT_THAT(text, HasSubstr("_orvane_output.viewSpaceSurfaceToViewDirection = -_orvane_temp_viewPos.xyz;\n"));
        EXPECT_THAT(text, HasSubstr("float4x4 _orvane_mmg_prevwvp = "));
        EXPECT_THAT(text, HasSubstr("_orvane_output.prevPosProjectionSpace = (mul(_orvane_mmg_prevwvp, "
                                    "float4(_orvane_input.positionObjectSpace, 1.0)));\n"));
        EXPECT_EQ(text.find("viewSpaceLightDirection"), std::string::npos);
        // The request for the previous position is still set, but subsystem 8 ignores it.
        m_context.m_subsystem = 8;
        EXPECT_EQ(body(false).find("prevPos"), std::string::npos);
    }

    TEST_F(VertexBodies, TextureCoordinatesReachOnlyTheStagesThatReadThem)
    {
        // The arguments are the channel number counted from one, the component count and the stage
        // mask. The first entry is read by the vertex stage alone and needs no output. The other
        // two include mask 2, so they are passed on as uv1 with .xyz and uv3 with .x.
        m_context.m_uvMapper.addUV(1, 2, 1);
        m_context.m_uvMapper.addUV(2, 3, 3);
        m_context.m_uvMapper.addUV(4, 1, 2);
        const std::string text = body();
        EXPECT_EQ(text.find("uv0"), std::string::npos);
        EXPECT_THAT(text, HasSubstr("_orvane_output.uv1 = _orvane_input.uv1.xyz;\n_orvane_output.uv3 = _orvane_input.uv3.x;\n"
                                    "_orvane_output.instanceID = _orvane_input.instanceID;\n"));
        const std::string last = "_orvane_output.instanceID = _orvane_input.instanceID;\n";
        // Compares the end of the text instead of searching it, so anything written after the
        // instance id fails the test.
        EXPECT_EQ(text.substr(text.size() - last.size()), last) << "the instance id comes last";
    }

    TEST_F(VertexBodies, LocalTangentFrameTakesTheShadingNormal)
    {
        CStringWriter text;
        // The interpolated frame is copied into a local, and then its third column, index 2 of
        // each row, is overwritten with the components of _orvane_normal. The tangent and
        // bitangent columns stay as they came in.
        m_compiler->emitLocalTangentFrame(m_context, text);
        EXPECT_TRUE(m_context.m_needsTangentFrame);
        EXPECT_STREQ(text.getString(), "float3x3 _orvane_lclTBN = _orvane_input.matTangentToView;\n"
                                       "_orvane_lclTBN[0][2] = _orvane_normal.x;\n"
                                       "_orvane_lclTBN[1][2] = _orvane_normal.y;\n"
                                       "_orvane_lclTBN[2][2] = _orvane_normal.z;\n");
    }
} // namespace MaterialVertexStageTest
