// Cheap noise for generated material shaders that need no lookup textures.
#ifndef _ORVANE_NOISE_HELPERS_FXH
#define _ORVANE_NOISE_HELPERS_FXH

// Value noise in [0, 1] from an arithmetic hash of the lattice points.
float _orvane_fastHash(float3 p)
{
    p = frac(p * 0.3183099 + 0.1);
    p *= 17.0;
    return frac(p.x * p.y * p.z * (p.x + p.y + p.z));
}

float computeFastNoise3D(float3 p)
{
    float3 cell = floor(p);
    float3 f = p - cell;
    f = f * f * (3.0 - 2.0 * f);
    return lerp(lerp(lerp(_orvane_fastHash(cell + float3(0, 0, 0)), _orvane_fastHash(cell + float3(1, 0, 0)), f.x),
                     lerp(_orvane_fastHash(cell + float3(0, 1, 0)), _orvane_fastHash(cell + float3(1, 1, 0)), f.x), f.y),
                lerp(lerp(_orvane_fastHash(cell + float3(0, 0, 1)), _orvane_fastHash(cell + float3(1, 0, 1)), f.x),
                     lerp(_orvane_fastHash(cell + float3(0, 1, 1)), _orvane_fastHash(cell + float3(1, 1, 1)), f.x), f.y),
                f.z);
}

#endif
