// Single scattering of one layer: Rayleigh into deltaSR, Mie into deltaSM, without their phase functions.

#include "Scattering/scattering.hlsl"

Texture2D g_transmittanceSampler : register(t0);
SamplerState g_transmittanceSampler_s : register(s0);

struct SSingleScattering
{
    float4 rayleigh : SV_Target0;
    float4 mie : SV_Target1;
};

void integrand(float r, float mu, float muS, float nu, float t, float3 start, out float3 ray, out float3 mie)
{
    ray = float3(0.0, 0.0, 0.0);
    mie = float3(0.0, 0.0, 0.0);
    float ri = sqrt(r * r + t * t + 2.0 * r * mu * t);
    float muSi = (nu * t + muS * r) / ri;
    ri = max(Rg, ri);
    if (muSi >= -sqrt(1.0 - Rg * Rg / (ri * ri)))
    {
        float3 ti = transmittanceTo(g_transmittanceSampler, g_transmittanceSampler_s, start, r, mu, t) *
                    transmittance(g_transmittanceSampler, g_transmittanceSampler_s, ri, muSi);
        ray = exp(-(ri - Rg) / g_HR) * ti;
        mie = exp(-(ri - Rg) / g_HM) * ti;
    }
}

SSingleScattering PSMain(PostProcessPSInput input)
{
    float mu;
    float muS;
    float nu;
    float r = g_r;
    getMuMuSNu(input.position.xy, r, g_dhdH, mu, muS, nu);
    float3 ray = float3(0.0, 0.0, 0.0);
    float3 mie = float3(0.0, 0.0, 0.0);
    float dx = limit(r, mu) / float(INSCATTER_INTEGRAL_SAMPLES);
    float3 rayi;
    float3 miei;
    float3 start = transmittanceFrom(g_transmittanceSampler, g_transmittanceSampler_s, r, mu);
    integrand(r, mu, muS, nu, 0.0, start, rayi, miei);
    for (int i = 1; i <= INSCATTER_INTEGRAL_SAMPLES; ++i)
    {
        float xj = float(i) * dx;
        float3 rayj;
        float3 miej;
        integrand(r, mu, muS, nu, xj, start, rayj, miej);
        ray += (rayi + rayj) / 2.0 * dx;
        mie += (miei + miej) / 2.0 * dx;
        rayi = rayj;
        miei = miej;
    }
    SSingleScattering output;
    output.rayleigh = float4(ray * g_betaR, 0.0);
    output.mie = float4(mie * g_betaMSca, 0.0);
    return output;
}
