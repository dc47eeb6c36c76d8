#!/usr/bin/env python3
"""Expected images of the anti-aliasing test, from the geometry alone.

Usage: SMAACheck.py width height run output
A white half-plane over black whose edge falls one row every `run` columns (the line through
(0, 2) and (width, 2 + width / run), y downwards). Writes, one value per line:
- the picture: 1 for white pixels (pixel centres above the line), row after row;
- the edges a luma edge detector finds on it: left and top per pixel (1 where the pixel and its neighbour
  differ by more than 0.1 and no step next to it is more than twice as strong);
- for every top edge inside a staircase step that has a step on both sides, the blend weights (this pixel,
  the pixel above) of the line rebuilt from the middle of the rise before the step to the middle of the
  rise after it: the areas between that line and the edge, integrated numerically;
- the coverage of each pixel by the white half-plane.
"""

import sys

import numpy as np


def main():
    width, height, run = (int(v) for v in sys.argv[1:4])
    ys, xs = np.mgrid[0:height, 0:width]

    def line(x):
        return 2.0 + x / run

    picture = ((ys + 0.5) < line(xs + 0.5)).astype(float)

    # Edges by the luma rule with local contrast adaptation (the picture is its own luma).
    def at(img, dx, dy):
        padded = np.pad(img, 2, mode="edge")
        return padded[2 + dy:2 + dy + height, 2 + dx:2 + dx + width]

    left = np.abs(picture - at(picture, -1, 0))
    top = np.abs(picture - at(picture, 0, -1))
    right = np.abs(picture - at(picture, 1, 0))
    bottom = np.abs(picture - at(picture, 0, 1))
    leftleft = np.abs(at(picture, -1, 0) - at(picture, -2, 0))
    toptop = np.abs(at(picture, 0, -1) - at(picture, 0, -2))
    strongest = np.maximum.reduce([left, top, right, bottom, leftleft, toptop])
    edge_left = ((left >= 0.1) & (strongest <= 2.0 * left)).astype(int)
    edge_top = ((top >= 0.1) & (strongest <= 2.0 * top)).astype(int)
    none = (left < 0.1) & (top < 0.1)
    edge_left[none] = 0
    edge_top[none] = 0

    # Blend weights of the top edges of the inner steps.
    weights = np.full((height, width, 2), -1.0)
    samples = (np.arange(4000) + 0.5) / 4000.0
    for y in range(1, height):
        x = 0
        while x < width:
            if not edge_top[y, x]:
                x += 1
                continue
            start = x
            while x < width and edge_top[y, x]:
                x += 1
            end = x
            # A step with a rise at both ends, the row above at its left, the row below at its right.
            if start == 0 or end == width or not edge_top[y - 1, start - 1] or y + 1 >= height:
                continue
            if not edge_top[y + 1, end]:
                continue
            d = float(end - start)
            for px in range(start, end):
                s = px - start + samples
                level = 0.5 - s / d
                weights[y, px, 0] = np.mean(np.maximum(-level, 0.0))
                weights[y, px, 1] = np.mean(np.maximum(level, 0.0))

    # Coverage by the white half-plane, supersampled.
    n = 64
    offsets = (np.arange(n) + 0.5) / n
    sx, sy = np.meshgrid(offsets, offsets)
    coverage = np.zeros((height, width))
    for y in range(height):
        for x in range(width):
            coverage[y, x] = np.mean((y + sy) < line(x + sx))

    with open(sys.argv[4], "w") as out:
        for values in (picture.ravel(), np.stack([edge_left, edge_top], -1).ravel(), weights.ravel(),
                       coverage.ravel()):
            out.write("\n".join(f"{v:.6f}" for v in values) + "\n")


if __name__ == "__main__":
    main()
