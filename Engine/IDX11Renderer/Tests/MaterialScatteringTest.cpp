/*
 * Checks the HLSL that the material compiler writes for atmospheric scattering: which calls appear
 * in which subsystem, what they register in the context, and whether the text compiles. begin()
 * starts an empty pixel pass, write() runs one or more emitters and returns their text, and
 * textures() and parameters() list what those emitters registered. Text and registrations belong
 * to the same pass, so they have to be examined before the next begin(). pixelShader() wraps a
 * text in ScatteringPrelude and the locals from the context to make a complete shader.
 */
#include "ID3DShared/TestSupport/CD3DKernelTest.h"
#include "IDX11Renderer/CDX11MaterialCompiler.h"
#include "IDX11Renderer/TestSupport/HLSLCompile.h"
#include "IRenderer/TestSupport/CTestMaterialCompiler.h"
#include "OrvaneTestPaths.h"

#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // What the pass around the scattering code declares: the parameters, the tables, the stage input
        // and the locals the emitters create.
        constexpr const char* ScatteringPrelude =
            "#include \"$StdShaderLib/Scattering/renderScattering.$ShaderExt\"\n"
            "cbuffer cbGlobal : register(b0)\n{\nfloat4 _orvane_atmoRadius;\nfloat3 _orvane_atmoBetaR;\n"
            "float3 _orvane_atmobetaMEx;\nfloat4 _orvane_atmoParams;\nfloat4 _orvane_atmoInscatRes;\nfloat4x4 _orvane_matInvV;\n};\n"
            "struct PerInstanceData\n{\nfloat4x4 _orvane_objToPlanetMat;\nfloat4x4 _orvane_matInvW;\n};\n"
            "cbuffer cbPerInstance : register(b4)\n{\nPerInstanceData _orvane_instances[16];\n};\n"
            "Texture3D _orvane_atmoTable_inscatt : register(t0);\nSamplerState _orvane_atmoTable_inscatt_sampler : register(s0);\n"
            "Texture2D _orvane_atmoTable_transmittance : register(t1);\n"
            "SamplerState _orvane_atmoTable_transmittance_sampler : register(s1);\n"
            "Texture2D _orvane_atmoTable_irradiance : register(t2);\n"
            "SamplerState _orvane_atmoTable_irradiance_sampler : register(s2);\n"
            "Texture2D _orvane_volLight_tex : register(t3);\nSamplerState _orvane_volLight_tex_sampler : register(s3);\n"
            "struct SHADER_STAGE_INPUT\n{\nfloat4 positionObjectSpace : TEXTURE0;\nfloat4 positionProjectionSpace : TEXTURE1;\n"
            "nointerpolation uint instanceID : TEXTURE2;\n};\n"
            "float4 PSMain(SHADER_STAGE_INPUT _orvane_input) : SV_Target0\n{\n"
            "float3 _orvane_normal = float3(0, 0, 1);\nfloat3 _orvane_lightDir = float3(0, 1, 0);\n";

        class MaterialScattering : public CD3DKernelTest
        {
        protected:
            void SetUp() override
            {
                CD3DKernelTest::SetUp();
                useSourceShaderLibrary(ORVANE_SOURCE_DIR);
                m_hlsl = CRefPtr<CDX11MaterialCompiler>::adopt(new CDX11MaterialCompiler(nullptr));
                m_compiler = CRefPtr<CTestMaterialCompiler>::adopt(new CTestMaterialCompiler(m_hlsl.get()));
                m_hlsl->setCompiler(m_compiler.get());
                begin(3);
            }

            void TearDown() override
            {
                m_compiler = nullptr;
                m_hlsl = nullptr;
                CD3DKernelTest::TearDown();
            }

            // A fresh pixel pass of the subsystem.
            void begin(int subsystem)
            {
                m_context.reset();
                // The context points at the fixture's settings, which begin() doesn't reset: a
                // changed setting stays in force until the test changes it again.
                m_context.m_settings = &m_settings;
                m_context.m_subsystem = subsystem;
                // Stage 1 and mask 2 (1 << 1) stand for the pixel stage; the mask shows up again
                // in the registered includes and textures.
                m_context.m_stage = 1;
                m_context.m_stageMask = 2;
            }

            std::string write(const std::function<void(CStringWriter&)>& emit)
            {
                // A fresh writer per call, so the result holds just the text of this emitter. What
                // it registers stays in m_context, and some tests call this for that effect alone
                // and drop the text.
                CStringWriter text;
                emit(text);
                return text.getString();
            }

            // "name type scope stages count unit" of every registered texture, in the order of their units.
            std::vector<std::string> textures() const
            {
                // The context keys its textures by hash, which has no useful order, so they are
                // sorted by unit through this map. Two textures on one unit would leave a single
                // entry, and the list would come out short.
                std::map<int, std::string> byUnit;
                for (const auto& [hash, t] : m_context.m_textures)
                {
                    // For example "_orvane_atmoTable_inscatt 2 1 2 1 0" reads as type 2, scope 1,
                    // stage mask 2, count 1, unit 0.
                    byUnit[t.m_unit] = std::string(t.m_name.getBuffer()) + " " + std::to_string(t.m_type) + " " +
                                       std::to_string(t.m_scope) + " " + std::to_string(t.m_stageMask) + " " +
                                       std::to_string(t.m_count) + " " + std::to_string(t.m_unit);
                }
                std::vector<std::string> list;
                for (const auto& [unit, text] : byUnit)
                {
                    list.push_back(text);
                }
                return list;
            }

            // Name to scope and type of every registered parameter.
            std::map<std::string, std::pair<TMaterialParameterScope, std::uint32_t>> parameters() const
            {
                // Sorted by name, so the result can be compared as a whole with a map written in
                // the test.
                std::map<std::string, std::pair<TMaterialParameterScope, std::uint32_t>> found;
                for (const auto& entry : m_context.m_parameters)
                {
                    found[entry.second.m_name.getBuffer()] = {entry.second.m_scope, entry.second.m_type};
                }
                return found;
            }

            // Locals declared as the pass would declare them, then the body, in one pixel shader.
            std::string pixelShader(const std::string& body) const
            {
                // The prelude ends inside the open PSMain function, so the declarations added
                // below become function locals and the closing brace comes at the very end.
                std::string text = ScatteringPrelude;
                for (std::uint64_t i = 0; i < m_context.m_locals.getSize(); ++i)
                {
                    const SMaterialLocalVariable& local = m_context.m_locals[i];
                    // Only type 7 becomes a float; any other type is declared as float3. A local
                    // of another size needs a case of its own here.
                    text += (local.m_type == 7 ? "float " : "float3 ") + std::string(local.m_name.getBuffer()) + ";\n";
                }
                // The shader returns a constant, because the question is whether the text compiles
                // and not what it computes.
                return text + body + "return float4(1, 1, 1, 1);\n}\n";
            }

            static void expectCompiles(const std::string& text)
            {
                const SHLSLCompileResult result = compileHLSL(text, "PSMain", "ps_5_0");
                EXPECT_TRUE(result.m_compiled) << result.m_errors;
            }

            CRefPtr<CDX11MaterialCompiler> m_hlsl;
            CRefPtr<CTestMaterialCompiler> m_compiler;
            SMaterialSettings m_settings;
            SMaterialCompilerContext m_context;
        };
    } // namespace

    TEST_F(MaterialScattering, EachCallIsWrittenOnlyInItsSubsystemsAndIsNeutralElsewhere)
    {
        const std::string inscattTable = "_orvane_atmoTable_inscatt, _orvane_atmoTable_inscatt_sampler";
        struct SCall
        {
            const char* m_name;
            // Takes the compiler and context as arguments, so the table can be built once and run
            // against a new pass each time.
            std::function<void(CMaterialCompiler&, SMaterialCompilerContext&, CStringWriter&)> m_emit;
            std::vector<int> m_subsystems;
            std::string m_call;
            // Empty when nothing at all is written outside those subsystems.
            std::string m_neutral;
        };
        // The neutral values are 1 for extinction and transmittance, which leaves a product
        // unchanged, and 0 for the light terms, which leaves a sum unchanged. Extinction and
        // transmittance are written in subsystems 1, 3, 5 and 6, the in-scattering, irradiance and
        // sun calls in 3, 5 and 7. The scatter parameters serve both groups, so their list is the
        // union: 1, 3, 5, 6 and 7.
        const std::vector<SCall> calls = {
            {"extinction", [](auto& c, auto& x, auto& t) { c.writeExtinction(x, t, "b"); }, {1, 3, 5, 6},
             "extinction(b, _orvane_atmoRadius, _orvane_atmoBetaR, _orvane_atmobetaMEx, _orvane_atmoParams.x, _orvane_atmoParams.y)",
             "float4(1, 1, 1, 1)"},
            {"transmittance", [](auto& c, auto& x, auto& t) { c.writeTransmittance(x, t, "b"); }, {1, 3, 5, 6},
             "transmittance(b, _orvane_atmoRadius, _orvane_atmoTable_transmittance, _orvane_atmoTable_transmittance_sampler)",
             "float4(1, 1, 1, 1)"},
            {"light in-scattering", [](auto& c, auto& x, auto& t) { c.writeLightInscattering(x, t, "b", "L"); }, {3, 5, 7},
             "L.xyz * inscattering(b, _orvane_atmoRadius, _orvane_atmoBetaR, _orvane_atmobetaMEx, _orvane_atmoParams.x, "
             "_orvane_atmoParams.y, _orvane_atmoParams.z, _orvane_atmoInscatRes, " + inscattTable + ")",
             "float4(0, 0, 0, 0)"},
            {"sky in-scattering", [](auto& c, auto& x, auto& t) { c.writeSkyInscattering(x, t, "a1", "a2", "a3"); }, {3, 5, 7},
             "skyInscattering(a1, a2, a3, _orvane_atmoRadius, _orvane_atmoBetaR, _orvane_atmoParams.z, _orvane_atmoInscatRes, " +
                 inscattTable + ")",
             "float4(0, 0, 0, 0)"},
            {"light sky in-scattering", [](auto& c, auto& x, auto& t) { c.writeLightSkyInscattering(x, t, "a1", "L"); }, {3, 5, 7},
             "L.xyz * skyInscattering(a1, _orvane_atmoRadius, _orvane_atmoBetaR, _orvane_atmoParams.z, _orvane_atmoInscatRes, " +
                 inscattTable + ")",
             "float4(0, 0, 0, 0)"},
            {"scattering", [](auto& c, auto& x, auto& t) { c.writeScattering(x, t, "b"); }, {3, 5, 7},
             "scattering(b, _orvane_atmoRadius, _orvane_atmoBetaR, _orvane_atmobetaMEx, _orvane_atmoParams.x, _orvane_atmoParams.y, "
             "_orvane_atmoParams.z, _orvane_atmoInscatRes, " + inscattTable + ")",
             ""},
            {"irradiance", [](auto& c, auto& x, auto& t) { c.writeIrradiance(x, t, "b"); }, {3, 5, 7},
             "irradiance(b, _orvane_atmoRadius, _orvane_atmoTable_irradiance, _orvane_atmoTable_irradiance_sampler)",
             "float4(0, 0, 0, 0)"},
            {"sun colour", [](auto& c, auto& x, auto& t) { c.writeSunColor(x, t, "b", "L"); }, {3, 5, 7},
             "L.xyz * sunColor(b, _orvane_atmoRadius, _orvane_atmoTable_transmittance, _orvane_atmoTable_transmittance_sampler)",
             "float4(0, 0, 0, 0)"},
            {"scatter parameters", [](auto& c, auto& x, auto& t) { c.emitScatterParameters(x, t, "n", "p", "o", false); },
             {1, 3, 5, 6, 7}, "TOrvaneScatterParams n = generateExtinctionParameters(p, (o).xyz, _orvane_atmoRadius);\n", ""},
        };
        for (const SCall& call : calls)
        {
            // All ten subsystems are tried, so those in no list, 0, 2, 4, 8 and 9, must give the
            // neutral text for every call.
            for (int subsystem = 0; subsystem <= 9; ++subsystem)
            {
                // Without a fresh pass, registrations from the previous subsystem would spoil the
                // counts below.
                begin(subsystem);
                const bool inSet = std::find(call.m_subsystems.begin(), call.m_subsystems.end(), subsystem) != call.m_subsystems.end();
                const std::string text = write([&](CStringWriter& t) { call.m_emit(*m_compiler, m_context, t); });
                EXPECT_EQ(text, inSet ? call.m_call : call.m_neutral) << call.m_name << " in subsystem " << subsystem;
                // A neutral value registers nothing; a call its header and the planet matrix.
                EXPECT_EQ(m_context.m_includes.getSize(), inSet ? 1u : 0u) << call.m_name << " in subsystem " << subsystem;
                EXPECT_EQ(parameters().count("_orvane_objToPlanetMat"), inSet ? 1u : 0u) << call.m_name << " in " << subsystem;
                if (!inSet)
                {
                    // Checked for the neutral case alone, since a written call may or may not read
                    // a table: extinction, for one, takes none.
                    EXPECT_TRUE(m_context.m_textures.empty()) << call.m_name << " in " << subsystem;
                }
            }
        }
    }

    TEST_F(MaterialScattering, CallsRegisterTheirHeaderAndParameters)
    {
        begin(3);
        // The returned texts are ignored here; the three calls run in one pass for what they
        // register.
        write([&](CStringWriter& t) { m_compiler->emitScatterParameters(m_context, t, "n", "p", "o", true); });
        write([&](CStringWriter& t) { m_compiler->writeLightInscattering(m_context, t, "n", "L"); });
        write([&](CStringWriter& t) { m_compiler->writeIrradiance(m_context, t, "n"); });
        // Three calls ask for the same header and it is registered once.
        ASSERT_EQ(m_context.m_includes.getSize(), 1u);
        EXPECT_STREQ(m_context.m_includes[0].m_path.getBuffer(), "$StdShaderLib/Scattering/renderScattering.$ShaderExt");
        EXPECT_EQ(m_context.m_includes[0].m_stageMask, 2u);
        using TEntry = std::pair<TMaterialParameterScope, std::uint32_t>;
        // The type numbers match the declarations in the prelude: 1 is float4x4, 2 float4 and 5
        // float3.
        const std::map<std::string, TEntry> expected = {
            {"_orvane_objToPlanetMat", {TMaterialParameterScope::PerInstance, 1}},
            {"_orvane_atmoRadius", {TMaterialParameterScope::Global, 2}},
            {"_orvane_atmoBetaR", {TMaterialParameterScope::Global, 5}},
            {"_orvane_atmobetaMEx", {TMaterialParameterScope::Global, 5}},
            {"_orvane_atmoParams", {TMaterialParameterScope::Global, 2}},
            {"_orvane_atmoInscatRes", {TMaterialParameterScope::Global, 2}},
        };
        EXPECT_EQ(parameters(), expected);
        // The tables the calls read, with their sampler, one unit each in the order the calls need them.
        EXPECT_EQ(textures(), (std::vector<std::string>{"_orvane_atmoTable_inscatt 2 1 2 1 0", "_orvane_atmoTable_irradiance 1 1 2 1 1"}));
        // Scattering reads the in-scattering table again, which keeps its unit 0; the sun colour
        // brings in the transmittance table, which gets the next free unit, 2.
        write([&](CStringWriter& t) { m_compiler->writeScattering(m_context, t, "n"); });
        write([&](CStringWriter& t) { m_compiler->writeSunColor(m_context, t, "n", "L"); });
        EXPECT_EQ(textures(), (std::vector<std::string>{"_orvane_atmoTable_inscatt 2 1 2 1 0", "_orvane_atmoTable_irradiance 1 1 2 1 1",
                                                         "_orvane_atmoTable_transmittance 1 1 2 1 2"}));
        EXPECT_TRUE(m_context.m_errors.getSize() == 0);

        // "_orvane_atmoRadius" is written by every call but registered by the parameter blocks only.
        begin(6);
        // After begin() the units count from 0 again, so the table that got unit 2 above is now at
        // 0.
        write([&](CStringWriter& t) { m_compiler->writeTransmittance(m_context, t, "n"); });
        EXPECT_EQ(parameters().count("_orvane_atmoRadius"), 0u);
        EXPECT_EQ(textures(), std::vector<std::string>{"_orvane_atmoTable_transmittance 1 1 2 1 0"});
    }

    TEST_F(MaterialScattering, ExtinctionIsWrittenOncePerPass)
    {
        begin(6);
        const std::string first = write([&](CStringWriter& t) { m_compiler->emitAtmosphereExtinction(m_context, t); });
        EXPECT_NE(first.find("_orvane_atmoVirtualPos = (mul(_orvane_instances[_orvane_input.instanceID]._orvane_objToPlanetMat, "
                             "_orvane_input.positionObjectSpace)).xyz;\n"),
                  std::string::npos)
            << first;
        EXPECT_NE(first.find("TOrvaneScatterParams _orvane_extinctionParams = generateExtinctionParameters(_orvane_atmoVirtualPos, "
                             "(_orvane_atmoCamPos).xyz, _orvane_atmoRadius);\n"
                             "_orvane_extinction = extinction(_orvane_extinctionParams, _orvane_atmoRadius, _orvane_atmoBetaR, "
                             "_orvane_atmobetaMEx, _orvane_atmoParams.x, _orvane_atmoParams.y).xyz;\n"),
                  std::string::npos)
            << first;
        // Index 0 goes with positionObjectSpace, which the text reads, so the pass has to supply
        // it.
        EXPECT_TRUE(m_context.m_needsPosition[0]);
        // The second call in the same pass returns nothing; a repeat would declare
        // _orvane_extinctionParams twice in one function.
        EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitAtmosphereExtinction(m_context, t); }), "");
        expectCompiles(pixelShader(first));

        // Subsystem 7 only scatters: its extinction is neutral.
        begin(7);
        const std::string sky = write([&](CStringWriter& t) { m_compiler->emitAtmosphereExtinction(m_context, t); });
        // The neutral float4 gets the same .xyz as the real call, so the assignment to a float3
        // holds for both.
        EXPECT_NE(sky.find("_orvane_extinction = float4(1, 1, 1, 1).xyz;\n"), std::string::npos) << sky;
        // The parameters are still generated: subsystem 7 is in their list but not in that of
        // extinction.
        EXPECT_NE(sky.find("generateExtinctionParameters"), std::string::npos) << sky;
        expectCompiles(pixelShader(sky));
    }

    TEST_F(MaterialScattering, NonDirectionalLightsGetNeutralScattering)
    {
        for (const std::uint8_t probePass : {std::uint8_t(0), std::uint8_t(1)})
        {
            // With m_lightProbePass at 1 the irradiance line and its local drop out; the other
            // three assignments stay.
            m_settings.m_lightProbePass = probePass;
            begin(3);
            // The last argument is the light type: 2 takes the neutral path, 1 in the next test
            // the directional one.
            const std::string text = write([&](CStringWriter& t) { m_compiler->emitLightScattering(m_context, t, 2); });
            EXPECT_EQ(text, std::string("_orvane_transmittance = float3(1, 1, 1);\n") +
                                (probePass == 0 ? "_orvane_irradiance = float3(0, 0, 0);\n" : "") +
                                "_orvane_inscattering = float3(0, 0, 0);\n_orvane_atmoLightDir = float3(0, 0, 0);\n");
            EXPECT_EQ(m_context.findLocal("_orvane_irradiance") != nullptr, probePass == 0);
            expectCompiles(pixelShader(text));
        }
    }

    TEST_F(MaterialScattering, DirectionalLightScatteringCompiles)
    {
        for (const std::uint8_t probePass : {std::uint8_t(0), std::uint8_t(1)})
        {
            m_settings.m_lightProbePass = probePass;
            begin(3);
            const std::string text = write([&](CStringWriter& t) {
                // Extinction comes first because the light scattering text reads
                // _orvane_atmoVirtualPos, which the extinction text assigns.
                m_compiler->emitAtmosphereExtinction(m_context, t);
                m_compiler->emitLightScattering(m_context, t, 1);
            });
            // The direction is turned by the 3x3 parts of the matrices, so translations don't
            // affect it, and normalised after the planet matrix. The light position is then a
            // point at distance _orvane_atmoRadius.y from the virtual position along that
            // direction, which gives the parameter generator two points to work on.
            EXPECT_NE(text.find("_orvane_objSpaceLightPos = mul((float3x3)_orvane_mmg_invwv, _orvane_lightDir.xyz);\n"
                                "_orvane_atmoLightDir = normalize(mul((float3x3)_orvane_instances[_orvane_input.instanceID]."
                                "_orvane_objToPlanetMat, _orvane_objSpaceLightPos.xyz));\n"
                                "_orvane_atmoLightPos = _orvane_atmoVirtualPos + _orvane_atmoLightDir * _orvane_atmoRadius.y;\n"
                                "TOrvaneScatterParams _orvane_groundScattParams = generateInscatteringParameters("
                                "_orvane_atmoVirtualPos, (_orvane_atmoLightPos).xyz, _orvane_atmoRadius, _orvane_atmoLightDir);\n"),
                      std::string::npos)
                << text;
            // A single scattering() call gives a result struct, from which the in-scattering is
            // read by its field.
            EXPECT_NE(text.find("TOrvaneScatterResult _orvane_extIns = scattering(_orvane_rayScattParams, "), std::string::npos);
            // The volumetric light factor is sampled at the pixel's screen position. Projection
            // space becomes a texture coordinate by dividing by w, flipping y and mapping -1..1 to
            // 0..1: x = 1, y = 1, w = 2 gives (0.5, -0.5) and then (0.75, 0.25).
            EXPECT_NE(text.find("_orvane_inscattering = _orvane_extIns.inscatt;\n_orvane_volscatt_factor = "
                                "_orvane_volLight_tex.SampleLevel(_orvane_volLight_tex_sampler, ((float2("
                                "_orvane_input.positionProjectionSpace.x, -_orvane_input.positionProjectionSpace.y) / "
                                "_orvane_input.positionProjectionSpace.w) * 0.5 + 0.5), 0).x;\n"
                                "_orvane_inscattering *= _orvane_volscatt_factor;\n"),
                      std::string::npos)
                << text;
            // Two booleans are compared, so the irradiance call must be there without the probe
            // pass and be absent with it.
            EXPECT_EQ(text.find("_orvane_irradiance = irradiance(") != std::string::npos, probePass == 0) << text;
            // Index 4 goes with positionProjectionSpace, needed for the screen coordinate above.
            EXPECT_TRUE(m_context.m_needsPosition[4]);
            EXPECT_EQ(m_context.m_textures.count(CString("_orvane_volLight_tex").getHash()), 1u);
            expectCompiles(pixelShader(text));
        }

        // A light probe has no volumetric light; a point light's position is a point, not a direction.
        begin(5);
        // The loop above leaves m_lightProbePass at 1, so this case runs with that setting too.
        const std::string probe = write([&](CStringWriter& t) {
            m_compiler->emitAtmosphereExtinction(m_context, t);
            m_compiler->emitLightScattering(m_context, t, 4);
        });
        EXPECT_EQ(probe.find("_orvane_volscatt_factor"), std::string::npos);
        expectCompiles(pixelShader(probe));
        begin(3);
        // With w = 1 the translation counts: if the combined matrix only moves by (10, 0, 0), V =
        // (1, 2, 3) becomes (11, 2, 3), where the 3x3 form used for the directional light would
        // leave it as it is.
        EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitObjectSpaceLightPosition(m_context, t, "V", 3); }),
                  "float4x4 _orvane_mmg_invwv = mul(_orvane_instances[_orvane_input.instanceID]._orvane_matInvW, "
                  "_orvane_matInvV);\n_orvane_objSpaceLightPos = mul(_orvane_mmg_invwv, float4(V.xyz, 1)).xyz;\n");
    }
} // namespace Orvane::Engine::Testing
