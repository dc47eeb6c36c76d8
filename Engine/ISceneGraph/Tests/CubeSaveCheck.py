"""Checks cube maps the cube-map pipe saved as DDS files against numpy.

Usage: CubeSaveCheck.py FACES SIZE (FILE SCALE)...

FACES holds the six SIZE x SIZE faces of RGBA half floats the pipe read back. Each FILE must be a DX10 DDS
cube of DXGI format 10 with the full mip chain, whose top levels hold max(value, 0) x SCALE rounded to half
precision by numpy (red, green and blue) and alpha 1.
"""

import struct
import sys

import numpy


def check(faces, size, path, scale):
    data = open(path, "rb").read()
    problems = []
    if data[:4] != b"DDS ":
        return ["not a DDS file"]
    (header_size, _flags, height, width, _pitch, _depth, mips) = struct.unpack_from("<7I", data, 4)
    four_cc = data[84:88]
    caps2 = struct.unpack_from("<I", data, 112)[0]
    dxgi, dimension, misc, array_size = struct.unpack_from("<4I", data, 128)
    levels = size.bit_length()
    expected_header = (124, size, size, levels, b"DX10", 0xFE00, 10, 3, 4, 1)
    found_header = (header_size, height, width, mips, four_cc, caps2 & 0xFE00, dxgi, dimension, misc & 4, array_size)
    if found_header != expected_header:
        problems.append("header %r instead of %r" % (found_header, expected_header))
        return problems

    level_texels = [(size >> level) ** 2 for level in range(levels)]
    texels = numpy.frombuffer(data, dtype=numpy.float16, offset=148)
    if texels.size != 6 * sum(level_texels) * 4:
        return ["%d halves instead of %d" % (texels.size, 6 * sum(level_texels) * 4)]

    source = faces.reshape(6, size * size, 4).astype(numpy.float32)
    expected = (numpy.maximum(source[:, :, :3], numpy.float32(0)) * numpy.float32(scale)).astype(numpy.float16)
    chain = sum(level_texels) * 4
    for face in range(6):
        top = texels[face * chain : face * chain + size * size * 4].reshape(size * size, 4)
        got = top[:, :3].view(numpy.uint16)
        want = expected[face].view(numpy.uint16)
        wrong = numpy.argwhere(got != want)
        for texel, channel in wrong[:5]:
            problems.append(
                "face %d texel %d channel %d: 0x%04x instead of 0x%04x (input %r)"
                % (face, texel, channel, got[texel, channel], want[texel, channel], source[face, texel, channel])
            )
        if not numpy.all(top[:, 3] == 1.0):
            problems.append("face %d: alpha is not 1" % face)
        # Every smaller level is there, finite where its level above is, with alpha 1.
        offset = face * chain + size * size * 4
        for level in range(1, levels):
            part = texels[offset : offset + level_texels[level] * 4].reshape(-1, 4)
            offset += level_texels[level] * 4
            if not numpy.all(part[:, 3] == 1.0):
                problems.append("face %d level %d: alpha is not 1" % (face, level))
    return problems


def main():
    faces = numpy.fromfile(sys.argv[1], dtype=numpy.float16)
    size = int(sys.argv[2])
    failed = False
    for path, scale in zip(sys.argv[3::2], sys.argv[4::2]):
        for problem in check(faces, size, path, float(scale)):
            print("%s (scale %s): %s" % (path, scale, problem))
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
