// The lighting models of generated material shaders: Fresnel terms, the Disney diffuse term, the
// generalised Trowbridge-Reitz (GTR, gamma 2) specular lobe, Lambert, and the importance sampling of
// both lobes. Specular powers map to a GTR roughness alpha = sqrt(2 / (p + 2)).
#ifndef _ORVANE_LIGHTING_BRDF_FXH
#define _ORVANE_LIGHTING_BRDF_FXH

#include "lightingConstants.fxh"

#define _ORVANE_BRDF_EPSILON 1e-4

float GTRAlpha(float specPower)
{
    return sqrt(2.0 / (max(specPower, 0.0) + 2.0));
}

// Schlick's approximation for the reflectance at normal incidence f0.
float3 FresnelSchlick(float3 f0, float cosTheta)
{
    float f = pow(1.0 - saturate(cosTheta), 5.0);
    return f0 + (1.0 - f0) * f;
}

// The cosine of the transmitted ray by Snell's law; 0 under total internal reflection.
float3 Snell(float cosIncident, float3 outerIndex, float3 innerIndex)
{
    float3 sinT = outerIndex / max(innerIndex, _ORVANE_BRDF_EPSILON) * sqrt(saturate(1.0 - cosIncident * cosIncident));
    return sqrt(saturate(1.0 - sinT * sinT));
}

// Unpolarised Fresnel reflectance of a dielectric boundary.
float3 FresnelDielectric(float3 cosIncident, float3 cosTransmitted, float3 outerIndex, float3 innerIndex)
{
    float3 rs = (outerIndex * cosIncident - innerIndex * cosTransmitted) / max(outerIndex * cosIncident + innerIndex * cosTransmitted, _ORVANE_BRDF_EPSILON);
    float3 rp = (outerIndex * cosTransmitted - innerIndex * cosIncident) / max(outerIndex * cosTransmitted + innerIndex * cosIncident, _ORVANE_BRDF_EPSILON);
    float3 r = 0.5 * (rs * rs + rp * rp);
    // Total internal reflection.
    return (cosTransmitted <= 0.0) ? float3(1.0, 1.0, 1.0) : saturate(r);
}

// Fresnel reflectance of a conductor with complex index eta + i k.
float3 FresnelConductor(float cosIncident, float3 eta, float3 k)
{
    float c = saturate(cosIncident);
    float c2 = c * c;
    float3 t = eta * eta + k * k;
    float3 rs = (t - 2.0 * eta * c + c2) / (t + 2.0 * eta * c + c2);
    float3 rp = (t * c2 - 2.0 * eta * c + 1.0) / (t * c2 + 2.0 * eta * c + 1.0);
    return saturate(0.5 * (rs + rp));
}

// The Disney diffuse term with its retro-reflection at grazing angles.
float3 DisneyDiffuse(float3 albedo, float specPower, float nDotL, float nDotE, float eDotH)
{
    float roughness = GTRAlpha(specPower);
    float fd90 = 0.5 + 2.0 * eDotH * eDotH * roughness;
    float lightScatter = 1.0 + (fd90 - 1.0) * pow(1.0 - saturate(nDotL), 5.0);
    float viewScatter = 1.0 + (fd90 - 1.0) * pow(1.0 - saturate(nDotE), 5.0);
    return albedo / _ORVANE_PI * lightScatter * viewScatter;
}

float3 LambertDiffuse(float3 albedo)
{
    return albedo / _ORVANE_PI;
}

float LambertPDF(float nDotL)
{
    return saturate(nDotL) / _ORVANE_PI;
}

float GTRDistribution(float alpha, float nDotH)
{
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    return a2 / max(_ORVANE_PI * d * d, _ORVANE_BRDF_EPSILON);
}

// Smith's masking-shadowing for the GTR lobe, both directions.
float GTRGeometry(float alpha, float nDotE, float nDotL)
{
    float a2 = alpha * alpha;
    float ge = 2.0 * nDotE / max(nDotE + sqrt(a2 + (1.0 - a2) * nDotE * nDotE), _ORVANE_BRDF_EPSILON);
    float gl = 2.0 * nDotL / max(nDotL + sqrt(a2 + (1.0 - a2) * nDotL * nDotL), _ORVANE_BRDF_EPSILON);
    return ge * gl;
}

float3 GTRSpecularTerm(float alpha, float ndf, float nDotE, float nDotL, float3 fresnel)
{
    return fresnel * ndf * GTRGeometry(alpha, nDotE, nDotL) / max(4.0 * nDotE * nDotL, _ORVANE_BRDF_EPSILON);
}

float3 GTRSpecular(float specPower, float nDotH, float nDotE, float nDotL, float3 fresnel)
{
    float alpha = GTRAlpha(specPower);
    return GTRSpecularTerm(alpha, GTRDistribution(alpha, nDotH), nDotE, nDotL, fresnel);
}

// As above, handing out the distribution term for the density of the light direction.
float3 GTRSpecular(float specPower, float nDotH, float nDotE, float nDotL, float3 fresnel, out float ndf)
{
    float alpha = GTRAlpha(specPower);
    ndf = GTRDistribution(alpha, nDotH);
    return GTRSpecularTerm(alpha, ndf, nDotE, nDotL, fresnel);
}

// For an importance-sampled direction whose distribution term is known.
float3 GTRSpecularIBL(float specPower, float nDotE, float nDotL, float3 fresnel, float ndf)
{
    return GTRSpecularTerm(GTRAlpha(specPower), ndf, nDotE, nDotL, fresnel);
}

// The density of a light direction reflected about a half vector drawn from the distribution.
float SpecularPDF(float ndf, float nDotH, float eDotH)
{
    return ndf * nDotH / max(4.0 * eDotH, _ORVANE_BRDF_EPSILON);
}

float DiffuseSpecBlendPDF(float nDotL, float specularPDF)
{
    return (LambertPDF(nDotL) + specularPDF) * 0.5;
}

void GTRNormalDistributionFunction(float specPower, float nDotH, float eDotH, out float ndf, out float pdf)
{
    ndf = GTRDistribution(GTRAlpha(specPower), nDotH);
    pdf = SpecularPDF(ndf, nDotH, eDotH);
}

// A cosine-weighted direction about the frame's third axis.
void LambertSample(float3x3 tangentFrame, float3 normal, float u, float v, out float3 lightDir, out float nDotL)
{
    float r = sqrt(saturate(u));
    float phi = 2.0 * _ORVANE_PI * v;
    float3 local = float3(r * cos(phi), r * sin(phi), sqrt(saturate(1.0 - u)));
    lightDir = normalize(mul(tangentFrame, local));
    nDotL = saturate(dot(normal, lightDir));
}

// A half vector from the GTR distribution and the light direction it reflects the eye into.
void SampleGTR(float3x3 tangentFrame, float3 camDir, float2 sample, float specPower, float3 normal, out float3 lightDir,
               out float3 halfVec, out float eDotH)
{
    float alpha = GTRAlpha(specPower);
    float a2 = alpha * alpha;
    float cosTheta = sqrt(saturate((1.0 - sample.x) / (1.0 + (a2 - 1.0) * sample.x)));
    float sinTheta = sqrt(saturate(1.0 - cosTheta * cosTheta));
    float phi = 2.0 * _ORVANE_PI * sample.y;
    halfVec = normalize(mul(tangentFrame, float3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta)));
    if (dot(halfVec, normal) < 0.0)
    {
        halfVec = -halfVec;
    }
    float d = dot(camDir, halfVec);
    lightDir = normalize(2.0 * d * halfVec - camDir);
    eDotH = abs(d);
}

// Metallic blend: a metal has no diffuse term and reflects in its albedo's colour; the diffuse
// colour is scaled by the material's diffuse scale.
void CalculateDiffuseSpecBlendProps(float4 albedo, float3 specular, float metallic, float diffuseScale, out float4 diffuse,
                                    out float3 specularColor)
{
    diffuse = float4(albedo.rgb * (1.0 - metallic) * diffuseScale, albedo.a);
    specularColor = lerp(specular * _ORVANE_MAX_SCHLICK_DIEL_IOR, albedo.rgb, metallic);
}

#endif
