// Shared by the exposure, bright-pass and composite programs.

#include "postProcess.fxh"

// Light that is not a finite number (a shader's 0 x infinity upstream) counts as none: shown, bloomed or
// measured it would whiten its pixel and smear into its neighbours.
float3 finiteLight(float3 color)
{
    return all(isfinite(color)) ? color : float3(0, 0, 0);
}

// The exposure that maps the adapted luminance onto middle grey.
float adaptedExposure(float adaptedLuminance)
{
    return 0.18 / max(adaptedLuminance, 1e-4);
}

// Log2 luminance of the scene, floored so black does not reach minus infinity.
float logLuminance(float3 color)
{
    return log2(max(postLuminance(finiteLight(color)), 1e-4));
}

// Eye adaptation: the previous value moves towards the measured one with the rate per second, limited
// to the adaptation range.
float adaptLuminance(float previous, float measured, float dt, float rate, float minLum, float maxLum)
{
    float adapted = previous + (measured - previous) * (1.0 - exp(-dt * rate));
    return clamp(adapted, minLum, maxLum);
}

// The film curve of the camera's vectors: a toe below p2.x, a straight part of slope p1.z, and a shoulder
// above p2.z that reaches 1 at the white point.
float filmCurve(float x, float3 p1, float4 p2, float2 p3)
{
    if (x < p2.x)
    {
        float yC = p1.z * p2.x + p1.y;
        return max(yC + p1.x * (p2.x - x) / (p2.x - x + p2.y), 0.0);
    }
    if (x <= p2.z)
    {
        return p1.z * x + p1.y;
    }
    float yB = p1.z * p2.z + p1.y;
    return min(yB + (p3.x * x + p3.y) / (x + p2.w), 1.0);
}

float3 filmCurve3(float3 x, float3 p1, float4 p2, float2 p3)
{
    return float3(filmCurve(x.r, p1, p2, p3), filmCurve(x.g, p1, p2, p3), filmCurve(x.b, p1, p2, p3));
}

// The bright part of an exposed colour: the luminance above 1, its chromaticity kept (scaled in CIE XYZ
// and brought back with the given XYZ to linear RGB matrix, uploaded like every engine matrix).
float3 brightPart(float3 exposed, float4x4 xyzToRGB)
{
    float3 xyz = mul(exposed, float3x3(0.412453, 0.212671, 0.019334,
                                       0.357580, 0.715160, 0.119193,
                                       0.180423, 0.072169, 0.950227));
    float y = max(xyz.y, 1e-6);
    float bright = max(xyz.y - 1.0, 0.0);
    return max(mul(xyzToRGB, float4(xyz * (bright / y), 1.0)).rgb, 0.0);
}
