// Single-precision noise of generated shaders. Every function computes what the kernel's CPU noise computes
// for the same point: the gradient noise reads the permutation texture texel by texel, the cell features come
// from the random texture, and the octave loops are the height program's. The arithmetic is kept so
// the shader compiler neither fuses nor reorders it away from the CPU's.
#ifndef _ORVANE_NOISE_FP32_HLSL
#define _ORVANE_NOISE_FP32_HLSL

// v - trunc(v), plus 1 when negative (the kernel's fraction).
float _orvane_fracUnit(float v)
{
    float truncated = abs(v) < 8388608.0 ? trunc(v) : v;
    float result = v - truncated;
    return result < 0.0 ? result + 1.0 : result;
}

// The texel of a 256 x 256 lookup texture at wrapped coordinates (u, v), nearest below.
int3 _orvane_lookupTexel(float u, float v)
{
    float column = _orvane_fracUnit(u) * 256.0;
    float row = _orvane_fracUnit(v) * 256.0;
    return int3(int(column) & 255, int(row) & 255, 0);
}

// A texel's channels back as the bytes they were stored as. The texel is a variable of its own: a call inside
// Load is translated once for the coordinates and again for the level, and that doubled the GLSL compile time.
float4 _orvane_permutationBytes(float u, float v)
{
    int3 texel = _orvane_lookupTexel(u, v);
    return round(g_noisePermLUT.Load(texel) * 255.0);
}

float4 _orvane_randomBytes(float u, float v)
{
    int3 texel = _orvane_lookupTexel(u, v);
    return round(g_randomNoiseTex.Load(texel) * 255.0);
}

float _orvane_noiseSmooth(float t)
{
    float result = (3.0 - 2.0 * t) * t * t;
    return result;
}

float _orvane_noiseLerp(float a, float b, float t)
{
    float result = (1.0 - t) * a + t * b;
    return result;
}

float _orvane_noiseHashU(float u, float v)
{
    float scaled = _orvane_permutationBytes(u, v).w * 0.003921569;
    return _orvane_fracUnit(scaled);
}

// One corner's gradient dotted with the offset (fx - a, fy - b, fz - c).
float _orvane_noiseCorner(float h, float pz, float c, float3 f, float a, float b)
{
    float4 g = _orvane_permutationBytes(h, pz + c * 0.00390625) * 0.015686275 - 1.0;
    float result = g.x * (f.x - a) + g.y * (f.y - b) + g.z * (f.z - c);
    return result;
}

// Gradient noise in about [-1, 1].
float gpuNoise3DF(float3 p)
{
    const float texelSize = 0.00390625;
    float3 cell = floor(p);
    float3 P = cell * texelSize + 0.001953125;
    float3 f = float3(_orvane_fracUnit(p.x), _orvane_fracUnit(p.y), _orvane_fracUnit(p.z));
    float h00 = _orvane_noiseHashU(P.x, P.y);
    float h01 = _orvane_noiseHashU(P.x, P.y + texelSize);
    float h10 = _orvane_noiseHashU(P.x + texelSize, P.y);
    float h11 = _orvane_noiseHashU(P.x + texelSize, P.y + texelSize);
    float k000 = _orvane_noiseCorner(h00, P.z, 0.0, f, 0.0, 0.0);
    float k100 = _orvane_noiseCorner(h10, P.z, 0.0, f, 1.0, 0.0);
    float k010 = _orvane_noiseCorner(h01, P.z, 0.0, f, 0.0, 1.0);
    float k110 = _orvane_noiseCorner(h11, P.z, 0.0, f, 1.0, 1.0);
    float k001 = _orvane_noiseCorner(h00, P.z, 1.0, f, 0.0, 0.0);
    float k101 = _orvane_noiseCorner(h10, P.z, 1.0, f, 1.0, 0.0);
    float k011 = _orvane_noiseCorner(h01, P.z, 1.0, f, 0.0, 1.0);
    float k111 = _orvane_noiseCorner(h11, P.z, 1.0, f, 1.0, 1.0);
    float sx = _orvane_noiseSmooth(f.x);
    float sy = _orvane_noiseSmooth(f.y);
    float sz = _orvane_noiseSmooth(f.z);
    return _orvane_noiseLerp(_orvane_noiseLerp(_orvane_noiseLerp(k000, k100, sx), _orvane_noiseLerp(k010, k110, sx), sy),
                             _orvane_noiseLerp(_orvane_noiseLerp(k001, k101, sx), _orvane_noiseLerp(k011, k111, sx), sy), sz);
}

// The C library's pow: a negative base with a whole exponent keeps its sign rule instead of giving NaN.
float _orvane_noisePow(float x, float y)
{
    if (x >= 0.0 || y != floor(y))
    {
        return pow(x, y);
    }
    float magnitude = pow(-x, y);
    return frac(y * 0.5) != 0.0 ? -magnitude : magnitude;
}

// The spectral exponent of a gain per octave: -(ln gain / ln lacunarity).
float _orvane_noiseExponent(float gain, float lacunarity)
{
    float result = -(log(gain) / log(lacunarity));
    return result;
}

// Fractal Brownian motion: each octave's amplitude the last one's times lacunarity^-H.
float gpuFBM3DF(int octaves, float3 position, float gain, float lacunarity)
{
    float w = pow(lacunarity, -_orvane_noiseExponent(gain, lacunarity));
    float3 p = position;
    float sum = 0.0;
    float a = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        sum += gpuNoise3DF(p) * a;
        p = p * lacunarity;
        a = a * w;
    }
    return sum;
}

// Multifractal: each octave (offset + noise) * lacunarity^(-i H), weighted by the last octave's value.
float gpuMultiFractal3DF(int octaves, float3 position, float offset, float lacunarity, float h)
{
    float3 p = position;
    float sum = 0.0;
    float weight = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        float e = pow(lacunarity, -(float(i) * h));
        float s = (offset + gpuNoise3DF(p)) * e * weight;
        sum += s;
        p = p * lacunarity;
        weight = min(s, 1.0);
    }
    return sum;
}

// Ridged multifractal: ridges (offset - |noise|)^power weighted by the last octave's ridge times gain.
float gpuRidgedMultiFractal3DF(int octaves, float3 position, float offset, float lacunarity, float gain,
                               float amplitude, float power)
{
    float w = pow(lacunarity, -_orvane_noiseExponent(amplitude, lacunarity));
    float3 p = position;
    float sum = 0.0;
    float weight = 1.0;
    float amp = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        float s = _orvane_noisePow(offset - abs(gpuNoise3DF(p)), power);
        s = s * weight;
        sum += s * amp;
        p = p * lacunarity;
        weight = clamp(gain * s, 0.0, 1.0);
        amp = amp * w;
    }
    return sum;
}

// Ridged fractal Brownian motion: octaves of |noise|^power.
float gpuRidgedFBM3DF(int octaves, float3 position, float gain, float lacunarity, float power)
{
    float w = pow(lacunarity, -_orvane_noiseExponent(gain, lacunarity));
    float3 p = position;
    float sum = 0.0;
    float amp = 1.0;
    for (int i = 0; i < octaves; ++i)
    {
        sum += pow(abs(gpuNoise3DF(p)), power) * amp;
        p = p * lacunarity;
        amp = amp * w;
    }
    return sum;
}

// The feature point of a cell (xyz in [0, 1]) and its weight (w), from the random texture.
float4 _orvane_cellFeature(float3 cell)
{
    float u = cell.y * 0.024399765 + cell.x * 0.013603125;
    float v = cell.z * 0.020167969 - cell.x * 0.02907375;
    return _orvane_randomBytes(_orvane_fracUnit(u), _orvane_fracUnit(v)) * 0.003921569;
}

// VISIT(offset) for each neighbour of a 3 x 3 x 3 block, x fastest: offsets -1 to 1. Written out, not looped:
// with its loops, llvmpipe's optimised code generation of a program of several cell noises after fractal noises
// took some ten times as long (seconds each time such a program is first drawn).
#define _ORVANE_CELL_ROW(VISIT, y, z) VISIT(float3(-1.0, y, z)) VISIT(float3(0.0, y, z)) VISIT(float3(1.0, y, z))
#define _ORVANE_CELL_LAYER(VISIT, z) _ORVANE_CELL_ROW(VISIT, -1.0, z) _ORVANE_CELL_ROW(VISIT, 0.0, z) _ORVANE_CELL_ROW(VISIT, 1.0, z)
#define _ORVANE_CELL_BLOCK(VISIT) _ORVANE_CELL_LAYER(VISIT, -1.0) _ORVANE_CELL_LAYER(VISIT, 0.0) _ORVANE_CELL_LAYER(VISIT, 1.0)

// One neighbour's feature point: the nearest squared distance so far (f1) and the second nearest (f2).
void _orvane_cellNearest(float3 cell, float3 f, float3 offset, inout float f1, inout float f2)
{
    float3 e = _orvane_cellFeature(cell + offset).xyz + offset - f;
    float s = dot(e, e);
    f2 = s >= f1 ? min(s, f2) : f1;
    f1 = min(s, f1);
}

// One neighbour's feature point, if its weight reaches the threshold: the nearest squared distance so far.
void _orvane_craterNearest(float3 cell, float3 f, float3 offset, float threshold, inout float m)
{
    float4 r = _orvane_cellFeature(cell + offset);
    float3 d = r.xyz + offset - f;
    m = r.w >= threshold ? min(m, dot(d, d)) : m;
}

// Cell noise: the distance to the second nearest feature point less the distance to the nearest.
float gpuCellNoise3DF_F2(float3 p)
{
    float3 cell = floor(p);
    float3 f = p - cell;
    float f1 = 9999999.0;
    float f2 = 9999999.0;
#define _ORVANE_CELL_VISIT(offset) _orvane_cellNearest(cell, f, offset, f1, f2);
    _ORVANE_CELL_BLOCK(_ORVANE_CELL_VISIT)
#undef _ORVANE_CELL_VISIT
    return sqrt(f2) - sqrt(f1);
}

// Craters around the feature points whose weight reaches the threshold: shape.x is the floor, shape.y the
// bowl's radius, shape.z the bowl's exponent and shape.w the rim's; nothing beyond a cell's distance.
float gpuCellCrater3DF(float3 p, float threshold, float4 shape)
{
    float3 cell = floor(p);
    float3 f = float3(_orvane_fracUnit(p.x), _orvane_fracUnit(p.y), _orvane_fracUnit(p.z));
    float m = 9999999.0;
#define _ORVANE_CRATER_VISIT(offset) _orvane_craterNearest(cell, f, offset, threshold, m);
    _ORVANE_CELL_BLOCK(_ORVANE_CRATER_VISIT)
#undef _ORVANE_CRATER_VISIT
    float t = sqrt(m);
    float q = saturate(pow(saturate((t - shape.y) / (1.0 - shape.y)), shape.w));
    float value = t <= shape.y ? _orvane_noisePow(t / shape.y, shape.z) * (1.0 - shape.x) + shape.x
                               : (t > 1.0 ? 0.0 : 1.0 - (3.0 - 2.0 * q) * q * q);
    return max(min(value, 1.0), -1.0);
}

#endif
