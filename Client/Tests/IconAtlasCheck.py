"""Reads the icon atlas with PIL and, for each pixel rectangle "x0 y0 x1 y1" given after the file, prints how many of
its pixels are at least half opaque and a digest of its alpha channel (equal digests: the same picture).
Usage: IconAtlasCheck.py atlas.tga x0 y0 x1 y1 [x0 y0 x1 y1 ...]"""
import hashlib
import sys

import numpy
from PIL import Image

alpha = numpy.asarray(Image.open(sys.argv[1]).convert("RGBA"))[:, :, 3]
numbers = [int(value) for value in sys.argv[2:]]
for at in range(0, len(numbers), 4):
    x0, y0, x1, y1 = numbers[at:at + 4]
    cell = numpy.ascontiguousarray(alpha[y0:y1, x0:x1])
    print(int((cell >= 128).sum()), hashlib.sha1(cell.tobytes()).hexdigest())
