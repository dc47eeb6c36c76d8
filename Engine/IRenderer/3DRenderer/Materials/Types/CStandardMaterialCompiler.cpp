#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "IRenderer/3DRenderer/Materials/CMaterialTarget.h"

#include "IKernel/Debugging/CException.h"

namespace Orvane::Engine
{
    namespace StandardMaterialCompilerDetail
    {
        // Input slots of standard targets.
        enum TSlot : std::uint32_t
        {
            Diffuse = 0,
            Normal = 1,
            Specular = 2,
            SpecPower = 3,
            Emissive = 4,
            IndexOfRefraction = 5,
            Absorption = 6,
            AmbientOcclusion = 7,
            Transparency = 8,
            Displacement = 11,
        };

        constexpr std::uint32_t BlendedNormal = 0;
        constexpr std::uint32_t NoNode = 0xFFFFFFFFu;
        constexpr const char* UnsupportedTarget = "Target type isn't supported by material compiler.";
        constexpr const char* UnsupportedRuntime = "Material runtime isn't supported by material compiler.";

        bool linked(const CMaterialTarget& target, std::uint32_t slot)
        {
            return slot < target.getInputCount() && target.getInputLink(slot);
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
        context._resetTextureUnits();
        context.m_target = target;
        context.m_runtime = runtime;
        context.m_subsystem = static_cast<int>(subsystem);
        context.m_stage = 1;
        context.m_stageMask = 2;
        if (dynamic_cast<CStandardMaterialTarget*>(target) != nullptr)
        {
            compileTargetForRuntime(context, target);
        }
        else if (auto* blended = dynamic_cast<CBlendedMaterialTarget*>(target))
        {
            collectBlendedTargetTextures(context, blended);
        }
        else
        {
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
        if (context.m_subsystem == 6 || context.m_subsystem == 7)
        {
            return;
        }
        const int subsystem = context.m_subsystem;
        _mergeInputFlags(context, *target, subsystem >= 3 && subsystem <= 5);
        if (context.m_runtime != 1)
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid material runtime\n");
        }
    }

    void CStandardMaterialCompiler::prepareInputsRuntime2(SMaterialCompilerContext& context, CMaterialTarget* target)
    {
        _mergeInputFlags(context, *target, true);
    }

    void CStandardMaterialCompiler::collectBlendedTargetTextures(SMaterialCompilerContext& context, CBlendedMaterialTarget* target)
    {
        if (context.m_subsystem == 6 || context.m_subsystem == 7)
        {
            return;
        }
        context.m_stage = 1;
        context.m_stageMask = 2;
        context.m_hasNormal = StandardMaterialCompilerDetail::linked(*target, StandardMaterialCompilerDetail::BlendedNormal);
    }

    void CStandardMaterialCompiler::_mergeInputFlags(SMaterialCompilerContext& context, const CMaterialTarget& target,
                                                     bool ambientOcclusion)
    {
        using namespace StandardMaterialCompilerDetail;
        const bool diffuse = linked(target, Diffuse);
        const bool specular = linked(target, Specular);
        const bool refraction = linked(target, IndexOfRefraction);
        const bool absorption = linked(target, Absorption);
        context.m_hasDiffuse |= diffuse;
        context.m_hasNormal |= linked(target, Normal);
        context.m_hasSpecular |= specular;
        context.m_hasSpecPower |= linked(target, SpecPower);
        context.m_hasEmissive |= linked(target, Emissive);
        context.m_hasIndexOfRefraction |= refraction;
        context.m_hasAbsorption |= absorption;
        context.m_hasTransparency |= linked(target, Transparency);
        context.m_hasDisplacement |= linked(target, Displacement);
        context.m_isUnlit |= !(diffuse || specular || refraction || absorption);
        if (ambientOcclusion)
        {
            context.m_hasAmbientOcclusion |= linked(target, AmbientOcclusion);
        }
    }
} // namespace Orvane::Engine
