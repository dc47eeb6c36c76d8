#!/usr/bin/python3
"""Texture-atlas frame draws in numpy 32-bit unsigned arithmetic, written from the hash's own formula:
h(k) = (((1 - k * 1197700971) >> 16) xor (1 - k * 23028835)) * (((k * 1761491497 + 2) >> 24) + 1).
Usage: ParticleTextureCheck.py frames COUNT SEED...   prints h(h(seed)) mod COUNT per seed;
       ParticleTextureCheck.py speeds LOW HIGH INDEX... prints the playback speed of each pool index."""
import sys

import numpy as np

u = np.uint32
f = np.float32


def hash_uint(k):
    k = u(k)
    with np.errstate(over="ignore"):
        a = (u(1) - k * u(1197700971)) >> u(16)
        b = u(1) - k * u(23028835)
        c = ((k * u(1761491497) + u(2)) >> u(24)) + u(1)
        return (a ^ b) * c


def hash_range(seed, low, high):
    h = hash_uint(hash_uint(seed)) & u(0x1FFFFFFF)
    return f(h) * f(2.0 ** -29) * (f(high) - f(low)) + f(low)


def main(args):
    if args[0] == "frames":
        count = u(int(args[1]))
        for seed in args[2:]:
            print(int(hash_uint(hash_uint(int(seed))) % count))
    elif args[0] == "speeds":
        low, high = f(float(args[1])), f(float(args[2]))
        for index in args[3:]:
            r = hash_range(u(int(index)) + u(581), 0.0, 1.0)
            print(repr(float(low + (high - low) * r)))


if __name__ == "__main__":
    main(sys.argv[1:])
