#!/usr/bin/python3
"""Writes defWhiteRGB.tga beside this script: the white texture bound where a light has no projected texture
and where no volumetric light was rendered. 4 x 4, uncompressed 24-bit true colour, every texel white.
Usage: make_defWhiteRGB.py [output path]"""
import os
import struct
import sys

SIZE = 4


def tga():
    # No image id, no colour map, type 2 (uncompressed true colour), origin top left.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 24, 0x20)
    return header + b"\xff\xff\xff" * (SIZE * SIZE)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "defWhiteRGB.tga")
    with open(path, "wb") as out:
        out.write(tga())
