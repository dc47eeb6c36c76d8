#!/usr/bin/env python3
"""Writes SMAATables.cpp: the search and area lookup tables of the morphological anti-aliasing passes.

Usage: make_smaa_tables.py [output folder]   (default: the folder of this script)

Search table, 64 x 16, one 8-bit channel. The edge searches step two pixels at a time with one bilinear
fetch that sees the edges of two pixels and of the row (or column) beside them. Where a search stops, the
fetched value (red: crossing edges, green: the searched edges) is the coordinate in this table, which gives
how many of the two pixels the edge still covers, times 127 (left searches in the left half, right searches
in the right half; the rows flipped and cropped to the values a search can stop on).

Area table, 160 x 560, two 8-bit channels. For an edge of a given length whose ends bend up, down, both or
neither, the line that runs through the middle of the staircase is rebuilt and each pixel's area between
that line and the edge is stored: red the share of the pixel on the edge's near side, green the far side.
Columns 0 to 79 hold the orthogonal patterns: 5 x 5 blocks of 16 x 16 texels, the block chosen by the crossing
edges at both ends (0, 0.25, 0.75 or 1 times 4), the texel within by the square roots of the distances to the
ends. Seven such squares stand above each other, one per sub-pixel offset of the temporal mode.

Columns 80 to 159 hold the diagonal patterns, drawn for a run that falls to the right (a run rising to the right
is its mirror image, which changes no area): 4 x 4 blocks of 20 x 20 texels, the block chosen by how the run goes
on at its upper-left and its lower-right end (0 it stops, 1 flatter, 2 steeper, 3 both ways), the texel within by
the distances to both ends in pixels. The run's pixels i = 0 .. d - 1 have a top edge each, and the pixel to the
right of each but the last may have a left edge, so the edges alternate along a 45 degree staircase whose middle
line falls through the middle of every edge. Where the run goes on flatter or steeper, the staircase bends
there, and the line is rebuilt half a pixel off that middle line at that end: straight from end to end when the
two ends leave it on opposite sides, else through the middle line at the run's middle. Red is the share of the
pixel above the line, green the share of the pixel above it below the line. The seven squares here move the line
up by twice the sub-pixel offset: a sampling point moved by (o, o) moves a rising line that much.
"""

import os
import sys
from fractions import Fraction

import numpy as np

SEARCH_SIZE = (66, 33)
SEARCH_PACKED = (64, 16)
AREA_SIZE = (160, 560)
ORTHO_SIZE = 16
SUBSAMPLE_OFFSETS = [0.0, -0.25, 0.25, -0.125, 0.125, -0.375, 0.375]
SMOOTH_MAX_DISTANCE = 32.0

# Block coordinates (crossing edge at the left end, at the right end) of each pattern. The pattern's bits:
# 1 bends down at the left end, 2 down at the right, 4 up at the left, 8 up at the right.
DIAG_SIZE = 20
DIAG_OFFSET = 80

ORTHO_BLOCKS = [(0, 0), (3, 0), (0, 3), (3, 3), (1, 0), (4, 0), (1, 3), (4, 3),
                (0, 1), (3, 1), (0, 4), (3, 4), (1, 1), (4, 1), (1, 4), (4, 4)]


def bilinear(e):
    """The fetch 0.25 pixel towards e[2] and 0.125 pixel towards e[1] of e[3]: e[0] e[1] over e[2] e[3]."""
    top = Fraction(e[0]) * Fraction(1, 4) + Fraction(e[1]) * Fraction(3, 4)
    bottom = Fraction(e[2]) * Fraction(1, 4) + Fraction(e[3]) * Fraction(3, 4)
    return top * Fraction(1, 8) + bottom * Fraction(7, 8)


def delta_left(cross, edge):
    # The nearer pixel still has the edge; the farther one too unless a crossing edge cuts in between.
    d = 1 if edge[3] else 0
    if d == 1 and edge[2] and not cross[1] and not cross[3]:
        d += 1
    return d


def delta_right(cross, edge):
    d = 1 if edge[3] and not cross[1] and not cross[3] else 0
    if d == 1 and edge[2] and not cross[0] and not cross[2]:
        d += 1
    return d


def search_table():
    image = np.zeros((SEARCH_SIZE[1], SEARCH_SIZE[0]), dtype=np.uint8)
    combos = [(a, b, c, d) for a in (0, 1) for b in (0, 1) for c in (0, 1) for d in (0, 1)]
    for cross in combos:
        for edge in combos:
            x = int(bilinear(cross) * 32)
            y = int(bilinear(edge) * 32)
            image[y, x] = 127 * delta_left(cross, edge)
            image[y, x + 33] = 127 * delta_right(cross, edge)
    # Every search stops on a fetch whose edges reach above row 16: the rows below hold nothing.
    assert not image[:17].any()
    return np.flipud(image[17:33, 0:64]).copy()


def line_area(p1, p2, x):
    """Areas (below, above the edge) between the line p1-p2 and the edge within pixel [x, x + 1]."""
    lo = max(float(x), p1[0])
    hi = min(float(x) + 1.0, p2[0])
    if hi <= lo:
        return np.zeros(2)
    slope = (p2[1] - p1[1]) / (p2[0] - p1[0])

    def y(t):
        return p1[1] + slope * (t - p1[0])

    pieces = [(lo, hi)]
    if slope != 0.0:
        zero = p1[0] - p1[1] / slope
        if lo < zero < hi:
            pieces = [(lo, zero), (zero, hi)]
    below = above = 0.0
    for a, b in pieces:
        area = (y(a) + y(b)) * (b - a) / 2.0
        if area < 0.0:
            below -= area
        else:
            above += area
    return np.array([below, above])


def smooth(d, a1, a2):
    # U shapes: short ones get a rounder, stronger blend.
    b1 = np.sqrt(a1 * 2.0) * 0.5
    b2 = np.sqrt(a2 * 2.0) * 0.5
    p = min(max(d / SMOOTH_MAX_DISTANCE, 0.0), 1.0)
    return b1 + (a1 - b1) * p + b2 + (a2 - b2) * p


def ortho_area(pattern, left, right, offset):
    d = float(left + right + 1)
    o1 = 0.5 + offset
    o2 = -0.5 + offset
    mid = (d / 2.0, 0.0)
    if pattern in (0, 5, 10, 15):
        return np.zeros(2)
    if pattern == 1:
        return line_area((0.0, o2), mid, left) if left <= right else np.zeros(2)
    if pattern == 2:
        return line_area(mid, (d, o2), left) if left >= right else np.zeros(2)
    if pattern == 3:
        return smooth(d, line_area((0.0, o2), mid, left), line_area(mid, (d, o2), left))
    if pattern == 4:
        return line_area((0.0, o1), mid, left) if left <= right else np.zeros(2)
    if pattern == 8:
        return line_area(mid, (d, o1), left) if left >= right else np.zeros(2)
    if pattern == 12:
        return smooth(d, line_area((0.0, o1), mid, left), line_area(mid, (d, o1), left))
    if pattern in (6, 14):
        start, end = (0.0, o1), (d, o2)
    else:  # 9, 11, 13
        start, end = (0.0, o2), (d, o1)
    straight = line_area(start, end, left)
    if pattern in (6, 9) and offset != 0.0:
        # Z shapes under a sub-pixel offset: halfway towards the two L shapes, so that they converge.
        bent = line_area(start, mid, left) + line_area(mid, end, left)
        return (straight + bent) / 2.0
    return straight


def clamped_integral(x0, x1, v0, v1):
    """The integral over [x0, x1] of the linear function from v0 to v1, clamped to [0, 1]."""
    if x1 <= x0:
        return 0.0
    cuts = [0.0, 1.0]
    for level in (0.0, 1.0):
        if (v0 - level) * (v1 - level) < 0.0:
            cuts.append((level - v0) / (v1 - v0))
    cuts = sorted(set(cuts))
    # Trapezoids between the cuts, where the clamped function is linear; each cut's value is taken once.
    rise = v1 - v0
    total = 0.0
    a = cuts[0]
    value_a = min(max(v0 + rise * a, 0.0), 1.0)
    for b in cuts[1:]:
        value_b = min(max(v0 + rise * b, 0.0), 1.0)
        total += (value_a + value_b) * (b - a) / 2.0
        a, value_a = b, value_b
    return total * (x1 - x0)


def diag_area(end1, end2, left, right, shift):
    """Areas (red, green) of pixel `left` of a falling diagonal run: the pixel [i, i + 1] x [i, i + 1] (y down)
    above the line and the pixel above it, [i, i + 1] x [i - 1, i], below it."""
    d = float(left + right + 1)
    # How far the line leaves the middle line y = x - 0.5 at each end, downwards.
    e1 = {1: 0.5, 2: -0.5}.get(end1, 0.0)
    e2 = {1: -0.5, 2: 0.5}.get(end2, 0.0)
    if e1 * e2 < 0.0:
        knots = [(0.0, e1), (d, e2)]
    else:
        knots = [(0.0, e1), (d / 2.0, 0.0), (d, e2)]
    i = float(left)
    red = green = 0.0
    for (xa, ha), (xb, hb) in zip(knots, knots[1:]):
        lo, hi = max(xa, i), min(xb, i + 1.0)
        if hi <= lo:
            continue

        def line(x):
            return x - 0.5 + ha + (hb - ha) * (x - xa) / (xb - xa) - shift

        red += clamped_integral(lo, hi, line(lo) - i, line(hi) - i)
        green += clamped_integral(lo, hi, i - line(lo), i - line(hi))
    return red, green


def area_table():
    area = np.zeros((AREA_SIZE[1], AREA_SIZE[0], 2))
    for k, offset in enumerate(SUBSAMPLE_OFFSETS):
        for pattern, (bx, by) in enumerate(ORTHO_BLOCKS):
            for sy in range(ORTHO_SIZE):
                for sx in range(ORTHO_SIZE):
                    # Distances are stored by their square roots.
                    value = ortho_area(pattern, sx * sx, sy * sy, offset)
                    area[k * 80 + by * ORTHO_SIZE + sy, bx * ORTHO_SIZE + sx] = value
        for end1 in range(4):
            for end2 in range(4):
                for right in range(DIAG_SIZE):
                    for left in range(DIAG_SIZE):
                        value = diag_area(end1, end2, left, right, 2.0 * offset)
                        area[k * 80 + end2 * DIAG_SIZE + right, DIAG_OFFSET + end1 * DIAG_SIZE + left] = value
    return np.clip(np.rint(area * 255.0), 0, 255).astype(np.uint8)


def cpp_array(name, data):
    values = data.reshape(-1)
    lines = [f"        const std::uint8_t {name}[{values.size}] = {{"]
    for i in range(0, values.size, 32):
        lines.append("            " + ",".join(str(int(v)) for v in values[i:i + 32]) + ",")
    lines.append("        };")
    return "\n".join(lines)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    search = search_table()
    area = area_table()
    text = "\n".join([
        "// Generated by make_smaa_tables.py beside this file; edit the script, not this file.",
        "",
        '#include "ISceneGraph/Pipes/SMAA/SMAATables.h"',
        "",
        "namespace Orvane::Engine::SMAATables",
        "{",
        "    namespace",
        "    {",
        cpp_array("s_search", search),
        cpp_array("s_area", area),
        "    } // namespace",
        "",
        "    const std::uint8_t* search()",
        "    {",
        "        return s_search;",
        "    }",
        "",
        "    const std::uint8_t* area()",
        "    {",
        "        return s_area;",
        "    }",
        "} // namespace Orvane::Engine::SMAATables",
        "",
    ])
    with open(os.path.join(folder, "SMAATables.cpp"), "w", newline="\n") as out:
        out.write(text)


if __name__ == "__main__":
    main()
