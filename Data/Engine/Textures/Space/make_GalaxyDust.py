#!/usr/bin/python3
"""Writes GalaxyDust.tga beside this script: the 4 x 4 atlas of the galaxy's dust particles.
128 x 128, uncompressed 32-bit true colour with alpha, cells of 32 x 32 (cell c at column c mod 4 and row
c div 4, the first row at the top). Colour is white everywhere; the alpha shapes the particles: cells 0, 1,
2, 3, 8, 9, 12, 13, 14 and 15 hold soft clumps of a few overlapping Gaussian blobs with a little periodic
value noise, each cell from its own fixed linear congruential sequence; cell 7 holds a round star (a bright
core in a wide halo); the other cells are empty. The file is the same at every run.
Usage: make_GalaxyDust.py [output path]"""
import math
import os
import struct
import sys

CELL = 32
CELLS = 4
SIZE = CELL * CELLS
DUST_CELLS = (0, 1, 2, 3, 8, 9, 12, 13, 14, 15)
STAR_CELL = 7


class Sequence:
    """A fixed linear congruential sequence of floats in [0, 1)."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) % 2147483648
        return self.state / 2147483648.0


def clump(seed):
    """Alpha of a soft clump over one cell, falling to 0 at its border."""
    rng = Sequence(seed)
    blobs = []
    for _ in range(3 + int(rng.next() * 4)):
        blobs.append((0.5 + (rng.next() - 0.5) * 0.4, 0.5 + (rng.next() - 0.5) * 0.4, 0.08 + rng.next() * 0.12,
                      0.5 + rng.next() * 0.5))
    lattice = [rng.next() for _ in range(8 * 8)]
    alpha = []
    for y in range(CELL):
        for x in range(CELL):
            u = (x + 0.5) / CELL
            v = (y + 0.5) / CELL
            value = 0.0
            for bx, by, radius, weight in blobs:
                d2 = (u - bx) ** 2 + (v - by) ** 2
                value += weight * math.exp(-d2 / (2.0 * radius * radius))
            noise = lattice[(y * 8 // CELL) * 8 + (x * 8 // CELL)]
            edge = max(0.0, 1.0 - 2.0 * max(abs(u - 0.5), abs(v - 0.5)))
            alpha.append(min(1.0, value * (0.75 + 0.5 * noise)) * min(1.0, edge * 4.0))
    return alpha


def star():
    alpha = []
    for y in range(CELL):
        for x in range(CELL):
            r = math.hypot((x + 0.5) / CELL - 0.5, (y + 0.5) / CELL - 0.5) * 2.0
            value = math.exp(-r * r * 40.0) + 0.35 * math.exp(-r * r * 6.0)
            alpha.append(min(1.0, value) * max(0.0, 1.0 - r))
    return alpha


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 "GalaxyDust.tga")
    cells = {c: clump(1000 + c) for c in DUST_CELLS}
    cells[STAR_CELL] = star()
    pixels = bytearray()
    # Rows top to bottom (descriptor bit 5), BGRA.
    for y in range(SIZE):
        for x in range(SIZE):
            cell = (y // CELL) * CELLS + x // CELL
            a = cells.get(cell)
            value = 0 if a is None else int(round(a[(y % CELL) * CELL + x % CELL] * 255.0))
            pixels += bytes((255, 255, 255, value))
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 32, 0x28)
    with open(output, "wb") as out:
        out.write(header + bytes(pixels))


if __name__ == "__main__":
    main()
