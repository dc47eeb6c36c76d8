// Precomputed atmospheric scattering: the parameters, the table parametrisations and the integrals the
// table-building passes share. Distances in kilometres, positions relative to the planet centre.
//
// Tables:
// - transmittance (altitude, view zenith): u = atan((mu + 0.15) / 1.15 * tan(1.5)) / 1.5,
//   v = sqrt((r - Rg) / (Rt - Rg));
// - irradiance (altitude, sun zenith): texel centres from mu_s = -0.2 to 1 and r = Rg to Rt;
// - inscatter, 4D (r, mu, mu_s, nu) in a volume of (MU_S x NU) x MU x R texels: rgb Rayleigh, a the red
//   channel of single Mie scattering (deltaSM holds all three).

#ifndef ORVANE_SCATTERING
#define ORVANE_SCATTERING

#include "postProcess.fxh"
#include "Scattering/renderScattering.hlsl"

cbuffer ScatteringParams : register(b0)
{
    // Rg, Rt, the outer limit of integration (Rt + 1), Rt - Rg
    float4 g_radiuses;
    float3 g_betaR;
    float g_HR;
    float3 g_betaMSca;
    float g_HM;
    float3 g_betaMEx;
    float g_mieG;
    float2 g_transmittanceTableSize;
    float2 g_skyTableSize;
    // NU, MU_S, MU, R
    float4 g_inscatRes;
    // Layer constants: Rt - r, rho + H, r - Rg, rho (rho = sqrt(r^2 - Rg^2), H = sqrt(Rt^2 - Rg^2))
    float4 g_dhdH;
    float g_r;
    float g_k;
    float g_first;
    int g_layer;
};

static const float SCATTER_PI = 3.14159265;
static const int TRANSMITTANCE_INTEGRAL_SAMPLES = 500;
static const int INSCATTER_INTEGRAL_SAMPLES = 50;
static const int IRRADIANCE_INTEGRAL_SAMPLES = 32;
static const int INSCATTER_SPHERICAL_INTEGRAL_SAMPLES = 16;
static const float AVERAGE_GROUND_REFLECTANCE = 0.1;

#define Rg (g_radiuses.x)
#define Rt (g_radiuses.y)
#define RL (g_radiuses.z)
#define RES_NU (g_inscatRes.x)
#define RES_MU_S (g_inscatRes.y)
#define RES_MU (g_inscatRes.z)
#define RES_R (g_inscatRes.w)

float phaseFunctionR(float mu)
{
    return (3.0 / (16.0 * SCATTER_PI)) * (1.0 + mu * mu);
}

// The Mie phase function, its factors of g alone apart: loops that take it many times take those once.
struct SMiePhase
{
    float scale;
    float a;
    float b;
};

SMiePhase miePhase()
{
    float g = g_mieG;
    SMiePhase phase;
    phase.scale = 1.5 / (4.0 * SCATTER_PI) * (1.0 - g * g) / (2.0 + g * g);
    phase.a = 1.0 + g * g;
    phase.b = 2.0 * g;
    return phase;
}

float phaseFunctionM(SMiePhase phase, float mu)
{
    // x^-1.5 as 1 / (x sqrt(x)): a power is an exponential of a logarithm, several times the work.
    float x = max(phase.a - phase.b * mu, 1e-6);
    return phase.scale * (1.0 + mu * mu) / (x * sqrt(x));
}

float phaseFunctionM(float mu)
{
    return phaseFunctionM(miePhase(), mu);
}

// Distance from radius r along view cosine mu to the ground or to the outer limit, whichever comes first.
float limit(float r, float mu)
{
    float dout = -r * mu + sqrt(max(r * r * (mu * mu - 1.0) + RL * RL, 0.0));
    float delta2 = r * r * (mu * mu - 1.0) + Rg * Rg;
    if (delta2 >= 0.0)
    {
        float din = -r * mu - sqrt(delta2);
        if (din >= 0.0)
        {
            dout = min(dout, din);
        }
    }
    return dout;
}

// A texel's uv kept off the borders, since the tables wrap.
float2 insideTexels(float2 uv, float2 size)
{
    float2 halfTexel = 0.5 / size;
    return clamp(uv, halfTexel, 1.0 - halfTexel);
}

// Transmittance table: the (r, mu) of a pixel and the uv of an (r, mu).
void getTransmittanceRMu(float2 pixel, out float r, out float mu)
{
    float2 uv = pixel / g_transmittanceTableSize;
    r = Rg + uv.y * uv.y * (Rt - Rg);
    mu = -0.15 + tan(1.5 * uv.x) / tan(1.5) * (1.0 + 0.15);
}

float2 getTransmittanceUV(float r, float mu)
{
    return insideTexels(orvaneTransmittanceUV(r, mu, Rg, Rt), g_transmittanceTableSize);
}

// Irradiance table: texel centres run from the first to the last value of each axis.
void getIrradianceRMuS(float2 pixel, out float r, out float muS)
{
    r = Rg + (pixel.y - 0.5) / (g_skyTableSize.y - 1.0) * (Rt - Rg);
    muS = -0.2 + (pixel.x - 0.5) / (g_skyTableSize.x - 1.0) * (1.0 + 0.2);
}

float2 getIrradianceUV(float r, float muS)
{
    float2 u = float2((muS + 0.2) / (1.0 + 0.2), (r - Rg) / (Rt - Rg));
    return ((saturate(u) * (g_skyTableSize - 1.0)) + 0.5) / g_skyTableSize;
}

// Inscatter volume: mu_s of the pixel column x (from 0), which repeats in every nu block.
float muSOfColumn(float x)
{
    float muS = fmod(x, RES_MU_S) / (RES_MU_S - 1.0);
    return tan((2.0 * muS - 1.0 + 0.26) * 1.1) / tan(1.26 * 1.1);
}

// Inscatter volume: the (mu, mu_s, nu) of a pixel of the layer at radius r.
void getMuMuSNu(float2 pixel, float r, float4 dhdH, out float mu, out float muS, out float nu)
{
    float x = pixel.x - 0.5;
    float y = pixel.y - 0.5;
    if (y < RES_MU / 2.0)
    {
        // Rays towards the ground.
        float d = 1.0 - y / (RES_MU / 2.0 - 1.0);
        d = min(max(dhdH.z, d * dhdH.w), dhdH.w * 0.999);
        // Rg^2 - r^2 as a product: the difference of the squares loses every digit near the ground.
        mu = (-dhdH.z * (r + Rg) - d * d) / (2.0 * r * d);
        mu = min(mu, -sqrt(1.0 - (Rg / r) * (Rg / r)) - 0.001);
    }
    else
    {
        // Rays towards the sky.
        float d = (y - RES_MU / 2.0) / (RES_MU / 2.0 - 1.0);
        d = min(max(dhdH.x, d * dhdH.y), dhdH.y * 0.999);
        mu = (dhdH.x * (Rt + r) - d * d) / (2.0 * r * d);
    }
    muS = muSOfColumn(x);
    nu = -1.0 + floor(x / RES_MU_S) / (RES_NU - 1.0) * 2.0;
}

// The zenith cosine of ring itheta of the spherical integral's directions.
float ringCosine(int itheta)
{
    return cos((float(itheta) + 0.5) * (SCATTER_PI / float(INSCATTER_SPHERICAL_INTEGRAL_SAMPLES)));
}

// Where the in-scattering volume holds the light of ring itheta seen from radius r for the sun at mu_s, in nu
// block number block.
float3 ringLightCoordinates(float r, int itheta, float muS, float block)
{
    float3 at = orvaneInscatterCoordinates(r, ringCosine(itheta), muS, Rg, Rt, g_inscatRes);
    return float3((block + at.x) / RES_NU, at.y, at.z);
}

float4 texture4D(Texture3D table, SamplerState tableSampler, float r, float mu, float muS, float nu)
{
    return orvaneInscatter4D(table, tableSampler, r, mu, muS, nu, Rg, Rt, g_inscatRes);
}

// Transmittance from radius r along mu to the top of the atmosphere (the ground left out).
float3 transmittance(Texture2D table, SamplerState tableSampler, float r, float mu)
{
    return table.SampleLevel(tableSampler, getTransmittanceUV(r, mu), 0).rgb;
}

// Zero for rays into the ground.
float3 transmittanceWithShadow(Texture2D table, SamplerState tableSampler, float r, float mu)
{
    return mu < -sqrt(max(1.0 - (Rg / r) * (Rg / r), 0.0)) ? float3(0.0, 0.0, 0.0)
                                                           : transmittance(table, tableSampler, r, mu);
}

// Transmittance between the point at radius r and the one at distance d along mu: the table's value at the
// ray's start (transmittanceFrom, the same for every point of a ray, so a ray's samples read it once) and at
// the point (transmittanceTo).
float3 transmittanceFrom(Texture2D table, SamplerState tableSampler, float r, float mu)
{
    return transmittance(table, tableSampler, r, mu > 0.0 ? mu : -mu);
}

float3 transmittanceTo(Texture2D table, SamplerState tableSampler, float3 start, float r, float mu, float d)
{
    float r1 = sqrt(max(r * r + d * d + 2.0 * r * mu * d, 0.0));
    float mu1 = (r * mu + d) / max(r1, 1e-6);
    float3 end = transmittance(table, tableSampler, r1, mu > 0.0 ? mu1 : -mu1);
    return mu > 0.0 ? min(start / max(end, 1e-30), 1.0) : min(end / max(start, 1e-30), 1.0);
}

float3 transmittance(Texture2D table, SamplerState tableSampler, float r, float mu, float d)
{
    return transmittanceTo(table, tableSampler, transmittanceFrom(table, tableSampler, r, mu), r, mu, d);
}

float3 irradiance(Texture2D table, SamplerState tableSampler, float r, float muS)
{
    return table.SampleLevel(tableSampler, getIrradianceUV(r, muS), 0).rgb;
}

#endif
