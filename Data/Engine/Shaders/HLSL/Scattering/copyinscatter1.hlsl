// Starts the inscatter table with single scattering: Rayleigh in rgb, the red channel of Mie in a.

#include "Scattering/scattering.hlsl"

Texture3D g_deltaSRSampler : register(t0);
Texture3D g_deltaSMSampler : register(t1);

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    int4 texel = int4(input.position.xy, g_layer, 0);
    float3 ray = g_deltaSRSampler.Load(texel).rgb;
    float3 mie = g_deltaSMSampler.Load(texel).rgb;
    return float4(ray, mie.r);
}
