#pragma once

#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>

namespace Orvane::Engine
{
    class CMaterialNode;
    class CMaterialNodeLink;
    class CMemoryStream;
    class CPlanetHeightGenerator;
    class CPlanetLayeredMaterial;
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
        // A float4 local of that name holding the link's value (zero without a source).
        void emitGraphValue(SMaterialCompilerContext& context, CStringWriter& text, CMaterialNodeLink* link, const char* name);

        TNoisePrecision m_noisePrecision = TNoisePrecision::Float;
        std::int32_t m_currentLayer = -1;

    private:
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
        CRefPtr<CShaderTechnique> _finishGenerationPass(SMaterialCompilerContext& context, CStringWriter& pixelBody,
                                                        CNameTag name, const char* vertexSuffix, const char* pixelSuffix,
                                                        std::uint32_t pixelFlags);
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
