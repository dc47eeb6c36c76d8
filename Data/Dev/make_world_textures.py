#!/usr/bin/python3
"""Writes the textures of the world around the player beside this script:
- Textures/Space/GalaxyDensity.png: the galaxy's density, a 256 x 256 8-bit grey PNG (the galaxy reads the
  first channel; x runs along the width, z along the height): a bright barred core in a disk with four
  logarithmic spiral arms, fading to black at the rim;
- Textures/Planets/GroundDiffuse.txb and GroundNormals.txb: the planets' ground layers, texture arrays of
  64 x 64 RGBA8 slices with their mip chains (TXB, the engine's texture file), one slice a layer kind in
  GROUND_LAYERS order: the diffuse colour in sRGB, the tangent-space normal packed as n x 0.5 + 0.5.
Usage: make_world_textures.py [output folder]"""
import math
import os
import struct
import sys
import zlib

GALAXY_DENSITY = "Textures/Space/GalaxyDensity.png"
GROUND_DIFFUSE = "Textures/Planets/GroundDiffuse.txb"
GROUND_NORMALS = "Textures/Planets/GroundNormals.txb"

# Slice index, colour (linear 0..1, before the sRGB encoding) and bump height of each kind of ground.
GROUND_LAYERS = [
    ("Ice", (0.70, 0.76, 0.84), 0.3),
    ("Rock", (0.30, 0.27, 0.24), 1.0),
    ("Grass", (0.13, 0.24, 0.07), 0.4),
    ("Sand", (0.55, 0.45, 0.29), 0.2),
]
LAYER_SIZE = 64


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def grey_png(width, height, value):
    rows = b"".join(b"\x00" + bytes(value(x, y) for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


GALAXY_SIZE = 256


def galaxy(x, y):
    # (u, v) in [-1, 1], the disk's axis at the image centre.
    u = (x + 0.5) / GALAXY_SIZE * 2.0 - 1.0
    v = (y + 0.5) / GALAXY_SIZE * 2.0 - 1.0
    r = math.hypot(u, v)
    if r >= 0.97:
        return 0
    angle = math.atan2(v, u)
    # Four arms winding outwards at a pitch of about 18 degrees, from the ends of a short bar.
    phase = 4.0 * (angle - math.log(max(r, 1e-3)) / math.tan(math.radians(18.0)))
    arm = max(0.0, math.cos(phase)) ** 4
    disk = math.exp(-r * 2.5) * (0.15 + 0.85 * arm)
    bar = math.exp(-((u * math.cos(0.5) + v * math.sin(0.5)) / 0.25) ** 2 - ((v * math.cos(0.5) - u * math.sin(0.5)) / 0.07) ** 2)
    core = math.exp(-(r / 0.1) ** 2)
    fade = min(1.0, (0.97 - r) / 0.2)
    return max(0, min(255, int(round(255.0 * min(1.0, disk + 0.6 * bar + core) * fade))))


def lattice(ix, iy, seed):
    """A value in [0, 1) for each lattice point, wrapped so the texture tiles."""
    h = ((ix % 8) * 374761393 + (iy % 8) * 668265263 + seed * 2246822519) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0


def noise(x, y, seed):
    """Tiling value noise over the layer's 64 texels: two octaves on 8 and 16 lattice cells."""
    total = 0.0
    for octave, weight in ((8, 0.65), (16, 0.35)):
        fx = x * octave / LAYER_SIZE
        fy = y * octave / LAYER_SIZE
        ix, iy = int(fx), int(fy)
        tx, ty = fx - ix, fy - iy
        tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
        period = 8 if octave == 8 else 16

        def at(a, b):
            return lattice(a % period + (0 if octave == 8 else 97), b % period, seed)

        top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx
        bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx
        total += weight * (top + (bottom - top) * ty)
    return total


def srgb(value):
    value = min(max(value, 0.0), 1.0)
    encoded = value * 12.92 if value <= 0.0031308 else 1.055 * value ** (1.0 / 2.4) - 0.055
    return int(round(encoded * 255.0))


def layer_texels(seed, colour, bump, normals):
    heights = [[noise(x, y, seed) for x in range(LAYER_SIZE)] for y in range(LAYER_SIZE)]
    texels = []
    for y in range(LAYER_SIZE):
        for x in range(LAYER_SIZE):
            h = heights[y][x]
            if normals:
                dx = (heights[y][(x + 1) % LAYER_SIZE] - heights[y][(x - 1) % LAYER_SIZE]) * bump * 4.0
                dy = (heights[(y + 1) % LAYER_SIZE][x] - heights[(y - 1) % LAYER_SIZE][x]) * bump * 4.0
                length = math.sqrt(dx * dx + dy * dy + 1.0)
                texels.append(tuple(int(round((c / length * 0.5 + 0.5) * 255.0)) for c in (-dx, -dy, 1.0)) + (255,))
            else:
                shade = 0.75 + 0.5 * h
                texels.append(tuple(srgb(c * shade) for c in colour) + (255,))
    return texels


def mip_chain(texels, size):
    """Every level from the largest down, each a box filter of the one above (in the stored values)."""
    levels = [texels]
    while size > 1:
        half = size // 2
        above = levels[-1]
        levels.append([tuple((above[(2 * y) * size + 2 * x][c] + above[(2 * y) * size + 2 * x + 1][c] +
                              above[(2 * y + 1) * size + 2 * x][c] + above[(2 * y + 1) * size + 2 * x + 1][c] + 2) // 4
                             for c in range(4))
                       for y in range(half) for x in range(half)])
        size = half
    return levels


def txb_array(normals):
    fmt = 28 if normals else 29  # RGBA8, linear for normals and sRGB for colours
    data = b""
    mips = 0
    for index, (_, colour, bump) in enumerate(GROUND_LAYERS):
        levels = mip_chain(layer_texels(index + 1, colour, bump, normals), LAYER_SIZE)
        mips = len(levels)
        data += b"".join(bytes(texel) for level in levels for texel in level)
    trilinear, wrap = 7, 0
    header = b"TXB1" + struct.pack("<IIIIIIIIIIIf", LAYER_SIZE, LAYER_SIZE, 1, len(GROUND_LAYERS), 0, mips, fmt,
                                   trilinear, wrap, wrap, wrap, 1.0)
    return header + struct.pack("<I", len(data)) + data


def files():
    return {
        GALAXY_DENSITY: grey_png(GALAXY_SIZE, GALAXY_SIZE, galaxy),
        GROUND_DIFFUSE: txb_array(False),
        GROUND_NORMALS: txb_array(True),
    }


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for path, data in files().items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
