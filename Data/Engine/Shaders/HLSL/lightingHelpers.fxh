// Helpers of the lighting code of generated material shaders.
#ifndef _ORVANE_LIGHTING_HELPERS_FXH
#define _ORVANE_LIGHTING_HELPERS_FXH

#include "lightingConstants.fxh"
#include "lightingBRDF.fxh"

// Rec. 709 luminance of a linear colour.
float Luminance(float3 color)
{
    return dot(color, float3(0.2126, 0.7152, 0.0722));
}

// Light distances in view space are kilometres; attenuation works in metres.
#define _ORVANE_KM_TO_M 1000.0

// Falloff of a spot light's cone: 1 inside the inner cone, 0 outside the outer one, smooth between.
// The cosines of the outer and inner half-angles come with the light.
float CalculateSpotlightFalloff(float3 lightToSurface, float3 spotAxis, float cosOuter, float cosInner)
{
    float cosAngle = dot(normalize(lightToSurface), normalize(spotAxis));
    return smoothstep(cosOuter, max(cosInner, cosOuter + 1e-4), cosAngle);
}

// Blends a detail normal into a base normal (both in the same space, z along the surface normal of the
// base): the detail is rotated onto the base, keeping the detail's slopes. Without a detail (a sum of
// layer normals whose weights are all zero) the base stays.
float3 BlendNormal(float3 baseNormal, float3 detailNormal)
{
    if (dot(detailNormal, detailNormal) < 1e-12)
    {
        return normalize(baseNormal);
    }
    float3 t = baseNormal + float3(0, 0, 1);
    float3 u = detailNormal * float3(-1, -1, 1);
    return normalize(t * dot(t, u) / max(t.z, 1e-4) - u);
}

#endif
