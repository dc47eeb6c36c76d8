#!/usr/bin/python3
"""Writes checkerboard.png beside this script: the renderer's dummy texture, shown where a texture is missing.
256 x 256 RGBA, squares of 32 pixels alternating magenta and dark grey, the top-left square magenta.
Usage: make_checkerboard.py [output path]"""
import os
import struct
import sys
import zlib

SIZE = 256
SQUARE = 32
LIGHT = (255, 0, 255, 255)
DARK = (48, 48, 48, 255)


def pixel(x, y):
    return LIGHT if ((x // SQUARE) + (y // SQUARE)) % 2 == 0 else DARK


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png():
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(SIZE)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "checkerboard.png")
    with open(path, "wb") as out:
        out.write(png())
