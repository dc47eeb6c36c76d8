// deltaSR for the higher orders, one layer: deltaJ integrated along the view ray with its transmittance.

#include "Scattering/scattering.hlsl"

Texture3D g_deltaJSampler : register(t0);
SamplerState g_deltaJSampler_s : register(s0);
Texture2D g_transmittanceSampler : register(t1);
SamplerState g_transmittanceSampler_s : register(s1);

// A pixel's nu is that of its own nu block (block), which keeps it along the ray: deltaJ is read from that block
// alone, where the blend of two blocks that texture4D makes read a second one for a weight of at most 1e-7.
float3 integrand(float r, float mu, float muS, float nu, float block, float t, float3 start)
{
    float ri = sqrt(r * r + t * t + 2.0 * r * mu * t);
    float mui = (r * mu + t) / ri;
    float muSi = (nu * t + muS * r) / ri;
    float3 at = orvaneInscatterCoordinates(ri, mui, muSi, Rg, Rt, g_inscatRes);
    return g_deltaJSampler.SampleLevel(g_deltaJSampler_s, float3((block + at.x) / RES_NU, at.y, at.z), 0).rgb *
           transmittanceTo(g_transmittanceSampler, g_transmittanceSampler_s, start, r, mu, t);
}

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float mu;
    float muS;
    float nu;
    float r = g_r;
    getMuMuSNu(input.position.xy, r, g_dhdH, mu, muS, nu);
    float block = floor((input.position.x - 0.5) / RES_MU_S);
    float3 result = float3(0.0, 0.0, 0.0);
    float dx = limit(r, mu) / float(INSCATTER_INTEGRAL_SAMPLES);
    float3 start = transmittanceFrom(g_transmittanceSampler, g_transmittanceSampler_s, r, mu);
    float3 yi = integrand(r, mu, muS, nu, block, 0.0, start);
    for (int i = 1; i <= INSCATTER_INTEGRAL_SAMPLES; ++i)
    {
        float xj = float(i) * dx;
        float3 yj = integrand(r, mu, muS, nu, block, xj, start);
        result += (yi + yj) / 2.0 * dx;
        yi = yj;
    }
    return float4(result, 0.0);
}
