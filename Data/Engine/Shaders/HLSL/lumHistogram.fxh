// The luminance histogram: 16 bins over log2 luminance mapped onto 0..1 by (scale, bias).

#define HISTOGRAM_BINS 16

uint histogramBin(float logLum, float2 histogramParams)
{
    float t = saturate(logLum * histogramParams.x + histogramParams.y);
    return min((uint)(t * HISTOGRAM_BINS), HISTOGRAM_BINS - 1);
}

// The log2 luminance at the centre of a bin.
float histogramBinLogLuminance(float bin, float2 histogramParams)
{
    return ((bin + 0.5) / HISTOGRAM_BINS - histogramParams.y) / histogramParams.x;
}
