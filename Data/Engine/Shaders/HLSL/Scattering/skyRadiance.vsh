// The sky-radiance pass: a full-screen quad whose texture coordinates address the sky table.

#include "immediateMode.fxh"
#include "postProcess.fxh"

PostProcessPSInput VSMain(ImmediateModeVSInput input)
{
    PostProcessPSInput output;
    output.position = float4(input.position.xy, 0.0, 1.0);
    output.color = input.color;
    output.texCoord0 = input.texCoord0;
    return output;
}
