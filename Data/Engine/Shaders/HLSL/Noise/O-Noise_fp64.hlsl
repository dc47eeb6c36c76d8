// Noise at double positions: the position is rounded to the float point the noise is evaluated at, as the
// CPU height program does, and the float functions run from there.
#ifndef _ORVANE_NOISE_FP64_HLSL
#define _ORVANE_NOISE_FP64_HLSL
#include "Noise/O-Noise_fp32.hlsl"

float gpuNoise3DD(double3 p) { return gpuNoise3DF(float3(p)); }

float gpuFBM3DD(int octaves, double3 p, float gain, float lacunarity)
{
    return gpuFBM3DF(octaves, float3(p), gain, lacunarity);
}

float gpuMultiFractal3DD(int octaves, double3 p, float offset, float lacunarity, float h)
{
    return gpuMultiFractal3DF(octaves, float3(p), offset, lacunarity, h);
}

float gpuRidgedMultiFractal3DD(int octaves, double3 p, float offset, float lacunarity, float gain, float amplitude,
                               float power)
{
    return gpuRidgedMultiFractal3DF(octaves, float3(p), offset, lacunarity, gain, amplitude, power);
}

float gpuRidgedFBM3DD(int octaves, double3 p, float gain, float lacunarity, float power)
{
    return gpuRidgedFBM3DF(octaves, float3(p), gain, lacunarity, power);
}

float gpuCellNoise3DD_F2(double3 p) { return gpuCellNoise3DF_F2(float3(p)); }

float gpuCellCrater3DD(double3 p, float threshold, float4 shape) { return gpuCellCrater3DF(float3(p), threshold, shape); }

#endif
