// The shader text of one subsystem: the forward and deferred passes, the G-buffer packing, the header of a
// stage and its entry point around the pieces the other passes write.

#include "IRenderer/3DRenderer/CShaderConstant.h"
#include "IRenderer/3DRenderer/Materials/BRDFs/CMaterialGenericBRDF.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"

#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace MaterialCompilerAssembly
    {
        // The alpha test passes this name to emitTargetTransparency, and the deferred pass reads
        // it again when it replaces the alphas. Both uses must spell the same identifier, so it is
        // kept in one place.
        constexpr const char* Transparency = "_orvane_transparency";
        constexpr const char* Emissive = "_orvane_emissive";

        // The stage output of render target i.
        CString renderTarget(CMaterialCompilerInstructions& instructions, SMaterialCompilerContext& context, std::uint32_t index)
        {
            CStringWriter text;
            instructions.writeStageOutputValue(context, text, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object,
                                               index);
            return CString(text.getString());
        }

        // Uses the writer-based instruction to get the input as a string, so that one expression
        // can be spliced several times into a printf, as the deferred depth line does with the
        // position. The index is fixed at 0.
        CString stageInput(CMaterialCompilerInstructions& instructions, SMaterialCompilerContext& context,
                           TMaterialBuiltinValue value, TMaterialSpaceCoord space)
        {
            CStringWriter text;
            instructions.writeStageInputValue(context, text, value, space, 0);
            return CString(text.getString());
        }

        // Gives an empty name when there is no target. The result is only the identifier; the
        // statements that fill the variable come from emitTargetInputs, which must be written
        // before any line that reads it.
        CString variableOf(const CMaterialTarget* target, const char* input)
        {
            return target != nullptr ? target->getVariableName(CNameTag(input)).getString() : CString();
        }

        // Stage and mask change together: the mask is 1 shifted left by the stage, so stage 1
        // gives 2 and stage 0 gives 1. emitEntryPoints branches on the stage, while includes and
        // parameters are registered under the mask, so setting one alone would file them under the
        // wrong stage.
        void enterPixelStage(SMaterialCompilerContext& context)
        {
            context.m_stage = 1;
            context.m_stageMask = 2;
        }

        void enterVertexStage(SMaterialCompilerContext& context)
        {
            context.m_stage = 0;
            context.m_stageMask = 1;
        }
    } // namespace MaterialCompilerAssembly

    // Adds nothing here. assembleForwardPass calls it after the depth output and before the pixel
    // stage is closed, so text written at this point ends the pixel body and registrations still
    // count for the pixel stage.
    void CMaterialCompiler::onForwardPixelBody(SMaterialCompilerContext&, CStringWriter&)
    {
    }

    void CMaterialCompiler::onDeferredPixelBody(SMaterialCompilerContext&, CStringWriter&)
    {
    }

    // Both passes call this first, so a rejected pixel is discarded ahead of the colour code. The
    // transparency variable is requested only when the context has transparency; later code that
    // reads it must check the same flag.
    void CMaterialCompiler::_emitAlphaTest(SMaterialCompilerContext& context, CStringWriter& body)
    {
        if (!context.m_hasTransparency)
        {
            return;
        }
        emitTargetTransparency(context, body, MaterialCompilerAssembly::Transparency);
        // Fetched before the "if" is opened, because the call also receives the body and anything
        // it writes there must stand ahead of the condition.
        const CString threshold = emitAlphaThreshold(context, body);
        // The comparison includes equality: with a threshold of 0.5, a transparency of 0.5 is
        // discarded and 0.51 is kept.
        body.printf("if (%s <= %s)\n{\n", MaterialCompilerAssembly::Transparency, threshold.getBuffer());
        m_instructions->discardStatement(body);
        body.write(";\n}\n");
    }

    // Builds the pixel text first and the vertex text second, since writing the pixel body sets
    // context flags that the vertex body has to see. The subsystem picks the colour code: 0 and 1
    // write emissive or black, 2 to 5 lighting, 6 extinction and 7 inscattering. Any other value
    // gets no colour code, but the alpha test, depth output and hook still run.
    void CMaterialCompiler::assembleForwardPass(SMaterialCompilerContext& context, CString& vertexText, CString& pixelText)
    {
        using namespace MaterialCompilerAssembly;
        CMaterialCompilerInstructions& instructions = *m_instructions;
        const int subsystem = context.m_subsystem;
        const char* float4 = instructions.float4TypeName();

        enterPixelStage(context);
        CStringWriter pixelBody;
        _emitAlphaTest(context, pixelBody);
        const CString target0 = renderTarget(instructions, context, 0);
        if (subsystem == 0 || subsystem == 1)
        {
            if (context.m_hasEmissive)
            {
                emitTargetEmissive(context, pixelBody, Emissive);
                pixelBody.printf("%s = %s(%s, 1);\n", target0.getBuffer(), float4, Emissive);
                // Only subsystem 1 fades the emissive colour by the atmosphere. Just xyz is
                // scaled, so an emissive of (2, 1, 0) with an extinction of 0.5 becomes (1, 0.5,
                // 0) and alpha stays 1.
                if (subsystem == 1)
                {
                    emitAtmosphereExtinction(context, pixelBody);
                    pixelBody.printf("%s.xyz *= %s;\n", target0.getBuffer(), "_orvane_extinction");
                }
            }
            else
            {
                // Without emissive the target still has to be written: opaque black, which
                // extinction could not change, so subsystem 1 needs no extra step here.
                pixelBody.printf("%s = %s(0, 0, 0, 1);\n", target0.getBuffer(), float4);
            }
            emitTransparencyBlend(context, pixelBody, 0);
        }
        else if (subsystem >= 2 && subsystem <= 7)
        {
            CMaterialGenericBRDF* brdf = getContextBRDF(context);
            // A blended target counts as lit without asking the BRDF; otherwise a diffuse or a
            // specular part is enough. An unlit material skips the lighting include, the target
            // inputs and the lighting, and keeps the zero colour written below.
            const bool lit = dynamic_cast<CBlendedMaterialTarget*>(context.m_target) != nullptr ||
                             brdf->hasDiffuse(context, context.m_target) || brdf->hasSpecular(context, context.m_target);
            CStringWriter lighting;
            // Must precede the extinction emitted further down for the same two subsystems.
            // Subsystems 6 and 7 emit the virtual position in their own bodies, so including them
            // here would write it twice.
            if ((subsystem == 3 || subsystem == 5) && lit)
            {
                emitAtmosphereVirtualPosition(context, pixelBody);
            }
            if (subsystem == 6)
            {
                _emitExtinctionBody(context, pixelBody);
            }
            else if (subsystem == 7)
            {
                _emitInscatteringBody(context, pixelBody);
            }
            else
            {
                pixelBody.printf("%s = %s(0, 0, 0, 0);\n", target0.getBuffer(), float4);
                if (lit)
                {
                    context.registerInclude("$StdShaderLib/lightingHelpers.$ShaderHeaderExt",
                                            static_cast<std::uint32_t>(context.m_stageMask));
                    if (subsystem == 3 || subsystem == 5)
                    {
                        emitAtmosphereExtinction(context, pixelBody);
                    }
                    // The last argument equals the mask of the stage being written: 2 here, and 1
                    // where the vertex bodies are started.
                    emitTargetInputs(context, pixelBody, 0, 2);
                    // Written apart: the lighting asks for the camera direction it reads.
                    emitLighting(context, lighting);
                }
            }
            // Tested only after emitLighting has run, because the lighting code is what raises
            // this flag. The direction then goes into the body ahead of the stored lighting text,
            // so it is declared before it is read.
            if (context.m_needsCameraDirection)
            {
                // Set before the vertex body is written; the flag outlasts the clearing of the
                // pixel stage, so the vertex side can still find it.
                context.m_needsViewDirection = true;
                pixelBody.printf("%s %s = normalize(", instructions.float3TypeName(), "_orvane_camDir");
                instructions.writeStageInputValue(context, pixelBody, TMaterialBuiltinValue::ViewSpaceSurfaceToViewDirection,
                                                  TMaterialSpaceCoord::Object, 0);
                pixelBody.write(".xyz);\n");
            }
            // Empty for subsystems 6 and 7 and for unlit materials, in which case nothing is
            // added.
            pixelBody.write(lighting.getString());
            emitTransparencyBlend(context, pixelBody, 0);
        }
        emitDepthOutput(context, pixelBody);
        onForwardPixelBody(context, pixelBody);
        CStringWriter pixelHeader;
        CStringWriter pixelDeclarations;
        _closePixelStage(context, pixelBody, pixelHeader, pixelDeclarations);

        CStringWriter vertexBody;
        emitTargetInputs(context, vertexBody, 0, 1);
        emitVertexBody(context, vertexBody);
        _finishPass(context, pixelHeader, pixelDeclarations, vertexBody, vertexText, pixelText);
    }

    // Writes extinction as the colour with alpha 1. The emitted lines depend on each other in
    // order: the virtual position feeds the scatter parameters, and those feed the extinction
    // expression.
    void CMaterialCompiler::_emitExtinctionBody(SMaterialCompilerContext& context, CStringWriter& body)
    {
        const CString target0 = MaterialCompilerAssembly::renderTarget(*m_instructions, context, 0);
        emitAtmosphereVirtualPosition(context, body);
        emitScatterParameters(context, body, "_orvane_rayScattParams", "_orvane_atmoVirtualPos", "_orvane_atmoCamPos", false);
        body.printf("%s.xyz = ", target0.getBuffer());
        writeExtinction(context, body, "_orvane_rayScattParams");
        body.write(".xyz;\n");
        body.printf("%s.w = 1.0;\n", target0.getBuffer());
    }

    // Emits a shader loop that sums the inscattered light of each light into the target. The
    // target is zeroed before the loop, so a light count of 0 leaves black, and since only xyz is
    // added to, alpha stays 0.
    void CMaterialCompiler::_emitInscatteringBody(SMaterialCompilerContext& context, CStringWriter& body)
    {
        const CString target0 = MaterialCompilerAssembly::renderTarget(*m_instructions, context, 0);
        emitAtmosphereVirtualPosition(context, body);
        body.printf("%s = %s(0, 0, 0, 0);\n", target0.getBuffer(), m_instructions->float4TypeName());
        body.printf("for(int i = 0; i < %s; ++i)\n{\n", "_orvane_lightCount");
        // The "[i]" is shader text that refers to the loop variable emitted above, not to anything
        // in this function. Everything from here to the closing brace is therefore evaluated once
        // per light.
        emitObjectSpaceLightPosition(context, body, "_orvane_viewSpaceLightDirection[i]", 1);
        emitAtmosphereLightDirection(context, body);
        emitScatterParameters(context, body, "_orvane_rayScattParams", "_orvane_atmoVirtualPos", "_orvane_atmoCamPos", true);
        emitVolumetricLight(context, body);
        // The statement is put together from three writes: the target, the inscattering expression
        // and the factor. Two lights that give 0.2 and 0.4 with a factor of 0.5 add up to 0.1 +
        // 0.2 = 0.3.
        body.printf("%s.xyz += ", target0.getBuffer());
        writeLightSkyInscattering(context, body, "_orvane_rayScattParams", "_orvane_lightProperties[i]");
        body.printf(".xyz * %s;\n", "_orvane_volscatt_factor");
        body.write("}\n");
    }

    // Only subsystem 0 fills the G-buffer. For other values the pixel body holds just the alpha
    // test, the depth output and whatever the hook adds. As in the forward pass, the pixel stage
    // comes first so that its flags reach the vertex body.
    void CMaterialCompiler::assembleDeferredPass(SMaterialCompilerContext& context, CString& vertexText, CString& pixelText)
    {
        using namespace MaterialCompilerAssembly;
        CMaterialCompilerInstructions& instructions = *m_instructions;

        enterPixelStage(context);
        CStringWriter pixelBody;
        _emitAlphaTest(context, pixelBody);
        if (context.m_subsystem == 0)
        {
            context.m_renderTargetCount = 5;
            const CString diffuse = variableOf(context.m_target, "Diffuse");
            const CString specular = variableOf(context.m_target, "Specular");
            const CString specPower = variableOf(context.m_target, "SpecPower");
            // Registered for the pixel stage because the BRDF encoding below reads this value
            // through emitInstanceDataAccess.
            addPerInstanceParameter(context, "_orvane_atmoID", static_cast<std::uint32_t>(TShaderConstantType::UInt),
                                    static_cast<std::uint32_t>(context.m_stageMask), 0, 1, 0);
            const bool metallic = context.m_target != nullptr && context.m_target->getInputLink(CNameTag("Metallic"));
            const auto stageMask = static_cast<std::uint32_t>(context.m_stageMask);
            context.registerInclude(metallic ? "$StdShaderLib/lightingHelpers.$ShaderHeaderExt"
                                             : "$StdShaderLib/lightingConstants.$ShaderHeaderExt",
                                    stageMask);
            context.registerInclude("$StdShaderLib/Deferred/DeferredPacking.$ShaderHeaderExt", stageMask);
            // Has to come before the packing lines, which read the diffuse, specular and power
            // variables by the names fetched above.
            emitTargetInputs(context, pixelBody, 0, 2);

            CString targets[5];
            for (std::uint32_t i = 0; i < 5; ++i)
            {
                targets[i] = renderTarget(instructions, context, i);
            }
            pixelBody.printf("%s.xyz = %s.xyz;\n", targets[0].getBuffer(), diffuse.getBuffer());
            pixelBody.printf("%s.w = %s;\n", targets[0].getBuffer(), specPower.getBuffer());
            // The packed normal takes only two channels, which leaves zw of the same target free
            // for the depth.
            pixelBody.printf("%s.xy = PackNormal(%s);\n", targets[1].getBuffer(), "_orvane_normal");
            // Raised while the pixel body is being written, so that the later vertex body knows
            // the projection-space position is wanted.
            context.m_needsPosition[static_cast<int>(TMaterialSpaceCoord::Projection)] = true;
            const CString position =
                stageInput(instructions, context, TMaterialBuiltinValue::Position, TMaterialSpaceCoord::Projection);
            // Depth is z after the perspective divide: z = 5 and w = 10 give 0.5. That value is
            // split into a pair, which fills the two channels left beside the normal.
            pixelBody.printf("%s depth = SplitDepthRG16UNORM(%s.z / %s.w);\n", instructions.float2TypeName(), position.getBuffer(),
                             position.getBuffer());
            pixelBody.printf("%s.zw = depth;\n", targets[1].getBuffer());
            const CString previous =
                stageInput(instructions, context, TMaterialBuiltinValue::PreviousPosition, TMaterialSpaceCoord::Projection);
            emitVelocity(context, pixelBody, position.getBuffer(), previous.getBuffer());
            pixelBody.printf("%s.xyz = %s;\n", targets[2].getBuffer(), specular.getBuffer());
            pixelBody.printf("%s.w = %s;\n", targets[2].getBuffer(), "_orvane_ambientOcclusion");
            if (context.m_hasEmissive)
            {
                emitTargetEmissive(context, pixelBody, Emissive);
                pixelBody.printf("%s.xyz = %s.xyz;\n", targets[3].getBuffer(), Emissive);
            }
            else
            {
                pixelBody.printf("%s.xyz = %s(0, 0, 0);\n", targets[3].getBuffer(), instructions.float3TypeName());
            }
            // Two-sided mode 2 gives 1; another mode, or no settings at all, gives 0. The number
            // is written into the shader as a literal, so it is fixed when the text is built.
            const int twoSided = context.m_settings != nullptr && context.m_settings->m_twoSidedMode == 2 ? 1 : 0;
            pixelBody.printf("%s.w = EncodeBRDF(%d, ", targets[3].getBuffer(), twoSided);
            // Writes the second argument into the EncodeBRDF call opened above; the next write
            // closes it.
            emitInstanceDataAccess(context, pixelBody, "_orvane_atmoID");
            pixelBody.write(");\n");
            // Only a computed transparency can replace the alphas; without one the text would not compile.
            if (context.m_settings != nullptr && context.m_settings->m_blendMode == 3 && context.m_hasTransparency)
            {
                // Must stay after the packing lines, as it overwrites their w values: specular
                // power, the second depth part, ambient occlusion and the encoded BRDF. Run
                // earlier, it would be undone by them.
                for (const CString& target : targets)
                {
                    pixelBody.printf("%s.w = %s;\n", target.getBuffer(), Transparency);
                }
            }
        }
        emitDepthOutput(context, pixelBody);
        onDeferredPixelBody(context, pixelBody);
        CStringWriter pixelHeader;
        CStringWriter pixelDeclarations;
        _closePixelStage(context, pixelBody, pixelHeader, pixelDeclarations);

        CStringWriter vertexBody;
        emitTargetInputs(context, vertexBody, 0, 1);
        emitDeferredVertexBody(context, vertexBody);
        _finishPass(context, pixelHeader, pixelDeclarations, vertexBody, vertexText, pixelText);
    }

    void CMaterialCompiler::_closePixelStage(SMaterialCompilerContext& context, CStringWriter& body, CStringWriter& header,
                                             CStringWriter& declarations)
    {
        // Has to run before the clear, because it turns the locals, variable parameters and
        // includes collected for the pixel stage into text.
        emitHeader(context, body, header, declarations);
        // Locals, variable parameters and headers of the pixel stage are not the vertex stage's; the flags stay.
        context.clear();
        MaterialCompilerAssembly::enterVertexStage(context);
    }

    // Expects the pixel header and declarations to be finished and the context to be in the vertex
    // stage. It completes the vertex side, then wraps both stages around one shared set of
    // constant buffers.
    void CMaterialCompiler::_finishPass(SMaterialCompilerContext& context, CStringWriter& pixelHeader,
                                        CStringWriter& pixelDeclarations, CStringWriter& vertexBody, CString& vertexText,
                                        CString& pixelText)
    {
        using namespace MaterialCompilerAssembly;
        CStringWriter vertexHeader;
        CStringWriter vertexDeclarations;
        emitHeader(context, vertexBody, vertexHeader, vertexDeclarations);

        SMaterialCodeBlock constants(context, *this);
        // Waits until the headers of both stages have been written, so that parameters registered
        // while producing either one are included.
        emitConstantBuffers(context, constants);
        // The stage is switched only to steer emitEntryPoints, which picks its branch by it. The
        // second switch leaves the context in the vertex stage on return.
        enterPixelStage(context);
        emitEntryPoints(context, pixelHeader, pixelDeclarations, constants, pixelText);
        enterVertexStage(context);
        emitEntryPoints(context, vertexHeader, vertexDeclarations, constants, vertexText);
    }

    // Splits a stage into two texts: the header gets the includes, which go outside the main
    // function, and the declarations get the locals followed by the whole body, which go inside
    // it. The body is appended last so that its variables are declared before use.
    void CMaterialCompiler::emitHeader(SMaterialCompilerContext& context, CStringWriter& body, CStringWriter& header,
                                       CStringWriter& declarations)
    {
        // Registration must precede emitIncludes, or the noise library would be absent from the
        // header being written.
        if (context.m_usesNoise)
        {
            registerNoiseLibrary(context);
        }
        emitIncludes(context, header);
        if (context.m_usesScalarTemp)
        {
            declarations.printf("float %s;\n", "_orvane_scalarTemp");
        }
        declareLocals(context, declarations);
        emitVariableParameters(context, declarations);
        declarations.write(body.getString());
    }

    // Joins the finished pieces in the order the shader needs: stage declarations, constant
    // buffers, includes, then the main function around the body. The body passed in is the
    // declarations text from emitHeader, so it already contains the locals. The previous content
    // of the output text is replaced.
    void CMaterialCompiler::emitEntryPoints(SMaterialCompilerContext& context, CStringWriter& header, CStringWriter& body,
                                            SMaterialCodeBlock& constants, CString& text)
    {
        CMaterialCompilerInstructions& instructions = *m_instructions;
        CStringWriter out;
        if (context.m_stage == 0)
        {
            instructions.declareVertexStage(out, context);
            out.write(constants.m_texts[SMaterialCodeBlock::Vertex].getString());
            out.write(header.getString());
            instructions.beginVertexMain(context, out);
            out.write(body.getString());
            instructions.endVertexMain(context, out);
        }
        else
        {
            instructions.declarePixelStage(out, context);
            out.write(constants.m_texts[SMaterialCodeBlock::Pixel].getString());
            out.write(header.getString());
            instructions.beginPixelMain(out);
            out.write(body.getString());
            instructions.endPixelMain(out);
        }
        text = out.getString();
    }

    void CMaterialCompiler::registerNoiseLibrary(SMaterialCompilerContext& context)
    {
        context.registerIncludeFirst("$StdShaderLib/Noise/O-Noise_lib.$ShaderExt");
        // The library fetches its values from the lookup textures, so noise agrees with the kernel's.
        static const struct
        {
            const char* name;
            int source;
        } lookups[] = {{"g_impPermLUT", 3}, {"g_noisePermLUT", 4}, {"g_fractalNoiseTex", 5}, {"g_randomNoiseTex", 7}};
        for (const auto& lookup : lookups)
        {
            SMaterialTextureParam record;
            record.m_name = lookup.name;
            record.m_type = 1;
            record.m_scope = 1;
            // Fixed to the mask that enterPixelStage sets, whichever stage is current when the
            // library is registered.
            record.m_stageMask = 2;
            record.m_source = lookup.source;
            // The count is read again on each turn, so each lookup takes the unit after the
            // textures already listed. With two textures present and one record appended per call,
            // the four lookups get units 2, 3, 4 and 5.
            record.m_unit = static_cast<int>(context.m_textures.size());
            addTextureRecord(context, record);
        }
    }
} // namespace Orvane::Engine
