// Functions the planet ocean materials call. The ground heightmap texel holds the packed patch normal in
// xy and the unit altitude (a fraction of the elevation range) as z + w / 255. The spectrum arrays hold
// one wave spectrum per slice: displacement (x offset, height, z offset) and unit normals with y up.
#ifndef _ORVANE_FLUID_HELPERS_FXH
#define _ORVANE_FLUID_HELPERS_FXH

float fluidGroundAltitude(Texture2D terrainHeightMap, SamplerState terrainHeightMap_sampler, float2 uvDep)
{
    float4 h = terrainHeightMap.SampleLevel(terrainHeightMap_sampler, uvDep, 0);
    return h.z + h.w / 255.0;
}

// Deep colour far below the sea, shallow colour near the shore: the ground's altitude times depthScale.x
// reaches 1 a little below the sea level, and the power sharpens the shore band.
float3 fluidScatteringColor(float4 deepColor, float4 shallowColor, float2 uvDep, float4 depthScale, float sharpness,
                            Texture2D terrainHeightMap, SamplerState terrainHeightMap_sampler)
{
    float altitude = fluidGroundAltitude(terrainHeightMap, terrainHeightMap_sampler, uvDep);
    float shore = pow(saturate(altitude * depthScale.x), sharpness);
    return lerp(deepColor.xyz, shallowColor.xyz, shore);
}

// Foam along the shore and on the wave crests, broken up by the foam texture. params: x scales the altitude
// to 1 at the sea level, y is where the shore band starts (0..1), z the tiling of the foam texture, w the
// crest height that makes full foam.
float3 generateFoam(float2 uv, float2 uvDep, float4 params, Texture2D foamTex, SamplerState foamTex_sampler,
                    Texture2D terrainHeightMap, SamplerState terrainHeightMap_sampler, Texture2DArray spectrumDispTex,
                    SamplerState spectrumDispTex_sampler)
{
    float altitude = fluidGroundAltitude(terrainHeightMap, terrainHeightMap_sampler, uvDep);
    float shore = saturate(altitude * params.x);
    float shoreFoam = saturate((shore - params.y) / max(1.0 - params.y, 1e-4));
    float crest = spectrumDispTex.SampleLevel(spectrumDispTex_sampler, float3(uv, 2.0), 0).y;
    float crestFoam = params.w > 0.0 ? saturate(crest / params.w) : 0.0;
    float pattern = foamTex.SampleLevel(foamTex_sampler, uv * params.z, 0).x;
    float foam = saturate(max(shoreFoam, crestFoam) * pattern);
    return float3(foam, foam, foam);
}

// The summed displacement of the three spectra, each at its own scale of the surface coordinates.
float3 sampleSpectrumArrayVS(float2 uv0, float2 uv1, float2 uv2, Texture2DArray spectrumDispTex,
                             SamplerState spectrumDispTex_sampler)
{
    return spectrumDispTex.SampleLevel(spectrumDispTex_sampler, float3(uv0, 0.0), 0).xyz +
           spectrumDispTex.SampleLevel(spectrumDispTex_sampler, float3(uv1, 1.0), 0).xyz +
           spectrumDispTex.SampleLevel(spectrumDispTex_sampler, float3(uv2, 2.0), 0).xyz;
}

// The tangent-space normal (z up) of the three spectra, with fine ripples from the noise spectrum.
float3 sampleSpectrumArrayPS(float2 uv0, float2 uv1, float2 uv2, Texture2DArray spectrumNMapTex,
                             SamplerState spectrumNMapTex_sampler, Texture2D fractalNoiseTex,
                             SamplerState fractalNoiseTex_sampler)
{
    float3 n = spectrumNMapTex.SampleLevel(spectrumNMapTex_sampler, float3(uv0, 0.0), 0).xyz +
               spectrumNMapTex.SampleLevel(spectrumNMapTex_sampler, float3(uv1, 1.0), 0).xyz +
               spectrumNMapTex.SampleLevel(spectrumNMapTex_sampler, float3(uv2, 2.0), 0).xyz;
    // The noise spectrum's normals, also y up.
    float3 ripple = fractalNoiseTex.SampleLevel(fractalNoiseTex_sampler, uv2 * 4.0, 0).xyz;
    n.xz += ripple.xz * 0.25;
    // The spectra's y is the surface normal, x and z its tangents.
    float3 t = float3(n.x, n.z, n.y);
    float len = length(t);
    return len > 1e-6 ? t / len : float3(0.0, 0.0, 1.0);
}

#endif
