// Galaxy disk: the rippled sheet's vertices through world x view x projection; the pixel stage gets the
// point in the galaxy's local frame, the disk coordinates (u, w) and the vertex colour.

cbuffer GalaxyDiskVS : register(b0)
{
    float4x4 g_matWVP;
};

struct GalaxyDiskVSInput
{
    float3 position : POSITION;
    float4 color : COLOR;
    float4 texCoord0 : TEXTURE2;
};

struct GalaxyDiskPSInput
{
    float4 position : SV_Position;
    float3 local : TEXCOORD0;
    float2 disk : TEXCOORD1;
    float4 color : COLOR;
};

GalaxyDiskPSInput VSMain(GalaxyDiskVSInput input)
{
    GalaxyDiskPSInput output;
    output.position = mul(g_matWVP, float4(input.position, 1.0));
    output.local = input.position;
    output.disk = input.texCoord0.xy;
    output.color = input.color;
    return output;
}
