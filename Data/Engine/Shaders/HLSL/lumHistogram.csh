// One thread group per 32x32 tile of the half-size light buffer counts its pixels per bin and writes
// the 16 counts as row (group y x groups across + group x) of the histogram buffer. Pixels beyond the
// gather extent (inclusive) or before the left-top offset are not counted.

#include "hdrCommon.fxh"
#include "lumHistogram.fxh"

cbuffer LumHistogramCS : register(b0)
{
    uint2 g_threadGroupCount;
    uint2 g_leftTopOffset;
    uint2 g_gatherExtent;
    float2 g_histogramParams;
};

Texture2D<float4> tex : register(t0);
RWTexture2D<float4> g_histogramOutput : register(u0);

groupshared uint s_bins[HISTOGRAM_BINS];

[numthreads(32, 32, 1)]
void CSMain(uint3 groupId : SV_GroupID, uint3 threadId : SV_GroupThreadID, uint3 pixel : SV_DispatchThreadID,
            uint index : SV_GroupIndex)
{
    if (index < HISTOGRAM_BINS)
    {
        s_bins[index] = 0;
    }
    GroupMemoryBarrierWithGroupSync();

    uint2 position = pixel.xy + g_leftTopOffset;
    if (all(position <= g_gatherExtent))
    {
        float3 color = tex.Load(int3(position, 0)).rgb;
        uint ignored;
        InterlockedAdd(s_bins[histogramBin(logLuminance(color), g_histogramParams)], 1, ignored);
    }
    GroupMemoryBarrierWithGroupSync();

    if (index < HISTOGRAM_BINS)
    {
        uint row = groupId.y * g_threadGroupCount.x + groupId.x;
        g_histogramOutput[uint2(index, row)] = float4((float)s_bins[index], 0.0, 0.0, 1.0);
    }
}
