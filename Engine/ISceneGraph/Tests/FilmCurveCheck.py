#!/usr/bin/python3
"""Evaluates the film curve the HDR composite applies, in 32-bit floats, from the camera's tone settings.
Input file: one line "toe shoulder toeLength whitePoint", then one exposed value x per line.
Output file: the curve at each x, one per line.
Usage: FilmCurveCheck.py input output"""
import sys

import numpy as np

f = np.float32


def film_vectors(toe, shoulder, toe_length, white):
    t, s, l, w = (np.clip(f(toe), f(0), f(1)), np.clip(f(shoulder), f(0), f(1)), np.clip(f(toe_length), f(0), f(1)),
                  f(white))
    a = f(1) + t
    e = f(0.18) - f(0.18) * a
    g0 = -(e / a)
    g = (f(1) - e) / a - g0
    b = (f(1) - f(0.82) * max(f(0.03125), f(1) - s)) * g + g0
    c = np.clip(f(0.18) * (f(1) - l), f(0.0225), f(0.16875)) * g + g0
    yb = a * b + e
    yc = a * c + e
    k = (yb - yc) / (b - c)
    d = (k * (w - b) - (f(1) - yb)) / (k * (w - b))
    p = (f(1) - yb) / d
    q = (f(1) - yb) / (d * k) - b
    m = (k * c - yc) / (k * c)
    if m == 0 or np.isnan(m):
        return (f(0), f(0), k), (f(0), f(1), b, q), (p, -(p * b))
    return (-(yc / m), yc - k * c, k), (c, yc / (m * k), b, q), (p, -(p * b))


def film(x, p1, p2, p3):
    x = f(x)
    if x < p2[0]:
        yc = p1[2] * p2[0] + p1[1]
        return max(yc + p1[0] * (p2[0] - x) / (p2[0] - x + p2[1]), f(0))
    if x <= p2[2]:
        return p1[2] * x + p1[1]
    yb = p1[2] * p2[2] + p1[1]
    return min(yb + (p3[0] * x + p3[1]) / (x + p2[3]), f(1))


if __name__ == "__main__":
    with open(sys.argv[1]) as source:
        lines = source.read().split("\n")
    settings = [float(v) for v in lines[0].split()]
    p1, p2, p3 = film_vectors(*settings)
    with open(sys.argv[2], "w") as out:
        for line in lines[1:]:
            if line.strip():
                out.write("%.9g\n" % film(float(line), p1, p2, p3))
