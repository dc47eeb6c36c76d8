// Nine taps along one axis, read as five: the centre and each pair of neighbouring taps on either side at the
// point between their texels that weighs them as the pair does, with the source filtered linearly. The offsets
// and weights the blur writes per pass.

#include "postProcess.fxh"

cbuffer GaussianPS : register(b0)
{
    float2 g_bloomOffsets[5];
    float g_bloomWeights[5];
};

float4 gaussianTapsOf(Texture2D source, SamplerState sourceSampler, float2 uv)
{
    float4 sum = 0.0;
    [unroll] for (int i = 0; i < 5; ++i)
    {
        sum += source.Sample(sourceSampler, uv + g_bloomOffsets[i]) * g_bloomWeights[i];
    }
    return sum;
}

#ifndef GAUSSIAN_OWN_SOURCE
Texture2D tex : register(t0);
SamplerState texSampler : register(s0);

float4 gaussianTaps(float2 uv)
{
    return gaussianTapsOf(tex, texSampler, uv);
}
#endif
