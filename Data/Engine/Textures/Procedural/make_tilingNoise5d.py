#!/usr/bin/python3
"""Writes tilingNoise5d.tga beside this script: the tiling noise the galaxy disk is broken up with.
128 x 128, uncompressed 24-bit true colour; red, green and blue are three independent sums of five octaves of
periodic value noise (4, 8, 16, 32 and 64 cells across, each octave half the weight of the one before), so
the image repeats seamlessly across its edges. The lattice values come from a fixed linear congruential
sequence, so the file is the same at every run.
Usage: make_tilingNoise5d.py [output path]"""
import os
import struct
import sys

SIZE = 128
OCTAVES = 5
FIRST_CELLS = 4


class Lattice:
    """Random values on a periodic cells x cells lattice."""

    def __init__(self, cells, state):
        self.cells = cells
        self.values = []
        for _ in range(cells * cells):
            state = (state * 1103515245 + 12345) % 2147483648
            self.values.append(state / 2147483648.0)
        self.state = state

    def at(self, x, y):
        return self.values[(y % self.cells) * self.cells + (x % self.cells)]


def smooth(t):
    return t * t * (3.0 - 2.0 * t)


def sample(lattice, u, v):
    # u, v in [0, 1): bilinear with smoothstep weights between the lattice points around the texel.
    x = u * lattice.cells
    y = v * lattice.cells
    x0, y0 = int(x), int(y)
    fx, fy = smooth(x - x0), smooth(y - y0)
    top = lattice.at(x0, y0) * (1.0 - fx) + lattice.at(x0 + 1, y0) * fx
    bottom = lattice.at(x0, y0 + 1) * (1.0 - fx) + lattice.at(x0 + 1, y0 + 1) * fx
    return top * (1.0 - fy) + bottom * fy


def channel(seed):
    state = seed
    lattices = []
    for octave in range(OCTAVES):
        lattice = Lattice(FIRST_CELLS << octave, state)
        state = lattice.state
        lattices.append(lattice)
    total = sum(0.5 ** octave for octave in range(OCTAVES))
    texels = []
    for y in range(SIZE):
        for x in range(SIZE):
            u, v = x / SIZE, y / SIZE
            value = sum(sample(lattice, u, v) * 0.5 ** octave for octave, lattice in enumerate(lattices)) / total
            texels.append(min(255, max(0, int(round(value * 255.0)))))
    return texels


def tga():
    red, green, blue = channel(1), channel(2), channel(3)
    # No image id, no colour map, type 2 (uncompressed true colour), origin top left; BGR texels.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 24, 0x20)
    body = bytearray()
    for b, g, r in zip(blue, green, red):
        body += bytes((b, g, r))
    return header + bytes(body)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "tilingNoise5d.tga")
    with open(path, "wb") as out:
        out.write(tga())
