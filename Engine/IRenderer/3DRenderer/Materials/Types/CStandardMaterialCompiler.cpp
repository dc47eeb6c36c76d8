/*
 * Builds the shader text of standard and blended targets for the forward runtime (1) and the
 * deferred runtime (2). compileTargetPass stores the pass in the context, prepares it and then has
 * the text assembled. Preparation records which inputs are linked and collects the textures the
 * subsystem needs; the context carries both to the later steps. gatherCalledMaterial runs the same
 * preparation on the target of a called material, so one context can gather the inputs of several
 * materials. Blended targets take a shorter path with just a normal and a result slot.
 */
#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeMaterialCall.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

namespace Orvane::Engine
{
    namespace StandardMaterialCompilerDetail
    {
        // Input slots of standard targets.
        enum TSlot : std::uint32_t
        {
            // These numbers index getInputLink directly, so they must match the input order of the
            // target class.
            Diffuse = 0,
            Normal = 1,
            Specular = 2,
            SpecPower = 3,
            Emissive = 4,
            IndexOfRefraction = 5,
            Absorption = 6,
            AmbientOcclusion = 7,
            Transparency = 8,
            BlendType = 9,
            Metallic = 10,
            Displacement = 11,
        };

        // Slots of blended targets.
        constexpr std::uint32_t BlendedNormal = 0;
        // Blended targets reuse 0 and 1, which mean Diffuse and Normal on a standard target, so
        // the target type must be known before a slot is read.
        constexpr std::uint32_t BlendedResult = 1;
        constexpr std::uint32_t NoNode = 0xFFFFFFFFu;
        constexpr const char* UnsupportedTarget = "Target type isn't supported by material compiler.";
        constexpr const char* UnsupportedRuntime = "Material runtime isn't supported by material compiler.";

        // Null for a slot past the input count, an empty link or a link without a source node, so
        // a result other than null has a node to compile.
        CMaterialNodeLink* linkOf(const CMaterialTarget& target, std::uint32_t slot)
        {
            if (slot >= target.getInputCount())
            {
                return nullptr;
            }
            CMaterialNodeLink* link = target.getInputLink(slot).get();
            return link != nullptr && link->getSource() != nullptr ? link : nullptr;
        }

        // Tests only for a link object, while linkOf also needs a source node. A link without a
        // source sets its input flag, yet linkOf gives null for it.
        bool linked(const CMaterialTarget& target, std::uint32_t slot)
        {
            return slot < target.getInputCount() && target.getInputLink(slot);
        }

        // Classes derived from the standard target pass too, since dynamic_cast accepts them; a
        // null target does not.
        bool isStandard(const CMaterialTarget* target)
        {
            return dynamic_cast<const CStandardMaterialTarget*>(target) != nullptr;
        }

        // Changes both fields together, since the mask is 1 shifted left by the stage: pixel gives
        // 1 and 2, vertex gives 0 and 1.
        void selectStage(SMaterialCompilerContext& context, bool pixel)
        {
            context.m_stage = pixel ? 1 : 0;
            context.m_stageMask = pixel ? 2 : 1;
        }
    } // namespace StandardMaterialCompilerDetail

    CStandardMaterialCompiler::CStandardMaterialCompiler(C3DRenderer* renderer, CNameTag name,
                                                         CMaterialCompilerInstructions* instructions)
        : CMaterialCompiler(renderer, name, instructions)
    {
    }

    void CStandardMaterialCompiler::compileTargetPass(SMaterialCompilerContext& context, CMaterialTarget* target,
                                                      CString& vertexText, CString& pixelText, int runtime,
                                                      std::uint32_t subsystem)
    {
        using namespace StandardMaterialCompilerDetail;
        // The reset and the pass fields come before preparation, which reads the runtime and
        // subsystem from the context instead of taking them as arguments.
        context._resetTextureUnits();
        context.m_target = target;
        context.m_runtime = runtime;
        context.m_subsystem = static_cast<int>(subsystem);
        selectStage(context, true);
        if (isStandard(target))
        {
            // A virtual call, which lets CAmbientMaterialCompiler add the textures of its own
            // input at this point.
            compileTargetForRuntime(context, target);
        }
        else if (auto* blended = dynamic_cast<CBlendedMaterialTarget*>(target))
        {
            collectBlendedTargetTextures(context, blended);
        }
        else
        {
            // The error is recorded but does not end the pass: registration and assembly still
            // follow.
            addError(context, context.m_inputId, NoNode, UnsupportedTarget);
        }
        registerBuiltinParameters(context);
        if (runtime == 1 || runtime == 2)
        {
            // A logarithmic depth buffer needs the depth interpolated; shadow passes write their own.
            context.m_needsDepth = m_renderer != nullptr && m_renderer->getDepthMode() == 1 && subsystem != 8 && subsystem != 9;
            if (runtime == 1)
            {
                assembleForwardPass(context, vertexText, pixelText);
            }
            else
            {
                assembleDeferredPass(context, vertexText, pixelText);
            }
        }
        else
        {
            addError(context, context.m_inputId, NoNode, UnsupportedRuntime);
        }
    }

    void CStandardMaterialCompiler::compileTargetForRuntime(SMaterialCompilerContext& context, CMaterialTarget* target)
    {
        // A null target is skipped without an error and leaves the context unchanged.
        if (target == nullptr)
        {
            return;
        }
        switch (context.m_runtime)
        {
        case 1:
            prepareInputsRuntime1(context, target);
            break;
        case 2:
            prepareInputsRuntime2(context, target);
            break;
        default:
            addError(context, context.m_inputId, StandardMaterialCompilerDetail::NoNode,
                     StandardMaterialCompilerDetail::UnsupportedRuntime);
            break;
        }
    }

    void CStandardMaterialCompiler::prepareInputsRuntime1(SMaterialCompilerContext& context, CMaterialTarget* target)
    {
        using namespace StandardMaterialCompilerDetail;
        const int subsystem = context.m_subsystem;
        // Leaves before any flag is merged or any texture is collected.
        if (subsystem == 6 || subsystem == 7)
        {
            return;
        }
        // Ambient occlusion is merged in subsystems 3 to 5 only. In subsystem 2, for example, a
        // linked slot does not set the flag, so _collectLightingInputs has no reason from this
        // target to collect its textures.
        _mergeInputFlags(context, *target, subsystem >= 3 && subsystem <= 5);
        // Needs the flags merged just above, because they decide whether Displacement and
        // Transparency are collected.
        _collectStageInputs(context, *target);
        // compileTargetForRuntime comes here with runtime 1 only, so this catches a direct call
        // made with another runtime.
        if (context.m_runtime != 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid material runtime\n");
        }
        // The lighting slots are skipped here; apart from Displacement and Transparency, only
        // Emissive is collected.
        if (subsystem == 0 || subsystem == 1 || subsystem == 8 || subsystem == 9)
        {
            _collectSlot(context, *target, Emissive);
            return;
        }
        _collectLightingInputs(context, *target);
    }

    void CStandardMaterialCompiler::prepareInputsRuntime2(SMaterialCompilerContext& context, CMaterialTarget* target)
    {
        using namespace StandardMaterialCompilerDetail;
        _mergeInputFlags(context, *target, true);
        _collectStageInputs(context, *target);
        // Deferred subsystem 0 collects Emissive and the lighting inputs together, where forward
        // subsystem 0 takes Emissive without them. Other deferred subsystems stop after
        // Displacement and Transparency.
        if (context.m_subsystem == 0)
        {
            if (context.m_hasEmissive)
            {
                _collectSlot(context, *target, Emissive);
            }
            _collectLightingInputs(context, *target);
        }
    }

    void CStandardMaterialCompiler::collectBlendedTargetTextures(SMaterialCompilerContext& context, CBlendedMaterialTarget* target)
    {
        using namespace StandardMaterialCompilerDetail;
        if (context.m_subsystem == 6 || context.m_subsystem == 7)
        {
            return;
        }
        selectStage(context, true);
        // Assigned, not ORed, so the blended target's own normal slot decides the flag at this
        // point. No other input flag is touched.
        context.m_hasNormal = linked(*target, BlendedNormal);
        _collectSlot(context, *target, BlendedNormal);
        _collectSlot(context, *target, BlendedResult);
    }

    void CStandardMaterialCompiler::emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int, int stage)
    {
        using namespace StandardMaterialCompilerDetail;
        // The argument is numbered like m_stageMask: 1 for the vertex stage, 2 for the pixel
        // stage. Another value writes nothing and records no error.
        if (stage != 1 && stage != 2)
        {
            return;
        }
        CMaterialTarget* target = context.m_target;
        if (isStandard(target))
        {
            if (stage == 2)
            {
                compileStandardInputs(context, text, nullptr);
            }
            else
            {
                compileDisplacementInput(context, text);
            }
        }
        else if (dynamic_cast<CBlendedMaterialTarget*>(target) != nullptr)
        {
            if (stage == 2)
            {
                emitSurfaceNormal(context, text, "_orvane_blendedNormal", linkOf(*target, BlendedNormal), nullptr);
                // Only a declaration: the blend's own normal has a separate name, so later text
                // must assign this variable before reading it.
                text.printf("%s %s;\n", getInstructions()->float3TypeName(), "_orvane_normal");
            }
        }
        else
        {
            addError(context, context.m_inputId, NoNode, UnsupportedTarget);
        }
    }

    void CStandardMaterialCompiler::emitTargetEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name)
    {
        using namespace StandardMaterialCompilerDetail;
        CMaterialTarget* target = context.m_target;
        if (isStandard(target))
        {
            emitEmissive(context, text, name, linkOf(*target, Emissive));
            return;
        }
        CMaterialNodeLink* result = target != nullptr && dynamic_cast<CBlendedMaterialTarget*>(target) != nullptr
                                        ? linkOf(*target, BlendedResult)
                                        : nullptr;
        // Preparing a blended target does not set m_hasEmissive; gatherCalledMaterial does, when a
        // called material has an emissive input. A blend of materials without one therefore writes
        // nothing here.
        if (!context.m_hasEmissive || result == nullptr)
        {
            return;
        }
        // Compiling the link can leave other settings in the context, so the pointer is kept and
        // put back for the rest of the pass.
        const SMaterialSettings* settings = context.m_settings;
        CStringWriter expression;
        CStringWriter statements;
        getNodeCompiler()->compileInputLink(context, expression, statements, result, true);
        context.m_settings = settings;
        // The statements go first because the expression may use variables they declare. With
        // "float3 a = b;" and the expression "a", the text ends as that statement followed by the
        // output's ".xyz = a;".
        text.write(statements.getString());
        getInstructions()->writeStageOutputValue(context, text, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        text.printf(".xyz = %s;\n", expression.getString());
    }

    void CStandardMaterialCompiler::emitTargetTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name)
    {
        using namespace StandardMaterialCompilerDetail;
        CMaterialTarget* target = context.m_target;
        if (!isStandard(target))
        {
            // Blended targets end here too, since they have neither a Transparency nor a BlendType
            // slot.
            addError(context, context.m_inputId, NoNode, "This operation isn't supported by this target.");
            return;
        }
        emitTransparency(context, text, name, linkOf(*target, Transparency));
        const std::uint32_t blendMode = context.m_settings != nullptr ? context.m_settings->m_blendMode : 0;
        // These modes also need a blend type, read from its own slot. Missing settings count as
        // mode 0 and skip it.
        if (blendMode == 1 || blendMode == 3)
        {
            emitBlendType(context, text, nullptr, linkOf(*target, BlendType));
        }
    }

    void CStandardMaterialCompiler::emitLighting(SMaterialCompilerContext& context, CStringWriter& text)
    {
        using namespace StandardMaterialCompilerDetail;
        CMaterialTarget* target = context.m_target;
        if (isStandard(target))
        {
            // Only standard targets use the base lighting; for a blended target the compiled
            // result slot takes its place.
            CMaterialCompiler::emitLighting(context, text);
            return;
        }
        if (dynamic_cast<CBlendedMaterialTarget*>(target) == nullptr)
        {
            addError(context, context.m_inputId, NoNode, UnsupportedTarget);
            return;
        }
        CMaterialNodeLink* result = linkOf(*target, BlendedResult);
        if (result == nullptr)
        {
            return;
        }
        const SMaterialSettings* settings = context.m_settings;
        // The variable must exist before the last line reads it. Type 2 is Float3, which fits the
        // assignment to ".xyz".
        compileInput(context, text, 8, result, "_orvane_blendedResult", 2, 0, "0, 0, 0");
        context.m_settings = settings;
        getInstructions()->writeStageOutputValue(context, text, TMaterialBuiltinValue::RenderTarget, TMaterialSpaceCoord::Object, 0);
        text.write(".xyz = _orvane_blendedResult;\n");
    }

    void CStandardMaterialCompiler::gatherCalledMaterial(CMaterialNode* node, SMaterialCompilerContext& context)
    {
        using namespace StandardMaterialCompilerDetail;
        // A node of another type, a call without a material and a material without a target are
        // passed over silently; a null node ends the same way, as the cast gives null.
        auto* call = dynamic_cast<CMaterialNodeMaterialCall*>(node);
        CRenderMaterial* material = call != nullptr ? call->m_material.get() : nullptr;
        if (material == nullptr)
        {
            return;
        }
        CMaterialTarget* target = material->findNearestTarget(static_cast<std::uint32_t>(context.m_shaderModel)).get();
        if (target == nullptr)
        {
            return;
        }
        // Checked after the null tests, so a call without a material or target raises nothing even
        // in runtime 2.
        if (context.m_runtime != 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid material runtime\n");
        }
        const int subsystem = context.m_subsystem;
        if (subsystem == 0 || subsystem == 1 || subsystem == 8 || subsystem == 9)
        {
            if (linkOf(*target, Emissive) != nullptr)
            {
                // This flag is what lets emitTargetEmissive write the result of a blended caller.
                context.m_hasEmissive = true;
                _collectSlot(context, *target, Emissive);
            }
            return;
        }
        // The called target's flags and coordinates join the caller's: preparing only ORs them in.
        const int stage = context.m_stage;
        const int stageMask = context.m_stageMask;
        // Preparation may switch stages and end on the pixel stage. Without the restore below, a
        // caller collecting for the vertex stage would carry on with the wrong one.
        compileTargetForRuntime(context, target);
        context.m_stage = stage;
        context.m_stageMask = stageMask;
    }

    void CStandardMaterialCompiler::_mergeInputFlags(SMaterialCompilerContext& context, const CMaterialTarget& target,
                                                     bool ambientOcclusion)
    {
        using namespace StandardMaterialCompilerDetail;
        const bool diffuse = linked(target, Diffuse);
        const bool specular = linked(target, Specular);
        const bool refraction = linked(target, IndexOfRefraction);
        const bool absorption = linked(target, Absorption);
        // ORing keeps what the caller or an earlier called material set: a caller without Diffuse
        // still gets the flag once a called target links it. Nothing is cleared here, so the
        // context must not bring flags from an unrelated target.
        context.m_hasDiffuse |= diffuse;
        context.m_hasNormal |= linked(target, Normal);
        context.m_hasSpecular |= specular;
        context.m_hasSpecPower |= linked(target, SpecPower);
        context.m_hasEmissive |= linked(target, Emissive);
        context.m_hasIndexOfRefraction |= refraction;
        context.m_hasAbsorption |= absorption;
        context.m_hasTransparency |= linked(target, Transparency);
        context.m_hasDisplacement |= linked(target, Displacement);
        // A target counts as unlit when none of these four inputs is linked. The OR makes that
        // stick: with one called target that links Diffuse and another that links none of the
        // four, m_isUnlit ends up true.
        context.m_isUnlit |= !(diffuse || specular || refraction || absorption);
        // When not requested, the flag keeps its earlier value instead of being cleared.
        if (ambientOcclusion)
        {
            context.m_hasAmbientOcclusion |= linked(target, AmbientOcclusion);
        }
    }

    void CStandardMaterialCompiler::_collectStageInputs(SMaterialCompilerContext& context, const CMaterialTarget& target)
    {
        using namespace StandardMaterialCompilerDetail;
        // Displacement is read in the vertex stage and everything after it in the pixel stage, so
        // the order also leaves the pixel stage selected for the collections that follow.
        selectStage(context, false);
        // The merged flag may come from another target; _collectSlot still looks at this target's
        // own link, which can be null.
        if (context.m_hasDisplacement)
        {
            _collectSlot(context, target, Displacement);
        }
        selectStage(context, true);
        if (context.m_hasTransparency)
        {
            _collectSlot(context, target, Transparency);
        }
    }

    void CStandardMaterialCompiler::_collectLightingInputs(SMaterialCompilerContext& context, const CMaterialTarget& target)
    {
        using namespace StandardMaterialCompilerDetail;
        // The lighting model decides which slots count, and missing settings mean model 0. Model 0
        // takes Diffuse, Normal, Specular, SpecPower and Metallic. Model 1 drops Diffuse and adds
        // IndexOfRefraction and Absorption. Model 3 is like model 0 with IndexOfRefraction in
        // place of Specular, and model 6 takes Diffuse and Normal alone.
        const std::uint32_t model = context.m_settings != nullptr ? context.m_settings->m_lightingModel : 0;
        if (model == 0 || model == 3 || model == 6)
        {
            _collectSlot(context, target, Diffuse);
        }
        _collectSlot(context, target, Normal);
        if (model != 6)
        {
            if (model != 3)
            {
                _collectSlot(context, target, Specular);
            }
            _collectSlot(context, target, SpecPower);
            _collectSlot(context, target, Metallic);
            if (model == 1)
            {
                _collectSlot(context, target, IndexOfRefraction);
                _collectSlot(context, target, Absorption);
            }
            else if (model == 3 || model == 4)
            {
                _collectSlot(context, target, IndexOfRefraction);
            }
        }
        // Independent of the lighting model, so even model 6 collects this slot once the flag is
        // set.
        if (context.m_hasAmbientOcclusion)
        {
            _collectSlot(context, target, AmbientOcclusion);
        }
    }

    void CStandardMaterialCompiler::_collectSlot(SMaterialCompilerContext& context, const CMaterialTarget& target, std::uint32_t slot)
    {
        // An unlinked slot, or one past the input count, is passed on as a null link, so the
        // callers above do not test for it.
        collectLinkTextures(StandardMaterialCompilerDetail::linkOf(target, slot), context);
    }
} // namespace Orvane::Engine
