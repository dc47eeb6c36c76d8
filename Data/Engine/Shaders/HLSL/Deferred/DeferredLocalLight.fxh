// Point and spot lights of the deferred passes: the light's constants, its falloff with distance (as the
// forward light loop computes it) and its shadow.
#ifndef _ORVANE_DEFERRED_LOCAL_LIGHT_FXH
#define _ORVANE_DEFERRED_LOCAL_LIGHT_FXH

#include "Deferred/DeferredLighting.fxh"
#include "shadowing.fxh"

cbuffer DeferredLocalLight
{
    // The light's position in view space.
    float4 _orvane_viewSpaceLightDirection;
    // Colour; w: 1 / influence radius (point) or the cosine of half the outer cone (spot).
    float4 _orvane_lightProperties;
    float4 _orvane_lightProperties2;
    // Spot axis in view space; w: the cosine of half the inner cone.
    float4 _orvane_spotLightDirection;
    float4x4 _orvane_lightShadowView;
    float4 _orvane_lightShadowProps;
    // 1 when the light casts shadows.
    int g_shadowMode;
};

struct DeferredLocalSample
{
    float3 toLight;
    // View-space distance to the light (kilometres).
    float distance;
    // Distance falloff with the range window.
    float falloff;
};

DeferredLocalSample DeferredLocalLightAt(float3 viewPosition)
{
    DeferredLocalSample s;
    float3 toLight = _orvane_viewSpaceLightDirection.xyz - viewPosition;
    s.distance = length(toLight);
    s.toLight = s.distance > 0.0 ? toLight / s.distance : float3(0, 0, 1);
    float metres = s.distance * _ORVANE_KM_TO_M;
    float squared = metres * metres;
    float window = squared * _orvane_lightProperties2.y * _orvane_lightProperties2.y;
    window = max(0.0, 1.0 - window * window);
    s.falloff = window * window / (squared + 1.0);
    return s;
}

#endif
