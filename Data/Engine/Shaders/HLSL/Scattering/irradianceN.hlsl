// deltaE for the higher orders: the sky's light of the previous order on a horizontal surface.

#include "Scattering/scattering.hlsl"

Texture3D g_deltaSRSampler : register(t0);
SamplerState g_deltaSRSampler_s : register(s0);
Texture3D g_deltaSMSampler : register(t1);
SamplerState g_deltaSMSampler_s : register(s1);

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float r;
    float muS;
    getIrradianceRMuS(input.position.xy, r, muS);
    float3 s = float3(sqrt(max(1.0 - muS * muS, 0.0)), 0.0, muS);

    float3 result = float3(0.0, 0.0, 0.0);
    float dphi = SCATTER_PI / float(IRRADIANCE_INTEGRAL_SAMPLES);
    float dtheta = SCATTER_PI / float(IRRADIANCE_INTEGRAL_SAMPLES);
    for (int iphi = 0; iphi < 2 * IRRADIANCE_INTEGRAL_SAMPLES; ++iphi)
    {
        float phi = (float(iphi) + 0.5) * dphi;
        for (int itheta = 0; itheta < IRRADIANCE_INTEGRAL_SAMPLES / 2; ++itheta)
        {
            float theta = (float(itheta) + 0.5) * dtheta;
            float dw = dtheta * dphi * sin(theta);
            float3 w = float3(cos(phi) * sin(theta), sin(phi) * sin(theta), cos(theta));
            float nu = dot(s, w);
            if (g_first > 0.5)
            {
                result += (texture4D(g_deltaSRSampler, g_deltaSRSampler_s, r, w.z, muS, nu).rgb * phaseFunctionR(nu) +
                           texture4D(g_deltaSMSampler, g_deltaSMSampler_s, r, w.z, muS, nu).rgb * phaseFunctionM(nu)) *
                          w.z * dw;
            }
            else
            {
                result += texture4D(g_deltaSRSampler, g_deltaSRSampler_s, r, w.z, muS, nu).rgb * w.z * dw;
            }
        }
    }
    return float4(result, 0.0);
}
