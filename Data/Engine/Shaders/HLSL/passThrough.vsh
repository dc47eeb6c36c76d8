// Full-screen quads: the renderer's quad corners are already in clip space; colour and the first
// texture coordinate go on unchanged.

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
