// The terrain side of the planet programs: the per-patch constants, textures and vertex inputs, the geomorph
// of the vertex stage and the pixel prologue that rebuilds the ground's normal, slope, altitude, biome and
// layer weights from the patch's textures.

#include "IPlanet/Materials/CPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"
#include "IPlanet/Materials/PlanetTerrainStage.h"

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace PlanetTerrainStage
    {
        constexpr auto Float4 = static_cast<std::uint32_t>(TShaderConstantType::Float4);
        constexpr auto Float3 = static_cast<std::uint32_t>(TShaderConstantType::Float3);
        // Stage values are bits of a mask and can be combined: 3 means both vertex and pixel
        // stage.
        constexpr std::uint32_t VertexStage = 1;
        constexpr std::uint32_t PixelStage = 2;
        constexpr int Texture2D = 1;
        // In declareTerrainTextures the layer table and the noise texture use the global scope,
        // while the height, parent height and biome maps use the user scope.
        constexpr int GlobalScope = 1;
        constexpr int UserScope = 4;

        // Whether the vertex stage hands a morphed heightmap coordinate on: never in the shadow passes, nor
        // in the forward emissive passes.
        bool morphsCoordinates(const SMaterialCompilerContext& context)
        {
            const int s = context.m_subsystem;
            if (context.m_runtime == 1)
            {
                // Leaves subsystems 2 to 7 under this runtime.
                return s != 0 && s != 1 && s != 8 && s != 9;
            }
            // Here 0 and 1 morph as well, so the same subsystem number can give different answers
            // under the two runtimes. A runtime other than 1 or 2 gives false.
            return context.m_runtime == 2 && s != 8 && s != 9;
        }

        // The interface entry of a texture-coordinate set, null when the set is not in it.
        const CShaderStageUVMapper::SEntry* entryOf(const SMaterialCompilerContext& context, int set)
        {
            // Used entries are taken to be packed from the front, so the first unused one ends the
            // search.
            for (int i = 0; i < CShaderStageUVMapper::EntryCount && context.m_uvMapper.isUsed(i); ++i)
            {
                // Sets are counted from 0 but stored from 1: set 2 is looked up as number 3.
                if (context.m_uvMapper[i].m_uvNumber == set + 1)
                {
                    return &context.m_uvMapper[i];
                }
            }
            return nullptr;
        }

        // Clears the vertex bit and checks whether anything is left: mask 1 gives 0 and false,
        // mask 3 gives 2 and true. A set that is not in the interface also gives false.
        bool readBeyondVertexStage(const SMaterialCompilerContext& context, int set)
        {
            const CShaderStageUVMapper::SEntry* entry = entryOf(context, set);
            return entry != nullptr && (entry->m_stageMask & ~VertexStage) != 0;
        }

        // The morphed heightmap coordinate and the morph factor, into the outputs a later stage reads.
        void writeMorphOutputs(CMaterialCompilerInstructions& language, SMaterialCompilerContext& context, CStringWriter& text)
        {
            // The same condition decides in emitVertexDisplacement whether vertexUV is declared.
            // The two must agree, or the shader would name a variable that does not exist.
            if (!morphsCoordinates(context))
            {
                return;
            }
            if (readBeyondVertexStage(context, 0))
            {
                language.writeStageOutputValue(context, text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object, 0);
                // Only zw is replaced; this is the half of set 0 from which the pixel prologue
                // takes its patch coordinates.
                text.write(".zw = vertexUV;\n");
            }
            if (readBeyondVertexStage(context, 2))
            {
                language.writeStageOutputValue(context, text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object, 2);
                // Set 2 changes meaning between stages: on the way in its xy holds the
                // coordinate's morph offset, on the way out its x holds the morph factor that
                // emitTerrainPrologue reads.
                text.write(".x = morph;\n");
            }
        }

        // Registers what the morph code reads. The stage mask applies to the coordinate sets
        // alone; the constants have fixed stages, the parent offset being the one for the pixel
        // stage.
        void declareTerrainInputs(CMaterialCompiler& compiler, SMaterialCompilerContext& context, std::uint32_t uvStageMask)
        {
            compiler.addPerObjectParameter(context, "_orvane_terrainMapData", Float4, VertexStage, 0, 1, 0);
            compiler.addPerObjectParameter(context, "_orvane_terrainCamMapPos", Float3, VertexStage, 0, 1, 0);
            compiler.addPerObjectParameter(context, "_orvane_terrainMorph", Float4, VertexStage, 0, 1, 0);
            compiler.addPerObjectParameter(context, "_orvane_terrainTexParentOffset", Float4, PixelStage, 0, 1, 0);
            // The sizes match what the vertex code reads: four components for set 0, whose zw is
            // the heightmap coordinate, three for the position offset in set 1 and two for the
            // coordinate offset in set 2.
            context.m_uvMapper.addUV(1, 4, uvStageMask);
            context.m_uvMapper.addUV(2, 3, uvStageMask);
            context.m_uvMapper.addUV(3, 2, uvStageMask);
        }

        // Emits the locals mapSize, mapPos, dist and morph, so it can be written only once per
        // shader scope, and before any line that uses morph.
        void writeMorphFactor(CMaterialCompilerInstructions& language, CStringWriter& text, const char* uv0)
        {
            const char* float3 = language.float3TypeName();
            text.printf("%s mapSize = %s(_orvane_terrainMapData.w, 0.0, _orvane_terrainMapData.w);\n", float3, float3);
            // Maps the coordinate from 0..1 to centre minus size up to centre plus size on x and
            // z. With centre x 100 and size 50, u = 0 gives 50, 0.5 gives 100 and 1 gives 150. The
            // y stays that of the constant, so the distance ignores the vertex's own height.
            text.printf("%s mapPos = _orvane_terrainMapData.xyz - mapSize + 2.0 * mapSize * %s(", float3, float3);
            text.printf("%s.z, 0, %s.w);\n", uv0, uv0);
            text.write("float dist = length(_orvane_terrainCamMapPos.xyz - mapPos);\n");
            // Zero near the camera, one far away. With z = 2 and w = 0.01, a distance of 100 gives
            // 0, 150 gives 0.5, and 200 or more gives 1.
            text.write("float morph  = 1.0 - clamp(_orvane_terrainMorph.z - dist * _orvane_terrainMorph.w, 0.0, 1.0);\n");
        }
    } // namespace PlanetTerrainStage

    void CPlanetMaterialCompiler::registerBuiltinParameters(SMaterialCompilerContext& context)
    {
        CStandardMaterialCompiler::registerBuiltinParameters(context);
        declareTerrainVertexInputs(context);
    }

    void CPlanetMaterialCompiler::declareTerrainVertexInputs(SMaterialCompilerContext& context)
    {
        PlanetTerrainStage::declareTerrainInputs(*this, context, PlanetTerrainStage::VertexStage);
    }

    // Calls the base registration directly and adds the vertex inputs at the end, so it covers all
    // that registerBuiltinParameters declares, with the textures in between.
    void CPlanetMaterialCompiler::declareTerrainTextures(SMaterialCompilerContext& context, const CPlanetLayeredMaterial& material)
    {
        using namespace PlanetTerrainStage;
        CStandardMaterialCompiler::registerBuiltinParameters(context);
        const int s = context.m_subsystem;
        bool samples = false;
        if (context.m_runtime == 1)
        {
            // Subsystems 0 and 1 need the ground textures only when the emissive layer mode is 2;
            // 2 to 5 take them regardless.
            samples = (s >= 2 && s <= 5) || ((s == 0 || s == 1) && _getEmissiveLayerMode(context, material) == 2);
        }
        else if (context.m_runtime == 2)
        {
            samples = s == 0;
        }
        // The five textures are declared as a group, the biome map too when the material has no
        // biome link and the prologue never samples it.
        if (samples)
        {
            const struct
            {
                const char* name;
                int scope;
            } textures[] = {{"_orvane_layerTable", GlobalScope},
                            {"_orvane_heightMap", UserScope},
                            {"_orvane_heightMapParent", UserScope},
                            {"_orvane_fractalNoiseTex", GlobalScope},
                            {"_orvane_biomeMap", UserScope}};
            for (const auto& texture : textures)
            {
                addTexture(context, "", texture.name, Texture2D, texture.scope, static_cast<int>(PixelStage), 1, -1, -1);
            }
        }
        declareTerrainVertexInputs(context);
    }

    // Writes the morphed position, and the morphed coordinate where the pass hands it on, then
    // returns the name of the position variable. The morph, vertexUV and vertexPos locals stay in
    // the vertex body for the code emitted after it.
    const char* CPlanetMaterialCompiler::emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CMaterialCompilerInstructions& language = *getInstructions();
        const char* float2 = language.float2TypeName();
        const char* float3 = language.float3TypeName();
        // Returns a copy of the access expression, because the writer holding the text ends with
        // the lambda.
        auto input = [&](TMaterialBuiltinValue value, std::uint32_t index) {
            CStringWriter access;
            language.writeStageInputValue(context, access, value, TMaterialSpaceCoord::Object, index);
            return CString(access.getString());
        };
        const CString uv0 = input(TMaterialBuiltinValue::TexCoord, 0);
        const CString uv1 = input(TMaterialBuiltinValue::TexCoord, 1);
        const CString position = input(TMaterialBuiltinValue::Position, 0);

        PlanetTerrainStage::writeMorphFactor(language, text, uv0.getBuffer());
        text.printf("%s vertexPos = %s.xyz;\n", float3, position.getBuffer());
        // Set 1 carries the full offset to the morphed position: a factor of 0 leaves the vertex
        // in place, 0.5 moves it halfway and 1 all the way.
        text.printf("vertexPos = vertexPos + %s.xyz * morph;\n", uv1.getBuffer());
        if (PlanetTerrainStage::morphsCoordinates(context))
        {
            const CString uv2 = input(TMaterialBuiltinValue::TexCoord, 2);
            text.printf("%s vertexUV = %s(%s.z, %s.w);\n", float2, float2, uv0.getBuffer(), uv0.getBuffer());
            text.printf("vertexUV = vertexUV + %s.xy * morph;\n", uv2.getBuffer());
        }
        return "vertexPos";
    }

    // This hook and the deferred one below test opposite runtimes, so at most one of them writes
    // the outputs for a given context. Both rely on the locals of emitVertexDisplacement being in
    // the same body.
    void CPlanetMaterialCompiler::emitVertexBodyExtra(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (context.m_runtime == 1)
        {
            PlanetTerrainStage::writeMorphOutputs(*getInstructions(), context, text);
        }
    }

    void CPlanetMaterialCompiler::emitDeferredVertexBodyExtra(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (context.m_runtime == 2)
        {
            PlanetTerrainStage::writeMorphOutputs(*getInstructions(), context, text);
        }
    }

    // Emits pixel code in dependency order: height sample, biome, parent blend, normal, slope and
    // altitude, detail, then layer weights. It expects the vertex stage to have put the morphed
    // coordinate in set 0's zw and the morph factor in set 2's x. The _orvane_ locals it declares
    // are left in scope for the code that follows.
    void CPlanetMaterialCompiler::emitTerrainPrologue(SMaterialCompilerContext& context, const CPlanetLayeredMaterial& material,
                                                      CStringWriter& text)
    {
        using namespace PlanetTerrainStage;
        CMaterialCompilerInstructions& language = *getInstructions();
        const char* float2 = language.float2TypeName();
        const char* float3 = language.float3TypeName();
        const char* float4 = language.float4TypeName();
        // The constants are registered for whichever stages the context is compiling, not for a
        // fixed pixel mask.
        const auto stage = static_cast<std::uint32_t>(context.m_stageMask);
        const SPlanetMaterialSettings& settings = material.m_settings;
        auto texCoord = [&](std::uint32_t index) {
            CStringWriter access;
            language.writeStageInputValue(context, access, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object, index);
            return CString(access.getString());
        };
        const CString uv0 = texCoord(0);
        const CString uv2 = texCoord(2);
        // Points into uv0, which therefore has to live and stay unchanged to the end of the
        // method.
        const char* in0 = uv0.getBuffer();
        const char* heightVec = "_orvane_heightVec";
        const char* normal = "_orvane_patchNormal";
        const char* slope = "_orvane_slope";
        const char* altitude = "_orvane_altitude";
        const char* biome = "_orvane_biome";

        // 1, 2: this patch's height and normal.
        addPerObjectParameter(context, "_orvane_terrainTextureSize", Float4, stage, 0, 1, 0);
        text.printf("%s heightmapUV = %s.zw * _orvane_terrainTextureSize.y + %s(_orvane_terrainTextureSize.z, "
                    "_orvane_terrainTextureSize.z);\n",
                    float2, in0, float2);
        text.printf("%s %s = ", float4, heightVec);
        language.sampleTextureLevel(text, "_orvane_heightMap", "heightmapUV", "0");
        text.write(";\n");
        // 3: the biome, quantised to the four bands of the layer table.
        if (material.getBiomeLink() != nullptr)
        {
            // Registered only on this branch, so a material without a biome link does not carry
            // the constant.
            addPerObjectParameter(context, "_orvane_surfUV", Float4, stage, 0, 1, 0);
            text.printf("%s biomeMapUV = %s.zw * _orvane_surfUV.xy + _orvane_surfUV.zw;\n", float2, in0);
            text.printf("%s %s = ", float4, biome);
            language.sampleTextureLevel(text, "_orvane_biomeMap", "biomeMapUV", "0");
            text.write(";\n");
            // The factor stays just under 4 so that 1.0 falls in the last band: 1.0 becomes
            // 3.9999, then 3, then 0.75, where a plain 4 would give 1.0 and run off the table. A
            // value of 0.6 becomes 2.4, then 2, then 0.5.
            text.printf("%s.x = floor(clamp(%s.x, 0.0, 1.0) * 3.9999) * 0.25;\n", biome, biome);
        }
        else
        {
            // The variable is declared here too because the layer table lookup reads its x; 0
            // selects the first band.
            text.printf("%s %s = %s(0, 0, 0, 1);\n", float4, biome, float4);
        }
        // 4, 5: toward the parent's height and normal by the morph factor.
        text.printf("%s heightmapParentUV = %s.zw * _orvane_terrainTexParentOffset.zw + _orvane_terrainTexParentOffset.xy;\n",
                    float2, in0);
        // The line before moves the patch coordinate into the part of the parent it covers: scale
        // 0.5 and offset 0.5 turn 0..1 into 0.5..1. Then the same size scale and offset as for the
        // patch's own map apply.
        text.printf("heightmapParentUV = heightmapParentUV *  _orvane_terrainTextureSize.y + %s(_orvane_terrainTextureSize.z, "
                    "_orvane_terrainTextureSize.z);\n",
                    float2);
        // A linear blend written as an addition: own 0.2, parent 0.6 and factor 0.5 give 0.2 + 0.4
        // * 0.5 = 0.4. It uses the factor that moved the vertices, so shading changes in step with
        // the geometry.
        text.printf("%s += (", heightVec);
        language.sampleTexture(text, "_orvane_heightMapParent", "heightmapParentUV", nullptr);
        text.printf(" - %s) * %s.x;\n", heightVec, uv2.getBuffer());
        // 6 to 9: the patch normal, slope and altitude.
        text.printf("%s %s = %s(%s.x * 2.0 - 1.0, %s.y * 2.0 - 1.0, 0.0);\n", float3, normal, float3, heightVec, heightVec);
        // A steep normal stored in 8 bits can round just past the unit circle: it is horizontal, not a NaN.
        text.printf("%s.z = sqrt(max(1.0 - %s.x * %s.x - %s.y * %s.y, 0.0));\n", normal, normal, normal, normal, normal);
        // Despite the name, the value is 1 on flat ground and falls to 0 on a vertical face, for a
        // positive power. A normal z of 0.5 with power 2 gives 0.25.
        text.printf("float %s = pow(max(%s.z, 0.0), %f);\n", slope, normal, static_cast<double>(settings.m_slopePower));
        // The length is already 1 unless z was clamped to 0 above; then x and y alone are longer
        // than 1 and are scaled back.
        text.printf("%s = normalize(%s);\n", normal, normal);
        // The height is split over two channels, w adding steps 255 times finer: z = 0.5 and w =
        // 0.5 give about 0.50196. The sum is linear, so blending the channels separately with the
        // parent's equals blending the two altitudes.
        text.printf("float %s = %s.z + %s.w / 255.0;\n", altitude, heightVec, heightVec);
        // 10: fractal detail. The blend factor below reads the noise coordinates either way.
        if (settings.m_fractalDetail)
        {
            addPerObjectParameter(context, "_orvane_fractalScaleOffset", Float4, stage, 0, 1, 0);
            text.printf("%s _orvane_fractaluvs = %s.zw * _orvane_fractalScaleOffset.xy + _orvane_fractalScaleOffset.zw;\n", float2,
                        in0);
            const int octaves = settings.m_fractalOctaves;
            if (octaves > 0)
            {
                // The octaves are unrolled into one sum with equal weights; only the sampling
                // frequency changes. A lacunarity of 2 gives frequencies 1, 2, 4 and so on.
                text.write("float _orvane_noise = (");
                float frequency = 1.0f;
                for (int octave = 0; octave < octaves; ++octave)
                {
                    CString coordinates;
                    coordinates.format("_orvane_fractaluvs * %f", static_cast<double>(frequency));
                    language.sampleTexture(text, "_orvane_fractalNoiseTex", coordinates.getBuffer(), nullptr);
                    text.write(octave + 1 < octaves ? ".x +\n" : ".x");
                    frequency *= settings.m_fractalLacunarity;
                }
                // Brings the sum to -1..1 for samples in 0..1: with 4 octaves the sum is 0..4, the
                // factor 0.5 makes it 0..2, and the subtraction centres it. Noise can thus lower
                // slope and altitude as well as raise them.
                text.printf(") * %f - 1.0;\n", 2.0 / octaves);
            }
            else
            {
                // No octave to sum: no detail rather than a division by zero.
                text.write("float _orvane_noise = 0.0;\n");
            }
            text.printf("%s += _orvane_noise * %f;\n", slope, static_cast<double>(settings.m_fractalSlopeStrength));
            text.printf("%s += _orvane_noise * %f", altitude, static_cast<double>(settings.m_fractalAltitudeStrength));
            // Fades the detail out around sea level so that noise hardly moves the shoreline: at
            // altitude 0.52 with sea level 0.5 only 0.02 of the strength is left. The altitude
            // read here is still the one before the addition.
            text.printf(" * clamp(abs(%s - %f), 0.0, 1.0);\n", altitude, static_cast<double>(settings.m_seaLevel));
        }
        else
        {
            // Without detail the blend factor samples at the plain patch coordinate.
            text.printf("%s _orvane_fractaluvs = %s.zw;\n", float2, in0);
        }
        // 11.
        text.printf("%s = clamp(%s, 0.0, 1.0);\n", slope, slope);
        // Clamped after the detail is added, since noise can push either value out of range and
        // the table lookup below would then land in a neighbouring block or band.
        text.printf("%s = clamp(%s, 0.0, 1.0);\n", altitude, altitude);
        // 12: the blend between the two weight sets.
        text.write("float lerpFactor = (");
        // Each piece closes the parenthesis of the sample before it and, except for the last,
        // opens the next one, so the three samples form a single statement.
        const char* const joins[3] = {").x * %f + (\n", ").x * %f + (\n", ").x * %f;\n"};
        for (int i = 0; i < 3; ++i)
        {
            CString coordinates;
            coordinates.format("_orvane_fractaluvs * %f", static_cast<double>(settings.m_blendFrequencies[i]));
            language.sampleTexture(text, "_orvane_fractalNoiseTex", coordinates.getBuffer(), nullptr);
            text.printf(joins[i], static_cast<double>(settings.m_blendWeights[i]));
        }
        // The weights are material settings and may add up to more than 1, which would extrapolate
        // the blend below.
        text.write("lerpFactor = clamp(lerpFactor, 0.0, 1.0);\n");
        // 13: the weights of each group of four layers, in both halves of the layer table.
        static const char* const blocks[4][2] = {{"0.0", "0.5"}, {"0.125", "0.625"}, {"0.25", "0.75"}, {"0.375", "0.875"}};
        const std::uint32_t layers = material.getLayerTable().getLayerSlotCount();
        // Group 0 is written even for an empty table, so _orvane_weights0 exists in any case. Five
        // layers give groups 0 and 1, eight still give two, and the limit is four groups or 16
        // layers.
        for (std::uint32_t group = 0; group < 4 && (group == 0 || layers > group * 4); ++group)
        {
            CString coordinates[2];
            for (int half = 0; half < 2; ++half)
            {
                CString format;
                // Formatted in two passes: the first inserts the block offset as text and turns
                // each doubled percent sign into a single one, the second fills in names and
                // numbers. The argument order below has to follow the placeholders that remain.
                format.format("%%s(%%s * %%f + %%f + %s, %%s * %%f + %%s.x)", blocks[group][half]);
                // Slope 0..1 covers 1/1024 to 127/1024, inside a block 128/1024 wide, so a lookup
                // stays clear of the next group's block. Altitude covers 255/1024 of a band that
                // is 256/1024 high, and biome.x picks the band: 0.5 gives rows 0.5 to about 0.749.
                coordinates[half].format(format.getBuffer(), float2, slope, 126.0 / 1024.0, 1.0 / 1024.0, altitude,
                                         255.0 / 1024.0, biome);
            }
            // A lerpFactor of 0 takes the weights from the left half of the table and 1 those from
            // the right half, 0.5 further along.
            text.printf("%s _orvane_weights%u = %s(", float4, group, language.lerpFunctionName());
            language.sampleTextureLevel(text, "_orvane_layerTable", coordinates[0].getBuffer(), "0");
            text.write(", ");
            language.sampleTextureLevel(text, "_orvane_layerTable", coordinates[1].getBuffer(), "0");
            text.write(", lerpFactor);\n");
        }
    }
} // namespace Orvane::Engine
