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

        TNoisePrecision m_noisePrecision = TNoisePrecision::Float;
        std::int32_t m_currentLayer = -1;

    private:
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
