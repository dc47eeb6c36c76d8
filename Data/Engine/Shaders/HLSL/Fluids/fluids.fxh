// What the fluid-spectrum passes share. A displacement texel holds (x offset, height, z offset, 0) of the
// grid point at (column, row); a normal texel the unit normal in the same frame, y up, and 0.
#ifndef _ORVANE_FLUIDS_FXH
#define _ORVANE_FLUIDS_FXH

#include "postProcess.fxh"

#define _ORVANE_FLUID_TWO_PI 6.28318530717958647692

float2 fluidComplexMul(float2 a, float2 b)
{
    return float2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x);
}

float2 fluidConjugate(float2 a)
{
    return float2(a.x, -a.y);
}

// The normal from the heights of the four neighbours (texel spacing), steepened by the scale.
float4 fluidNormal(float left, float right, float down, float up, float scale)
{
    float2 slope = float2(right - left, up - down) * 0.5 * scale;
    return float4(normalize(float3(-slope.x, 1.0, -slope.y)), 0.0);
}

#endif
