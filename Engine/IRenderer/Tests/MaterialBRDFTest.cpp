/*
 * Pins the shader text that the material lighting models write, by comparing it with literal
 * strings. The fixture pairs a compile context with a material target; a test links inputs to
 * switch lobes on, picks a model by number and collects the output through lightText or
 * sampleText. The context remembers which shared terms were already written in the current scope,
 * so the same call can give different text later on. Tests therefore restart the compile, clear
 * the locals or advance the scope counter before expecting full text again.
 */
#include "NodeCompilerTestSupport.h"

#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialLambertBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialMetalBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialPhysicalDielectricBRDF.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialRefractionBRDF.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/MaterialGraphBuilders.h"
#include "IRenderer/TestSupport/ExceptionMessage.h"

#include <gmock/gmock.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
    // Fixture whose default state is a standard target with no Diffuse input linked, in subsystem
    // 2. m_target holds the reference while the context gets the plain pointer, so a change of
    // target has to go through useTarget to keep the two in step.
    class MaterialBRDFTest : public NodeCompilerTest
    {
    protected:
        void SetUp() override
        {
            NodeCompilerTest::SetUp();
            useTarget(m_manager->createStandardMaterialTarget(5));
            m_context.m_subsystem = 2;
        }

        void useTarget(CRefPtr<CMaterialTarget> target)
        {
            m_target = std::move(target);
            m_context.m_target = m_target.get();
        }

        // Connects a constant (1, 1, 1, 1) node to the input with that name. An unknown name fails
        // the test, but FAIL merely returns from this helper, so the caller's remaining lines
        // still run.
        void link(const char* input)
        {
            for (std::uint32_t i = 0; i < m_target->getInputCount(); ++i)
            {
                if (m_target->getInputName(i) == CNameTag(input))
                {
                    m_target->setInput(i, makeConstantVectorNode(1, 1, 1, 1).get(), TMaterialValueType::Float4);
                    return;
                }
            }
            FAIL() << input;
        }

        // A new compile on the same target.
        void restart(int subsystem)
        {
            // The reset goes first so that it cannot undo the assignments below. The target keeps
            // its linked inputs, so a restart changes the compile state and not the material.
            m_context.reset();
            m_context.m_target = m_target.get();
            m_context.m_subsystem = subsystem;
            m_context.m_stage = 1;
            m_context.m_stageMask = 2;
        }

        CMaterialGenericBRDF& brdf(std::uint32_t model) { return *m_compiler->getBRDF(model); }

        template <typename TWrite> std::string write(TWrite emit)
        {
            CStringWriter text;
            emit(text);
            return text.getString();
        }

        // Everything one light writes: preparation, diffuse, specular and density, on separate lines.
        std::string lightText(std::uint32_t model)
        {
            CMaterialGenericBRDF& b = brdf(model);
            return write([&](CStringWriter& t) {
                // Preparation has to precede the rest: it writes terms such as _orvane_EDotH and
                // _orvane_lclFresnel that the diffuse, specular and density expressions read.
                b.prepareSurface(m_context, t, m_target.get());
                b.prepareLight(m_context, t, m_target.get());
                t.write("D: ");
                b.emitDiffuse(m_context, t, m_target.get(), false, false);
                // The check is needed because a model without a specular lobe, such as Lambert,
                // throws when asked for specular text; the S line is then left out.
                if (b.hasSpecular(m_context, m_target.get()))
                {
                    t.write("\nS: ");
                    b.emitSpecular(m_context, t, m_target.get(), false, false);
                }
                t.write("\nP: ");
                b.emitPDF(m_context, t);
                t.write("\n");
            });
        }

        std::string sampleText(std::uint32_t model)
        {
            return write([&](CStringWriter& t) { brdf(model).emitImportanceSample(m_context, t, "_orvane_lclTBN"); });
        }

        CRefPtr<CMaterialTarget> m_target;
    };
} // namespace

TEST_F(MaterialBRDFTest, DisneyLightTermsWithAndWithoutDiffuse)
{
    link("Diffuse");
    const std::string withDiffuse = lightText(0);
    // Statement order matters in this text: the half vector feeds _orvane_NDotH and _orvane_EDotH,
    // and the latter feeds the Fresnel term. The density averages both lobes, so 0.6 specular and
    // 0.2 diffuse give 0.4, in line with the even choice of lobe made when sampling.
    EXPECT_EQ(withDiffuse, "_orvane_NDotE = abs(dot(_orvane_normal.xyz, _orvane_camDir.xyz));\n"
                           "_orvane_NDotE = min(_orvane_NDotE, 1.0);\n"
                           "_orvane_halfVec = normalize(_orvane_lightDir + _orvane_camDir);\n"
                           "_orvane_NDotH = clamp(dot(_orvane_halfVec.xyz, _orvane_normal.xyz), 0.0, 1.0);\n"
                           "_orvane_EDotH = abs(dot(_orvane_halfVec.xyz, _orvane_camDir.xyz));\n"
                           "_orvane_EDotH = clamp(_orvane_EDotH, -1.0, 1.0);\n"
                           "_orvane_lclFresnel = FresnelSchlick(_orvane_specular.xyz, _orvane_EDotH);\n"
                           "D: DisneyDiffuse(_orvane_diffuse.xyz, _orvane_specularPower, _orvane_NDotL, _orvane_NDotE, _orvane_EDotH)\n"
                           "S: GTRSpecular(_orvane_specularPower, _orvane_NDotH, _orvane_NDotE, _orvane_NDotL, _orvane_lclFresnel)\n"
                           "P: ((SpecularPDF(_orvane_ndf, _orvane_NDotH, _orvane_EDotH) + LambertPDF(_orvane_NDotL)) * 0.5)\n");
    EXPECT_TRUE(brdf(0).hasDiffuse(m_context, m_target.get()));

    // Lighting model 2 is the same model; a fresh compile writes the same text.
    restart(2);
    EXPECT_EQ(lightText(2), withDiffuse);

    useTarget(m_manager->createStandardMaterialTarget(5));
    restart(2);
    const std::string plain = lightText(0);
    EXPECT_THAT(plain, HasSubstr("D: \n"));
    EXPECT_THAT(plain, HasSubstr("P: SpecularPDF(_orvane_ndf, _orvane_NDotH, _orvane_EDotH)\n"));
    EXPECT_FALSE(brdf(0).hasDiffuse(m_context, m_target.get()));
}

TEST_F(MaterialBRDFTest, FresnelIsWrittenOncePerLightScope)
{
    for (std::uint32_t model : {0u, 3u, 4u})
    {
        restart(2);
        const std::string first = write([&](CStringWriter& t) { brdf(model).prepareLight(m_context, t, m_target.get()); });
        const std::string again = write([&](CStringWriter& t) { brdf(model).prepareLight(m_context, t, m_target.get()); });
        // Models 3 and 4 compute a dielectric Fresnel term from _orvane_refraction, getting the
        // inner angle through Snell; model 0 uses the Schlick form on the specular colour.
        EXPECT_THAT(first, HasSubstr(model == 0 ? "_orvane_lclFresnel = FresnelSchlick("
                                                : "_orvane_lclFresnel = FresnelDielectric(float3(_orvane_EDotH, _orvane_EDotH, "
                                                  "_orvane_EDotH), Snell(_orvane_EDotH, _ORVANE_REFRACT_VACUUM, "
                                                  "_orvane_refraction), _ORVANE_REFRACT_VACUUM, _orvane_refraction);\n"))
            << model;
        EXPECT_EQ(again, "") << model;
        // Written terms are tracked by scope, so a new counter value makes the names count as
        // unwritten and the full text returns, as a second light's block would need.
        ++m_context.m_scopeCounter;
        EXPECT_EQ(write([&](CStringWriter& t) { brdf(model).prepareLight(m_context, t, m_target.get()); }), first) << model;
    }
}

TEST_F(MaterialBRDFTest, Subsystem3PassesTheDistributionTermOut)
{
    m_context.m_subsystem = 3;
    struct SCase
    {
        std::uint32_t model;
        const char* specular;
    };
    // Model 1 builds its Fresnel factor inline from refraction and absorption, while the others
    // read _orvane_lclFresnel. Model 3 alone keeps the five-argument call, without _orvane_ndf at
    // the end.
    const SCase cases[] = {
        {0, "GTRSpecular(_orvane_specularPower, _orvane_NDotH, _orvane_NDotE, _orvane_NDotL, _orvane_lclFresnel, _orvane_ndf)"},
        {1, "GTRSpecular(_orvane_specularPower, _orvane_NDotH, _orvane_NDotE, _orvane_NDotL, FresnelConductor(_orvane_EDotH, "
            "_orvane_refraction.xyz, _orvane_absorption.xyz), _orvane_ndf)"},
        {3, "GTRSpecular(_orvane_specularPower, _orvane_NDotH, _orvane_NDotE, _orvane_NDotL, _orvane_lclFresnel)"},
        {4, "GTRSpecular(_orvane_specularPower, _orvane_NDotH, _orvane_NDotE, _orvane_NDotL, _orvane_lclFresnel, _orvane_ndf)"},
    };
    for (const SCase& c : cases)
    {
        // An _orvane_ndf left over from the previous model would satisfy the check below, so the
        // locals are emptied for each case.
        m_context.m_locals.clear();
        const std::string text = lightText(c.model);
        EXPECT_THAT(text, HasSubstr(std::string("S: ") + c.specular + "\n")) << c.model;
        // The dielectric model reads the distribution term through its density in the reflected-sky path.
        EXPECT_TRUE(m_compiler->hasLocalVariable("_orvane_ndf", m_context)) << c.model;
    }
    m_context.m_locals.clear();
    link("Diffuse");
    // The text is discarded; the call is made for the locals it leaves in the context.
    lightText(3);
    EXPECT_FALSE(m_compiler->hasLocalVariable("_orvane_ndf", m_context)) << "with a diffuse term it takes no sky path";

    m_context.m_subsystem = 4;
    EXPECT_THAT(lightText(1), HasSubstr("S: GTRSpecularIBL(_orvane_specularPower, _orvane_NDotE, _orvane_NDotL, "
                                        "FresnelConductor(_orvane_EDotH, _orvane_refraction.xyz, _orvane_absorption.xyz), "
                                        "_orvane_ndf)\n"));
    EXPECT_THAT(lightText(0), HasSubstr("S: GTRSpecularIBL(_orvane_specularPower, _orvane_NDotE, _orvane_NDotL, "
                                        "_orvane_lclFresnel, _orvane_ndf)\n"));
}

TEST_F(MaterialBRDFTest, PureSpecularAndPureDiffuseModels)
{
    link("Diffuse");
    for (std::uint32_t model : {1u, 4u})
    {
        EXPECT_FALSE(brdf(model).hasDiffuse(m_context, m_target.get())) << model;
        EXPECT_THAT(lightText(model), HasSubstr("D: \n")) << model;
    }
    EXPECT_FALSE(brdf(6).hasSpecular(m_context, m_target.get()));
    // Whole-text equality also shows that Lambert writes no preparation and no S line, since
    // neither expression needs a half vector or Fresnel term.
    EXPECT_EQ(lightText(6), "D: LambertDiffuse(_orvane_diffuse.xyz)\nP: LambertPDF(_orvane_NDotL)\n");

    // brdf returns the generic base, and static_cast makes no run-time check, so these numbers
    // must match the registered classes: 6 Lambert, 1 metal, 3 dielectric, 4 refraction.
    auto& lambert = static_cast<CMaterialLambertBRDF&>(brdf(6));
    auto& metal = static_cast<CMaterialMetalBRDF&>(brdf(1));
    auto& dielectric = static_cast<CMaterialPhysicalDielectricBRDF&>(brdf(3));
    auto& refraction = static_cast<CMaterialRefractionBRDF&>(brdf(4));
    CStringWriter t;
    EXPECT_EQ(messageOf([&] { lambert.emitSpecular(m_context, t, m_target.get(), false, false); }),
              "Lambert BRDF should not have specular!");
    EXPECT_EQ(messageOf([&] { lambert.emitSpecularPDF(m_context, t); }), "Lambert BRDF should not have specular!");
    EXPECT_EQ(messageOf([&] { metal.emitDiffusePDF(m_context, t); }), "Metal BRDF is pure specular!");
    EXPECT_EQ(messageOf([&] { refraction.emitDiffusePDF(m_context, t); }), "Refraction BRDF is pure specular!");
    EXPECT_EQ(messageOf([&] { dielectric.emitSpecularPDF(m_context, t); }), "Not implemented yet!");
    EXPECT_THROW(dielectric.emitSpecularPDF(m_context, t), CNotImplementedException);
    EXPECT_THROW(metal.emitDiffusePDF(m_context, t), CNotSupportedException);
}

TEST_F(MaterialBRDFTest, ImportanceSamplesPickOneLobeOrMixTwo)
{
    // Sampling yields a light direction and half vector, so _orvane_NDotH and _orvane_NDotL are
    // derived afresh from them before the distribution function fills in _orvane_ndf and
    // _orvane_lclPDF.
    const std::string gtr = "SampleGTR(_orvane_lclTBN, _orvane_camDir, _orvane_sample, _orvane_specularPower, _orvane_normal, "
                            "_orvane_lightDir, _orvane_halfVec, _orvane_EDotH);\n"
                            "_orvane_NDotH = clamp(dot(_orvane_halfVec.xyz, _orvane_normal.xyz), 0.0, 1.0);\n"
                            "_orvane_NDotL = clamp(dot(_orvane_lightDir, _orvane_normal), 0.0, 1.0);\n"
                            "GTRNormalDistributionFunction(_orvane_specularPower, _orvane_NDotH, _orvane_EDotH, _orvane_ndf, "
                            "_orvane_lclPDF);\n";
    // Without a diffuse lobe Disney and Lambert sample the specular lobe alone, like Metal.
    for (std::uint32_t model : {0u, 1u, 6u})
    {
        restart(4);
        EXPECT_EQ(sampleText(model), gtr) << model;
        EXPECT_TRUE(m_context.m_needsTangentFrame && m_context.m_hasSpecular) << model;
    }

    restart(4);
    link("Diffuse");
    const std::string mixed = sampleText(0);
    // The x of the sample picks the lobe and is then stretched back to the full range, so it can
    // be used again: 0.3 goes to Lambert as 2 * 0.3 = 0.6, and 0.8 goes to the specular branch as
    // 2 * (0.8 - 0.5) = 0.6. The y passes through unchanged.
    EXPECT_THAT(mixed, ::testing::StartsWith("if(_orvane_sample.x < 0.5)\n{\nLambertSample(_orvane_lclTBN, _orvane_normal, "
                                             "2 * _orvane_sample.x, _orvane_sample.y, _orvane_lightDir, _orvane_NDotL);\n"
                                             "_orvane_halfVec = normalize("));
    EXPECT_THAT(mixed, HasSubstr("}\nelse\n{\nSampleGTR(_orvane_lclTBN, _orvane_camDir, float2(2, 1) * (_orvane_sample - "
                                 "float2(0.5, 0)), _orvane_specularPower, "));
    EXPECT_THAT(mixed, ::testing::EndsWith("_orvane_lclPDF = (_orvane_lclPDF + LambertPDF(_orvane_NDotL)) * 0.5;\n"));
    // The sample wrote every shared term of this scope.
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitNDotH(m_context, t, false); }), "");
    EXPECT_EQ(write([&](CStringWriter& t) { m_compiler->emitNDotL(m_context, t, false); }), "");
}

TEST_F(MaterialBRDFTest, OceanSurfaceLightAndSamples)
{
    // Fluid targets carry their foam in the Transparency slot; a kind that names a Foam input gets it added.
    m_target->declareInput(12, "Foam", TMaterialValueType::Float4, "_orvane_foam");
    // Subsystem 2 writes no sky vectors, 5 adds the sky-space view direction with its matrix and
    // texture, and 3 has all that plus _orvane_oceanSkyTx.
    for (int subsystem : {2, 3, 5})
    {
        restart(subsystem);
        const std::string surface = write([&](CStringWriter& t) { brdf(5).prepareSurface(m_context, t, m_target.get()); });
        EXPECT_THAT(surface, HasSubstr("_orvane_lclFresnel = 0.02 + 0.98 * meanFresnel(_viewDirObjSpace, _normalObjSpace, "
                                       "float2(0.020000, 0.020000));\n"));
        EXPECT_EQ(surface.find("_viewDirSkySpace") != std::string::npos, subsystem != 2) << subsystem;
        EXPECT_EQ(surface.find("_orvane_oceanSkyTx = ") != std::string::npos, subsystem == 3) << subsystem;
        EXPECT_EQ(m_context.m_parameters.count(CString("_orvane_objToSkyMat").getHash()), subsystem != 2 ? 1u : 0u);
        // The sky radiance the ambient term samples: one 2D scene texture in the passes with the sky vectors.
        const auto sky = m_context.m_textures.find(CString("_orvane_atmoTable_skyRad").getHash());
        ASSERT_EQ(sky != m_context.m_textures.end(), subsystem != 2) << subsystem;
        // In subsystem 2 the assertion above passes with no entry found, so the iterator has to be
        // tested before it is dereferenced.
        if (sky != m_context.m_textures.end())
        {
            EXPECT_EQ(sky->second.m_texture, CNameTag("_orvane_atmoTable_skyRad"));
            EXPECT_EQ(sky->second.m_type, 1);
            EXPECT_EQ(sky->second.m_scope, 1);
            EXPECT_EQ(sky->second.m_stageMask, 2);
            EXPECT_EQ(sky->second.m_count, 1);
        }
        EXPECT_EQ(m_context.m_includes.getSize(), 1u);
    }
    // The ocean diffuse text already carries the factor _orvane_NDotL, so code that uses it must
    // not multiply by the cosine again.
    EXPECT_TRUE(brdf(5).includesNDotL());
    EXPECT_TRUE(brdf(5).hasAmbient(m_context, m_target.get()) == false) << "subsystem 5";

    m_context.m_subsystem = 2;
    link("Foam");
    EXPECT_THAT(lightText(5), HasSubstr("D: \n")) << "foam alone lights nothing diffusely";
    link("Diffuse");
    // Foam adds to the diffuse colour and the sum is weighted by one minus Fresnel, the share of
    // light not reflected: at a Fresnel value of 0.02, 98 percent remains.
    EXPECT_THAT(lightText(5), HasSubstr("D: ((float3(1.0, 1.0, 1.0) - _orvane_lclFresnel) * "
                                        "LambertDiffuse(_orvane_diffuse.xyz + _orvane_foam.xyz) * _orvane_NDotL)\n"));

    useTarget(m_manager->createFluidMaterialTarget(5));
    restart(3);
    EXPECT_THAT(lightText(5), HasSubstr("S: OceanSpecularBRDF_NDF("));
    const std::string sample = sampleText(5);
    // 0.141421 is the square root of 0.02, the number passed to meanFresnel in the surface text.
    EXPECT_THAT(sample, ::testing::StartsWith("SampleOceanSpecular(_orvane_lclTBN, _orvane_camDir, float2(2, 1) * "
                                              "(_orvane_sample - float2(0.5, 0)), float2(0.141421, 0.141421), "));
    EXPECT_THAT(sample, Not(HasSubstr("LambertPDF")));
    // The cast to float3x3 drops the translation, which must not affect a direction.
    EXPECT_THAT(sample, HasSubstr("float3 _lightDirObjSpace = mul((float3x3)_orvane_mmg_invwv, _orvane_lightDir.xyz);\n"));
}
