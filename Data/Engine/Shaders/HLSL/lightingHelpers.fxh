// Helpers of the lighting code of generated material shaders.
#ifndef _ORVANE_LIGHTING_HELPERS_FXH
#define _ORVANE_LIGHTING_HELPERS_FXH

#include "lightingConstants.fxh"

// Schlick's approximation of the Fresnel reflectance for the reflectance at normal incidence f0.
float3 FresnelSchlick(float3 f0, float cosTheta)
{
    float f = pow(1.0 - saturate(cosTheta), 5.0);
    return f0 + (1.0 - f0) * f;
}

// Rec. 709 luminance of a linear colour.
float Luminance(float3 color)
{
    return dot(color, float3(0.2126, 0.7152, 0.0722));
}

#endif
