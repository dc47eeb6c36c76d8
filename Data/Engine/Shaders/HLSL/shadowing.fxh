// Shadow-map lookups.
// props, as the lights keep them: x fade distance of infinite-light shadows, y the map's resolution, z its
// reciprocal (the size of one texel), w the occlusion factor. The depth bias is in the maps: casters are
// drawn pushed back by their slope towards the light.

#ifndef ORVANE_SHADOWING
#define ORVANE_SHADOWING

// Fraction of a 6x6 texel footprint around the position whose stored depth is not in front of it;
// 1 fully lit, 0 fully shadowed. Depths compare less-or-equal, as the shadow passes write them.
float sampleShadowMap6x6PCF(Texture2D shadowMap, SamplerState shadowSampler, float3 position, float4 props)
{
    float texel = props.z > 0.0 ? props.z : 1.0 / 1024.0;
    float depth = position.z;
    float lit = 0.0;
    [unroll]
    for (int y = 0; y < 6; ++y)
    {
        [unroll]
        for (int x = 0; x < 6; ++x)
        {
            float2 offset = (float2(x, y) - 2.5) * texel;
            float stored = shadowMap.SampleLevel(shadowSampler, position.xy + offset, 0).r;
            lit += depth <= stored ? 1.0 : 0.0;
        }
    }
    return lit / 36.0;
}

// The same 6x6 taps as sampleShadowMap6x6PCF for a map whose texels are props.z wide (a cascade's), read four
// at a time: the taps are the texels floor(u - 0.5) - 2 to + 3 in each axis of the texel coordinate u, which
// three gathers a row at offsets -2, 0 and 2 cover. A point lookup costs a software rasteriser as much as a
// gather of four.
float sampleShadowMap6x6PCFGather(Texture2D shadowMap, SamplerState shadowSampler, float3 position)
{
    float depth = position.z;
    float lit = 0.0;
    [unroll]
    for (int y = -2; y <= 2; y += 2)
    {
        [unroll]
        for (int x = -2; x <= 2; x += 2)
        {
            float4 stored = shadowMap.GatherRed(shadowSampler, position.xy, int2(x, y));
            lit += dot(step(float4(depth, depth, depth, depth), stored), float4(1.0, 1.0, 1.0, 1.0));
        }
    }
    return lit / 36.0;
}

// Nine taps of a cube shadow map around the direction, against the biased distance. Zero gradients read the
// top level, as a level-0 lookup would: llvmpipe has no cube lookup with an explicit level in shaders that
// index samplers at run time (the light loop's shadow maps), and gradients hold inside branches.
float sampleShadowCube9(TextureCube shadowMap, SamplerState shadowSampler, float3 direction, float biasedDistance)
{
    float3 axisA = normalize(abs(direction.y) < 0.99 ? cross(direction, float3(0, 1, 0)) : cross(direction, float3(1, 0, 0)));
    float3 axisB = cross(direction, axisA);
    float spread = 0.005 * length(direction);
    float lit = 0.0;
    [unroll]
    for (int y = -1; y <= 1; ++y)
    {
        [unroll]
        for (int x = -1; x <= 1; ++x)
        {
            float3 tap = direction + (axisA * x + axisB * y) * spread;
            lit += biasedDistance <= shadowMap.SampleGrad(shadowSampler, tap, float3(0, 0, 0), float3(0, 0, 0)).r ? 1.0 : 0.0;
        }
    }
    return lit / 9.0;
}

#endif
