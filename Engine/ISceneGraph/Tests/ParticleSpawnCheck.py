#!/usr/bin/python3
"""First spawn positions of the spherical and cone spawners from seed 1 of the engine's 15-bit generator
(the classic linear congruential rand), in the stated precisions: draws and the cone direction in 32-bit
floats, the spherical spawner's offset in doubles.
Usage: ParticleSpawnCheck.py sphere|cone count; prints x y z per line."""
import sys

import numpy as np

f = np.float32


class Rand:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF

    def range(self, a, b):
        unit = f(self.next()) / f(32767)
        return unit * (f(b) - f(a)) + f(a)


def normalized(v):
    length = np.sqrt(np.sum(v * v, dtype=v.dtype), dtype=v.dtype)
    return v / length if length > 0 else v


def sphere(rand, center, min_radius, max_radius):
    z = rand.range(0, 1) * f(2) - f(1)
    y = rand.range(0, 1) * f(2) - f(1)
    x = rand.range(0, 1) * f(2) - f(1)
    direction = normalized(np.array([x, y, z], dtype=np.float64))
    u1 = float(rand.range(0, 1))
    u2 = float(rand.range(0, 1))
    g = u2 ** 0.0
    r = min_radius + (max_radius - min_radius) * (g * np.sqrt(u1))
    return np.array(center, dtype=np.float64) + direction * r


def cone(rand, center, direction, right, angle, min_radius, max_radius):
    d = np.array(direction, dtype=f)
    u = normalized(np.cross(np.array(right, dtype=f), d).astype(f))
    w = normalized(np.cross(d, u).astype(f))
    theta = np.arccos(rand.range(np.cos(f(angle)), 1))
    phi = rand.range(0, 6.2831855)
    result = normalized(d * np.cos(theta) + (u * np.cos(phi) + w * np.sin(phi)) * np.sin(theta))
    u1 = rand.range(0, 1)
    u2 = rand.range(0, 1)
    radial = f(u2 ** f(0)) * np.sqrt(u1)
    r = f(min_radius) + (f(max_radius) - f(min_radius)) * radial
    return np.array(center, dtype=np.float64) + (result * r).astype(np.float64)


def main():
    rand = Rand(1)
    for _ in range(int(sys.argv[2])):
        if sys.argv[1] == "sphere":
            p = sphere(rand, (1.0, 2.0, 3.0), 1.0, 3.0)
        else:
            p = cone(rand, (0.0, 0.0, 1.0), (0.0, 2.0, 0.0), (1.0, 0.0, 0.0), 0.5, 1.0, 4.0)
        print("%.9g %.9g %.9g" % (p[0], p[1], p[2]))


main()
