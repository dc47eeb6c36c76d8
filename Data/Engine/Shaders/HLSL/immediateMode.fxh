// Immediate mode: what the vertex stage reads of the vertex record the renderer uploads (one buffer slot,
// 192 bytes a vertex: position, normal, colour, two spare vectors, then eight texture coordinates from
// TEXTURE2 on) and what it hands the pixel stage. Only what the stages use is declared, so that other
// vertices with a position, a colour and TEXTURE2 (the GUI's 44-byte ones) feed it too.

cbuffer ImmediateModeVS : register(b0)
{
    float4x4 matWorldViewProj;
};

struct ImmediateModeVSInput
{
    float3 position : POSITION0;
    float4 color : COLOR0;
    float4 texCoord0 : TEXTURE2;
};

struct ImmediateModePSInput
{
    float4 position : SV_Position;
    float4 color : COLOR0;
    float4 texCoord0 : TEXCOORD0;
};
