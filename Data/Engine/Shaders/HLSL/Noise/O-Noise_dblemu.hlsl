// Noise at emulated-double positions: the position is rounded to the float point the noise is evaluated
// at, as the CPU height program does, and the float functions run from there.
#ifndef _ORVANE_NOISE_DBLEMU_HLSL
#define _ORVANE_NOISE_DBLEMU_HLSL
#include "dblemu.hlsl"
#include "Noise/O-Noise_fp32.hlsl"

float gpuNoise3DE(_dvec3 p) { return gpuNoise3DF(_dvec3_toFloat(p)); }
float gpuNoise3DE(float3 p) { return gpuNoise3DF(p); }

float gpuFBM3DE(int octaves, _dvec3 p, float gain, float lacunarity)
{
    return gpuFBM3DF(octaves, _dvec3_toFloat(p), gain, lacunarity);
}
float gpuFBM3DE(int octaves, float3 p, float gain, float lacunarity) { return gpuFBM3DF(octaves, p, gain, lacunarity); }

float gpuMultiFractal3DE(int octaves, _dvec3 p, float offset, float lacunarity, float h)
{
    return gpuMultiFractal3DF(octaves, _dvec3_toFloat(p), offset, lacunarity, h);
}
float gpuMultiFractal3DE(int octaves, float3 p, float offset, float lacunarity, float h)
{
    return gpuMultiFractal3DF(octaves, p, offset, lacunarity, h);
}

float gpuRidgedMultiFractal3DE(int octaves, _dvec3 p, float offset, float lacunarity, float gain, float amplitude,
                               float power)
{
    return gpuRidgedMultiFractal3DF(octaves, _dvec3_toFloat(p), offset, lacunarity, gain, amplitude, power);
}
float gpuRidgedMultiFractal3DE(int octaves, float3 p, float offset, float lacunarity, float gain, float amplitude,
                               float power)
{
    return gpuRidgedMultiFractal3DF(octaves, p, offset, lacunarity, gain, amplitude, power);
}

float gpuRidgedFBM3DE(int octaves, _dvec3 p, float gain, float lacunarity, float power)
{
    return gpuRidgedFBM3DF(octaves, _dvec3_toFloat(p), gain, lacunarity, power);
}
float gpuRidgedFBM3DE(int octaves, float3 p, float gain, float lacunarity, float power)
{
    return gpuRidgedFBM3DF(octaves, p, gain, lacunarity, power);
}

float gpuCellNoise3DE_F2(_dvec3 p) { return gpuCellNoise3DF_F2(_dvec3_toFloat(p)); }
float gpuCellNoise3DE_F2(float3 p) { return gpuCellNoise3DF_F2(p); }

float gpuCellCrater3DE(_dvec3 p, float threshold, float4 shape) { return gpuCellCrater3DF(_dvec3_toFloat(p), threshold, shape); }
float gpuCellCrater3DE(float3 p, float threshold, float4 shape) { return gpuCellCrater3DF(p, threshold, shape); }

#endif
