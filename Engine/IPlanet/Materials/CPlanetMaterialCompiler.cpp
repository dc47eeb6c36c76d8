/*
 * Turns a planet's material graphs into a stack bytecode that computes height on the CPU and into
 * shader techniques that render height, normal and biome maps. The bytecode path walks the graph
 * depth first from the height link, so operands are pushed before the opcode that consumes them.
 * Each technique runs between _beginGenerationPass, which resets the context, and
 * _finishGenerationPass, which builds both shaders. They share m_noisePrecision, which must be
 * settled before noise text is written, as it decides function names, position arithmetic and the
 * included library. Graph mistakes are recorded with addError, while unsupported operations raise.
 */
#include "IPlanet/Materials/CPlanetMaterialCompiler.h"

#include "IPlanet/Materials/CCompiledPlanetLayeredMaterial.h"
#include "IPlanet/Materials/CPlanetHeightGenerator.h"
#include "IPlanet/Materials/CPlanetLayeredMaterial.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/CShaderManager.h"
#include "IRenderer/3DRenderer/CShaderTechnique.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/SMaterialSettings.h"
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
#include "IKernel/Types/CStringWriter.h"

#include <cmath>

namespace Orvane::Engine
{
    namespace
    {
        constexpr const char* kTypeError = "Invalid input, make sure all inputs are of the correct type.";
        constexpr std::uint32_t kProgramBufferSize = 1024;

        // Rows are indexed by the numeric value of TNoisePrecision and columns by the slot number
        // handed to setNoiseFunctionName, so neither order can change alone. A new column also
        // needs a higher loop bound in selectNoiseFunctions.
        const char* const kNoiseNames[3][7] = {
            {"gpuFBM3DF", "gpuNoise3DF", "gpuMultiFractal3DF", "gpuRidgedMultiFractal3DF", "gpuCellNoise3DF_F2",
             "gpuCellCrater3DF", "gpuRidgedFBM3DF"},
            {"gpuFBM3DE", "gpuNoise3DE", "gpuMultiFractal3DE", "gpuRidgedMultiFractal3DE", "gpuCellNoise3DE_F2",
             "gpuCellCrater3DE", "gpuRidgedFBM3DE"},
            {"gpuFBM3DD", "gpuNoise3DD", "gpuMultiFractal3DD", "gpuRidgedMultiFractal3DD", "gpuCellNoise3DD_F2",
             "gpuCellCrater3DD", "gpuRidgedFBM3DD"}};

        std::uint32_t typeCode(TMaterialValueType type) { return toUInt(type); }
        // The height path sorts types by these two ranges: codes 1 to 3 travel on the stack as
        // vectors, codes 4 to 8 as scalars. Code 0, which linkTypeCode also returns for a null
        // link, fits neither.
        bool isVectorCode(std::uint32_t code) { return code >= 1 && code <= 3; }
        bool isScalarCode(std::uint32_t code) { return code >= 4 && code <= 8; }

        std::uint32_t linkTypeCode(const CMaterialNodeLink* link)
        {
            return link != nullptr ? typeCode(link->getValueType()) : 0;
        }

        void emitByte(CMemoryStream& program, std::uint8_t value) { program.writeBytes(&value, 1); }

        // Copies the host's own bytes, so the little-endian operands of the format come out right
        // on a little-endian host. With the opcode, a scalar push takes 9 bytes and a vector push
        // 33.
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

        // The ids here have to match the noise group in the switch of _emitHeightNode; an id added
        // only there would end in the raise below.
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

    // Clamps to 0..1 first, so pow does not see a negative base. An input of 0.02 takes the
    // straight part and gives 0.02 / 12.92, about 0.00155; 0.5 takes the curve and gives (0.555 /
    // 1.055)^2.4, about 0.214.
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

    // Adds one exclusion to the base class: under runtime 1, which _beginGenerationPass also
    // selects, subsystems 4 and 5 are off whatever the lighting model. The base class decides the
    // rest.
    bool CPlanetMaterialCompiler::isSubsystemSupported(int runtime, std::uint32_t lightingModel, std::uint32_t subsystem) const
    {
        if (runtime == 1 && (subsystem == 4 || subsystem == 5))
        {
            return false;
        }
        return CStandardMaterialCompiler::isSubsystemSupported(runtime, lightingModel, subsystem);
    }

    // Steps m_noisePrecision down until the device and the shader model can carry it, then hands
    // the matching names to the node compiler. The order of the tests lets one request fall twice:
    // Double with shader model 2 becomes EmulatedDouble and then Float. The lowered value stays in
    // the member, so code that runs later in the pass sees what was really chosen.
    void CPlanetMaterialCompiler::selectNoiseFunctions(std::uint32_t shaderModel)
    {
        if (m_noisePrecision == TNoisePrecision::Double)
        {
            // Without a renderer there are no caps to ask, and Double counts as unsupported.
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
        // The precision can come from a plain cast of a material setting. A value that is none of
        // the known ones becomes Float here, which keeps the row index below inside the table.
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

    // Entry to the bytecode path. A null link, or one without a source, leaves the stream empty
    // and yields a null reference instead of an empty program. A returned generator does not prove
    // the graph valid: type errors are recorded and emission goes on, so the caller has to look at
    // the recorded errors as well.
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

    // The error is filed under the input the context is working on. A null node is reported with
    // NoID, which covers links that have no source to point at.
    void CPlanetMaterialCompiler::_addTypeError(SMaterialCompilerContext& context, CMaterialNode* node)
    {
        addError(context, context.m_inputId, node != nullptr ? node->getManagedID() : CManaged::NoID, kTypeError);
    }

    // Reconciles what the source leaves on the stack with the type the link carries. From a
    // vector, link codes 4 to 7 pick one component: code 6 emits 16 + (6 - 4) = 18, so the four
    // opcodes starting at HeightPopVectorPushX must stay consecutive. A vector link needs no
    // opcode even if the component counts differ, since a vector on the stack has four doubles in
    // any case.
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
            // From a scalar source only a vector link needs an opcode; link codes 4 to 8 take the
            // value as it is.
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

    // Emits the root of the graph. Unlike _emitHeightInput, there is no consuming node and so no
    // declared input type to satisfy: only the link's own conversion follows the source's code.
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

    // Emits the source's code and then up to two conversions, first from source to link type and
    // then from link type to the type the input declares. A vector source read through link code 4
    // into a vector input gives opcode 16 followed by 20: one component is taken out and made a
    // vector again. An unlinked input pushes nothing, so a caller that has a default must push it
    // itself.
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
        // At this point the value on top has the link's type and no longer the source's, so the
        // link's type is what gets compared. Declared codes outside 1 to 3 and 8 are not checked.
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

    // Dispatches on the operation id and recurses through the inputs, which puts a node's operands
    // in the program before its own opcode. Nothing is cached: a node reached through two links is
    // emitted twice and evaluated twice. The recursion ends at nodes without linked inputs, so the
    // graph must be free of cycles.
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
        // The colour is converted while compiling, so evaluation needs no opcode for it. The
        // fourth component passes through unconverted.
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
            // Cell noise takes a single operand, the position. With no link it falls back to the
            // vertex position, so the opcode still finds a value on the stack.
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

    // Chooses the opcode by the parameter's name, and just two names have one. The terrain names
    // that writeVariableParameter accepts for shaders have no counterpart in the bytecode: they
    // are recorded as an error and push nothing.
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

    // Pushes the operands in input order, from the link where there is one and otherwise from the
    // node's own fields, and then the noise opcode. With five unlinked inputs the order is vertex
    // position, octaves, offset, m_parameters[0] and m_parameters[1]. The evaluator finds the last
    // of them on top, so this order is part of the format.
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
                // Three offset components are used, but a vector on the stack has four doubles, so
                // the last is filled with 0.
                emitPushVector(program, noise->m_offset.x, noise->m_offset.y, noise->m_offset.z, 0.0);
            }
            else if (index - 3 < noise->m_parameters.getSize())
            {
                // Indices 0 to 2 were caught above, so the unsigned subtraction cannot wrap: input
                // 3 reads m_parameters[0]. An unlinked input beyond the stored parameters pushes
                // nothing.
                emitPushDouble(program, noise->m_parameters[index - 3]);
            }
        }
        emitByte(program, opcode);
    }

    // The crater opcode works on three operands in a fixed order: position, scalar, vector. Each
    // has a default for the unlinked case, namely the vertex position, m_scalar and m_vector, so
    // the opcode's view of the stack does not depend on how the node is wired.
    void CPlanetMaterialCompiler::_emitHeightCraterNoise(SMaterialCompilerContext& context, CMemoryStream& program,
                                                         CMaterialNode* node)
    {
        const auto* crater = static_cast<const CMaterialNodeCraterNoise*>(node);
        // An index past the node's input count is treated as unlinked, so a node with fewer than
        // three inputs still gets its defaults.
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

    // Precondition of the unary, binary and ternary emitters; it writes no byte itself. It stops
    // at the first gap, so one call records one error at most, and false makes the caller return
    // with the program unchanged.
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

    // Input 0 is pushed first, so input 1 is on top when the opcode runs; subtraction, division
    // and power depend on that order. A wrong input count raises, whereas a missing input or a mix
    // of vector and scalar is recorded as an error. After a mix, emission goes on with the scalar
    // opcode.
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
        // The link types decide, not the types of the sources: a vector source read through a
        // component link such as code 4 counts as a scalar.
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
        // From here on the scalar form is the number after the vector form and has no name in the
        // enum: power is 28 for vectors and 29 for scalars, minimum 30 and 31, maximum 32 and 33.
        // Giving one of those odd numbers another meaning would break these sums.
        case 24: opcode = vector ? HeightPowVector : HeightPowVector + 1; break;
        case 19: opcode = vector ? HeightMinVector : HeightMinVector + 1; break;
        case 20: opcode = vector ? HeightMaxVector : HeightMaxVector + 1; break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported material node binary operation for heightmap generation!\n");
        }
        emitByte(program, opcode);
    }

    // The operand's link type chooses between the two forms of the opcode. Clamp has a name for
    // each, 23 and 24, while the others use the vector opcode plus one: a square root is 40 for a
    // vector and 41 for a scalar, which is also HeightLastOpcode.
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

    // Operation 16, the lerp, is the one three-input operation. Its inputs must be all vectors or
    // all scalars: two vectors with a scalar weight count as 2 and record an error. A scalar
    // weight can still serve a vector lerp if its link has a vector type, because
    // _emitLinkConversion then widens it.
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
        // Input 0 can speak for all three inputs, since a mixed set has already been recorded as
        // an error.
        emitByte(program, isVectorCode(linkTypeCode(node->getInputLink(0))) ? HeightLerpVector : HeightLerpVector + 1);
    }

    CRefPtr<CCompiledMaterial> CPlanetMaterialCompiler::createCompiledMaterial(CNameTag name)
    {
        return CRefPtr<CCompiledMaterial>::adopt(new CCompiledPlanetLayeredMaterial(name, getRenderer()));
    }

    // The material target and the settings are unnamed because the result depends on just the
    // renderer and the shader model.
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

    // Returns 0 if no layer has its Emissive input linked for the context's shader model, 1 if one
    // does and the table has a single slot, and 2 otherwise. The slot count decides, not the
    // number of layers: a lone emissive layer in slot 3 gives 2, because the empty slots before it
    // count too. The search stops at the first emissive layer found.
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
            // The lookup goes by shader model, so the same table can give different modes for
            // different models. A layer without a target for this model counts as not emissive.
            const CRefPtr<CMaterialTarget>& target = layer->findTarget(static_cast<std::uint32_t>(context.m_shaderModel));
            anyEmissive = target && target->getInputLink(emissive);
        }
        if (!anyEmissive)
        {
            return 0;
        }
        return table.getLayerSlotCount() == 1 ? 1 : 2;
    }

    namespace
    {
        constexpr const char* kMissingInput = "A required input is missing.";
        // These ids go into m_inputId, and addError files a problem under them. The normal map
        // pass has no graph of its own and uses the height id.
        constexpr int kHeightInput = 5;
        constexpr int kBiomeInput = 17;
        // The pixel shaders that evaluate a graph, height and biome, are created with the first
        // value. The normal map's pixel shader and the vertex shader of each pass take the second.
        constexpr std::uint32_t kStrictFlags = 1;
        constexpr std::uint32_t kOptimisedFlags = 128;

        // Each name carries its opening parenthesis; emitEmulatedUnary adds the operand and the
        // closing one. An id without an entry raises, so no call with an unknown function reaches
        // the shader text.
        const char* emulatedUnaryFunction(std::uint32_t operation)
        {
            switch (operation)
            {
            case 17: return "_dvec3_neg(";
            case 21: return "_dvec3_cos(";
            case 22: return "_dvec3_sin(";
            case 23: return "_dvec3_sqrt(";
            case 25: return "_dvec3_log2(";
            case 26: return "_dvec3_exp2(";
            case 27: return "_dvec3_fract(";
            case 28: return "_dvec3_normalize(";
            case 29: return "_dvec3_floor(";
            case 30: return "_dvec3_clamp01(";
            case 63: return "_dvec3_length(";
            case 68: return "_dvec3_smoothstep(";
            default: ORVANE_RAISE(CInvalidOperationException, "Unknown material node ID!");
            }
        }

        // Same convention as the unary names: emitEmulatedBinary supplies both operands, the comma
        // and the closing parenthesis.
        const char* emulatedBinaryFunction(std::uint32_t operation)
        {
            switch (operation)
            {
            case 1: return "_dvec3_add(";
            case 2: return "_dvec3_mul(";
            case 3: return "_dvec3_div(";
            case 4: return "_dvec3_sub(";
            case 19: return "_dvec3_min(";
            case 20: return "_dvec3_max(";
            case 24: return "_dvec3_pow(";
            case 41: return "_dvec3_step(";
            default: ORVANE_RAISE(CInvalidOperationException, "Unknown material node ID!");
            }
        }

        // The index is compared with the input count before the link is fetched, so asking for an
        // input the node does not have simply gives false.
        bool hasSource(CMaterialNode* node, std::uint32_t index)
        {
            const CMaterialNodeLink* link = index < node->getInputCount() ? node->getInputLink(index) : nullptr;
            return link != nullptr && link->getSource() != nullptr;
        }

        // The link's own type, or its source's output type when the link takes it from there.
        TMaterialValueType linkValueType(const CMaterialNodeLink* link)
        {
            const TMaterialValueType type = link->getValueType();
            if ((type == TMaterialValueType::None || type == TMaterialValueType::SameAsSource) && link->getSource() != nullptr)
            {
                return link->getSource()->getOutputType();
            }
            return type;
        }
    } // namespace

    // Declares a known variable in the shader text and returns whether the name is known. True
    // does not mean that text was written: the four names at the end are accepted without a
    // declaration. The parameters a position is built from are registered for the current stage
    // before the text that uses them.
    bool CPlanetMaterialCompiler::writeVariableParameter(SMaterialCompilerContext& context, const CNameTag& name,
                                                         CStringWriter& text)
    {
        CMaterialCompilerInstructions& language = *getInstructions();
        const CString& variable = name.getString();
        // The coordinate is needed twice in each position, so its expression goes into a writer of
        // its own and is copied out as a string.
        auto uv = [&]() {
            CStringWriter access;
            emitTexCoord(context, access, 0, 2);
            return CString(access.getString());
        };
        const auto stage = static_cast<std::uint32_t>(context.m_stageMask);
        if (variable == "planetPosWorld")
        {
            // The world position is origin + uv.x * right + uv.y * forward, scaled to length 1 in
            // each precision. With origin (1, 0, 0), right (0, 1, 0) and uv (0.75, 0) the sum is
            // (1, 0.75, 0) with length 1.25, which gives (0.8, 0.6, 0).
            const auto float3 = static_cast<std::uint32_t>(TShaderConstantType::Float3);
            for (const char* vector : {"planetOriginWorld", "planetRightWorld", "planetForwardWorld"})
            {
                addPerObjectParameter(context, vector, float3, stage, 0, 1, 0);
            }
            const CString coordinate = uv();
            // This points into the buffer of coordinate, so that string has to live until the last
            // printf that uses it.
            const char* in = coordinate.getBuffer();
            if (m_noisePrecision == TNoisePrecision::Double)
            {
                // The parameters are registered as Float3. Each one, and each coordinate
                // component, is widened before the multiplication, so that products and sums are
                // computed in double and not rounded to float first.
                const char* double3 = language.double3TypeName();
                text.printf("%s %s = %s(planetOriginWorld) + double(", double3, "planetPosWorld", double3);
                text.printf("%s.x) * %s(planetRightWorld) + double(", in, double3);
                text.printf("%s.y) * %s(planetForwardWorld);\n", in, double3);
                text.printf("%s = %s / sqrt(%s.x * %s.x + %s.y * %s.y + %s.z * %s.z);\n", "planetPosWorld", "planetPosWorld",
                            "planetPosWorld", "planetPosWorld", "planetPosWorld", "planetPosWorld", "planetPosWorld",
                            "planetPosWorld");
            }
            else if (m_noisePrecision == TNoisePrecision::EmulatedDouble)
            {
                // The variable is a _dvec3 here, so each step is a function call and each plain
                // operand is lifted with _dvec3_set first. emitEmulatedNode relies on this type
                // when it writes the variable's bare name.
                text.printf("_dvec3 %s = _dvec3_set(planetOriginWorld);\n", "planetPosWorld");
                text.printf("%s = _dvec3_add(%s, _dvec3_mul(_dvec3_set(", "planetPosWorld", "planetPosWorld");
                text.printf("%s.x), _dvec3_set(planetRightWorld)));\n", in);
                text.printf("%s = _dvec3_add(%s, _dvec3_mul(_dvec3_set(", "planetPosWorld", "planetPosWorld");
                text.printf("%s.y), _dvec3_set(planetForwardWorld)));\n", in);
                text.printf("%s = _dvec3_normalize(%s);\n", "planetPosWorld", "planetPosWorld");
            }
            else
            {
                text.printf("%s %s = planetOriginWorld + ", language.float3TypeName(), "planetPosWorld");
                text.printf("%s.x * planetRightWorld + %s.y * planetForwardWorld;\n", in, in);
                text.printf("%s = normalize(%s);\n", "planetPosWorld", "planetPosWorld");
            }
            return true;
        }
        if (variable == "planetPosMap")
        {
            // The map position has two components, stays in float whatever the noise precision,
            // and is not normalised.
            const auto float2 = static_cast<std::uint32_t>(TShaderConstantType::Float2);
            for (const char* vector : {"planetOriginMap", "planetRightMap", "planetForwardMap"})
            {
                addPerObjectParameter(context, vector, float2, stage, 0, 1, 0);
            }
            const CString coordinate = uv();
            const char* in = coordinate.getBuffer();
            text.printf("%s %s = planetOriginMap + ", language.float2TypeName(), "planetPosMap");
            text.printf("%s.x * planetRightMap + %s.y * planetForwardMap;\n", in, in);
            return true;
        }
        // The terrain prologue writes these.
        return variable == "_orvane_altitude" || variable == "_orvane_slope" || variable == "_orvane_biome" ||
               variable == "_orvane_noise";
    }

    // In emulated precision the noise functions take their position as a _dvec3, so the whole
    // subtree behind the input goes through the emulated emitters and swizzleCount plays no part.
    // The other precisions keep the base class's text.
    void CPlanetMaterialCompiler::compileNoiseInput(SMaterialCompilerContext& context, CStringWriter& text,
                                                    CStringWriter& statements, CMaterialNode* node, std::uint32_t index,
                                                    int swizzleCount)
    {
        if (m_noisePrecision != TNoisePrecision::EmulatedDouble)
        {
            CStandardMaterialCompiler::compileNoiseInput(context, text, statements, node, index, swizzleCount);
            return;
        }
        _emitEmulatedInput(context, text, statements, node, index);
    }

    // Must agree with compileNoiseInput on when the position is a _dvec3, which is why both test
    // the same precision. The offset arrives as a plain vector and is lifted here.
    void CPlanetMaterialCompiler::combineNoiseOffset(SMaterialCompilerContext& context, CStringWriter& text,
                                                     const char* position, const char* offset)
    {
        if (m_noisePrecision != TNoisePrecision::EmulatedDouble)
        {
            CStandardMaterialCompiler::combineNoiseOffset(context, text, position, offset);
            return;
        }
        // The position is an emulated double here: the offset joins it in the same arithmetic.
        text.printf("_dvec3_add(%s, _dvec3_set(%s))", position, offset);
    }

    // Emits the node behind an input, or records an error and writes nothing, which leaves the
    // surrounding text without an operand. The unary and binary emitters rule that out beforehand
    // with hasSource; for noise inputs this is the check that reports the gap.
    void CPlanetMaterialCompiler::_emitEmulatedInput(SMaterialCompilerContext& context, CStringWriter& text,
                                                     CStringWriter& preText, CMaterialNode* node, std::uint32_t index)
    {
        CMaterialNodeLink* link = node->getInputLink(index);
        if (link == nullptr || link->getSource() == nullptr)
        {
            addError(context, context.m_inputId, node->getManagedID(), kMissingInput);
            return;
        }
        emitEmulatedNode(context, text, preText, link->getSource(), linkValueType(link));
    }

    // Writes a node as one parenthesised expression. Statements that the expression depends on go
    // to preText, which the caller has to place ahead of it. The type asked for is ignored and the
    // node's own output type is returned. Arithmetic recurses through the emulated emitters, while
    // vector constants and noise come from the node compiler and are lifted with _dvec3_set.
    TMaterialValueType CPlanetMaterialCompiler::emitEmulatedNode(SMaterialCompilerContext& context, CStringWriter& text,
                                                                 CStringWriter& preText, CMaterialNode* node,
                                                                 TMaterialValueType)
    {
        const TMaterialValueType output = node->getOutputType();
        if (output == TMaterialValueType::None)
        {
            _addTypeError(context, node);
            return TMaterialValueType::None;
        }
        const std::uint32_t operation = node->getOperationID();
        CMaterialNodeCompiler& nodes = *getNodeCompiler();
        // Filled first and wrapped at the end, so each operand is enclosed before it becomes an
        // argument of its parent's call.
        CStringWriter inner;
        switch (operation)
        {
        case 1:
        case 2:
        case 3:
        case 4:
        case 19:
        case 20:
        case 24:
        case 41: emitEmulatedBinary(context, inner, preText, node); break;
        case 17:
        case 18:
        case 21:
        case 22:
        case 23:
        case 25:
        case 26:
        case 27:
        case 28:
        case 29:
        case 30:
        case 63:
        case 68: emitEmulatedUnary(context, inner, preText, node); break;
        case 13: inner.printf("_dvec3_set(%f)", static_cast<double>(static_cast<CMaterialNodeConstantFloat*>(node)->m_value)); break;
        case 14:
        case 32:
        case 35:
        case 36:
        case 60:
        case 54:
        case 55:
        {
            // The node compiler's own text: the float4 constant or the noise call with the selected names.
            CStringWriter value;
            nodes.emitNodeValue(context, value, preText, node, output);
            inner.printf("_dvec3_set(%s)", value.getString());
            break;
        }
        case 43:
            // "planetPosWorld" is itself an emulated double in this precision; the variable is still declared.
            {
                // This call is made for the declaration it leaves in preText; the expression it
                // returns is dropped in favour of the variable's name.
                CStringWriter ignored;
                nodes.emitNodeValue(context, ignored, preText, node, output);
                inner.write(static_cast<CMaterialNodeParameter*>(node)->m_name.getBuffer());
            }
            break;
        default: ORVANE_RAISE(CInvalidOperationException, "Unknown material node ID!");
        }
        text.write("(");
        text.write(inner.getString());
        text.write(")");
        return output;
    }

    // The input is tested before the function name is written, so a missing one leaves no
    // half-written call behind, just a recorded error.
    void CPlanetMaterialCompiler::emitEmulatedUnary(SMaterialCompilerContext& context, CStringWriter& text,
                                                    CStringWriter& preText, CMaterialNode* node)
    {
        if (!hasSource(node, 0))
        {
            addError(context, context.m_inputId, node->getManagedID(), kMissingInput);
            return;
        }
        text.write(emulatedUnaryFunction(node->getOperationID()));
        _emitEmulatedInput(context, text, preText, node, 0);
        text.write(")");
    }

    // Both inputs are tested before any text goes out. Input 0 becomes the first argument and
    // input 1 the second, an order that subtraction, division, power and step depend on.
    void CPlanetMaterialCompiler::emitEmulatedBinary(SMaterialCompilerContext& context, CStringWriter& text,
                                                     CStringWriter& preText, CMaterialNode* node)
    {
        if (!hasSource(node, 0) || !hasSource(node, 1))
        {
            addError(context, context.m_inputId, node->getManagedID(), kMissingInput);
            return;
        }
        text.write(emulatedBinaryFunction(node->getOperationID()));
        _emitEmulatedInput(context, text, preText, node, 0);
        text.write(", ");
        _emitEmulatedInput(context, text, preText, node, 1);
        text.write(")");
    }

    // Puts the context into the pixel stage of a generation pass and has to be the first step of
    // each technique, because the reset discards what the context held. The shader model is set
    // before the noise functions are selected, and parameters and textures are registered by the
    // caller afterwards.
    void CPlanetMaterialCompiler::_beginGenerationPass(SMaterialCompilerContext& context, int input, int shaderModel,
                                                       bool usesNoise)
    {
        // The context keeps a pointer to these settings after this function returns, so they need
        // static lifetime.
        static const SMaterialSettings defaults;
        context.reset();
        context.m_inputId = input;
        context.m_stage = 1;
        context.m_stageMask = 2;
        context.m_runtime = 1;
        context.m_subsystem = 0;
        context.m_settings = &defaults;
        // Texture coordinate 0 reaches the pixel stage with two components at least.
        CStringWriter ignored;
        emitTexCoord(context, ignored, 0, 2);
        context.m_shaderModel = shaderModel;
        if (usesNoise)
        {
            // A caller that uses noise must have set m_noisePrecision already; this call may lower
            // it to suit the device and the model. A pass without noise leaves the member and the
            // function names alone.
            selectNoiseFunctions(static_cast<std::uint32_t>(shaderModel));
            context.m_usesNoise = true;
        }
    }

    // The statements go out first because the expression may use variables they declare. The link
    // must be non-null and have a source, which compileHeightTechnique checks before calling.
    void CPlanetMaterialCompiler::_emitLinkValue(SMaterialCompilerContext& context, CStringWriter& text, CMaterialNodeLink* link,
                                                 const char* type, const char* name)
    {
        CStringWriter statements;
        CStringWriter expression;
        getNodeCompiler()->emitNodeValue(context, expression, statements, link->getSource(), linkValueType(link));
        text.write(statements.getString());
        text.printf("%s %s = ", type, name);
        text.write(expression.getString());
        text.write(";\n");
    }

    // Declares the variable in both cases, from the graph or as zero without one, so the text that
    // follows can use it unconditionally. It also switches m_inputId to the biome input and leaves
    // it there, which means that errors recorded later in the pass are filed under that id.
    void CPlanetMaterialCompiler::emitGraphValue(SMaterialCompilerContext& context, CStringWriter& text, CMaterialNodeLink* link,
                                                 const char* name)
    {
        context.m_inputId = kBiomeInput;
        const char* float4 = getInstructions()->float4TypeName();
        if (link != nullptr && link->getSource() != nullptr)
        {
            // The value is asked for as a float4 whatever the link carries.
            CStringWriter statements;
            CStringWriter expression;
            getNodeCompiler()->emitNodeValue(context, expression, statements, link->getSource(), TMaterialValueType::Float4);
            text.write(statements.getString());
            text.printf("%s %s = ", float4, name);
            text.write(expression.getString());
            text.write(";\n");
            return;
        }
        text.printf("%s %s = %s(0.0, 0.0, 0.0, 0.0);\n", float4, name, float4);
    }

    // Renders the height graph to a colour target, with the height repeated in the first three
    // channels and 1 in the fourth. A missing graph is no error here: it gives a flat height of 0.
    // The noise precision is taken from the material's settings anew on each call, so a value
    // lowered or overwritten by an earlier pass does not carry over.
    CRefPtr<CShaderTechnique> CPlanetMaterialCompiler::compileHeightTechnique(SMaterialCompilerContext& context,
                                                                             CPlanetLayeredMaterial& material, CNameTag name)
    {
        m_noisePrecision = static_cast<TNoisePrecision>(material.m_settings.m_noisePrecision);
        // selectNoiseFunctions refuses Double below shader model 5, so the model is raised
        // together with the request. The other precisions make do with 3.
        const int shaderModel = m_noisePrecision == TNoisePrecision::Double ? 5 : 3;
        _beginGenerationPass(context, kHeightInput, shaderModel, true);
        CStringWriter body;
        CMaterialNodeLink* link = material.getHeightLink();
        if (link != nullptr && link->getSource() != nullptr)
        {
            _emitLinkValue(context, body, link, "float", "_orvane_height");
        }
        else
        {
            body.printf("float %s = 0.0;\n", "_orvane_height");
        }
        getInstructions()->writeStageOutputValue(context, body, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        body.printf(" = %s(%s, %s, %s, 1.0);\n", getInstructions()->float4TypeName(), "_orvane_height", "_orvane_height",
                    "_orvane_height");
        return _finishGenerationPass(context, body, name, "_vsHeightGen", "_psHeightGen", kStrictFlags);
    }

    // Derives normals from a height map that has already been rendered: it samples the centre and
    // four neighbours at a distance of delta.x. It reads no graph and no noise, which is why it
    // takes no material and leaves the noise precision untouched.
    CRefPtr<CShaderTechnique> CPlanetMaterialCompiler::compileNormalMapTechnique(SMaterialCompilerContext& context, CNameTag name)
    {
        _beginGenerationPass(context, kHeightInput, 3, false);
        CMaterialCompilerInstructions& language = *getInstructions();
        const char* float2 = language.float2TypeName();
        const char* float3 = language.float3TypeName();
        const char* float4 = language.float4TypeName();
        const auto pixel = static_cast<std::uint32_t>(context.m_stageMask);
        addTexture(context, "", "_orvane_heightMap", 1, 1, static_cast<int>(pixel), 1, -1, -1);
        addGlobalParameter(context, "delta", static_cast<std::uint32_t>(TShaderConstantType::Float4), pixel, 0, 1, 0);
        CStringWriter uvText;
        emitTexCoord(context, uvText, 0, 2);
        const CString uv(uvText.getString());
        auto sample = [&](CStringWriter& text, const CString& coordinates) {
            language.sampleTexture(text, "_orvane_heightMap", coordinates.getBuffer(), nullptr);
        };
        // Each format must take exactly three strings in this order: the base coordinate, the
        // float2 type name and the step.
        auto offset = [&](const char* format) {
            CString coordinates;
            coordinates.format(format, uv.getBuffer(), float2, "delta.x");
            return coordinates;
        };
        CStringWriter body;
        body.printf("%s %s = ", float4, "hvec");
        sample(body, uv);
        body.write(";\n");
        const struct
        {
            const char* variable;
            const char* format;
        } taps[] = {{"l", "%s + %s(-%s, 0)"}, {"r", "%s + %s(%s, 0)"}, {"t", "%s + %s(0, %s)"}, {"b", "%s + %s(0, -%s)"}};
        for (const auto& tap : taps)
        {
            body.printf("float %s = ", tap.variable);
            sample(body, offset(tap.format));
            body.write(".x;\n");
        }
        addGlobalParameter(context, "_orvane_normalStrength", static_cast<std::uint32_t>(TShaderConstantType::Float), pixel, 0,
                           1, 0);
        // Opposite neighbours give the slope along each axis, and the strength serves as z, so a
        // larger strength flattens the result. With l = 0.6, r = 0.45, delta.y = 5, b equal to t
        // and strength 1, the vector is (0.75, 0, 1); its length is 1.25 and it normalises to
        // (0.6, 0, 0.8).
        body.printf("%s %s = %s((l - r) * delta.y, (b - t) * delta.y, %s);\n", float3, "normal", float3,
                    "_orvane_normalStrength");
        body.printf("%s = normalize(%s);\n", "normal", "normal");
        // Splits the centre height into a whole and a fractional part so that two channels can
        // carry it with more precision than one. A height of 0.5 gives h = 127.5, stored as 127 /
        // 255 and 0.5; a reader gets it back as (third * 255 + fourth) / 255.
        body.write("float h = hvec.x * 255.0;\n");
        body.write("float ha = floor(h);\n");
        body.printf("float hb = %s(h);\n", language.fracFunctionName());
        language.writeStageOutputValue(context, body, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        // The normal's x and y are moved from -1..1 to 0..1, so 0.6 is stored as 0.8. Its z is not
        // stored; with a positive strength it follows from the unit length as the positive root.
        body.printf(" = %s(normal.x * 0.5 + 0.5, normal.y * 0.5 + 0.5, ha / 255.0, hb);\n", float4);
        return _finishGenerationPass(context, body, name, "_vsNMapGen", "_psNMapGen", kOptimisedFlags);
    }

    // The precision is set before _beginGenerationPass because the noise names are picked there,
    // and it replaces whatever a height pass left in the member. A material without a biome graph
    // needs no test here, as emitGraphValue then writes zeros.
    CRefPtr<CShaderTechnique> CPlanetMaterialCompiler::compileBiomeTechnique(SMaterialCompilerContext& context,
                                                                            CPlanetLayeredMaterial& material, CNameTag name)
    {
        // Biomes are coarse: float noise whatever the material asks.
        m_noisePrecision = TNoisePrecision::Float;
        _beginGenerationPass(context, kBiomeInput, 3, true);
        CStringWriter body;
        emitGraphValue(context, body, material.getBiomeLink(), "_orvane_biome");
        getInstructions()->writeStageOutputValue(context, body, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        body.printf(" = %s;\n", "_orvane_biome");
        return _finishGenerationPass(context, body, name, "_vsBiomeGen", "_psBiomeGen", kStrictFlags);
    }

    // Registers the library that goes with the chosen row of noise names; Float adds nothing here.
    // It has to run after selectNoiseFunctions, since an include chosen from a precision that is
    // lowered later would not match the names already written.
    void CPlanetMaterialCompiler::registerNoisePrecisionLibrary(SMaterialCompilerContext& context)
    {
        if (!context.m_usesNoise)
        {
            return;
        }
        if (m_noisePrecision == TNoisePrecision::EmulatedDouble)
        {
            context.registerInclude("$StdShaderLib/Noise/O-Noise_dblemu.$ShaderExt", 2);
        }
        else if (m_noisePrecision == TNoisePrecision::Double)
        {
            context.registerInclude("$StdShaderLib/Noise/O-Noise_fp64.$ShaderExt", 2);
        }
    }

    // Common end of the generation passes: completes the pixel text, writes the vertex shader that
    // feeds it and joins both into a technique. The pixel body must be finished on entry, because
    // the header is made from what the context gathered while the body was written. A shader that
    // cannot be created raises, so the technique is only requested with both at hand.
    CRefPtr<CShaderTechnique> CPlanetMaterialCompiler::_finishGenerationPass(SMaterialCompilerContext& context,
                                                                            CStringWriter& pixelBody, CNameTag name,
                                                                            const char* vertexSuffix, const char* pixelSuffix,
                                                                            std::uint32_t pixelFlags,
                                                                            CNameTag techniqueName)
    {
        CMaterialCompilerInstructions& language = *getInstructions();
        // The include has to be registered before emitHeader turns the context into header text,
        // and the header has to be written before clear() below.
        registerNoisePrecisionLibrary(context);
        CStringWriter pixelHeader;
        CStringWriter pixelDeclarations;
        emitHeader(context, pixelBody, pixelHeader, pixelDeclarations);
        context.clear();

        // The same context now serves the vertex stage. Its shader model is read again further
        // down for both shaders, so this part relies on clear() leaving it in place.
        context.m_stage = 0;
        context.m_stageMask = 1;
        CStringWriter vertexBody;
        emitMatrix(context, vertexBody, 0);
        language.writeClipPosition(context, vertexBody, "_orvane_mmg_wvp", nullptr);
        // Passes texture coordinate 0 on to the pixel stage, where the height map samples and the
        // planet positions are computed from it.
        language.writeStageOutputValue(context, vertexBody, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object, 0);
        vertexBody.write(" = ");
        emitTexCoord(context, vertexBody, 0, 2);
        vertexBody.write(".xy;\n");
        CString pixelText;
        CString vertexText;
        _finishPass(context, pixelHeader, pixelDeclarations, vertexBody, vertexText, pixelText);

        // Text can be generated without a renderer, but creating shaders cannot, so a missing
        // renderer or shader manager ends the pass here.
        CShaderManager* shaders = getRenderer() != nullptr ? getRenderer()->getShaderManager() : nullptr;
        if (shaders == nullptr)
        {
            ORVANE_RAISE(CInvalidOperationException, "Could not compile vertex shader\n");
        }
        const auto model = static_cast<TShaderModel>(context.m_shaderModel);
        const CString base = name.getString();
        // The suffixes differ between stages and passes, so one base name can serve the height,
        // normal and biome techniques without their shaders sharing a name.
        CRefPtr<CVertexShader> vertex = shaders->createVertexShaderFromSource(
            CNameTag((base + vertexSuffix).getBuffer()), vertexText, model, kOptimisedFlags, nullptr);
        if (!vertex)
        {
            ORVANE_RAISE(CInvalidOperationException, "Could not compile vertex shader\n");
        }
        CRefPtr<CPixelShader> pixel = shaders->createPixelShaderFromSource(CNameTag((base + pixelSuffix).getBuffer()),
                                                                          pixelText, model, pixelFlags, nullptr);
        if (!pixel)
        {
            ORVANE_RAISE(CInvalidOperationException, "Could not compile pixel shader\n");
        }
        CRefPtr<CShaderTechnique> technique = shaders->createTechnique(techniqueName, vertex.get(), pixel.get(), nullptr);
        if (technique)
        {
            // Starts as null so that the test below can tell whether the technique has this
            // constant; the id is used only if it was found. With the binding, the renderer's
            // view-projection matrix is tied to the constant and callers need not set it.
            CShaderConstant* viewProjection = nullptr;
            const std::uint32_t id = technique->findConstantId(CString("_orvane_matVP"), &viewProjection);
            if (viewProjection != nullptr)
            {
                technique->setConstantBinding(id, TShaderConstantBinding::ViewProjection);
            }
        }
        return technique;
    }
} // namespace Orvane::Engine
