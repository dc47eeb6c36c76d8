// Normal maps of height fields held in a texture's first channel.

#ifndef NMAP_GEN_HELPERS_FXH
#define NMAP_GEN_HELPERS_FXH

// The normal at uv of the height field in `source` (size x size texels, clamped at the edges) packed into
// [0, 1] in xyz, with the height at uv in w. `scale` is the extent the texture covers in height units: the
// larger it is, the gentler the same height steps and the closer the normal stays to +z.
float4 GenerateNormalMap(float2 uv, float size, float scale, Texture2D source, SamplerState source_sampler)
{
    float texel = 1.0 / size;
    float height = source.SampleLevel(source_sampler, uv, 0).x;
    float left = source.SampleLevel(source_sampler, saturate(uv - float2(texel, 0.0)), 0).x;
    float right = source.SampleLevel(source_sampler, saturate(uv + float2(texel, 0.0)), 0).x;
    float down = source.SampleLevel(source_sampler, saturate(uv - float2(0.0, texel)), 0).x;
    float up = source.SampleLevel(source_sampler, saturate(uv + float2(0.0, texel)), 0).x;
    // Central differences over two texels, each texel scale / size wide.
    float3 normal = normalize(float3(left - right, down - up, 2.0 * scale * texel));
    return float4(normal * 0.5 + 0.5, height);
}

#endif
