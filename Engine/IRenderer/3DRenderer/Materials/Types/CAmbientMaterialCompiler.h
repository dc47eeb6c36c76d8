#pragma once

#include "IRenderer/3DRenderer/Materials/Types/CStandardMaterialCompiler.h"

namespace Orvane::Engine
{
    // The standard kind for ambient targets: every directional light also adds its colour scaled by the
    // "Ambient" input to the forward light passes.
    class CAmbientMaterialCompiler : public CStandardMaterialCompiler
    {
    public:
        CAmbientMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions);

        // The base setup, then the ambient term for directional lights.
        void emitLightSetup(SMaterialCompilerContext& context, CStringWriter& text, int lightType) override;
        // The standard preparation, then the textures of the "Ambient" input in the forward light passes.
        void compileTargetForRuntime(SMaterialCompilerContext& context, CMaterialTarget* target) override;

        // Adds the light's colour times the "Ambient" input to the output in forward subsystems 2 and 3
        // when the input is linked; writes nothing otherwise.
        virtual void emitAmbientTerm(SMaterialCompilerContext& context, CStringWriter& text, const char* output);
    };
} // namespace Orvane::Engine
