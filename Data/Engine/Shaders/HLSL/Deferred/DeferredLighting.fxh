// What every deferred light pass shares: the camera's inverse matrices and the screen size, the four
// G-buffer targets read texel by texel, the view-space position rebuilt from the stored depth, and the
// lighting model of one light on a G-buffer surface. Matrices arrive as the engine stores them (row
// vectors), so mul(matrix, v) applies them as the engine means.
#ifndef _ORVANE_DEFERRED_LIGHTING_FXH
#define _ORVANE_DEFERRED_LIGHTING_FXH

#include "lightingBRDF.fxh"
#include "lightingHelpers.fxh"
#include "Deferred/DeferredPacking.fxh"

cbuffer DeferredView
{
    float4x4 g_camInvProj;
    float4x4 g_camInvView;
    // 1 / width, 1 / height of the viewport.
    float4 g_screenSize;
};

Texture2D GBuf0 : register(t0);
Texture2D GBuf1 : register(t1);
Texture2D GBuf2 : register(t2);
Texture2D GBuf3 : register(t3);

struct DeferredLightPSInput
{
    float4 position : SV_Position;
};

struct DeferredPixel
{
    DeferredSurface surface;
    float3 viewPosition;
    // Unit vector from the surface towards the eye.
    float3 toEye;
    float2 uv;
};

// The depth target's depth where it is the G-buffer surface's (the same up to the G-buffer's rounding): its
// single precision keeps the digits of a far surface that the G-buffer's 32 bits of fixed point lose (with the
// near plane a fraction of a unit from the eye, one step of those is some metres a few kilometres away).
float DeferredPreciseDepth(float scene, float stored)
{
    return abs(scene - stored) <= 1e-9 + 1e-6 * stored ? scene : stored;
}

// A pass that defines DEFERRED_SCENE_DEPTH declares g_depthTex, the depth target the G-buffer pass drew into.
DeferredPixel LoadDeferredPixel(float4 screenPosition)
{
    int3 texel = int3(int2(screenPosition.xy), 0);
    DeferredPixel p;
    p.surface = UnpackGBuffer(GBuf0.Load(texel), GBuf1.Load(texel), GBuf2.Load(texel), GBuf3.Load(texel));
#ifdef DEFERRED_SCENE_DEPTH
    p.surface.depth = DeferredPreciseDepth(g_depthTex.Load(texel).r, p.surface.depth);
#endif
    p.uv = screenPosition.xy * g_screenSize.xy;
    float4 clip = float4(p.uv.x * 2.0 - 1.0, 1.0 - p.uv.y * 2.0, p.surface.depth, 1.0);
    float4 view = mul(g_camInvProj, clip);
    if (!(view.w > 0.0))
    {
        // Far from a near plane close to the eye, a standard projection's z / w rounds onto the far plane, which
        // a far plane of single precision sets at infinity: the surface lies as far as the depth can tell.
        clip.z = min(clip.z, 0.99999994);
        view = mul(g_camInvProj, clip);
    }
    p.viewPosition = view.xyz / view.w;
    float distance = length(p.viewPosition);
    p.toEye = distance > 0.0 ? -p.viewPosition / distance : float3(0, 0, -1);
    return p;
}

// Whether geometry wrote the texel: the G-buffer is cleared to zero, and a drawn surface's depth is above
// zero in either depth mode.
bool DeferredCovered(DeferredSurface s)
{
    return s.depth > 0.0;
}

// The camera-relative world position of a view-space position.
float3 DeferredWorldPosition(float3 viewPosition)
{
    return mul(g_camInvView, float4(viewPosition, 1.0)).xyz;
}

// A pass's light, or none where it is not a finite number: a NaN or infinity blended into the light buffer
// would wipe out what every other pass lit there.
float3 DeferredFiniteLight(float3 light)
{
    return all(isfinite(light)) ? light : float3(0, 0, 0);
}

// Light reflected towards the eye per unit of light colour arriving from toLight: Lambert diffuse and the
// GTR specular lobe with Schlick's Fresnel term. A two-sided surface seen from behind is lit on that side.
float3 DeferredBRDF(DeferredSurface s, float3 toEye, float3 toLight)
{
    float3 n = s.normal;
    if (s.twoSided != 0 && dot(n, toEye) < 0.0)
    {
        n = -n;
    }
    float nDotL = saturate(dot(n, toLight));
    if (nDotL <= 0.0)
    {
        return float3(0, 0, 0);
    }
    float nDotE = max(dot(n, toEye), 1e-4);
    float3 h = normalize(toLight + toEye);
    float nDotH = saturate(dot(n, h));
    float eDotH = saturate(dot(toEye, h));
    float3 diffuse = LambertDiffuse(s.diffuse) * nDotL;
    float3 specular = GTRSpecular(s.specPower, nDotH, nDotE, nDotL, FresnelSchlick(s.specular, eDotH)) * nDotL;
    return diffuse + specular;
}

#endif
