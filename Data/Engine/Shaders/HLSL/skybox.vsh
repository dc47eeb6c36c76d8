// Sky box: the unit cube around the camera (the world matrix scales it, the view has no translation),
// pushed onto the far plane so everything drawn before stays in front of it. The matrix arrives transposed
// (engine row-vector matrices in HLSL's column-major constant layout), hence mul(matrix, position).

cbuffer SkyboxVS : register(b0)
{
    float4x4 g_matWVP;
    // Reversed depth puts the far plane at 0 instead of 1.
    bool g_isReversed;
};

struct SkyboxVSInput
{
    float3 position : POSITION;
    float4 color : COLOR;
};

struct SkyboxVSOutput
{
    float4 position : SV_Position;
    float3 direction : TEXCOORD0;
    float4 color : COLOR;
};

SkyboxVSOutput VSMain(SkyboxVSInput input)
{
    SkyboxVSOutput output;
    float4 clip = mul(g_matWVP, float4(input.position, 1.0));
    clip.z = g_isReversed ? 0.0 : clip.w;
    output.position = clip;
    output.direction = input.position;
    output.color = input.color;
    return output;
}
