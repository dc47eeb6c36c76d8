// Background velocity: a sphere around the camera through this frame's and the previous frame's
// world-view-projection. Its depth is put between the planes so that nothing of it is clipped but what lies
// behind the camera.

#include "backgroundVelocity.fxh"

BackgroundVelocityPSInput VSMain(BackgroundVelocityVSInput input)
{
    BackgroundVelocityPSInput output;
    float4 position = float4(input.position, 1.0);
    output.current = mul(matWorldViewProj, position);
    output.previous = mul(matPrevWorldViewProj, position);
    output.position = output.current;
    output.position.z = 0.5 * output.position.w;
    return output;
}
