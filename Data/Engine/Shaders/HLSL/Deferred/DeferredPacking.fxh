// Packing of the deferred G-buffer: normals, depth, velocity and the per-pixel BRDF flags.
#ifndef _ORVANE_DEFERRED_PACKING_FXH
#define _ORVANE_DEFERRED_PACKING_FXH

float2 _orvane_signNotZero(float2 v)
{
    return float2(v.x >= 0.0 ? 1.0 : -1.0, v.y >= 0.0 ? 1.0 : -1.0);
}

// A unit normal as its octahedral projection in [0, 1]^2.
float2 PackNormal(float3 n)
{
    n /= max(abs(n.x) + abs(n.y) + abs(n.z), 1e-20);
    float2 e = n.z >= 0.0 ? n.xy : (1.0 - abs(n.yx)) * _orvane_signNotZero(n.xy);
    return e * 0.5 + 0.5;
}

float3 UnpackNormal(float2 packed)
{
    float2 e = packed * 2.0 - 1.0;
    float3 n = float3(e, 1.0 - abs(e.x) - abs(e.y));
    if (n.z < 0.0)
    {
        n.xy = (1.0 - abs(n.yx)) * _orvane_signNotZero(n.xy);
    }
    return normalize(n);
}

// A depth in [0, 1] split over two 16-bit unorm channels: the coarse value and the remainder.
float2 SplitDepthRG16UNORM(float depth)
{
    float scaled = saturate(depth) * 65535.0;
    float coarse = floor(scaled);
    return float2(coarse / 65535.0, scaled - coarse);
}

float JoinDepthRG16UNORM(float2 split)
{
    return (split.x * 65535.0 + split.y) / 65535.0;
}

// A screen-space velocity (half the clip-space offset) into [0, 1]; the square root keeps slow motion precise.
float2 EncodeVelocity(float2 velocity)
{
    float2 v = clamp(velocity, -1.0, 1.0);
    return _orvane_signNotZero(v) * sqrt(abs(v)) * 0.5 + 0.5;
}

// A texel nothing wrote (the velocity target's clear value, or no texture bound) reads as no motion.
float2 DecodeVelocity(float2 encoded)
{
    if (encoded.x == 0.0 && encoded.y == 0.0)
    {
        return float2(0.0, 0.0);
    }
    float2 v = encoded * 2.0 - 1.0;
    return _orvane_signNotZero(v) * v * v;
}

// The two-sided flag and the atmosphere id (0 to 127) in one 8-bit unorm channel.
float EncodeBRDF(int twoSided, uint atmosphereId)
{
    uint bits = (uint(twoSided) & 1u) | ((atmosphereId & 127u) << 1);
    return float(bits) / 255.0;
}

int DecodeBRDFTwoSided(float encoded)
{
    return int(uint(encoded * 255.0 + 0.5) & 1u);
}

uint DecodeBRDFAtmosphereId(float encoded)
{
    return uint(encoded * 255.0 + 0.5) >> 1;
}

// What the light passes read of one G-buffer texel: the material's diffuse colour and specular power, the
// surface normal and clip-space depth, specular colour and ambient occlusion, emission, and the BRDF byte.
struct DeferredSurface
{
    float3 diffuse;
    float specPower;
    float3 normal;
    float depth;
    float3 specular;
    float ambientOcclusion;
    float3 emissive;
    int twoSided;
    uint atmosphereId;
};

DeferredSurface UnpackGBuffer(float4 target0, float4 target1, float4 target2, float4 target3)
{
    DeferredSurface s;
    s.diffuse = target0.rgb;
    s.specPower = target0.a;
    s.normal = UnpackNormal(target1.xy);
    s.depth = JoinDepthRG16UNORM(target1.zw);
    s.specular = target2.rgb;
    s.ambientOcclusion = target2.a;
    s.emissive = target3.rgb;
    s.twoSided = DecodeBRDFTwoSided(target3.a);
    s.atmosphereId = DecodeBRDFAtmosphereId(target3.a);
    return s;
}

#endif
