#pragma once

#include "IRenderer/3DRenderer/Materials/CMaterialCompiler.h"

namespace Orvane::Engine
{
    class CFluidMaterialTarget;

    // The material compiler kind of fluid targets: forward passes only, the surface displaced along the
    // tangent frame, foam, reflection and refraction inputs.
    class CFluidMaterialCompiler : public CMaterialCompiler
    {
    public:
        CFluidMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions);

        // "vertexPos": the position moved by "_orvane_fluidDisp" along tangent (x), normal (y) and bitangent (z).
        const char* emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text) override;
        // Fluid materials cannot call other materials.
        void gatherCalledMaterial(CMaterialNode* node, SMaterialCompilerContext& context) override;
        // The displacement (vertex) or the surface inputs (pixel).
        void emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int flag, int stage) override;
        void emitTargetEmissive(SMaterialCompilerContext& context, CStringWriter& text, const char* name) override;
        // The Transparency input; blend modes 1 and 3 weigh by a fixed blend type of 1.
        void emitTargetTransparency(SMaterialCompilerContext& context, CStringWriter& text, const char* name) override;
        // Forward runtime only; a standard or other target is recorded as unsupported.
        void compileTargetPass(SMaterialCompilerContext& context, CMaterialTarget* target, CString& vertexText,
                               CString& pixelText, int runtime, std::uint32_t subsystem) override;

        // The input flags of the fluid slots and the textures of the subsystem's inputs (nothing in
        // subsystems 6 and 7); throws outside runtime 1.
        virtual void prepareForwardTarget(SMaterialCompilerContext& context, CFluidMaterialTarget* target);
    };
} // namespace Orvane::Engine
