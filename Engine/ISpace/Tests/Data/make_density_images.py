#!/usr/bin/python3
"""Writes the galaxy density images the space tests and benchmarks load, beside this script, as 8-bit
grey PNGs (the galaxy reads the first channel; x runs along the image's width, z along its height):
- galaxyArms.png: 256 x 256, a bright core in a disk with two logarithmic spiral arms, fading to black
  at the rim;
- galaxyBlack.png: 16 x 16, all black;
- galaxy2x2.png: 2 x 2, the smallest image a galaxy accepts: 200, 64 / 128, 255 (top row first).
Usage: make_density_images.py [output folder]"""
import math
import os
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def grey_png(width, height, value):
    rows = b"".join(b"\x00" + bytes(value(x, y) for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


ARMS_SIZE = 256


def arms(x, y):
    # (u, v) in [-1, 1], the disk's axis at the image centre.
    u = (x + 0.5) / ARMS_SIZE * 2.0 - 1.0
    v = (y + 0.5) / ARMS_SIZE * 2.0 - 1.0
    r = math.hypot(u, v)
    if r >= 0.95:
        return 0
    angle = math.atan2(v, u)
    # Two arms winding outwards at a pitch of about 14 degrees.
    phase = 2.0 * (angle - math.log(max(r, 1e-3)) / math.tan(math.radians(14.0)))
    arm = max(0.0, math.cos(phase)) ** 3
    disk = math.exp(-r * 2.0) * (0.2 + 0.8 * arm)
    core = math.exp(-(r / 0.12) ** 2)
    fade = min(1.0, (0.95 - r) / 0.15)
    return max(0, min(255, int(round(255.0 * min(1.0, disk + core) * fade))))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    corners = [[200, 64], [128, 255]]
    images = {
        "galaxyArms.png": grey_png(ARMS_SIZE, ARMS_SIZE, arms),
        "galaxyBlack.png": grey_png(16, 16, lambda x, y: 0),
        "galaxy2x2.png": grey_png(2, 2, lambda x, y: corners[y][x]),
    }
    for name, data in images.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
