#!/usr/bin/env python3
"""Expected images of the anti-aliasing test, from the geometry alone.

Usage: SMAACheck.py width height run output [--rise R] [--start Y] [--rising] [--corner]
       SMAACheck.py --batch file   (one such set of arguments a line, numpy loaded once)
A white half-plane over black whose edge falls `rise` rows every `run` columns (the line through (0, start) and
(width, start + width * rise / run), y downwards; start 2, rise 1 unless given); with --rising the picture is
mirrored left to right, so the edge rises. With --corner the picture is instead a white shape with a sharp
corner at (8, 4): white right of column 8 from row 4 down, and from row 3 down right of column 8 + L, so
the top edge from the corner runs L pixels to a one-pixel step. Writes, one value per line:
- the picture: 1 for white pixels (pixel centres above the line), row after row;
- the edges a luma edge detector finds on it: left and top per pixel (1 where the pixel and its neighbour
  differ by more than 0.1 and no step next to it is more than twice as strong);
- blend weights (this pixel, the pixel above) of top edges, -1 where none is expected:
  - rise 1: for every top edge inside a staircase step that has a step on both sides, the weights of the
    line rebuilt from the middle of the rise before the step to the middle of the rise after it: the areas
    between that line and the edge, integrated numerically;
  - rise > 1 or run 1: for every top edge of a 45 degree run of at least four steps that ends inside the
    picture (or, for a 45 degree edge, anywhere), the areas of the pixel above the true line and of the pixel
    above it below the line: the line through the corners where the staircase bends (the middle of its steps
    at 45 degrees) is the line itself;
  - --corner: the step's line as for rise 1, from the middle of the corner's side to the middle of the step,
    a quarter of it on the corner's half of the edge, five eighths in the middle pixel;
- the coverage of each pixel by the white part, supersampled.
"""

import argparse
import shlex
import sys

import numpy as np

SAMPLES = 4000


def mean_clipped(levels):
    """Per pixel column, the mean of the levels clipped to [0, 1] over the samples (last axis)."""
    return np.mean(np.clip(levels, 0.0, 1.0), axis=-1)


def luma_edges(picture):
    height, width = picture.shape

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
    return edge_left, edge_top


def step_weights(d, fraction, rising=False):
    """Weights of the pixels of a d pixels long top edge between a rise on the left and a fall on the right: the
    line from half a pixel above the edge at its left end to half a pixel below it at its right end (the other
    way round when rising)."""
    out = []
    for px in range(d):
        s = px + (np.arange(SAMPLES) + 0.5) / SAMPLES
        level = (0.5 - s / d) * (-1.0 if rising else 1.0)
        out.append((np.mean(np.maximum(-level, 0.0)) * fraction(px), np.mean(np.maximum(level, 0.0))))
    return out


def staircase_weights(edge_top, weights):
    height, width = edge_top.shape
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
            for px, w in enumerate(step_weights(end - start, lambda _: 1.0)):
                weights[y, start + px] = w


def diagonal_weights(line, first_row, width, height, forty_five, weights):
    """Weights of the top edges of 45 degree runs of a falling staircase, from the true line."""
    # The staircase as unit edges in order: the top edge of each column's first black pixel, then the left
    # edges down to the next column's.
    segments = []
    for x in range(width):
        if 1 <= first_row[x] < height:
            segments.append(("H", x, first_row[x]))
        if x + 1 < width:
            for y in range(first_row[x], min(first_row[x + 1], height)):
                segments.append(("V", x + 1, y))
    # Runs where top and left edges alternate.
    runs = [[segments[0]]]
    for segment in segments[1:]:
        if segment[0] == runs[-1][-1][0]:
            runs.append([])
        runs[-1].append(segment)
    s = (np.arange(SAMPLES) + 0.5) / SAMPLES
    for k, run in enumerate(runs):
        tops = [(x, y) for kind, x, y in run if kind == "H"]
        inner = 0 < k < len(runs) - 1
        if len(tops) < 4 or not (inner or forty_five):
            continue
        for x, y in tops:
            level = line(x + s)
            weights[y, x] = (mean_clipped(level - y), mean_clipped(y - level))


def corner_picture(width, height, run):
    ys, xs = np.mgrid[0:height, 0:width]
    return (((xs >= 8) & (ys >= 4)) | ((xs >= 8 + run) & (ys >= 3))).astype(float)


def check(arguments):
    parser = argparse.ArgumentParser()
    parser.add_argument("width", type=int)
    parser.add_argument("height", type=int)
    parser.add_argument("run", type=int)
    parser.add_argument("output")
    parser.add_argument("--rise", type=int, default=1)
    parser.add_argument("--start", type=float, default=2.0)
    parser.add_argument("--rising", action="store_true")
    parser.add_argument("--corner", action="store_true")
    args = parser.parse_args(arguments)
    width, height, run, rise = args.width, args.height, args.run, args.rise
    weights = np.full((height, width, 2), -1.0)
    n = 64
    offsets = (np.arange(n) + 0.5) / n

    if args.corner:
        picture = corner_picture(width, height, run)
        edge_left, edge_top = luma_edges(picture)
        # A quarter of the blending is kept on the corner's half, both halves' share in the middle pixel.
        corner_half = (run - 1) / 2.0

        def kept(px):
            return 0.25 if px < corner_half else (0.625 if px == corner_half else 1.0)

        for px, w in enumerate(step_weights(run, kept, rising=True)):
            weights[4, 8 + px] = w
        coverage = picture.copy()
    else:
        def line(x):
            return args.start + x * rise / run

        ys, xs = np.mgrid[0:height, 0:width]
        picture = ((ys + 0.5) < line(xs + 0.5)).astype(float)
        first_row = np.sum(picture, axis=0).astype(int)
        if rise == 1 and run > 1:
            staircase_weights(luma_edges(picture)[1], weights)
        else:
            diagonal_weights(line, first_row, width, height, rise == run, weights)
        # Sample (i, j) of pixel (x, y) lies at (x + offsets[j], y + offsets[i]): the sample heights of each row
        # and the line's height at each column's samples are taken once, then compared for every pair.
        sample_y = np.arange(height)[:, None] + offsets
        line_y = line(np.arange(width)[:, None] + offsets)
        coverage = np.mean(sample_y[:, None, :, None] < line_y[None, :, None, :], axis=(2, 3))
        if args.rising:
            picture, weights, coverage = picture[:, ::-1], weights[:, ::-1], coverage[:, ::-1]
        edge_left, edge_top = luma_edges(picture)

    with open(args.output, "w") as out:
        for values in (picture.ravel(), np.stack([edge_left, edge_top], -1).ravel(), weights.ravel(),
                       coverage.ravel()):
            out.write("\n".join(f"{v:.6f}" for v in values) + "\n")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--batch":
        with open(sys.argv[2]) as batch:
            for line in batch:
                if line.strip():
                    check(shlex.split(line))
    else:
        check(sys.argv[1:])


if __name__ == "__main__":
    main()
