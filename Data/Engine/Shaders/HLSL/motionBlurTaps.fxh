// Motion blur along the velocity texture: encoded velocity in texture coordinates per frame, scaled by the
// measured frame rate over the target one, limited to 32 texels each way; eight taps centred on the pixel.
// A pixel whose outermost taps lie within 1/64 of a texel of it (most of a frame at a low frame rate, whose
// velocity scale is small) reads its own texel once instead: the eight bilinear taps would differ from it by
// at most 1/64 of its contrast with its neighbours along each axis. The taps are a loop rather than unrolled,
// so that a software rasteriser leaves it after one tap where a whole block of pixels is still.
// The motion-blur pass draws it into a target of its own; the HDR composite reads the same taps itself.

#include "Deferred/DeferredPacking.fxh"

// The velocity of an encoded texel, scaled and limited, in texture coordinates.
float2 motionBlurVelocity(float2 encodedVelocity, float velocityScale, float2 texelSize)
{
    float2 velocity = DecodeVelocity(encodedVelocity) * velocityScale;
    return clamp(velocity, -32.0 * texelSize, 32.0 * texelSize);
}

// Whether the pixel's outermost tap, 7/16 of the velocity away, lies within 1/64 of a texel of it.
bool motionBlurStill(float2 velocity, float2 texelSize)
{
    return all(abs(velocity) * (7.0 / 16.0) < texelSize * (1.0 / 64.0));
}

// The sum of the scene's taps along the velocity around uv: one tap (t = 0) reads the pixel itself. A loop
// rather than unrolled taps, which a software rasteriser leaves at once where a whole block of pixels is still.
float4 motionBlurTapSum(Texture2D scene, SamplerState sceneSampler, float2 uv, float2 velocity, int taps)
{
    float4 sum = 0.0;
    [loop] for (int i = 0; i < taps; ++i)
    {
        float t = (i + 0.5) / taps - 0.5;
        sum += scene.SampleLevel(sceneSampler, uv + velocity * t, 0.0);
    }
    return sum;
}

// What a composite reads of the scene at its pixel: the blurred taps when it takes the motion blur's place, else
// the pixel's own texel (the scene has the target's size), read exactly, as it is where the pixel is still. The
// velocity, which the composite reads only where it has the scene's size, too. A branch would cost a software
// rasteriser its taps in every pixel; the loop of no taps costs a still block nothing.
float3 sceneOrMotionBlurred(Texture2D scene, SamplerState sceneSampler, Texture2D velocityTexture, float2 uv,
                            int3 texel, bool blurred, float velocityScale, float2 texelSize)
{
    int taps = 0;
    float2 velocity = float2(0.0, 0.0);
    if (blurred)
    {
        velocity = motionBlurVelocity(velocityTexture.Load(texel).xy, velocityScale, texelSize);
        taps = motionBlurStill(velocity, texelSize) ? 0 : 8;
    }
    float4 sum = motionBlurTapSum(scene, sceneSampler, uv, velocity, taps);
    return taps == 0 ? scene.Load(texel).rgb : sum.rgb / taps;
}
