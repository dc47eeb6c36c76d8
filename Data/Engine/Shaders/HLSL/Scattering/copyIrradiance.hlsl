// Adds g_k times deltaE to the irradiance table (k = 0 leaves the direct sunlight out of it).

#include "Scattering/scattering.hlsl"

Texture2D g_deltaESampler : register(t0);

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    return g_k * g_deltaESampler.Load(int3(input.position.xy, 0));
}
