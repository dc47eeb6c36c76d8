#!/usr/bin/python3
"""Writes the lens images of the HDR pipe beside this script:
lens_ghost_gradient.png: 64 x 1 RGBA, the colour of the lens ghosts from the image centre (index 0) to the
corners: warm orange through pale green to blue, fading at both ends.
T_ScreenDirt.tga: 128 x 128 uncompressed 24-bit true colour, dark with soft round specks of dust (a fixed
pseudo-random sequence, so the file is the same at every run).
Usage: make_post_textures.py [output folder]"""
import math
import os
import struct
import sys
import zlib

GRADIENT_WIDTH = 64
DIRT_SIZE = 128
SPECKS = 90


def gradient_texel(t):
    # Three colour stops, faded in near the centre and out at the corners.
    stops = [(1.0, 0.55, 0.2), (0.6, 1.0, 0.6), (0.3, 0.5, 1.0)]
    position = t * (len(stops) - 1)
    i = min(int(position), len(stops) - 2)
    f = position - i
    colour = [stops[i][c] * (1.0 - f) + stops[i + 1][c] * f for c in range(3)]
    fade = min(1.0, t * 8.0) * min(1.0, (1.0 - t) * 4.0)
    return bytes(int(round(255 * c * fade)) for c in colour) + b"\xff"


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dirt():
    # A linear congruential sequence keeps the specks the same from run to run.
    state = 12345

    def random():
        nonlocal state
        state = (state * 1103515245 + 12345) % 2147483648
        return state / 2147483648.0

    values = [[0.02] * DIRT_SIZE for _ in range(DIRT_SIZE)]
    for _ in range(SPECKS):
        cx, cy = random() * DIRT_SIZE, random() * DIRT_SIZE
        radius = 1.5 + random() * 6.0
        strength = 0.2 + random() * 0.6
        for y in range(max(0, int(cy - radius)), min(DIRT_SIZE, int(cy + radius) + 1)):
            for x in range(max(0, int(cx - radius)), min(DIRT_SIZE, int(cx + radius) + 1)):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy) / radius
                if d < 1.0:
                    values[y][x] = min(1.0, values[y][x] + strength * (1.0 - d * d))
    # No image id, no colour map, type 2 (uncompressed true colour), origin top left; BGR texels.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, DIRT_SIZE, DIRT_SIZE, 24, 0x20)
    body = bytearray()
    for row in values:
        for v in row:
            level = int(round(255 * v))
            body += bytes((level, level, level))
    return header + bytes(body)


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    row = b"".join(gradient_texel(x / (GRADIENT_WIDTH - 1)) for x in range(GRADIENT_WIDTH))
    with open(os.path.join(folder, "lens_ghost_gradient.png"), "wb") as out:
        out.write(png(GRADIENT_WIDTH, 1, [row]))
    with open(os.path.join(folder, "T_ScreenDirt.tga"), "wb") as out:
        out.write(dirt())
