// Morphological anti-aliasing: what its passes share. The vertex stages only hand on the quad; the pixel
// stages work out their neighbours from SMAA_RT_METRICS (1 / width, 1 / height, width, height).

#include "immediateMode.fxh"
#include "postProcess.fxh"

// Luma step that counts as an edge, and how much stronger a neighbouring step may be before it hides it.
#define SMAA_THRESHOLD 0.1
#define SMAA_LOCAL_CONTRAST_ADAPTATION_FACTOR 2.0
// Searches take two pixels a step.
#define SMAA_MAX_SEARCH_STEPS 16
#define SMAA_AREATEX_MAX_DISTANCE 16.0
// Diagonal runs: steps searched each way, and the side of a block of the area table's diagonal half.
#define SMAA_MAX_SEARCH_STEPS_DIAG 16
#define SMAA_AREATEX_MAX_DISTANCE_DIAG 20.0
#define SMAA_AREATEX_DIAG_COLUMN 80.0
// Share of the blending kept at a sharp corner, in percent.
#define SMAA_CORNER_ROUNDING 25.0
#define SMAA_AREATEX_PIXEL_SIZE (1.0 / float2(160.0, 560.0))
#define SMAA_AREATEX_SUBTEX_SIZE (1.0 / 7.0)
#define SMAA_SEARCHTEX_SIZE float2(66.0, 33.0)
#define SMAA_SEARCHTEX_PACKED_SIZE float2(64.0, 16.0)

PostProcessPSInput smaaVertex(ImmediateModeVSInput input)
{
    PostProcessPSInput output;
    output.position = float4(input.position.xy, 0.0, 1.0);
    output.color = input.color;
    output.texCoord0 = input.texCoord0;
    return output;
}
