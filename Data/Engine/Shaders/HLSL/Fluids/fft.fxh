// One radix-2 butterfly stage of the GPU FFT. The two source textures carry four complex signals (real
// and imaginary parts in xy and zw of each); row p of the lookup texture describes stage p: for output
// position k, the positions of the two inputs divided by the grid size, and the complex weight of the
// second input, so out[k] = in[first] + weight * in[second]. Every read is an exact texel.
#ifndef _ORVANE_FLUIDS_FFT_FXH
#define _ORVANE_FLUIDS_FFT_FXH

#include "postProcess.fxh"

Texture2D g_sourceTex0 : register(t0);
Texture2D g_sourceTex1 : register(t1);
Texture2D g_transformLut : register(t2);

struct FFTOutput
{
    float4 signals01 : SV_Target0;
    float4 signals23 : SV_Target1;
};

float2 fftComplexMul(float2 a, float2 b)
{
    return float2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x);
}

float4 fftWeighted(float2 weight, float4 pair)
{
    return float4(fftComplexMul(weight, pair.xy), fftComplexMul(weight, pair.zw));
}

// passIndex is the stage as a normalised row of the lookup texture; rows run along x when horizontal,
// along y otherwise.
FFTOutput fftButterfly(float2 position, float passIndex, bool horizontal)
{
    uint lutWidth, lutHeight;
    g_transformLut.GetDimensions(lutWidth, lutHeight);
    int2 pixel = int2(position);
    int row = int(passIndex * float(lutHeight - 1) + 0.5);
    float4 entry = g_transformLut.Load(int3(horizontal ? pixel.x : pixel.y, row, 0));
    int first = int(entry.x * float(lutWidth) + 0.5);
    int second = int(entry.y * float(lutWidth) + 0.5);
    int3 a = horizontal ? int3(first, pixel.y, 0) : int3(pixel.x, first, 0);
    int3 b = horizontal ? int3(second, pixel.y, 0) : int3(pixel.x, second, 0);

    FFTOutput output;
    output.signals01 = g_sourceTex0.Load(a) + fftWeighted(entry.zw, g_sourceTex0.Load(b));
    output.signals23 = g_sourceTex1.Load(a) + fftWeighted(entry.zw, g_sourceTex1.Load(b));
    return output;
}

#endif
