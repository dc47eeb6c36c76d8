#pragma once

#include "IRenderer/3DRenderer/Materials/Types/CFluidMaterialCompiler.h"

namespace Orvane::Engine
{
    // The fluid compiler of planet oceans: fluid surfaces drawn on terrain patches, geomorphed like the ground
    // before the fluid displacement moves them.
    class COceanMaterialCompiler : public CFluidMaterialCompiler
    {
    public:
        COceanMaterialCompiler(C3DRenderer* renderer, CNameTag name, CMaterialCompilerInstructions* instructions);

        // The base parameters, then the terrain's.
        void registerBuiltinParameters(SMaterialCompilerContext& context) override;
        // The per-patch terrain constants, and the patch vertex's texture coordinates in the current stage.
        virtual void declareTerrainParameters(SMaterialCompilerContext& context);
        // The morphed position moved by "_orvane_fluidDisp" along tangent (x), normal (y) and bitangent (z).
        const char* emitVertexDisplacement(SMaterialCompilerContext& context, CStringWriter& text) override;
        // The morphed coordinate, the morph factor and the vertical displacement into the outputs.
        void emitVertexBodyExtra(SMaterialCompilerContext& context, CStringWriter& text) override;
        // In the vertex stage coordinate 0 is the morphed "vertexUV0".
        void emitTexCoord(SMaterialCompilerContext& context, CStringWriter& text, int index, int componentCount) override;
        // Vertex stage of a fluid target: the morph prologue comes first, so that the displacement input and
        // everything after it read the morphed values.
        void emitTargetInputs(SMaterialCompilerContext& context, CStringWriter& text, int flag, int stage) override;
    };
} // namespace Orvane::Engine
