"""The application frame's screenshots with and without its text line: 640 x 360 and opaque; the text
changes only pixels of its block, enough of them for a line, to near white; the planet's sun side (+x, to
the right) brighter than its far side.

Arguments: the two PNGs, the text block's left, top, right and bottom, the disc's centre x, y and radius."""
import sys

import numpy
from PIL import Image

failures = []
frames = []
for path in sys.argv[1:3]:
    image = Image.open(path)
    if image.size != (640, 360):
        failures.append("%s: size %s" % (path, image.size))
    rgba = numpy.asarray(image.convert("RGBA")).astype(numpy.int32)
    if (rgba[:, :, 3] != 255).any():
        failures.append("%s: not opaque" % path)
    frames.append(rgba[:, :, :3])
left, top, right, bottom = (int(v) for v in sys.argv[3:7])
cx, cy, radius = (float(v) for v in sys.argv[7:10])
if not failures:
    text, plain = frames
    changed = (text != plain).any(axis=2)
    inside = numpy.zeros_like(changed)
    inside[top:bottom, left:right] = True
    if (changed & ~inside).any():
        failures.append("%d pixels changed outside the text block" % (changed & ~inside).sum())
    white = changed & inside & (text >= 250).all(axis=2)
    if white.sum() < 300:
        failures.append("%d white text pixels" % white.sum())
    ys, xs = numpy.mgrid[0:360, 0:640]
    disc = (xs + 0.5 - cx) ** 2 + (ys + 0.5 - cy) ** 2 < (0.8 * radius) ** 2
    luma = plain.mean(axis=2)
    sun = luma[disc & (xs + 0.5 > cx + 0.2 * radius)].mean()
    far = luma[disc & (xs + 0.5 < cx - 0.2 * radius)].mean()
    if not sun > far + 40:
        failures.append("sun side %.1f far side %.1f" % (sun, far))
if failures:
    print("; ".join(failures))
    sys.exit(1)
