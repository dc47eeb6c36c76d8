// Galaxy halo box and sun-glow box: the corners through world x view x projection (the engine's row-vector
// matrix arrives transposed, hence mul(matrix, position)). The pixel stage gets the corner as given: a point
// of the galaxy's local frame for the halo, a direction around the camera for the sun glow.

cbuffer GalaxyVolumeVS : register(b0)
{
    float4x4 g_matWVP;
};

struct GalaxyVolumeVSInput
{
    float3 position : POSITION;
};

struct GalaxyVolumePSInput
{
    float4 position : SV_Position;
    float3 local : TEXCOORD0;
};

GalaxyVolumePSInput VSMain(GalaxyVolumeVSInput input)
{
    GalaxyVolumePSInput output;
    output.position = mul(g_matWVP, float4(input.position, 1.0));
    output.local = input.position;
    return output;
}
