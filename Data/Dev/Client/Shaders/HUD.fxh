// The HUD's programs: what the vertex stage reads of an immediate-mode vertex (position, colour, first texture
// coordinate at TEXTURE2) and hands the pixel stage. The HUD buffer is 8-bit sRGB: the pixel stages write the
// colour (times the texel) as it is. "g_hdrColor" is the HUD's emissive factor, set on every technique; it
// brightens the HUD where it is drawn into a high-dynamic-range target, never here, where it would saturate.

cbuffer HUDVS : register(b0)
{
    float4x4 matWorldViewProj;
};

cbuffer HUDPS : register(b1)
{
    float4 g_hdrColor;
};

struct HUDVSInput
{
    float3 position : POSITION0;
    float4 color : COLOR0;
    float4 texCoord0 : TEXTURE2;
};

struct HUDPSInput
{
    float4 position : SV_Position;
    float4 color : COLOR0;
    float4 texCoord0 : TEXCOORD0;
};

// The colour as the HUD buffer takes it; a negative emissive factor (never set) would drop the pixel.
float4 hudOutput(float4 color)
{
    if (g_hdrColor.w < 0.0)
    {
        discard;
    }
    return color;
}
