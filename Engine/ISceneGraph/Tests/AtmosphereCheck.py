#!/usr/bin/python3
"""Reference values for the atmosphere table tests, integrated apart from the engine with numpy in double
precision. Distances in kilometres; the atmosphere's density falls off as exp(-altitude / scale height)
and rays end at the ground or at the outer radius Rt + 1.

transmittance W H RG RT BR0 BR1 BR2 HR BM0 BM1 BM2 HM OUT
    The transmittance table of W x H texels (Rayleigh scattering BR, Mie extinction BM): per texel, row
    after row, the float32 RGB transmittance along the texel's ray to the outer radius, 0 for rays into
    the ground. Texel (i, j) holds the ray from r = RG + v^2 (RT - RG) at view cosine
    mu = -0.15 + tan(1.5 u) / tan(1.5) x 1.15, (u, v) = ((i + 0.5) / W, (j + 0.5) / H).
single RG RT BR0 BR1 BR2 HR BS0 BS1 BS2 HM BM0 BM1 BM2 R MU MUS NU POINTS OUT
    Single scattering of the inscatter volume ((MUS x NU) x MU x R texels) at the texels listed in the text
    file POINTS (one "layer x y" per line): per point the float32 Rayleigh RGB then Mie RGB, without phase
    functions (Mie scattering BS, Mie extinction BM), integrated to convergence, then the same six by the
    tables' rule (50 trapezoid steps along the ray) with exact transmittances. A texel's (r, mu, mu_s, nu) follow the table layout:
    layer radii sqrt(u^2 (RT^2 - RG^2) + RG^2) with u = layer / (R - 1), 0.01 up at the ground layer and
    0.001 down at the top one; the lower half of the rows look into the ground, the upper half into the
    sky; mu_s = tan((2 s - 1 + 0.26) 1.1) / tan(1.26 x 1.1) with s the sun column / (MUS - 1); nu from -1
    to 1 over the NU blocks.
sunlight RG RT BR0 BR1 BR2 HR BM0 BM1 BM2 HM LX LY LZ POINTS OUT
    The extinction the deferred sun pass gives the light reaching each surface point of the binary float64 file
    POINTS (x y z, planet space, any altitude, under the ground too) from the direction L: along the ray
    towards the light to the outer radius RT, the optical depth is the distance times the densities at the
    ray's middle point (its altitude clamped at 0, the scale heights at 1e-4 and up); 1 where that ray does
    not leave the sphere ahead. Per point the float32 RGB.
"""

import sys

import numpy as np

NODES, WEIGHTS = np.polynomial.legendre.leggauss(256)
# Steps of the tables' single-scattering integral.
STEPS = 50


def limit(rg, rt, r, mu):
    """Distance along the ray to the ground or to the outer radius rt + 1."""
    rl = rt + 1.0
    dout = -r * mu + np.sqrt(np.maximum(r * r * (mu * mu - 1.0) + rl * rl, 0.0))
    delta2 = r * r * (mu * mu - 1.0) + rg * rg
    din = -r * mu - np.sqrt(np.maximum(delta2, 0.0))
    hits = (delta2 >= 0.0) & (din >= 0.0)
    return np.where(hits, np.minimum(dout, din), dout)


def depth(rg, r, mu, length, *scales):
    """Integrals of exp(-altitude / scale) over [0, length] along the ray, one per scale (arrays broadcast)."""
    r = np.asarray(r, dtype=np.float64)[..., None]
    mu = np.asarray(mu, dtype=np.float64)[..., None]
    length = np.asarray(length, dtype=np.float64)[..., None]
    s = (NODES + 1.0) * 0.5 * length
    # The altitudes are shared by every scale.
    altitude = np.sqrt(np.maximum(r * r + s * s + 2.0 * r * mu * s, rg * rg)) - rg
    return [np.sum(WEIGHTS * np.exp(-altitude / scale), axis=-1) * 0.5 * length[..., 0] for scale in scales]


def into_ground(rg, r, mu):
    return mu < -np.sqrt(np.maximum(1.0 - (rg / r) ** 2, 0.0))


def to_top(rg, rt, r, mu, beta_r, hr, beta_m, hm):
    """RGB transmittance from (r, mu) to the outer radius; 0 into the ground."""
    length = limit(rg, rt, r, mu)
    rayleigh, mie = depth(rg, r, mu, length, hr, hm)
    d = np.multiply.outer(rayleigh, beta_r) + np.multiply.outer(mie, beta_m)
    return np.where(into_ground(rg, r, mu)[..., None], 0.0, np.exp(-d))


def transmittance(args):
    w, h = int(args[0]), int(args[1])
    rg, rt = float(args[2]), float(args[3])
    beta_r = np.array([float(a) for a in args[4:7]])
    hr = float(args[7])
    beta_m = np.array([float(a) for a in args[8:11]])
    hm = float(args[11])
    u = (np.arange(w) + 0.5) / w
    v = (np.arange(h) + 0.5) / h
    mu = -0.15 + np.tan(1.5 * u) / np.tan(1.5) * 1.15
    r = rg + v * v * (rt - rg)
    rr, mm = np.meshgrid(r, mu, indexing="ij")
    to_top(rg, rt, rr, mm, beta_r, hr, beta_m, hm).astype(np.float32).tofile(args[12])


def texel_parameters(rg, rt, res, layer, x, y):
    res_r, res_mu, res_mu_s, res_nu = res
    u = layer / (res_r - 1.0)
    r = np.sqrt(u * u * (rt * rt - rg * rg) + rg * rg) + (0.01 if layer == 0 else (-0.001 if layer == res_r - 1 else 0.0))
    rho = np.sqrt(r * r - rg * rg)
    horizon = np.sqrt(rt * rt - rg * rg)
    fx, fy = x, y
    if fy < res_mu / 2.0:
        d = 1.0 - fy / (res_mu / 2.0 - 1.0)
        d = min(max(r - rg, d * rho), rho * 0.999)
        mu = (rg * rg - r * r - d * d) / (2.0 * r * d)
        mu = min(mu, -np.sqrt(1.0 - (rg / r) ** 2) - 0.001)
    else:
        d = (fy - res_mu / 2.0) / (res_mu / 2.0 - 1.0)
        d = min(max(rt - r, d * (rho + horizon)), (rho + horizon) * 0.999)
        mu = (rt * rt - r * r - d * d) / (2.0 * r * d)
    s = np.fmod(fx, res_mu_s) / (res_mu_s - 1.0)
    mu_s = np.tan((2.0 * s - 1.0 + 0.26) * 1.1) / np.tan(1.26 * 1.1)
    nu = -1.0 + np.floor(fx / res_mu_s) / (res_nu - 1.0) * 2.0
    return r, mu, mu_s, nu


def single(args):
    rg, rt = float(args[0]), float(args[1])
    beta_r = np.array([float(a) for a in args[2:5]])
    hr = float(args[5])
    beta_s = np.array([float(a) for a in args[6:9]])
    hm = float(args[9])
    beta_m = np.array([float(a) for a in args[10:13]])
    res = tuple(int(a) for a in args[13:17])
    points = [tuple(int(v) for v in line.split()) for line in open(args[17]) if line.strip()]
    out = []
    for layer, x, y in points:
        r, mu, mu_s, nu = texel_parameters(rg, rt, res, layer, x, y)
        length = limit(rg, rt, r, mu)
        # Gauss-Legendre to convergence, then the 50-step trapezoid rule of the tables on the same integrand.
        trapezoid = np.full(STEPS + 1, length / STEPS)
        trapezoid[[0, -1]] *= 0.5
        for t, weights in (((NODES + 1.0) * 0.5 * length, WEIGHTS * 0.5 * length),
                           (np.linspace(0.0, length, STEPS + 1), trapezoid)):
            ri = np.sqrt(r * r + t * t + 2.0 * r * mu * t)
            mu_si = (nu * t + mu_s * r) / ri
            ri = np.maximum(ri, rg)
            rayleigh, mie = depth(rg, np.full_like(t, r), np.full_like(t, mu), t, hr, hm)
            view = np.exp(-(np.multiply.outer(rayleigh, beta_r) + np.multiply.outer(mie, beta_m)))
            sun = to_top(rg, rt, ri, mu_si, beta_r, hr, beta_m, hm)
            both = view * sun
            out.extend(beta_r * np.sum((weights * np.exp(-(ri - rg) / hr))[:, None] * both, axis=0))
            out.extend(beta_s * np.sum((weights * np.exp(-(ri - rg) / hm))[:, None] * both, axis=0))
    np.array(out, dtype=np.float32).tofile(args[18])


def sunlight(args):
    rg, rt = float(args[0]), float(args[1])
    beta_r = np.array([float(a) for a in args[2:5]])
    hr = max(float(args[5]), 1e-4)
    beta_m = np.array([float(a) for a in args[6:9]])
    hm = max(float(args[9]), 1e-4)
    light = np.array([float(a) for a in args[10:13]])
    light /= np.linalg.norm(light)
    points = np.fromfile(args[13], dtype=np.float64).reshape(-1, 3)
    b = points @ light
    c = np.sum(points * points, axis=1) - rt * rt
    exit_distance = -b + np.sqrt(np.maximum(b * b - c, 0.0))
    middle = points + light * (0.5 * exit_distance)[:, None]
    h = np.maximum(np.linalg.norm(middle, axis=1) - rg, 0.0)
    tau = exit_distance[:, None] * (np.multiply.outer(np.exp(-h / hr), beta_r) + np.multiply.outer(np.exp(-h / hm), beta_m))
    np.where((exit_distance > 0.0)[:, None], np.exp(-tau), 1.0).astype(np.float32).tofile(args[14])


if __name__ == "__main__":
    {"transmittance": transmittance, "single": single, "sunlight": sunlight}[sys.argv[1]](sys.argv[2:])
