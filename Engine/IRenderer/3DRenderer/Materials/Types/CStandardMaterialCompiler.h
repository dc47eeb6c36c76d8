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

        // The input flags of a forward pass (none in subsystems 6 and 7); throws outside runtime 1.
        virtual void prepareInputsRuntime1(SMaterialCompilerContext& context, CMaterialTarget* target);
        // The input flags of a deferred pass.
        virtual void prepareInputsRuntime2(SMaterialCompilerContext& context, CMaterialTarget* target);
        // The Normal flag of a blended target (none in subsystems 6 and 7).
        virtual void collectBlendedTargetTextures(SMaterialCompilerContext& context, CBlendedMaterialTarget* target);
        // The preparation of the context's runtime; nothing for a null target.
        virtual void compileTargetForRuntime(SMaterialCompilerContext& context, CMaterialTarget* target);

    private:
        // ORs the flags of the linked inputs into the context; AmbientOcclusion only when allowed.
        void _mergeInputFlags(SMaterialCompilerContext& context, const CMaterialTarget& target, bool ambientOcclusion);
    };
} // namespace Orvane::Engine
