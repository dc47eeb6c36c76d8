// The full-screen quad of the light-shaft passes, with the screen position it covers (0..1, y down).

cbuffer VolumetricScatteringVS
{
    float4x4 g_matWVP;
};

struct VolScattVSInput
{
    float3 position : POSITION0;
};

struct VolScattVSOutput
{
    float4 position : SV_Position;
    float2 uv : TEXCOORD0;
};

VolScattVSOutput VSMain(VolScattVSInput input)
{
    VolScattVSOutput output;
    output.position = mul(g_matWVP, float4(input.position, 1.0));
    output.uv = float2(output.position.x, -output.position.y) / output.position.w * 0.5 + 0.5;
    return output;
}
