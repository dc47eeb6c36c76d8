// Atmospheric scattering through a planet's atmosphere, read from precomputed tables.
// Positions are in planet space (the planet's centre at the origin).
// radius: x ground radius, y atmosphere top radius.
// Scale heights: Rayleigh and Mie; g: Mie phase asymmetry.
// The in-scattering table holds Rayleigh light in rgb and the Mie red channel in a; res is its
// resolution (NU, MU_S, MU, R) as the table pipe builds it.

#ifndef ORVANE_RENDER_SCATTERING
#define ORVANE_RENDER_SCATTERING

struct TOrvaneScatterParams
{
    float3 position;
    float3 origin;
    float3 viewDir;
    float3 lightDir;
    // Distance from the planet centre to the origin, clamped into the atmosphere.
    float r;
    // Cosines of the view ray and the light with the vertical, and of the view ray with the light.
    float mu;
    float muS;
    float nu;
    float dist;
};

struct TOrvaneScatterResult
{
    float3 inscatt;
    float3 extinction;
};

static const float ORVANE_SCATTER_PI = 3.14159265;

// Where a view ray from the origin starts in the air: the origin itself inside the atmosphere; from outside,
// the point where the ray enters it. False when the ray passes the atmosphere by.
bool _orvaneScatterStart(float3 origin, float3 viewDir, float4 radius, out float3 start)
{
    float top = max(radius.y, radius.x + 1e-3);
    float c = dot(origin, origin) - top * top;
    start = origin;
    if (c <= 0.0)
    {
        return true;
    }
    float b = dot(origin, viewDir);
    float d = b * b - c;
    if (b >= 0.0 || d < 0.0)
    {
        return false;
    }
    start = origin + viewDir * (-b - sqrt(d));
    return true;
}

// r and mu of a view ray where it starts in the air (start). A ray that passes by reads as one looking straight up
// from the top, through no air: a camera outside sees light only from the rays that cross the atmosphere.
void _orvaneScatterRay(inout TOrvaneScatterParams p, float4 radius, out float3 start)
{
    bool enters = _orvaneScatterStart(p.origin, p.viewDir, radius, start);
    float startLength = max(length(start), 1e-6);
    p.r = clamp(startLength, radius.x, max(radius.y, radius.x + 1e-3));
    p.mu = enters ? dot(start, p.viewDir) / startLength : 1.0;
}

TOrvaneScatterParams _orvaneScatterBase(float3 position, float3 origin, float4 radius, out float3 start)
{
    TOrvaneScatterParams p;
    p.position = position;
    p.origin = origin;
    float3 ray = position - origin;
    p.dist = length(ray);
    p.viewDir = p.dist > 0.0 ? ray / p.dist : float3(0, 0, 1);
    _orvaneScatterRay(p, radius, start);
    p.lightDir = float3(0, 0, 0);
    p.muS = 0.0;
    p.nu = 0.0;
    return p;
}

TOrvaneScatterParams generateExtinctionParameters(float3 position, float3 origin, float4 radius)
{
    float3 start;
    return _orvaneScatterBase(position, origin, radius, start);
}

TOrvaneScatterParams generateInscatteringParameters(float3 position, float3 origin, float4 radius, float3 lightDir)
{
    float3 start;
    TOrvaneScatterParams p = _orvaneScatterBase(position, origin, radius, start);
    p.lightDir = lightDir;
    p.muS = dot(normalize(start + float3(0, 0, 1e-6)), lightDir);
    p.nu = dot(p.viewDir, lightDir);
    return p;
}

// Altitude above the ground, normalised to the atmosphere's thickness.
float _orvaneScatterAltitude(float r, float4 radius)
{
    return saturate((r - radius.x) / max(radius.y - radius.x, 1e-3));
}

float3 _orvaneOpticalDepth(TOrvaneScatterParams p, float4 radius, float3 betaR, float3 betaMEx, float heightR, float heightM)
{
    float3 middle = (p.position + p.origin) * 0.5;
    float h = max(length(middle) - radius.x, 0.0);
    float densityR = exp(-h / max(heightR, 1e-4));
    float densityM = exp(-h / max(heightM, 1e-4));
    return p.dist * (betaR * densityR + betaMEx * densityM);
}

float4 extinction(TOrvaneScatterParams p, float4 radius, float3 betaR, float3 betaMEx, float heightR, float heightM)
{
    return float4(exp(-_orvaneOpticalDepth(p, radius, betaR, betaMEx, heightR, heightM)), 1.0);
}

float _orvanePhaseRayleigh(float nu)
{
    return 3.0 / (16.0 * ORVANE_SCATTER_PI) * (1.0 + nu * nu);
}

float _orvanePhaseMie(float nu, float g)
{
    float g2 = g * g;
    // x^1.5 as x sqrt(x): a power is an exponential of a logarithm, several times the work.
    float x = max(1.0 + g2 - 2.0 * g * nu, 1e-4);
    return 1.5 / (4.0 * ORVANE_SCATTER_PI) * (1.0 - g2) * (1.0 + nu * nu) / ((2.0 + g2) * (x * sqrt(x)));
}

// The tables' parametrisation. Transmittance: u from the view cosine, v = sqrt of the normalised altitude.
float2 orvaneTransmittanceUV(float r, float mu, float groundRadius, float topRadius)
{
    float uR = sqrt(max(r - groundRadius, 0.0) / (topRadius - groundRadius));
    float uMu = atan((mu + 0.15) / (1.0 + 0.15) * tan(1.5)) / 1.5;
    return float2(uMu, uR);
}

// The 4D in-scattering (r, mu, mu_s, nu) from its volume of (MU_S x NU) x MU x R texels, res = (NU, MU_S,
// MU, R): rays towards the ground in the lower half of the rows, towards the sky in the upper half, nu
// interpolated between its two neighbouring blocks. First where an (r, mu, mu_s) falls in the volume: (u of mu_s
// within a nu block, v, w).
float3 orvaneInscatterCoordinates(float r, float mu, float muS, float groundRadius, float topRadius, float4 res)
{
    float H = sqrt(topRadius * topRadius - groundRadius * groundRadius);
    // r^2 - Rg^2 as a product: the difference of the squares loses every digit near the ground.
    float aboveGround = max(r - groundRadius, 0.0) * (r + groundRadius);
    float rho = sqrt(aboveGround);
    float rmu = r * mu;
    float delta = rmu * rmu - aboveGround;
    float4 cst = rmu < 0.0 && delta > 0.0 ? float4(1.0, 0.0, 0.0, 0.5 - 0.5 / res.z)
                                           : float4(-1.0, H * H, H, 0.5 + 0.5 / res.z);
    float uR = 0.5 / res.w + rho / H * (1.0 - 1.0 / res.w);
    float uMu = cst.w + (rmu * cst.x + sqrt(max(delta + cst.y, 0.0))) / (rho + cst.z) * (0.5 - 1.0 / res.z);
    float uMuS = 0.5 / res.y + (atan(max(muS, -0.1975) * tan(1.26 * 1.1)) / 1.1 + (1.0 - 0.26)) * 0.5 * (1.0 - 1.0 / res.y);
    return float3(uMuS, uMu, uR);
}

// The nu column a view-sun cosine falls in (x) and its weight against the next column (y).
float2 orvaneInscatterColumn(float nu, float4 res)
{
    float position = (clamp(nu, -1.0, 1.0) + 1.0) / 2.0 * (res.x - 1.0);
    float uNu = floor(position);
    return float2(uNu, position - uNu);
}

// The lookup itself.
float4 orvaneInscatter4D(Texture3D table, SamplerState tableSampler, float r, float mu, float muS, float nu,
                         float groundRadius, float topRadius, float4 res)
{
    float3 at = orvaneInscatterCoordinates(r, mu, muS, groundRadius, topRadius, res);
    float2 column = orvaneInscatterColumn(nu, res);
    return table.SampleLevel(tableSampler, float3((column.x + at.x) / res.x, at.y, at.z), 0) * (1.0 - column.y) +
           table.SampleLevel(tableSampler, float3((column.x + at.x + 1.0) / res.x, at.y, at.z), 0) * column.y;
}

float4 _orvaneInscatterLookup(TOrvaneScatterParams p, float4 radius, float4 res, Texture3D table, SamplerState tableSampler)
{
    return orvaneInscatter4D(table, tableSampler, p.r, p.mu, p.muS, p.nu, radius.x, radius.y, res);
}

// Rayleigh light and Mie light (recovered from the red channel) with their phase functions.
float3 _orvaneInscatterColour(float4 ins, float3 betaR, float nu, float g)
{
    float3 mie = ins.rgb * ins.a / max(ins.r, 1e-4) * (betaR.r / max(betaR, float3(1e-6, 1e-6, 1e-6)));
    return max(ins.rgb * _orvanePhaseRayleigh(nu) + mie * _orvanePhaseMie(nu, g), 0.0);
}

// The light scattered into the path, given what the path lets through (extinction's rgb), where a caller has it.
float3 inscatteringThrough(TOrvaneScatterParams p, float3 ext, float4 radius, float3 betaR, float g, float4 res,
                           Texture3D table, SamplerState tableSampler)
{
    float4 ins = _orvaneInscatterLookup(p, radius, res, table, tableSampler);
    return _orvaneInscatterColour(ins, betaR, p.nu, g) * (1.0 - ext);
}

float4 inscattering(TOrvaneScatterParams p, float4 radius, float3 betaR, float3 betaMEx, float heightR, float heightM, float g,
                    float4 res, Texture3D table, SamplerState tableSampler)
{
    float3 ext = exp(-_orvaneOpticalDepth(p, radius, betaR, betaMEx, heightR, heightM));
    return float4(inscatteringThrough(p, ext, radius, betaR, g, res, table, tableSampler), 1.0);
}

TOrvaneScatterResult scattering(TOrvaneScatterParams p, float4 radius, float3 betaR, float3 betaMEx, float heightR,
                                float heightM, float g, float4 res, Texture3D table, SamplerState tableSampler)
{
    TOrvaneScatterResult result;
    result.extinction = exp(-_orvaneOpticalDepth(p, radius, betaR, betaMEx, heightR, heightM));
    float4 ins = _orvaneInscatterLookup(p, radius, res, table, tableSampler);
    result.inscatt = _orvaneInscatterColour(ins, betaR, p.nu, g) * (1.0 - result.extinction);
    return result;
}

// The sky along a view direction with a light of the given colour.
float4 skyInscattering(TOrvaneScatterParams p, float3 viewDir, float3 lightColour, float4 radius, float3 betaR, float g,
                       float4 res, Texture3D table, SamplerState tableSampler)
{
    TOrvaneScatterParams q = p;
    q.viewDir = normalize(viewDir + float3(0, 0, 1e-6));
    float3 start;
    _orvaneScatterRay(q, radius, start);
    q.muS = dot(normalize(start + float3(0, 0, 1e-6)), q.lightDir);
    q.nu = dot(q.viewDir, q.lightDir);
    float4 ins = _orvaneInscatterLookup(q, radius, res, table, tableSampler);
    return float4(_orvaneInscatterColour(ins, betaR, q.nu, g) * lightColour, 1.0);
}

float4 skyInscattering(TOrvaneScatterParams p, float4 radius, float3 betaR, float g, float4 res, Texture3D table,
                       SamplerState tableSampler)
{
    float4 ins = _orvaneInscatterLookup(p, radius, res, table, tableSampler);
    return float4(_orvaneInscatterColour(ins, betaR, p.nu, g), 1.0);
}

// The sky's light arriving at the position from a direction (planet space), for a light of unit colour.
float3 sampleAtmosphere(float3 position, float3 direction, float3 lightDir, float4 radius, float3 betaR, float g, float4 res,
                        Texture3D table, SamplerState tableSampler)
{
    TOrvaneScatterParams p = generateInscatteringParameters(position + direction, position, radius, lightDir);
    float4 ins = _orvaneInscatterLookup(p, radius, res, table, tableSampler);
    return _orvaneInscatterColour(ins, betaR, p.nu, g);
}

// Transmittance from the position towards the light, out of the atmosphere.
float4 transmittance(TOrvaneScatterParams p, float4 radius, Texture2D table, SamplerState tableSampler)
{
    float2 uv = orvaneTransmittanceUV(clamp(length(p.position), radius.x, radius.y), p.muS, radius.x, radius.y);
    return float4(table.SampleLevel(tableSampler, saturate(uv), 0).rgb, 1.0);
}

// Light reaching the ground from the whole sky.
float4 irradiance(TOrvaneScatterParams p, float4 radius, Texture2D table, SamplerState tableSampler)
{
    float2 uv = float2((p.muS + 0.2) / 1.2, _orvaneScatterAltitude(length(p.position), radius));
    return float4(table.SampleLevel(tableSampler, saturate(uv), 0).rgb, 1.0);
}

// The sun's colour at the position; black below the horizon.
float4 sunColor(TOrvaneScatterParams p, float4 radius, Texture2D table, SamplerState tableSampler)
{
    float aboveHorizon = p.muS > -0.2 ? 1.0 : 0.0;
    return float4(transmittance(p, radius, table, tableSampler).rgb * aboveHorizon, 1.0);
}

#endif
