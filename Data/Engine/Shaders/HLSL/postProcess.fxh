// Full-screen passes: what the pass-through vertex stage hands every post-processing pixel stage.

struct PostProcessPSInput
{
    float4 position : SV_Position;
    float4 color : COLOR0;
    float4 texCoord0 : TEXCOORD0;
};

// Rec. 709 luminance of linear RGB.
float postLuminance(float3 color)
{
    return dot(color, float3(0.2126, 0.7152, 0.0722));
}
