// Immediate mode: positions through the renderer's world-view-projection matrix; colour and the first
// texture coordinate passed on. The engine's row-vector matrices reach the constant buffer as they are, so
// HLSL reads them transposed: mul(matrix, position) applies them as the engine means.

#include "immediateMode.fxh"

ImmediateModePSInput VSMain(ImmediateModeVSInput input)
{
    ImmediateModePSInput output;
    output.position = mul(matWorldViewProj, float4(input.position, 1.0));
    output.color = input.color;
    output.texCoord0 = input.texCoord0;
    return output;
}
