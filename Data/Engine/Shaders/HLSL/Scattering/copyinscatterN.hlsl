// Adds a higher order to the inscatter table, divided by the Rayleigh phase function the table's readers
// multiply by.

#include "Scattering/scattering.hlsl"

Texture3D g_deltaSRSampler : register(t0);

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float mu;
    float muS;
    float nu;
    getMuMuSNu(input.position.xy, g_r, g_dhdH, mu, muS, nu);
    float3 value = g_deltaSRSampler.Load(int4(input.position.xy, g_layer, 0)).rgb;
    return float4(value / phaseFunctionR(nu), 0.0);
}
