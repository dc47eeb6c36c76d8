// Helpers of the lighting code of generated material shaders.
#ifndef _ORVANE_LIGHTING_HELPERS_FXH
#define _ORVANE_LIGHTING_HELPERS_FXH

#include "lightingConstants.fxh"
#include "lightingBRDF.fxh"

// Rec. 709 luminance of a linear colour.
float Luminance(float3 color)
{
    return dot(color, float3(0.2126, 0.7152, 0.0722));
}

#endif
