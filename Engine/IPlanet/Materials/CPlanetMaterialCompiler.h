#pragma once

#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CCompiledPlanetLayeredMaterial;
    class CCompiledPlanetProceduralMaterial;
    class CMaterialNode;
    class CMaterialNodeLink;
    class CMaterialTarget;
    class CMemoryStream;
    class CPlanetHeightGenerator;
    class CPlanetLayeredMaterial;
    class CPlanetProceduralMaterial;
    class CRenderMaterial;
    class CShaderTechnique;
    class CStringWriter;
    struct SMaterialNodeParameter;

    // Precision of the noise functions in generated shader text.
    enum class TNoisePrecision : std::int32_t
    {
        Float = 0,
        EmulatedDouble = 1,
        Double = 2,
    };

    // The material compiler of planet materials: shader text with the precision the device carries, and
    // the height graph as a bytecode program the CPU runs.
    class CPlanetMaterialCompiler : public CStandardMaterialCompiler
    {
    public:
        CPlanetMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions);

        // Forward passes never compile subsystems 4 and 5; otherwise the base table.
        bool isSubsystemSupported(int runtime, std::uint32_t lightingModel, std::uint32_t subsystem) const override;

        // Names the node compiler's noise functions after the precision, lowering it to what the device
        // and the shader model carry.
        void selectNoiseFunctions(std::uint32_t shaderModel);

        // The height graph behind the link as a program; null when nothing was emitted. Type errors are
        // recorded on the context, structural ones throw.
        CRefPtr<CPlanetHeightGenerator> compileHeightGenerator(SMaterialCompilerContext& context, CMaterialNodeLink* heightLink);

        // Compiled materials of this compiler are compiled layered planet materials, their targets planet targets.
        CRefPtr<CCompiledMaterial> createCompiledMaterial(CNameTag name) override;
        CRefPtr<CCompiledMaterialTarget> createCompiledTarget(int shaderModel, CMaterialTarget* target,
                                                              const SMaterialSettings& settings) override;

        // A new layered material; the object registered under the empty name when it is one, none when
        // that object is of another kind.
        CRefPtr<CPlanetLayeredMaterial> createLayeredMaterial(bool cpuOnly);

        // 0 when no layer's target (for the context's shader model or the nearest lower one) links its
        // Emissive input; otherwise 1 for a table of one layer slot, 2 for more. Empty slots are skipped.
        int _getEmissiveLayerMode(const SMaterialCompilerContext& context, const CPlanetLayeredMaterial& material) const;

        // The planet's position variables: "planetPosWorld" in the compiler's precision and "planetPosMap";
        // the terrain prologue's variables are accepted without text.
        bool writeVariableParameter(SMaterialCompilerContext& context, const CNameTag& name, CStringWriter& text) override;
        // In emulated-double precision a noise's position and offset are written as emulated-double arithmetic.
        void compileNoiseInput(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& statements,
                               CMaterialNode* node, std::uint32_t index, int swizzleCount) override;
        void combineNoiseOffset(SMaterialCompilerContext& context, CStringWriter& text, const char* position,
                                const char* offset) override;

        // The emulated-double form of a node, in parentheses; returns its output type (None when it has none).
        TMaterialValueType emitEmulatedNode(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& preText,
                                            CMaterialNode* node, TMaterialValueType valueType);
        void emitEmulatedUnary(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& preText, CMaterialNode* node);
        void emitEmulatedBinary(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& preText, CMaterialNode* node);

        // The GPU generation passes of a layered material; they throw when a shader does not compile.
        CRefPtr<CShaderTechnique> compileHeightTechnique(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material,
                                                         CNameTag name);
        CRefPtr<CShaderTechnique> compileNormalMapTechnique(SMaterialCompilerContext& context, CNameTag name);
        CRefPtr<CShaderTechnique> compileBiomeTechnique(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material,
                                                        CNameTag name);
        // The noise library of the precision in use (emulated or true doubles), when the pass calls noise.
        void registerNoisePrecisionLibrary(SMaterialCompilerContext& context);
        // A float4 local of that name holding the link's value (zero without a source).
        void emitGraphValue(SMaterialCompilerContext& context, CStringWriter& text, CMaterialNodeLink* link, const char* name);

        // Terrain vertex stage. The terrain constants of the vertex stage and the three texture-coordinate
        // inputs of the patch vertex (uv0 face and patch coordinates, uv1 morph position delta, uv2 morph
        // coordinate delta), each widened or added in the vertex stage.
        void registerBuiltinParameters(SMaterialCompilerContext& context) override;
        virtual void declareTerrainVertexInputs(SMaterialCompilerContext& context);
        // The base parameters, the five terrain textures where the subsystem samples them, the vertex inputs.
        virtual void declareTerrainTextures(SMaterialCompilerContext& context, const CPlanetLayeredMaterial& material);
        // The geomorph of the position (and, where the pixel stage reads it, of the heightmap coordinate);
        // returns "vertexPos".
        const char* emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text) override;
        // The morphed heightmap coordinate and the morph factor into the vertex outputs.
        void emitVertexBodyExtra(SMaterialCompilerContext& context, CStringWriter& text) override;
        void emitDeferredVertexBodyExtra(SMaterialCompilerContext& context, CStringWriter& text) override;
        // The pixel prologue: heightmap blended toward the parent's, patch normal, slope, altitude, biome,
        // fractal noise, blend factor and layer weights.
        void emitTerrainPrologue(SMaterialCompilerContext& context, const CPlanetLayeredMaterial& material, CStringWriter& text);
        virtual const char* patchNormalName() const { return "_orvane_patchNormal"; }

        // Layered compilation. The CPU height program, the generation techniques, one program pair and
        // technique per enabled subsystem at shader model 5, render states, flags, the biome technique and
        // the layer-table texture.
        CRefPtr<CCompiledPlanetLayeredMaterial> compileLayeredMaterial(CPlanetLayeredMaterial& material);
        CRefPtr<CCompiledMaterialTarget> compileLayeredTarget(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material,
                                                              const SMaterialSettings& settings, int shaderModel, int runtime,
                                                              const CString& name);
        // Both programs of one subsystem; the runtime must be 1 or 2.
        void emitLayeredSubsystem(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material, CString& vertexText,
                                  CString& pixelText, int runtime, std::uint32_t subsystem);
        void emitForwardLayers(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material, CString& vertexText,
                               CString& pixelText);
        void emitDeferredLayers(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material, CString& vertexText,
                                CString& pixelText);
        // Procedural compilation: the surface's own target at shader model 5 (from the highest usable target
        // of models 5 to 2), its render states and flags, and one pass per linked procedural input. Null
        // without a usable target or when the target does not compile.
        CRefPtr<CCompiledPlanetProceduralMaterial> compileProceduralMaterial(CPlanetProceduralMaterial& material);
        // The pass that renders the link's value into render target 0, named `name`; throws for a null link
        // and when a shader does not compile.
        CRefPtr<CShaderTechnique> _buildProceduralTextureTechnique(SMaterialCompilerContext& context,
                                                                   CPlanetProceduralMaterial& material,
                                                                   CMaterialNodeLink* link, CNameTag name);
        // "<float4> <variable> = <the link's value>;" (zeros without a source node).
        void _emitProceduralValue(SMaterialCompilerContext& context, CStringWriter& text, CMaterialNodeLink* link,
                                  const char* variable);
        // "_orvane_weights<k / 4>.<xyzw[k % 4]>"; empty outside 0..15.
        static const char* layerWeightName(std::int32_t layer);

        TNoisePrecision m_noisePrecision = TNoisePrecision::Float;
        std::int32_t m_currentLayer = -1;

    private:
        // The layer's target for the context's shader model or the nearest lower one, made the context's
        // with the layer's settings; without one null, or an exception when required. Preparing merges the
        // target's input flags and textures and turns off the layer's own surface normal.
        CMaterialTarget* _enterLayer(SMaterialCompilerContext& context, std::int32_t id, CRenderMaterial* layer, bool required,
                                     bool prepare);
        // The forward bodies: emissive (subsystems 0 and 1) and lit (2 to 5).
        void _emitEmissiveLayers(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material, CStringWriter& body);
        void _emitLitLayers(SMaterialCompilerContext& context, CPlanetLayeredMaterial& material, CStringWriter& body);
        // The shadow depth, the pixel header, the vertex stage of the runtime and both assembled programs.
        void _finishLayeredPass(SMaterialCompilerContext& context, CStringWriter& pixelBody, CString& vertexText,
                                CString& pixelText);
        // Texture coordinates 0 (four components) and 2 (two) in both stages.
        void _requirePatchCoordinates(SMaterialCompilerContext& context);
        // The layer-table image as a texture on every target of shader models 2 to 5.
        void _createLayerTable(CCompiledPlanetLayeredMaterial& compiled, CPlanetLayeredMaterial& material, const CString& name);

        // The common start of a generation pass: fresh context on the pixel stage, texture coordinate 0, the
        // shader model and the noise functions.
        void _beginGenerationPass(SMaterialCompilerContext& context, int input, int shaderModel, bool usesNoise);
        // The input of a node written through emitNodeInput's rules, with the link's value type.
        void _emitEmulatedInput(SMaterialCompilerContext& context, CStringWriter& text, CStringWriter& preText,
                                CMaterialNode* node, std::uint32_t index);
        // The source's statements, then "<type> <name> = <expression>;".
        void _emitLinkValue(SMaterialCompilerContext& context, CStringWriter& text, CMaterialNodeLink* link, const char* type,
                            const char* name);
        // Vertex stage, assembly, shaders and technique of a generation pass.
        // The technique is unnamed unless a name is given.
        CRefPtr<CShaderTechnique> _finishGenerationPass(SMaterialCompilerContext& context, CStringWriter& pixelBody,
                                                        CNameTag name, const char* vertexSuffix, const char* pixelSuffix,
                                                        std::uint32_t pixelFlags,
                                                        CNameTag techniqueName = CNameTag::fromID(CNameTag::UnnamedID));
        // Flags bit 0 with an emissive input, bit 2 as well unless the pass needed the tangent frame or a
        // view direction; the sort order (-1 taken as 0).
        void _setCompiledFlags(CCompiledMaterial& compiled, const SMaterialCompilerContext& context,
                               const SMaterialInputFlags& inputs, const SMaterialSettings& settings);
        void _emitHeightOutput(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNodeLink* link);
        void _emitHeightInput(SMaterialCompilerContext& context, CMemoryStream& program, const SMaterialNodeParameter& input);
        void _emitHeightNode(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNode* node);
        void _emitHeightVariable(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNode* node);
        void _emitHeightNoise(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNode* node);
        void _emitHeightCraterNoise(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNode* node);
        void _emitHeightBinaryOp(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNode* node);
        void _emitHeightUnaryOp(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNode* node);
        void _emitHeightTernaryOp(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNode* node);
        // The link's value converted from its source's output; a type error when they cannot meet.
        void _emitLinkConversion(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNodeLink* link);
        // Records the type error on a node.
        void _addTypeError(SMaterialCompilerContext& context, CMaterialNode* node);
        // Emits the inputs a maths node needs, all of them linked; false (with the error recorded) otherwise.
        bool _emitMathInputs(SMaterialCompilerContext& context, CMaterialNode* node);
    };

    // An sRGB channel in linear terms, as the constant colour node compiles it.
    double sRGBToLinear(double x);
} // namespace Orvane::Engine
