// HUD shapes and text: positions through the renderer's world-view-projection matrix (row-vector matrices
// reach the constant buffer as they are, so HLSL applies them with mul(matrix, position)).

#include "HUD.fxh"

HUDPSInput VSMain(HUDVSInput input)
{
    HUDPSInput output;
    output.position = mul(matWorldViewProj, float4(input.position, 1.0));
    output.color = input.color;
    output.texCoord0 = input.texCoord0;
    return output;
}
