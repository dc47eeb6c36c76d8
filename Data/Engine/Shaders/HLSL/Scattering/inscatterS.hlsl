// deltaJ of one layer: the light scattered towards the view direction at each point, gathered over the
// sphere from the previous order's in-scattering and the light the ground reflects.

#include "Scattering/scattering.hlsl"

Texture2D g_transmittanceSampler : register(t0);
SamplerState g_transmittanceSampler_s : register(s0);
Texture2D g_deltaESampler : register(t1);
SamplerState g_deltaESampler_s : register(s1);
Texture3D g_deltaSRSampler : register(t2);
SamplerState g_deltaSRSampler_s : register(s2);
Texture3D g_deltaSMSampler : register(t3);
SamplerState g_deltaSMSampler_s : register(s3);

float3 gather(float r, float mu, float muS, float nu)
{
    r = clamp(r, Rg, Rt);
    mu = clamp(mu, -1.0, 1.0);
    muS = clamp(muS, -1.0, 1.0);
    float spread = sqrt(max((1.0 - mu * mu) * (1.0 - muS * muS), 0.0));
    nu = clamp(nu, muS * mu - spread, muS * mu + spread);

    float cthetamin = -sqrt(1.0 - (Rg / r) * (Rg / r));
    float3 v = float3(sqrt(1.0 - mu * mu), 0.0, mu);
    float sx = v.x == 0.0 ? 0.0 : (nu - muS * mu) / v.x;
    float3 s = float3(sx, sqrt(max(0.0, 1.0 - sx * sx - muS * muS)), muS);

    float3 raymie = float3(0.0, 0.0, 0.0);
    float dphi = SCATTER_PI / float(INSCATTER_SPHERICAL_INTEGRAL_SAMPLES);
    float dtheta = SCATTER_PI / float(INSCATTER_SPHERICAL_INTEGRAL_SAMPLES);
    float3 scatterR = g_betaR * exp(-(r - Rg) / g_HR);
    float3 scatterM = g_betaMSca * exp(-(r - Rg) / g_HM);
    for (int itheta = 0; itheta < INSCATTER_SPHERICAL_INTEGRAL_SAMPLES; ++itheta)
    {
        float theta = (float(itheta) + 0.5) * dtheta;
        float ctheta = cos(theta);
        float greflectance = 0.0;
        float dground = 0.0;
        float3 gtransp = float3(0.0, 0.0, 0.0);
        if (ctheta < cthetamin)
        {
            // The ground is seen in this direction: it reflects what reaches it.
            greflectance = AVERAGE_GROUND_REFLECTANCE / SCATTER_PI;
            dground = -r * ctheta - sqrt(max(r * r * (ctheta * ctheta - 1.0) + Rg * Rg, 0.0));
            gtransp = transmittance(g_transmittanceSampler, g_transmittanceSampler_s, Rg, -(r * ctheta + dground) / Rg,
                                    dground);
        }
        for (int iphi = 0; iphi < 2 * INSCATTER_SPHERICAL_INTEGRAL_SAMPLES; ++iphi)
        {
            float phi = (float(iphi) + 0.5) * dphi;
            float dw = dtheta * dphi * sin(theta);
            float3 w = float3(cos(phi) * sin(theta), sin(phi) * sin(theta), ctheta);

            float nu1 = dot(s, w);
            float3 gnormal = (float3(0.0, 0.0, r) + dground * w) / Rg;
            float3 girradiance = irradiance(g_deltaESampler, g_deltaESampler_s, Rg, dot(gnormal, s));
            float3 incoming = greflectance * girradiance * gtransp;
            if (g_first > 0.5)
            {
                incoming += texture4D(g_deltaSRSampler, g_deltaSRSampler_s, r, w.z, muS, nu1).rgb * phaseFunctionR(nu1) +
                            texture4D(g_deltaSMSampler, g_deltaSMSampler_s, r, w.z, muS, nu1).rgb * phaseFunctionM(nu1);
            }
            else
            {
                incoming += texture4D(g_deltaSRSampler, g_deltaSRSampler_s, r, w.z, muS, nu1).rgb;
            }

            float nu2 = dot(v, w);
            raymie += incoming * (scatterR * phaseFunctionR(nu2) + scatterM * phaseFunctionM(nu2)) * dw;
        }
    }
    return raymie;
}

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float mu;
    float muS;
    float nu;
    getMuMuSNu(input.position.xy, g_r, g_dhdH, mu, muS, nu);
    return float4(gather(g_r, mu, muS, nu), 0.0);
}
