// Occlusion of an infinite light by bodies between it and the surface: spheres (planets, moons) and
// rings, each seen from the surface position along the light direction.

#ifndef ORVANE_LIGHT_OCCLUDERS
#define ORVANE_LIGHT_OCCLUDERS

// 1 when the ray from the position towards the light misses the sphere, falling to 0 within a soft
// edge inside its radius.
float sphereLightOcclusion(float3 position, float3 lightDir, float3 centre, float radius)
{
    float3 toCentre = centre - position;
    float along = dot(toCentre, lightDir);
    if (along <= 0.0 || radius <= 0.0)
    {
        return 1.0;
    }
    float missDistance = length(toCentre - lightDir * along);
    return smoothstep(radius * 0.98, radius * 1.02, missDistance);
}

// Where the ray towards the light crosses the ring's plane between the inner and outer radius, the
// ring texture's alpha (sampled across the ring's width) blocks the light.
float ringLightOcclusion(float3 position, float3 lightDir, float3 normal, float3 centre, float innerRadius, float outerRadius,
                         Texture2D ringTexture, SamplerState ringSampler)
{
    float facing = dot(lightDir, normal);
    if (abs(facing) < 1e-6 || outerRadius <= innerRadius)
    {
        return 1.0;
    }
    float t = dot(centre - position, normal) / facing;
    if (t <= 0.0)
    {
        return 1.0;
    }
    float ringDistance = length(position + lightDir * t - centre);
    if (ringDistance < innerRadius || ringDistance > outerRadius)
    {
        return 1.0;
    }
    float across = (ringDistance - innerRadius) / (outerRadius - innerRadius);
    return 1.0 - ringTexture.SampleLevel(ringSampler, float2(across, 0.5), 0).a;
}

#endif
