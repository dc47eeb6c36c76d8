// The ocean lighting model: a surface of Gaussian slopes with the variance sigmaSq along the tangents
// tx and ty; light, view and normal are given in the surface's object space.
#ifndef _ORVANE_OCEAN_BRDF_FXH
#define _ORVANE_OCEAN_BRDF_FXH

#define _ORVANE_OCEAN_PI 3.14159265358979
#define _ORVANE_OCEAN_EPSILON 1e-4

// The Fresnel reflectance averaged over the slopes seen from the view direction.
float meanFresnel(float3 view, float3 normal, float2 sigmaSq)
{
    float cosV = saturate(dot(view, normal));
    float sigma = sqrt(sigmaSq.x + sigmaSq.y);
    return pow(1.0 - cosV, 5.0 * exp(-2.69 * sigma)) / (1.0 + 22.7 * pow(sigma, 1.5));
}

// The density of the slope that turns the normal into h.
float OceanSlopeDensity(float3 h, float3 tx, float3 ty, float2 sigmaSq)
{
    float3 n = cross(tx, ty);
    float hn = max(dot(h, n), _ORVANE_OCEAN_EPSILON);
    float zx = dot(h, tx) / hn;
    float zy = dot(h, ty) / hn;
    float p = exp(-0.5 * (zx * zx / sigmaSq.x + zy * zy / sigmaSq.y)) / (2.0 * _ORVANE_OCEAN_PI * sqrt(sigmaSq.x * sigmaSq.y));
    // Slope density to the density of half vectors over the hemisphere.
    return p / (hn * hn * hn * hn);
}

float3 OceanSpecularTerm(float ndf, float nDotE, float eDotH)
{
    float fresnel = 0.02 + 0.98 * pow(1.0 - saturate(eDotH), 5.0);
    return float3(fresnel, fresnel, fresnel) * ndf / max(4.0 * nDotE, _ORVANE_OCEAN_EPSILON);
}

// The reflected light, N.L included.
float3 OceanSpecularBRDF(float3 light, float3 view, float3 tx, float3 ty, float2 sigmaSq, float nDotH, float nDotE,
                         float nDotL, float eDotH, float3 halfVec)
{
    return OceanSpecularTerm(OceanSlopeDensity(normalize(halfVec), tx, ty, sigmaSq), nDotE, eDotH) * step(0.0, dot(light, cross(tx, ty)));
}

// As above, handing out the distribution term.
float3 OceanSpecularBRDF_NDF(float3 light, float3 view, float3 tx, float3 ty, float2 sigmaSq, float nDotH, float nDotE,
                             float nDotL, float eDotH, float3 halfVec, out float ndf)
{
    ndf = OceanSlopeDensity(normalize(halfVec), tx, ty, sigmaSq);
    return OceanSpecularTerm(ndf, nDotE, eDotH) * step(0.0, dot(light, cross(tx, ty)));
}

// For an importance-sampled direction whose distribution term is known.
float3 OceanSpecularBRDF_IBL(float3 light, float3 view, float3 tx, float3 ty, float2 sigmaSq, float ndf, float nDotH, float nDotE,
                             float nDotL, float eDotH)
{
    return OceanSpecularTerm(ndf, nDotE, eDotH);
}

// The sky radiance reflected by the slopes, from the sky table around the mean reflection.
float3 meanSkyRadiance(float3 view, float3 normal, float3 tx, float3 ty, float2 sigmaSq, Texture2D skyTable,
                       SamplerState skySampler)
{
    float3 r = reflect(-view, normal);
    float2 uv = r.xy / (1.0 + abs(r.z)) * 0.5 + 0.5;
    float lod = log2(max(sqrt(sigmaSq.x + sigmaSq.y) * 64.0, 1.0));
    return skyTable.SampleLevel(skySampler, uv, lod).rgb;
}

float OceanPDF(float3 halfVec, float nDotH, float eDotH, float3 tx, float3 ty, float2 sigma)
{
    return OceanSlopeDensity(halfVec, tx, ty, sigma * sigma) * nDotH / max(4.0 * eDotH, _ORVANE_OCEAN_EPSILON);
}

// A half vector from the slope distribution (Box-Muller) and the light direction it reflects the eye into.
void SampleOceanSpecular(float3x3 tangentFrame, float3 camDir, float2 sample, float2 sigma, out float3 lightDir,
                         out float3 halfVec, out float eDotH)
{
    float r = sqrt(-2.0 * log(max(1.0 - sample.x, _ORVANE_OCEAN_EPSILON)));
    float phi = 2.0 * _ORVANE_OCEAN_PI * sample.y;
    float2 slope = sigma * r * float2(cos(phi), sin(phi));
    halfVec = normalize(mul(tangentFrame, normalize(float3(-slope.x, -slope.y, 1.0))));
    float d = dot(camDir, halfVec);
    lightDir = normalize(2.0 * d * halfVec - camDir);
    eDotH = abs(d);
}

void OceanNormalDistributionFunction_IBL(float3 light, float3 view, float3 normal, float3 tx, float3 ty, float2 sigmaSq,
                                         out float ndf, out float pdf, float3 halfVec, out float nDotH, out float eDotH)
{
    float3 h = normalize(light + view);
    nDotH = saturate(dot(h, normal));
    eDotH = saturate(dot(view, h));
    ndf = OceanSlopeDensity(h, tx, ty, sigmaSq);
    pdf = ndf * nDotH / max(4.0 * eDotH, _ORVANE_OCEAN_EPSILON);
}

#endif
