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

import numpy

SIZE = 128
OCTAVES = 5
FIRST_CELLS = 4


class Lattice:
    """Random values on a periodic cells x cells lattice."""

    def __init__(self, cells, state):
        self.cells = cells
        values = []
        for _ in range(cells * cells):
            state = (state * 1103515245 + 12345) % 2147483648
            values.append(state / 2147483648.0)
        self.values = numpy.array(values, dtype=numpy.float64)
        self.state = state


def smooth(t):
    return t * t * (3.0 - 2.0 * t)


class Row:
    """Bilinear sampling of a lattice with smoothstep weights between the lattice points around each texel, for
    the texels of a row at u in [0, 1): what depends on the column only is worked out once."""

    def __init__(self, lattice, u):
        self.lattice = lattice
        x = u * lattice.cells
        x0 = x.astype(numpy.int64)
        self.left = x0 % lattice.cells
        self.right = (x0 + 1) % lattice.cells
        self.fx = smooth(x - x0)
        self.gx = 1.0 - self.fx

    def sample(self, v):
        cells = self.lattice.cells
        y = v * cells
        y0 = int(y)
        fy = smooth(y - y0)
        upper = self.lattice.values[(y0 % cells) * cells:][:cells]
        lower = self.lattice.values[((y0 + 1) % cells) * cells:][:cells]
        top = upper[self.left] * self.gx + upper[self.right] * self.fx
        bottom = lower[self.left] * self.gx + lower[self.right] * self.fx
        return top * (1.0 - fy) + bottom * fy


def channel(seed):
    state = seed
    rows = []
    u = numpy.arange(SIZE) / SIZE
    for octave in range(OCTAVES):
        lattice = Lattice(FIRST_CELLS << octave, state)
        state = lattice.state
        rows.append(Row(lattice, u))
    total = sum(0.5 ** octave for octave in range(OCTAVES))
    # A row of texels at a time (small arrays: fresh large ones cost more in page faults than the sums): each
    # texel is the double-precision sum the octaves give it in order, rounded half to even as round() does.
    texels = []
    for y in range(SIZE):
        v = y / SIZE
        value = rows[0].sample(v) * 0.5 ** 0
        for octave in range(1, OCTAVES):
            value = value + rows[octave].sample(v) * 0.5 ** octave
        texels.append(numpy.clip(numpy.rint(value / total * 255.0), 0, 255))
    return numpy.concatenate(texels).astype(numpy.uint8)


def tga():
    red, green, blue = channel(1), channel(2), channel(3)
    # No image id, no colour map, type 2 (uncompressed true colour), origin top left; BGR texels.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 24, 0x20)
    return header + numpy.stack((blue, green, red), axis=-1).tobytes()


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "tilingNoise5d.tga")
    with open(path, "wb") as out:
        out.write(tga())
