/*
 * Turns a graph of material nodes into shader source text, walking backwards from the wanted
 * value. emitNodeValue handles one node, compileNode picks the writer for its operation id, and
 * the writers fetch operands through compileInput or compileInputLink, which lead back to
 * emitNodeValue. Two texts grow together: the expression holds the value, and the statements hold
 * the temporaries it refers to, so statements must be placed ahead of the expression. The context
 * carries shared state such as the temporaries already declared. Bad links are reported as errors,
 * while unknown ids and unsupported types can raise exceptions.
 */
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialManager.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCameraDistance.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeConstants.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeDerivatives.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeFunctionCall.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeInlineCode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeLogic.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeNoises.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParameters.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeParticle.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTexture2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureArray2D.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSampleTextureCube.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSceneInputs.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeSwizzle.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTexCoord.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeTriPlanar.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeVertexInput.h"
#include "IRenderer/3DRenderer/Materials/Nodes/MaterialNodeCompilerShared.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CStringWriter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        namespace
        {
            using namespace MaterialNodeCompilerShared;

            // Depends on the order of the enumerators: whatever lies between X and Float counts as
            // one component, so a wider type must not be inserted there.
            bool isScalarType(TMaterialValueType type)
            {
                return type >= TMaterialValueType::X && type <= TMaterialValueType::Float;
            }

            // Operations whose value is computed once into a temporary when several links read it.
            bool isShareable(std::uint32_t id)
            {
                // Ids 13 to 15 and 46 are not listed, so they are written again for each link in
                // the type that link asks for. Ids 14 and 15 have to stay out:
                // writeChannelSelector adds no channel for them because _compileConstant has
                // already picked it, whereas a temporary would hold the whole vector.
                return (id >= 1 && id <= 4) || id == 7 || id == 8 || (id >= 16 && id <= 30) || id == 32 ||
                       (id >= 35 && id <= 39) || id == 41 || id == 45 || id == 47 || id == 48 || id == 50 ||
                       (id >= 53 && id <= 55) || (id >= 59 && id <= 61) || id == 63 || (id >= 68 && id <= 83);
            }

            bool isBinaryMath(std::uint32_t id)
            {
                // Each id here except 82 needs its own case in _compileBinary: the default there
                // writes atan2, so an id added without a case would become an arctangent.
                return (id >= 1 && id <= 4) || id == 19 || id == 20 || id == 24 || id == 41 || id == 82;
            }

            bool isUnaryMath(std::uint32_t id)
            {
                // Each id here needs a case in _compileUnary, whose default returns without
                // writing, which would leave an empty pair of brackets and no error.
                return id == 17 || id == 18 || (id >= 21 && id <= 23) || (id >= 25 && id <= 30) || id == 63 ||
                       (id >= 68 && id <= 70) || (id >= 78 && id <= 81);
            }

            // sRGB to linear light (IEC 61966-2-1), clamped to 0..1 first.
            float srgbToLinear(float value)
            {
                // The clamp keeps the result within 0 to 1. As an example, 0.5 takes the power
                // branch, (0.555 / 1.055) ^ 2.4, and gives about 0.214, while 0.04 is divided by
                // 12.92 and gives about 0.0031.
                const float c = std::clamp(value, 0.0f, 1.0f);
                return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
            }

            void append(CStringWriter& to, CStringWriter& from)
            {
                to.write(from.getString());
            }
        } // namespace
    }     // namespace

    CMaterialNodeCompiler::CMaterialNodeCompiler(CMaterialCompiler* compiler)
        : C3DRenderResource(compiler->getRenderer(), CNameTag::fromID(CNameTag::UnnamedID),
                            CNameTag("MaterialNodeCompiler")),
          m_compiler(compiler), m_instructions(compiler->getInstructions())
    {
        m_noiseFunctions[0] = "gpuFBM3DF";
        m_noiseFunctions[1] = "gpuNoise3DF";
        m_noiseFunctions[2] = "gpuMultiFractal3DF";
        m_noiseFunctions[3] = "gpuRidgedMultiFractal3DF";
        m_noiseFunctions[4] = "gpuCellNoise3DF_F2";
        m_noiseFunctions[5] = "gpuCellCrater3DF";
        m_noiseFunctions[6] = "gpuRidgedFBM3DF";
    }

    void CMaterialNodeCompiler::setNoiseFunctionName(std::uint32_t key, const char* name)
    {
        m_noiseFunctions[key] = name;
    }

    const char* CMaterialNodeCompiler::getNoiseFunctionName(std::uint32_t key) const
    {
        const auto found = m_noiseFunctions.find(key);
        return found != m_noiseFunctions.end() ? found->second : "";
    }

    void CMaterialNodeCompiler::_error(SMaterialCompilerContext& context, CMaterialNode* node, const char* message)
    {
        // A null node is reported under the id 0xFFFFFFFF. Callers return by themselves after
        // reporting, and text they have already written stays in place.
        m_compiler->addError(context, context.m_inputId, node != nullptr ? node->getManagedID() : 0xFFFFFFFFu, message);
    }

    CString CMaterialNodeCompiler::_nextTemporary(const char* prefix)
    {
        CString name;
        // One counter serves all prefixes: at 4, the prefix _tempVar gives _tempVar4, and the next
        // call ends in 5 whatever its prefix.
        name.format("%s%u", prefix, m_temporaryCounter++);
        return name;
    }

    bool CMaterialNodeCompiler::_hasSource(CMaterialNode* node, std::uint32_t index) const
    {
        return index < node->getInputCount() && node->getInputSource(index) != nullptr;
    }

    // Writes a node's value into the expression, either in full or as the name of a temporary. The
    // return value is the node's own output type, not the requested one, so the caller has to add
    // any channel selector.
    TMaterialValueType CMaterialNodeCompiler::emitNodeValue(SMaterialCompilerContext& context,
                                                            CStringWriter& expression, CStringWriter& statements,
                                                            CMaterialNode* node, TMaterialValueType requested)
    {
        const TMaterialValueType output = node->getOutputType();
        if (output == TMaterialValueType::None)
        {
            _error(context, node, InvalidInput);
            return TMaterialValueType::None;
        }
        // With a single link the value is written in place. With more, a shareable node with
        // managed id 7 is declared once as _reuseTemp7 and each reader gets (_reuseTemp7), so the
        // shader does the work once.
        if (node->getOutputLinks().getSize() > 1 && isShareable(node->getOperationID()))
        {
            CString name;
            name.format("_reuseTemp%u", node->getManagedID());
            bool declared = false;
            for (std::uint64_t i = 0; i < context.m_functionIds.getSize() && !declared; ++i)
            {
                declared = context.m_functionIds[i] == node->getManagedID();
            }
            if (!declared)
            {
                // Marks the temporary as declared for this context, so a later reader writes just
                // the name. Without the entry the same variable would be declared twice.
                context.m_functionIds.add(node->getManagedID());
                // The declaration is built apart, since compiling the node may add statements of
                // its own. Appending it afterwards puts the operands' temporaries ahead of the
                // line that uses them. The full output type is requested here, not the reader's,
                // because other readers may need other components.
                CStringWriter declaration;
                declaration.printf("%s %s = ", m_instructions->typeName(countOf(output)), name.getBuffer());
                compileNode(context, declaration, statements, node, output);
                declaration.write(";\n");
                append(statements, declaration);
            }
            expression.printf("(%s)", name.getBuffer());
            return output;
        }
        return compileNode(context, expression, statements, node, requested);
    }

    TMaterialValueType CMaterialNodeCompiler::compileNode(SMaterialCompilerContext& context, CStringWriter& expression,
                                                          CStringWriter& statements, CMaterialNode* node,
                                                          TMaterialValueType requested)
    {
        const std::uint32_t id = node->getOperationID();
        // These ids raise an exception instead of adding an entry to the error list. A new node id
        // above 85 needs this bound raised as well.
        if (id < 1 || id > 85 || id == 61)
        {
            ORVANE_RAISE(CInvalidOperationException, "Unknown material node ID!");
        }
        const TMaterialValueType output = node->getOutputType();
        // The brackets keep the value whole inside a larger expression: a sum used in a product
        // stays (a + b) * c, and a selector added by the caller, as in (a + b).xyz, applies to the
        // whole sum.
        expression.write("(");
        if (isBinaryMath(id))
        {
            _compileBinary(context, expression, statements, node);
        }
        else if (isUnaryMath(id))
        {
            _compileUnary(context, expression, statements, node);
        }
        else
        {
            // The requested type goes on to the constant, if/else, swizzle and external writers;
            // the other writers take their shape from the node and its inputs.
            switch (id)
            {
            case 7:
            case 8:
                _compileCrossDot(context, expression, statements, node);
                break;
            case 13:
            case 14:
            case 15:
                _compileConstant(expression, node, requested);
                break;
            case 16:
                _compileInterpolate(context, expression, statements, node);
                break;
            case 37:
            case 38:
            case 39:
                _compileVector(context, expression, statements, node);
                break;
            case 46:
                _compileIfElse(context, expression, statements, node, requested);
                break;
            case 47:
            case 48:
                _compileDerivative(context, expression, statements, node);
                break;
            case 50:
            case 71:
            case 72:
            case 73:
            case 74:
            case 75:
            case 76:
                _compileBlend(context, expression, statements, node);
                break;
            case 53:
                _compileSwizzle(context, expression, statements, node, requested);
                break;
            case 59:
                _compileSelect(context, expression, statements, node);
                break;
            default:
                _compileExternal(context, expression, statements, node, requested);
                break;
            }
        }
        expression.write(")");
        return output;
    }

    // Writes one input of a node and fits the linked value to the type the input declares. A
    // single channel is spread over a wider input, a wider vector is cut down, and other
    // mismatches are reported. A swizzleCount of -1 lets the type choose the selector, a positive
    // count forces that many components, and 0 adds none so that the caller can write its own.
    void CMaterialNodeCompiler::compileInput(SMaterialCompilerContext& context, CStringWriter& expression,
                                             CStringWriter& statements, CMaterialNode* node, std::uint32_t index,
                                             int swizzleCount)
    {
        const SMaterialNodeParameter& input = node->getInput(index);
        CMaterialNodeLink* link = input.link.get();
        CMaterialNode* source = link != nullptr ? link->getSource() : nullptr;
        const TMaterialValueType resolved = source != nullptr ? link->getValueType() : TMaterialValueType::None;
        if (resolved == TMaterialValueType::None)
        {
            _error(context, node, InvalidInput);
            return;
        }

        TMaterialValueType working = resolved;
        if (input.valueType != TMaterialValueType::SameAsSource)
        {
            if (resolved == TMaterialValueType::SameAsSource)
            {
                _error(context, node, InvalidInput);
                return;
            }
            const std::uint32_t expectedCount = countOf(input.valueType);
            const std::uint32_t linkCount = countOf(resolved);
            // A matrix input takes a matrix and nothing smaller, and a matrix link does not fit a
            // smaller input; no spreading or cutting is done between the two.
            if ((expectedCount == 16 && linkCount < 16) || (linkCount == 16 && expectedCount < 16))
            {
                _error(context, node, InvalidInput);
                return;
            }
            if (expectedCount == 16)
            {
                working = TMaterialValueType::Float4x4;
            }
            else if (resolved == TMaterialValueType::Float)
            {
                working = TMaterialValueType::Float;
            }
            else if (expectedCount > linkCount)
            {
                // A smaller vector never widens into a larger one; a single channel does.
                if (linkCount != 1)
                {
                    _error(context, node, InvalidInput);
                    return;
                }
            }
            else if (linkCount != 1)
            {
                // Cuts a vector to the width of the input: a Float4 link into a Float3 input makes
                // working Float3, and writeChannelSelector then adds .xyz.
                working = CMaterialNode::getTypeFromComponentCount(expectedCount);
            }
            if (working == TMaterialValueType::None)
            {
                _error(context, node, InvalidInput);
                return;
            }
        }

        const TMaterialValueType target =
            input.valueType == TMaterialValueType::SameAsSource ? working : input.valueType;
        // After the checks above, a target wider than the link means that the link has one
        // channel. The exception guards that rule against changes to those checks.
        if (countOf(target) > countOf(working))
        {
            if (countOf(working) != 1)
            {
                ORVANE_RAISE(CInternalErrorException, "If input size is > link size then link size must be 1!\n");
            }
            // The scalar gets a temporary because writeScalarAsType repeats its text for each
            // component: a Float3 input becomes a constructor call with _tempVar0 three times,
            // while the source expression is evaluated once.
            const CString temporary = _nextTemporary("_tempVar");
            CStringWriter value;
            emitNodeValue(context, value, statements, source, resolved);
            statements.printf("float %s = %s;\n", temporary.getBuffer(), value.getString());
            writeScalarAsType(expression, temporary.getBuffer(), target);
            return;
        }

        emitNodeValue(context, expression, statements, source, resolved);
        // A swizzle node appends its own mask to this text, so a selector here would come between
        // the source and the mask.
        if (node->getOperationID() == 53)
        {
            return;
        }
        if (swizzleCount == -1)
        {
            writeChannelSelector(expression, working, source);
        }
        else
        {
            writeSwizzle(expression, swizzleCount);
        }
    }

    // Writes the source of a link in the link's own type, without fitting it to an input
    // declaration. A null link or one without a source writes nothing and reports nothing, so that
    // check belongs to the caller.
    void CMaterialNodeCompiler::compileInputLink(SMaterialCompilerContext& context, CStringWriter& expression,
                                                 CStringWriter& statements, CMaterialNodeLink* link, bool withSelector)
    {
        CMaterialNode* source = link != nullptr ? link->getSource() : nullptr;
        if (source == nullptr)
        {
            return;
        }
        const TMaterialValueType resolved = link->getValueType();
        emitNodeValue(context, expression, statements, source, resolved);
        if (withSelector)
        {
            writeChannelSelector(expression, resolved, source);
        }
    }

    // Turns a link into a vector of two to four components by cutting or zero padding. A Float4
    // link wanted as Float2 gives a two-component constructor around value.xy, and a Float2 link
    // wanted as Float4 gives a four-component one around value, 0, 0.
    void CMaterialNodeCompiler::compileLinkAsVector(SMaterialCompilerContext& context, CStringWriter& text,
                                                    CStringWriter& statements, CMaterialNodeLink* link,
                                                    TMaterialValueType type)
    {
        CMaterialNode* source = link != nullptr ? link->getSource() : nullptr;
        const std::uint32_t have =
            source != nullptr ? countOf(link->getValueType()) : CMaterialNode::UnknownComponentCount;
        const std::uint32_t want = countOf(type);
        if (source == nullptr || have > 4 || want < 2 || want > 4)
        {
            _error(context, source, InvalidInput);
            return;
        }
        if (have == want)
        {
            compileInputLink(context, text, statements, link, false);
            return;
        }
        text.printf("%s(", m_instructions->typeName(want));
        compileInputLink(context, text, statements, link, false);
        if (want < have)
        {
            writeSwizzle(text, static_cast<int>(want));
        }
        else
        {
            for (std::uint32_t i = have; i < want; ++i)
            {
                text.write(", 0");
            }
        }
        text.write(")");
    }

    void CMaterialNodeCompiler::writeChannelSelector(CStringWriter& text, TMaterialValueType type,
                                                     CMaterialNode* source)
    {
        const std::uint32_t id = source != nullptr ? source->getOperationID() : 0;
        // Two kinds of source have already made their choice: a swizzle node ends in its mask, and
        // a vector constant asked for one channel is written as a plain number with no channels
        // left to select.
        if (id == 53 || ((id == 14 || id == 15) && isChannelType(type)))
        {
            return;
        }
        switch (type)
        {
        case TMaterialValueType::Float4:
            text.write(".xyzw");
            break;
        case TMaterialValueType::Float3:
            text.write(".xyz");
            break;
        case TMaterialValueType::Float2:
            text.write(".xy");
            break;
        case TMaterialValueType::X:
            text.write(".x");
            break;
        case TMaterialValueType::Y:
            text.write(".y");
            break;
        case TMaterialValueType::Z:
            text.write(".z");
            break;
        case TMaterialValueType::W:
            text.write(".w");
            break;
        default:
            break;
        }
    }

    void CMaterialNodeCompiler::writeSwizzle(CStringWriter& text, int count)
    {
        // Checked up front because Letters holds four characters. A count of zero or less means no
        // swizzle at all, and 3 gives .xyz.
        if (count > 4)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid number of swizzles!\n");
        }
        if (count <= 0)
        {
            return;
        }
        static const char* const Letters = "xyzw";
        text.write(".");
        for (int i = 0; i < count; ++i)
        {
            text.putChar(Letters[i]);
        }
    }

    void CMaterialNodeCompiler::writeScalarAsType(CStringWriter& text, const char* scalar, TMaterialValueType type)
    {
        // The vector cases write the scalar text two to four times, so compileInput passes the
        // name of a variable here, not an expression with work in it. Types without such a form, a
        // matrix for one, raise.
        switch (type)
        {
        case TMaterialValueType::Float4:
            text.printf("%s(%s, %s, %s, %s)", m_instructions->float4TypeName(), scalar, scalar, scalar, scalar);
            break;
        case TMaterialValueType::Float3:
            text.printf("%s(%s, %s, %s)", m_instructions->float3TypeName(), scalar, scalar, scalar);
            break;
        case TMaterialValueType::Float2:
            text.printf("%s(%s, %s)", m_instructions->float2TypeName(), scalar, scalar);
            break;
        case TMaterialValueType::X:
        case TMaterialValueType::Y:
        case TMaterialValueType::Z:
        case TMaterialValueType::W:
        case TMaterialValueType::Float:
            text.write(scalar);
            break;
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported output type !\n");
        }
    }

    // Declares a shader variable of size components, from 2 to 4, converting from the type of the
    // link. The line goes to declarations and its operands' temporaries go to statements, so
    // statements must be placed first. The size also indexes Failures, whose first two entries
    // just fill the places below 2.
    void CMaterialNodeCompiler::_declareLocal(SMaterialCompilerContext& context, CStringWriter& declarations,
                                              CStringWriter& statements, CMaterialNodeLink* link, const char* name,
                                              std::uint32_t size)
    {
        static const char* const Failures[] = {"", "", "Cannot convert return type to Vec2DF!",
                                               "Cannot convert return type to Vec3DF!",
                                               "Cannot convert return type to Vec4DF!"};
        const char* typeName = m_instructions->typeName(size);
        const TMaterialValueType resolved =
            (link != nullptr && link->getSource() != nullptr) ? link->getValueType() : TMaterialValueType::None;
        const std::uint32_t have = countOf(resolved);
        if (isScalarType(resolved))
        {
            // The text below assigns _orvane_scalarTemp without declaring it; this flag records in
            // the context that the variable is in use. One variable can serve several locals,
            // because each assignment is read by the very next line before another can overwrite
            // it.
            context.m_usesScalarTemp = true;
            declarations.write("_orvane_scalarTemp = ");
            compileInputLink(context, declarations, statements, link, true);
            declarations.write(";\n");
            declarations.printf("%s %s = %s(", typeName, name, typeName);
            for (std::uint32_t i = 0; i < size; ++i)
            {
                declarations.write(i == 0 ? "_orvane_scalarTemp" : ", _orvane_scalarTemp");
            }
            declarations.write(")");
        }
        else if (have >= 2 && have <= 4 && have >= size)
        {
            declarations.printf("%s %s = ", typeName, name);
            // With equal widths the link's own selector is enough. Otherwise it is left out and
            // size decides: a Float4 link for size 3 gives the value followed by .xyz.
            const bool exact = have == size;
            compileInputLink(context, declarations, statements, link, exact);
            if (!exact)
            {
                writeSwizzle(declarations, static_cast<int>(size));
            }
        }
        else if (have >= 2 && have < size)
        {
            declarations.printf("%s %s = %s(", typeName, name, typeName);
            compileInputLink(context, declarations, statements, link, true);
            // The gap is one or two, since have is at least 2 and size at most 4: for size 4, a
            // Float3 link gets one zero and a Float2 link gets two.
            declarations.write(size - have == 1 ? ", 0.0f)" : ", 0.0f,  0.0f)");
        }
        else
        {
            m_compiler->addError(context, context.m_inputId, link != nullptr ? link->getManagedID() : 0xFFFFFFFFu,
                                 Failures[size]);
        }
        declarations.write(";\n");
    }

    void CMaterialNodeCompiler::declareFloat4Local(SMaterialCompilerContext& context, CStringWriter& declarations,
                                                   CStringWriter& statements, CMaterialNodeLink* link, const char* name)
    {
        _declareLocal(context, declarations, statements, link, name, 4);
    }

    void CMaterialNodeCompiler::declareFloat3Local(SMaterialCompilerContext& context, CStringWriter& declarations,
                                                   CStringWriter& statements, CMaterialNodeLink* link, const char* name)
    {
        _declareLocal(context, declarations, statements, link, name, 3);
    }

    void CMaterialNodeCompiler::declareFloat2Local(SMaterialCompilerContext& context, CStringWriter& declarations,
                                                   CStringWriter& statements, CMaterialNodeLink* link, const char* name)
    {
        _declareLocal(context, declarations, statements, link, name, 2);
    }

    // Writes a link as a single float in place, without declaring a variable. A vector yields its
    // x component, and a matrix or an unconnected link is reported.
    void CMaterialNodeCompiler::writeFloatValue(SMaterialCompilerContext& context, CStringWriter& declarations,
                                                CStringWriter& statements, CMaterialNodeLink* link)
    {
        const TMaterialValueType resolved =
            (link != nullptr && link->getSource() != nullptr) ? link->getValueType() : TMaterialValueType::None;
        const std::uint32_t have = countOf(resolved);
        if (isScalarType(resolved))
        {
            compileInputLink(context, declarations, statements, link, true);
        }
        else if (have >= 2 && have <= 4)
        {
            compileInputLink(context, declarations, statements, link, false);
            declarations.write(".x");
        }
        else
        {
            m_compiler->addError(context, context.m_inputId, link != nullptr ? link->getManagedID() : 0xFFFFFFFFu,
                                 "Cannot convert return type to float!");
        }
    }

    void CMaterialNodeCompiler::_compileConstant(CStringWriter& expression, CMaterialNode* node,
                                                 TMaterialValueType requested)
    {
        if (node->getOperationID() == 13)
        {
            const double v = static_cast<CMaterialNodeConstantFloat*>(node)->m_value;
            switch (requested)
            {
            case TMaterialValueType::Float4:
                expression.printf("%s(%f, %f, %f, %f)", m_instructions->float4TypeName(), v, v, v, v);
                return;
            case TMaterialValueType::Float3:
                expression.printf("%s(%f, %f, %f)", m_instructions->float3TypeName(), v, v, v);
                return;
            case TMaterialValueType::Float2:
                expression.printf("%s(%f, %f)", m_instructions->float2TypeName(), v, v);
                return;
            default:
                expression.printf("%f", v);
                return;
            }
        }
        // The cast is unchecked: ids 14 and 15 must both belong to CMaterialNodeConstantVector4DF
        // or a class derived from it.
        const SVec4DF& value = static_cast<CMaterialNodeConstantVector4DF*>(node)->m_value;
        // Id 15 is converted from sRGB here, once, instead of in the shader. The w component stays
        // as stored, because the curve applies to the three colour channels.
        const bool colour = node->getOperationID() == 15;
        const double x = colour ? srgbToLinear(value.x) : value.x;
        const double y = colour ? srgbToLinear(value.y) : value.y;
        const double z = colour ? srgbToLinear(value.z) : value.z;
        const double w = value.w;
        switch (requested)
        {
        case TMaterialValueType::Float4:
            expression.printf("%s(%f, %f, %f, %f)", m_instructions->float4TypeName(), x, y, z, w);
            return;
        case TMaterialValueType::Float3:
            expression.printf("%s(%f, %f, %f)", m_instructions->float3TypeName(), x, y, z);
            return;
        case TMaterialValueType::Float2:
            expression.printf("%s(%f, %f)", m_instructions->float2TypeName(), x, y);
            return;
        case TMaterialValueType::X:
            expression.printf("%f", x);
            return;
        case TMaterialValueType::Y:
            expression.printf("%f", y);
            return;
        case TMaterialValueType::Z:
            expression.printf("%f", z);
            return;
        case TMaterialValueType::W:
            expression.printf("%f", w);
            return;
        // Float lands here too: it does not say which of the four channels is meant.
        default:
            ORVANE_RAISE(CInvalidOperationException, "Unsupported output type for constant vec4df!");
        }
    }

    void CMaterialNodeCompiler::_compileUnary(SMaterialCompilerContext& context, CStringWriter& expression,
                                              CStringWriter& statements, CMaterialNode* node)
    {
        if (!_hasSource(node, 0))
        {
            _error(context, node, MissingInput);
            return;
        }
        const char* before = nullptr;
        const char* after = ")";
        switch (node->getOperationID())
        {
        case 17:
            before = "-";
            after = "";
            break;
        case 18:
            // CMaterialNodeUnaryBasicMath types this operation as None for anything but a matrix,
            // so emitNodeValue turns other inputs away before this point.
            before = "transpose(";
            break;
        case 21:
            before = "cos(";
            break;
        case 22:
            before = "sin(";
            break;
        case 23:
            before = "sqrt(";
            break;
        case 25:
            before = "log2(";
            break;
        case 26:
            before = "exp2(";
            break;
        case 27:
            expression.printf("%s(", m_instructions->fracFunctionName());
            before = "";
            break;
        case 28:
            before = "normalize(";
            break;
        case 29:
            before = "floor(";
            break;
        case 30:
            before = "clamp(";
            after = ", 0, 1)";
            break;
        case 63:
            before = "length(";
            break;
        case 68:
            // An S-curve over 0 to 1: an input of 0.25 gives 3 * 0.0625 - 2 * 0.015625 = 0.15625,
            // and inputs outside the range are clamped.
            before = "smoothstep(0, 1, ";
            break;
        case 69:
            before = "abs(";
            break;
        case 70:
            before = "(1 - (";
            after = "))";
            break;
        case 78:
            before = "tan(";
            break;
        case 79:
            before = "acos(";
            break;
        case 80:
            before = "asin(";
            break;
        case 81:
            before = "atan(";
            break;
        default:
            return;
        }
        expression.write(before);
        compileInput(context, expression, statements, node, 0, -1);
        expression.write(after);
    }

    // Gives the number of components both operands are cut to, or -1 when no common cut applies.
    // Float4 with Float2 has a Float2 output, so both get .xy; Float with Float3 gives -1, because
    // a scalar must not get .xyz. Both links are dereferenced, so callers confirm the two sources
    // first.
    int CMaterialNodeCompiler::_operandWidth(CMaterialNode* node) const
    {
        const std::uint32_t width = countOf(node->getOutputType());
        if (width > 4 || countOf(node->getInputLink(0)->getValueType()) == 1 ||
            countOf(node->getInputLink(1)->getValueType()) == 1)
        {
            return -1;
        }
        return static_cast<int>(width);
    }

    void CMaterialNodeCompiler::_compileBinary(SMaterialCompilerContext& context, CStringWriter& expression,
                                               CStringWriter& statements, CMaterialNode* node)
    {
        if (!_hasSource(node, 0) || !_hasSource(node, 1))
        {
            _error(context, node, MissingInput);
            return;
        }
        const std::uint32_t id = node->getOperationID();
        // Matrix products are written by the instruction set, not as a plain asterisk between the
        // operands. The Float3 case is tested first, since the general matrix test below would
        // also match it. Both calls receive the operands in input order, whichever side the matrix
        // is on.
        if (id == 2)
        {
            const TMaterialValueType t0 = node->getInputLink(0)->getValueType();
            const TMaterialValueType t1 = node->getInputLink(1)->getValueType();
            const bool matrix0 = t0 == TMaterialValueType::Float4x4;
            const bool matrix1 = t1 == TMaterialValueType::Float4x4;
            if ((matrix0 && t1 == TMaterialValueType::Float3) || (matrix1 && t0 == TMaterialValueType::Float3))
            {
                m_instructions->transformNodeDirection(context, expression, statements, node->getInputSource(0),
                                                       node->getInputSource(1));
                return;
            }
            if (matrix0 || matrix1)
            {
                m_instructions->multiplyNodes(context, expression, statements, node->getInputSource(0),
                                              node->getInputSource(1));
                return;
            }
        }
        const int width = _operandWidth(node);
        const char* open = "";
        const char* middle = "";
        const char* close = "";
        switch (id)
        {
        case 1:
            middle = " + ";
            break;
        case 2:
            middle = " * ";
            break;
        case 3:
            middle = " / ";
            break;
        case 4:
            middle = " - ";
            break;
        case 19:
            open = "min(";
            middle = ", ";
            close = ")";
            break;
        case 20:
            open = "max(";
            middle = ", ";
            close = ")";
            break;
        case 24:
            // The base is held at zero or above, as pow is undefined for a negative base; -2 to
            // the power 2 therefore gives 0, not 4.
            open = "pow(max(";
            middle = ", 0.0), ";
            close = ")";
            break;
        case 41:
            // Input 0 is the edge and input 1 the tested value, so the result is 1 where input 1
            // is at least input 0.
            open = "step(";
            middle = ", ";
            close = ")";
            break;
        default:
            open = "atan2(";
            middle = ", ";
            close = ")";
            break;
        }
        expression.write(open);
        compileInput(context, expression, statements, node, 0, width);
        expression.write(middle);
        compileInput(context, expression, statements, node, 1, width);
        expression.write(close);
    }

    void CMaterialNodeCompiler::_compileCrossDot(SMaterialCompilerContext& context, CStringWriter& expression,
                                                 CStringWriter& statements, CMaterialNode* node)
    {
        if (!_hasSource(node, 0) || !_hasSource(node, 1))
        {
            _error(context, node, MissingInput);
            return;
        }
        expression.write(node->getOperationID() == 7 ? "cross(" : "dot(");
        compileInput(context, expression, statements, node, 0, -1);
        expression.write(", ");
        compileInput(context, expression, statements, node, 1, -1);
        expression.write(")");
    }

    void CMaterialNodeCompiler::_compileInterpolate(SMaterialCompilerContext& context, CStringWriter& expression,
                                                    CStringWriter& statements, CMaterialNode* node)
    {
        if (!_hasSource(node, 0) || !_hasSource(node, 1) || !_hasSource(node, 2))
        {
            _error(context, node, MissingInput);
            return;
        }
        // Inputs 0 and 1 are the ends and input 2 is the factor: 2, 6 and 0.25 give 2 + (6 - 2) *
        // 0.25 = 3.
        expression.printf("%s(", m_instructions->lerpFunctionName());
        compileInput(context, expression, statements, node, 0, -1);
        expression.write(", ");
        compileInput(context, expression, statements, node, 1, -1);
        expression.write(", ");
        compileInput(context, expression, statements, node, 2, -1);
        expression.write(")");
    }

    void CMaterialNodeCompiler::_compileDerivative(SMaterialCompilerContext& context, CStringWriter& expression,
                                                   CStringWriter& statements, CMaterialNode* node)
    {
        const char* function =
            node->getOperationID() == 47 ? m_instructions->ddxFunctionName() : m_instructions->ddyFunctionName();
        expression.printf("%s(", function);
        compileInput(context, expression, statements, node, 0, -1);
        expression.write(")");
    }

    void CMaterialNodeCompiler::_compileBlend(SMaterialCompilerContext& context, CStringWriter& expression,
                                              CStringWriter& statements, CMaterialNode* node)
    {
        if (!_hasSource(node, 0) || !_hasSource(node, 1))
        {
            _error(context, node, MissingInput);
            return;
        }
        const char* function = nullptr;
        switch (node->getOperationID())
        {
        case 50:
            function = "BlendNormal";
            break;
        case 71:
            function = "BlendOverlay";
            break;
        case 72:
            function = "BlendLinearBurn";
            break;
        case 73:
            function = "BlendLinearDodge";
            break;
        case 74:
            function = "BlendLinearLight";
            break;
        case 75:
            function = "BlendSoftLight";
            break;
        case 76:
            function = "BlendScreen";
            break;
        default:
            _error(context, node, UnsupportedType);
            return;
        }
        // The text calls library functions, not intrinsics, so their header has to be registered
        // for the stages in m_stageMask. This follows the switch, so a rejected id adds no
        // include.
        context.registerInclude("$StdShaderLib/lightingHelpers.$ShaderHeaderExt",
                                static_cast<std::uint32_t>(context.m_stageMask));
        const int width = _operandWidth(node);
        expression.printf("%s(", function);
        compileInput(context, expression, statements, node, 0, width);
        expression.write(", ");
        compileInput(context, expression, statements, node, 1, width);
        expression.write(")");
    }

    void CMaterialNodeCompiler::_compileVector(SMaterialCompilerContext& context, CStringWriter& expression,
                                               CStringWriter& statements, CMaterialNode* node)
    {
        const std::uint32_t width = node->getOperationID() - 35;
        // Ids 37, 38 and 39 build 2, 3 and 4 components. Input 0 may carry a vector that fills the
        // first of them, and later inputs fill the rest one by one. For id 39 with a Float2 on
        // input 0, supplied is 2, so the loop starts at input 3 and passes over inputs 1 and 2.
        const bool leading = node->getInputLink(0) != nullptr;
        std::uint32_t supplied = 0;
        if (leading)
        {
            supplied = _hasSource(node, 0) ? countOf(node->getInputLink(0)->getValueType())
                                           : CMaterialNode::UnknownComponentCount;
            if (supplied > 4)
            {
                _error(context, node, InvalidInput);
                return;
            }
        }
        expression.printf("%s(", m_instructions->typeName(width));
        if (leading)
        {
            // The 0 suppresses the selector in compileInput, so that writeSwizzle can cut the
            // vector to the components that fit: a Float4 leading into id 37 gives .xy.
            compileInput(context, expression, statements, node, 0, 0);
            writeSwizzle(expression, static_cast<int>(std::min(supplied, width)));
        }
        for (std::uint32_t k = supplied + 1; k < node->getInputCount(); ++k)
        {
            // Input 1 is the first argument when nothing leads, so it alone goes without a comma.
            if (leading || k != 1)
            {
                expression.write(", ");
            }
            // An input with no link becomes 0, but a link without a source still goes to
            // compileInput and is reported.
            if (node->getInputLink(k) != nullptr)
            {
                compileInput(context, expression, statements, node, k, -1);
            }
            else
            {
                expression.write("0");
            }
        }
        expression.write(")");
    }

    void CMaterialNodeCompiler::_compileSwizzle(SMaterialCompilerContext& context, CStringWriter& expression,
                                                CStringWriter& statements, CMaterialNode* node,
                                                TMaterialValueType requested)
    {
        CMaterialNodeSwizzle* swizzle = static_cast<CMaterialNodeSwizzle*>(node);
        // A caller that asks for no particular type (None, SameAsSource) takes the swizzle as it is.
        const bool asked = requested != TMaterialValueType::None && requested != TMaterialValueType::SameAsSource;
        // The result cannot be widened afterwards: a Float2 output asked for as Float3 is
        // reported, while an output wider than the request passes.
        if (asked && countOf(node->getOutputType()) < countOf(requested))
        {
            _error(context, node, "Invalid vector component swizzling.");
            return;
        }
        compileInput(context, expression, statements, node, 0, -1);
        expression.write(".");
        const std::uint32_t length = swizzle->getMaskLength();
        for (std::uint32_t i = 0; i < length; ++i)
        {
            expression.putChar(swizzle->m_mask[i]);
        }
    }

    // Writes an if/else block to the statements and leaves just the name of the result variable in
    // the expression. Inputs 0 and 1 are compared, input 2 gives the value of the first branch and
    // input 3 that of the else branch.
    void CMaterialNodeCompiler::_compileIfElse(SMaterialCompilerContext& context, CStringWriter& expression,
                                               CStringWriter& statements, CMaterialNode* node,
                                               TMaterialValueType requested)
    {
        if (!_hasSource(node, 0) || !_hasSource(node, 1))
        {
            _error(context, node, "Missing expression.");
            return;
        }
        const bool missingThen = !_hasSource(node, 2);
        const bool missingElse = !_hasSource(node, 3);
        // Both branches are checked before returning, so a node lacking the two of them gets both
        // messages at once.
        if (missingThen)
        {
            _error(context, node, "Missing if...then statement.");
        }
        if (missingElse)
        {
            _error(context, node, "Missing if...else statement.");
        }
        if (missingThen || missingElse)
        {
            return;
        }
        if (!isScalarType(node->getInputLink(0)->getValueType()) ||
            !isScalarType(node->getInputLink(1)->getValueType()))
        {
            _error(context, node, "If statements must operate on a scalar value.");
            return;
        }
        // This number tells declareLocalVariable the type of the result variable. It follows the
        // requested type, so the branch values have to be brought to that type as well.
        int constantType = 0;
        switch (requested)
        {
        case TMaterialValueType::Float4:
            constantType = 2;
            break;
        case TMaterialValueType::Float3:
            constantType = 5;
            break;
        case TMaterialValueType::Float2:
            constantType = 6;
            break;
        case TMaterialValueType::Float4x4:
            constantType = 1;
            break;
        default:
            if (!isScalarType(requested))
            {
                ORVANE_RAISE(CNotSupportedException, "Unsupported material node link type to shader constant type!\n");
            }
            constantType = 7;
            break;
        }

        // The position in this table is the value of m_comparison: 0 writes == and 5 writes >=.
        // The cast to unsigned turns a negative value into a large one, so the single test against
        // 6 covers both ends of the table.
        static const char* const Comparisons[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
        const std::uint32_t comparison =
            static_cast<std::uint32_t>(static_cast<CMaterialNodeIfElse*>(node)->m_comparison);
        CStringWriter block;
        block.write("if(");
        compileInputLink(context, block, statements, node->getInputLink(0), true);
        if (comparison < 6)
        {
            block.write(Comparisons[comparison]);
        }
        compileInputLink(context, block, statements, node->getInputLink(1), true);
        block.write(")\n{\n");

        // Unique per compiled node: two if/else nodes feeding one expression never share a result.
        CString result;
        result.format("_orvane_ifResult_%u", m_ifResultCounter++);
        // Declared through the compiler and not inside the block, because both branches assign it
        // and the expression reads it after the closing brace.
        m_compiler->declareLocalVariable(node, result, context, constantType, nullptr);

        // Raised while the branch values are compiled and lowered again at the end; a return added
        // in between would leave the depth wrong.
        ++context.m_branchDepth;
        for (std::uint32_t branch = 2; branch <= 3; ++branch)
        {
            CStringWriter inner;
            CStringWriter assignment;
            assignment.printf("%s = ", result.getBuffer());
            // The assigned value must match the result variable: a scalar keeps its channel
            // selector and a vector is cut or padded, so a Float2 branch in a Float3 request gets
            // one trailing zero.
            if (isScalarType(requested))
            {
                compileInputLink(context, assignment, inner, node->getInputLink(branch), true);
            }
            else
            {
                compileLinkAsVector(context, assignment, inner, node->getInputLink(branch), requested);
            }
            assignment.write(";\n");
            append(block, inner);
            append(block, assignment);
            block.write(branch == 2 ? "}\nelse\n{\n" : "}\n");
        }
        // The block goes out after the temporaries of its condition, which went to statements
        // directly, and before whatever statement uses the result name.
        append(statements, block);
        expression.write(result.getBuffer());
        --context.m_branchDepth;
    }

    // Picks one of inputs 1 and up by the value of input 0, written as nested conditional
    // expressions over temporaries. The connected candidates are all assigned to temporaries
    // first; the selector just decides which result is kept.
    void CMaterialNodeCompiler::_compileSelect(SMaterialCompilerContext& context, CStringWriter& expression,
                                               CStringWriter& statements, CMaterialNode* node)
    {
        if (!_hasSource(node, 0))
        {
            _error(context, node, MissingInput);
            return;
        }
        // The connected candidates are counted first, because the last of them is written without
        // a test, as the fallback.
        std::uint32_t candidates = 0;
        for (std::uint32_t k = 1; k < node->getInputCount(); ++k)
        {
            candidates += _hasSource(node, k) ? 1 : 0;
        }
        if (candidates == 0)
        {
            _error(context, node, MissingInput);
            return;
        }
        // Collects the selector and candidate declarations. Temporaries that these need go to
        // statements directly, so local has to be appended last.
        CStringWriter local;
        const CString selector = _nextTemporary("_tempVar");
        local.printf("float %s = ", selector.getBuffer());
        compileInput(context, local, statements, node, 0, -1);
        local.write(";\n");

        const TMaterialValueType output = node->getOutputType();
        const char* typeName = output == TMaterialValueType::Float4x4 ? m_instructions->float4x4TypeName()
                                                                      : m_instructions->typeName(countOf(output));
        std::uint32_t written = 0;
        for (std::uint32_t k = 1; k < node->getInputCount(); ++k)
        {
            if (!_hasSource(node, k))
            {
                continue;
            }
            const CString candidate = _nextTemporary("_tempVar");
            local.printf("%s %s = ", typeName, candidate.getBuffer());
            compileInput(context, local, statements, node, k, -1);
            local.write(";\n");
            if (++written < candidates)
            {
                // The limit comes from the input number, not from the count of candidates. With
                // inputs 1, 2 and 3 connected, the tests are below 0.9999, below 1.9999, else the
                // third, so a selector of 1 picks input 2. If input 2 is unconnected, a selector
                // of 1 falls through to input 3. Using 0.9999 lets a value just short of a whole
                // number, such as 0.99995, count as that number.
                expression.printf("((%s < %f) ? %s : ", selector.getBuffer(), static_cast<double>(k - 1) + 0.9999,
                                  candidate.getBuffer());
            }
            else
            {
                expression.write(candidate.getBuffer());
            }
        }
        // Each test left one bracket open, and there is one test fewer than there are candidates.
        for (std::uint32_t i = 1; i < candidates; ++i)
        {
            expression.write(")");
        }
        append(statements, local);
    }
} // namespace Orvane::Engine
