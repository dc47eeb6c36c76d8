#!/usr/bin/python3
"""Writes the fallback textures of planet rings beside this script.
RingDust.tga: 64 x 64, uncompressed 32-bit, white with a soft round puff in alpha (the dust particles).
SpaceRockDiff.tga: 128 x 128, uncompressed 32-bit, a 4 x 4 sheet of rock sprites (cells of 32 x 32, cell c at
column c mod 4 and row c div 4, the first row at the top): grey-brown rock with a lumpy outline in alpha.
SpaceRockN.png: 128 x 128 RGBA 8-bit, the rocks' normal maps in the same cells (xyz packed as n * 0.5 + 0.5,
alpha as the diffuse sheet's).
Every rock is a bumpy disc from its own fixed linear congruential sequence; the files are the same at every run.
Usage: make_RingTextures.py [output folder]"""
import math
import os
import struct
import sys
import zlib

# The galaxy dust sheet's sequence: both generators draw the same fixed numbers.
from make_GalaxyDust import Sequence

CELL = 32
CELLS = 4
SHEET = CELL * CELLS
DUST = 64


def write_tga(path, width, height, pixels):
    """pixels: rows from the top, RGBA tuples of bytes."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 8 | 0x20)
    body = bytearray()
    for r, g, b, a in pixels:
        body += bytes((b, g, r, a))
    with open(path, "wb") as f:
        f.write(header + body)


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for r, g, b, a in pixels[y * width:(y + 1) * width]:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def byte(value):
    return max(0, min(255, int(round(value * 255.0))))


def dust():
    pixels = []
    for y in range(DUST):
        for x in range(DUST):
            r = math.hypot((x + 0.5) / DUST - 0.5, (y + 0.5) / DUST - 0.5) * 2.0
            alpha = max(0.0, 1.0 - r) ** 2
            pixels.append((255, 255, 255, byte(alpha)))
    return pixels


def rock(seed):
    """Height over one cell (negative outside the rock) and the rock's tint."""
    rng = Sequence(seed)
    lobes = [(rng.next() * 2.0 * math.pi, 0.05 + rng.next() * 0.08) for _ in range(5)]
    bumps = [(rng.next(), rng.next(), 0.05 + rng.next() * 0.1) for _ in range(6)]
    tint = 0.45 + rng.next() * 0.2
    heights = []
    for y in range(CELL):
        for x in range(CELL):
            u = (x + 0.5) / CELL - 0.5
            v = (y + 0.5) / CELL - 0.5
            angle = math.atan2(v, u)
            radius = 0.36 + sum(a * math.cos(angle * (k + 2) + p) for k, (p, a) in enumerate(lobes)) * 0.5
            r = math.hypot(u, v) / radius
            h = math.sqrt(max(0.0, 1.0 - r * r)) if r < 1.0 else -1.0
            if h > 0.0:
                for bx, by, br in bumps:
                    d2 = (u + 0.5 - bx) ** 2 + (v + 0.5 - by) ** 2
                    h += 0.15 * math.exp(-d2 / (2.0 * br * br))
            heights.append(h)
    return heights, tint


def sheets():
    diffuse = [(0, 0, 0, 0)] * (SHEET * SHEET)
    normals = [(128, 128, 255, 0)] * (SHEET * SHEET)
    for c in range(CELLS * CELLS):
        heights, tint = rock(1000 + 17 * c)
        ox = (c % CELLS) * CELL
        oy = (c // CELLS) * CELL
        for y in range(CELL):
            for x in range(CELL):
                h = heights[y * CELL + x]
                if h < 0.0:
                    continue

                def at(px, py):
                    px = min(CELL - 1, max(0, px))
                    py = min(CELL - 1, max(0, py))
                    return max(0.0, heights[py * CELL + px])

                dx = (at(x + 1, y) - at(x - 1, y)) * 4.0
                dy = (at(x, y + 1) - at(x, y - 1)) * 4.0
                n = (-dx, dy, 1.0)
                length = math.sqrt(n[0] ** 2 + n[1] ** 2 + n[2] ** 2)
                n = tuple(k / length for k in n)
                shade = tint * (0.8 + 0.2 * min(1.0, h))
                alpha = byte(min(1.0, h * 6.0))
                index = (oy + y) * SHEET + ox + x
                diffuse[index] = (byte(shade), byte(shade * 0.92), byte(shade * 0.85), alpha)
                normals[index] = (byte(n[0] * 0.5 + 0.5), byte(n[1] * 0.5 + 0.5), byte(n[2] * 0.5 + 0.5), alpha)
    return diffuse, normals


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_tga(os.path.join(folder, "RingDust.tga"), DUST, DUST, dust())
    diffuse, normals = sheets()
    write_tga(os.path.join(folder, "SpaceRockDiff.tga"), SHEET, SHEET, diffuse)
    write_png(os.path.join(folder, "SpaceRockN.png"), SHEET, SHEET, normals)


if __name__ == "__main__":
    main()
