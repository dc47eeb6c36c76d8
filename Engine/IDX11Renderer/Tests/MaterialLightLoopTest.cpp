/*
 * Assembles whole material passes with a test compiler and checks the generated HLSL, both by
 * searching for exact pieces of text and by compiling it. A test sets the lighting model, blend
 * mode or target inputs, calls assemble() for one runtime and subsystem, and then reads the pixel
 * and vertex text and the compiler context that the call left in the fixture. Since the next
 * assemble() replaces those results, checks belong directly after the call they are about. The
 * expected strings include line breaks and braces, so a change in the layout of the emitted text
 * fails here as well as a change in its meaning.
 */
#include "MaterialAssemblyFixture.h"

#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/CRecordingRenderer.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"
#include "OrvaneTestPaths.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // What the standard inputs declare for a lit surface.
        constexpr const char* LitInputs = "float4 _orvane_diffuse = float4(0.5, 0.5, 0.5, 1);\n"
                                          "float3 _orvane_normal = float3(0, 0, 1);\n"
                                          "float3 _orvane_specular = float3(0.04, 0.04, 0.04);\n"
                                          "float _orvane_specularPower = 0.25;\n"
                                          "float _orvane_ambientOcclusion = 1.0;\n"
                                          "float3 _orvane_refraction = float3(1.5, 1.5, 1.5);\n"
                                          "float3 _orvane_absorption = float3(0.1, 0.1, 0.1);\n";

        // Settings and linked inputs persist from one assemble() to the next within a test, while
        // the context and the two texts are renewed. A test that changes m_settings therefore has
        // to set it back itself before checking another case.
        class MaterialLightLoop : public CMaterialAssemblyFixture<CTestMaterialCompiler>
        {
        protected:
            void SetUp() override
            {
                CMaterialAssemblyFixture::SetUp();
                // The fixed declarations stand in for compiled input graphs, so the light code
                // finds the variables it reads whatever is linked to the target.
                m_compiler->m_pixelInputs = LitInputs;
                // Slots 1 and 7 stay unlinked on purpose: assemble() derives the normal and
                // ambient occlusion flags from them, and single tests link them when they need
                // those paths.
                for (std::uint32_t slot : {0u, 2u, 3u})
                {
                    m_target->setInput(slot, makeConstantFloatNode(0.5f).get(), TMaterialValueType::Float);
                }
            }

            // Runs one pass through compileTargetPass and keeps its texts. The context flags are
            // filled in by hand first, because the light code decides from them which terms to
            // emit.
            void assemble(int runtime, int subsystem)
            {
                // Without the reset, parameters, errors and scope counts of the previous pass
                // would still be in the context and would satisfy or break the checks of this one.
                m_context.reset();
                // The context holds a pointer, so a lighting model or blend mode written to
                // m_settings before the call is what the pass sees.
                m_context.m_settings = &m_settings;
                // What the standard kind's preparation sets for a target with these inputs linked (the
                // atmosphere passes take no inputs).
                const bool inputs = subsystem != 6 && subsystem != 7;
                m_context.m_hasDiffuse = inputs;
                m_context.m_hasSpecular = inputs;
                m_context.m_hasSpecPower = inputs;
                m_context.m_hasNormal = inputs && m_target->getInputLink(1u);
                // Occlusion counts only in subsystems 3 to 5: with slot 7 linked, subsystem 4 gets
                // true here and subsystem 2 still gets false.
                m_context.m_hasAmbientOcclusion = inputs && subsystem >= 3 && subsystem <= 5 && m_target->getInputLink(7u);
                CString vertex;
                CString pixel;
                m_compiler->compileTargetPass(m_context, m_target.get(), vertex, pixel, runtime,
                                              static_cast<std::uint32_t>(subsystem));
                m_vertex = vertex.getBuffer();
                m_pixel = pixel.getBuffer();
            }
        };
    } // namespace

    // Sweeps every lighting model over both runtimes, leaving out the combinations the compiler
    // itself reports as unsupported.
    TEST_F(MaterialLightLoop, EverySubsystemOfEachLightingModelCompiles)
    {
        for (std::uint32_t model = 0; model < CMaterialCompiler::BRDFCount; ++model)
        {
            m_settings.m_lightingModel = model;
            for (const int runtime : {1, 2})
            {
                for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
                {
                    if (!m_compiler->isSubsystemSupported(runtime, model, subsystem))
                    {
                        continue;
                    }
                    SCOPED_TRACE("model " + std::to_string(model) + " runtime " + std::to_string(runtime) + " subsystem " +
                                 std::to_string(subsystem));
                    assemble(runtime, static_cast<int>(subsystem));
                    // A depth other than 0 means that a branch was opened and not closed, or
                    // closed once too often, while the text was written.
                    EXPECT_EQ(m_context.m_branchDepth, 0);
                    // The streamed message is evaluated only when the check fails, which is when
                    // there is at least one error to index.
                    EXPECT_EQ(m_context.m_errors.getSize(), 0u) << m_context.m_errors[0].m_message.getBuffer();
                    expectCompiles(m_pixel, true);
                    expectCompiles(m_vertex, false);
                }
            }
        }
    }

    TEST_F(MaterialLightLoop, LightListPassesSwitchOnTheShaderLightType)
    {
        assemble(1, 2);
        // The match takes in the clearing of the light result at the top of the loop body; if that
        // moved out of the loop, each light would add the ones before it again.
        const std::size_t loop = m_pixel.find("for(int _orvane_lightIndex = 0; _orvane_lightIndex < _orvane_lightCount; ++_orvane_lightIndex)\n{\n"
                                              "_orvane_lightResult = float3(0, 0, 0);\nswitch (_orvane_lightType[_orvane_lightIndex].x)\n{\n");
        ASSERT_NE(loop, std::string::npos) << m_pixel;
        // Directional, spot and point in that order, numbered from 0 in the shader.
        const std::size_t directional = m_pixel.find("case 0:\n{\n", loop);
        const std::size_t spot = m_pixel.find("case 1:\n{\n", loop);
        const std::size_t point = m_pixel.find("case 2:\n{\n", loop);
        // Asserting the last label is enough. npos is the largest size_t, so a missing spot or
        // directional label fails one of the two order checks below.
        ASSERT_NE(point, std::string::npos);
        EXPECT_LT(directional, spot);
        EXPECT_LT(spot, point);
        EXPECT_NE(m_pixel.find("_orvane_light = _orvane_lightProperties[_orvane_lightIndex].xyz;\nbreak;\n}\n", directional), std::string::npos);
        // The search starts at the spot label and has to hit before the point label, which places
        // the falloff inside the spot case.
        EXPECT_LT(m_pixel.find("CalculateSpotlightFalloff(", spot), point);
        EXPECT_NE(m_pixel.find("default:{\n_orvane_light = float3(1000, 0, 1000);\n_orvane_NDotL = 0;\nbreak;\n}\n}\n"), std::string::npos);
        // The light's result is added to the render target as the last statement of the loop body,
        // so the lights of the list accumulate.
        EXPECT_NE(m_pixel.find("* _orvane_light * _orvane_shadow * _orvane_NDotL;\n"
                               "_orvane_output.renderTarget0.xyz += _orvane_lightResult;\n}\n"),
                  std::string::npos)
            << m_pixel;
        // Parameters are keyed by the hash of their name, hence the lookup through a CString.
        const auto spotDirection = m_context.m_parameters.find(CString("_orvane_spotLightDirection").getHash());
        ASSERT_NE(spotDirection, m_context.m_parameters.end());
        EXPECT_EQ(spotDirection->second.m_scope, TMaterialParameterScope::LightInfo);
        EXPECT_EQ(spotDirection->second.m_count, 5u);
        EXPECT_TRUE(m_context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::World)]) << "the shadow views read it";
        // Each case and the evaluated light open a scope of their own.
        EXPECT_EQ(m_context.m_scopeCounter, 4);

        // In an atmosphere the default case also clears the light's direction, and the light is seen
        // through the extinction with the light's in-scattering added.
        assemble(1, 3);
        // From here on m_pixel holds the text of subsystem 3, as the second assemble() has
        // replaced that of subsystem 2.
        EXPECT_NE(m_pixel.find("_orvane_NDotL = 0;\n_orvane_atmoLightDir = float3(0, 0, 0);\nbreak;\n"), std::string::npos);
        EXPECT_NE(m_pixel.find(") * (_orvane_transmittance * _orvane_NDotL * _orvane_shadow))\n+ ("), std::string::npos) << m_pixel;
        EXPECT_NE(m_pixel.find("_orvane_lightResult.xyz *= _orvane_extinction;\n"
                               "_orvane_lightResult.xyz += _orvane_lightProperties[_orvane_lightIndex].xyz * _orvane_inscattering;\n"
                               "_orvane_output.renderTarget0.xyz += _orvane_lightResult;\n"),
                  std::string::npos);

        // The light probe has no place in the list, and only the lit passes have a light type.
        SMaterialCompilerContext context;
        // The context is a bare one without settings or target, so the refusals below have to come
        // from the subsystem or light type alone.
        CStringWriter text;
        for (const int subsystem : {0, 1, 6, 8, 9})
        {
            context.m_subsystem = subsystem;
            EXPECT_EQ(messageOf([&] { m_compiler->lightTypeForSubsystem(context); }), "Unsupported light type!") << subsystem;
        }
        for (const int type : {0, 5})
        {
            // The type is passed as an argument here; the context still carries subsystem 9 from
            // the loop above.
            EXPECT_EQ(messageOf([&] { m_compiler->emitLightSetup(context, text, type); }), "Unsupported light type!") << type;
        }
    }

    // Covers the two probe subsystems, 4 and its atmosphere counterpart 5, and then emits the
    // probe lighting on its own to check the occlusion factor.
    TEST_F(MaterialLightLoop, LightProbePassesSampleTheProbeWithoutALoop)
    {
        for (const int subsystem : {4, 5})
        {
            assemble(1, subsystem);
            EXPECT_EQ(m_pixel.find("_orvane_lightIndex"), std::string::npos) << "no light list: " << subsystem;
            // The mip level grows as a sample direction gets less likely, so sparse samples read a
            // blurrier probe. With a weight of 3, a density of 4 gives 3 - 0.5 * 2 = 2 and a
            // density of 0.25 gives 3 + 1 = 4; a density of 256 would give -1 and is clamped to 0.
            EXPECT_NE(m_pixel.find("_orvane_light = _orvane_lightProbe.SampleLevel(_orvane_lightProbe_sampler, "
                                   "mul((float3x3)_orvane_matInvV, _orvane_lightDir.xyz), "
                                   "max(0, _orvane_iblWeight - 0.5 * log2(_orvane_lclPDF))).xyz;\n"),
                      std::string::npos)
                << m_pixel;
            // The two closing braces put the division after the sample loop. If 6 of 8 samples
            // contribute, the sum is still divided by 8.
            EXPECT_NE(m_pixel.find("_orvane_iblResult += _orvane_brdfResult / _orvane_lclPDF;\n}\n}\n"
                                   "_orvane_iblResult /= _orvane_numSamples;\n"
                                   "_orvane_output.renderTarget0.xyz += _orvane_iblResult;\n"),
                      std::string::npos)
                << "samples without light still count in the mean";
            // Only the atmosphere's probe pass adds the scattering.
            const bool atmosphere = subsystem == 5;
            // Comparing the search result with the flag checks both directions: the text must be
            // there for subsystem 5 and must be missing for subsystem 4.
            EXPECT_EQ(m_pixel.find("_orvane_brdfResult.xyz *= extinction(_orvane_groundScattParams") != std::string::npos, atmosphere);
            EXPECT_EQ(m_pixel.find("_orvane_brdfResult.xyz += _orvane_light.xyz * inscattering(_orvane_groundScattParams") !=
                          std::string::npos,
                      atmosphere);
            EXPECT_EQ(m_pixel.find("TOrvaneScatterParams _orvane_groundScattParams") != std::string::npos, atmosphere);
            // The space before the operator matters: the atmosphere pass does contain
            // "_orvane_brdfResult.xyz *=" for the extinction, and this search does not match it.
            EXPECT_EQ(m_pixel.find("_orvane_brdfResult *="), std::string::npos) << "no ambient occlusion without its input";
            EXPECT_EQ(m_context.m_branchDepth, 0);

            // Scope and array size expected for each parameter of the probe pass, the same for
            // both subsystems.
            const std::map<std::string, std::pair<TMaterialParameterScope, std::uint32_t>> parameters = {
                {"_orvane_numSamples", {TMaterialParameterScope::Global, 1}},
                {"_orvane_iblRandomNumbers", {TMaterialParameterScope::Global, 40}},
                {"_orvane_iblWeight", {TMaterialParameterScope::LightInfo, 1}},
                {"_orvane_matInvV", {TMaterialParameterScope::PerCamera, 1}},
            };
            for (const auto& [name, expected] : parameters)
            {
                const auto found = m_context.m_parameters.find(CString(name.c_str()).getHash());
                ASSERT_NE(found, m_context.m_parameters.end()) << name;
                EXPECT_EQ(found->second.m_scope, expected.first) << name;
                EXPECT_EQ(found->second.m_count, expected.second) << name;
            }
            const auto probe = m_context.m_textures.find(CString("_orvane_lightProbe").getHash());
            ASSERT_NE(probe, m_context.m_textures.end());
            EXPECT_EQ(probe->second.m_type, 3);
            EXPECT_EQ(probe->second.m_scope, 32);
        }

        // With an AmbientOcclusion input every sample is occluded.
        m_target->setInput(7, makeConstantFloatNode(1.0f).get(), TMaterialValueType::Float);
        // emitImageBasedLighting is called directly, without compileTargetPass, so the target,
        // subsystem and stage that a full pass works with are set by hand.
        m_context.reset();
        m_context.m_settings = &m_settings;
        m_context.m_hasAmbientOcclusion = true;
        m_context.m_target = m_target.get();
        m_context.m_subsystem = 4;
        m_context.m_stage = 1;
        m_context.m_stageMask = 2;
        CStringWriter text;
        m_compiler->emitImageBasedLighting(m_context, text, "r");
        EXPECT_NE(std::string(text.getString()).find("_orvane_brdfResult *= _orvane_ambientOcclusion;\n"), std::string::npos);
    }

    TEST_F(MaterialLightLoop, SurfacesWithoutDiffuseMirrorTheSkyInAnAtmosphere)
    {
        // The metal BRDF has a specular term and no diffuse one: directional lights average the light with
        // the sky along the normal and along the reflected view direction.
        m_settings.m_lightingModel = 1;
        assemble(1, 3);
        // The shared start of both sky lookups stops just before the direction, so the text
        // appended below decides whether the normal or the reflected view direction is meant.
        const std::string sky = "_orvane_light = sampleAtmosphere(_orvane_atmoVirtualPos, normalize(mul((float3x3)"
                                "_orvane_instances[_orvane_input.instanceID]._orvane_objToPlanetMat, (mul((float3x3)_orvane_mmg_invwv, ";
        const std::size_t branch = m_pixel.find("if(_orvane_lightType[_orvane_lightIndex].x == 0)\n{\n");
        ASSERT_NE(branch, std::string::npos) << m_pixel;
        const std::size_t normal = m_pixel.find("_orvane_lightDir = _orvane_normal;\n_orvane_NDotL = 1;\n" + sky + "_orvane_normal.xyz)).xyz)), ",
                                                branch);
        const std::size_t reflected = m_pixel.find("_orvane_lightDir = -reflect(_orvane_camDir, _orvane_normal);\n"
                                                   "_orvane_NDotL = _orvane_NDotE;\n" + sky + "_orvane_lightDir.xyz)).xyz)), ",
                                                   branch);
        // Three contributions are summed and scaled by a third: the light itself and the two sky
        // samples. Values of 0.9, 0.3 and 0.3 give about 0.5. Other light types take the else
        // branch and keep their BRDF result unscaled.
        const std::size_t average = m_pixel.find("_orvane_lightResult.xyz *= 0.333333;\n}\nelse\n{\n"
                                                 "_orvane_lightResult.xyz = _orvane_brdfResult;\n}\n",
                                                 branch);
        // Together these three checks prove that all the pieces exist, since a missing earlier one
        // would be npos and could not be less than the next.
        EXPECT_LT(normal, reflected);
        EXPECT_LT(reflected, average);
        EXPECT_NE(average, std::string::npos) << m_pixel;
        EXPECT_EQ(m_context.m_branchDepth, 0);

        // Outside the atmosphere, or with a diffuse term, no sky is sampled.
        assemble(1, 2);
        // Still lighting model 1, so only the subsystem differs from the first pass; the next
        // check goes back to subsystem 3 and changes only the model.
        EXPECT_EQ(m_pixel.find("sampleAtmosphere"), std::string::npos);
        m_settings.m_lightingModel = 0;
        assemble(1, 3);
        EXPECT_EQ(m_pixel.find("sampleAtmosphere"), std::string::npos);
    }

    TEST_F(MaterialLightLoop, AlphaTestThresholdFollowsTheBlendMode)
    {
        // Stays on for the whole test, so the opaque pass at the end has an alpha test too and
        // differs from the blended one only in its blend mode.
        m_compiler->m_transparency = true;
        struct SCase
        {
            std::uint32_t m_blendMode;
            int m_runtime;
            int m_subsystem;
            const char* m_threshold;
        };
        // Blend mode 0 cuts at one half, while modes 1 and 3 drop only what is practically
        // invisible. The shadow subsystems 8 and 9 cut at one half even in those modes. The row
        // with blend mode 2 has to stay last, because the matrix checks after the loop read the
        // text it leaves in m_pixel.
        const SCase cases[] = {
            {0, 1, 0, "0.5"}, {1, 1, 0, "0.00001"}, {1, 1, 2, "0.00001"}, {3, 2, 0, "0.00001"},
            {1, 1, 8, "0.5"}, {1, 1, 9, "0.5"},     {3, 2, 8, "0.5"},     {2, 1, 0, "_orvane_alphaThreshold"},
        };
        for (const SCase& c : cases)
        {
            m_settings.m_blendMode = c.m_blendMode;
            assemble(c.m_runtime, c.m_subsystem);
            // The comparison includes the threshold itself: at 0.5 a transparency of exactly 0.5
            // is discarded and 0.51 is drawn.
            EXPECT_NE(m_pixel.find("if (_orvane_transparency <= " + std::string(c.m_threshold) + ")\n{\ndiscard;\n}\n"), std::string::npos)
                << c.m_blendMode << " " << c.m_subsystem << "\n" << m_pixel;
            expectCompiles(m_pixel, true);
        }
        // Dithering: the Bayer matrix at the pixel's screen position.
        EXPECT_NE(m_pixel.find("float4x4 _orvane_thresholdMatrix = {1.0 / 17.0, 9.0 / 17.0, 3.0 / 17.0, 11.0 / 17.0, 13.0 / 17.0, "
                               "5.0 / 17.0, 15.0 / 17.0, 7.0 / 17.0, 4.0 / 17.0, 12.0 / 17.0, 2.0 / 17.0, 10.0 / 17.0, "
                               "16.0 / 17.0, 8.0 / 17.0, 14.0 / 17.0, 6.0 / 17.0};\n"
                               "float2 _orvane_screenUV = ((float2(_orvane_input.positionProjectionSpace.x, "
                               "-_orvane_input.positionProjectionSpace.y) / _orvane_input.positionProjectionSpace.w) * 0.5 + 0.5);\n"
                               "_orvane_screenUV *= _orvane_screenSize.xy;\n"
                               "float _orvane_alphaThreshold = _orvane_thresholdMatrix[uint(_orvane_screenUV.x) % 4]"
                               "[uint(_orvane_screenUV.y) % 4];\n"),
                  std::string::npos)
            << m_pixel;
        // The dither code scales by the screen size, so the pass has to register it as a parameter
        // as well as name it in the text.
        EXPECT_TRUE(m_context.m_parameters.count(CString("_orvane_screenSize").getHash()));

        // Blended colour is premultiplied by the transparency.
        m_settings.m_blendMode = 1;
        assemble(1, 0);
        // The alpha is written last and replaces the 1 of the initial colour. With a transparency
        // of 0.25 the colour is scaled by 0.25, and alpha becomes 0.25 for a blend type of 1 and 0
        // for a blend type of 0.
        EXPECT_NE(m_pixel.find("_orvane_output.renderTarget0 = float4(0, 0, 0, 1);\n"
                               "_orvane_output.renderTarget0.xyz *= _orvane_transparency;\n"
                               "_orvane_output.renderTarget0.w = _orvane_transparency * _orvane_blendType;\n"),
                  std::string::npos)
            << m_pixel;
        m_settings.m_blendMode = 0;
        assemble(1, 0);
        EXPECT_EQ(m_pixel.find("_orvane_blendType"), std::string::npos);
    }

    TEST_F(MaterialLightLoop, ShadowAndLogarithmicDepthPassesWriteTheirDepth)
    {
        assemble(1, 8);
        // The bare word is searched for, so a depth output as well as a depth input would fail
        // this.
        EXPECT_EQ(m_pixel.find("depth"), std::string::npos) << "the rasterised depth serves the shadow map";
        for (const int runtime : {1, 2})
        {
            assemble(runtime, 9);
            // The depth is a distance from the light and not a projected z. A position of (3, 0,
            // 4) in the light's view with a scale of 0.1 becomes (0.3, 0, 0.4) and is written as
            // 0.5.
            EXPECT_NE(m_pixel.find("float4 _shadowPos = mul(_orvane_lightShadowCubeView, _orvane_input.positionWorldSpace);\n"
                                   "_shadowPos.xyz = _shadowPos.xyz * _orvane_lightShadowCubeProps.w;\n"
                                   "_orvane_output.depth = length(_shadowPos.xyz);\n"),
                      std::string::npos)
                << m_pixel;
            EXPECT_TRUE(m_context.m_writesDepth);
            expectCompiles(m_pixel, true);
        }
        assemble(1, 0);
        EXPECT_EQ(m_pixel.find("log("), std::string::npos) << "no logarithmic depth without the renderer's depth mode";

        // A logarithmic depth buffer: every colour pass writes the depth from the interpolated one.
        CRecordingRenderer* renderer = new CRecordingRenderer(1);
        renderer->init();
        renderer->makeTextureUnits(16);
        m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get(), renderer));
        m_hlsl->setCompiler(m_compiler.get());
        // The replacement compiler starts without what the fixture gave the first one, so
        // assembling and the fixed inputs are set again.
        m_compiler->m_assemble = true;
        m_compiler->m_pixelInputs = LitInputs;
        for (const int subsystem : {0, 2, 4})
        {
            assemble(1, subsystem);
            // With C = 1 this is log(2d + 1) / log(1000001): depth 0 gives 0, 500 gives about 0.5
            // and 500000 gives 1, so half of the range goes to the nearest surfaces.
            EXPECT_NE(m_pixel.find("float C = 1.0;\nfloat far = 1000000.0;\n"
                                   "_orvane_output.depth = (log(C * _orvane_input.depth * 2.0 + 1) / log(C * far + 1));\n"),
                      std::string::npos)
                << m_pixel;
            // The pixel text reads the interpolated depth, so the vertex stage has to pass it on;
            // this flag records the need, and both stages are compiled below.
            EXPECT_TRUE(m_context.m_needsDepth);
            expectCompiles(m_pixel, true);
            expectCompiles(m_vertex, false);
        }
        // The compiler was constructed on this renderer, so its reference is dropped before the
        // renderer is released.
        m_compiler = nullptr;
        renderer->release();
    }

    TEST_F(MaterialLightLoop, ALitStandardTargetCompilesInAllTenSubsystems)
    {
        // The standard inputs (a linked Normal through the surface-normal pass) instead of fixed text.
        struct CStandardInputs : CTestMaterialCompiler
        {
            using CTestMaterialCompiler::CTestMaterialCompiler;
            // Replaces the fixed declarations: the inputs are compiled from the target's links,
            // for stage 2 only, and other stages get no input text.
            void emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int, int stage) override
            {
                if (stage == 2)
                {
                    compileStandardInputs(context, text, nullptr);
                }
            }
        };
        m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CStandardInputs(m_hlsl.get()));
        m_hlsl->setCompiler(m_compiler.get());
        // m_pixelInputs is not set this time, as the override above supplies the declarations.
        m_compiler->m_assemble = true;
        // The vector has unit length, 0.36 + 0.64 = 1. Linking slot 1 also makes assemble() set
        // the normal flag.
        m_target->setInput(1, makeConstantVectorNode(0, 0.6f, 0.8f, 0).get(), TMaterialValueType::Float3);
        m_target->setInput(7, makeConstantFloatNode(0.8f).get(), TMaterialValueType::Float);
        int passes = 0;
        for (const int runtime : {1, 2})
        {
            for (std::uint32_t subsystem = 0; subsystem < 10; ++subsystem)
            {
                // Every forward subsystem (the atmosphere passes 6 and 7 belong to lighting model 2), and the
                // G-buffer and shadow passes of the deferred runtime.
                if (runtime == 2 && !m_compiler->isSubsystemSupported(runtime, 0, subsystem))
                {
                    continue;
                }
                SCOPED_TRACE("runtime " + std::to_string(runtime) + " subsystem " + std::to_string(subsystem));
                assemble(runtime, static_cast<int>(subsystem));
                EXPECT_EQ(m_context.m_errors.getSize(), 0u);
                expectCompiles(m_pixel, true);
                expectCompiles(m_vertex, false);
                ++passes;
            }
        }
        // Ten forward passes and three deferred ones. The count catches a deferred pass that the
        // support check starts to skip, which the loop alone would pass over in silence.
        EXPECT_EQ(passes, 13);
    }
} // namespace Orvane::Engine::Testing
