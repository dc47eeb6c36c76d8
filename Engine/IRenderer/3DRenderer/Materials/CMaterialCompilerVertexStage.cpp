// The vertex stage of the generated shaders and the pieces of stage code other emitters share: target
// inputs as typed locals, the displaced position and texture-coordinate access.

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace MaterialCompilerVertexStage
    {
        // compileInput compares these as whole values, not as bits, so a combined value such as 3
        // matches no case and is reported as an invalid channel type.
        constexpr int ChannelFloat4 = 1;
        constexpr int ChannelFloat3 = 2;
        constexpr int ChannelFloat = 8;
        // Passed as the source node's id when the error is about a default value, because without
        // a link there is no source node to name.
        constexpr std::uint32_t NoNode = 0xFFFFFFFFu;
        // The renderer's reversed depth mode: near at 1, far at 0.
        constexpr std::int32_t DepthModeReversed = 3;
    } // namespace MaterialCompilerVertexStage

    // Turns one target input into a local named by variable. A link with a source wins, otherwise
    // the default text is used, and with neither nothing is declared. In all three cases
    // onInputCompiled still runs at the end, so a hook cannot assume that the local exists.
    void CMaterialCompiler::compileInput(SMaterialCompilerContext& context, CStringWriter& text, int nodeId,
                                         CMaterialNodeLink* link, const char* variable, int channelType, int flags,
                                         const char* defaultValue)
    {
        using namespace MaterialCompilerVertexStage;
        // Set before any node code is generated, so that errors raised further down can name the
        // input being compiled.
        context.m_inputId = nodeId;
        // A link object without a source counts as unlinked and falls through to the default
        // value.
        const bool linked = link != nullptr && link->getSource() != nullptr;
        if (linked)
        {
            // The node compiler fills two writers because an expression may need helper statements
            // of its own. Those have to stand ahead of the declaration that uses them and cannot
            // be written into the middle of it.
            CStringWriter statements;
            CStringWriter declaration;
            switch (channelType)
            {
            case ChannelFloat4:
                m_nodeCompiler->declareFloat4Local(context, declaration, statements, link, variable);
                break;
            case ChannelFloat3:
                m_nodeCompiler->declareFloat3Local(context, declaration, statements, link, variable);
                break;
            case ChannelFloat:
                // The vector cases leave the whole declaration to the node compiler. The scalar
                // case writes its own frame around the value, so the closing semicolon is added
                // here too.
                declaration.printf("float %s = ", variable);
                m_nodeCompiler->writeFloatValue(context, declaration, statements, link);
                declaration.write(";\n");
                break;
            default:
                addError(context, context.m_inputId, link->getSource()->getManagedID(), "Invalid channel type");
                break;
            }
            // Statements go first: the declaration may refer to locals that they introduce. After
            // an invalid channel type both writers are empty and nothing is added.
            text.write(statements.getString());
            text.write(declaration.getString());
        }
        else if (defaultValue != nullptr)
        {
            switch (channelType)
            {
            case ChannelFloat4:
                // The default text is pasted between the parentheses of a constructor, so it has
                // to be a component list. With "0.0, 0.0, 1.0" and a float3 variable n, the result
                // is n = float3(0.0, 0.0, 1.0) in the target language's type name.
                text.printf("%s %s = %s(%s);\n", m_instructions->float4TypeName(), variable, m_instructions->float4TypeName(),
                            defaultValue);
                break;
            case ChannelFloat3:
                text.printf("%s %s = %s(%s);\n", m_instructions->float3TypeName(), variable, m_instructions->float3TypeName(),
                            defaultValue);
                break;
            case ChannelFloat:
                // No constructor here, so the default must be a single scalar expression.
                text.printf("float %s = %s;\n", variable, defaultValue);
                break;
            default:
                addError(context, context.m_inputId, NoNode, "Invalid channel type");
                break;
            }
        }
        // Bit 0 of flags asks for the colour to be scaled by its own alpha. The statement reads
        // .w, so it only fits a four-component variable. For (0.8, 0.4, 0.2, 0.5) it leaves (0.4,
        // 0.2, 0.1, 0.5).
        if ((linked || defaultValue != nullptr) && (flags & 1) != 0)
        {
            text.printf("%s.xyz *= %s.w; // pre-multiply alpha\n", variable, variable);
        }
        onInputCompiled(context, text, nodeId, link, variable, channelType, flags, defaultValue);
    }

    // Does nothing by default. compileInput calls it after the declaration and the alpha step, so
    // code added here sees the final value of the local.
    void CMaterialCompiler::onInputCompiled(SMaterialCompilerContext&, CStringWriter&, int, CMaterialNodeLink*, const char*, int, int,
                                            const char*)
    {
    }

    // Declares a local holding the object-space position plus the target's displacement and
    // returns the local's name, or null when the material has no displacement. The displacement is
    // referred to by its variable name only, so its declaration has to be in the text before this
    // runs. The returned name is a string literal and needs no freeing.
    const char* CMaterialCompiler::emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text)
    {
        if (!context.m_hasDisplacement)
        {
            return nullptr;
        }
        static const CNameTag displacement("Displacement");
        // The target maps the input's name to the variable name used in the shader text; the two
        // need not be the same.
        const CNameTag variable = context.m_target != nullptr ? context.m_target->getVariableName(displacement) : CNameTag();
        text.printf("%s _orvane_vertexDispObj = ", m_instructions->float3TypeName());
        m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Object, 0);
        text.printf(" + %s;\n", variable.isEmptyOrUnnamed() ? "" : variable.getString().getBuffer());
        return "_orvane_vertexDispObj";
    }

    // Writes a read of texture coordinate set index and records how many components the current
    // stage needs. That record is what _emitPassThrough later uses to decide which sets the vertex
    // stage hands on. A count of zero writes the read without recording it.
    void CMaterialCompiler::emitTexCoord(SMaterialCompilerContext& context, CStringWriter& text, int index, int componentCount)
    {
        if (componentCount != 0)
        {
            // The mapper numbers sets from one while index counts from zero, so index 0 is
            // recorded as number 1. _emitPassThrough makes the same shift when it searches.
            context.m_uvMapper.addUV(index + 1, static_cast<std::uint32_t>(componentCount),
                                     static_cast<std::uint32_t>(context.m_stageMask));
        }
        m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object,
                                             static_cast<std::uint32_t>(index));
    }

    // Writes a statement that scales and shifts the z of the named clip position by the material's
    // settings. Nothing is written without settings or when scale is 1 and bias is 0, which would
    // leave z unchanged.
    void CMaterialCompiler::_writeDepthScaleBias(SMaterialCompilerContext& context, CStringWriter& text, const char* clip)
    {
        if (context.m_settings == nullptr)
        {
            return;
        }
        const float scale = context.m_settings->m_depthScale;
        const float bias = context.m_settings->m_depthBias;
        if (scale == 1.0f && bias == 0.0f)
        {
            return;
        }
        // Without a renderer the depth is taken as not reversed.
        const bool reversed = m_renderer != nullptr && m_renderer->getDepthMode() == MaterialCompilerVertexStage::DepthModeReversed;
        // Reversed depth inverts the scale and negates the bias. A scale of 2 and a bias of 0.5
        // give z * 2.0 + 0.5 normally and z * 0.5 + -0.5 when reversed. The values are printed as
        // literals, so a changed setting only shows after the shader text is generated again.
        text.printf("%s.z = %s.z * %f + %f;\n", clip, clip, reversed ? 1.0 / scale : static_cast<double>(scale),
                    reversed ? -static_cast<double>(bias) : static_cast<double>(bias));
    }

    // Writes the part shared by the forward and deferred vertex bodies. The outputs depend on the
    // m_needs flags in the context, so whatever sets those flags for the pixel stage has to run
    // earlier. On return, position holds the object-space position as shader text, either a
    // local's name or an input expression, for the callers to build on.
    void CMaterialCompiler::_emitVertexCommon(SMaterialCompilerContext& context, CStringWriter& text, bool depthStatement,
                                              CString& position)
    {
        using namespace MaterialCompilerVertexStage;
        CMaterialCompilerInstructions& language = *m_instructions;
        // Writes only the output's name, the left side of an assignment; the caller adds the
        // equals sign and the value.
        auto output = [&](TMaterialBuiltinValue value, TMaterialSpaceCoord space, std::uint32_t index = 0) {
            language.writeStageOutputValue(context, text, value, space, index);
        };
        // Takes its own writer because some inputs are needed as text to embed later rather than
        // straight in the shader.
        auto input = [&](CStringWriter& into, TMaterialBuiltinValue value, TMaterialSpaceCoord space, std::uint32_t index = 0) {
            language.writeStageInputValue(context, into, value, space, index);
        };

        // 1, 2: the clip position from the (displaced) object-space position.
        const char* displaced = emitVertexDisplacement(context, text);
        // Index 0 goes with _orvane_mmg_wvp. Matrices are emitted before the statement that uses
        // them is begun, since emitMatrix writes into the same text and would otherwise land in
        // the middle of that statement. The same order holds for the other matrices below.
        emitMatrix(context, text, 0);
        // displaced may be null here, which means the undisplaced vertex position. The returned
        // name is kept because the depth steps below modify that variable in place.
        const CString clip(language.writeClipPosition(context, text, "_orvane_mmg_wvp", displaced));
        // 3: the material's depth scale and bias.
        if (depthStatement)
        {
            _writeDepthScaleBias(context, text, clip.getBuffer());
        }
        // 4, 5: shadow depth, biased by the slope towards the light.
        if (context.m_subsystem == 8)
        {
            // The bias range comes from the light; the shader must declare what it reads.
            addLightParameter(context, "_orvane_lightProperties", static_cast<std::uint32_t>(TShaderConstantType::Float4),
                              static_cast<std::uint32_t>(context.m_stageMask), 0, 1, 0);
            // The slope needs the vertex normal even if the pixel stage never asked for it. The
            // flag also makes the object-space normal output further down be written.
            context.m_needsNormal[0] = true;
            emitMatrix(context, text, 1);
            CStringWriter normal;
            input(normal, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::Object);
            text.printf("%s _orvane_shadowVSNormal = ", language.float3TypeName());
            // Transformed as a direction, so the matrix's translation does not affect it.
            language.transformDirection(text, normal.getString(), "_orvane_mmg_wv");
            text.write(";\n");
            // Negated so that a normal pointing along negative view z gives a positive value.
            text.write("float _orvane_shadowNDotL = -_orvane_shadowVSNormal.z;\n");
            // Turns facing into slope: normal z of -1 gives 0, z of 0 gives 1, and z of 1 gives 2,
            // which the clamp brings back to 1. Surfaces turned away from the light thus share the
            // bias of those seen edge-on.
            text.write("_orvane_shadowNDotL = clamp(1.0 - _orvane_shadowNDotL, 0.0, 1.0);\n");
            // The light's x is the bias for a surface facing the light and y the one for a surface
            // seen edge-on. With x = 0.01, y = 0.05 and a slope of 0.5, z grows by 0.03.
            text.printf("%s.z += %s(%s.x, %s.y, _orvane_shadowNDotL);\n", clip.getBuffer(), language.lerpFunctionName(),
                        "_orvane_lightProperties", "_orvane_lightProperties");
        }
        if (context.m_subsystem == 8 || context.m_subsystem == 9)
        {
            // Comes after the depth scale and the slope bias, so that it follows the changes made
            // to clip z above.
            language.writeClipDepthTimesW(text);
        }
        // 6: the object-space position every interpolant starts from.
        if (displaced != nullptr)
        {
            position = displaced;
        }
        else
        {
            // Without displacement no local is declared. The position is the input expression
            // itself, repeated wherever it is used.
            CStringWriter objectPosition;
            input(objectPosition, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Object);
            position = objectPosition.getString();
        }
        const char* float4 = language.float4TypeName();
        // Points into position's buffer, so position must not be assigned again while the lines
        // below still use p.
        const char* p = position.getBuffer();
        // 7: the interpolants the pixel stage asked for.
        auto transformedPosition = [&](TMaterialSpaceCoord space, std::uint32_t matrix, const char* matrixName) {
            // Works in two steps on the output itself: it first stores the object-space position
            // with w = 1, then multiplies the output by the matrix and stores it back. The w of 1
            // lets the matrix's translation take effect.
            emitMatrix(context, text, matrix);
            output(TMaterialBuiltinValue::Position, space);
            text.printf(" = %s(%s, 1.0);\n", float4, p);
            // The output's name is needed a second time as an operand, so it is captured as text
            // for multiply.
            CStringWriter value;
            language.writeStageOutputValue(context, value, TMaterialBuiltinValue::Position, space, 0);
            output(TMaterialBuiltinValue::Position, space);
            text.write(" = ");
            language.multiply(text, value.getString(), matrixName);
            text.write(";\n");
        };
        // The entries of m_needsPosition used here are 0 for object, 1 for world, 3 for view and 4
        // for projection space.
        if (context.m_needsPosition[0])
        {
            output(TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Object);
            text.printf(" = %s(%s, 1.0);\n", float4, p);
        }
        if (context.m_needsPosition[3])
        {
            transformedPosition(TMaterialSpaceCoord::View, 1, "_orvane_mmg_wv");
        }
        if (context.m_needsPosition[4])
        {
            transformedPosition(TMaterialSpaceCoord::Projection, 0, "_orvane_mmg_wvp");
        }
        if (context.m_needsPosition[1])
        {
            emitMatrix(context, text, 3);
            output(TMaterialBuiltinValue::Position, TMaterialSpaceCoord::World);
            text.write(" = (");
            CString homogeneous;
            // World space takes the position as one expression and assigns the output once, unlike
            // the two-step form used for view and projection.
            homogeneous.format("%s(%s, 1.0)", float4, p);
            language.multiply(text, homogeneous.getBuffer(), "_orvane_mmg_world");
            text.write(");\n");
        }
        // Fetched whether or not a normal is needed; the text reaches the shader only where a
        // branch below prints it.
        CStringWriter objectNormal;
        input(objectNormal, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::Object);
        // Entry 2 has no transform of its own and shares the object-space output with entry 0.
        if (context.m_needsNormal[0] || context.m_needsNormal[2])
        {
            output(TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::Object);
            text.printf(" = %s;\n", objectNormal.getString());
        }
        auto transformedNormal = [&](TMaterialSpaceCoord space, std::uint32_t matrix, const char* matrixName) {
            emitMatrix(context, text, matrix);
            output(TMaterialBuiltinValue::Normal, space);
            // Normalized after the transform because a scaling matrix changes the length: a normal
            // doubled by the matrix would otherwise reach the pixel stage with length 2.
            text.write(" = normalize(");
            language.transformDirection(text, objectNormal.getString(), matrixName);
            text.write(");\n");
        };
        if (context.m_needsNormal[1])
        {
            transformedNormal(TMaterialSpaceCoord::World, 3, "_orvane_mmg_world");
        }
        if (context.m_needsNormal[3])
        {
            transformedNormal(TMaterialSpaceCoord::View, 1, "_orvane_mmg_wv");
        }
        if (context.m_needsVertexColor)
        {
            output(TMaterialBuiltinValue::Color, TMaterialSpaceCoord::Object);
            text.write(" = ");
            input(text, TMaterialBuiltinValue::Color, TMaterialSpaceCoord::Object);
            text.write(";\n");
        }
        if (context.m_needsObjectToTangent)
        {
            output(TMaterialBuiltinValue::ObjectToTangent, TMaterialSpaceCoord::Object);
            text.write(" = ");
            language.writeTangentFrame(context, text);
            text.write(";\n");
        }
    }

    // Returns shader text for the view-space position. If _emitVertexCommon has already written it
    // as an output, that output is reused, so this must run after it. Otherwise a temporary is
    // declared, which is why a vertex body may call this only once: a second call would declare
    // the same name again. It writes whole statements, so call it before starting an assignment.
    CString CMaterialCompiler::_emitViewPosition(SMaterialCompilerContext& context, CStringWriter& text, const CString& position)
    {
        CMaterialCompilerInstructions& language = *m_instructions;
        if (context.m_needsPosition[3])
        {
            CStringWriter output;
            language.writeStageOutputValue(context, output, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::View, 0);
            return CString(output.getString());
        }
        text.printf("%s %s = %s(%s, 1.0);\n", language.float4TypeName(), "_orvane_temp_viewPos", language.float4TypeName(),
                    position.getBuffer());
        emitMatrix(context, text, 1);
        text.write("_orvane_temp_viewPos = ");
        language.multiply(text, "_orvane_temp_viewPos", "_orvane_mmg_wv");
        text.write(";\n");
        return CString("_orvane_temp_viewPos");
    }

    // Writes the view-space normal, the tangent frame, or both. A material with a normal input
    // gets only the frame, one without gets the normal, and the frame is added to the latter if
    // something else has requested it.
    void CMaterialCompiler::_emitSurfaceFrame(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CMaterialCompilerInstructions& language = *m_instructions;
        emitMatrix(context, text, 1);
        // What is written here is read from the vertex's normal (and tangent frame), which the vertex
        // input then has to carry whatever the pixel stage asked for.
        if (!context.m_hasNormal)
        {
            // _emitVertexCommon has already run by now, so setting the flag does not make it write
            // this output. The assignment is therefore written here as well.
            context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::View)] = true;
            CStringWriter normal;
            language.writeStageInputValue(context, normal, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::Object, 0);
            language.writeStageOutputValue(context, text, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::View, 0);
            text.write(" = normalize(");
            language.transformDirection(text, normal.getString(), "_orvane_mmg_wv");
            text.write(");\n");
        }
        if (context.m_hasNormal || context.m_needsTangentFrame)
        {
            // Recorded for the case where only m_hasNormal led here, so that the flag agrees with
            // what the shader writes.
            context.m_needsTangentFrame = true;
            language.writeStageOutputValue(context, text, TMaterialBuiltinValue::TangentToView, TMaterialSpaceCoord::Object, 0);
            text.write(" = ");
            language.writeWorldTangentFrame(context, text);
            text.write(";\n");
        }
    }

    // Copies texture coordinates and the instance id unchanged from vertex input to output. The
    // sets come from the mapper, so the stages that read them have to be generated beforehand.
    void CMaterialCompiler::_emitPassThrough(SMaterialCompilerContext& context, CStringWriter& text)
    {
        static const char* const Swizzles[] = {"", ".x", ".xy", ".xyz", ".xyzw"};
        CMaterialCompilerInstructions& language = *m_instructions;
        for (int set = 0; set < CShaderStageUVMapper::EntryCount; ++set)
        {
            const CShaderStageUVMapper::SEntry* found = nullptr;
            // Used entries are taken to be packed at the front, so the search stops at the first
            // unused one.
            for (int entry = 0; entry < CShaderStageUVMapper::EntryCount && context.m_uvMapper.isUsed(entry); ++entry)
            {
                if (context.m_uvMapper[entry].m_uvNumber == set + 1)
                {
                    found = &context.m_uvMapper[entry];
                    break;
                }
            }
            // Only what a later stage reads.
            if (found == nullptr || found->m_stageMask < 2 || found->m_componentCount > 4)
            {
                continue;
            }
            language.writeStageOutputValue(context, text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object,
                                           static_cast<std::uint32_t>(set));
            text.write(" = ");
            language.writeStageInputValue(context, text, TMaterialBuiltinValue::TexCoord, TMaterialSpaceCoord::Object,
                                          static_cast<std::uint32_t>(set));
            // The component count picks the swizzle: set 0 recorded with 2 components becomes an
            // assignment ending in .xy.
            text.printf("%s;\n", Swizzles[found->m_componentCount]);
        }
        language.writeStageOutputValue(context, text, TMaterialBuiltinValue::InstanceID, TMaterialSpaceCoord::Object, 0);
        text.write(" = ");
        language.writeStageInputValue(context, text, TMaterialBuiltinValue::InstanceID, TMaterialSpaceCoord::Object, 0);
        text.write(";\n");
    }

    // Builds the forward vertex stage: the common part, then lighting inputs for lit subsystems,
    // then the pass-through values, and finally the extension hook. The material's depth scale and
    // bias apply to subsystems 0 to 5 only.
    void CMaterialCompiler::emitVertexBody(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CString position;
        _emitVertexCommon(context, text, context.m_subsystem >= 0 && context.m_subsystem <= 5, position);
        const int subsystem = context.m_subsystem;
        const bool lit = subsystem == 2 || subsystem == 3 || subsystem == 4 || subsystem == 5 || subsystem == 7;
        // A lit subsystem still gets no lighting outputs when the material has neither diffuse nor
        // specular, as no surface term would use them.
        if (lit && (context.m_hasDiffuse || context.m_hasSpecular))
        {
            CMaterialCompilerInstructions& language = *m_instructions;
            const CString view = _emitViewPosition(context, text, position);
            _emitSurfaceFrame(context, text);
            if (subsystem != 4 && subsystem != 5)
            {
                // The value stored here is the view-space position of the vertex. Subsystems 4 and
                // 5 do without it.
                language.writeStageOutputValue(context, text, TMaterialBuiltinValue::ViewSpaceLightDirection,
                                               TMaterialSpaceCoord::Object, 0);
                text.printf(" = %s.xyz;\n", view.getBuffer());
            }
            if (context.m_needsViewDirection)
            {
                language.writeStageOutputValue(context, text, TMaterialBuiltinValue::ViewSpaceSurfaceToViewDirection,
                                               TMaterialSpaceCoord::Object, 0);
                // The eye is the origin of view space, so negating the position gives the vector
                // towards it: (1, 2, -5) becomes (-1, -2, 5). It is not normalized here.
                text.printf(" = -%s.xyz;\n", view.getBuffer());
            }
        }
        _emitPassThrough(context, text);
        emitVertexBodyExtra(context, text);
    }

    void CMaterialCompiler::emitVertexBodyExtra(SMaterialCompilerContext&, CStringWriter&) {}

    // Deferred counterpart of emitVertexBody. Only subsystem 0 gets the depth scale, the surface
    // frame and the previous position; the others receive just the common part and the
    // pass-through.
    void CMaterialCompiler::emitDeferredVertexBody(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CString position;
        _emitVertexCommon(context, text, context.m_subsystem == 0, position);
        if (context.m_subsystem == 0)
        {
            CMaterialCompilerInstructions& language = *m_instructions;
            _emitSurfaceFrame(context, text);
            if (context.m_needsViewDirection)
            {
                // Unlike the forward body, the view position is only worked out when the view
                // direction needs it.
                const CString view = _emitViewPosition(context, text, position);
                language.writeStageOutputValue(context, text, TMaterialBuiltinValue::ViewSpaceSurfaceToViewDirection,
                                               TMaterialSpaceCoord::Object, 0);
                text.printf(" = -%s.xyz;\n", view.getBuffer());
            }
            if (context.m_needsPreviousPosition)
            {
                // Index 5 goes with _orvane_mmg_prevwvp. The current object-space position,
                // displacement included, is run through that matrix, so the result reflects the
                // change of matrix and not a change in displacement.
                emitMatrix(context, text, 5);
                language.writeStageOutputValue(context, text, TMaterialBuiltinValue::PreviousPosition,
                                               TMaterialSpaceCoord::Projection, 0);
                text.write(" = (");
                CString homogeneous;
                homogeneous.format("%s(%s, 1.0)", language.float4TypeName(), position.getBuffer());
                language.multiply(text, homogeneous.getBuffer(), "_orvane_mmg_prevwvp");
                text.write(");\n");
            }
        }
        _emitPassThrough(context, text);
        emitDeferredVertexBodyExtra(context, text);
    }

    void CMaterialCompiler::emitDeferredVertexBodyExtra(SMaterialCompilerContext&, CStringWriter&) {}

    // Declares _orvane_lclTBN from the interpolated frame and replaces one of its axes with
    // _orvane_normal, which must already be declared in the text.
    void CMaterialCompiler::emitLocalTangentFrame(SMaterialCompilerContext& context, CStringWriter& text)
    {
        CMaterialCompilerInstructions& language = *m_instructions;
        // _emitSurfaceFrame reads this flag to decide whether to write the frame, so the vertex
        // body has to be generated after this call.
        context.m_needsTangentFrame = true;
        text.printf("%s %s = ", language.float3x3TypeName(), "_orvane_lclTBN");
        language.writeStageInputValue(context, text, TMaterialBuiltinValue::TangentToView, TMaterialSpaceCoord::Object, 0);
        text.write(";\n");
        static const char* const Components[] = {"x", "y", "z"};
        for (int row = 0; row < 3; ++row)
        {
            text.write("_orvane_lclTBN");
            // Column index 2 stays fixed while the row runs: row 1 sets element (1, 2) from
            // _orvane_normal.y.
            language.writeMatrixElement(text, row, 2);
            text.printf(" = %s.%s;\n", "_orvane_normal", Components[row]);
        }
    }
} // namespace Orvane::Engine
