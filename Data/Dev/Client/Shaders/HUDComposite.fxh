// The HUD laid over the world: the HUD buffer (unit 0) and its glow at the first texture coordinate, with a faint
// moving grain of the tiling noise (unit 2), one noise texel per HUD pixel. g_params: x, y the HUD buffer's width
// and height in pixels, z the HUD's clock in seconds. The output is premultiplied: transparent HUD pixels leave
// the picture below as it is.

#include "HUD.fxh"

Texture2D g_hud : register(t0);
Texture2D g_noise : register(t2);
SamplerState g_hudSampler : register(s0);
SamplerState g_noiseSampler : register(s2);

cbuffer HUDComposite : register(b2)
{
    float4 g_params;
};

static const float C_GRAIN_STRENGTH = 0.02;
static const float C_NOISE_SIZE = 256.0;

float4 hudComposite(float2 uv, float4 glow)
{
    const float4 hud = g_hud.Sample(g_hudSampler, uv);
    const float2 grainUV = uv * g_params.xy / C_NOISE_SIZE + frac(g_params.z * float2(0.37, 0.61));
    const float grain = 1.0 + (g_noise.Sample(g_noiseSampler, grainUV).r - 0.5) * C_GRAIN_STRENGTH;
    return hudOutput(float4(hud.rgb * grain + glow.rgb, saturate(hud.a + glow.a)));
}
