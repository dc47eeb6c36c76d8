#!/usr/bin/python3
"""Decodes a file of terrain patch vertices with numpy and checks their layout.

Usage: TerrainVertexCheck.py PATH SIZE SKIRTS [PATH SIZE SKIRTS ...]
Prints a line per file: "ok" or its faults.
"""
import sys

import numpy as np

VERTEX = np.dtype([
    ("position", "<f4", 3),
    ("direction", "<f2", 4),
    ("tangent", "<f2", 4),
    ("bitangent", "<f2", 4),
    ("uv", "<f2", 4),
    ("morph_position", "<f4", 3),
    ("morph_uv", "<f2", 2),
    ("color", "<u4"),
])


def check(path, size, skirts):
    faults = []
    if VERTEX.itemsize != 64:
        faults.append("stride %d" % VERTEX.itemsize)
    data = np.fromfile(path, dtype=VERTEX)
    side = size + 2 if skirts else size
    if data.size != side * side:
        faults.append("count %d, expected %d" % (data.size, side * side))
        return faults
    grid = data.reshape(side, side)
    if not np.all(grid["color"] == 0xFFFFFFFF):
        faults.append("colour word")
    for field in ("direction", "tangent", "bitangent"):
        if not np.all(grid[field][..., 3] == 0):
            faults.append(field + " w not 0")
    for field in ("direction", "tangent", "bitangent"):
        length = np.linalg.norm(grid[field][..., :3].astype(np.float64), axis=-1)
        if np.max(np.abs(length - 1.0)) > 2e-3:
            faults.append(field + " not unit")
    # Patch UVs of the place's sample: border places take the edge sample.
    places = np.arange(side)
    samples = np.clip(places, 1, size) if skirts else places + 1
    expected = (samples - 1) / (size - 1)
    u = grid["uv"][..., 2].astype(np.float64)
    v = grid["uv"][..., 3].astype(np.float64)
    if np.max(np.abs(u - expected[np.newaxis, :])) > 1e-3 or np.max(np.abs(v - expected[:, np.newaxis])) > 1e-3:
        faults.append("patch uv")
    # The morph UV delta points at the coarse sample: 0 on odd samples, one step back on even ones.
    coarse = np.where(samples % 2 == 1, samples, samples - 1)
    delta = (coarse - samples) / (size - 1)
    mu = grid["morph_uv"][..., 0].astype(np.float64)
    mv = grid["morph_uv"][..., 1].astype(np.float64)
    if np.max(np.abs(mu - delta[np.newaxis, :])) > 1e-3 or np.max(np.abs(mv - delta[:, np.newaxis])) > 1e-3:
        faults.append("morph uv")
    # Vertices of odd samples do not move, skirts included: a skirt morphs as its edge sample does and keeps
    # its depth below the edge.
    inner = grid[1:-1, 1:-1] if skirts else grid
    own = inner["morph_position"][::2, ::2]
    if np.any(own != 0):
        faults.append("coarse vertices morph")
    if skirts:
        morph = grid["morph_position"]
        edges = [(morph[0, :], morph[1, :]), (morph[-1, :], morph[-2, :]), (morph[:, 0], morph[:, 1]),
                 (morph[:, -1], morph[:, -2])]
        if any(np.any(skirt != edge) for skirt, edge in edges):
            faults.append("skirt morph")
    return faults


def main():
    arguments = sys.argv[1:]
    for k in range(0, len(arguments) - 2, 3):
        faults = check(arguments[k], int(arguments[k + 1]), arguments[k + 2] == "1")
        print("; ".join(faults) if faults else "ok")


if __name__ == "__main__":
    main()
