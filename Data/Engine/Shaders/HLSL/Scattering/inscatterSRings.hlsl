// The previous order's light that deltaJ gathers over its rings of directions, for one layer: a row per ring, and
// the volume's columns (nu block, then mu_s). A ring's light depends on neither the mu nor the nu of the pixel
// that gathers it, so the gathering reads it here once per layer instead of filtering the volumes at every pixel.

#include "Scattering/scattering.hlsl"

Texture3D g_deltaSRSampler : register(t0);
SamplerState g_deltaSRSampler_s : register(s0);
Texture3D g_deltaSMSampler : register(t1);
SamplerState g_deltaSMSampler_s : register(s1);

struct SRingLight
{
    float4 rayleigh : SV_Target0;
    float4 mie : SV_Target1;
};

SRingLight PSMain(PostProcessPSInput input)
{
    float x = input.position.x - 0.5;
    float3 uvw = ringLightCoordinates(clamp(g_r, Rg, Rt), int(input.position.y), clamp(muSOfColumn(x), -1.0, 1.0),
                                      floor(x / RES_MU_S));
    SRingLight light;
    light.rayleigh = float4(g_deltaSRSampler.SampleLevel(g_deltaSRSampler_s, uvw, 0).rgb, 0.0);
    light.mie = float4(g_deltaSMSampler.SampleLevel(g_deltaSMSampler_s, uvw, 0).rgb, 0.0);
    return light;
}
