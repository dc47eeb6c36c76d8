"""Checks baked weights tables saved as PNG, reading them with PIL and numpy.

usage: WeightsTableCheck.py <case> <png> [<case> <png> ...]; prints "<case> ok" or what differs, per pair.
  full   one root rule painting layer 0 everywhere in both halves of biome 0 (a = 256)
  band   as full, with the altitude trapezoid (0.2, 0.3, 0.6, 0.7): rows 51..179 carry its weight, no other
  child  as full, with a child rule painting layer 1 with weight 1 where altitude and slope reach 0.5
         (layer 2 of the child is -1: the second half keeps layer 0)
"""
import sys

import numpy as np
from PIL import Image


class Mismatch(Exception):
    pass


def fail(message):
    raise Mismatch(message)


def check(case, path):
    image = Image.open(path)
    if image.mode != "RGBA":
        fail("mode %s" % image.mode)
    t = np.asarray(image, dtype=np.uint8)
    a = 256
    n = 2 * a // 8
    if t.shape != (4 * a, 2 * a, 4):
        fail("shape %s" % (t.shape,))
    expected = np.zeros_like(t)
    if case == "full":
        expected[0:a, 0:n, 0] = 255
        expected[0:a, 4 * n:5 * n, 0] = 255
    elif case == "band":
        f = np.float32
        box = range(int(f(a) * f(0.2) * f(0.99999)), int(f(a) * f(0.7) * f(0.99999)) + 1)
        if (box.start, box.stop - 1) != (51, 179):
            fail("box %d..%d" % (box.start, box.stop - 1))
        for k in box:
            h = f(k) / f(a - 1) * f(0.99999)
            if h < f(0.3):
                w = (h - f(0.2)) / (f(0.3) - f(0.2))
            elif h > f(0.6):
                w = f(1) - (h - f(0.6)) / (f(0.7) - f(0.6))
            else:
                w = f(1)
            w = min(max(w, f(0)), f(1))
            expected[k, 0:n, 0] = int(w * f(255.9999))
            expected[k, 4 * n:5 * n, 0] = int(w * f(255.9999))
    elif case == "child":
        # The child's weight is 1 where its sample point reaches 0.5 in both, 0 below.
        k0 = next(k for k in range(a) if np.float32(k) / np.float32(a - 1) * np.float32(0.99999) >= 0.5)
        l0 = next(l for l in range(n) if np.float32(l) / np.float32(n - 1) * np.float32(0.99999) >= 0.5)
        expected[0:a, 0:n, 0] = 255
        expected[0:a, 4 * n:5 * n, 0] = 255
        expected[k0:a, l0:n, 0] = 0
        expected[k0:a, l0:n, 1] = 255
    else:
        fail("unknown case " + case)
    differ = np.argwhere(t != expected)
    if len(differ):
        y, x, c = differ[0]
        fail("%d bytes differ, first at row %d column %d channel %d: %d, expected %d" %
             (len(differ), y, x, c, t[y, x, c], expected[y, x, c]))


def main():
    args = sys.argv[1:]
    for case, path in zip(args[0::2], args[1::2]):
        try:
            check(case, path)
            print(case, "ok")
        except Mismatch as e:
            print(case, e)


main()
