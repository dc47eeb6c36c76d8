// Stars of the galaxy as points: the vertex stage places each star, measures it from the observer
// (g_camPos, in the galaxy's frame like the positions) and gives it the light that reaches the observer:
// brightness over the squared distance, faded out towards the range of the level that made the star (so
// stars of a finer level do not pop in when a node splits) and towards the drawn box (g_maxRange.x).
// Stars fainter than g_maxRange.y are dropped by the geometry stage.

cbuffer AntiAliasedStarsVS : register(b0)
{
    float4x4 g_matWVP;
    float3 g_camPos;
    float3 g_color;
    float3 g_maxRange;
};

// The brightness over the squared distance in the scene's light: the scene is exposed for sunlit surfaces, and at
// its darkest exposure a star at the cut (g_maxRange.y) is a faint point, the nearest bright stars white ones.
// CGalaxyStarfieldPipe::LightScale says the same.
static const float LightScale = 1000.0;

struct StarVSInput
{
    float3 position : POSITION;
    float4 color : COLOR0;
    // Level range, brightness.
    float4 params : TEXTURE0;
};

struct StarGSInput
{
    float4 position : SV_Position;
    float4 color : COLOR0;
};

StarGSInput VSMain(StarVSInput input)
{
    float distance = length(input.position - g_camPos);
    float fade = saturate(1.0 - distance / input.params.x) * saturate(1.0 - distance / g_maxRange.x);
    float light = input.params.y / max(distance * distance, 1e-4) * fade;
    StarGSInput output;
    output.position = mul(g_matWVP, float4(input.position, 1.0));
    output.color = float4(input.color.rgb * g_color * (light * LightScale), light >= g_maxRange.y ? 1.0 : 0.0);
    return output;
}
