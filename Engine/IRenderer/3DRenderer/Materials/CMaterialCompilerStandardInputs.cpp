// The standard target's inputs as shader variables, and material calls that inline another material's target.

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"
#include "IRenderer/3DRenderer/Materials/CMaterialCompilerInstructions.h"
#include "IRenderer/3DRenderer/Materials/CMaterialNodeLink.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"
#include "IRenderer/3DRenderer/Materials/CRenderMaterial.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeCompiler.h"
#include "IRenderer/3DRenderer/Materials/Nodes/CMaterialNodeMaterialCall.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CStringWriter.h"

#include <algorithm>

namespace Orvane::Engine
{
    namespace CMaterialCompilerStandardInputsDetail
    {
        // Channel types of compileInput.
        constexpr int Float4Channel = 1;
        constexpr int Float3Channel = 2;
        constexpr int FloatChannel = 8;
        // Shared by the two places that may declare the diffuse variable, so an unlinked input
        // gets the same opaque black from either.
        constexpr const char* DiffuseDefault = "0.0, 0.0, 0.0, 1.0";

        // A target input: its link and the shader variable it is compiled into.
        struct SInput
        {
            // Reads the variable name once, at construction, so a rename on the target has to
            // happen before this object is built. A null target leaves the link null and the name
            // empty.
            SInput(const CMaterialTarget* target, const char* name)
            {
                if (target != nullptr)
                {
                    link = target->getInputLink(CNameTag(name));
                    const CNameTag tag = target->getVariableName(CNameTag(name));
                    if (!tag.isEmptyOrUnnamed())
                    {
                        variable = tag.getString();
                    }
                }
            }

            // A link object may exist with nothing plugged into it, so the source is checked as
            // well.
            bool linked() const { return link && link->getSource() != nullptr; }

            CRefPtr<CMaterialNodeLink> link;
            CString variable;
        };

        // Inputs a called material's variables take the suffix of, with their standard names.
        struct SRenamedInput
        {
            const char* m_input;
            const char* m_variable;
        };
        // Covers the inputs that compileStandardInputs gives a variable. Metallic is absent
        // because its value is pasted into an expression instead.
        constexpr SRenamedInput RenamedInputs[] = {
            {"Diffuse", "_orvane_diffuse"},
            {"Normal", "_orvane_normal"},
            {"Specular", "_orvane_specular"},
            {"Emissive", "_orvane_emissive"},
            {"SpecPower", "_orvane_specularPower"},
            {"IndexOfRefraction", "_orvane_refraction"},
            {"AbsorptionCoefficient", "_orvane_absorption"},
            {"AmbientOcclusion", "_orvane_ambientOcclusion"},
            {"Transparency", "_orvane_transparency"},
            {"BlendType", "_orvane_blendType"},
        };
    } // namespace CMaterialCompilerStandardInputsDetail

    // Writes the variables that lighting code reads, choosing them by lighting model, runtime and
    // subsystem. Runtime 2 fills the G-buffer, so it gets occlusion, diffuse and specular whether
    // linked or not; elsewhere several inputs are left out when the model has no use for them. A
    // non-null normalSource names a shader value that stands in for an unlinked Normal input.
    void CMaterialCompiler::compileStandardInputs(SMaterialCompilerContext& context, CStringWriter& text, const char* normalSource)
    {
        using namespace CMaterialCompilerStandardInputsDetail;
        const CMaterialTarget* target = context.m_target;
        const SInput diffuse(target, "Diffuse");
        const SInput normal(target, "Normal");
        const SInput specular(target, "Specular");
        const SInput specPower(target, "SpecPower");
        const SInput refraction(target, "IndexOfRefraction");
        const SInput absorption(target, "AbsorptionCoefficient");
        const SInput occlusion(target, "AmbientOcclusion");
        const SInput metallic(target, "Metallic");
        const std::uint32_t model = context.m_settings != nullptr ? context.m_settings->m_lightingModel : 0;
        const int subsystem = context.m_subsystem;

        auto compile = [&](const SInput& input, int id, int channelType, const char* defaultValue) {
            compileInput(context, text, id, input.link.get(), input.variable.getBuffer(), channelType, 0, defaultValue);
        };

        // In runtime 1 an unlinked occlusion input is left undeclared, so the default "1" matters
        // only for runtime 2.
        if ((context.m_runtime == 1 && subsystem >= 3 && subsystem <= 5 && occlusion.linked()) || context.m_runtime == 2)
        {
            compile(occlusion, 10, FloatChannel, "1");
        }
        bool diffuseDeclared = false;
        if (((model == 0 || model == 3 || model == 6) && diffuse.linked()) || context.m_runtime == 2)
        {
            compile(diffuse, 0, Float4Channel, DiffuseDefault);
            diffuseDeclared = true;
        }
        if (context.m_usesTargetNormal)
        {
            if (normal.linked())
            {
                emitSurfaceNormal(context, text, normal.variable.getBuffer(), normal.link.get(), normalSource);
            }
            else if (normalSource != nullptr)
            {
                // A plain assignment with no type, so _orvane_normal must already be declared in
                // the shader; the branch below declares it itself.
                text.printf("%s = %s;\n", "_orvane_normal", normalSource);
            }
            else
            {
                context.m_needsNormal[static_cast<int>(TMaterialSpaceCoord::View)] = true;
                text.printf("%s %s = normalize(", m_instructions->float3TypeName(), "_orvane_normal");
                m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::View, 0);
                text.write(".xyz);\n");
                // Applies only when culling mode is 0 and the two-sided mode is on. A dot product
                // of -0.3 between view direction and normal means the back is seen, and negating
                // the normal turns it into 0.3.
                if (context.m_settings != nullptr && context.m_settings->m_cullMode == 0 && context.m_settings->m_twoSidedMode != 0)
                {
                    // Back faces are lit from their own side.
                    context.m_needsViewDirection = true;
                    text.write("if (dot(normalize(");
                    m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::ViewSpaceSurfaceToViewDirection,
                                                         TMaterialSpaceCoord::View, 0);
                    text.write("), ");
                    m_instructions->writeStageInputValue(context, text, TMaterialBuiltinValue::Normal, TMaterialSpaceCoord::View, 0);
                    text.write(") < 0.0)\n{\n");
                    text.printf("\t%s = -%s;\n}\n", "_orvane_normal", "_orvane_normal");
                }
            }
        }
        compile(specPower, 3, FloatChannel, "1.0");
        if (model == 0)
        {
            compile(specular, 2, Float3Channel, "0.5, 0.5, 0.5");
            // Limited to 0..1, with 1 when there are no settings. A setting of 1.7 becomes 1.0,
            // which then counts as no scaling at all.
            const float scale = std::clamp(context.m_settings != nullptr ? context.m_settings->m_diffuseScale : 1.0f, 0.0f, 1.0f);
            const bool blendsMetal = metallic.linked();
            if (!diffuseDeclared && (blendsMetal || scale != 1.0f))
            {
                // The scaling and the metallic blend write the diffuse colour, which an unlinked Diffuse
                // input in the forward runtime did not declare.
                compile(diffuse, 0, Float4Channel, DiffuseDefault);
            }
            if (blendsMetal)
            {
                CStringWriter expression;
                CStringWriter statements;
                m_nodeCompiler->writeFloatValue(context, expression, statements, metallic.link.get());
                // The statements go out first because the expression may use variables they
                // declare.
                text.write(statements.getString());
                // Diffuse and specular are passed both as inputs and as the variables to
                // overwrite. The diffuse scale travels as an argument, so this branch has no
                // separate multiply.
                text.printf("CalculateDiffuseSpecBlendProps(%s, %s, clamp(%s, 0.0, 1.0), %f, %s, %s);\n", diffuse.variable.getBuffer(),
                            specular.variable.getBuffer(), expression.getString(), static_cast<double>(scale),
                            diffuse.variable.getBuffer(), specular.variable.getBuffer());
            }
            else
            {
                if (scale != 1.0f)
                {
                    text.printf("%s *= %f;\n", diffuse.variable.getBuffer(), static_cast<double>(scale));
                }
                // Turns the 0..1 specular input into a reflectance within the dielectric range;
                // with a linked Metallic input the blend function is called instead.
                text.printf("%s *= _ORVANE_MAX_SCHLICK_DIEL_IOR;\n", specular.variable.getBuffer());
            }
        }
        else if (model == 1 || model == 4)
        {
            // These models take specular at full strength by default, and unlike model 0 it is not
            // rescaled afterwards.
            compile(specular, 2, Float3Channel, "1.0, 1.0, 1.0");
        }
        else if (context.m_runtime == 2)
        {
            // The G-buffer stores a specular colour for every model; one without a specular term stores black.
            compile(specular, 2, Float3Channel, "0.0, 0.0, 0.0");
        }
        if (model == 1)
        {
            // Model 1 is the one model that gets an absorption variable. Its index of refraction
            // defaults to 1, against 1.5 for models 3 and 4.
            compile(refraction, 6, Float3Channel, "1, 1, 1");
            compile(absorption, 7, Float3Channel, "1, 1, 1");
        }
        else if (model == 3 || model == 4)
        {
            compile(refraction, 6, Float3Channel, "1.5, 1.5, 1.5");
        }
    }

    // Kept apart from the standard inputs and skipped when the material has no displacement. With
    // the flag set but nothing linked, the offset is zero.
    void CMaterialCompiler::compileDisplacementInput(SMaterialCompilerContext& context, CStringWriter& text)
    {
        using namespace CMaterialCompilerStandardInputsDetail;
        if (!context.m_hasDisplacement)
        {
            return;
        }
        const SInput displacement(context.m_target, "Displacement");
        compileInput(context, text, 16, displacement.link.get(), displacement.variable.getBuffer(), Float3Channel, 0,
                     "0.0, 0.0, 0.0");
    }

    void CMaterialCompiler::compileNode(SMaterialCompilerContext& context, CStringWriter& expression, CStringWriter& declarations,
                                        CMaterialNode* node, std::uint32_t index, int flag)
    {
        m_nodeCompiler->compileInput(context, expression, declarations, node, index, flag);
    }

    // Inlines another material as a value: its statements go into declarations and the name or
    // expression of its result into expression. For subsystems 2 to 7 the called material is lit
    // in place with its own settings; for the others only its linked Emissive input is used. The
    // node must really be a CMaterialNodeMaterialCall, as the cast is unchecked.
    void CMaterialCompiler::compileMaterialCall(SMaterialCompilerContext& context, CStringWriter& expression,
                                                CStringWriter& declarations, CMaterialNode* node)
    {
        using namespace CMaterialCompilerStandardInputsDetail;
        auto* call = static_cast<CMaterialNodeMaterialCall*>(node);
        CRenderMaterial* material = call->m_material.get();
        if (material == nullptr)
        {
            addError(context, context.m_inputId, node->getManagedID(), "A required input is missing.");
            return;
        }
        const CNameTag name = material->getName();
        // The stack holds the materials being inlined at this moment. If A calls B and B calls A
        // again, the stack is A, B and the second A is found here, before the recursion can go on
        // forever. Calling one material twice side by side is allowed, since its name is popped in
        // between.
        for (std::uint64_t i = 0; i < context.m_materialStack.getSize(); ++i)
        {
            if (context.m_materialStack[i] == name)
            {
                addError(context, context.m_inputId, node->getManagedID(),
                         "There are cyclical material dependencies which will result in an infinite loop.");
                return;
            }
        }
        context.m_materialStack.push(name);
        const CRefPtr<CMaterialTarget>& target = material->findNearestTarget(static_cast<std::uint32_t>(context.m_shaderModel));
        if (target)
        {
            CString suffix;
            // The name's ID in hex keeps variables of different materials apart in one shader: an
            // ID of 255 turns "_orvane_diffuse" into "_orvane_diffuseff".
            suffix.format("%x", name.getID());
            // The caller's settings and target come back after the call.
            const SMaterialSettings* callerSettings = context.m_settings;
            CMaterialTarget* callerTarget = context.m_target;
            // compileStandardInputs takes the lighting model, diffuse scale and two-sided mode
            // from here, so they must be those of the called material.
            context.m_settings = &material->m_settings;
            if (context.m_runtime != 1)
            {
                // Inlining is supported in runtime 1 alone.
                ORVANE_RAISE(CInvalidOperationException, "Invalid material runtime\n");
            }
            const int subsystem = context.m_subsystem;
            if (subsystem >= 2 && subsystem <= 7)
            {
                for (const SRenamedInput& input : RenamedInputs)
                {
                    CString variable;
                    variable.format("%s%s", input.m_variable, suffix.getBuffer());
                    // Has to be done before compileStandardInputs, which looks the names up on the
                    // target as it starts.
                    target->setVariableName(CNameTag(input.m_input), CNameTag(variable));
                }
                context.m_target = target.get();
                // The called material falls back to the blended normal when its own Normal input
                // is unlinked.
                compileStandardInputs(context, declarations, "_orvane_blendedNormal");
                CString result;
                result.format("_orvane_matResult%s", suffix.getBuffer());
                const char* float3Name = m_instructions->float3TypeName();
                // Zero is the starting value for the light contributions, and it gives subsystem 6
                // a defined result without a loop.
                declarations.printf("%s %s = %s(0, 0, 0);\n", float3Name, result.getBuffer(), float3Name);
                // The extinction pass (6) has no lights: its result stays black.
                if (subsystem != 6)
                {
                    // The four calls build one nested block, so their order is fixed: the
                    // contribution has to land inside the loop and after the light type switch,
                    // and the loop is closed last.
                    beginLightLoop(context, declarations);
                    emitLightTypeSwitch(context, declarations);
                    addLightContribution(context, declarations, result.getBuffer(), lightTypeForSubsystem(context));
                    endLightLoop(context, declarations);
                }
                // Only the variable's name goes into the expression, so the declarations must
                // appear earlier in the shader than the code that uses it.
                expression.write(result.getBuffer());
            }
            else
            {
                const CRefPtr<CMaterialNodeLink> emissive = target->getInputLink(CNameTag("Emissive"));
                if (emissive && emissive->getSource() != nullptr)
                {
                    // The called material's settings are still in place here, so its emissive
                    // nodes compile against them and not the caller's.
                    m_nodeCompiler->emitNodeValue(context, expression, declarations, emissive->getSource(), emissive->getValueType());
                }
            }
            // Without this the rest of the calling material would be compiled with the called
            // one's settings and target.
            context.m_settings = callerSettings;
            context.m_target = callerTarget;
        }
        // Matches the push above, and sits outside the target check so that a material with no
        // suitable target is removed as well.
        context.m_materialStack.pop();
    }
} // namespace Orvane::Engine
