// deltaJ of one layer: the light scattered towards the view direction at each point, gathered over the
// sphere from the previous order's in-scattering and the light the ground reflects.

#include "Scattering/scattering.hlsl"

Texture2D g_transmittanceSampler : register(t0);
SamplerState g_transmittanceSampler_s : register(s0);
Texture2D g_deltaESampler : register(t1);
SamplerState g_deltaESampler_s : register(s1);
// The previous order's light of each ring (inscatterSRings): Rayleigh, and the second order's Mie light apart.
Texture2D g_ringSRSampler : register(t2);
Texture2D g_ringSMSampler : register(t3);

// The volumes hold at most this many nu blocks (the full table has 8): the light of any past them is left out.
static const int INSCATTER_MAX_NU = 8;
// A ring's directions in mirrored pairs: azimuth phi and 2 pi - phi.
static const int INSCATTER_HALF_RING = INSCATTER_SPHERICAL_INTEGRAL_SAMPLES;

// deltaE on the ground (its first row) at u = (mu_s + 0.2) / 1.2, as irradiance() reads it at r = Rg.
float3 groundIrradiance(float u)
{
    float2 uv = float2((saturate(u) * (g_skyTableSize.x - 1.0) + 0.5) / g_skyTableSize.x, 0.5 / g_skyTableSize.y);
    return g_deltaESampler.SampleLevel(g_deltaESampler_s, uv, 0).rgb;
}

// Adds the light of the ring of directions at zenith angle number itheta; ground tells whether those directions
// meet the ground, which reflects what reaches it.
// The view direction v lies in the x-z plane, so each direction and its mirror image in that plane (sin negated)
// scatter their light towards v alike: the phase functions of the view are taken once per pair.
// Every direction of the ring has the same r, mu (ctheta) and mu_s: only nu changes around it, and the previous
// order's light of a direction is the blend of the two nu blocks beside its nu. So the ring first sums how much
// of each block its directions take (each direction's two blend weights, times its phase functions), and the
// blocks are read and weighed once per ring: a block picked per direction would be read from memory lane by lane.
// The blocks' light at the ring is the texel of the ring's table in the pixel's mu_s column.
void addRing(inout float3 raymie, int itheta, bool ground, bool first, float r, float muS, int column, float3 v, float3 s,
             float3 scatterR, float3 scatterM)
{
    float dphi = SCATTER_PI / float(INSCATTER_SPHERICAL_INTEGRAL_SAMPLES);
    float dtheta = SCATTER_PI / float(INSCATTER_SPHERICAL_INTEGRAL_SAMPLES);
    float theta = (float(itheta) + 0.5) * dtheta;
    float ctheta = cos(theta);
    float stheta = sin(theta);
    float dw = dtheta * dphi * stheta;
    float dground = 0.0;
    float groundSun = 0.0;
    float groundStep = 0.0;
    if (ground)
    {
        dground = -r * ctheta - sqrt(max(r * r * (ctheta * ctheta - 1.0) + Rg * Rg, 0.0));
        groundSun = r * muS / Rg;
        groundStep = dground / Rg;
    }
    // Per block: its weight towards the view through Rayleigh (x) and Mie (y) scattering, for the block's
    // Rayleigh light and (in the second order, whose Mie light is apart) its Mie light.
    float2 rayleighWeight[INSCATTER_MAX_NU];
    float2 mieWeight[INSCATTER_MAX_NU];
    for (int k = 0; k < INSCATTER_MAX_NU; ++k)
    {
        rayleighWeight[k] = float2(0.0, 0.0);
        mieWeight[k] = float2(0.0, 0.0);
    }
    // The ground's reflected light towards the view through Rayleigh and Mie scattering.
    float3 groundR = float3(0.0, 0.0, 0.0);
    float3 groundM = float3(0.0, 0.0, 0.0);
    float columnScale = (RES_NU - 1.0) * 0.5;
    SMiePhase mie = miePhase();
    // The pair's azimuth (cos, sin), turned by dphi from one pair to the next: no table of them in memory.
    float2 step = float2(cos(dphi), sin(dphi));
    float2 next = float2(cos(0.5 * dphi), sin(0.5 * dphi));
    for (int iphi = 0; iphi < INSCATTER_HALF_RING; ++iphi)
    {
        float2 azimuth = next;
        next = float2(next.x * step.x - next.y * step.y, next.x * step.y + next.y * step.x);
        float across = azimuth.x * stheta;
        // nu of the pair's directions with the sun: the part in the x-z plane, and the part off it that the
        // mirror image negates.
        float inPlane = s.x * across + s.z * ctheta;
        float offPlane = s.y * azimuth.y * stheta;
        float nu2 = v.x * across + v.z * ctheta;
        float2 view = float2(phaseFunctionR(nu2), phaseFunctionM(mie, nu2)) * dw;
        float nuA = inPlane + offPlane;
        float nuB = inPlane - offPlane;
        if (ground)
        {
            // The ground normal where the direction meets it, against the sun: (r mu_s + dground nu1) / Rg,
            // its two terms divided once per ring.
            float3 reflected = groundIrradiance((groundSun + groundStep * nuA + 0.2) / 1.2) +
                               groundIrradiance((groundSun + groundStep * nuB + 0.2) / 1.2);
            groundR += reflected * view.x;
            groundM += reflected * view.y;
        }
        // Where each nu falls between the blocks.
        float columnA = (clamp(nuA, -1.0, 1.0) + 1.0) * columnScale;
        float columnB = (clamp(nuB, -1.0, 1.0) + 1.0) * columnScale;
        if (first)
        {
            float2 phaseA = float2(phaseFunctionR(nuA), phaseFunctionM(mie, nuA));
            float2 phaseB = float2(phaseFunctionR(nuB), phaseFunctionM(mie, nuB));
            for (int k = 0; k < INSCATTER_MAX_NU; ++k)
            {
                float2 blend = phaseA * max(1.0 - abs(columnA - float(k)), 0.0) +
                               phaseB * max(1.0 - abs(columnB - float(k)), 0.0);
                rayleighWeight[k] += blend.x * view;
                mieWeight[k] += blend.y * view;
            }
        }
        else
        {
            for (int k = 0; k < INSCATTER_MAX_NU; ++k)
            {
                float blend = max(1.0 - abs(columnA - float(k)), 0.0) + max(1.0 - abs(columnB - float(k)), 0.0);
                rayleighWeight[k] += blend * view;
            }
        }
    }
    if (ground)
    {
        float3 gtransp = transmittance(g_transmittanceSampler, g_transmittanceSampler_s, Rg,
                                       -(r * ctheta + dground) / Rg, dground);
        float3 reflectance = AVERAGE_GROUND_REFLECTANCE / SCATTER_PI * gtransp;
        raymie += reflectance * (scatterR * groundR + scatterM * groundM);
    }
    int columns = min(int(RES_NU), INSCATTER_MAX_NU);
    for (int block = 0; block < INSCATTER_MAX_NU; ++block)
    {
        if (block < columns)
        {
            int3 texel = int3(block * int(RES_MU_S) + column, itheta, 0);
            float3 rayleigh = g_ringSRSampler.Load(texel).rgb;
            raymie += rayleigh * (scatterR * rayleighWeight[block].x + scatterM * rayleighWeight[block].y);
            if (first)
            {
                float3 mieLight = g_ringSMSampler.Load(texel).rgb;
                raymie += mieLight * (scatterR * mieWeight[block].x + scatterM * mieWeight[block].y);
            }
        }
    }
}

float3 gather(float r, float mu, float muS, float nu, int column)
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
    float dtheta = SCATTER_PI / float(INSCATTER_SPHERICAL_INTEGRAL_SAMPLES);
    float3 scatterR = g_betaR * exp(-(r - Rg) / g_HR);
    float3 scatterM = g_betaMSca * exp(-(r - Rg) / g_HM);
    // The rings that see the ground are the last ones (r is the layer's, the same for every texel): the
    // rings above it, the ground's rings each in a loop of their own, so that only those read the ground.
    int firstGround = INSCATTER_SPHERICAL_INTEGRAL_SAMPLES;
    while (firstGround > 0 && cos((float(firstGround - 1) + 0.5) * dtheta) < cthetamin)
    {
        --firstGround;
    }
    // The second order, whose Mie light is apart, and the higher ones in loops of zero or one turn: llvmpipe runs
    // both sides of an if for every pixel, and skips a loop that no pixel enters.
    int firstOrder = g_first > 0.5 ? 1 : 0;
    for (int once = 0; once < firstOrder; ++once)
    {
        for (int sky = 0; sky < firstGround; ++sky)
        {
            addRing(raymie, sky, false, true, r, muS, column, v, s, scatterR, scatterM);
        }
        for (int ground = firstGround; ground < INSCATTER_SPHERICAL_INTEGRAL_SAMPLES; ++ground)
        {
            addRing(raymie, ground, true, true, r, muS, column, v, s, scatterR, scatterM);
        }
    }
    for (int later = firstOrder; later < 1; ++later)
    {
        for (int sky = 0; sky < firstGround; ++sky)
        {
            addRing(raymie, sky, false, false, r, muS, column, v, s, scatterR, scatterM);
        }
        for (int ground = firstGround; ground < INSCATTER_SPHERICAL_INTEGRAL_SAMPLES; ++ground)
        {
            addRing(raymie, ground, true, false, r, muS, column, v, s, scatterR, scatterM);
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
    return float4(gather(g_r, mu, muS, nu, int(fmod(input.position.x - 0.5, RES_MU_S))), 0.0);
}
