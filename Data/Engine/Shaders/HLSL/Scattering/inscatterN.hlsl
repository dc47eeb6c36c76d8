// deltaSR for the higher orders, one layer: deltaJ integrated along the view ray with its transmittance.

#include "Scattering/scattering.hlsl"

Texture3D g_deltaJSampler : register(t0);
SamplerState g_deltaJSampler_s : register(s0);
Texture2D g_transmittanceSampler : register(t1);
SamplerState g_transmittanceSampler_s : register(s1);

float3 integrand(float r, float mu, float muS, float nu, float t, float3 start)
{
    float ri = sqrt(r * r + t * t + 2.0 * r * mu * t);
    float mui = (r * mu + t) / ri;
    float muSi = (nu * t + muS * r) / ri;
    return texture4D(g_deltaJSampler, g_deltaJSampler_s, ri, mui, muSi, nu).rgb *
           transmittanceTo(g_transmittanceSampler, g_transmittanceSampler_s, start, r, mu, t);
}

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float mu;
    float muS;
    float nu;
    float r = g_r;
    getMuMuSNu(input.position.xy, r, g_dhdH, mu, muS, nu);
    float3 result = float3(0.0, 0.0, 0.0);
    float dx = limit(r, mu) / float(INSCATTER_INTEGRAL_SAMPLES);
    float3 start = transmittanceFrom(g_transmittanceSampler, g_transmittanceSampler_s, r, mu);
    float3 yi = integrand(r, mu, muS, nu, 0.0, start);
    for (int i = 1; i <= INSCATTER_INTEGRAL_SAMPLES; ++i)
    {
        float xj = float(i) * dx;
        float3 yj = integrand(r, mu, muS, nu, xj, start);
        result += (yi + yj) / 2.0 * dx;
        yi = yj;
    }
    return float4(result, 0.0);
}
