"""A small TrueType reader and text rasteriser for the pictures make_hud_textures.py draws: glyph outlines from the
"glyf" table (simple and composite glyphs), advances from "hmtx", characters through a format 4 "cmap", filled by
the non-zero rule with 4 x 4 samples a pixel. No hinting and no kerning."""
import struct


class Font:
    def __init__(self, path):
        with open(path, "rb") as file:
            self.data = file.read()
        count = struct.unpack_from(">H", self.data, 4)[0]
        self.tables = {}
        for i in range(count):
            tag, _, offset, length = struct.unpack_from(">4sIII", self.data, 12 + 16 * i)
            self.tables[tag.decode("latin-1")] = (offset, length)
        head = self.tables["head"][0]
        self.units = struct.unpack_from(">H", self.data, head + 18)[0]
        self.long_offsets = struct.unpack_from(">h", self.data, head + 50)[0] == 1
        hhea = self.tables["hhea"][0]
        self.ascent, self.descent = struct.unpack_from(">hh", self.data, hhea + 4)
        self.metric_count = struct.unpack_from(">H", self.data, hhea + 34)[0]
        self.glyph_count = struct.unpack_from(">H", self.data, self.tables["maxp"][0] + 4)[0]
        self.cmap = self._read_cmap()
        self.outlines = {}

    def _read_cmap(self):
        base = self.tables["cmap"][0]
        count = struct.unpack_from(">H", self.data, base + 2)[0]
        for i in range(count):
            platform, encoding, offset = struct.unpack_from(">HHI", self.data, base + 4 + 8 * i)
            table = base + offset
            if struct.unpack_from(">H", self.data, table)[0] == 4 and (platform, encoding) in ((3, 1), (0, 3), (0, 4)):
                return self._read_format4(table)
        raise ValueError("no Unicode format 4 character map")

    def _read_format4(self, table):
        segments = struct.unpack_from(">H", self.data, table + 6)[0] // 2
        ends = table + 14
        starts = ends + 2 * segments + 2
        deltas = starts + 2 * segments
        ranges = deltas + 2 * segments
        mapping = {}
        for s in range(segments):
            end = struct.unpack_from(">H", self.data, ends + 2 * s)[0]
            start = struct.unpack_from(">H", self.data, starts + 2 * s)[0]
            delta = struct.unpack_from(">h", self.data, deltas + 2 * s)[0]
            offset = struct.unpack_from(">H", self.data, ranges + 2 * s)[0]
            for code in range(start, min(end, 0xFFFE) + 1):
                if offset == 0:
                    glyph = (code + delta) & 0xFFFF
                else:
                    at = ranges + 2 * s + offset + 2 * (code - start)
                    glyph = struct.unpack_from(">H", self.data, at)[0]
                    glyph = (glyph + delta) & 0xFFFF if glyph else 0
                mapping[code] = glyph
        return mapping

    def advance(self, glyph):
        hmtx = self.tables["hmtx"][0]
        return struct.unpack_from(">H", self.data, hmtx + 4 * min(glyph, self.metric_count - 1))[0]

    def _glyph_range(self, glyph):
        loca = self.tables["loca"][0]
        if self.long_offsets:
            start, end = struct.unpack_from(">II", self.data, loca + 4 * glyph)
        else:
            start, end = (2 * v for v in struct.unpack_from(">HH", self.data, loca + 2 * glyph))
        return self.tables["glyf"][0] + start, end - start

    def outline(self, glyph):
        """The glyph's contours, each a list of (x, y, on-curve) points in font units, y up."""
        if glyph not in self.outlines:
            self.outlines[glyph] = self._read_glyph(glyph)
        return self.outlines[glyph]

    def _read_glyph(self, glyph):
        at, length = self._glyph_range(glyph)
        if length == 0:
            return []
        contours = struct.unpack_from(">h", self.data, at)[0]
        if contours < 0:
            return self._read_composite(at + 10)
        ends = struct.unpack_from(">%dH" % contours, self.data, at + 10)
        points = ends[-1] + 1 if contours else 0
        instructions = struct.unpack_from(">H", self.data, at + 10 + 2 * contours)[0]
        p = at + 12 + 2 * contours + instructions
        flags = []
        while len(flags) < points:
            flag = self.data[p]
            p += 1
            flags.append(flag)
            if flag & 8:
                repeat = self.data[p]
                p += 1
                flags.extend([flag] * repeat)
        coordinates = []
        for short, same in ((2, 16), (4, 32)):
            value = 0
            values = []
            for flag in flags[:points]:
                if flag & short:
                    step = self.data[p]
                    p += 1
                    value += step if flag & same else -step
                elif not flag & same:
                    value += struct.unpack_from(">h", self.data, p)[0]
                    p += 2
                values.append(value)
            coordinates.append(values)
        result = []
        start = 0
        for end in ends:
            result.append([(coordinates[0][i], coordinates[1][i], bool(flags[i] & 1)) for i in range(start, end + 1)])
            start = end + 1
        return result

    def _read_composite(self, p):
        result = []
        while True:
            flags, glyph = struct.unpack_from(">HH", self.data, p)
            p += 4
            if flags & 1:
                dx, dy = struct.unpack_from(">hh", self.data, p)
                p += 4
            else:
                dx, dy = struct.unpack_from(">bb", self.data, p)
                p += 2
            a, b, c, d = 1.0, 0.0, 0.0, 1.0
            if flags & 8:
                a = d = struct.unpack_from(">h", self.data, p)[0] / 16384.0
                p += 2
            elif flags & 0x40:
                a, d = (v / 16384.0 for v in struct.unpack_from(">hh", self.data, p))
                p += 4
            elif flags & 0x80:
                a, b, c, d = (v / 16384.0 for v in struct.unpack_from(">hhhh", self.data, p))
                p += 8
            for contour in self.outline(glyph):
                result.append([(a * x + c * y + dx, b * x + d * y + dy, on) for x, y, on in contour])
            if not flags & 0x20:
                return result

    def glyph(self, character):
        return self.cmap.get(ord(character), 0)

    def measure(self, text, size):
        """The text's width in pixels at the given size (pixels per em)."""
        return sum(self.advance(self.glyph(c)) for c in text) * size / self.units


def _flatten(contour, scale, left, baseline, steps=6):
    """The contour's outline as line segments in pixels (y down), its quadratic arcs cut into steps."""
    if not contour:
        return []
    points = []
    # Start on an on-curve point (or the midpoint of two off-curve ones).
    first = next((i for i, p in enumerate(contour) if p[2]), None)
    if first is None:
        a, b = contour[0], contour[1]
        start = ((a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0)
        ordered = contour
    else:
        start = contour[first][:2]
        ordered = contour[first + 1:] + contour[:first + 1]
    points.append(start)
    control = None
    for x, y, on in ordered:
        if on:
            if control is None:
                points.append((x, y))
            else:
                points.extend(_arc(points[-1], control, (x, y), steps))
                control = None
        else:
            if control is not None:
                middle = ((control[0] + x) / 2.0, (control[1] + y) / 2.0)
                points.extend(_arc(points[-1], control, middle, steps))
            control = (x, y)
    if control is not None:
        points.extend(_arc(points[-1], control, start, steps))
    pixels = [(left + x * scale, baseline - y * scale) for x, y in points]
    return list(zip(pixels, pixels[1:] + pixels[:1]))


def _arc(p0, p1, p2, steps):
    out = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1.0 - t
        out.append((u * u * p0[0] + 2 * u * t * p1[0] + t * t * p2[0], u * u * p0[1] + 2 * u * t * p1[1] + t * t * p2[1]))
    return out


def coverage(font, text, size, left, baseline):
    """The text's coverage, {(x, y): 0..1}, for the pixels it touches; size in pixels per em, the first letter's
    origin at (left, baseline) in pixels, y down."""
    scale = size / font.units
    edges = []
    x = left
    for character in text:
        glyph = font.glyph(character)
        for contour in font.outline(glyph):
            edges.extend(_flatten(contour, scale, x, baseline))
        x += font.advance(glyph) * scale
    if not edges:
        return {}
    top = int(min(min(a[1], b[1]) for a, b in edges))
    bottom = int(max(max(a[1], b[1]) for a, b in edges)) + 1
    cells = {}
    samples = 4
    for row in range(top * samples, bottom * samples):
        y = (row + 0.5) / samples
        crossings = []
        for (x0, y0), (x1, y1) in edges:
            if (y0 <= y) != (y1 <= y):
                crossings.append((x0 + (y - y0) * (x1 - x0) / (y1 - y0), 1 if y1 > y0 else -1))
        crossings.sort()
        winding = 0
        for i, (cx, direction) in enumerate(crossings):
            before = winding
            winding += direction
            if before != 0 and i > 0:
                _span(cells, crossings[i - 1][0], cx, int(y), samples)
    return {key: min(1.0, value / (samples * samples)) for key, value in cells.items()}


def _span(cells, x0, x1, y, samples):
    """Adds one sample row's coverage between x0 and x1 (horizontal samples at quarter pixels)."""
    first = int(x0 * samples + 0.5)
    last = int(x1 * samples + 0.5)
    for s in range(first, last):
        key = (s // samples, y)
        cells[key] = cells.get(key, 0) + 1
