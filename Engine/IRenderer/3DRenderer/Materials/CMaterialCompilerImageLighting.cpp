// What finishes a surface outside the analytic light loop: the light probe sampled by importance sampling
// of the BRDF, the Emissive, Transparency and BlendType inputs with the soft-depth fade, and the shading
// normal built from the Normal input.

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace CMaterialCompilerImageLightingDetail
    {
        constexpr int Float3Local = 5;
        constexpr auto Int = static_cast<std::uint32_t>(TShaderConstantType::Int);
        constexpr auto Float2 = static_cast<std::uint32_t>(TShaderConstantType::Float2);
        constexpr auto Float = static_cast<std::uint32_t>(TShaderConstantType::Float);
        // Cube texture of light scope; the scene depth as a 2D texture of global scope.
        constexpr int CubeTexture = 3;
        constexpr int Texture2D = 1;
        constexpr int LightScope = 32;
        constexpr int GlobalScope = 1;
        // The entries of the sample array the lighting pipes fill.
        constexpr std::uint32_t MaxSamples = 40;
        // Soft depth applies above the smallest float step at 1.
        constexpr float SoftDepthEpsilon = 1.1920929e-7f;
    } // namespace CMaterialCompilerImageLightingDetail

    namespace ImageLighting = CMaterialCompilerImageLightingDetail;

    // Only records requirements on the context; the text writer is unused. The cube texture added
    // here is the one emitImageBasedLighting samples by the same name, and that method does not
    // add it itself, so the two must stay in step.
    void CMaterialCompiler::registerLightProbe(SMaterialCompilerContext& context, CStringWriter&)
    {
        addTexture(context, "_orvane_lightProbe", "_orvane_lightProbe", ImageLighting::CubeTexture, ImageLighting::LightScope,
                   context.m_stageMask, 1, -1, -1);
        trackMatrix(context, static_cast<std::uint32_t>(context.m_stageMask), 9);
        requireLightVectors(context);
    }

    // Writes a shader loop that estimates the probe's reflected light: the BRDF picks a direction
    // for each random pair, the probe is read there, and the shaded value is divided by the
    // density of that choice. The average is added to result, which must already be declared and
    // hold a value, because the emitted text uses += on it.
    void CMaterialCompiler::emitImageBasedLighting(SMaterialCompilerContext& context, CStringWriter& text, const char* result)
    {
        declareLocalVariable(nullptr, "_orvane_light", context, ImageLighting::Float3Local, nullptr);
        declareLocalVariable(nullptr, "_orvane_lightDir", context, ImageLighting::Float3Local, nullptr);
        // The count is a shader parameter, so the loop length can change without new shader text.
        // The loop indexes the random number array with no clamp, so the value supplied must not
        // exceed MaxSamples.
        addGlobalParameter(context, "_orvane_numSamples", ImageLighting::Int, 2, 0, 1, 0);
        addGlobalParameter(context, "_orvane_iblRandomNumbers", ImageLighting::Float2, 2, 0, ImageLighting::MaxSamples, 0);
        addLightParameter(context, "_orvane_iblWeight", ImageLighting::Float, 2, 0, 1, 0);
        CMaterialGenericBRDF* brdf = getContextBRDF(context);
        CMaterialTarget* target = context.m_target;
        // Without a target the name stays empty. It is put into the text only when the context
        // reports ambient occlusion, so that flag requires a target.
        const CString occlusion =
            target != nullptr ? target->getVariableName(CNameTag("AmbientOcclusion")).getString() : CString();
        bool inScattering = false;
        bool extinction = false;
        getAtmosphereFlags(context, inScattering, extinction);
        const char* float3 = m_instructions->float3TypeName();

        declareLocalVariable(nullptr, "_orvane_iblResult", context, ImageLighting::Float3Local, nullptr);
        text.printf("%s = %s(0, 0, 0);\n", "_orvane_iblResult", float3);
        emitLocalTangentFrame(context, text);
        emitNDotE(context, text, false);
        text.printf("for(int _orvane_sampleIndex = 0; _orvane_sampleIndex < %s; ++_orvane_sampleIndex)\n{\n", "_orvane_numSamples");
        text.printf("%s %s = %s[_orvane_sampleIndex];\n", m_instructions->float2TypeName(), "_orvane_sample",
                    "_orvane_iblRandomNumbers");
        // The sampled direction, its density and N dot L must be ready after this step, because
        // the condition that follows already reads them.
        brdf->emitImportanceSample(context, text, "_orvane_lclTBN");
        // A density of zero would break both the log2 in the mip level and the later division, and
        // a direction below the surface reflects nothing. The branch depth raised below covers the
        // body of this if and is lowered once its brace is closed.
        text.printf("if(%s > 0 && %s > 0)\n{\n", "_orvane_lclPDF", "_orvane_NDotL");
        ++context.m_branchDepth;

        // Rougher lobes (lower densities) read blurrier mips.
        CStringWriter direction;
        // Shading works in view space, but the probe must not turn with the camera, so the lookup
        // direction goes through the inverse view matrix first.
        m_instructions->transformDirection(direction, "_orvane_lightDir", m_instructions->inverseViewMatrixName());
        CStringWriter level;
        // A density four times lower raises the level by one. With a weight of 4, a density of 4
        // reads level 3 and a density of 0.25 reads level 5; a density of 1024 would give -1,
        // which max lifts to 0.
        level.printf("max(0, %s - 0.5 * log2(%s))", "_orvane_iblWeight", "_orvane_lclPDF");
        text.printf("%s = ", "_orvane_light");
        m_instructions->sampleTextureCubeLevel(text, "_orvane_lightProbe", direction.getString(), level.getString());
        text.write(".xyz;\n");
        emitNDotL(context, text, false);
        if (inScattering)
        {
            emitLightScattering(context, text, 4);
        }

        // Declared inside the loop so that each accepted sample starts from zero; only
        // _orvane_iblResult carries over between samples.
        text.printf("%s %s = %s(0, 0, 0);\n", float3, "_orvane_brdfResult", float3);
        emitLightTerm(context, text, "_orvane_brdfResult", "_orvane_light");
        if (context.m_hasAmbientOcclusion)
        {
            text.printf("%s *= %s;\n", "_orvane_brdfResult", occlusion.getBuffer());
        }
        brdf->finishResult(context, text, target, "_orvane_brdfResult");
        // Extinction has to come before inscattering: light scattered in along the way is added
        // whole, not dimmed along with the surface. A result of 0.8 with extinction 0.5 and
        // inscattering 0.1 gives 0.5, while the reverse order would give 0.45.
        if (extinction)
        {
            text.printf("%s.xyz *= ", "_orvane_brdfResult");
            writeExtinction(context, text, "_orvane_groundScattParams");
            text.write(".xyz;\n");
        }
        if (inScattering)
        {
            text.printf("%s.xyz += ", "_orvane_brdfResult");
            writeLightInscattering(context, text, "_orvane_groundScattParams", "_orvane_light");
            text.write(".xyz;\n");
        }
        text.printf("%s += %s / %s;\n", "_orvane_iblResult", "_orvane_brdfResult", "_orvane_lclPDF");
        text.write("}\n");
        --context.m_branchDepth;
        ++context.m_scopeCounter;

        // Samples that add nothing still count: the estimate is the mean over every sample.
        text.printf("}\n%s /= %s;\n", "_orvane_iblResult", "_orvane_numSamples");
        onLightEvaluated(context, text, 4);
        text.printf("%s.xyz += %s;\n", result, "_orvane_iblResult");
    }

    // Without a link this writes no text at all, so the variable is not declared here and later
    // text must not count on it. The transparency and blend type inputs differ: they go on to
    // compileInput with a default of 1.
    void CMaterialCompiler::emitEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name,
                                         CMaterialNodeLink* link)
    {
        const char* variable = name != nullptr ? name : "_orvane_emissive";
        collectLinkTextures(link, context);
        if (link == nullptr)
        {
            return;
        }
        compileInput(context, text, 4, link, variable, 2, 0, "0, 0, 0");
        context.registerInclude("$StdShaderLib/lightingConstants.$ShaderHeaderExt", static_cast<std::uint32_t>(context.m_stageMask));
        text.printf("%s *= _ORVANE_LIGHT_COMPRESSION_SCALAR;\n", variable);
    }

    // Writes the scale into the shader as a literal, for example 0.25 as 0.250000, so a changed
    // scale takes effect only when the text is generated again.
    void CMaterialCompiler::emitSoftDepthParameter(SMaterialCompilerContext& context, CStringWriter& text)
    {
        const double scale = context.m_settings != nullptr ? context.m_settings->m_softDepthScale : 0.0;
        text.printf("float _orvane_softZParam = %lf;\n", scale);
    }

    // Compiles the opacity input with a default of 1 and, for soft-depth materials, multiplies it
    // by a fade between 0 and 1. The fade can therefore only lower the opacity, never raise it.
    void CMaterialCompiler::emitTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name,
                                             CMaterialNodeLink* link)
    {
        const char* variable = name != nullptr ? name : "_orvane_transparency";
        collectLinkTextures(link, context);
        compileInput(context, text, 11, link, variable, 8, 0, "1");
        const SMaterialSettings* settings = context.m_settings;
        // The comparison is negated so that a scale that is not a number also leaves here, as do a
        // zero or negative scale and null settings.
        if (settings == nullptr || !(settings->m_softDepthScale > ImageLighting::SoftDepthEpsilon) || settings->m_blendMode != 1)
        {
            return;
        }

        // Fade where the surface comes close to the scene behind it.
        addTexture(context, "_orvane_readdepth_buf", "_orvane_readdepth_buf", ImageLighting::Texture2D, ImageLighting::GlobalScope,
                   context.m_stageMask, 1, -1, -1);
        trackMatrix(context, static_cast<std::uint32_t>(context.m_stageMask), 10);
        text.printf("%s _orvane_softZ_uv = ", m_instructions->float4TypeName());
        // Requests the projection-space position for the stage structures; the member read on the
        // next line depends on it.
        context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Projection)] = true;
        m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Projection, 0);
        text.write(";\n");
        // The divide by w gives -1 to 1, and the scale and offset map that to the 0 to 1 of
        // texture coordinates: x = 1 with w = 2 becomes 0.5, then 0.75. Only xy is overwritten, so
        // w is still intact for the z divide below.
        text.write("_orvane_softZ_uv.xy = (_orvane_softZ_uv.xy / _orvane_softZ_uv.w) * 0.5 + 0.5;\n");
        // Projected y grows upward while texture rows run downward, so 0.75 becomes 0.25.
        text.write("_orvane_softZ_uv.y = 1.0 - _orvane_softZ_uv.y;\n");
        text.write("_orvane_softZ_uv.z = _orvane_softZ_uv.z / _orvane_softZ_uv.w;\n");
        text.printf("%s _orvane_softZ_buf_data = ", m_instructions->float4TypeName());
        m_instructions->sampleTexture(text, "_orvane_readdepth_buf", "_orvane_softZ_uv.xy", nullptr);
        text.write(";\n");
        // The depth buffer keeps depth in two channels: z the high part, w the low part.
        text.write("float _orvane_depth = _orvane_softZ_buf_data.z + _orvane_softZ_buf_data.w / 65536.0;\n");
        const char* inverse = m_instructions->inverseProjectionMatrixName();
        // Undoes the projection's nonlinear depth, so that both values become view-space distances
        // and their difference means the same near and far. With near 10 and far 100 the two
        // elements are -0.09 and 0.1: depth 0 gives 10, depth 0.5 about 18.2 and depth 1 gives
        // 100.
        text.printf("float _orvane_invDepth1 = 1.0 / (_orvane_depth * %s[3][2] + %s[3][3]);\n", inverse, inverse);
        text.printf("float _orvane_invDepth2 = 1.0 / (_orvane_softZ_uv.z * %s[3][2] + %s[3][3]);\n", inverse, inverse);
        emitSoftDepthParameter(context, text);
        // The gap to the scene times the scale is the fade. At a scale of 0.1, a gap of 4 leaves
        // 40 percent of the opacity, and from a gap of 10 onward the clamp keeps it whole.
        text.write("_orvane_depth = abs(_orvane_invDepth1 - _orvane_invDepth2) * _orvane_softZParam;\n");
        text.printf("%s *= clamp(_orvane_depth, 0.0, 1.0);\n", variable);
    }

    void CMaterialCompiler::emitBlendType(SMaterialCompilerContext& context, CStringWriter& text, const char* name,
                                          CMaterialNodeLink* link)
    {
        const char* variable = name != nullptr ? name : "_orvane_blendType";
        collectLinkTextures(link, context);
        compileInput(context, text, 12, link, variable, 8, 0, "1");
    }

    // Leaves the normalized view-space shading normal in the named variable. Unlike the other
    // inputs there is no fallback name, so name must not be null.
    void CMaterialCompiler::emitSurfaceNormal(SMaterialCompilerContext& context, CStringWriter& text, const char* name,
                                              CMaterialNodeLink* link, const char* blendNormal)
    {
        const std::uint32_t lightingModel = context.m_settings != nullptr ? context.m_settings->m_lightingModel : 0;
        // Without a link, text is written only if the target's normal is in use and the lighting
        // model is not 2; otherwise the variable is not declared here.
        if (link == nullptr && (!context.m_usesTargetNormal || lightingModel == 2))
        {
            return;
        }
        CStringWriter defaultValue;
        if (context.m_hasNormal)
        {
            // The third column of the interpolated tangent frame.
            for (int row = 0; row < 3; ++row)
            {
                if (row > 0)
                {
                    defaultValue.write(", ");
                }
                m_instructions->writeStageInputValue(context, defaultValue, TMaterialBuiltinValue::TangentToView,
                                                     TMaterialSpaceCoord::Object, 0);
                m_instructions->writeMatrixElement(defaultValue, row, 2);
            }
        }
        else
        {
            m_instructions->writeStageInputValue(context, defaultValue, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::View, 0);
        }
        compileInput(context, text, 1, link, name, 2, 0, defaultValue.getString());
        // Blending comes before the frame transform, so with a link the blend normal must be in
        // tangent space like the input itself.
        if (blendNormal != nullptr)
        {
            text.printf("%s = BlendNormal(%s, %s);\n", name, blendNormal, name);
        }
        // Only a linked normal is in tangent space. The default is already in view space, and
        // sending it through the frame would rotate it a second time.
        if (link != nullptr)
        {
            context.m_needsTangentFrame = true;
            CStringWriter frame;
            m_instructions->writeStageInputValue(context, frame, TMaterialBuiltinValue::TangentToView, TMaterialSpaceCoord::Object, 0);
            text.printf("%s = ", name);
            m_instructions->transformDirection(text, name, frame.getString());
            text.write(";\n");
        }
        // Blending and interpolated inputs can change the length, so this runs for linked and
        // default normals alike.
        text.printf("%s = normalize(%s);\n", name, name);
        const SMaterialSettings* settings = context.m_settings;
        if (link != nullptr && settings != nullptr && settings->m_cullMode == 0 && settings->m_twoSidedMode != 0)
        {
            // Back faces of two-sided surfaces turn their normal toward the viewer.
            context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::View)] = true;
            context.m_needsViewDirection = true;
            // The test uses the interpolated surface normal rather than the shading normal, so the
            // facing is decided by the geometry and not by detail in the normal input.
            text.write("if (dot(normalize(");
            m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::ViewSpaceSurfaceToViewDirection,
                                                 TMaterialSpaceCoord::Object, 0);
            text.write("), ");
            m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::View, 0);
            text.write(") < 0.0)\n{\n");
            text.printf("\t%s = -%s;\n}\n", name, name);
        }
    }
} // namespace Orvane::Engine
