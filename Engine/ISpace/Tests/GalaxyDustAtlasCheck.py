#!/usr/bin/python3
"""Reads the galaxy dust atlas with Pillow: 128 x 128 RGBA, white, the star cell bright in its middle and
dark at its rim, the dust cells holding shapes that fade towards their rims, the unused cells empty. Exit status 0 when it holds.
Usage: GalaxyDustAtlasCheck.py atlas.tga"""
import sys

from PIL import Image

image = Image.open(sys.argv[1])
assert image.size == (128, 128), image.size
assert image.mode == "RGBA", image.mode
pixels = image.load()


def alpha(cell, x, y):
    return pixels[(cell % 4) * 32 + x, (cell // 4) * 32 + y][3]


assert all(pixels[x, y][:3] == (255, 255, 255) for x in range(128) for y in range(128))
assert alpha(7, 16, 16) > 200, alpha(7, 16, 16)
assert alpha(7, 0, 16) == 0 and alpha(7, 16, 0) == 0
for cell in (0, 1, 2, 3, 8, 9, 12, 13, 14, 15):
    assert max(alpha(cell, x, y) for x in range(32) for y in range(32)) > 64, cell
    assert max(alpha(cell, 0, y) for y in range(32)) < 48, cell
for cell in (4, 5, 6, 10, 11):
    assert max(alpha(cell, x, y) for x in range(32) for y in range(32)) == 0, cell
