// Immediate mode: positions through the renderer's world-view-projection matrix; colour and the first
// texture coordinate passed on.

#include "immediateMode.fxh"

ImmediateModePSInput VSMain(ImmediateModeVSInput input)
{
    ImmediateModePSInput output;
    output.position = mul(float4(input.position, 1.0), matWorldViewProj);
    output.color = input.color;
    output.texCoord0 = input.texCoord0;
    return output;
}
