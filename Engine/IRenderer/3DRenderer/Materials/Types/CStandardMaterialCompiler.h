#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

namespace Orvane::Engine
{
    class CBlendedMaterialTarget;

    // The material compiler kind of standard, ambient, particle and blended targets: which target inputs
    // take part in which runtime and subsystem, and the shader pair of one subsystem.
    class CStandardMaterialCompiler : public CMaterialCompiler
    {
    public:
        CStandardMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions);

        // Prepares the context for the target and the subsystem and assembles both texts; an unsupported
        // target or runtime is recorded as an error.
        void compileTargetPass(SMaterialCompilerContext& context, CMaterialTarget* target, CString& vertexText,
                               CString& pixelText, int runtime, std::uint32_t subsystem) override;

        // Standard targets: the lighting model's inputs (pixel) or the displacement (vertex); blended
        // targets: the blended normal.
        void emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int flag, int stage) override;
        // Standard targets: the Emissive input; blended targets: the blended result straight into render target 0.
        void emitTargetEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name) override;
        // The Transparency input, and the BlendType input where the blend mode weighs by it.
        void emitTargetTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name) override;
        // Standard targets: the light loop; blended targets: the blended result.
        void emitLighting(SMaterialCompilerContext& context, CStringWriter& text) override;
        // The flags and textures of the target of a material a material-call node calls.
        void gatherCalledMaterial(CMaterialNode* node, SMaterialCompilerContext& context) override;

        // The input flags and textures of a forward pass (none in subsystems 6 and 7); throws outside runtime 1.
        virtual void prepareInputsRuntime1(SMaterialCompilerContext& context, CMaterialTarget* target);
        // The input flags and textures of a deferred pass.
        virtual void prepareInputsRuntime2(SMaterialCompilerContext& context, CMaterialTarget* target);
        // The Normal flag and the textures of a blended target (none in subsystems 6 and 7).
        virtual void collectBlendedTargetTextures(SMaterialCompilerContext& context, CBlendedMaterialTarget* target);
        // The preparation of the context's runtime; nothing for a null target.
        virtual void compileTargetForRuntime(SMaterialCompilerContext& context, CMaterialTarget* target);

    private:
        // ORs the flags of the linked inputs into the context; AmbientOcclusion only when allowed.
        void _mergeInputFlags(SMaterialCompilerContext& context, const CMaterialTarget& target, bool ambientOcclusion);
        // The textures of the vertex stage's Displacement and the pixel stage's Transparency, when flagged.
        void _collectStageInputs(SMaterialCompilerContext& context, const CMaterialTarget& target);
        // The textures of the inputs the lighting model reads, and AmbientOcclusion when flagged.
        void _collectLightingInputs(SMaterialCompilerContext& context, const CMaterialTarget& target);
        void _collectSlot(SMaterialCompilerContext& context, const CMaterialTarget& target, std::uint32_t slot);
    };
} // namespace Orvane::Engine
