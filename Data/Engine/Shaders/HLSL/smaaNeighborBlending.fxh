// Neighbourhood blending: each pixel mixes with the neighbour across its strongest edge by that edge's
// weight (its own top and left weights, the right neighbour's left and the lower neighbour's top).
// With SMAA_REPROJECTION alpha carries the length of the blended velocity for the temporal resolve.

#include "smaaCommon.fxh"
#include "Deferred/DeferredPacking.fxh"

cbuffer SMAANeighborBlendingPS : register(b0)
{
    float4 SMAA_RT_METRICS;
};

Texture2D linearTex : register(t0);
Texture2D blendTex : register(t1);
SamplerState linearSampler : register(s0);
SamplerState blendSampler : register(s1);
#if SMAA_REPROJECTION
Texture2D pointTex : register(t2);
SamplerState pointSampler : register(s2);

float2 velocityAt(float2 uv)
{
    return DecodeVelocity(pointTex.SampleLevel(pointSampler, uv, 0).rg);
}
#endif

float4 PSMain(PostProcessPSInput input) : SV_Target
{
    float2 uv = input.texCoord0.xy;
    float2 texel = SMAA_RT_METRICS.xy;
    float4 a;
    a.x = blendTex.SampleLevel(blendSampler, uv + float2(texel.x, 0.0), 0).a;
    a.y = blendTex.SampleLevel(blendSampler, uv + float2(0.0, texel.y), 0).g;
    a.wz = blendTex.SampleLevel(blendSampler, uv, 0).xz;
    // No neighbour beyond the last column or row: a clamped fetch would read this pixel's own weights.
    float2 pixel = floor(uv * SMAA_RT_METRICS.zw);
    a.x = pixel.x + 1.0 < SMAA_RT_METRICS.z ? a.x : 0.0;
    a.y = pixel.y + 1.0 < SMAA_RT_METRICS.w ? a.y : 0.0;

    [branch] if (dot(a, float4(1.0, 1.0, 1.0, 1.0)) < 1e-5)
    {
        float4 color = linearTex.SampleLevel(linearSampler, uv, 0);
#if SMAA_REPROJECTION
        color.a = sqrt(5.0 * length(velocityAt(uv)));
#endif
        return color;
    }

    bool horizontal = max(a.x, a.z) > max(a.y, a.w);
    float4 blendingOffset = horizontal ? float4(a.x, 0.0, a.z, 0.0) : float4(0.0, a.y, 0.0, a.w);
    float2 blendingWeight = horizontal ? a.xz : a.yw;
    blendingWeight /= dot(blendingWeight, float2(1.0, 1.0));
    float4 blendingCoord = blendingOffset * float4(texel, -texel) + uv.xyxy;
    float4 color = blendingWeight.x * linearTex.SampleLevel(linearSampler, blendingCoord.xy, 0);
    color += blendingWeight.y * linearTex.SampleLevel(linearSampler, blendingCoord.zw, 0);
#if SMAA_REPROJECTION
    float2 velocity = blendingWeight.x * velocityAt(blendingCoord.xy) + blendingWeight.y * velocityAt(blendingCoord.zw);
    color.a = sqrt(5.0 * length(velocity));
#endif
    return color;
}
