// Every deferred light pass: full-screen quads (the renderer hands their corners in clip space with an
// identity transform) and light volumes, both through the world-view-projection matrix.

cbuffer DeferredLightVS
{
    float4x4 g_matWVP;
};

struct DeferredLightVSInput
{
    float3 position : POSITION0;
};

struct DeferredLightVSOutput
{
    float4 position : SV_Position;
};

DeferredLightVSOutput VSMain(DeferredLightVSInput input)
{
    DeferredLightVSOutput output;
    output.position = mul(g_matWVP, float4(input.position, 1.0));
    return output;
}
