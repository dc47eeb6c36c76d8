// Procedural noise of generated material shaders: gradient noise, its fractal sums and cell noise.
// The values come from an arithmetic hash, so the same position gives the same value in every stage and on
// every device; the lookup textures declared beside this library are left for noise that samples them.
#ifndef _ORVANE_NOISE_LIB_HLSL
#define _ORVANE_NOISE_LIB_HLSL

// Three pseudo-random values in [0, 1) of a lattice point.
float3 _orvane_noiseHash33(float3 p)
{
    p = frac(p * float3(0.1031, 0.1030, 0.0973));
    p += dot(p, p.yxz + 33.33);
    return frac((p.xxy + p.yxx) * p.zyx);
}

float3 _orvane_noiseGradient(float3 cell)
{
    return normalize(_orvane_noiseHash33(cell) * 2.0 - 1.0 + 1e-4);
}

// Gradient noise in about [-1, 1].
float gpuNoise3DF(float3 p)
{
    float3 cell = floor(p);
    float3 f = p - cell;
    float3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    float n000 = dot(_orvane_noiseGradient(cell + float3(0, 0, 0)), f - float3(0, 0, 0));
    float n100 = dot(_orvane_noiseGradient(cell + float3(1, 0, 0)), f - float3(1, 0, 0));
    float n010 = dot(_orvane_noiseGradient(cell + float3(0, 1, 0)), f - float3(0, 1, 0));
    float n110 = dot(_orvane_noiseGradient(cell + float3(1, 1, 0)), f - float3(1, 1, 0));
    float n001 = dot(_orvane_noiseGradient(cell + float3(0, 0, 1)), f - float3(0, 0, 1));
    float n101 = dot(_orvane_noiseGradient(cell + float3(1, 0, 1)), f - float3(1, 0, 1));
    float n011 = dot(_orvane_noiseGradient(cell + float3(0, 1, 1)), f - float3(0, 1, 1));
    float n111 = dot(_orvane_noiseGradient(cell + float3(1, 1, 1)), f - float3(1, 1, 1));
    float nx00 = lerp(n000, n100, u.x);
    float nx10 = lerp(n010, n110, u.x);
    float nx01 = lerp(n001, n101, u.x);
    float nx11 = lerp(n011, n111, u.x);
    return 1.7 * lerp(lerp(nx00, nx10, u.y), lerp(nx01, nx11, u.y), u.z);
}

// Fractal Brownian motion: each octave's amplitude is the last one's times gain, its frequency times lacunarity.
float gpuFBM3DF(int octaves, float3 p, float gain, float lacunarity)
{
    float sum = 0.0;
    float amplitude = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        sum += amplitude * gpuNoise3DF(p);
        p *= lacunarity;
        amplitude *= gain;
    }
    return sum;
}

// Ridged fractal Brownian motion: octaves of (1 - |noise|) raised to the sharpness.
float gpuRidgedFBM3DF(int octaves, float3 p, float gain, float lacunarity, float sharpness)
{
    float sum = 0.0;
    float amplitude = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        sum += amplitude * pow(saturate(1.0 - abs(gpuNoise3DF(p))), sharpness);
        p *= lacunarity;
        amplitude *= gain;
    }
    return sum;
}

// Multiplicative multifractal: the product of (noise + offset) scaled per octave by lacunarity^-H.
float gpuMultiFractal3DF(int octaves, float3 p, float h, float lacunarity, float offset)
{
    float value = 1.0;
    float weight = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        value *= (gpuNoise3DF(p) + offset) * weight + 1.0 - weight;
        weight *= pow(lacunarity, -h);
        p *= lacunarity;
    }
    return value;
}

// Ridged multifractal: each octave's ridge is weighted by the previous one, clamped to the weight limit.
float gpuRidgedMultiFractal3DF(int octaves, float3 p, float h, float lacunarity, float offset, float weightLimit,
                               float gain)
{
    float signal = offset - abs(gpuNoise3DF(p));
    signal *= signal;
    float sum = signal;
    float frequencyWeight = 1.0;
    for (int i = 1; i < octaves; ++i)
    {
        p *= lacunarity;
        frequencyWeight *= pow(lacunarity, -h);
        float weight = clamp(signal * gain, 0.0, weightLimit);
        signal = offset - abs(gpuNoise3DF(p));
        signal *= signal * weight;
        sum += signal * frequencyWeight;
    }
    return sum;
}

// The distances to the nearest and the second nearest feature point of the surrounding cells.
float2 _orvane_cellDistances(float3 p)
{
    float3 cell = floor(p);
    float2 nearest = float2(8.0, 8.0);
    for (int z = -1; z <= 1; ++z)
    {
        for (int y = -1; y <= 1; ++y)
        {
            for (int x = -1; x <= 1; ++x)
            {
                float3 neighbour = cell + float3(x, y, z);
                float d = length(neighbour + _orvane_noiseHash33(neighbour) - p);
                if (d < nearest.x)
                {
                    nearest = float2(d, nearest.x);
                }
                else if (d < nearest.y)
                {
                    nearest.y = d;
                }
            }
        }
    }
    return nearest;
}

// Cell noise: the distance to the second nearest feature point.
float gpuCellNoise3DF_F2(float3 p)
{
    return _orvane_cellDistances(p).y;
}

// Craters around the feature points: a bowl of the given depth inside the rim radius (shape.x), a raised rim
// of width shape.y and height shape.z, flat beyond; shape.w scales the feature density.
float gpuCellCrater3DF(float3 p, float depth, float4 shape)
{
    float d = _orvane_cellDistances(p * max(shape.w, 1e-3)).x;
    float radius = max(shape.x, 1e-3);
    float bowl = d < radius ? (d * d) / (radius * radius) - 1.0 : 0.0;
    float rim = shape.z * saturate(1.0 - abs(d - radius) / max(shape.y, 1e-3));
    return bowl * depth + rim;
}

#endif
