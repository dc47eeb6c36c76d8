"""Reference roots for the engine's polynomial solvers, computed with numpy.roots.

Reads lines of monic coefficients (a b c [d], leading 1 omitted) from the file named by the first
argument and writes, per line, the real roots (imaginary part below 1e-7 relative) sorted ascending
to the second file, prefixed by their count; "skip" marks ill-conditioned polynomials (a root whose
imaginary part is neither clearly zero nor clearly non-zero).
"""
import sys

import numpy as np

with open(sys.argv[1]) as request, open(sys.argv[2], "w") as answer:
    for line in request:
        coefficients = [float(v) for v in line.split()]
        if not coefficients:
            continue
        roots = np.roots([1.0] + coefficients)
        scale = max(1.0, max(abs(r) for r in roots))
        real = sorted(r.real for r in roots if abs(r.imag) <= 1e-7 * scale)
        unclear = any(1e-7 * scale < abs(r.imag) < 1e-3 * scale for r in roots)
        if unclear:
            answer.write("skip\n")
        else:
            answer.write(" ".join([str(len(real))] + ["%.17g" % r for r in real]) + "\n")
