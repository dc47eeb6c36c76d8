"""Independent reference values for the galaxy's clusters and density model, in numpy uint32 and
float32 arithmetic, from the density image's PNG decoded here.

Usage: GalaxyNumpyCheck.py <png> <seed> <points file> <answer file>
The points file holds lines of x y z. The answer holds 5150 cluster lines (centre x y z, radius,
intensity), then per point the image density, then per point the density of halo, core and disk with
the number of the winning part (0 halo, 1 core, 2 disk).
"""
import struct
import sys
import zlib

import numpy as np

F = np.float32
U = np.uint32
BOX_MIN = F(-65536.0)
BOX_MAX = F(65536.0)


def read_png(path):
    """First channel of an 8-bit grey or RGB(A) PNG without interlacing, unfiltered rows or any filter."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, channels = 8, b"", 0, 0, 1
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8
            channels = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = np.zeros((height, stride), dtype=np.int32)
    previous = np.zeros(stride, dtype=np.int32)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], np.frombuffer(line[1:], dtype=np.uint8).astype(np.int32)
        if kind == 0:
            rows[y] = previous = row
            continue
        out = np.zeros(stride, dtype=np.int32)
        for x in range(stride):
            a = out[x - channels] if x >= channels else 0
            b = previous[x]
            c = previous[x - channels] if x >= channels else 0
            if kind == 0:
                predict = 0
            elif kind == 1:
                predict = a
            elif kind == 2:
                predict = b
            elif kind == 3:
                predict = (a + b) // 2
            else:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predict = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            out[x] = (row[x] + predict) & 0xFF
        rows[y] = out
        previous = out
    return rows[:, ::channels].astype(F)


def hash_uint(a):
    a = np.asarray(a, dtype=U)
    with np.errstate(over="ignore"):
        p = ((a * U(0x68FE3A29) + U(2)) >> U(24)) + U(1)
        q = (U(1) - a * U(0x015F6463)) ^ ((U(1) - a * U(0x4763776B)) >> U(16))
        return p * q


def hash_random(seed, low, high):
    unit = (hash_uint(hash_uint(seed)) & U(0x1FFFFFFF)).astype(F) * F(2.0 ** -29)
    return unit * F(F(high) - F(low)) + F(low)


def saturate(v):
    return np.minimum(np.maximum(v, F(0.0)), F(1.0)).astype(F)


def sample(image, u, v):
    h, w = image.shape
    u = (u * F(w - 2)).astype(F)
    v = (v * F(h - 2)).astype(F)
    i = u.astype(np.int64)
    j = v.astype(np.int64)
    fu = (u - i.astype(F)).astype(F)
    fv = (v - j.astype(F)).astype(F)

    def lerp(a, b, t):
        return ((F(1.0) - t) * a + t * b).astype(F)

    top = lerp(image[j, i], image[j, i + 1], fu)
    bottom = lerp(image[j + 1, i], image[j + 1, i + 1], fu)
    return saturate(lerp(top, bottom, fv) * F(1.0 / 255.0))


def image_density(image, x, z):
    u = ((x - BOX_MIN) / (BOX_MAX - BOX_MIN)).astype(F)
    v = ((z - BOX_MIN) / (BOX_MAX - BOX_MIN)).astype(F)
    outside = (u < 0) | (v < 0) | (u > 1) | (v > 1)
    value = sample(image, np.clip(u, 0, 1).astype(F), np.clip(v, 0, 1).astype(F))
    return np.where(outside, F(0.0), value).astype(F)


def clusters(image, seed):
    lines = []
    for n in range(150):
        b = U((seed + 5 * n) & 0xFFFFFFFF)
        u = [hash_random(U(b + U(k)), 0.0, 1.0) for k in range(3)]
        radius = hash_random(U(b + U(3)), 10.0, 60.0) * F(5.0)
        centre = [F(F(BOX_MIN + F(BOX_MAX - BOX_MIN) * u[k]) * F(0.8)) for k in range(3)]
        lines.append(centre + [radius, hash_random(U(b + U(4)), 0.1, 1.0)])

    m = np.arange(5000, dtype=np.int64)
    pending = np.ones(5000, dtype=bool)
    px = np.zeros(5000, dtype=F)
    py = np.zeros(5000, dtype=F)
    pz = np.zeros(5000, dtype=F)
    for k in range(1, 1001):
        idx = np.nonzero(pending)[0]
        if idx.size == 0:
            break
        e = ((seed + 150000 + 1000 * m[idx] + 4 * k) & 0xFFFFFFFF).astype(U)
        x = hash_random(e, BOX_MIN, BOX_MAX)
        y = hash_random(e + U(1), F(0.05) * BOX_MIN, F(0.05) * BOX_MAX)
        z = hash_random(e + U(2), BOX_MIN, BOX_MAX)
        px[idx], py[idx], pz[idx] = x, y, z
        d = image_density(image, x, z)
        r = np.sqrt(x * x + z * z).astype(F)
        t = ((F(1.0) - saturate(r * F(1.5384616e-5))) * F(0.7) + F(0.1)).astype(F)
        f = saturate(r * F(2.8571429e-5))
        accept = (saturate((d - t) * F(3.0) + d) * (F(1.0) - f * f)).astype(F)
        pending[idx[hash_random(e + U(3), 0.0, 1.0) <= accept]] = False
    c = ((seed + 750 + 5 * m) & 0xFFFFFFFF).astype(U)
    radius = F(2.0) * hash_random(c + U(3), 10.0, 60.0)
    intensity = hash_random(c + U(4), 0.1, 1.0)
    for n in range(5000):
        lines.append([px[n], py[n], pz[n], radius[n], intensity[n]])
    return lines


def densities(image, points):
    x, y, z = (points[:, k].astype(F) for k in range(3))
    length = np.sqrt(x * x + y * y + z * z).astype(F)
    halo = (F(0.02) * np.exp(-length * F(1e-4))).astype(F)
    core = np.exp(-length * F(6e-4)).astype(F)
    g = sample(image, saturate((x - BOX_MIN) / (BOX_MAX - BOX_MIN)), saturate((z - BOX_MIN) / (BOX_MAX - BOX_MIN)))
    disk = saturate(g - (F(1.0) - np.exp(np.abs(y) * F(-5e-4)).astype(F)))
    value, part = halo, np.zeros(len(x), dtype=int)
    part = np.where(core > value, 1, part)
    value = np.maximum(value, core)
    part = np.where(disk > value, 2, part)
    value = np.maximum(value, disk)
    return value, part


def main():
    image = read_png(sys.argv[1])
    seed = int(sys.argv[2])
    points = np.loadtxt(sys.argv[3], dtype=np.float64, ndmin=2).astype(F)
    out = [" ".join("%.9g" % float(v) for v in line) for line in clusters(image, seed)]
    out += ["%.9g" % float(v) for v in image_density(image, points[:, 0], points[:, 2])]
    value, part = densities(image, points)
    out += ["%.9g %d" % (float(v), p) for v, p in zip(value, part)]
    open(sys.argv[4], "w").write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
