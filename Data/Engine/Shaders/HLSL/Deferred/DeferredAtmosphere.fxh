// The atmosphere passes: one atmosphere's constants and tables, and the view ray from the camera to a
// G-buffer surface in that atmosphere's planet space. Only surfaces the G-buffer places in this atmosphere
// (its number, _orvane_atmoID + 1) are touched.
#ifndef _ORVANE_DEFERRED_ATMOSPHERE_FXH
#define _ORVANE_DEFERRED_ATMOSPHERE_FXH

#include "Deferred/DeferredLighting.fxh"
#include "Scattering/renderScattering.hlsl"

cbuffer DeferredAtmosphere
{
    uint _orvane_atmoID;
    float4x4 g_viewToPlanet;
    float4 _orvane_atmoRadius;
    float3 _orvane_atmoBetaR;
    float3 _orvane_atmobetaMEx;
    // Rayleigh and Mie scale heights, Mie asymmetry.
    float4 _orvane_atmoParams;
    float4 _orvane_atmoInscatRes;
};

bool DeferredInAtmosphere(DeferredSurface s)
{
    return s.atmosphereId == _orvane_atmoID + 1u;
}

float3 DeferredPlanetPosition(float3 viewPosition)
{
    return mul(g_viewToPlanet, float4(viewPosition, 1.0)).xyz;
}

#endif
