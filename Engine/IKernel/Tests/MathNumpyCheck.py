"""Independent reference values for the engine's matrix and quaternion code, computed with numpy.

Reads the request file given as the first argument and writes answers to the second:
  inverse <n>     then n lines of 16 doubles (row-major): answers with the inverse of each matrix,
                  of the same matrix narrowed to float32, and their condition numbers.
  quatmatrix <n>  then n lines of x y z w (unit quaternions): answers with the row-vector rotation
                  matrix built by Rodrigues' formula from the quaternion's axis and angle.
  rotations <n> <seed>: answers with n random rotation matrices (QR of Gaussian matrices) and the
                  quaternion of each found as the dominant eigenvector of Bar-Itzhack's K matrix.
  axisangle <n>   then n lines of x y z angle (unit axes): answers with the row-vector rotation matrix
                  by Rodrigues' formula.
  hash <n>        then n lines of seed fmin fmax imin imax: answers with the integer hash of the seed,
                  the hash applied twice, the float in [fmin, fmax] and the integer in [imin, imax]
                  drawn from it, in numpy uint32 and float32 arithmetic.
"""
import sys

import numpy as np


def rodrigues_row(q):
    x, y, z, w = q
    v = np.array([x, y, z])
    s = np.linalg.norm(v)
    angle = 2.0 * np.arctan2(s, w)
    if s == 0.0:
        return np.eye(3)
    return axis_angle_row(v / s, angle)


def axis_angle_row(k, angle):
    kx = np.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    column = np.eye(3) * np.cos(angle) + np.sin(angle) * kx + (1 - np.cos(angle)) * np.outer(k, k)
    return column.T  # the engine's vectors are rows


def hash_uint(a):
    a = np.uint32(a)
    with np.errstate(over="ignore"):
        p = ((a * np.uint32(0x68FE3A29) + np.uint32(2)) >> np.uint32(24)) + np.uint32(1)
        q = (np.uint32(1) - a * np.uint32(0x015F6463)) ^ ((np.uint32(1) - a * np.uint32(0x4763776B)) >> np.uint32(16))
        return p * q


def quaternion_of(row_matrix):
    r = row_matrix.T  # column-vector rotation
    k = np.array([
        [r[0, 0] - r[1, 1] - r[2, 2], r[1, 0] + r[0, 1], r[2, 0] + r[0, 2], r[2, 1] - r[1, 2]],
        [r[1, 0] + r[0, 1], r[1, 1] - r[0, 0] - r[2, 2], r[2, 1] + r[1, 2], r[0, 2] - r[2, 0]],
        [r[2, 0] + r[0, 2], r[2, 1] + r[1, 2], r[2, 2] - r[0, 0] - r[1, 1], r[1, 0] - r[0, 1]],
        [r[2, 1] - r[1, 2], r[0, 2] - r[2, 0], r[1, 0] - r[0, 1], r[0, 0] + r[1, 1] + r[2, 2]],
    ]) / 3.0
    values, vectors = np.linalg.eigh(k)
    return vectors[:, np.argmax(values)]  # x, y, z, w


def main():
    lines = open(sys.argv[1]).read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if not words:
            continue
        if words[0] == "inverse":
            n = int(words[1])
            for _ in range(n):
                m = np.array([float(t) for t in lines[i].split()]).reshape(4, 4)
                i += 1
                narrow = m.astype(np.float32).astype(np.float64)
                values = list(np.linalg.inv(m).ravel()) + list(np.linalg.inv(narrow).ravel())
                values += [np.linalg.cond(m), np.linalg.cond(narrow)]
                out.append(" ".join("%.17g" % v for v in values))
        elif words[0] == "quatmatrix":
            n = int(words[1])
            for _ in range(n):
                q = [float(t) for t in lines[i].split()]
                i += 1
                out.append(" ".join("%.17g" % v for v in rodrigues_row(q).ravel()))
        elif words[0] == "rotations":
            n, seed = int(words[1]), int(words[2])
            rng = np.random.default_rng(seed)
            for _ in range(n):
                a, b = np.linalg.qr(rng.normal(size=(3, 3)))
                a = a * np.sign(np.diag(b))
                if np.linalg.det(a) < 0:
                    a[:, 0] = -a[:, 0]
                values = list(a.ravel()) + list(quaternion_of(a))
                out.append(" ".join("%.17g" % v for v in values))
        elif words[0] == "axisangle":
            n = int(words[1])
            for _ in range(n):
                x, y, z, angle = [float(t) for t in lines[i].split()]
                i += 1
                out.append(" ".join("%.17g" % v for v in axis_angle_row(np.array([x, y, z]), angle).ravel()))
        elif words[0] == "hash":
            n = int(words[1])
            for _ in range(n):
                t = lines[i].split()
                i += 1
                seed, fmin, fmax, imin, imax = int(t[0]), np.float32(t[1]), np.float32(t[2]), int(t[3]), int(t[4])
                once = hash_uint(seed)
                twice = hash_uint(once)
                unit = np.float32(twice & np.uint32(0x1FFFFFFF)) * np.float32(2.0**-29)
                value = unit * np.float32(fmax - fmin) + fmin
                count = (imax - imin + 1) & 0xFFFFFFFF
                offset = int(twice) % count if count else int(twice)
                drawn = ((imin + offset) & 0xFFFFFFFF) - ((imin + offset) & 0x80000000) * 2
                out.append("%d %d %.9g %d" % (int(once), int(twice), float(value), drawn))
    open(sys.argv[2], "w").write("\n".join(out) + "\n")


main()
