// The forward passes' light loop: the loop over the light list with its switch on the light type, one
// light's BRDF-weighted term with shadow, N.L and atmosphere factors, the reflected sky of metal surfaces
// in an atmosphere, the alpha threshold with ordered dithering, the transparency blend and the depth the
// pixel shader writes.

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

#include <string>

namespace Orvane::Engine
{
    namespace CMaterialCompilerLightLoopDetail
    {
        // These names go into the generated shader text as they stand. The index walks the light
        // list, and the light result holds one light's share until addLightContribution adds it to
        // the render target. The last name is the per-instance matrix that _emitSkySample reads.
        constexpr const char* LightIndex = "_orvane_lightIndex";
        constexpr const char* LightResult = "_orvane_lightResult";
        constexpr const char* BRDFResult = "_orvane_brdfResult";
        constexpr const char* PDF = "_orvane_lclPDF";
        constexpr const char* ObjToPlanet = "_orvane_objToPlanetMat";

        // Integer type codes for declareLocalVariable: a three-component vector and a scalar.
        // Float4 and Float3 below are the codes that go with shader parameters instead.
        constexpr int Float3Local = 5;
        constexpr int FloatLocal = 7;
        constexpr auto Float4 = static_cast<std::uint32_t>(TShaderConstantType::Float4);
        constexpr auto Float3 = static_cast<std::uint32_t>(TShaderConstantType::Float3);

        // The 4x4 Bayer pattern of the ordered dither, in seventeenths.
        constexpr int Bayer[4][4] = {{1, 9, 3, 11}, {13, 5, 15, 7}, {4, 12, 2, 10}, {16, 8, 14, 6}};

        // The light-probe subsystems evaluate one light without a loop.
        bool isProbePass(const SMaterialCompilerContext& context)
        {
            // These are the same two subsystems that lightTypeForSubsystem maps to type 4. For
            // them no loop is opened, so no text may use the light index, and lighting goes
            // straight to the render target.
            return context.m_subsystem == 4 || context.m_subsystem == 5;
        }

        // A shadow scope of -1 means the term gets no _orvane_shadow factor. Probe passes get none
        // either, whatever the scope says.
        bool shadowed(const SMaterialCompilerContext& context)
        {
            return context.m_shadowScope != -1 && !isProbePass(context);
        }

        // Callers look at m_hasAmbientOcclusion first, because without a target the name is empty
        // and can't stand as a factor in the shader text.
        CString ambientOcclusionVariable(const SMaterialCompilerContext& context)
        {
            return context.m_target != nullptr ? context.m_target->getVariableName(CNameTag("AmbientOcclusion")).getString()
                                               : CString();
        }
    } // namespace CMaterialCompilerLightLoopDetail

    namespace LightLoop = CMaterialCompilerLightLoopDetail;

    // Missing settings select lighting model 0. An unknown model raises here, which is why the
    // callers use the returned pointer without a null check.
    CMaterialGenericBRDF* CMaterialCompiler::getContextBRDF(const SMaterialCompilerContext& context) const
    {
        CMaterialGenericBRDF* brdf = getBRDF(context.m_settings != nullptr ? context.m_settings->m_lightingModel : 0);
        if (brdf == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unsupported lighting model!");
        }
        return brdf;
    }

    // The order of the calls is the order of the shader text. The surface is prepared and the loop
    // opened, the switch fills in the current light's variables, the contribution reads them, and
    // the loop is closed last.
    void CMaterialCompiler::emitLighting(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CStringWriter target;
        m_instructions->writeStageOutputValue(context, target, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        const CString result(target.getString());
        beginLightLoop(context, text);
        emitLightTypeSwitch(context, text);
        addLightContribution(context, text, result.getBuffer(), lightTypeForSubsystem(context));
        endLightLoop(context, text);
    }

    // Zero means the type is known only when the shader runs, so subsystems 2 and 3 have to go
    // through the switch. Passing that 0 on to emitLightSetup would raise.
    int CMaterialCompiler::lightTypeForSubsystem(const SMaterialCompilerContext& context) const
    {
        switch (context.m_subsystem)
        {
        case 2:
        case 3:
            return 0;
        case 4:
        case 5:
            return 4;
        case 7:
            return 1;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported light type!");
        }
    }

    // The surface is prepared ahead of the loop, so its text is written once and serves every
    // light in the list.
    void CMaterialCompiler::beginLightLoop(SMaterialCompilerContext& context, CStringWriter& text)
    {
        getContextBRDF(context)->prepareSurface(context, text, context.m_target);
        _openLightList(context, text);
    }

    void CMaterialCompiler::_openLightList(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (!LightLoop::isProbePass(context))
        {
            // The light result is cleared at the top of each pass so that nothing carries over
            // from the previous light. The brace opened here stays open until endLightLoop.
            text.printf("for(int %s = 0; %s < %s; ++%s)\n{\n%s = %s(0, 0, 0);\n", LightLoop::LightIndex, LightLoop::LightIndex,
                        "_orvane_lightCount", LightLoop::LightIndex, LightLoop::LightResult, m_instructions->float3TypeName());
        }
    }

    void CMaterialCompiler::endLightLoop(SMaterialCompilerContext& context, CStringWriter& text)
    {
        // Must remain the same test as in _openLightList, or the braces of the shader text no
        // longer balance.
        if (!LightLoop::isProbePass(context))
        {
            text.write("}\n");
        }
    }

    void CMaterialCompiler::emitLightTypeSwitch(SMaterialCompilerContext& context, CStringWriter& text)
    {
        const int subsystem = context.m_subsystem;
        // Outside subsystems 2 and 3 the type is fixed while compiling, so one setup is written
        // without a switch. Subsystem 7, for example, gets the setup of type 1, and subsystem 4
        // that of type 4 with the shadow argument false.
        if (subsystem != 2 && subsystem != 3)
        {
            const int type = lightTypeForSubsystem(context);
            emitShadowFactor(context, text, !LightLoop::isProbePass(context), type);
            emitLightSetup(context, text, type);
            return;
        }
        text.printf("switch (%s[%s].x)\n{\n", "_orvane_lightType", LightLoop::LightIndex);
        for (int type = 1; type <= 3; ++type)
        {
            // The shader numbers the types from 0.
            text.printf("case %d:\n{\n", type - 1);
            emitShadowFactor(context, text, true, type);
            emitLightSetup(context, text, type);
            if (subsystem == 3)
            {
                // Of the two subsystems that use the switch, only 3 has an atmosphere. The text
                // goes inside the case because it is written for one particular light type.
                emitLightScattering(context, text, type);
            }
            // Only one case runs in the shader, so a later case can't build on values computed in
            // this one. The counter moves on to keep their scopes apart.
            ++context.m_scopeCounter;
            text.write("break;\n}\n");
        }
        const char* float3 = m_instructions->float3TypeName();
        // The default case below assigns both variables, so they are declared here and don't
        // depend on a case having done so.
        declareLocalVariable(nullptr, "_orvane_light", context, LightLoop::Float3Local, nullptr);
        declareLocalVariable(nullptr, "_orvane_NDotL", context, LightLoop::FloatLocal, nullptr);
        text.write("default:{\n");
        // A light of an unknown type gets a glaring magenta, but also an N.L of 0, which cancels
        // the term wherever emitLightTerm writes that factor.
        text.printf("%s = %s(1000, 0, 1000);\n", "_orvane_light", float3);
        text.printf("%s = 0;\n", "_orvane_NDotL");
        if (subsystem == 3)
        {
            // Sky sampling, written after the switch, names this variable, so it needs a value on
            // the default path too.
            text.printf("%s = %s(0, 0, 0);\n", "_orvane_atmoLightDir", float3);
        }
        text.write("break;\n}\n}\n");
    }

    // Takes the compiler's numbering, which starts at 1, not the shader's. Types 1 to 3 share
    // emitLightAttenuation and differ in its first two flags, both off for 1, both on for 2 and
    // only the first on for 3. Type 4 registers a probe instead, and 0 raises.
    void CMaterialCompiler::emitLightSetup(SMaterialCompilerContext& context, CStringWriter& text, int lightType)
    {
        switch (lightType)
        {
        case 1:
            emitLightAttenuation(context, text, false, false, true);
            break;
        case 2:
            addLightParameter(context, "_orvane_spotLightDirection", LightLoop::Float4, 2, 0, 5, 0);
            emitLightAttenuation(context, text, true, true, true);
            break;
        case 3:
            emitLightAttenuation(context, text, true, false, true);
            break;
        case 4:
            registerLightProbe(context, text);
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported light type!");
        }
    }

    // In-scattering implies atmosphere: subsystems 3 and 5 set both flags, 1 and 6 only the
    // atmosphere, and the others neither.
    void CMaterialCompiler::getAtmosphereFlags(const SMaterialCompilerContext& context, bool& inScattering, bool& atmosphere) const
    {
        const int s = context.m_subsystem;
        atmosphere = s == 1 || s == 3 || s == 5 || s == 6;
        inScattering = s == 3 || s == 5;
    }

    // Adds the light's share to the variable named by result, which must already hold a value
    // since the loop only adds to it. Must come after the light's setup, whose variables the
    // written text reads.
    void CMaterialCompiler::addLightContribution(SMaterialCompilerContext& context, CStringWriter& text, const char* result,
                                                 int lightType)
    {
        const bool probe = LightLoop::isProbePass(context);
        std::string properties = "_orvane_lightProperties";
        // The loop passes keep an array of light properties with one entry per light, while a
        // probe pass reads a single value without an index.
        if (!probe)
        {
            properties += std::string("[") + LightLoop::LightIndex + "]";
        }
        bool inScattering = false;
        bool atmosphere = false;
        getAtmosphereFlags(context, inScattering, atmosphere);
        if (probe)
        {
            emitImageBasedLighting(context, text, result);
        }
        else
        {
            declareLocalVariable(nullptr, LightLoop::LightResult, context, LightLoop::Float3Local, nullptr);
            evaluateLight(context, text, LightLoop::LightResult, lightType, properties.c_str());
            if (atmosphere)
            {
                // Extinction comes before in-scattering, because light scattered in on the way to
                // the camera must not be dimmed by the surface's extinction. A light of 0.8 with
                // extinction 0.5 and 0.1 scattered in gives 0.8 * 0.5 + 0.1 = 0.5.
                text.printf("%s.xyz *= %s;\n", LightLoop::LightResult, "_orvane_extinction");
            }
            if (inScattering)
            {
                text.printf("%s.xyz += %s.xyz * %s;\n", LightLoop::LightResult, properties.c_str(), "_orvane_inscattering");
            }
            text.printf("%s.xyz += %s;\n", result, LightLoop::LightResult);
        }
        // A probe at branch depth 0 was written into the surrounding scope without a block of its
        // own, so there the counter stays as it is.
        if (!probe || context.m_branchDepth > 0)
        {
            ++context.m_scopeCounter;
        }
    }

    // Writes one light's value into result by one of two routes. The usual one is the BRDF term
    // plus ambient. The other, for subsystem 3 with a BRDF that has no diffuse part, averages the
    // light with samples of the sky.
    void CMaterialCompiler::evaluateLight(SMaterialCompilerContext& context, CStringWriter& text, const char* result,
                                          int lightType, const char* lightProperties)
    {
        CMaterialGenericBRDF* brdf = getContextBRDF(context);
        CMaterialTarget* target = context.m_target;
        const char* float3 = m_instructions->float3TypeName();
        if (context.m_subsystem != 3 || brdf->hasDiffuse(context, target))
        {
            emitLightTerm(context, text, result, lightProperties);
            if (brdf->hasAmbient(context, target))
            {
                // Occlusion scales the ambient part alone; the direct light already in result
                // stays as it is.
                if (context.m_hasAmbientOcclusion)
                {
                    text.printf("%s += %s * ", result, LightLoop::ambientOcclusionVariable(context).getBuffer());
                }
                else
                {
                    text.printf("%s += ", result);
                }
                brdf->emitAmbient(context, text, target);
                text.write(";\n");
            }
            // Runs after the ambient part was added, so the BRDF finishes the whole sum and not
            // just the direct light.
            brdf->finishResult(context, text, target, result);
            onLightEvaluated(context, text, lightType);
            return;
        }

        // Without a diffuse term a surface in an atmosphere also mirrors the sky: for directional lights
        // the light is averaged with the sky along the normal and along the reflected view direction.
        declareLocalVariable(nullptr, LightLoop::BRDFResult, context, LightLoop::Float3Local, nullptr);
        declareLocalVariable(nullptr, LightLoop::PDF, context, LightLoop::FloatLocal, nullptr);
        // Counts the samples while compiling, starting with the light itself. The count becomes
        // the constant that averages them at the end.
        int samples = 1;
        // The light's own term has to be written first, since the sky samples overwrite
        // _orvane_light, _orvane_lightDir and _orvane_NDotL. It goes into a variable of its own
        // because the else branch needs it undivided.
        emitLightTerm(context, text, LightLoop::BRDFResult, lightProperties);
        // The shader's type 0 is type 1 on the compiler's side, the directional light.
        text.printf("if(%s[%s].x == %d)\n{\n", "_orvane_lightType", LightLoop::LightIndex, 0);
        ++context.m_branchDepth;
        text.printf("%s = ", LightLoop::PDF);
        brdf->emitPDF(context, text);
        // Weights the sample by its probability. A PDF of 0 would divide by zero, so such a sample
        // counts as black, though it still takes its place in the average.
        text.printf(";\n%s.xyz = %s > 0 ? (%s / %s) : %s(0, 0, 0);\n", result, LightLoop::PDF, LightLoop::BRDFResult, LightLoop::PDF,
                    float3);
        const bool specular = brdf->hasSpecular(context, target);
        const bool reflections = brdf->samplesReflections(context, target);
        // With the light direction set to the normal, N.L is exactly 1. A BRDF that samples
        // reflections skips this sample and takes only the mirrored one below.
        if (specular && !reflections)
        {
            ++samples;
            ++context.m_scopeCounter;
            text.printf("%s = %s;\n", "_orvane_lightDir", "_orvane_normal");
            text.printf("%s = 1;\n", "_orvane_NDotL");
            _emitSkySample(context, text, brdf, "_orvane_normal", result, lightProperties);
        }
        if (reflections || specular)
        {
            ++samples;
            ++context.m_scopeCounter;
            requireLightVectors(context);
            declareLocalVariable(nullptr, "_orvane_NDotE", context, LightLoop::FloatLocal, nullptr);
            // Mirrors the camera direction about the normal. With camera direction (0.6, 0, 0.8)
            // and normal (0, 0, 1), reflect gives (0.6, 0, -0.8) and the minus sign turns it into
            // (-0.6, 0, 0.8).
            text.printf("%s = -reflect(%s, %s);\n", "_orvane_lightDir", "_orvane_camDir", "_orvane_normal");
            // The mirrored direction makes the same angle with the normal as the camera direction,
            // so N.E can be reused: 0.8 for both in the example above.
            text.printf("%s = %s;\n", "_orvane_NDotL", "_orvane_NDotE");
            _emitSkySample(context, text, brdf, "_orvane_lightDir", result, lightProperties);
        }
        // Averages over the samples written. Specular without reflection sampling has three and a
        // factor of 0.333333, reflection sampling has two and 0.500000, and with neither the
        // factor is 1.
        text.printf("%s.xyz *= %f;\n", result, 1.0 / samples);
        // Other light types take the plain BRDF term, with no PDF and no sky.
        text.printf("}\nelse\n{\n%s.xyz = %s;\n}\n", result, LightLoop::BRDFResult);
        --context.m_branchDepth;
        onLightEvaluated(context, text, lightType);
    }

    // Adds one sky sample to result, which must already be assigned. The caller sets
    // _orvane_lightDir and _orvane_NDotL to match the direction beforehand, as the BRDF text reads
    // them. _orvane_light, the BRDF result and the PDF are overwritten.
    void CMaterialCompiler::_emitSkySample(SMaterialCompilerContext& context, CStringWriter& text, CMaterialGenericBRDF* brdf,
                                           const char* direction, const char* result, const char* lightProperties)
    {
        // The direction in planet space: view space to object space, then the planet's frame.
        emitMatrix(context, text, 2);
        // The sampling text below names all of these inputs, so they are registered for the stages
        // being compiled before it is written.
        _registerScatteringInputs(context);
        const auto stages = static_cast<std::uint32_t>(context.m_stageMask);
        addGlobalParameter(context, "_orvane_atmoRadius", LightLoop::Float4, stages, 0, 1, 0);
        addGlobalParameter(context, "_orvane_atmoBetaR", LightLoop::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, "_orvane_atmoParams", LightLoop::Float4, stages, 0, 1, 0);
        addGlobalParameter(context, "_orvane_atmoInscatRes", LightLoop::Float4, stages, 0, 1, 0);
        CStringWriter objectSpace;
        objectSpace.write("(");
        m_instructions->transformDirection(objectSpace, direction, "_orvane_mmg_invwv");
        objectSpace.write(")");
        CStringWriter planet;
        emitInstanceDataAccess(context, planet, LightLoop::ObjToPlanet);
        CStringWriter planetDirection;
        // Normalised once after both transforms, since a scale in either matrix would change the
        // vector's length.
        planetDirection.write("normalize(");
        m_instructions->transformDirection(planetDirection, objectSpace.getString(), planet.getString());
        planetDirection.write(")");

        declareLocalVariable(nullptr, "_orvane_light", context, LightLoop::Float3Local, nullptr);
        // The sky's colour takes the place of the light's in _orvane_light, so emitLightTerm can
        // run it through the same BRDF. Multiplying by the light's properties lets the sky follow
        // the light's colour and strength.
        text.printf("%s = sampleAtmosphere(%s, %s, %s, %s, %s, %s.z, %s, ", "_orvane_light", "_orvane_atmoVirtualPos",
                    planetDirection.getString(), "_orvane_atmoLightDir", "_orvane_atmoRadius", "_orvane_atmoBetaR",
                    "_orvane_atmoParams", "_orvane_atmoInscatRes");
        m_instructions->writeTextureArguments(text, "_orvane_atmoTable_inscatt", nullptr);
        text.printf(") * %s.xyz;\n", lightProperties);
        // Passing null properties turns off the atmosphere factors, so the light's transmittance
        // isn't applied to the sky sample. The shadow factor is still written if the pass has one.
        emitLightTerm(context, text, LightLoop::BRDFResult, nullptr);
        text.printf("%s = ", LightLoop::PDF);
        brdf->emitPDF(context, text);
        text.printf(";\n%s.xyz += %s > 0 ? (%s / %s) : %s(0, 0, 0);\n", result, LightLoop::PDF, LightLoop::BRDFResult, LightLoop::PDF,
                    m_instructions->float3TypeName());
    }

    // Writes result = (BRDF terms) * light, followed by shadow, N.L and transmittance as the pass
    // needs them. Null properties mean that the light is a sky sample, which gets no atmosphere
    // factors.
    void CMaterialCompiler::emitLightTerm(SMaterialCompilerContext& context, CStringWriter& text, const char* result,
                                          const char* lightProperties)
    {
        CMaterialGenericBRDF* brdf = getContextBRDF(context);
        CMaterialTarget* target = context.m_target;
        const int s = context.m_subsystem;
        const bool withProperties = lightProperties != nullptr && s != 5;
        const bool atmosphere = withProperties && (s == 1 || s == 3 || s == 6);
        const bool inScattering = withProperties && s == 3;
        brdf->prepareLight(context, text, target);
        text.printf("%s.xyz = (", result);
        const bool diffuse = brdf->hasDiffuse(context, target);
        const bool specular = brdf->hasSpecular(context, target);
        // Both terms sit in their own brackets inside an outer pair, so the light and the factors
        // written after it multiply the whole sum.
        if (diffuse && specular)
        {
            text.write("(");
            emitDiffuseLightTerm(context, text, brdf, atmosphere, inScattering);
            text.write(")\n+ (");
            emitSpecularLightTerm(context, text, brdf, atmosphere, inScattering);
            text.write(")");
        }
        else if (diffuse)
        {
            emitDiffuseLightTerm(context, text, brdf, atmosphere, inScattering);
        }
        else if (specular)
        {
            emitSpecularLightTerm(context, text, brdf, atmosphere, inScattering);
        }
        text.printf(")\n* %s", "_orvane_light");
        // The diffuse term adds sky irradiance that neither shadow nor N.L may scale, so with
        // in-scattering these factors can't be applied to the sum. Writing them here as well would
        // apply them twice.
        if (atmosphere && inScattering)
        {
            // The factors sit inside the terms.
            text.write(";\n");
            return;
        }
        if (LightLoop::shadowed(context))
        {
            text.printf(" * %s", "_orvane_shadow");
        }
        if (atmosphere)
        {
            text.printf(" * %s * %s;\n", "_orvane_NDotL", "_orvane_transmittance");
        }
        else if (!brdf->includesNDotL())
        {
            // A BRDF whose own text already contains N.L must not be multiplied by it a second
            // time, so the factor is written only for the others.
            text.printf(" * %s;\n", "_orvane_NDotL");
        }
        else
        {
            text.write(";\n");
        }
    }

    // With both flags set, the albedo part is multiplied by direct light plus sky irradiance. With
    // transmittance 0.8, N.L 0.5, shadow 0 and irradiance 0.1, the factor is 0.8 * 0.5 * 0 + 0.1 =
    // 0.1, so a shadowed surface still receives light from the sky.
    void CMaterialCompiler::emitDiffuseLightTerm(SMaterialCompilerContext& context, CStringWriter& text, CMaterialGenericBRDF* brdf,
                                                 bool atmosphere, bool inScattering)
    {
        // Without both flags only the bare BRDF term is written here, and emitLightTerm appends
        // the factors after the light.
        if (!(atmosphere && inScattering))
        {
            brdf->emitDiffuse(context, text, context.m_target, atmosphere, inScattering);
            return;
        }
        text.write("(");
        brdf->emitDiffuse(context, text, context.m_target, atmosphere, inScattering);
        // The second bracket opened here is closed by whichever of the three endings below is
        // taken.
        text.printf(") * (%s * %s", "_orvane_transmittance", "_orvane_NDotL");
        if (LightLoop::shadowed(context))
        {
            text.printf(" * %s", "_orvane_shadow");
        }
        // Without settings, or with a nonzero m_lightProbePass, the sky irradiance is left out and
        // only direct light remains.
        if (context.m_settings == nullptr || context.m_settings->m_lightProbePass != 0)
        {
            text.write(")");
        }
        else if (context.m_hasAmbientOcclusion)
        {
            // Occlusion dims the irradiance from the sky but not the direct light before it.
            text.printf(" + %s * %s)", "_orvane_irradiance", LightLoop::ambientOcclusionVariable(context).getBuffer());
        }
        else
        {
            text.printf(" + %s)", "_orvane_irradiance");
        }
    }

    // Unlike the diffuse term it has no irradiance to add, so shadow, N.L and transmittance are
    // plain factors here and their order doesn't matter.
    void CMaterialCompiler::emitSpecularLightTerm(SMaterialCompilerContext& context, CStringWriter& text,
                                                  CMaterialGenericBRDF* brdf, bool atmosphere, bool inScattering)
    {
        if (!(atmosphere && inScattering))
        {
            brdf->emitSpecular(context, text, context.m_target, atmosphere, inScattering);
            return;
        }
        text.write("(");
        brdf->emitSpecular(context, text, context.m_target, atmosphere, inScattering);
        text.write(")");
        if (LightLoop::shadowed(context))
        {
            text.printf(" * %s", "_orvane_shadow");
        }
        text.printf(" * %s * %s", "_orvane_NDotL", "_orvane_transmittance");
    }

    // Writes nothing. evaluateLight calls it at the end of both routes, once the light's result is
    // complete.
    void CMaterialCompiler::onLightEvaluated(SMaterialCompilerContext&, CStringWriter&, int)
    {
    }

    // Returns the shader expression that alpha is compared with. For blend mode 2 it also writes
    // the declarations behind that expression, so the text must be emitted ahead of the
    // comparison. Missing settings count as mode 0 and give 0.5.
    CString CMaterialCompiler::emitAlphaThreshold(SMaterialCompilerContext& context, CStringWriter& text)
    {
        const std::uint32_t blendMode = context.m_settings != nullptr ? context.m_settings->m_blendMode : 0;
        if (blendMode == 1 || blendMode == 3)
        {
            // Blended surfaces drop only pixels that are practically invisible. A shadow map can't
            // blend, so in its passes the surface is cut at half opacity.
            const bool shadowPass = (context.m_runtime == 1 || context.m_runtime == 2) &&
                                    (context.m_subsystem == 8 || context.m_subsystem == 9);
            return shadowPass ? CString("0.5") : CString("0.00001");
        }
        if (blendMode != 2)
        {
            return CString("0.5");
        }
        text.printf("%s _orvane_thresholdMatrix = {", m_instructions->float4x4TypeName());
        for (int row = 0; row < 4; ++row)
        {
            for (int column = 0; column < 4; ++column)
            {
                // The .0 keeps the division in floating point. The thresholds run from 1/17 to
                // 16/17, so alpha 0 lies below every cell and alpha 1 above every cell. Alpha 0.5
                // exceeds the cells 1 to 8, half of the block.
                text.printf("%s%d.0 / 17.0", row == 0 && column == 0 ? "" : ", ", LightLoop::Bayer[row][column]);
            }
        }
        text.write("};\n");
        // The pixel's place in the pattern comes from its projected position and the screen size;
        // tracker 14 registers the latter.
        context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Projection)] = true;
        trackMatrix(context, static_cast<std::uint32_t>(context.m_stageMask), 14);
        CStringWriter position;
        m_instructions->writeStageInputValue(context, position, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Projection, 0);
        const char* p = position.getString();
        const char* float2 = m_instructions->float2TypeName();
        // Divides by w and maps -1..1 to 0..1, with y flipped so that it grows downwards. For x =
        // 0, y = 0.5 and w = 1 this gives (0.5, 0.25).
        text.printf("%s _orvane_screenUV = ((%s(%s.x, -%s.y) / %s.w) * 0.5 + 0.5);\n", float2, float2, p, p, p);
        text.printf("_orvane_screenUV *= %s.xy;\n", "_orvane_screenSize");
        // On a 1920 by 1080 target, the example's pixel is (960, 270). Modulo 4 that is (0, 2), so
        // the threshold is 3/17. The pattern repeats every four pixels in both directions.
        text.write("float _orvane_alphaThreshold = _orvane_thresholdMatrix[uint(_orvane_screenUV.x) % 4][uint(_orvane_screenUV.y) % 4];\n");
        return CString("_orvane_alphaThreshold");
    }

    // Only modes 1 and 3 blend. Mode 2 shows its transparency through the dithered threshold, so
    // its colour must not be scaled here.
    void CMaterialCompiler::emitTransparencyBlend(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t renderTarget)
    {
        const std::uint32_t blendMode = context.m_settings != nullptr ? context.m_settings->m_blendMode : 0;
        if (!context.m_hasTransparency || (blendMode != 1 && blendMode != 3))
        {
            return;
        }
        CStringWriter target;
        m_instructions->writeStageOutputValue(context, target, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object,
                                              renderTarget);
        text.printf("%s.xyz *= %s;\n", target.getString(), "_orvane_transparency");
        // The colour is already multiplied by the transparency, and alpha says how much of the
        // background a premultiplied blend would hide. At transparency 0.5, a _orvane_blendType of
        // 1 gives alpha 0.5, while 0 gives alpha 0, which makes the blend additive.
        text.printf("%s.w = %s * %s;\n", target.getString(), "_orvane_transparency", "_orvane_blendType");
    }

    // Has three outcomes: no output, so the rasteriser's depth stands; the distance to the light
    // for subsystem 9; or a logarithmic depth when the renderer's depth mode is 1.
    void CMaterialCompiler::emitDepthOutput(SMaterialCompilerContext& context, CStringWriter& text)
    {
        const bool forwardOrDeferred = context.m_runtime == 1 || context.m_runtime == 2;
        if (forwardOrDeferred && context.m_subsystem == 8)
        {
            return;
        }
        CStringWriter depth;
        if (forwardOrDeferred && context.m_subsystem == 9)
        {
            // The cube shadow map holds the distance to the light, scaled into its range.
            context.m_writesDepth = true;
            context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::World)] = true;
            CStringWriter world;
            m_instructions->writeStageInputValue(context, world, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::World, 0);
            text.printf("%s _shadowPos = ", m_instructions->float4TypeName());
            m_instructions->multiply(text, world.getString(), "_orvane_lightShadowCubeView");
            text.write(";\n");
            // Scaling the vector scales its length by the same amount. With a w of 0.1, a point 4
            // units from the light gets a depth of 0.4.
            text.printf("_shadowPos.xyz = _shadowPos.xyz * %s.w;\n", "_orvane_lightShadowCubeProps");
            m_instructions->writeStageOutputValue(context, depth, TMaterialBuiltinValue::Depth, TMaterialSpaceCoord::Object, 0);
            text.printf("%s = length(_shadowPos.xyz);\n", depth.getString());
            return;
        }
        if (m_renderer == nullptr || m_renderer->getDepthMode() != 1)
        {
            return;
        }
        // Asks for the interpolated depth as an input and announces the depth output, since the
        // formula below reads one and writes the other.
        context.m_needsDepth = true;
        context.m_writesDepth = true;
        text.write("float C = 1.0;\n");
        text.write("float far = 1000000.0;\n");
        m_instructions->writeStageOutputValue(context, depth, TMaterialBuiltinValue::Depth, TMaterialSpaceCoord::Object, 0);
        CStringWriter interpolated;
        m_instructions->writeStageInputValue(context, interpolated, TMaterialBuiltinValue::Depth, TMaterialSpaceCoord::Object, 0);
        // Spreads precision evenly over orders of magnitude. An input of 0 gives 0, 500 gives
        // log(1001) / log(1000001), about 0.5, and 500000 gives exactly 1.
        text.printf("%s = (log(C * %s * 2.0 + 1) / log(C * far + 1));\n", depth.getString(), interpolated.getString());
    }
} // namespace Orvane::Engine
