/*
 * Turns a fluid target into the vertex and pixel text of a forward pass. compileTargetPass stores
 * the pass in the context, has prepareForwardTarget record the linked inputs and collect their
 * textures, then registers the built-in parameters and assembles the text. The emitTarget methods
 * take the target back from context.m_target, check its type again and write the code of its
 * inputs. Displacement is split in two: emitTargetInputs compiles the offset and
 * emitVertexDisplacement applies it to the position.
 */
#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterialCompiler.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNode.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace FluidMaterialCompilerDetail
    {
        // Input slots of fluid targets.
        enum TSlot : std::uint32_t
        {
            // The order differs from standard targets, where Displacement is 11 and Diffuse is 0,
            // so slot numbers cannot be carried over between the two compilers.
            Displacement = 0,
            Diffuse = 1,
            Normal = 2,
            Specular = 3,
            SpecPower = 4,
            Emissive = 5,
            Reflection = 6,
            IndexOfRefraction = 7,
            Transparency = 8,
        };

        // Passed to addError when the problem belongs to no particular node.
        constexpr std::uint32_t NoNode = 0xFFFFFFFFu;
        constexpr const char* UnsupportedTarget = "Target type isn't supported by material compiler.";
        // emitTargetInputs compiles the displacement under this name and emitVertexDisplacement
        // reads its x, y and z, so both must use the same string.
        constexpr const char* Displaced = "_orvane_fluidDisp";

        // Channel types of compileInput.
        constexpr int Float4 = 1;
        constexpr int Float3 = 2;
        constexpr int Float = 8;

        // A slot past the input count, an empty link and a link without a source node all become
        // null, so callers need a single test.
        CMaterialNodeLink* linkOf(const CMaterialTarget& target, std::uint32_t slot)
        {
            if (slot >= target.getInputCount())
            {
                return nullptr;
            }
            CMaterialNodeLink* link = target.getInputLink(slot).get();
            return link != nullptr && link->getSource() != nullptr ? link : nullptr;
        }

        CFluidMaterialTarget* fluidOf(CMaterialTarget* target)
        {
            return dynamic_cast<CFluidMaterialTarget*>(target);
        }
    } // namespace FluidMaterialCompilerDetail

    CFluidMaterialCompiler::CFluidMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions)
        : CMaterialCompiler(renderer, name, instructions)
    {
    }

    void CFluidMaterialCompiler::compileTargetPass(SMaterialCompilerContext& context, CMaterialTarget* target,
                                                   CString& vertexText, CString& pixelText, int runtime, std::uint32_t subsystem)
    {
        using namespace FluidMaterialCompilerDetail;
        // Units are reset before any texture is collected, and the pass fields are filled first
        // because preparation reads the runtime and subsystem from the context.
        context._resetTextureUnits();
        context.m_target = target;
        context.m_runtime = runtime;
        context.m_subsystem = static_cast<int>(subsystem);
        // Stage 1 with mask 2 is the pixel stage, stage 0 with mask 1 the vertex stage; the mask
        // is 1 shifted left by the stage.
        context.m_stage = 1;
        context.m_stageMask = 2;
        CFluidMaterialTarget* fluid = fluidOf(target);
        if (fluid == nullptr)
        {
            // Returning here leaves both output texts untouched and keeps a null target from being
            // dereferenced during preparation.
            addError(context, -1, NoNode, UnsupportedTarget);
            return;
        }
        prepareForwardTarget(context, fluid);
        // A logarithmic depth buffer needs the depth interpolated; shadow passes write their own.
        context.m_needsDepth = m_renderer != nullptr && m_renderer->getDepthMode() == 1 && subsystem != 8 && subsystem != 9;
        registerBuiltinParameters(context);
        if (runtime == 1)
        {
            assembleForwardPass(context, vertexText, pixelText);
        }
        else
        {
            addError(context, -1, NoNode, "Material runtime isn't supported by material compiler.");
        }
    }

    void CFluidMaterialCompiler::prepareForwardTarget(SMaterialCompilerContext& context, CFluidMaterialTarget* target)
    {
        using namespace FluidMaterialCompilerDetail;
        const int subsystem = context.m_subsystem;
        // The input flags keep the values the context already held, since the assignments further
        // down are skipped.
        if (subsystem == 6 || subsystem == 7)
        {
            // The vertex stage still reads the displacement, whose textures must be known.
            context.m_stage = 0;
            context.m_stageMask = 1;
            // collectLinkTextures takes no stage argument, so the context is switched to the
            // vertex stage around the call. Without the switch back, later steps would run with
            // the wrong stage selected.
            collectLinkTextures(linkOf(*target, Displacement), context);
            context.m_stage = 1;
            context.m_stageMask = 2;
            return;
        }
        auto linked = [&](std::uint32_t slot) { return linkOf(*target, slot) != nullptr; };
        // The fluid slots decide the flags alone; those without a fluid slot stay cleared.
        context.m_hasDiffuse = linked(Diffuse);
        // Plain assignment, where the standard compiler ORs its flags in, so nothing set by an
        // earlier target survives.
        context.m_hasNormal = linked(Normal);
        context.m_hasSpecular = linked(Specular);
        context.m_hasSpecPower = linked(SpecPower);
        context.m_hasEmissive = linked(Emissive);
        context.m_hasIndexOfRefraction = linked(IndexOfRefraction);
        context.m_hasTransparency = linked(Transparency);
        context.m_isUnlit = false;
        context.m_hasAbsorption = false;
        context.m_hasAmbientOcclusion = false;
        // Stays false even when slot 0 is linked: emitTargetInputs reaches the displacement
        // through its link and does not ask this flag.
        context.m_hasDisplacement = false;

        context.m_stage = 0;
        context.m_stageMask = 1;
        collectLinkTextures(linkOf(*target, Displacement), context);
        context.m_stage = 1;
        context.m_stageMask = 2;
        if (context.m_runtime != 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid material runtime\n");
        }
        // Of the pixel inputs, only Emissive has its textures collected in these subsystems; the
        // surface slots below are skipped.
        if (subsystem == 0 || subsystem == 1 || subsystem == 8 || subsystem == 9)
        {
            collectLinkTextures(linkOf(*target, Emissive), context);
            return;
        }
        // Emissive is absent because its textures belong to the branch above. Subsystem 2, for
        // example, ends with the displacement textures for the vertex stage and those of these
        // seven slots for the pixel stage.
        for (std::uint32_t slot : {Diffuse, Normal, Specular, SpecPower, Reflection, IndexOfRefraction, Transparency})
        {
            collectLinkTextures(linkOf(*target, slot), context);
        }
    }

    void CFluidMaterialCompiler::emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int, int stage)
    {
        using namespace FluidMaterialCompilerDetail;
        CFluidMaterialTarget* target = fluidOf(context.m_target);
        if (target == nullptr)
        {
            addError(context, context.m_inputId, NoNode, UnsupportedTarget);
            return;
        }
        // The stage argument is numbered like m_stageMask, not m_stage: 1 is the vertex stage and
        // 2 the pixel stage.
        if (stage == 1)
        {
            context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::Object)] = true;
            // Called with or without a link; the zero default covers the unlinked case, so the
            // vertex position then stays where it is.
            compileInput(context, text, 5, linkOf(*target, Displacement), Displaced, Float3, 0, "0.0, 0.0, 0.0");
            return;
        }
        if (stage != 2)
        {
            return;
        }
        // Diffuse is left out when unlinked, while foam, reflection and refraction are passed on
        // in either case with a default. Text that reads "_orvane_diffuse" must therefore depend
        // on the link as well.
        if (CMaterialNodeLink* diffuse = linkOf(*target, Diffuse))
        {
            compileInput(context, text, 0, diffuse, "_orvane_diffuse", Float4, 0, "0.0, 0.0, 0.0, 1.0");
        }
        // The Transparency slot serves twice: here as a Float3 foam value, and in
        // emitTargetTransparency as the transparency itself.
        compileInput(context, text, 13, linkOf(*target, Transparency), "_orvane_foam", Float3, 0, "0.0, 0.0, 0.0");
        if (CMaterialNodeLink* normal = linkOf(*target, Normal))
        {
            emitSurfaceNormal(context, text, "_orvane_normal", normal, nullptr);
        }
        else
        {
            CMaterialCompilerInstructions& instructions = *getInstructions();
            // Without a Normal link the interpolated view-space normal is used, and the flag
            // requests it. Interpolation between vertices can shorten a normal, so it is
            // normalized again in the shader.
            context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::View)] = true;
            // The three writes form one statement: with "float3" and an input "i.n" the result is
            // "float3 _orvane_normal = normalize(i.n.xyz);".
            text.printf("%s %s = normalize(", instructions.float3TypeName(), "_orvane_normal");
            instructions.writeStageInputValue(context, text, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::View, 0);
            text.write(".xyz);\n");
        }
        if (CMaterialNodeLink* specular = linkOf(*target, Specular))
        {
            compileInput(context, text, 2, specular, "_orvane_specular", Float3, 0, "0.0, 0.0, 0.0");
            // Specular power is compiled only together with Specular, and falls back to 0.01 when
            // just Specular is linked.
            compileInput(context, text, 3, linkOf(*target, SpecPower), "_orvane_specularPower", Float, 0, "0.01");
        }
        compileInput(context, text, 9, linkOf(*target, Reflection), "_orvane_reflection", Float3, 0, "0.0, 0.0, 0.0");
        compileInput(context, text, 6, linkOf(*target, IndexOfRefraction), "_orvane_refraction", Float3, 0, "1.0, 1.0, 1.0");
    }

    void CFluidMaterialCompiler::emitTargetEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name)
    {
        using namespace FluidMaterialCompilerDetail;
        CFluidMaterialTarget* target = fluidOf(context.m_target);
        if (target == nullptr)
        {
            addError(context, context.m_inputId, NoNode, UnsupportedTarget);
            return;
        }
        emitEmissive(context, text, name, linkOf(*target, Emissive));
    }

    void CFluidMaterialCompiler::emitTargetTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name)
    {
        using namespace FluidMaterialCompilerDetail;
        CFluidMaterialTarget* target = fluidOf(context.m_target);
        if (target == nullptr)
        {
            addError(context, context.m_inputId, NoNode, "This operation isn't supported by this target.");
            return;
        }
        emitTransparency(context, text, name, linkOf(*target, Transparency));
        // Missing settings count as blend mode 0, so no blend type is written for them.
        const std::uint32_t blendMode = context.m_settings != nullptr ? context.m_settings->m_blendMode : 0;
        // The fluid target has no blend-type input.
        if (blendMode == 1 || blendMode == 3)
        {
            text.printf("float %s = 1.0;\n", "_orvane_blendType");
        }
    }

    void CFluidMaterialCompiler::gatherCalledMaterial(CMaterialNode* node, SMaterialCompilerContext& context)
    {
        // A null node is allowed; the error then carries NoNode instead of an ID.
        addError(context, context.m_inputId, node != nullptr ? node->getManagedID() : FluidMaterialCompilerDetail::NoNode,
                 FluidMaterialCompilerDetail::UnsupportedTarget);
    }

    const char* CFluidMaterialCompiler::emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text)
    {
        using namespace FluidMaterialCompilerDetail;
        CMaterialCompilerInstructions& instructions = *getInstructions();
        context.m_needsVertexNormal = true;
        // Writes straight into the text, so these calls and the literal pieces between them must
        // keep their order to form one expression.
        auto input = [&](TMaterialBuiltinValue value) {
            instructions.writeStageInputValue(context, text, value, TMaterialSpaceCoord::Object, 0);
        };
        const char* float4 = instructions.float4TypeName();
        // A displacement of (0.5, 2, 0) moves the position by 0.5 along the tangent and 2 along
        // the normal, with no bitangent part. The w of 1 makes the result a point, so a later
        // matrix translation applies to it.
        text.printf("%s vertexPos = %s(", float4, float4);
        input(TMaterialBuiltinValue::Position);
        text.write(".xyz + ");
        input(TMaterialBuiltinValue::Tangent);
        text.printf(".xyz * %s.x + ", Displaced);
        input(TMaterialBuiltinValue::Normal);
        text.printf(".xyz * %s.y + ", Displaced);
        input(TMaterialBuiltinValue::Bitangent);
        text.printf(".xyz * %s.z, 1.0);\n", Displaced);
        // The clip position widens the displaced position itself.
        return "vertexPos.xyz";
    }
} // namespace Orvane::Engine
