#pragma once
// What the programs drawn on terrain patches share: the per-patch constants with the patch vertex's
// texture-coordinate inputs, and the morph factor of the vertex stage.

#include <cstdint>

namespace Orvane::Engine
{
    class CMaterialCompiler;
    class CMaterialCompilerInstructions;
    class CStringWriter;
    struct SMaterialCompilerContext;

    namespace PlanetTerrainStage
    {
        // "_orvane_terrainMapData", "_orvane_terrainCamMapPos", "_orvane_terrainMorph" (vertex stage) and
        // "_orvane_terrainTexParentOffset" (pixel stage); uv0 (4 components: face and patch coordinates),
        // uv1 (3: morph position delta) and uv2 (2: morph coordinate delta), each widened or added in
        // `uvStageMask`. A full interface (16 entries) takes no further input.
        void declareTerrainInputs(CMaterialCompiler& compiler, SMaterialCompilerContext& context, std::uint32_t uvStageMask);
        // "mapSize", "mapPos", "dist" and "morph" (0 near the camera, 1 at the end of the morph range) from
        // the patch coordinate in `uv0`'s zw.
        void writeMorphFactor(CMaterialCompilerInstructions& language, CStringWriter& text, const char* uv0);
    } // namespace PlanetTerrainStage
} // namespace Orvane::Engine
