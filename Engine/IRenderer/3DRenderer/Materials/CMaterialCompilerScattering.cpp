/*
 * Writes the shader source for atmospheric scattering into string writers and registers in the
 * context the include, parameters and lookup tables that source names. The emit methods append
 * whole statements that fill shader locals; the write methods append one expression for the caller
 * to complete. The subsystem decides what is written: outside its set a method may append a
 * neutral constant or nothing. Later text reads earlier locals, so the virtual and camera
 * positions come first, then the light position and direction, then the parameter blocks, then the
 * lookups. Context flags stop the virtual position and extinction from being emitted twice.
 */
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace CMaterialCompilerScatteringDetail
    {
        constexpr const char* ScatteringHeader = "$StdShaderLib/Scattering/renderScattering.$ShaderExt";
        constexpr const char* ObjToPlanet = "_orvane_objToPlanetMat";
        constexpr const char* Radius = "_orvane_atmoRadius";
        constexpr const char* BetaR = "_orvane_atmoBetaR";
        constexpr const char* BetaMEx = "_orvane_atmobetaMEx";
        constexpr const char* Params = "_orvane_atmoParams";
        constexpr const char* InscatRes = "_orvane_atmoInscatRes";
        constexpr const char* InscattTable = "_orvane_atmoTable_inscatt";
        constexpr const char* TransmittanceTable = "_orvane_atmoTable_transmittance";
        constexpr const char* IrradianceTable = "_orvane_atmoTable_irradiance";

        constexpr int Float4x4 = static_cast<int>(TShaderConstantType::Float4x4);
        constexpr int Float4 = static_cast<int>(TShaderConstantType::Float4);
        constexpr int Float3 = static_cast<int>(TShaderConstantType::Float3);
        constexpr int Float = static_cast<int>(TShaderConstantType::Float);
        // Texture types of the lookup tables.
        constexpr int Texture2D = 1;
        constexpr int Texture3D = 2;
        constexpr int GlobalScope = static_cast<int>(TMaterialParameterScope::Global);

        // A lookup table of the atmosphere (or another scene texture) for the current stage, one unit,
        // under its own name.
        void addSceneTexture(CMaterialCompiler& compiler, SMaterialCompilerContext& context, const char* name, int type)
        {
            // The mask is that of the stage being written, so a table is registered for the stage
            // whose text samples it. The count of 1 is the single unit.
            compiler.addTexture(context, name, name, type, GlobalScope, context.m_stageMask, 1, -1, -1);
        }

        // Subsystems whose passes write scatter parameter blocks.
        bool inParameterSet(const SMaterialCompilerContext& context)
        {
            // This has to stay the union of the two sets below, {1, 3, 5, 6} and {3, 5, 7}. A
            // lookup allowed by either set names a parameter block, which would otherwise not be
            // declared.
            const int s = context.m_subsystem;
            return s == 1 || s == 3 || s == 5 || s == 6 || s == 7;
        }

        // Subsystems seen through the atmosphere: extinction and transmittance.
        bool inExtinctionSet(const SMaterialCompilerContext& context)
        {
            // Subsystem 7 is left out although it has parameter blocks, so its extinction and
            // transmittance come out as the constant one.
            const int s = context.m_subsystem;
            return s == 1 || s == 3 || s == 5 || s == 6;
        }

        // Subsystems lit through the atmosphere: in-scattering, irradiance and sun colour.
        bool inInscatteringSet(const SMaterialCompilerContext& context)
        {
            const int s = context.m_subsystem;
            return s == 3 || s == 5 || s == 7;
        }
    } // namespace CMaterialCompilerScatteringDetail

    namespace Scatter = CMaterialCompilerScatteringDetail;


    // Registers what the scattering text has in common, for the current stage. The methods below
    // call it again rather than rely on each other, so repeated calls for one context are normal.
    void CMaterialCompiler::_registerScatteringInputs(SMaterialCompilerContext& context)
    {
        const auto stages = static_cast<std::uint32_t>(context.m_stageMask);
        context.registerInclude(Scatter::ScatteringHeader, stages);
        // The planet matrix belongs to the instance and not to the pass, which is why the text
        // reaches it through emitInstanceDataAccess and not by its bare name.
        addPerInstanceParameter(context, Scatter::ObjToPlanet, Scatter::Float4x4, stages, 0, 1, 0);
    }

    // Assigns _orvane_objSpaceLightPos, which holds a direction for light types 1 and 4 and a
    // position for the others. emitAtmosphereLightDirection reads it, so this has to run first.
    void CMaterialCompiler::emitObjectSpaceLightPosition(SMaterialCompilerContext& context, CStringWriter& text,
                                                         const char* viewSpaceLight, int lightType)
    {
        declareLocalVariable(nullptr, "_orvane_objSpaceLightPos", context, Scatter::Float3, nullptr);
        // Comes before the assignment because the expression below uses _orvane_mmg_invwv.
        emitMatrix(context, text, 2);
        text.write("_orvane_objSpaceLightPos = ");
        if (lightType == 1 || lightType == 4)
        {
            m_instructions->transformDirection(text, viewSpaceLight, "_orvane_mmg_invwv");
            text.write(";\n");
            return;
        }
        CStringWriter position;
        // The w of 1 makes the matrix's translation count, as a position needs. For a light at (2,
        // 0, 0) the text multiplies (2, 0, 0, 1) and then keeps the xyz.
        position.printf("%s(%s.xyz, 1)", m_instructions->float4TypeName(), viewSpaceLight);
        m_instructions->multiply(text, position.getString(), "_orvane_mmg_invwv");
        text.write(".xyz;\n");
    }

    // Puts the object-space vertex position through the planet matrix into _orvane_atmoVirtualPos,
    // then adds the camera position. The flag makes repeated calls harmless, and it also protects
    // the camera local, which is declared in place.
    void CMaterialCompiler::emitAtmosphereVirtualPosition(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (context.m_atmospherePositionEmitted)
        {
            return;
        }
        context.m_atmospherePositionEmitted = true;
        // The flag records that this stage needs the object-space position, which the input value
        // written below reads.
        context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Object)] = true;
        _registerScatteringInputs(context);
        declareLocalVariable(nullptr, "_orvane_atmoVirtualPos", context, Scatter::Float3, nullptr);
        CStringWriter matrix;
        emitInstanceDataAccess(context, matrix, Scatter::ObjToPlanet);
        CStringWriter position;
        m_instructions->writeStageInputValue(context, position, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Object, 0);
        text.write("_orvane_atmoVirtualPos = (");
        m_instructions->multiply(text, position.getString(), matrix.getString());
        text.write(").xyz;\n");
        emitAtmosphereCameraPosition(context, text);
    }

    // Finds the camera in planet space by sending the view-space origin (0, 0, 0, 1) through
    // _orvane_mmg_invwv and then through the planet matrix.
    void CMaterialCompiler::emitAtmosphereCameraPosition(SMaterialCompilerContext& context, CStringWriter& text)
    {
        emitMatrix(context, text, 2);
        CStringWriter matrix;
        emitInstanceDataAccess(context, matrix, Scatter::ObjToPlanet);
        CStringWriter origin;
        origin.printf("%s(0, 0, 0, 1)", m_instructions->float4TypeName());
        CStringWriter eye;
        m_instructions->multiply(eye, origin.getString(), "_orvane_mmg_invwv");
        // Unlike the other locals, this one is declared in the text itself, so a second call in
        // the same scope would declare it twice.
        text.printf("%s %s = ", m_instructions->float3TypeName(), "_orvane_atmoCamPos");
        m_instructions->multiply(text, eye.getString(), matrix.getString());
        text.write(".xyz;\n");
    }

    // Turns _orvane_objSpaceLightPos into a planet-space direction. It does not register the
    // planet matrix itself, so the scattering inputs have to be registered by an earlier step such
    // as the virtual position.
    void CMaterialCompiler::emitAtmosphereLightDirection(SMaterialCompilerContext& context, CStringWriter& text)
    {
        declareLocalVariable(nullptr, "_orvane_atmoLightDir", context, Scatter::Float3, nullptr);
        CStringWriter matrix;
        emitInstanceDataAccess(context, matrix, Scatter::ObjToPlanet);
        // Normalised after the transform, because a matrix with scale would change the length.
        text.write("_orvane_atmoLightDir = normalize(");
        m_instructions->transformDirection(text, "_orvane_objSpaceLightPos", matrix.getString());
        text.write(");\n");
    }

    // Declares one TOrvaneScatterParams local named by block, built from a position and an origin.
    // With inscattering false the text reads: TOrvaneScatterParams block =
    // generateExtinctionParameters(position, (origin).xyz, _orvane_atmoRadius); with true, another
    // function is called and the light direction is appended.
    void CMaterialCompiler::emitScatterParameters(SMaterialCompilerContext& context, CStringWriter& text, const char* block,
                                                  const char* position, const char* origin, bool inscattering)
    {
        if (!Scatter::inParameterSet(context))
        {
            return;
        }
        _registerScatteringInputs(context);
        text.printf("TOrvaneScatterParams %s = %s(", block,
                    inscattering ? "generateInscatteringParameters" : "generateExtinctionParameters");
        text.printf("%s, (", position);
        text.write(origin);
        // The radius is registered here and not in the write methods, although their text names it
        // too. They depend on a block having been emitted for the same stage.
        addGlobalParameter(context, Scatter::Radius, Scatter::Float4, static_cast<std::uint32_t>(context.m_stageMask), 0, 1, 0);
        text.write(").xyz, ");
        text.write(Scatter::Radius);
        if (inscattering)
        {
            text.write(", ");
            // The light direction must already have been assigned by emitAtmosphereLightDirection.
            text.write("_orvane_atmoLightDir");
        }
        text.write(");\n");
    }

    // Fills _orvane_extinction once per context, bringing the positions it needs with it. In
    // subsystem 0, for example, no parameter block is written and the local is set to float4(1, 1,
    // 1, 1).xyz, so multiplying by it changes nothing.
    void CMaterialCompiler::emitAtmosphereExtinction(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (context.m_extinctionEmitted)
        {
            return;
        }
        context.m_extinctionEmitted = true;
        emitAtmosphereVirtualPosition(context, text);
        emitScatterParameters(context, text, "_orvane_extinctionParams", "_orvane_atmoVirtualPos", "_orvane_atmoCamPos", false);
        declareLocalVariable(nullptr, "_orvane_extinction", context, Scatter::Float3, nullptr);
        text.printf("%s = ", "_orvane_extinction");
        writeExtinction(context, text, "_orvane_extinctionParams");
        text.write(".xyz;\n");
    }

    // Appends a bare expression with no semicolon. The fallback is a four-component one, so the
    // .xyz that emitAtmosphereExtinction adds is valid in both cases.
    void CMaterialCompiler::writeExtinction(SMaterialCompilerContext& context, CStringWriter& text, const char* block)
    {
        if (!Scatter::inExtinctionSet(context))
        {
            text.printf("%s(1, 1, 1, 1)", m_instructions->float4TypeName());
            return;
        }
        _registerScatteringInputs(context);
        const auto stages = static_cast<std::uint32_t>(context.m_stageMask);
        addGlobalParameter(context, Scatter::BetaR, Scatter::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::BetaMEx, Scatter::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::Params, Scatter::Float4, stages, 0, 1, 0);
        text.printf("extinction(%s, %s, %s, %s, %s.x, %s.y)", block, Scatter::Radius, Scatter::BetaR, Scatter::BetaMEx, Scatter::Params, Scatter::Params);
    }

    // Appends the light colour times the in-scattering found for the block. The neutral value is
    // zero and not one, because in-scattered light is added to a colour while extinction scales
    // it.
    void CMaterialCompiler::writeLightInscattering(SMaterialCompilerContext& context, CStringWriter& text, const char* block,
                                                   const char* lightColor)
    {
        if (!Scatter::inInscatteringSet(context))
        {
            text.printf("%s(0, 0, 0, 0)", m_instructions->float4TypeName());
            return;
        }
        _registerScatteringInputs(context);
        const auto stages = static_cast<std::uint32_t>(context.m_stageMask);
        addGlobalParameter(context, Scatter::BetaR, Scatter::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::BetaMEx, Scatter::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::Params, Scatter::Float4, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::InscatRes, Scatter::Float4, stages, 0, 1, 0);
        Scatter::addSceneTexture(*this, context, Scatter::InscattTable, Scatter::Texture3D);
        // The product has no brackets round it, so a swizzle added by the caller would bind to the
        // function call and not to the whole product.
        text.printf("%s.xyz * inscattering(%s, %s, %s, %s, %s.x, %s.y, %s.z, %s, ", lightColor, block, Scatter::Radius, Scatter::BetaR, Scatter::BetaMEx,
                    Scatter::Params, Scatter::Params, Scatter::Params, Scatter::InscatRes);
        m_instructions->writeTextureArguments(text, Scatter::InscattTable, nullptr);
        text.write(")");
    }

    // Passes its three expressions on unchanged as the leading arguments of skyInscattering. The
    // text does not name the BetaMEx parameter, so that one is not registered.
    void CMaterialCompiler::writeSkyInscattering(SMaterialCompilerContext& context, CStringWriter& text, const char* a1,
                                                 const char* a2, const char* a3)
    {
        if (!Scatter::inInscatteringSet(context))
        {
            text.printf("%s(0, 0, 0, 0)", m_instructions->float4TypeName());
            return;
        }
        _registerScatteringInputs(context);
        const auto stages = static_cast<std::uint32_t>(context.m_stageMask);
        addGlobalParameter(context, Scatter::BetaR, Scatter::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::Params, Scatter::Float4, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::InscatRes, Scatter::Float4, stages, 0, 1, 0);
        Scatter::addSceneTexture(*this, context, Scatter::InscattTable, Scatter::Texture3D);
        text.printf("skyInscattering(%s, %s, %s, %s, %s, %s.z, %s, ", a1, a2, a3, Scatter::Radius, Scatter::BetaR, Scatter::Params, Scatter::InscatRes);
        m_instructions->writeTextureArguments(text, Scatter::InscattTable, nullptr);
        text.write(")");
    }

    // Calls skyInscattering with one leading argument where writeSkyInscattering gives three, so
    // the shader include has to offer both forms. The result is scaled by the light colour.
    void CMaterialCompiler::writeLightSkyInscattering(SMaterialCompilerContext& context, CStringWriter& text, const char* a1,
                                                      const char* lightColor)
    {
        if (!Scatter::inInscatteringSet(context))
        {
            text.printf("%s(0, 0, 0, 0)", m_instructions->float4TypeName());
            return;
        }
        _registerScatteringInputs(context);
        const auto stages = static_cast<std::uint32_t>(context.m_stageMask);
        addGlobalParameter(context, Scatter::BetaR, Scatter::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::Params, Scatter::Float4, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::InscatRes, Scatter::Float4, stages, 0, 1, 0);
        Scatter::addSceneTexture(*this, context, Scatter::InscattTable, Scatter::Texture3D);
        text.printf("%s.xyz * skyInscattering(%s, %s, %s, %s.z, %s, ", lightColor, a1, Scatter::Radius, Scatter::BetaR, Scatter::Params, Scatter::InscatRes);
        m_instructions->writeTextureArguments(text, Scatter::InscattTable, nullptr);
        text.write(")");
    }

    // The expression yields a structure, not a vector: emitLightScattering stores it and reads its
    // inscatt member. There is no neutral constant here, and outside subsystems 3, 5 and 7 nothing
    // is appended, so a caller needs one of those for a complete statement.
    void CMaterialCompiler::writeScattering(SMaterialCompilerContext& context, CStringWriter& text, const char* block)
    {
        if (!Scatter::inInscatteringSet(context))
        {
            return;
        }
        _registerScatteringInputs(context);
        const auto stages = static_cast<std::uint32_t>(context.m_stageMask);
        addGlobalParameter(context, Scatter::BetaR, Scatter::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::BetaMEx, Scatter::Float3, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::Params, Scatter::Float4, stages, 0, 1, 0);
        addGlobalParameter(context, Scatter::InscatRes, Scatter::Float4, stages, 0, 1, 0);
        Scatter::addSceneTexture(*this, context, Scatter::InscattTable, Scatter::Texture3D);
        text.printf("scattering(%s, %s, %s, %s, %s.x, %s.y, %s.z, %s, ", block, Scatter::Radius, Scatter::BetaR, Scatter::BetaMEx, Scatter::Params, Scatter::Params, Scatter::Params,
                    Scatter::InscatRes);
        m_instructions->writeTextureArguments(text, Scatter::InscattTable, nullptr);
        text.write(")");
    }

    // Looks up the two-dimensional transmittance table for the block. Subsystem 7 gets the
    // constant one here, even though it may use the same table through writeSunColor.
    void CMaterialCompiler::writeTransmittance(SMaterialCompilerContext& context, CStringWriter& text, const char* block)
    {
        if (!Scatter::inExtinctionSet(context))
        {
            text.printf("%s(1, 1, 1, 1)", m_instructions->float4TypeName());
            return;
        }
        _registerScatteringInputs(context);
        Scatter::addSceneTexture(*this, context, Scatter::TransmittanceTable, Scatter::Texture2D);
        text.printf("transmittance(%s, %s, ", block, Scatter::Radius);
        m_instructions->writeTextureArguments(text, Scatter::TransmittanceTable, nullptr);
        text.write(")");
    }

    // Outside the in-scattering set the result is zero, so the term drops out of a sum. The block
    // has to be declared before the text that uses this expression.
    void CMaterialCompiler::writeIrradiance(SMaterialCompilerContext& context, CStringWriter& text, const char* block)
    {
        if (!Scatter::inInscatteringSet(context))
        {
            text.printf("%s(0, 0, 0, 0)", m_instructions->float4TypeName());
            return;
        }
        _registerScatteringInputs(context);
        addGlobalParameter(context, Scatter::Params, Scatter::Float4, static_cast<std::uint32_t>(context.m_stageMask), 0, 1, 0);
        Scatter::addSceneTexture(*this, context, Scatter::IrradianceTable, Scatter::Texture2D);
        text.printf("irradiance(%s, %s, ", block, Scatter::Radius);
        m_instructions->writeTextureArguments(text, Scatter::IrradianceTable, nullptr);
        text.write(")");
    }

    // The sun colour comes from the transmittance table but follows the in-scattering set, so
    // subsystem 7 gets a real value and subsystems 1 and 6 get zero.
    void CMaterialCompiler::writeSunColor(SMaterialCompilerContext& context, CStringWriter& text, const char* block,
                                          const char* lightColor)
    {
        if (!Scatter::inInscatteringSet(context))
        {
            text.printf("%s(0, 0, 0, 0)", m_instructions->float4TypeName());
            return;
        }
        _registerScatteringInputs(context);
        Scatter::addSceneTexture(*this, context, Scatter::TransmittanceTable, Scatter::Texture2D);
        text.printf("%s.xyz * sunColor(%s, %s, ", lightColor, block, Scatter::Radius);
        m_instructions->writeTextureArguments(text, Scatter::TransmittanceTable, nullptr);
        text.write(")");
    }

    // Runs the light steps in the order their text depends on: object-space light, planet-space
    // direction, light position, then both blocks. It expects _orvane_atmoVirtualPos and
    // _orvane_atmoCamPos to be assigned already, and _orvane_atmoLightPos to be declared by the
    // caller.
    void CMaterialCompiler::emitLightScatterParameters(SMaterialCompilerContext& context, CStringWriter& text, int lightType)
    {
        emitObjectSpaceLightPosition(context, text, "_orvane_lightDir", lightType);
        emitAtmosphereLightDirection(context, text);
        text.printf("%s = %s + %s * %s.y;\n", "_orvane_atmoLightPos", "_orvane_atmoVirtualPos", "_orvane_atmoLightDir", Scatter::Radius);
        // The two blocks share their position and differ in origin: the ground block starts from
        // the light, the ray block from the camera.
        emitScatterParameters(context, text, "_orvane_groundScattParams", "_orvane_atmoVirtualPos", "_orvane_atmoLightPos", true);
        emitScatterParameters(context, text, "_orvane_rayScattParams", "_orvane_atmoVirtualPos", "_orvane_atmoCamPos", true);
    }

    // Sets the transmittance, irradiance and in-scattering locals for one light. Light types 1 and
    // 4 get the real lookups; other types get values that leave the lighting unchanged, so later
    // text can use the same locals for each light type.
    void CMaterialCompiler::emitLightScattering(SMaterialCompilerContext& context, CStringWriter& text, int lightType)
    {
        // Missing settings count as no light probe pass. In a probe pass the irradiance local is
        // neither declared nor assigned, so later text must not read it.
        const bool withIrradiance = context.m_settings == nullptr || context.m_settings->m_lightProbePass == 0;
        declareLocalVariable(nullptr, "_orvane_transmittance", context, Scatter::Float3, nullptr);
        if (withIrradiance)
        {
            declareLocalVariable(nullptr, "_orvane_irradiance", context, Scatter::Float3, nullptr);
        }
        declareLocalVariable(nullptr, "_orvane_inscattering", context, Scatter::Float3, nullptr);
        declareLocalVariable(nullptr, "_orvane_atmoLightPos", context, Scatter::Float3, nullptr);

        const char* float3Name = m_instructions->float3TypeName();
        if (lightType != 1 && lightType != 4)
        {
            // The light direction is otherwise declared by the scatter parameters this branch skips.
            declareLocalVariable(nullptr, "_orvane_atmoLightDir", context, Scatter::Float3, nullptr);
            // One for the factor and zero for the added terms: light * 1 + 0 stays what it was.
            text.printf("%s = %s(1, 1, 1);\n", "_orvane_transmittance", float3Name);
            if (withIrradiance)
            {
                text.printf("%s = %s(0, 0, 0);\n", "_orvane_irradiance", float3Name);
            }
            text.printf("%s = %s(0, 0, 0);\n", "_orvane_inscattering", float3Name);
            text.printf("%s = %s(0, 0, 0);\n", "_orvane_atmoLightDir", float3Name);
            return;
        }

        emitLightScatterParameters(context, text, lightType);
        text.printf("%s = ", "_orvane_transmittance");
        // The ground block is used because this value concerns light on its way to the surface;
        // the ray block serves the view path from the camera further down.
        writeTransmittance(context, text, "_orvane_groundScattParams");
        text.write(".xyz;\n");

        CStringWriter planetMatrix;
        emitInstanceDataAccess(context, planetMatrix, Scatter::ObjToPlanet);
        emitMatrix(context, text, 2);
        text.printf("%s _ambRayDir = ", float3Name);
        m_instructions->transformDirection(text, "_orvane_normal", "_orvane_mmg_invwv");
        text.write(";\n");
        text.write("_ambRayDir = (");
        m_instructions->transformDirection(text, "_ambRayDir", planetMatrix.getString());
        text.write(").xyz;\n");

        if (withIrradiance)
        {
            text.printf("%s = ", "_orvane_irradiance");
            writeIrradiance(context, text, "_orvane_groundScattParams");
            text.write(".xyz;\n");
        }
        // The lookup is stored in a local first, and the in-scattering is then read from that
        // structure.
        text.write("TOrvaneScatterResult _orvane_extIns = ");
        writeScattering(context, text, "_orvane_rayScattParams");
        text.write(";\n");
        text.printf("%s = _orvane_extIns.inscatt;\n", "_orvane_inscattering");

        // Type 4 takes the atmosphere lookups but not the volumetric factor. The factor scales the
        // in-scattering alone and leaves transmittance and irradiance as they are.
        if (lightType == 1)
        {
            emitVolumetricLight(context, text);
            text.printf("%s *= %s;\n", "_orvane_inscattering", "_orvane_volscatt_factor");
        }
    }

    // Samples _orvane_volLight_tex at the pixel's place on the screen and keeps the x component as
    // _orvane_volscatt_factor.
    void CMaterialCompiler::emitVolumetricLight(SMaterialCompilerContext& context, CStringWriter& text)
    {
        declareLocalVariable(nullptr, "_orvane_volscatt_factor", context, Scatter::Float, nullptr);
        Scatter::addSceneTexture(*this, context, "_orvane_volLight_tex", Scatter::Texture2D);
        context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Projection)] = true;
        CStringWriter position;
        m_instructions->writeStageInputValue(context, position, TMaterialBuiltinValue::Position,
                                             TMaterialSpaceCoord::Projection, 0);
        // This pointer borrows the writer's text, so position must stay alive and unwritten until
        // the coordinate below has been built.
        const char* p = position.getString();
        CStringWriter screen;
        // Divides by w and maps -1..1 to 0..1, with y negated because texture rows run downwards.
        // A projected position with x = 1, y = 1 and w = 2 gives (0.5, -0.5) and then the
        // coordinate (0.75, 0.25).
        screen.printf("((%s(%s.x, -%s.y) / %s.w) * 0.5 + 0.5)", m_instructions->float2TypeName(), p, p, p);
        text.printf("%s = ", "_orvane_volscatt_factor");
        // The level is given explicitly as 0, so the sample does not depend on screen-space
        // derivatives.
        m_instructions->sampleTextureLevel(text, "_orvane_volLight_tex", screen.getString(), "0");
        text.write(".x;\n");
    }
} // namespace Orvane::Engine
