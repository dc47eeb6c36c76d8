/*
 * Writes the shader source that works out how much of a light reaches a surface: its direction,
 * its falloff, and the shadows in between. The C++ branches run while a material is compiled and
 * choose which statements are written; the tests inside the strings run later on the GPU.
 * emitShadowFactor picks a shadow writer by light type, and the three writers share _beginShadow
 * and leave their answer in _orvane_shadow, where 1.0 means unshadowed. Scope stamps in the
 * context keep the direction, falloff and occluder blocks from being written twice into one scope.
 */
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"

#include "IKernel/Types/CStringWriter.h"

#include <string>

namespace Orvane::Engine
{
    namespace CMaterialCompilerShadowsDetail
    {
        constexpr const char* ShadowingHeader = "$StdShaderLib/shadowing.$ShaderHeaderExt";
        constexpr const char* OccludersHeader = "$StdShaderLib/lightOccluders.$ShaderHeaderExt";
        // Valid only where the generated shader has _orvane_lightIndex in scope, so indexed may be
        // true only for code written inside such a loop.
        constexpr const char* IndexSuffix = "[_orvane_lightIndex]";
        // Opens a brace that the writer using it must close. A position outside the unit square,
        // or deeper than 1.0, skips the block and keeps the 1.0 that was assigned to
        // _orvane_shadow beforehand.
        constexpr const char* BoundsTest = "if (_shadowPos.x >= 0.0 && _shadowPos.y >= 0.0 && _shadowPos.x <= 1.0 && "
                                           "_shadowPos.y <= 1.0 && _shadowPos.z <= 1.0)\n{\n";

        constexpr int Float4 = static_cast<int>(TShaderConstantType::Float4);
        constexpr int Float3 = static_cast<int>(TShaderConstantType::Float3);
        constexpr int Float = static_cast<int>(TShaderConstantType::Float);
        constexpr int Int = static_cast<int>(TShaderConstantType::Int);
        constexpr int Texture2D = 1;
        constexpr int TextureCube = 3;
        constexpr int GlobalScope = static_cast<int>(TMaterialParameterScope::Global);
        constexpr int LightInfoScope = static_cast<int>(TMaterialParameterScope::LightInfo);
        constexpr const char* ShadowCube = "_orvane_lightShadowCube";

        // A light-info name as the light reads it: indexed by the loop variable when several lights share the pass.
        std::string lightName(const char* name, bool indexed)
        {
            // With indexed set, "_orvane_lightProperties" becomes
            // "_orvane_lightProperties[_orvane_lightIndex]". The string is returned by value, so
            // callers hold it in a local for as long as they use its c_str().
            return indexed ? std::string(name) + IndexSuffix : std::string(name);
        }
    } // namespace CMaterialCompilerShadowsDetail

    namespace Shadows = CMaterialCompilerShadowsDetail;

    // Leaves the direction towards the light in _orvane_lightDir and, for a positional light, the
    // distance in _orvane_attenuation, which holds a length and not a falloff. Only the first call
    // in a scope writes anything, so a later call there with another positional value has no
    // effect.
    void CMaterialCompiler::emitLightDirection(SMaterialCompilerContext& context, CStringWriter& text, bool positional,
                                               bool indexed)
    {
        // A stamp of 4 with the counter at 4 means this scope already has the variables; at
        // counter 5 they are written again.
        if (context.m_lightDirectionScope >= context.m_scopeCounter)
        {
            return;
        }
        context.m_lightDirectionScope = context.m_scopeCounter;
        declareLocalVariable(nullptr, "_orvane_lightDir", context, Shadows::Float3, nullptr);
        const std::string source = Shadows::lightName("_orvane_viewSpaceLightDirection", indexed);
        if (positional)
        {
            // Directional lights get no distance variable, so code that reads it must be limited
            // to positional ones.
            declareLocalVariable(nullptr, "_orvane_attenuation", context, Shadows::Float, nullptr);
            text.printf("%s = %s.xyz - ", "_orvane_lightDir", source.c_str());
            m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::ViewSpaceLightDirection,
                                                 TMaterialSpaceCoord::Object, 0);
            text.write(".xyz;\n");
            text.printf("%s = length(%s.xyz);\n", "_orvane_attenuation", "_orvane_lightDir");
            // Has to come before the change of unit below: dividing by the scaled distance would
            // leave a direction that is not of unit length.
            text.printf("%s /= %s;\n", "_orvane_lightDir", "_orvane_attenuation");
            text.printf("%s *= _ORVANE_KM_TO_M;\n", "_orvane_attenuation");
        }
        else
        {
            text.printf("%s = %s.xyz;\n", "_orvane_lightDir", source.c_str());
        }
        emitNDotL(context, text, false);
    }

    // Leaves the light's xyz properties, scaled by the falloff for point and spot lights, in
    // _orvane_light. The spot flag counts only when positional is true.
    void CMaterialCompiler::emitLightAttenuation(SMaterialCompilerContext& context, CStringWriter& text, bool positional,
                                                 bool spot, bool indexed)
    {
        // Stays ahead of the guard because the falloff reads the direction and distance, and the
        // two stamps are separate: a shadow writer may have produced the direction already while
        // the falloff is still missing.
        emitLightDirection(context, text, positional, indexed);
        if (context.m_attenuationScope >= context.m_scopeCounter)
        {
            return;
        }
        context.m_attenuationScope = context.m_scopeCounter;
        declareLocalVariable(nullptr, "_orvane_light", context, Shadows::Float3, nullptr);
        const std::string p = Shadows::lightName("_orvane_lightProperties", indexed);
        const std::string p2 = Shadows::lightName("_orvane_lightProperties2", indexed);
        const std::string s = Shadows::lightName("_orvane_spotLightDirection", indexed);
        if (!positional)
        {
            text.printf("%s = %s.xyz;\n", "_orvane_light", p.c_str());
            return;
        }
        // Fades the light to exactly zero where distance times _orvane_lightProperties2.y reaches
        // 1. At a product of 0.5 the temporary is 0.25, the window 1 - 0.0625 = 0.9375, and its
        // square about 0.88. Without the max, a negative value would turn positive when squared
        // and light surfaces beyond the range.
        const char* window = "_orvane_atten_temp0 = max(0.0, 1.0 - (_orvane_atten_temp0 * _orvane_atten_temp0));\n";
        if (spot)
        {
            // The minus sign turns the vector round, so the cone falloff is given the direction
            // from the light to the surface.
            text.printf("float _orvane_spotAtten = CalculateSpotlightFalloff(-%s.xyz, %s.xyz, %s.w, %s.w);\n", "_orvane_lightDir",
                        s.c_str(), p.c_str(), s.c_str());
            text.printf("float _orvane_ldist_square = %s * %s;\n", "_orvane_attenuation", "_orvane_attenuation");
            // Adding 1.0 keeps the result finite close to the light: it gives 1.0 at distance 0
            // and 0.1 at distance 3.
            text.write("_orvane_spotAtten *= 1.0 / (_orvane_ldist_square + 1.0);\n");
            text.printf("float _orvane_atten_temp0 = _orvane_ldist_square * %s.y * %s.y;\n", p2.c_str(), p2.c_str());
            text.write(window);
            text.write("_orvane_spotAtten *= _orvane_atten_temp0 * _orvane_atten_temp0;\n");
            text.printf("%s = %s.xyz * _orvane_spotAtten;\n", "_orvane_light", p.c_str());
            return;
        }
        // The spot branch declares some of the same names, so it returns before this point;
        // writing both would declare them twice in one scope.
        text.printf("float _orvane_ldist_square = %s * %s;\n", "_orvane_attenuation", "_orvane_attenuation");
        text.write("float _orvane_pointAtten = 1.0 / (_orvane_ldist_square + 1.0);\n");
        text.printf("float _orvane_atten_temp0 = _orvane_ldist_square * %s.y * %s.y;\n", p2.c_str(), p2.c_str());
        text.write(window);
        text.write("_orvane_pointAtten *= _orvane_atten_temp0 * _orvane_atten_temp0;\n");
        text.printf("%s = %s.xyz * _orvane_pointAtten;\n", "_orvane_light", p.c_str());
    }

    // Shared start of the three shadow writers: declares their variables, makes sure the light
    // direction exists, and puts the world position times the light's shadow matrix into
    // _shadowPos. No perspective divide is done here, and _orvane_shadow is still unassigned
    // afterwards, so the caller has to give it a value.
    void CMaterialCompiler::_beginShadow(SMaterialCompilerContext& context, CStringWriter& text, bool positional, bool indexed)
    {
        const std::string matrix = Shadows::lightName("_orvane_lightShadowView", indexed);
        context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::World)] = true;
        CStringWriter world;
        m_instructions->writeStageInputValue(context, world, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::World, 0);
        context.registerInclude(Shadows::ShadowingHeader, static_cast<std::uint32_t>(context.m_stageMask));
        declareLocalVariable(nullptr, "_orvane_shadow", context, Shadows::Float, nullptr);
        declareLocalVariable(nullptr, "_shadowPos", context, Shadows::Float4, nullptr);
        declareLocalVariable(nullptr, "_shadowDist", context, Shadows::Float, nullptr);
        context.m_shadowScope = context.m_scopeCounter;
        emitLightDirection(context, text, positional, indexed);
        // Requested again because emitLightDirection returns before its own request when the scope
        // already has a direction, and the point light's depth bias reads _orvane_NDotL.
        emitNDotL(context, text, false);
        text.write("_shadowPos = ");
        m_instructions->multiply(text, world.getString(), matrix.c_str());
        text.write(";\n");
    }

    // Samples at _shadowPos.xyz as it stands, so the caller must have finished any divide and
    // opened the bounds test first.
    void CMaterialCompiler::_writeShadowMapSample(CStringWriter& text, bool indexed)
    {
        // The texture writer takes null for "no suffix", while the printf below needs an empty
        // string, since a null pointer for %s is undefined.
        const char* suffix = indexed ? Shadows::IndexSuffix : nullptr;
        text.printf("%s = sampleShadowMap6x6PCF(", "_orvane_shadow");
        m_instructions->writeTextureArguments(text, "_orvane_lightShadowMap", suffix);
        text.printf(", _shadowPos.xyz, %s%s);\n", "_orvane_lightShadowProps", indexed ? Shadows::IndexSuffix : "");
    }

    void CMaterialCompiler::emitInfiniteLightShadow(SMaterialCompilerContext& context, CStringWriter& text, bool indexed)
    {
        _beginShadow(context, text, false, indexed);
        CStringWriter world;
        m_instructions->writeStageInputValue(context, world, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::World, 0);
        const char* suffix = indexed ? Shadows::IndexSuffix : "";
        // Assigned before the bounds test so that surfaces outside the shadow map count as lit.
        text.printf("%s = 1.0;\n", "_orvane_shadow");
        text.write(Shadows::BoundsTest);
        // The fade distance is the length of the world position itself, as a fraction of the
        // shadow distance in _orvane_lightShadowProps.x. The clamp that follows keeps the blend
        // weight from passing 1, where the lerp would overshoot. The 16th power holds the fade
        // back to the end: a full shadow is still about 0.00002 at half the distance, 0.19 at nine
        // tenths, and 1.0 at the limit.
        text.printf("_shadowDist = length(%s.xyz) / %s%s.x;\n", world.getString(), "_orvane_lightShadowProps", suffix);
        text.write("_shadowDist = clamp(_shadowDist, 0.0, 1.0);\n");
        _writeShadowMapSample(text, indexed);
        // Shadows fade out towards the shadow distance.
        text.printf("%s = %s(%s, 1.0, pow(_shadowDist, 16.0));\n", "_orvane_shadow", m_instructions->lerpFunctionName(),
                    "_orvane_shadow");
        text.write("}\n");
    }

    void CMaterialCompiler::emitSpotLightShadow(SMaterialCompilerContext& context, CStringWriter& text, bool indexed)
    {
        _beginShadow(context, text, true, indexed);
        text.printf("%s = 1.0;\n", "_orvane_shadow");
        // Only x and y get the perspective divide, which must precede the bounds test on them; z
        // goes to the test and the sampler as the matrix left it.
        text.write("_shadowPos.xy = _shadowPos.xy / _shadowPos.w;\n");
        text.write(Shadows::BoundsTest);
        _writeShadowMapSample(text, indexed);
        text.write("}\n");
    }

    // Compares distances instead of projecting onto a flat map: the length of _shadowPos is scaled
    // so that 1.0 is the light's reach, and its direction looks up the cube.
    void CMaterialCompiler::emitPointLightShadow(SMaterialCompilerContext& context, CStringWriter& text, bool indexed)
    {
        _beginShadow(context, text, true, indexed);
        context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Projection)] = true;
        // One cube map for the pass: texture units are scarce. It belongs to the draw's first point light
        // that casts shadows; the null shadow matrix of the others puts every surface beyond their reach. A
        // pass whose units are all taken (the ocean's with the atmosphere tables) leaves its point lights
        // unshadowed.
        const bool cube = _hasTextureOrUnit(context, Shadows::ShadowCube);
        if (cube)
        {
            addTexture(context, Shadows::ShadowCube, Shadows::ShadowCube, Shadows::TextureCube, Shadows::LightInfoScope,
                       context.m_stageMask, 1, -1, -1);
        }
        const char* suffix = indexed ? Shadows::IndexSuffix : "";
        text.printf("_shadowDist = length(_shadowPos.xyz) * %s%s.w;\n", "_orvane_lightProperties", suffix);
        text.printf("%s = 1.0;\n", "_orvane_shadow");
        text.write("if (_shadowDist <= 1.0)\n{\n");
        // The bias grows as the surface turns away from the light: before the scale by
        // _orvane_lightProperties2.x it is 0.0005 at N·L 1, about 0.001 at 0.5 and 0.0515 at 0. It
        // is subtracted inside the block, so the reach test above still uses the true distance.
        text.printf("_shadowDist -= (0.0005 + 0.001 * (1.0 - %s) + pow(1.0 - %s, 16.0) * 0.05) * %s%s.x;\n", "_orvane_NDotL",
                    "_orvane_NDotL", "_orvane_lightProperties2", suffix);
        // The cube holds each direction's nearest caster as its distance from the light over the light's reach.
        if (cube)
        {
            text.printf("%s = sampleShadowCube9(", "_orvane_shadow");
            // No index suffix even inside a light loop, because the lights share this one cube.
            m_instructions->writeTextureArguments(text, Shadows::ShadowCube, nullptr);
            text.write(", _shadowPos.xyz, _shadowDist);\n");
        }
        text.write("}\n");
    }

    // Multiplies the light let through by each sphere and ring into _orvane_lightocc_factor.
    // lightDirection is shader text pasted into the calls, so it must name a vector already
    // assigned in the generated code.
    void CMaterialCompiler::emitLightOccluders(SMaterialCompilerContext& context, CStringWriter& text, const char* lightDirection)
    {
        if (context.m_lightOccluderScope >= context.m_scopeCounter)
        {
            return;
        }
        context.m_lightOccluderScope = context.m_scopeCounter;
        const auto stages = static_cast<std::uint32_t>(context.m_stageMask);
        // At most three sphere and two ring occluders.
        addGlobalParameter(context, "_orvane_lightoccsph_count", Shadows::Int, stages, 0, 1, 0);
        addGlobalParameter(context, "_orvane_lightoccsph_params", Shadows::Float4, stages, 0, 3, 0);
        addGlobalParameter(context, "_orvane_lightoccring_count", Shadows::Int, stages, 0, 1, 0);
        addGlobalParameter(context, "_orvane_lightoccring_center", Shadows::Float4, stages, 0, 2, 0);
        addGlobalParameter(context, "_orvane_lightoccring_normal", Shadows::Float4, stages, 0, 2, 0);
        addTexture(context, "_orvane_lightoccring_tex", "_orvane_lightoccring_tex", Shadows::Texture2D, Shadows::GlobalScope,
                   context.m_stageMask, 1, -1, -1);
        declareLocalVariable(nullptr, "_orvane_lightocc_factor", context, Shadows::Float, nullptr);
        // Starting at 1.0 makes a count of zero leave the light unchanged.
        text.printf("%s = 1.0;\n", "_orvane_lightocc_factor");
        context.registerInclude(Shadows::OccludersHeader, stages);
        context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::View)] = true;
        CStringWriter viewPosition;
        m_instructions->writeStageInputValue(context, viewPosition, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::View, 0);
        // Points into viewPosition's buffer, so that writer must stay alive and unmodified until
        // the last printf that uses it.
        const char* v = viewPosition.getString();

        // The loop limit is a shader parameter and is not clamped here, so whoever sets the counts
        // must keep them within the array sizes above.
        text.printf("for (int ocid = 0; ocid < %s; ++ocid)\n", "_orvane_lightoccsph_count");
        text.write("{\n");
        text.printf("%s *= sphereLightOcclusion(%s.xyz, %s, %s[ocid].xyz, %s[ocid].w);\n", "_orvane_lightocc_factor", v,
                    lightDirection, "_orvane_lightoccsph_params", "_orvane_lightoccsph_params");
        text.write("}\n");
        text.printf("for (int ocid = 0; ocid < %s; ++ocid)\n", "_orvane_lightoccring_count");
        text.write("{\n");
        text.printf("%s *= ringLightOcclusion(%s.xyz, %s, %s[ocid].xyz, %s[ocid].xyz, %s[ocid].w, %s[ocid].w, ",
                    "_orvane_lightocc_factor", v, lightDirection, "_orvane_lightoccring_normal", "_orvane_lightoccring_center",
                    "_orvane_lightoccring_center", "_orvane_lightoccring_normal");
        m_instructions->writeTextureArguments(text, "_orvane_lightoccring_tex", nullptr);
        text.write(");\n");
        text.write("}\n");
    }

    // For light types 1 to 3 the shader has _orvane_shadow assigned afterwards. Any other type
    // writes nothing unless the material refuses shadows, in which case the constant 1.0 is
    // written whatever the type.
    void CMaterialCompiler::emitShadowFactor(SMaterialCompilerContext& context, CStringWriter& text, bool indexed, int lightType)
    {
        // Without settings the material counts as receiving shadows.
        const bool receives = context.m_settings == nullptr || context.m_settings->m_receiveShadows != 0;
        if (!receives)
        {
            declareLocalVariable(nullptr, "_orvane_shadow", context, Shadows::Float, nullptr);
            text.printf("%s = 1.0;\n", "_orvane_shadow");
            return;
        }
        switch (lightType)
        {
        case 1:
            emitInfiniteLightShadow(context, text, indexed);
            // Must follow the shadow writer, which supplies _orvane_lightDir and _orvane_shadow.
            // Multiplying after the distance fade lets occluders darken surfaces that lie outside
            // the shadow map too.
            emitLightOccluders(context, text, "_orvane_lightDir");
            text.printf("%s *= %s;\n", "_orvane_shadow", "_orvane_lightocc_factor");
            break;
        case 2:
            emitSpotLightShadow(context, text, indexed);
            break;
        case 3:
            emitPointLightShadow(context, text, indexed);
            break;
        default:
            break;
        }
    }
} // namespace Orvane::Engine
