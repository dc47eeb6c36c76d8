"""Independent reference for the density (alpha) row of a ring map, in numpy float32 arithmetic and
32-bit unsigned hashes, with the default colour table (the colour bands only move the running seed).

Usage: RingMapNumpyCheck.py <answer file> <width> <seed> <contrast min> <contrast max> [<width> <seed> ...]
Groups of four arguments; the answer holds one line of alpha bytes per group.
"""
import sys

import numpy as np

F = np.float32
MASK = 0xFFFFFFFF
TABLE = [(109, 151, 143, 200), (76, 117, 157, 100), (93, 151, 181, 50)]


def hash_int(a):
    a &= MASK
    p = ((((a * 1761491497) & MASK) + 2) & MASK) >> 24
    p = (p + 1) & MASK
    q = ((1 - a * 23028835) & MASK) ^ (((1 - a * 1197700971) & MASK) >> 16)
    return (p * q) & MASK


def h2(a):
    return hash_int(hash_int(a))


def hash_random(seed, lo, hi):
    value = F(h2(seed) & 0x1FFFFFFF) * F(2.0 ** -29)
    return F(value * (F(hi) - F(lo)) + F(lo))


def hash_random_int(seed, lo, hi):
    return lo + h2(seed) % ((hi - lo + 1) & MASK)


def density_row(width, seed, contrast_min, contrast_max):
    alpha = np.zeros(width, dtype=np.int64)

    def place(centre, h):
        if centre + h >= width:
            centre = width - h - 1
        if centre - h < 0:
            centre = h + 1
        return centre

    def band(amplitude, centre, h):
        centre = place(centre, h)
        for j in range(-h, h + 1):
            t = abs(F(j) / F(h))
            t2 = F(t * t)
            t4 = F(t2 * t2)
            t8 = F(t4 * t4)
            weight = F(F(1.0) - F(t8 * t8))
            column = min(max(centre + j, 0), width - 1)
            value = F(F(alpha[column]) + F(weight * F(amplitude)))
            alpha[column] = int(min(max(value, F(0.0)), F(255.0)))

    def bands(s, amplitude, centre, h, depth, factor):
        if h < 1:
            return
        band(amplitude, centre, h)
        if depth < 1:
            return
        half = h // 2
        next_depth = int(F(F(depth) * factor))
        bands((5 * s + 5) & MASK, hash_random_int(s, -depth, depth), centre - half, half, next_depth, factor)
        bands((5 * s + 15) & MASK, hash_random_int((s + 2) & MASK, -depth, depth), centre + half, half,
              next_depth, factor)

    c = seed
    colour_bands = width // 50 + h2(c) % (width // 20 - width // 50 + 1)
    c += 1
    for _ in range(colour_bands):
        while True:
            q = h2(c) % 101
            entry = h2(c + 1) % len(TABLE)
            c += 2
            if TABLE[entry][3] >= q:
                break
        c += 5
    count = h2(c) % 11 + 5
    c += 1
    slot = width // count
    for o in range(count):
        half_width = h2(c) % (slot - slot // 10 + 1) + slot // 10
        start = width * o // count
        lo = max((start - half_width) & MASK, half_width)
        hi = min((width - half_width) & MASK, start + half_width)
        centre = (lo + h2(c + 1) % ((hi - lo + 1) & MASK)) & MASK
        if centre >= 2 ** 31:
            centre -= 2 ** 32
        amplitude = (h2(c + 2) & 0x7F) + 64
        factor = hash_random(c + 3, contrast_min, contrast_max)
        bands((c + 4) & MASK, amplitude, centre, half_width, 32, factor)
        c += 5
    return alpha


def main():
    answer, groups = sys.argv[1], sys.argv[2:]
    with open(answer, "w") as out:
        for i in range(0, len(groups), 4):
            width, seed = int(groups[i]), int(groups[i + 1])
            row = density_row(width, seed, F(groups[i + 2]), F(groups[i + 3]))
            out.write(" ".join(str(int(v)) for v in row) + "\n")


if __name__ == "__main__":
    main()
