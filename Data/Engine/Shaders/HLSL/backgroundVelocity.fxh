// What the background velocity programs share: the two matrices the pipe binds and the stage records.
#ifndef _ORVANE_BACKGROUND_VELOCITY_FXH
#define _ORVANE_BACKGROUND_VELOCITY_FXH

cbuffer BackgroundVelocityVS
{
    float4x4 matWorldViewProj;
    float4x4 matPrevWorldViewProj;
};

struct BackgroundVelocityVSInput
{
    float3 position : POSITION0;
};

struct BackgroundVelocityPSInput
{
    float4 position : SV_Position;
    float4 current : TEXCOORD0;
    float4 previous : TEXCOORD1;
};

#endif
