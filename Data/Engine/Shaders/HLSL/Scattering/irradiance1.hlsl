// deltaE for the first order: the sun's light on a horizontal surface, through the atmosphere.

#include "Scattering/scattering.hlsl"

Texture2D g_transmittanceSampler : register(t0);
SamplerState g_transmittanceSampler_s : register(s0);

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float r;
    float muS;
    getIrradianceRMuS(input.position.xy, r, muS);
    return float4(transmittance(g_transmittanceSampler, g_transmittanceSampler_s, r, muS) * max(muS, 0.0), 0.0);
}
