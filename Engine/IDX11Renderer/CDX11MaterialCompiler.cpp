/*
 * Writes the HLSL pieces from which a material's shaders are put together: stage structures, main
 * function frames, texture declarations, and sampling and matrix expressions. Most methods append
 * to a text writer and keep no state, so the caller decides the order of the pieces. What gets
 * declared depends on the compiler context, whose needs, channels and stage mask must be final
 * before a declaration is written. The output structure of one stage and the input structure of
 * the next come from the same routine, _writeInterpolants(), which keeps their members and
 * semantics in step.
 */
#include "IDX11Renderer/CDX11MaterialCompiler.h"

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"
#include "IRenderer/3DRenderer/Materials/SMaterialCompilerContext.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace DX11MaterialCompilerDetail
    {
        // These names tie the pieces together: the structures, the main functions and the value
        // accessors have to spell them alike. writeClipPosition() also returns the clip position
        // as a literal, which must be changed along with OutputName or ClipPosition.
        constexpr const char* InputName = "_orvane_input";
        constexpr const char* OutputName = "_orvane_output";
        constexpr const char* InputStruct = "SHADER_STAGE_INPUT";
        constexpr const char* OutputStruct = "SHADER_STAGE_OUTPUT";
        constexpr const char* ClipPosition = "svPositionProj";
        constexpr const char* WorldView = "_orvane_mmg_wv";

        // The stages are single bits, so a channel's mask can name several readers: 3 means the
        // vertex and the pixel stage.
        constexpr std::uint32_t VertexStage = 1;
        constexpr std::uint32_t PixelStage = 2;
        constexpr std::uint32_t GeometryStage = 4;
        constexpr std::uint32_t HullStage = 8;
        constexpr std::uint32_t DomainStage = 16;

        // One member of a stage structure: type text, built-in value name, semantic.
        void writeMember(CStringWriter& text, const char* type, TMaterialBuiltinValue value, TMaterialSpaceCoord space,
                         std::uint32_t index, const char* semantic)
        {
            // The caller's strings carry the separators: type ends with a space, and semantic
            // holds the colon, the semicolon and the line break.
            text.write(type);
            CMaterialCompilerInstructions::writeBuiltinValueName(text, value, space, index);
            text.write(semantic);
        }

        // Whether a stage after the given one reads a channel of the stage bits (stages run 1, 8, 16, 4, 2).
        bool laterStageReads(std::uint32_t stage, std::uint32_t mask)
        {
            // Clears the bits of the given stage and those before it and tests what is left. For
            // the vertex stage, mask 3 leaves 2, so the result is true; for the hull stage, mask 9
            // leaves 0, so it is false. The pixel stage comes last and falls to the default.
            switch (stage)
            {
            case VertexStage:
                return (mask & ~VertexStage) != 0;
            case HullStage:
                return (mask & ~(VertexStage | HullStage)) != 0;
            case DomainStage:
                return (mask & ~(VertexStage | HullStage | DomainStage)) != 0;
            case GeometryStage:
                return (mask & PixelStage) != 0;
            default:
                return false;
            }
        }

        bool hasLitSettings(const SMaterialCompilerContext& context)
        {
            // Missing settings and lighting model 2 both count as unlit.
            return context.m_settings != nullptr && context.m_settings->m_lightingModel != 2;
        }

        // The pixel code computed a surface vector term that reads the normal.
        bool usesSurfaceVectors(const SMaterialCompilerContext& context)
        {
            // Scopes count from 0, and a negative one marks a term that was not computed. The
            // pixel code must therefore be generated before the vertex input is declared, or the
            // normal may be missing there.
            return context.m_halfVecScope >= 0 || context.m_reflectVecScope >= 0 || context.m_eDotHScope >= 0 ||
                   context.m_nDotEScope >= 0 || context.m_nDotHScope >= 0 || context.m_nDotLScope >= 0;
        }

        bool needsTangentFrame(const SMaterialCompilerContext& context)
        {
            return context.m_needsTangentFrame || context.m_needsVertexNormal || context.m_needsObjectToTangent;
        }

        bool needsAnyNormal(const SMaterialCompilerContext& context)
        {
            for (bool needed : context.m_needsNormal)
            {
                if (needed)
                {
                    return true;
                }
            }
            return false;
        }

        void requireKnownRuntime(const SMaterialCompilerContext& context)
        {
            // Runtime 1 takes the forward branch and runtime 2 the deferred branch in
            // _writeInterpolants(). Another value would match neither and silently lose the
            // lighting members, so it throws instead.
            if (context.m_runtime != 1 && context.m_runtime != 2)
            {
                ORVANE_RAISE(CInvalidOperationException, "Unsupported material runtime!\n");
            }
        }
    } // namespace DX11MaterialCompilerDetail

    // The compiler is kept because transformNodeDirection() and multiplyNodes() get their node
    // compiler from it.
    CDX11MaterialCompiler::CDX11MaterialCompiler(C3DRenderer* renderer, CMaterialCompiler* compiler)
        : CMaterialCompilerInstructions(renderer), m_compiler(compiler)
    {
    }

    const char* CDX11MaterialCompiler::typeName(std::uint32_t componentCount) const
    {
        // The counts 9 and 16 stand for square matrices, not for long vectors. Another count
        // yields a name that HLSL does not know, so the mistake shows up when the shader is
        // compiled and not here.
        switch (componentCount)
        {
        case 1:
            return "float";
        case 2:
            return "float2";
        case 3:
            return "float3";
        case 4:
            return "float4";
        case 9:
            return "float3x3";
        case 16:
            return "float4x4";
        default:
            return "unknown_type";
        }
    }

    void CDX11MaterialCompiler::writeStageInputValue(SMaterialCompilerContext&, CStringWriter& text, TMaterialBuiltinValue value,
                                                     TMaterialSpaceCoord space, std::uint32_t index)
    {
        text.write(DX11MaterialCompilerDetail::InputName);
        text.write(".");
        // The member name comes from the same function that writes the structure members, so an
        // access matches its declaration as long as value, space and index are the same.
        writeBuiltinValueName(text, value, space, index);
    }

    void CDX11MaterialCompiler::writeStageOutputValue(SMaterialCompilerContext&, CStringWriter& text, TMaterialBuiltinValue value,
                                                      TMaterialSpaceCoord space, std::uint32_t index)
    {
        text.write(DX11MaterialCompilerDetail::OutputName);
        text.write(".");
        writeBuiltinValueName(text, value, space, index);
    }

    void CDX11MaterialCompiler::beginPixelMain(CStringWriter& text)
    {
        using namespace DX11MaterialCompilerDetail;
        // Leaves the function body open and declares the output variable, which the following
        // statements fill; endPixelMain() returns it and closes the brace.
        text.printf("%s PSMain(%s %s)\n{\n%s %s;\n\n", OutputStruct, InputStruct, InputName, OutputStruct, OutputName);
    }

    void CDX11MaterialCompiler::endPixelMain(CStringWriter& text)
    {
        text.printf("return %s;\n}", DX11MaterialCompilerDetail::OutputName);
    }

    void CDX11MaterialCompiler::beginVertexMain(SMaterialCompilerContext&, CStringWriter& text)
    {
        using namespace DX11MaterialCompilerDetail;
        text.printf("%s VSMain(%s %s)\n{\n%s %s;\n\n", OutputStruct, InputStruct, InputName, OutputStruct, OutputName);
    }

    void CDX11MaterialCompiler::endVertexMain(SMaterialCompilerContext& context, CStringWriter& text)
    {
        using namespace DX11MaterialCompilerDetail;
        // The depth is copied from the finished clip position, so writeClipPosition() has to come
        // earlier in the body, and so does writeClipDepthTimesW() if its result is to be included.
        if (context.m_needsDepth)
        {
            text.printf("%s.depth = %s.%s.z;\n", OutputName, OutputName, ClipPosition);
        }
        text.printf("return %s;\n}", OutputName);
    }

    const char* CDX11MaterialCompiler::writeClipPosition(SMaterialCompilerContext& context, CStringWriter& text, const char* matrix,
                                                         const char* position)
    {
        using namespace DX11MaterialCompilerDetail;
        text.printf("%s.%s", OutputName, ClipPosition);
        // Writes a chained assignment when the material needs the projected position, so both
        // members get the same product. The copy is needed because the pixel stage sees
        // SV_Position in screen coordinates, not in the clip space written here.
        if (context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Projection)])
        {
            text.write(" = ");
            writeStageOutputValue(context, text, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Projection, 0);
        }
        // A given position has to be a float3 expression, as 1.0 is added for w. Without one, the
        // object-space position of the stage input is used.
        if (position != nullptr)
        {
            text.printf(" = mul(%s, float4(%s, 1.0));\n", matrix, position);
        }
        else
        {
            text.printf(" = mul(%s, float4(", matrix);
            writeStageInputValue(context, text, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Object, 0);
            text.write(".xyz, 1.0));\n");
        }
        return "_orvane_output.svPositionProj";
    }

    void CDX11MaterialCompiler::writeClipDepthTimesW(CStringWriter& text)
    {
        using namespace DX11MaterialCompilerDetail;
        // The rasterizer divides z by w, so multiplying by w first keeps the depth linear in the
        // original z. With z = 0.25 and w = 4, z becomes 1 and the division gives 0.25 again. The
        // clip position must already have been written.
        text.printf("%s.%s.z = %s.%s.z * %s.%s.w;\n", OutputName, ClipPosition, OutputName, ClipPosition, OutputName,
                    ClipPosition);
    }

    void CDX11MaterialCompiler::sampleTexture(CStringWriter& text, const char* texture, const char* coordinates, const char* suffix)
    {
        // The suffix goes on both the texture and its sampler, which lets it select an array
        // element: "tex" with "[2]" gives tex[2].Sample(tex_sampler[2], ...). The "_sampler"
        // ending has to match writeTextureDeclarations().
        if (suffix != nullptr)
        {
            text.printf("%s%s.Sample(%s_sampler%s, %s)", texture, suffix, texture, suffix, coordinates);
        }
        else
        {
            text.printf("%s.Sample(%s_sampler, %s)", texture, texture, coordinates);
        }
    }

    void CDX11MaterialCompiler::sampleTextureLevel(CStringWriter& text, const char* texture, const char* coordinates,
                                                   const char* level)
    {
        // The explicit level needs no screen-space derivatives, so unlike Sample this call also
        // works in the vertex stage.
        text.printf("%s.SampleLevel(%s_sampler, %s, %s)", texture, texture, coordinates, level);
    }

    void CDX11MaterialCompiler::sampleTextureGrad(CStringWriter& text, const char* texture, const char* ddx, const char* ddy,
                                                  const char* coordinates)
    {
        // HLSL expects the coordinates before the two gradients, whereas this method takes them
        // last.
        text.printf("%s.SampleGrad(%s_sampler, %s, %s, %s)", texture, texture, coordinates, ddx, ddy);
    }

    void CDX11MaterialCompiler::sampleTextureCube(CStringWriter& text, const char* texture, const char* direction)
    {
        // HLSL uses the same Sample syntax for a cube and tells them apart by the declared texture
        // type; the direction has to be a float3 expression.
        sampleTexture(text, texture, direction, nullptr);
    }

    void CDX11MaterialCompiler::sampleTextureCubeLevel(CStringWriter& text, const char* texture, const char* direction,
                                                       const char* level)
    {
        sampleTextureLevel(text, texture, direction, level);
    }

    void CDX11MaterialCompiler::transformDirection(CStringWriter& text, const char* vector, const char* matrix)
    {
        // The cast to float3x3 drops the translation, which must not move a direction. The result
        // is not normalized, so a scale in the matrix stays in its length.
        text.printf("mul((float3x3)%s, %s.xyz)", matrix, vector);
    }

    void CDX11MaterialCompiler::transformNodeDirection(SMaterialCompilerContext& context, CStringWriter& expression,
                                                       CStringWriter& declarations, CMaterialNode* vector, CMaterialNode* matrix)
    {
        // The type is checked before anything is written, so a throw leaves both writers as they
        // were. Float3 and Float4 both accept the .xyz written at the end.
        const TMaterialValueType type = vector->getOutputType();
        if (type != TMaterialValueType::Float4 && type != TMaterialValueType::Float3)
        {
            ORVANE_RAISE(CInvalidOperationException, "Cannot transform the direction of a non-matrix or non-vector type!\n");
        }
        CMaterialNodeCompiler* nodes = m_compiler->getNodeCompiler();
        // The expression is built in place around the two nodes, matrix first, so the order of
        // these writes is the order of the HLSL text.
        expression.write("mul((float3x3)");
        nodes->emitNodeValue(context, expression, declarations, matrix, TMaterialValueType::None);
        expression.write(", ");
        nodes->emitNodeValue(context, expression, declarations, vector, TMaterialValueType::None);
        expression.write(".xyz)");
    }

    void CDX11MaterialCompiler::beginConstantBuffer(CStringWriter& text, const char* name, std::uint32_t registerIndex)
    {
        // Leaves the block open for its members until endConstantBuffer(). Index 2, for example,
        // binds it to register b2.
        text.printf("cbuffer %s : register(b%u)\n{\n", name, registerIndex);
    }

    void CDX11MaterialCompiler::endConstantBuffer(CStringWriter& text)
    {
        text.write("};\n");
    }

    void CDX11MaterialCompiler::beginStruct(CStringWriter& text, const char* name)
    {
        text.printf("struct %s\n{\n", name);
    }

    void CDX11MaterialCompiler::endStruct(CStringWriter& text)
    {
        text.write("};\n");
    }

    void CDX11MaterialCompiler::writeWorldTangentFrame(SMaterialCompilerContext& context, CStringWriter& text)
    {
        using namespace DX11MaterialCompilerDetail;
        // float3x3() takes its three vectors as rows, and transpose() turns them into columns.
        // mul(frame, v) then takes a tangent-space v into the space that the matrix leads to; v =
        // (0, 0, 1) gives the transformed normal.
        text.printf("transpose(float3x3(normalize(mul((float3x3)%s, ", WorldView);
        writeStageInputValue(context, text, TMaterialBuiltinValue::Tangent, TMaterialSpaceCoord::Object, 0);
        text.printf(".xyz)), normalize(mul((float3x3)%s, ", WorldView);
        writeStageInputValue(context, text, TMaterialBuiltinValue::Bitangent, TMaterialSpaceCoord::Object, 0);
        text.printf(".xyz)), normalize(mul((float3x3)%s, ", WorldView);
        writeStageInputValue(context, text, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::Object, 0);
        text.write(".xyz))))");
    }

    void CDX11MaterialCompiler::writeTangentFrame(SMaterialCompilerContext& context, CStringWriter& text)
    {
        // Builds the same column layout without a matrix, so the result leads from tangent space
        // to object space. The stage input must declare the tangent, bitangent and normal, which
        // declareStageInput() does for the vertex stage when a lit material needs the frame.
        text.write("transpose(float3x3(normalize(");
        writeStageInputValue(context, text, TMaterialBuiltinValue::Tangent, TMaterialSpaceCoord::Object, 0);
        text.write(".xyz), normalize(");
        writeStageInputValue(context, text, TMaterialBuiltinValue::Bitangent, TMaterialSpaceCoord::Object, 0);
        text.write(".xyz), normalize(");
        writeStageInputValue(context, text, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::Object, 0);
        text.write(".xyz)))");
    }

    void CDX11MaterialCompiler::multiplyNodes(SMaterialCompilerContext& context, CStringWriter& expression,
                                              CStringWriter& declarations, CMaterialNode* a, CMaterialNode* b)
    {
        // The matrix has to be the first argument of mul() for a column vector, whichever side it
        // is on in the material. If both nodes are matrices the order stays a, b; if a is not one,
        // b is written first.
        const bool aIsMatrix = a->getOutputType() == TMaterialValueType::Float4x4;
        CMaterialNodeCompiler* nodes = m_compiler->getNodeCompiler();
        expression.write("mul(");
        nodes->emitNodeValue(context, expression, declarations, aIsMatrix ? a : b, TMaterialValueType::None);
        expression.write(", ");
        nodes->emitNodeValue(context, expression, declarations, aIsMatrix ? b : a, TMaterialValueType::None);
        expression.write(")");
    }

    void CDX11MaterialCompiler::multiply(CStringWriter& text, const char* x, const char* y)
    {
        // The operands are swapped on purpose of the column-vector order: x = "v" and y = "m" give
        // mul(m, v).
        text.printf("mul(%s, %s)", y, x);
    }

    void CDX11MaterialCompiler::writeMatrixElement(CStringWriter& text, int row, int column)
    {
        // Writes the subscript alone, so the matrix expression must already be in the text. The
        // indices count from 0 and are checked against a 4x4 matrix.
        if (row < 0 || row > 3 || column < 0 || column > 3)
        {
            ORVANE_RAISE(CInvalidArgumentException, "Invalid index!\n");
        }
        text.printf("[%d][%d]", row, column);
    }

    void CDX11MaterialCompiler::writeNullVertexShader(CString& text)
    {
        // Replaces the text with a complete shader of its own that uses none of the shared
        // structures. The position is passed on with w = 1 and no matrix, so the vertices must
        // already be in clip space.
        text = "struct VS_INPUT\n{\nfloat3 position : POSITION;\n};\n\n"
               "float4 VSMain(VS_INPUT vsIn) : SV_Position\n{\nreturn float4(vsIn.position, 1);\n}";
    }

    void CDX11MaterialCompiler::unrollAttribute(CStringWriter& text)
    {
        // HLSL applies the attribute to the statement that follows, so the loop has to be written
        // directly after it.
        text.write("[unroll]\n");
    }

    void CDX11MaterialCompiler::discardStatement(CStringWriter& text)
    {
        // No semicolon is written; the caller ends the statement.
        text.write("discard");
    }

    void CDX11MaterialCompiler::declareStageOutput(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t flags)
    {
        using namespace DX11MaterialCompilerDetail;
        text.printf("struct %s\n{\n", OutputStruct);
        const auto stage = static_cast<std::uint32_t>(context.m_stageMask);
        // The stage is compared as a whole, so the mask must hold a single bit. A combination such
        // as 3 would be handled as neither vertex nor pixel stage.
        if (stage == PixelStage)
        {
            requireKnownRuntime(context);
            // Subsystems 8 and 9 get no colour targets, so their structure holds at most the
            // depth.
            if (context.m_subsystem != 8 && context.m_subsystem != 9)
            {
                for (int i = 0; i < context.m_renderTargetCount; ++i)
                {
                    text.printf("\tfloat4 renderTarget%d : SV_Target%d;\n", i, i);
                }
            }
            // Bit 0 of flags suppresses the depth output even if the material writes it.
            if (context.m_writesDepth && (flags & 1) == 0)
            {
                text.write("\tfloat depth : SV_Depth;\n");
            }
        }
        else
        {
            if (stage == VertexStage)
            {
                // The position stands first here and in the pixel input, since Direct3D 11 matches
                // the two signatures by register as well as by semantic.
                text.printf("float4 %s : SV_Position;\n", ClipPosition);
            }
            _writeInterpolants(context, text, stage, false);
        }
        text.write("};\n\n");
    }

    void CDX11MaterialCompiler::declareStageInput(SMaterialCompilerContext& context, CStringWriter& text)
    {
        using namespace DX11MaterialCompilerDetail;
        text.printf("struct %s\n{\n", InputStruct);
        const auto stage = static_cast<std::uint32_t>(context.m_stageMask);
        if (stage == VertexStage)
        {
            const bool lit = hasLitSettings(context);
            writeMember(text, "float3 ", TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Object, 0, " : POSITION;\n");
            // The normal is needed directly when some space asks for it, and indirectly when a lit
            // material uses a surface vector or a tangent frame built from it.
            if (needsAnyNormal(context) || (lit && (usesSurfaceVectors(context) || needsTangentFrame(context))))
            {
                writeMember(text, "float3 ", TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::Object, 0, " : NORMAL;\n");
            }
            if (lit && needsTangentFrame(context))
            {
                writeMember(text, "float3 ", TMaterialBuiltinValue::Tangent, TMaterialSpaceCoord::Object, 0, " : TEXTURE0;\n");
                writeMember(text, "float3 ", TMaterialBuiltinValue::Bitangent, TMaterialSpaceCoord::Object, 0, " : TEXTURE1;\n");
            }
            if (context.m_needsVertexColor)
            {
                writeMember(text, "float4 ", TMaterialBuiltinValue::Color, TMaterialSpaceCoord::Object, 0, " : COLOR;\n");
            }
            // The vertex stage reads every channel that it or a later stage uses, to hand it on.
            for (int i = 0; i < CShaderStageUVMapper::EntryCount && context.m_uvMapper.isUsed(i); ++i)
            {
                const CShaderStageUVMapper::SEntry& entry = context.m_uvMapper[i];
                // Mask 2 is kept because the pixel stage can get the channel just through this
                // one. In effect, an entry is skipped here when its mask is empty.
                if ((entry.m_stageMask & VertexStage) == 0 && !laterStageReads(VertexStage, entry.m_stageMask))
                {
                    continue;
                }
                // Number 0 marks a named channel, which has no numbered vertex attribute to read
                // from.
                if (entry.m_uvNumber == 0)
                {
                    ORVANE_RAISE(CInternalErrorException, "Vertex shader cannot have an arbitrary UV input!\n");
                }
                text.printf("%s ", typeName(entry.m_componentCount));
                writeBuiltinValueName(text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object,
                                      static_cast<std::uint32_t>(entry.m_uvNumber - 1));
                // TEXTURE0 and TEXTURE1 belong to the tangent and bitangent, even when these are
                // not declared. Sets therefore start at TEXTURE2: number 1 is set 0 and gets
                // TEXTURE2, number 2 is set 1 and gets TEXTURE3.
                text.printf(" : TEXTURE%d;\n", entry.m_uvNumber + 1);
            }
            writeMember(text, "uint ", TMaterialBuiltinValue::InstanceID, TMaterialSpaceCoord::Object, 0, " : SV_InstanceID;\n");
        }
        else
        {
            if (stage == PixelStage)
            {
                text.printf("float4 %s : SV_Position;\n", ClipPosition);
            }
            _writeInterpolants(context, text, stage, true);
        }
        text.write("};\n\n");
    }

    void CDX11MaterialCompiler::_writeInterpolants(SMaterialCompilerContext& context, CStringWriter& text, std::uint32_t stage,
                                                   bool input)
    {
        using namespace DX11MaterialCompilerDetail;
        // The order of the members below is a contract between stages: each takes the next free
        // semantic index, so a member added or left out on one side shifts those after it and
        // breaks the link. Apart from the UV channels, the conditions depend on the context and
        // not on stage or input, so both sides must see the same context values.
        requireKnownRuntime(context);
        int semantic = 0;
        auto member = [&](const char* type, TMaterialBuiltinValue value, TMaterialSpaceCoord space, std::uint32_t index,
                          int registers) {
            text.write(type);
            writeBuiltinValueName(text, value, space, index);
            text.printf(" : TEXTURE%d;\n", semantic);
            // A float3x3 occupies three consecutive semantics, one per row. If a normal takes
            // TEXTURE0 and the tangent frame follows, the frame covers TEXTURE1 to TEXTURE3 and
            // the next member starts at TEXTURE4.
            semantic += registers;
        };

        const int subsystem = context.m_subsystem;
        const bool lightingInputs =
            context.m_hasDiffuse || context.m_hasSpecular || context.m_hasIndexOfRefraction || context.m_hasAbsorption;
        // Forward lighting needs runtime 1, a subsystem other than 0, 1, 8 and 9, and at least one
        // lighting input. The deferred case below needs runtime 2 and subsystem 0, so the two
        // exclude each other.
        const bool forwardLit = context.m_runtime == 1 && hasLitSettings(context) && subsystem != 0 && subsystem != 1 &&
                                subsystem != 8 && subsystem != 9 && lightingInputs;
        const bool deferredLit = context.m_runtime == 2 && hasLitSettings(context) && subsystem == 0;
        const bool lit = forwardLit || deferredLit;
        // Without a material normal, the lit pixel code gets an interpolated view-space normal;
        // with one, it gets the tangent frame instead. The flag is used again below so that the
        // view normal is not declared twice.
        const bool litViewNormal = lit && !context.m_hasNormal;

        if (litViewNormal)
        {
            member("float3 ", TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::View, 0, 1);
        }
        if (lit && (context.m_hasNormal || context.m_needsTangentFrame))
        {
            member("float3x3 ", TMaterialBuiltinValue::TangentToView, TMaterialSpaceCoord::Object, 0, 3);
        }
        if (forwardLit && subsystem != 4 && subsystem != 5)
        {
            member("float3 ", TMaterialBuiltinValue::ViewSpaceLightDirection, TMaterialSpaceCoord::Object, 0, 1);
        }
        if (context.m_needsObjectToTangent)
        {
            member("float3x3 ", TMaterialBuiltinValue::ObjectToTangent, TMaterialSpaceCoord::Object, 0, 3);
        }
        if (context.m_needsViewDirection)
        {
            member("float3 ", TMaterialBuiltinValue::ViewSpaceSurfaceToViewDirection, TMaterialSpaceCoord::Object, 0, 1);
        }
        if (context.m_needsVertexColor)
        {
            member("float4 ", TMaterialBuiltinValue::Color, TMaterialSpaceCoord::Object, 0, 1);
        }
        for (int i = 0; i < CShaderStageUVMapper::EntryCount && context.m_uvMapper.isUsed(i); ++i)
        {
            const CShaderStageUVMapper::SEntry& entry = context.m_uvMapper[i];
            // An input structure holds what its own stage or a later one reads, an output
            // structure just what a later one reads. A channel with mask 1 thus ends in the vertex
            // stage, while mask 2 appears in both the vertex output and the pixel input.
            if (!((input && (entry.m_stageMask & stage) != 0) || laterStageReads(stage, entry.m_stageMask)))
            {
                continue;
            }
            text.printf("%s ", typeName(entry.m_componentCount));
            // A named channel has no set: it is written as "uv" and the channel's name.
            if (entry.m_uvNumber == 0)
            {
                text.printf("uv%s : TEXTURE%d;\n", entry.m_name.getBuffer(), semantic);
                // One index is enough for a channel, as it has to fit into a single register of up
                // to four components.
                ++semantic;
                continue;
            }
            writeBuiltinValueName(text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object,
                                  static_cast<std::uint32_t>(entry.m_uvNumber - 1));
            text.printf(" : TEXTURE%d;\n", semantic);
            ++semantic;
        }
        for (int space = 0; space < SMaterialCompilerContext::SpaceCount; ++space)
        {
            if (context.m_needsPosition[space])
            {
                member("float4 ", TMaterialBuiltinValue::Position, static_cast<TMaterialSpaceCoord>(space), 0, 1);
            }
        }
        // Object and tangent normals share one object-space member, so asking for both still
        // declares it once.
        if (context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::Object)] ||
            context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::Tangent)])
        {
            member("float3 ", TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::Object, 0, 1);
        }
        if (context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::World)])
        {
            member("float3 ", TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::World, 0, 1);
        }
        if (context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::View)] && !litViewNormal)
        {
            member("float3 ", TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::View, 0, 1);
        }
        // endVertexMain() fills this member under the same flag.
        if (context.m_needsDepth)
        {
            member("float ", TMaterialBuiltinValue::Depth, TMaterialSpaceCoord::Object, 0, 1);
        }
        if (context.m_needsPreviousPosition)
        {
            member("float4 ", TMaterialBuiltinValue::PreviousPosition, TMaterialSpaceCoord::Projection, 0, 1);
        }
        // Written for every material and in last place, so it does not shift the other semantics.
        // It is an ordinary interpolant because the vertex input alone reads SV_InstanceID here.
        member("uint ", TMaterialBuiltinValue::InstanceID, TMaterialSpaceCoord::Object, 0, 1);
    }

    void CDX11MaterialCompiler::writeTextureArguments(CStringWriter& text, const char* texture, const char* suffix)
    {
        // Separate textures and samplers are two arguments in HLSL, so a function that takes a
        // texture needs both: "tex" with "[0]" gives tex[0], tex_sampler[0].
        if (suffix != nullptr)
        {
            text.printf("%s%s, %s_sampler%s", texture, suffix, texture, suffix);
        }
        else
        {
            text.printf("%s, %s_sampler", texture, texture);
        }
    }

    void CDX11MaterialCompiler::writeTextureDeclarations(const SMaterialCompilerContext& context, CStringWriter& text,
                                                         std::uint32_t stageMask)
    {
        for (const auto& [hash, texture] : context.m_textures)
        {
            const char* name = texture.m_name.getBuffer();
            // Checked before the stage filter, so a nameless texture throws even when this stage
            // does not use it.
            if (texture.m_name.isEmpty())
            {
                ORVANE_RAISE(CInternalErrorException, "Cannot generate a texture without a name!\n");
            }
            if ((static_cast<std::uint32_t>(texture.m_stageMask) & stageMask) == 0)
            {
                continue;
            }
            // One unit number serves both the t register of the texture and the s register of its
            // sampler.
            const auto unit = static_cast<unsigned int>(texture.m_unit);
            const int count = texture.m_count;
            switch (texture.m_type)
            {
            case 0:
                break;
            case 1:
                text.printf("Texture2D %s : register(t%u);\nSamplerState %s_sampler : register(s%u);\n", name, unit, name, unit);
                break;
            case 2:
                text.printf("Texture3D %s : register(t%u);\nSamplerState %s_sampler : register(s%u);\n", name, unit, name, unit);
                break;
            case 3:
                text.printf("TextureCube %s : register(t%u);\nSamplerState %s_sampler : register(s%u);\n", name, unit, name,
                            unit);
                break;
            // An array takes consecutive registers from its unit on: four elements at unit 2 cover
            // t2 to t5 and s2 to s5, so the next texture must not be given a unit below 6.
            case 4:
                text.printf("Texture2D %s[%d] : register(t%u);\nSamplerState %s_sampler[%d] : register(s%u);\n", name, count,
                            unit, name, count, unit);
                break;
            case 5:
                text.printf("TextureCube %s[%d] : register(t%u);\nSamplerState %s_sampler[%d] : register(s%u);\n", name, count,
                            unit, name, count, unit);
                break;
            case 6:
                text.printf("Texture2DArray %s : register(t%u);\nSamplerState %s_sampler : register(s%u);\n", name, unit, name,
                            unit);
                break;
            // A comparison sampler works with the SampleCmp family, not with the Sample calls that
            // sampleTexture() writes.
            case 7:
                text.printf("Texture2D %s[%d] : register(t%u);\nSamplerComparisonState %s_sampler[%d] : register(s%u);\n", name,
                            count, unit, name, count, unit);
                break;
            default:
                // This text is no valid HLSL, so an unexpected type stops the shader compilation
                // instead of throwing here.
                text.write("UNKNOWN_TEX_TYPE\n");
                break;
            }
        }
    }

    void CDX11MaterialCompiler::declarePixelStage(CStringWriter& text, SMaterialCompilerContext& context)
    {
        // The stage passed here filters just the textures. The two structures look at m_stageMask
        // in the context, which therefore must be set to the pixel stage before the call. The main
        // function has to follow, since it names both structures.
        writeTextureDeclarations(context, text, DX11MaterialCompilerDetail::PixelStage);
        text.write("\n");
        declareStageInput(context, text);
        declareStageOutput(context, text, 0);
        text.write("\n");
    }

    void CDX11MaterialCompiler::declareVertexStage(CStringWriter& text, SMaterialCompilerContext& context)
    {
        // As with the pixel stage, m_stageMask must already name this stage, here the vertex
        // stage. The structures do not refer to each other, so writing the output first makes no
        // difference to the shader.
        writeTextureDeclarations(context, text, DX11MaterialCompilerDetail::VertexStage);
        text.write("\n");
        declareStageOutput(context, text, 0);
        declareStageInput(context, text);
        text.write("\n");
    }
} // namespace Orvane::Engine
