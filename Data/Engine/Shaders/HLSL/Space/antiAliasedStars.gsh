// Each visible star becomes a screen-aligned square of g_screenSize.zw (clip units, x and y), never
// smaller than three pixels across, so that a star between pixel centres still lights its neighbours.

cbuffer AntiAliasedStarsGS : register(b0)
{
    float4 g_screenSize;
};

struct StarGSInput
{
    float4 position : SV_Position;
    float4 color : COLOR0;
};

struct StarPSInput
{
    float4 position : SV_Position;
    float4 color : COLOR0;
    float2 corner : TEXCOORD0;
};

[maxvertexcount(4)]
void GSMain(point StarGSInput input[1], inout TriangleStream<StarPSInput> stream)
{
    StarGSInput star = input[0];
    // Behind the observer or too faint.
    if (star.position.w <= 0.0 || star.color.a < 0.5)
    {
        return;
    }
    float2 halfSize = max(g_screenSize.zw, 3.0 / max(g_screenSize.xy, 1.0)) * star.position.w;
    const float2 corners[4] = {float2(-1, -1), float2(-1, 1), float2(1, -1), float2(1, 1)};
    for (int i = 0; i < 4; ++i)
    {
        StarPSInput output;
        output.position = star.position + float4(corners[i] * halfSize, 0.0, 0.0);
        output.color = star.color;
        output.corner = corners[i];
        stream.Append(output);
    }
}
