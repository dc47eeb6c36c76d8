// Transmittance table: the Rayleigh and Mie optical depth from (r, mu) to the top of the atmosphere by the
// trapezoidal rule; rays into the ground get none.

#include "Scattering/scattering.hlsl"

float opticalDepth(float H, float r, float mu)
{
    float result = 0.0;
    float dx = limit(r, mu) / float(TRANSMITTANCE_INTEGRAL_SAMPLES);
    float yi = exp(-(r - Rg) / H);
    for (int i = 1; i <= TRANSMITTANCE_INTEGRAL_SAMPLES; ++i)
    {
        float xj = float(i) * dx;
        float yj = exp(-(sqrt(r * r + xj * xj + 2.0 * xj * r * mu) - Rg) / H);
        result += (yi + yj) / 2.0 * dx;
        yi = yj;
    }
    return mu < -sqrt(1.0 - (Rg / r) * (Rg / r)) ? 1e9 : result;
}

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float r;
    float mu;
    getTransmittanceRMu(input.position.xy, r, mu);
    float3 depth = g_betaR * opticalDepth(g_HR, r, mu) + g_betaMEx * opticalDepth(g_HM, r, mu);
    return float4(exp(-depth), 0.0);
}
