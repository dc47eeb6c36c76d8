#!/usr/bin/env python3
"""Writes the seed programs of HeightProgramFuzz into Corpus/HeightProgramFuzz."""
import os
import struct
import sys


def d(value):
    return b"\x0a" + struct.pack("<d", value)


def v(x, y, z, w):
    return b"\x09" + struct.pack("<4d", x, y, z, w)


FBM_DEFAULT = b"\x0c" + d(1.0) + v(0, 0, 0, 0) + d(0.5) + d(2.0) + b"\x0d"
SEEDS = {
    "fbm_default": FBM_DEFAULT,
    "constant": d(2.5),
    "sub": d(3.0) + d(2.0) + b"\x02",
    "div": d(3.0) + d(2.0) + b"\x04",
    "pow": d(4.0) + d(0.5) + b"\x1d",
    "pow_nan": d(-1.0) + d(0.5) + b"\x1d",
    "smoothstep": d(0.25) + b"\x23",
    "input_w": b"\x0c\x13",
    "texcoord": b"\x0b",
    "negative_opcode": b"\x80",
    "empty": b"",
    "sixteen_vectors": b"".join(v(i, 1, 2, 3) for i in range(16)) + b"\x05" * 15 + b"\x10",
    "multifractal": b"\x0c" + d(4.0) + v(0, 0, 0, 0) + d(0.8) + d(2.0) + d(0.05) + b"\x0e",
    "ridged_multifractal": b"\x0c" + d(6.0) + v(0, 0, 0, 0) + d(0.95) + d(1.7) + d(1.8) + d(0.6) + d(2.0) + b"\x0f",
    "ridged_fbm": b"\x0c" + d(3.0) + v(1, 2, 3, 0) + d(0.5) + d(2.0) + d(2.0) + b"\x1b",
    "cell": b"\x15\x19",
    "crater": b"\x0c" + d(0.8) + v(-0.5, 0.8, 3.0, 0.5) + b"\x1a",
    "lerp_vector": v(1, 2, 3, 4) + v(5, 6, 7, 8) + d(0.5) + b"\x14\x24\x12",
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corpus", "HeightProgramFuzz")
    if len(sys.argv) > 1:
        folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, program in SEEDS.items():
        with open(os.path.join(folder, "seed_" + name), "wb") as f:
            f.write(program)


if __name__ == "__main__":
    main()
