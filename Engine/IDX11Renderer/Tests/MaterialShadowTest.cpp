/*
 * Checks the HLSL text that the material compiler emits for light direction, attenuation,
 * occluders and shadows. A test calls an emitter through write(), which captures the text while
 * the emitter records locals, includes, textures and scope markers in the shared m_context. The
 * text is matched against expected fragments, and in several tests expectCompiles() then builds it
 * into a pixel shader together with the recorded locals. Because emitters skip terms already
 * written for the current scope, begin() has to run between independent emissions, and
 * expectCompiles() has to follow the emission whose locals it declares.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "OrvaneTestPaths.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // The light info, occluders and stage input a lit pass declares around the light code. With
        // several lights the light info are arrays indexed by "_orvane_lightIndex".
        std::string shadowPrelude(bool indexed)
        {
            // An array size of 4 leaves room for the fixed index 1 that the shader body declares
            // below.
            const std::string n = indexed ? "[4]" : "";
            // The text stops inside the open body of PSMain; expectCompiles() appends locals,
            // code, a return and the closing brace. An indexed shadow map array fills t0 to t3 and
            // s0 to s3, so the ring texture at slot 5 and the cube map at slot 6 stay clear of it.
            return "#include \"$StdShaderLib/lightingHelpers.$ShaderHeaderExt\"\n"
                   "#include \"$StdShaderLib/shadowing.$ShaderHeaderExt\"\n"
                   "#include \"$StdShaderLib/lightOccluders.$ShaderHeaderExt\"\n"
                   "cbuffer cbLightInfo : register(b5)\n{\n"
                   "float4 _orvane_viewSpaceLightDirection" + n + ";\nfloat4 _orvane_lightProperties" + n +
                   ";\nfloat4 _orvane_lightProperties2" + n + ";\nfloat4 _orvane_spotLightDirection" + n +
                   ";\nfloat4x4 _orvane_lightShadowView" + n + ";\nfloat4 _orvane_lightShadowProps" + n + ";\n};\n"
                   "cbuffer cbGlobal : register(b0)\n{\nint _orvane_lightoccsph_count;\nfloat4 _orvane_lightoccsph_params[3];\n"
                   "int _orvane_lightoccring_count;\nfloat4 _orvane_lightoccring_center[2];\nfloat4 _orvane_lightoccring_normal[2];\n};\n"
                   "Texture2D _orvane_lightShadowMap" + n + " : register(t0);\nSamplerState _orvane_lightShadowMap_sampler" + n +
                   " : register(s0);\n"
                   "TextureCube _orvane_lightShadowCube : register(t6);\nSamplerState _orvane_lightShadowCube_sampler : register(s6);\n"
                   "Texture2D _orvane_lightoccring_tex : register(t5);\nSamplerState _orvane_lightoccring_tex_sampler : register(s5);\n"
                   "struct SHADER_STAGE_INPUT\n{\nfloat4 positionWorldSpace : TEXTURE0;\nfloat4 positionViewSpace : TEXTURE1;\n"
                   "float4 positionProjectionSpace : TEXTURE2;\nfloat3 viewSpaceLightDirection : TEXTURE3;\n};\n"
                   "float4 PSMain(SHADER_STAGE_INPUT _orvane_input) : SV_Target0\n{\n"
                   "int _orvane_lightIndex = 1;\nfloat3 _orvane_normal = float3(0, 0, 1);\n";
        }

        // Holds one pair of compilers and one context for each test. Settings changed by a test
        // stay in force across begin(), which renews only the context.
        class MaterialShadow : public CD3DKernelTest
        {
        protected:
            void SetUp() override
            {
                CD3DKernelTest::SetUp();
                useSourceShaderLibrary(ORVANE_SOURCE_DIR);
                // The two compilers refer to each other, so the first is built with null and
                // receives its partner through setCompiler() once that exists.
                m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
                m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get()));
                m_hlsl->setCompiler(m_compiler.get());
                begin();
            }

            void TearDown() override
            {
                // Both compilers are let go before the base fixture is torn down, the reverse of
                // the order in SetUp().
                m_compiler = nullptr;
                m_hlsl = nullptr;
                CD3DKernelTest::TearDown();
            }

            // Starts an emission from a clean context. The fields are assigned after reset() so
            // that it cannot overwrite them. The stage mask of 2 is also the value that the ring
            // texture's entry is later expected to carry.
            void begin()
            {
                m_context.reset();
                m_context.m_settings = &m_settings;
                m_context.m_subsystem = 3;
                m_context.m_stage = 1;
                m_context.m_stageMask = 2;
            }

            // Gives each emitter a new writer, so the result holds the text of this call alone and
            // an empty string means that nothing was emitted. Changes to m_context do carry over
            // to the next call.
            std::string write(const std::function<void(CStringWriter&)>& emit)
            {
                CStringWriter text;
                emit(text);
                return text.getString();
            }

            // Compares whole paths as they were recorded, with the $ placeholders still
            // unexpanded.
            bool includes(const char* path) const
            {
                for (std::uint64_t i = 0; i < m_context.m_includes.getSize(); ++i)
                {
                    if (m_context.m_includes[i].m_path == CString(path))
                    {
                        return true;
                    }
                }
                return false;
            }

            // The body with the locals the emitters created, in one pixel shader.
            void expectCompiles(const std::string& body, bool indexed) const
            {
                std::string text = shadowPrelude(indexed);
                // The prelude declares neither _orvane_lightDir nor the other working variables,
                // so an emitter that writes to one without registering it as a local makes the
                // compile fail. Type 7 becomes float, type 2 float4, and the rest are declared as
                // float3.
                for (std::uint64_t i = 0; i < m_context.m_locals.getSize(); ++i)
                {
                    const SMaterialLocalVariable& local = m_context.m_locals[i];
                    const char* type = local.m_type == 7 ? "float " : local.m_type == 2 ? "float4 " : "float3 ";
                    text += type + std::string(local.m_name.getBuffer()) + ";\n";
                }
                text += body + "return float4(1, 1, 1, 1);\n}\n";
                const SHLSLCompileResult result = compileHLSL(text, "PSMain", "ps_5_0");
                EXPECT_TRUE(result.m_compiled) << result.m_errors;
            }

            CRefPtr<CDX11MaterialCompiler> m_hlsl;
            CRefPtr<CTestMaterialCompiler> m_compiler;
            // The context keeps a pointer to this object, so a change made here is seen without
            // another begin().
            SMaterialSettings m_settings;
            SMaterialCompilerContext m_context;
        };
    } // namespace

    // Follows the scope counter: a term is written on its first request in a scope, left out on
    // the second, and written again once the counter has moved on.
    TEST_F(MaterialShadow, SharedLightTermsAreWrittenOncePerLightScope)
    {
        const std::string nDotL = "_orvane_NDotL = clamp(dot(_orvane_lightDir, _orvane_normal), 0.0, 1.0);\n";
        const auto direction = [&] { return write([&](CStringWriter& t) { m_compiler->emitLightDirection(m_context, t, true, false); }); };
        // The length is stored before the vector is divided by it, so the distance survives the
        // normalising and can then be scaled by _ORVANE_KM_TO_M.
        EXPECT_EQ(direction(), "_orvane_lightDir = _orvane_viewSpaceLightDirection.xyz - _orvane_input.viewSpaceLightDirection.xyz;\n"
                               "_orvane_attenuation = length(_orvane_lightDir.xyz);\n"
                               "_orvane_lightDir /= _orvane_attenuation;\n"
                               "_orvane_attenuation *= _ORVANE_KM_TO_M;\n" + nDotL);
        EXPECT_EQ(direction(), "");
        // Moving the counter makes the recorded scope stale, which is what brings the text back.
        ++m_context.m_scopeCounter;
        EXPECT_NE(direction(), "");

        // The attenuation asks for the direction first, even when the attenuation itself is written.
        ++m_context.m_scopeCounter;
        // Marks the attenuation as already written for this scope. The expected text therefore
        // holds the direction and the N dot L term, but no assignment to _orvane_light.
        m_context.m_attenuationScope = m_context.m_scopeCounter;
        EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitLightAttenuation(m_context, t, false, false, true); }),
                  "_orvane_lightDir = _orvane_viewSpaceLightDirection[_orvane_lightIndex].xyz;\n" + nDotL);
        // In a new scope both terms are due, and the direction has to come before the light
        // colour.
        ++m_context.m_scopeCounter;
        EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitLightAttenuation(m_context, t, false, false, false); }),
                  "_orvane_lightDir = _orvane_viewSpaceLightDirection.xyz;\n" + nDotL + "_orvane_light = _orvane_lightProperties.xyz;\n");

        // Occluders too: once per scope.
        const auto occluders = [&] { return write([&](CStringWriter& t) { m_compiler->emitLightOccluders(m_context, t, "D"); }); };
        // The scope has not moved since the last attenuation call, so this also shows that
        // occluders are tracked apart from the direction and attenuation.
        EXPECT_NE(occluders(), "");
        EXPECT_EQ(occluders(), "");
    }

    // Runs the four combinations of spot and indexed lights.
    TEST_F(MaterialShadow, PositionalAttenuationCompiles)
    {
        for (const bool spot : {false, true})
        {
            for (const bool indexed : {false, true})
            {
                // Without a fresh context the scope markers of the previous combination would
                // suppress the text.
                begin();
                const std::string text =
                    write([&](CStringWriter& t) { m_compiler->emitLightAttenuation(m_context, t, true, spot, indexed); });
                const std::string p2 = indexed ? "_orvane_lightProperties2[_orvane_lightIndex]" : "_orvane_lightProperties2";
                // The falloff is one minus the square of the scaled squared distance. If the first
                // line gives 0.25, the second gives 1 - 0.0625 = 0.9375; from 1 upwards max()
                // holds it at 0.
                EXPECT_NE(text.find("float _orvane_atten_temp0 = _orvane_ldist_square * " + p2 + ".y * " + p2 + ".y;\n"
                                    "_orvane_atten_temp0 = max(0.0, 1.0 - (_orvane_atten_temp0 * _orvane_atten_temp0));\n"),
                          std::string::npos)
                    << text;
                // Comparing with spot checks both directions: the falloff call must be there for
                // spot lights and absent otherwise.
                EXPECT_EQ(text.find("CalculateSpotlightFalloff(-_orvane_lightDir.xyz, ") != std::string::npos, spot) << text;
                expectCompiles(text, indexed);
            }
        }
    }

    TEST_F(MaterialShadow, ShadowFactorPerLightType)
    {
        // Pairs a light type with fragments its text must contain. Each fragment is searched for
        // separately, so their order is not checked.
        struct SCase
        {
            int m_type;
            std::vector<std::string> m_contains;
        };
        // Type 1 fades its shadow out with distance. At half of _orvane_lightShadowProps.x the
        // weight is 0.5 to the 16th, about 0.00002, at 0.9 it is about 0.19, and at 1 the lerp
        // reaches fully lit. Type 2 divides by w before its range test.
        const std::vector<SCase> cases = {
            {1,
             {"_shadowDist = length(_orvane_input.positionWorldSpace.xyz) / _orvane_lightShadowProps.x;\n",
              "_orvane_shadow = lerp(_orvane_shadow, 1.0, pow(_shadowDist, 16.0));\n",
              "_orvane_shadow *= _orvane_lightocc_factor;\n"}},
            {2, {"_shadowPos.xy = _shadowPos.xy / _shadowPos.w;\nif (_shadowPos.x >= 0.0 && "}},
            {3,
             {"_orvane_shadow = sampleShadowCube9(_orvane_lightShadowCube, _orvane_lightShadowCube_sampler, _shadowPos.xyz, "
              "_shadowDist);\n}\n"}},
        };
        for (const SCase& c : cases)
        {
            begin();
            const std::string text = write([&](CStringWriter& t) { m_compiler->emitShadowFactor(m_context, t, false, c.m_type); });
            for (const std::string& part : c.m_contains)
            {
                EXPECT_NE(text.find(part), std::string::npos) << c.m_type << ": " << part << "\n" << text;
            }
            // One joined string proves that the light terms stand directly before the shadow
            // projection, although only the shadow factor was requested.
            EXPECT_NE(text.find("_orvane_NDotL = clamp(dot(_orvane_lightDir, _orvane_normal), 0.0, 1.0);\n"
                                "_shadowPos = mul(_orvane_lightShadowView, _orvane_input.positionWorldSpace);\n"),
                      std::string::npos)
                << text;
            // Types 1 and 2 filter a 2D shadow map, while type 3 samples the cube map.
            EXPECT_EQ(text.find("sampleShadowMap6x6PCF(") != std::string::npos, c.m_type != 3) << text;
            EXPECT_TRUE(includes("$StdShaderLib/shadowing.$ShaderHeaderExt"));
            EXPECT_EQ(includes("$StdShaderLib/lightOccluders.$ShaderHeaderExt"), c.m_type == 1);
            EXPECT_EQ(m_context.m_shadowScope, m_context.m_scopeCounter);
            expectCompiles(text, false);
        }

        // A light probe has no shadow.
        begin();
        // With shadows received, type 4 yields no text at all; the loop below expects the constant
        // for it instead.
        EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitShadowFactor(m_context, t, false, 4); }), "");

        // Without received shadows every light is unshadowed and nothing is included.
        m_settings.m_receiveShadows = 0;
        for (int type = 1; type <= 4; ++type)
        {
            begin();
            EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitShadowFactor(m_context, t, true, type); }), "_orvane_shadow = 1.0;\n");
            EXPECT_EQ(m_context.m_includes.getSize(), 0u);
            // A marker of -1 shows that the constant is not recorded as this scope's shadow term.
            EXPECT_EQ(m_context.m_shadowScope, -1);
        }
    }

    // The point light's cube map takes a texture unit only when one is left: a pass that has used them all
    // compiles as before, its point lights unshadowed.
    TEST_F(MaterialShadow, PointLightsGoUnshadowedWhenNoTextureUnitIsLeft)
    {
        begin();
        for (int unit = 0; unit < 16; ++unit)
        {
            // Textures are looked up by the hash of their name, so sixteen different names are
            // needed to get sixteen entries.
            const std::string name = "_test_texture" + std::to_string(unit);
            m_compiler->addTexture(m_context, "", name.c_str(), 1, 1, 2, 1, -1, -1);
        }
        const std::string text = write([&](CStringWriter& t) { m_compiler->emitShadowFactor(m_context, t, true, 3); });
        EXPECT_EQ(text.find("sampleShadowCube9"), std::string::npos) << text;
        EXPECT_NE(text.find("_orvane_shadow = 1.0;\n"), std::string::npos) << text;
        // The fallback must not leave a cube map entry behind, nor report an error, since the pass
        // is still expected to compile.
        EXPECT_EQ(m_context.m_textures.count(CString("_orvane_lightShadowCube").getHash()), 0u);
        EXPECT_TRUE(m_context.m_errors.isEmpty());
    }

    TEST_F(MaterialShadow, IndexedLightsReadEveryLightInfoByTheLoopIndex)
    {
        for (int type = 1; type <= 3; ++type)
        {
            begin();
            const std::string text = write([&](CStringWriter& t) { m_compiler->emitShadowFactor(m_context, t, true, type); });
            std::vector<std::string> names = {"_orvane_lightShadowView", "_orvane_viewSpaceLightDirection"};
            if (type != 3)
            {
                // Type 3 is left out because its cube map is a single texture and not an array.
                names.insert(names.end(), {"_orvane_lightShadowMap", "_orvane_lightShadowMap_sampler"});
            }
            for (const std::string& name : names)
            {
                EXPECT_NE(text.find(std::string(name) + "[_orvane_lightIndex]"), std::string::npos) << name << "\n" << text;
            }
            if (type == 1)
            {
                // The ring texture belongs to the scene, not to the light: one 2D texture of the global scope.
                EXPECT_NE(text.find("_orvane_lightoccring_tex, _orvane_lightoccring_tex_sampler);\n"), std::string::npos) << text;
                const auto ring = m_context.m_textures.find(CString("_orvane_lightoccring_tex").getHash());
                // Stops the test here, as the checks below dereference the iterator.
                ASSERT_NE(ring, m_context.m_textures.end());
                EXPECT_EQ(ring->second.m_texture, CNameTag("_orvane_lightoccring_tex"));
                EXPECT_EQ(ring->second.m_type, 1);
                EXPECT_EQ(ring->second.m_scope, 1);
                EXPECT_EQ(ring->second.m_stageMask, 2);
                EXPECT_EQ(ring->second.m_count, 1);
                EXPECT_TRUE(m_context.m_needsPosition[3]);
            }
            if (type == 3)
            {
                // The bias grows as the surface turns away from the light. Before scaling by the
                // light property it is 0.0005 at N dot L = 1, 0.001 at 0.5 and 0.0515 at 0, so N
                // dot L must already have been written.
                EXPECT_NE(text.find("_shadowDist -= (0.0005 + 0.001 * (1.0 - _orvane_NDotL) + pow(1.0 - _orvane_NDotL, 16.0) * 0.05) * "
                                    "_orvane_lightProperties2[_orvane_lightIndex].x;\n"),
                          std::string::npos)
                    << text;
                EXPECT_TRUE(m_context.m_needsPosition[4]);
                // One cube map for the pass, in the light info.
                EXPECT_NE(text.find("sampleShadowCube9(_orvane_lightShadowCube, _orvane_lightShadowCube_sampler, "), std::string::npos)
                    << text;
                const auto cube = m_context.m_textures.find(CString("_orvane_lightShadowCube").getHash());
                ASSERT_NE(cube, m_context.m_textures.end());
                EXPECT_EQ(cube->second.m_type, 3);
                EXPECT_EQ(cube->second.m_scope, 32);
                EXPECT_EQ(cube->second.m_count, 1);
            }
            // The prelude now declares arrays, so a read that lacks the index, which the searches
            // above could miss, fails to compile.
            expectCompiles(text, true);
        }
    }
} // namespace Orvane::Engine::Testing
