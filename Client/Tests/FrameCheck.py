#!/usr/bin/python3
"""Figures of the client's frames for its end-to-end tests, read by Pillow; one JSON object on stdout.

  FrameCheck.py stats <png>            size, mean level, lit share, stars, the centre's contrast
  FrameCheck.py diff <png> <png>       the share of pixels that differ and the mean difference
  FrameCheck.py box <png> x0 y0 x1 y1  lit, dark and bright shares, mean level, mean red, green and blue and
                                       colours of a box given in fractions of the frame
  FrameCheck.py points <png> x0 y0 x1 y1
                                       the small bright points of the box (stars): where they lie and how bright
  FrameCheck.py glow <png> <png> x0 y0 x1 y1
                                       pixels of the box that the second frame shows as a warm glow (bright,
                                       red above blue) where the first showed none
  FrameCheck.py warmer <png> <png> x0 y0 x1 y1
                                       pixels of the box that turned warmer in the second frame (red risen,
                                       tinted orange), also soft and dim ones
                                       (both: where they lie, and how many in the box's left and right halves)
  FrameCheck.py <check> ';' <check> ...
                                       several checks in one run: a JSON list of their figures
"""
import json
import sys

from PIL import Image, ImageChops, ImageStat


def load(path):
    return Image.open(path).convert("RGB")


def colours(image):
    # No more colours than pixels: Pillow's table is as large as the most it is asked to count, and a table of a
    # million took a quarter of a CPU-second for a box of a few pixels.
    return len(image.getcolors(min(1 << 20, image.size[0] * image.size[1])) or [])


def above(grey, least, x0, y0, x1, y1):
    """The pixels of the box at least this bright, row by row, found by searching the rows' bytes: only those
    few are then looked at from Python."""
    width = grey.size[0]
    bright = bytes.maketrans(bytes(range(256)), bytes(1 if v >= least else 0 for v in range(256)))
    marks = grey.tobytes().translate(bright)
    for y in range(y0, y1):
        row = y * width
        x = marks.find(1, row + x0, row + x1)
        while x >= 0:
            yield x - row, y
            x = marks.find(1, x + 1, row + x1)


def stats(path):
    image = load(path)
    width, height = image.size
    grey = image.convert("L")
    pixels = grey.load()
    lit = sum(grey.histogram()[17:])
    # A star: a small bright point on a dark ground, brighter than everything around it at two pixels.
    stars = 0
    for x, y in above(grey, 96, 2, 2, width - 2, height - 2):
        v = pixels[x, y]
        ring = (pixels[x - 2, y], pixels[x + 2, y], pixels[x, y - 2], pixels[x, y + 2],
                pixels[x - 2, y - 2], pixels[x + 2, y + 2], pixels[x - 2, y + 2], pixels[x + 2, y - 2])
        if max(ring) < 48 and v - max(ring) > 48:
            stars += 1
    # The centre fifth against the whole frame: a ship drawn there stands out from the background.
    box = (width * 2 // 5, height * 2 // 5, width * 3 // 5, height * 3 // 5)
    centre = ImageStat.Stat(grey.crop(box))
    whole = ImageStat.Stat(grey)
    return {
        "width": width,
        "height": height,
        "mean": whole.mean[0],
        "lit": lit / float(width * height),
        "stars": stars,
        "centreMean": centre.mean[0],
        "centreDeviation": centre.stddev[0],
        "colours": colours(image),
    }


def diff(first, second):
    a = load(first)
    b = load(second)
    if a.size != b.size:
        return {"sizes": [a.size, b.size], "changed": 1.0, "mean": 255.0}
    delta = ImageChops.difference(a, b).convert("L")
    changed = sum(delta.histogram()[25:])
    return {"sizes": [a.size, b.size], "changed": changed / float(a.size[0] * a.size[1]),
            "mean": ImageStat.Stat(delta).mean[0]}


def box(path, x0, y0, x1, y1):
    image = load(path)
    width, height = image.size
    part = image.crop((int(x0 * width), int(y0 * height), int(x1 * width), int(y1 * height)))
    grey = part.convert("L")
    count = grey.size[0] * grey.size[1]
    levels = grey.histogram()
    return {"lit": sum(levels[49:]) / float(count),
            "dark": sum(levels[:24]) / float(count),
            "bright": sum(levels[97:]) / float(count),
            "mean": ImageStat.Stat(grey).mean[0],
            "rgb": ImageStat.Stat(part).mean,
            "colours": colours(part)}


def points(path, x0, y0, x1, y1):
    """Local maxima of the box at least 64 that stand 32 above everything three pixels around them."""
    grey = load(path).convert("L")
    width, height = grey.size
    pixels = grey.load()
    found = []
    for x, y in above(grey, 64, max(int(x0 * width), 3), max(int(y0 * height), 3), min(int(x1 * width), width - 3),
                      min(int(y1 * height), height - 3)):
        v = pixels[x, y]
        if any(pixels[x + dx, y + dy] > v for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
            continue
        ring = max(pixels[x + dx, y + dy] for dx in range(-3, 4) for dy in range(-3, 4) if max(abs(dx), abs(dy)) == 3)
        # One point per spot, where its plateau starts.
        if v - ring >= 32 and not any((x - fx) ** 2 + (y - fy) ** 2 <= 9 for fx, fy, _ in found):
            found.append((x, y, v))
    return {"count": len(found), "points": found}


def warm(pixel):
    red, green, blue = pixel
    return red >= 160 and red - blue >= 60 and green >= blue


def changed(first, second, x0, y0, x1, y1, turned, hot=None):
    """The pixels of the box for which turned(before, after) holds, where they lie, and how many in each half;
    with hot, also how many of them hot(after) marks."""
    a = load(first)
    b = load(second)
    width, height = b.size
    if a.size != b.size:
        return {"sizes": [a.size, b.size], "count": 0}
    area = (int(x0 * width), int(y0 * height), int(x1 * width), int(y1 * height))
    before = a.load()
    after = b.load()
    found = [(x, y) for y in range(area[1], area[3]) for x in range(area[0], area[2])
             if turned(before[x, y], after[x, y])]
    middle = (area[0] + area[2]) / 2.0
    result = {"count": len(found), "share": len(found) / float((area[2] - area[0]) * (area[3] - area[1])),
              "left": sum(1 for x, _ in found if x < middle), "right": sum(1 for x, _ in found if x >= middle)}
    if hot is not None:
        result["hot"] = sum(1 for x, y in found if hot(after[x, y]))
    if found:
        result["centre"] = [sum(x for x, _ in found) / len(found) / width, sum(y for _, y in found) / len(found) / height]
    return result


def glow(first, second, x0, y0, x1, y1):
    """The box's pixels that turned warm, and among them the "hot" ones, yellow-white (green 200 or more): a
    fireball's flare, which the orange shots never reach."""
    return changed(first, second, x0, y0, x1, y1, lambda before, after: warm(after) and not warm(before),
                   lambda pixel: pixel[1] >= 200)


def warmer(first, second, x0, y0, x1, y1):
    def turned(before, after):
        red, green, blue = after
        return red - before[0] >= 48 and red - blue >= 48 and green >= blue

    return changed(first, second, x0, y0, x1, y1, turned)


def figures(arguments):
    if len(arguments) == 2 and arguments[0] == "stats":
        return stats(arguments[1])
    if len(arguments) == 3 and arguments[0] == "diff":
        return diff(arguments[1], arguments[2])
    if len(arguments) == 6 and arguments[0] == "box":
        return box(arguments[1], *(float(a) for a in arguments[2:]))
    if len(arguments) == 6 and arguments[0] == "points":
        return points(arguments[1], *(float(a) for a in arguments[2:]))
    if len(arguments) == 7 and arguments[0] == "glow":
        return glow(arguments[1], arguments[2], *(float(a) for a in arguments[3:]))
    if len(arguments) == 7 and arguments[0] == "warmer":
        return warmer(arguments[1], arguments[2], *(float(a) for a in arguments[3:]))
    return None


def main(arguments):
    # Several checks in one run, separated by ";": a JSON list of their figures.
    groups = [[]]
    for argument in arguments:
        if argument == ";":
            groups.append([])
        else:
            groups[-1].append(argument)
    results = [figures(group) for group in groups]
    if any(result is None for result in results):
        sys.stderr.write(__doc__)
        return 2
    print(json.dumps(results if len(groups) > 1 else results[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
