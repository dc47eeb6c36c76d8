#include "IPlanet/Materials/CPlanetMaterialCompiler.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetHeightGenerator.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Device/CDeviceCaps.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CNameManager.h"
#include "IKernel/Resources/CMemoryStream.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        constexpr const char* kTypeError = "Invalid input, make sure all inputs are of the correct type.";
        constexpr std::uint32_t kProgramBufferSize = 1024;

        const char* const kNoiseNames[3][7] = {
            {"gpuFBM3DF", "gpuNoise3DF", "gpuMultiFractal3DF", "gpuRidgedMultiFractal3DF", "gpuCellNoise3DF_F2",
             "gpuCellCrater3DF", "gpuRidgedFBM3DF"},
            {"gpuFBM3DE", "gpuNoise3DE", "gpuMultiFractal3DE", "gpuRidgedMultiFractal3DE", "gpuCellNoise3DE_F2",
             "gpuCellCrater3DE", "gpuRidgedFBM3DE"},
            {"gpuFBM3DD", "gpuNoise3DD", "gpuMultiFractal3DD", "gpuRidgedMultiFractal3DD", "gpuCellNoise3DD_F2",
             "gpuCellCrater3DD", "gpuRidgedFBM3DD"}};

        std::uint32_t typeCode(TMaterialValueType type) { return toUInt(type); }
        bool isVectorCode(std::uint32_t code) { return code >= 1 && code <= 3; }
        bool isScalarCode(std::uint32_t code) { return code >= 4 && code <= 8; }

        std::uint32_t linkTypeCode(const CMaterialNodeLink* link)
        {
            return link != nullptr ? typeCode(link->getValueType()) : 0;
        }

        void emitByte(CMemoryStream& program, std::uint8_t value) { program.writeBytes(&value, 1); }

        void emitDouble(CMemoryStream& program, double value) { program.writeBytes(&value, sizeof(value)); }

        void emitPushDouble(CMemoryStream& program, double value)
        {
            emitByte(program, HeightPushDouble);
            emitDouble(program, value);
        }

        void emitPushVector(CMemoryStream& program, double x, double y, double z, double w)
        {
            emitByte(program, HeightPushVector);
            emitDouble(program, x);
            emitDouble(program, y);
            emitDouble(program, z);
            emitDouble(program, w);
        }

        std::uint8_t noiseOpcode(std::uint32_t operation)
        {
            switch (operation)
            {
            case 32: return HeightFbm;
            case 35: return HeightMultifractal;
            case 36: return HeightRidgedMultifractal;
            case 60: return HeightRidgedFbm;
            default: ORVANE_RAISE(CInvalidOperationException, "Unrecognized noise node!\n");
            }
        }
    } // namespace

    double sRGBToLinear(double x)
    {
        // The exponent is the single-precision 2.4 the shader library uses.
        const double c = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
        return c > 0.04045 ? std::pow((c + 0.055) / 1.055, static_cast<double>(2.4f)) : c / 12.92;
    }

    CPlanetMaterialCompiler::CPlanetMaterialCompiler(C3DRenderer* renderer, CNameTag name,
                                                     CMaterialCompilerInstructions* instructions)
        : CStandardMaterialCompiler(renderer, name, instructions)
    {
    }

    bool CPlanetMaterialCompiler::isSubsystemSupported(int runtime, std::uint32_t lightingModel, std::uint32_t subsystem) const
    {
        if (runtime == 1 && (subsystem == 4 || subsystem == 5))
        {
            return false;
        }
        return CStandardMaterialCompiler::isSubsystemSupported(runtime, lightingModel, subsystem);
    }

    void CPlanetMaterialCompiler::selectNoiseFunctions(std::uint32_t shaderModel)
    {
        if (m_noisePrecision == TNoisePrecision::Double)
        {
            const CDeviceCaps* caps = getRenderer() != nullptr ? getRenderer()->getDeviceCaps() : nullptr;
            if (caps == nullptr || !caps->getCapabilities().m_doublePrecision || shaderModel < 5)
            {
                m_noisePrecision = TNoisePrecision::EmulatedDouble;
            }
        }
        if (m_noisePrecision == TNoisePrecision::EmulatedDouble && shaderModel <= 2)
        {
            m_noisePrecision = TNoisePrecision::Float;
        }
        if (m_noisePrecision != TNoisePrecision::EmulatedDouble && m_noisePrecision != TNoisePrecision::Double)
        {
            m_noisePrecision = TNoisePrecision::Float;
        }
        const auto& names = kNoiseNames[static_cast<std::int32_t>(m_noisePrecision)];
        for (std::uint32_t index = 0; index < 7; ++index)
        {
            getNodeCompiler()->setNoiseFunctionName(index, names[index]);
        }
    }

    CRefPtr<CPlanetHeightGenerator> CPlanetMaterialCompiler::compileHeightGenerator(SMaterialCompilerContext& context,
                                                                                   CMaterialNodeLink* heightLink)
    {
        CMemoryStream program(kProgramBufferSize);
        if (heightLink != nullptr)
        {
            _emitHeightOutput(context, program, heightLink);
        }
        const std::uint64_t length = program.getSize();
        if (length == 0)
        {
            return CRefPtr<CPlanetHeightGenerator>();
        }
        const CArray<char> bytes = program.copyData();
        return CRefPtr<CPlanetHeightGenerator>::adopt(
            new CPlanetHeightGenerator(bytes.getData(), static_cast<std::uint32_t>(length)));
    }

    void CPlanetMaterialCompiler::_addTypeError(SMaterialCompilerContext& context, CMaterialNode* node)
    {
        addError(context, context.m_inputId, node != nullptr ? node->getManagedID() : CManaged::NoID, kTypeError);
    }

    void CPlanetMaterialCompiler::_emitLinkConversion(SMaterialCompilerContext& context, CMemoryStream& program,
                                                      CMaterialNodeLink* link)
    {
        CMaterialNode* source = link->getSource();
        const std::uint32_t s = typeCode(source->getOutputType());
        const std::uint32_t t = linkTypeCode(link);
        if (isVectorCode(s))
        {
            if (t >= 4 && t <= 7)
            {
                emitByte(program, static_cast<std::uint8_t>(HeightPopVectorPushX + (t - 4)));
            }
            else if (!isVectorCode(t))
            {
                _addTypeError(context, source);
            }
        }
        else if (s == 8)
        {
            if (isVectorCode(t))
            {
                emitByte(program, HeightPopDoublePushVector);
            }
            else if (!isScalarCode(t))
            {
                _addTypeError(context, source);
            }
        }
    }

    void CPlanetMaterialCompiler::_emitHeightOutput(SMaterialCompilerContext& context, CMemoryStream& program,
                                                    CMaterialNodeLink* link)
    {
        if (link->getSource() == nullptr)
        {
            return;
        }
        _emitHeightNode(context, program, link->getSource());
        _emitLinkConversion(context, program, link);
    }

    void CPlanetMaterialCompiler::_emitHeightInput(SMaterialCompilerContext& context, CMemoryStream& program,
                                                   const SMaterialNodeParameter& input)
    {
        CMaterialNodeLink* link = input.link.get();
        if (link == nullptr)
        {
            return;
        }
        if (link->getSource() != nullptr)
        {
            _emitHeightNode(context, program, link->getSource());
            _emitLinkConversion(context, program, link);
        }
        const std::uint32_t declared = typeCode(input.valueType);
        const std::uint32_t t = linkTypeCode(link);
        if (isVectorCode(declared))
        {
            if (isScalarCode(t))
            {
                emitByte(program, HeightPopDoublePushVector);
            }
            else if (!isVectorCode(t))
            {
                _addTypeError(context, link->getSource());
            }
        }
        else if (declared == 8 && !isScalarCode(t))
        {
            _addTypeError(context, link->getSource());
        }
    }

    void CPlanetMaterialCompiler::_emitHeightNode(SMaterialCompilerContext& context, CMemoryStream& program, CMaterialNode* node)
    {
        if (node->getOutputType() == TMaterialValueType::None)
        {
            _addTypeError(context, node);
            return;
        }
        switch (node->getOperationID())
        {
        case 1:
        case 2:
        case 3:
        case 4:
        case 19:
        case 20:
        case 24: _emitHeightBinaryOp(context, program, node); break;
        case 9: emitByte(program, HeightPushTexCoord); break;
        case 13: emitPushDouble(program, static_cast<CMaterialNodeConstantFloat*>(node)->m_value); break;
        case 14:
        {
            const SVec4DF& v = static_cast<CMaterialNodeConstantVector4DF*>(node)->m_value;
            emitPushVector(program, v.x, v.y, v.z, v.w);
            break;
        }
        case 15:
        {
            const SVec4DF& v = static_cast<CMaterialNodeConstantVector4DF*>(node)->m_value;
            emitPushVector(program, sRGBToLinear(v.x), sRGBToLinear(v.y), sRGBToLinear(v.z), v.w);
            break;
        }
        case 16: _emitHeightTernaryOp(context, program, node); break;
        case 23:
        case 26:
        case 30:
        case 68: _emitHeightUnaryOp(context, program, node); break;
        case 32:
        case 35:
        case 36:
        case 60: _emitHeightNoise(context, program, node); break;
        case 43: _emitHeightVariable(context, program, node); break;
        case 54: _emitHeightCraterNoise(context, program, node); break;
        case 55:
            if (node->getInputCount() > 0 && node->getInputLink(0) != nullptr)
            {
                _emitHeightInput(context, program, node->getInput(0));
            }
            else
            {
                emitByte(program, HeightPushVertexPos);
            }
            emitByte(program, HeightCellNoise);
            break;
        default: ORVANE_RAISE(CInvalidOperationException, "Unsupported material node for heightmap generation!\n");
        }
    }

    void CPlanetMaterialCompiler::_emitHeightVariable(SMaterialCompilerContext& context, CMemoryStream& program,
                                                      CMaterialNode* node)
    {
        const CString& name = static_cast<CMaterialNodeParameter*>(node)->m_name;
        if (name == "planetPosWorld")
        {
            emitByte(program, HeightPushPlanetPosWorld);
        }
        else if (name == "planetPosMap")
        {
            emitByte(program, HeightPushPlanetPosMap);
        }
        else
        {
            addError(context, context.m_inputId, node->getManagedID(), "Unknown variable parameter");
        }
    }

    void CPlanetMaterialCompiler::_emitHeightNoise(SMaterialCompilerContext& context, CMemoryStream& program,
                                                   CMaterialNode* node)
    {
        const std::uint8_t opcode = noiseOpcode(node->getOperationID());
        const auto* noise = static_cast<const CMaterialNodeNoise*>(node);
        const std::uint32_t inputs = node->getInputCount();
        for (std::uint32_t index = 0; index < inputs; ++index)
        {
            if (node->getInputLink(index) != nullptr)
            {
                _emitHeightInput(context, program, node->getInput(index));
            }
            else if (index == 0)
            {
                emitByte(program, HeightPushVertexPos);
            }
            else if (index == 1)
            {
                emitPushDouble(program, static_cast<double>(noise->m_octaves));
            }
            else if (index == 2)
            {
                emitPushVector(program, noise->m_offset.x, noise->m_offset.y, noise->m_offset.z, 0.0);
            }
            else if (index - 3 < noise->m_parameters.getSize())
            {
                emitPushDouble(program, noise->m_parameters[index - 3]);
            }
        }
        emitByte(program, opcode);
    }

    void CPlanetMaterialCompiler::_emitHeightCraterNoise(SMaterialCompilerContext& context, CMemoryStream& program,
                                                         CMaterialNode* node)
    {
        const auto* crater = static_cast<const CMaterialNodeCraterNoise*>(node);
        auto linked = [node](std::uint32_t index) { return index < node->getInputCount() && node->getInputLink(index) != nullptr; };
        if (linked(0))
        {
            _emitHeightInput(context, program, node->getInput(0));
        }
        else
        {
            emitByte(program, HeightPushVertexPos);
        }
        if (linked(1))
        {
            _emitHeightInput(context, program, node->getInput(1));
        }
        else
        {
            emitPushDouble(program, crater->m_scalar);
        }
        if (linked(2))
        {
            _emitHeightInput(context, program, node->getInput(2));
        }
        else
        {
            const SVec4DF& v = crater->m_vector;
            emitPushVector(program, v.x, v.y, v.z, v.w);
        }
        emitByte(program, HeightCraterNoise);
    }

    bool CPlanetMaterialCompiler::_emitMathInputs(SMaterialCompilerContext& context, CMaterialNode* node)
    {
        // An unlinked input has no value to compute with: record it instead of emitting a program that
        // reads a value nobody pushed.
        for (std::uint32_t index = 0; index < node->getInputCount(); ++index)
        {
            const CMaterialNodeLink* link = node->getInputLink(index);
            if (link == nullptr || link->getSource() == nullptr)
            {
                addError(context, context.m_inputId, node->getManagedID(), "A required input is missing.");
                return false;
            }
        }
        return true;
    }

    void CPlanetMaterialCompiler::_emitHeightBinaryOp(SMaterialCompilerContext& context, CMemoryStream& program,
                                                      CMaterialNode* node)
    {
        if (node->getInputCount() != 2)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid input count for binary operation!\n");
        }
        if (!_emitMathInputs(context, node))
        {
            return;
        }
        const bool vector0 = isVectorCode(linkTypeCode(node->getInputLink(0)));
        const bool vector1 = isVectorCode(linkTypeCode(node->getInputLink(1)));
        if (vector0 != vector1)
        {
            _addTypeError(context, node->getInputSource(0));
        }
        _emitHeightInput(context, program, node->getInput(0));
        _emitHeightInput(context, program, node->getInput(1));
        const bool vector = vector0 && vector1;
        std::uint8_t opcode = 0;
        switch (node->getOperationID())
        {
        case 1: opcode = vector ? HeightAddVector : HeightAdd; break;
        case 4: opcode = vector ? HeightSubVector : HeightSub; break;
        case 2: opcode = vector ? HeightMulVector : HeightMul; break;
        case 3: opcode = vector ? HeightDivVector : HeightDiv; break;
        case 24: opcode = vector ? HeightPowVector : HeightPowVector + 1; break;
        case 19: opcode = vector ? HeightMinVector : HeightMinVector + 1; break;
        case 20: opcode = vector ? HeightMaxVector : HeightMaxVector + 1; break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported material node binary operation for heightmap generation!\n");
        }
        emitByte(program, opcode);
    }

    void CPlanetMaterialCompiler::_emitHeightUnaryOp(SMaterialCompilerContext& context, CMemoryStream& program,
                                                     CMaterialNode* node)
    {
        if (node->getInputCount() != 1)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid input count for unary operation!\n");
        }
        if (!_emitMathInputs(context, node))
        {
            return;
        }
        _emitHeightInput(context, program, node->getInput(0));
        const bool vector = isVectorCode(linkTypeCode(node->getInputLink(0)));
        std::uint8_t opcode = 0;
        switch (node->getOperationID())
        {
        case 30: opcode = vector ? HeightClampVector : HeightClampScalar; break;
        case 68: opcode = vector ? HeightSmoothstepVector : HeightSmoothstepVector + 1; break;
        case 26: opcode = vector ? HeightExp2Vector : HeightExp2Vector + 1; break;
        case 23: opcode = vector ? HeightSqrtVector : HeightSqrtVector + 1; break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported material node unary operation for heightmap generation!\n");
        }
        emitByte(program, opcode);
    }

    void CPlanetMaterialCompiler::_emitHeightTernaryOp(SMaterialCompilerContext& context, CMemoryStream& program,
                                                       CMaterialNode* node)
    {
        if (node->getInputCount() != 3)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid input count for ternary operation!\n");
        }
        if (!_emitMathInputs(context, node))
        {
            return;
        }
        std::uint32_t vectors = 0;
        for (std::uint32_t index = 0; index < 3; ++index)
        {
            vectors += isVectorCode(linkTypeCode(node->getInputLink(index))) ? 1 : 0;
        }
        if (vectors != 0 && vectors != 3)
        {
            _addTypeError(context, node->getInputSource(0));
        }
        for (std::uint32_t index = 0; index < 3; ++index)
        {
            _emitHeightInput(context, program, node->getInput(index));
        }
        if (node->getOperationID() != 16)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unsupported material node ternary operation for heightmap generation!\n");
        }
        emitByte(program, isVectorCode(linkTypeCode(node->getInputLink(0))) ? HeightLerpVector : HeightLerpVector + 1);
    }

    CRefPtr<CCompiledMaterial> CPlanetMaterialCompiler::createCompiledMaterial(CNameTag name)
    {
        return CRefPtr<CCompiledMaterial>::adopt(new CCompiledPlanetLayeredMaterial(name, getRenderer()));
    }

    CRefPtr<CCompiledMaterialTarget> CPlanetMaterialCompiler::createCompiledTarget(int shaderModel, CMaterialTarget*,
                                                                                 const SMaterialSettings&)
    {
        return CRefPtr<CCompiledMaterialTarget>::adopt(new CCompiledPlanetMaterialTarget(getRenderer(), shaderModel));
    }

    CRefPtr<CPlanetLayeredMaterial> CPlanetMaterialCompiler::createLayeredMaterial(bool cpuOnly)
    {
        if (CRefPtr<CNamed> existing = CNameManager::findNamed(CNameTag()))
        {
            return CRefPtr<CPlanetLayeredMaterial>(dynamic_cast<CPlanetLayeredMaterial*>(existing.get()));
        }
        return CRefPtr<CPlanetLayeredMaterial>::adopt(new CPlanetLayeredMaterial(cpuOnly));
    }

    int CPlanetMaterialCompiler::_getEmissiveLayerMode(const SMaterialCompilerContext& context,
                                                       const CPlanetLayeredMaterial& material) const
    {
        static const CNameTag emissive("Emissive");
        const CPlanetLayerTable& table = material.getLayerTable();
        bool anyEmissive = false;
        for (std::uint32_t id = 0; id < table.getLayerSlotCount() && !anyEmissive; ++id)
        {
            // Slots left empty between layer ids have no material to ask.
            const CRenderMaterial* layer = table.isLayerSlotTaken(id) ? table.getLayer(static_cast<std::int32_t>(id)) : nullptr;
            if (layer == nullptr)
            {
                continue;
            }
            const CRefPtr<CMaterialTarget>& target = layer->findTarget(static_cast<std::uint32_t>(context.m_shaderModel));
            anyEmissive = target && target->getInputLink(emissive);
        }
        if (!anyEmissive)
        {
            return 0;
        }
        return table.getLayerSlotCount() == 1 ? 1 : 2;
    }
} // namespace Orvane::Engine
