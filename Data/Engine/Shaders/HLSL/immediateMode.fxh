// Immediate mode: the vertex record the renderer uploads (one buffer slot, 192 bytes a vertex) and what
// the vertex stage hands the pixel stage. The two spare vectors are always 0.

cbuffer ImmediateModeVS : register(b0)
{
    float4x4 matWorldViewProj;
};

struct ImmediateModeVSInput
{
    float3 position : POSITION0;
    float3 normal : NORMAL0;
    float4 color : COLOR0;
    float3 spare0 : TEXTURE0;
    float3 spare1 : TEXTURE1;
    float4 texCoord0 : TEXTURE2;
    float4 texCoord1 : TEXTURE3;
    float4 texCoord2 : TEXTURE4;
    float4 texCoord3 : TEXTURE5;
    float4 texCoord4 : TEXTURE6;
    float4 texCoord5 : TEXTURE7;
    float4 texCoord6 : TEXTURE8;
    float4 texCoord7 : TEXTURE9;
};

struct ImmediateModePSInput
{
    float4 position : SV_Position;
    float4 color : COLOR0;
    float4 texCoord0 : TEXCOORD0;
};
