#!/usr/bin/python3
"""Writes the HUD's pictures beside this script, drawn here: "HUD/Icons.tga", the icon atlas (2048 x 2048, one
64-pixel cell an icon of "HUD/Icons.xml", white shapes whose alpha the HUD tints), "HUD/ShipHud.tga", the ship
HUD atlas (512 x 512: a gauge frame and a bar), "HUD/BloodFrame.png", the damage frame (red towards the edges),
the radars' disc "HUD/RadarDisc.tga" and backdrop "HUD/RadarBlob.png", and the help and title screens under
"Screens/": "KeyboardMappings.png" (the default profile's key bindings, from game_data_input.py's tables),
"HelperHUD.png" (the HUD's parts named where they show in flight) and "GameTitleLogo.png" (the game's name), their
text set in the shipped face "Fonts/Electrolize.ttf" through truetype.py beside this script; and the menus' vector
images under
"SVG/" (the "UI" folder): the scrollbar arrows "ChevronUp.svg" and "ChevronDown.svg", the ship page's "ChevronLeft.svg" and
"ChevronRight.svg" and the info boxes' "WIP.svg".
Targa files are run-length encoded, PNG files deflated; both with straight alpha.
Usage: make_hud_textures.py [output folder], or make_hud_textures.py --check: only the keyboard map's layout check."""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
from game_data_input import HUD_ICONS  # noqa: E402
import truetype  # noqa: E402

ICON_SIDE = 2048
CELL = 64


class Picture:
    def __init__(self, width, height, fill=(0, 0, 0, 0)):
        self.width = width
        self.height = height
        self.data = bytearray(bytes(fill) * (width * height))

    def put(self, x, y, color):
        if 0 <= x < self.width and 0 <= y < self.height:
            at = (y * self.width + x) * 4
            self.data[at:at + 4] = bytes(color)

    def row(self, y):
        return bytes(self.data[y * self.width * 4:(y + 1) * self.width * 4])

    def shape(self, left, top, size, inside):
        """Fills the pixels of a size x size square whose centre (u, v in [-1, 1]) passes the test: white, or the
        colour the test answers."""
        for y in range(size):
            for x in range(size):
                u = (x + 0.5) / size * 2.0 - 1.0
                v = (y + 0.5) / size * 2.0 - 1.0
                colour = inside(u, v)
                if colour:
                    self.put(left + x, top + y, (255, 255, 255, 255) if colour is True else colour)


def ring(inner, outer):
    return lambda u, v: inner <= math.hypot(u, v) <= outer


def polygon(corners, radius):
    """Inside the regular polygon of the given corner count and circumradius, a corner pointing up."""
    def inside(u, v):
        angle = math.atan2(u, -v)
        sector = 2.0 * math.pi / corners
        local = (angle % sector) - sector * 0.5
        return math.hypot(u, v) * math.cos(local) <= radius * math.cos(math.pi / corners)
    return inside


def outline(shape, inner):
    """The band between a shape and the same shape scaled by inner."""
    return lambda u, v: shape(u, v) and not shape(u / inner, v / inner)


def corner(x, y):
    """A chevron pointing along the direction (x, y), y down."""
    length = math.hypot(x, y)
    dx, dy = x / length, y / length

    def shape(u, v):
        along = u * dx + v * dy
        across = -u * dy + v * dx
        return abs(along - (0.5 - abs(across))) < 0.1 and abs(across) < 0.6

    return shape


def inside_polygon(points):
    """Inside the polygon through the given (u, v) points, by the even-odd rule."""
    def inside(u, v):
        result = False
        for (u0, v0), (u1, v1) in zip(points, points[1:] + points[:1]):
            if (v0 > v) != (v1 > v) and u < u0 + (v - v0) * (u1 - u0) / (v1 - v0):
                result = not result
        return result
    return inside


def disc(cu, cv, radius):
    return lambda u, v: math.hypot(u - cu, v - cv) <= radius


def box(u0, v0, u1, v1):
    return lambda u, v: u0 <= u <= u1 and v0 <= v <= v1


def union(*shapes):
    return lambda u, v: any(shape(u, v) for shape in shapes)


def bullet(cu, half):
    """A cartridge standing up: a case with a rounded tip."""
    return union(box(cu - half, -0.2, cu + half, 0.8), disc(cu, -0.2, half),
                 lambda u, v: abs(u - cu) <= half and -0.2 - half * 2.5 <= v <= -0.2 and
                 abs(u - cu) <= (v + 0.2 + half * 2.5) * 0.4)


def gun_body(barrel_end=0.9):
    """A weapon seen from the side, muzzle to the right: a receiver and a barrel."""
    return union(box(-0.9, -0.35, -0.2, 0.35), box(-0.2, -0.1, barrel_end, 0.1))


ICON_SHAPES = {
    "LargeBlob": lambda u, v: math.hypot(u, v) <= 0.8,
    "TargetVelocity": lambda u, v: ring(0.55, 0.75)(u, v) or (abs(u) < 0.08 and abs(v) < 0.08),
    "Supply": lambda u, v: (abs(u) < 0.2 and abs(v) < 0.7) or (abs(v) < 0.2 and abs(u) < 0.7),
    "Bounty": lambda u, v: abs(u) + abs(v) <= 0.8,
    "Radioactive": lambda u, v: ring(0.25, 0.8)(u, v) and math.sin(3.0 * math.atan2(v, u)) > 0.0,
    "Armor": lambda u, v: abs(u) <= 0.7 and -0.7 <= v <= 0.7 - abs(u) * 0.5,
    "Shield": lambda u, v: ring(0.6, 0.8)(u, v),
    "Ammo_Chaff": lambda u, v: any(math.hypot(u - cx, v - cy) < 0.2 for cx, cy in ((-0.4, -0.4), (0.4, -0.2), (0.0, 0.4))),
    # The popup banner's background, which the HUD tints with the colour of its text: a dark, see-through panel
    # filling its cell (black whatever the tint, so that the text reads on it) between two bright edge lines.
    "PopupDialogWhite": lambda u, v: True if abs(v) > 0.9 else (0, 0, 0, 176),
    # The indicator types of the radars: filled for the blip, outlined for the selected target's marker.
    "SmallBlob": lambda u, v: math.hypot(u, v) <= 0.5,
    "TargetTriangleFill": polygon(3, 0.9),
    "TargetTriangle": outline(polygon(3, 0.9), 0.7),
    "TargetDiamondFill": polygon(4, 0.9),
    "TargetDiamond": outline(polygon(4, 0.9), 0.75),
    "TargetHexagonFill": polygon(6, 0.9),
    "TargetHexagon": outline(polygon(6, 0.9), 0.8),
    "TargetSquareFill": lambda u, v: max(abs(u), abs(v)) <= 0.7,
    "TargetSquare": lambda u, v: 0.55 <= max(abs(u), abs(v)) <= 0.7,
    "TargetCircleFill": lambda u, v: math.hypot(u, v) <= 0.8,
    "TargetCircle": ring(0.65, 0.8),
    "TargetMissile": lambda u, v: (abs(u) < 0.12 and abs(v) < 0.8) or (v > 0.4 and abs(u) < 0.4 - (0.8 - v) * 0.2),
    "TargetTorpedo": lambda u, v: (abs(u) < 0.25 and abs(v) < 0.8) or (v > 0.5 and abs(u) < 0.5),
    "NavBeacon": lambda u, v: ring(0.6, 0.8)(u, v) or math.hypot(u, v) <= 0.25,
    "Crate": lambda u, v: max(abs(u), abs(v)) <= 0.7 and (max(abs(u), abs(v)) >= 0.55 or abs(abs(u) - abs(v)) < 0.12),
    "ProximityMine": lambda u, v: math.hypot(u, v) <= 0.45 or (math.hypot(u, v) <= 0.85 and
                                                                 (abs(u) < 0.1 or abs(v) < 0.1 or abs(abs(u) - abs(v)) < 0.12)),
    "FormationBeacon": lambda u, v: ring(0.6, 0.75)(u, v) or (abs(u) < 0.06 and abs(v) > 0.3 and abs(v) < 0.95),
    "LeadReticleNormal": ring(0.6, 0.75),
    "LeadReticleLocked": lambda u, v: ring(0.6, 0.75)(u, v) or math.hypot(u, v) <= 0.2,
    "LeadReticleOutOfRange": lambda u, v: ring(0.6, 0.75)(u, v) and abs(u) > 0.25 and abs(v) > 0.25,
    "CrosshairDiagonal": lambda u, v: abs(abs(u) - abs(v)) < 0.08 and 0.3 < abs(u) < 0.7,
    "CrosshairLauncherRing": lambda u, v: ring(0.4, 0.5)(u, v) or (abs(v) < 0.05 and 0.55 < abs(u) < 0.8),
    "NavCursorCrosshair": lambda u, v: (abs(u) < 0.06 and 0.2 < abs(v) < 0.8) or (abs(v) < 0.06 and 0.2 < abs(u) < 0.8),
    "NavCursorDot": lambda u, v: math.hypot(u, v) <= 0.5,
    "ScreenCenter2": lambda u, v: (abs(u) < 0.12 and abs(v) < 0.9) or (abs(v) < 0.12 and abs(u) < 0.9),
    # A dial's upper arc with its needle.
    "Speed": union(lambda u, v: ring(0.65, 0.85)(u, v) and v <= 0.2,
                   lambda u, v: abs(u * 0.7071 + v * 0.7071) < 0.09 and 0.0 <= u * 0.7071 - v * 0.7071 <= 0.6,
                   disc(0.0, 0.0, 0.15)),
    # Wind streaks.
    "AirSpeed": union(box(-0.8, -0.55, 0.5, -0.4), box(-0.4, -0.08, 0.85, 0.08), box(-0.8, 0.4, 0.3, 0.55)),
    # A lightning bolt.
    "Energy": inside_polygon([(0.2, -0.9), (-0.5, 0.1), (-0.05, 0.1), (-0.25, 0.9), (0.5, -0.15), (0.05, -0.15),
                              (0.3, -0.9)]),
    # A thermometer: a tube on a bulb, with ticks.
    "Heat": union(box(-0.14, -0.8, 0.14, 0.3), disc(0.0, 0.5, 0.3), box(0.25, -0.6, 0.55, -0.5), box(0.25, -0.3, 0.55, -0.2),
                  box(0.25, 0.0, 0.55, 0.1)),
    # The groups: one bar, two bars, an arrow head.
    "Group_Primary": box(-0.15, -0.8, 0.15, 0.8),
    "Group_Secondary": union(box(-0.5, -0.8, -0.2, 0.8), box(0.2, -0.8, 0.5, 0.8)),
    "Group_Missile": inside_polygon([(0.0, -0.85), (0.6, 0.8), (0.0, 0.4), (-0.6, 0.8)]),
    # Ammunition: a battery, one round, a missile, two heavy rounds, a torpedo on its side.
    "Ammo_Energy": union(outline(box(-0.45, -0.6, 0.45, 0.85), 0.75), box(-0.2, -0.8, 0.2, -0.6), box(-0.45, 0.2, 0.45, 0.85)),
    "Ammo_Mg56mm": bullet(0.0, 0.2),
    "Ammo_Missile": union(box(-0.12, -0.45, 0.12, 0.6), inside_polygon([(0.0, -0.9), (0.12, -0.45), (-0.12, -0.45)]),
                          inside_polygon([(-0.12, 0.2), (-0.45, 0.85), (0.45, 0.85), (0.12, 0.2)])),
    "Ammo_Mg96mm": union(bullet(-0.35, 0.25), bullet(0.35, 0.25)),
    "Ammo_Torpedo": union(box(-0.5, -0.25, 0.5, 0.25), disc(0.5, 0.0, 0.25),
                          inside_polygon([(-0.5, -0.1), (-0.9, -0.55), (-0.9, 0.55), (-0.5, 0.1)])),
    # Systems: a nozzle with its exhaust, forward chevrons, an attitude ring, a U-turn, a landing arrow, a lamp and
    # three ships in a V.
    "Engine": union(lambda u, v: -0.8 <= v <= 0.2 and abs(u) <= 0.25 + (v + 0.8) * 0.3,
                    box(-0.45, 0.4, -0.3, 0.85), box(-0.08, 0.4, 0.08, 0.9), box(0.3, 0.4, 0.45, 0.85)),
    "Warp": union(corner(1.0, 0.0), lambda u, v: corner(1.0, 0.0)(u + 0.45, v), lambda u, v: corner(1.0, 0.0)(u - 0.4, v)),
    "FlightAssist": union(ring(0.6, 0.8), box(-0.95, -0.08, -0.25, 0.08), box(0.25, -0.08, 0.95, 0.08), disc(0.0, 0.0, 0.15)),
    "Reverse": union(lambda u, v: ring(0.3, 0.6)(u, v) and v <= 0.0, box(-0.6, 0.0, -0.3, 0.6),
                     inside_polygon([(0.1, 0.1), (0.8, 0.1), (0.45, 0.8)])),
    "Land": union(box(-0.1, -0.85, 0.1, 0.0), inside_polygon([(-0.45, -0.05), (0.45, -0.05), (0.0, 0.45)]),
                  box(-0.85, 0.6, 0.85, 0.75)),
    "Light": union(disc(0.0, 0.0, 0.3),
                   lambda u, v: 0.45 <= math.hypot(u, v) <= 0.85 and abs(math.sin(4.0 * math.atan2(v, u))) < 0.25),
    "Formation": union(disc(0.0, -0.5, 0.22), disc(-0.55, 0.35, 0.22), disc(0.55, 0.35, 0.22)),
    # Weapons, muzzle to the right.
    "Icon_Autocannon": union(gun_body(), box(0.7, -0.2, 0.9, 0.2)),
    "Icon_LightMissile": union(box(-0.6, -0.15, 0.55, 0.15), inside_polygon([(0.55, -0.15), (0.9, 0.0), (0.55, 0.15)]),
                               inside_polygon([(-0.35, -0.15), (-0.85, -0.6), (-0.85, 0.6), (-0.35, 0.15)])),
    "Icon_ChaffLauncher": union(box(-0.9, -0.25, 0.1, 0.25), disc(0.4, -0.45, 0.12), disc(0.55, 0.1, 0.12),
                                disc(0.8, -0.2, 0.12), disc(0.35, 0.5, 0.12)),
    "Icon_Blaster": union(gun_body(0.7), box(0.0, -0.3, 0.1, 0.3), box(0.25, -0.3, 0.35, 0.3), box(0.5, -0.3, 0.6, 0.3),
                          disc(0.8, 0.0, 0.15)),
    "Icon_GimbalBlaster": union(disc(-0.5, 0.0, 0.4), box(-0.2, -0.1, 0.9, 0.1), box(0.5, -0.3, 0.6, 0.3)),
    "Icon_Turret": union(lambda u, v: math.hypot(u + 0.2, v - 0.6) <= 0.6 and v <= 0.6, box(-0.9, 0.6, 0.5, 0.8),
                         lambda u, v: abs(-0.5 * (u + 0.2) - 0.866 * (v - 0.3)) < 0.1 and 0.0 <= 0.866 * (u + 0.2) - 0.5 * (v - 0.3) <= 1.0),
    # Team emblems: a triangle, a diamond with a dot, a circle with a cross; the objective a flag on its pole.
    "Team0": outline(polygon(3, 0.9), 0.55),
    "Team1": union(outline(polygon(4, 0.9), 0.7), disc(0.0, 0.0, 0.2)),
    "Team2": union(ring(0.6, 0.85), box(-0.6, -0.08, 0.6, 0.08), box(-0.08, -0.6, 0.08, 0.6)),
    "ObjectiveMatch": union(box(-0.6, -0.85, -0.45, 0.85), inside_polygon([(-0.45, -0.85), (0.7, -0.5), (-0.45, -0.1)])),
}

# Frame parts: one corner of the selected target's frame each, pointing outwards from the target.
for index, (x, y) in enumerate(((0.0, -1.0), (-1.0, 0.66), (1.0, 0.66)), 1):
    ICON_SHAPES["TargetTriangle%d" % index] = corner(x, y)
for index, (x, y) in enumerate(((0.0, -1.0), (-1.0, 0.0), (1.0, 0.0), (0.0, 1.0)), 1):
    ICON_SHAPES["TargetDiamond%d" % index] = corner(x, y)
for index, (x, y) in enumerate(((-1.0, -1.0), (-1.0, 1.0), (1.0, 1.0), (1.0, -1.0)), 1):
    ICON_SHAPES["TargetSquare%d" % index] = corner(x, y)
for index, (x, y) in enumerate(((-0.5, -1.0), (-1.0, 0.0), (-0.5, 1.0), (0.5, 1.0), (1.0, 0.0), (0.5, -1.0)), 1):
    ICON_SHAPES["TargetHexagon%d" % index] = corner(x, y)


def targa(picture):
    """A run-length encoded 32-bit true-colour Targa, rows top-down (descriptor bit 5), BGRA; runs stay in a row."""
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, picture.width, picture.height, 32, 8 | 0x20)
    out = bytearray(header)
    for y in range(picture.height):
        row = picture.row(y)
        pixels = [row[i:i + 4] for i in range(0, len(row), 4)]
        i = 0
        while i < len(pixels):
            run = 1
            while i + run < len(pixels) and run < 128 and pixels[i + run] == pixels[i]:
                run += 1
            if run > 1:
                r, g, b, a = pixels[i]
                out += bytes((0x80 | (run - 1), b, g, r, a))
                i += run
                continue
            start = i
            i += 1
            while i < len(pixels) and i - start < 128 and (i + 1 >= len(pixels) or pixels[i + 1] != pixels[i]):
                i += 1
            out.append(i - start - 1)
            for r, g, b, a in pixels[start:i]:
                out += bytes((b, g, r, a))
    return bytes(out)


def png(picture):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(picture.height):
        raw.append(0)
        raw += picture.row(y)
    header = struct.pack(">IIBBBBB", picture.width, picture.height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def icons():
    picture = Picture(ICON_SIDE, ICON_SIDE)
    for name, column, row in HUD_ICONS:
        # One pixel of margin keeps the filtered edges inside the cell.
        picture.shape(column * CELL + 1, row * CELL + 1, CELL - 2, ICON_SHAPES[name])
    return picture


def ship_hud():
    picture = Picture(512, 512)
    picture.shape(0, 0, 256, ring(0.85, 1.0))
    for y in range(16):
        for x in range(256):
            picture.put(256 + x, y, (255, 255, 255, 255))
    # Halves of the HUD's 1024-texel places: the velocity marker (222, 256)-(350, 384), the reverse-velocity
    # marker (366, 256)-(494, 384) and the connection light (542, 16)-(670, 144).
    picture.shape(111, 128, 64, lambda u, v: ring(0.55, 0.75)(u, v) or math.hypot(u, v) <= 0.15)
    picture.shape(183, 128, 64, lambda u, v: ring(0.55, 0.75)(u, v) or abs(abs(u) - abs(v)) < 0.1 and abs(u) < 0.5)
    picture.shape(271, 8, 64, lambda u, v: math.hypot(u, v) <= 0.8)
    return picture


def blood_frame():
    picture = Picture(256, 256)
    for y in range(256):
        for x in range(256):
            edge = max(abs(x + 0.5 - 128.0), abs(y + 0.5 - 128.0)) / 128.0
            alpha = int(round(255 * min(1.0, max(0.0, (edge - 0.6) / 0.4))))
            picture.put(x, y, (160, 0, 0, alpha))
    return picture


def radar_disc():
    """The radars' disc, 256 x 256: a faint filled circle with three range rings and a cross through its centre."""
    picture = Picture(256, 256)
    for y in range(256):
        for x in range(256):
            u = (x + 0.5) / 128.0 - 1.0
            v = (y + 0.5) / 128.0 - 1.0
            r = math.hypot(u, v)
            if r > 1.0:
                continue
            line = min(abs(r - 0.99), abs(r - 0.66), abs(r - 0.33)) < 0.012 or abs(u) < 0.008 or abs(v) < 0.008
            picture.put(x, y, (255, 255, 255, 255 if line else 48))
    return picture


def radar_blob():
    """The backdrop behind the spherical radar, 128 x 128: white, its alpha falling off smoothly to the edge."""
    picture = Picture(128, 128)
    for y in range(128):
        for x in range(128):
            r = math.hypot((x + 0.5) / 64.0 - 1.0, (y + 0.5) / 64.0 - 1.0)
            alpha = int(round(255 * max(0.0, 1.0 - r * r)))
            picture.put(x, y, (255, 255, 255, alpha))
    return picture


# The help and title screens: text set in the shipped face, on pictures whose pixels the HUD draws as reference
# units (a 1920 x 1080 frame).
FONT = os.path.join(HERE, "Fonts", "Electrolize.ttf")
HUD_TEAL = (85, 208, 185)
HUD_WHITE = (235, 245, 255)
KEY_GOLD = (255, 214, 120)
PANEL = (8, 12, 16, 224)


def blend(picture, x, y, colour, alpha):
    """Lays the colour over the pixel with the given opacity (0 to 1), straight alpha."""
    if not (0 <= x < picture.width and 0 <= y < picture.height) or alpha <= 0.0:
        return
    at = (y * picture.width + x) * 4
    r, g, b, a = picture.data[at:at + 4]
    under = a / 255.0
    out = alpha + under * (1.0 - alpha)
    if out <= 0.0:
        return
    mix = [int(round((c * alpha + d * under * (1.0 - alpha)) / out)) for c, d in zip(colour[:3], (r, g, b))]
    picture.data[at:at + 4] = bytes(mix + [int(round(out * 255))])


# The texts set since the list was made, as (words, left, top, right, bottom) from the face's ascent to its descent;
# None: not kept. With MEASURE_ONLY the texts are placed and kept but not drawn (the layout check).
SET_TEXTS = None
MEASURE_ONLY = False


def text(picture, font, words, size, x, baseline, colour, align="left", alpha=1.0):
    """Sets the words at the size (pixels per em) with their start, centre or end at x; returns their width."""
    width = font.measure(words, size)
    left = x - (width if align == "right" else width / 2.0 if align == "centre" else 0.0)
    if SET_TEXTS is not None:
        scale = size / font.units
        SET_TEXTS.append((words, left, baseline - font.ascent * scale, left + width, baseline - font.descent * scale))
    if not MEASURE_ONLY:
        for (px, py), cover in truetype.coverage(font, words, size, left, baseline).items():
            blend(picture, px, py, colour, cover * alpha)
    return width


def overlapping(texts):
    """The pairs of set texts whose boxes overlap by more than a pixel either way."""
    pairs = []
    for i, (a, ax0, ay0, ax1, ay1) in enumerate(texts):
        for b, bx0, by0, bx1, by1 in texts[i + 1:]:
            if min(ax1, bx1) - max(ax0, bx0) > 1.0 and min(ay1, by1) - max(ay0, by0) > 1.0:
                pairs.append((a, b))
    return pairs


def fill(picture, x0, y0, x1, y1, colour, alpha=1.0):
    for y in range(max(0, int(y0)), min(picture.height, int(y1))):
        for x in range(max(0, int(x0)), min(picture.width, int(x1))):
            blend(picture, x, y, colour, alpha)


def frame(picture, x0, y0, x1, y1, colour, thickness=2, alpha=1.0):
    fill(picture, x0, y0, x1, y0 + thickness, colour, alpha)
    fill(picture, x0, y1 - thickness, x1, y1, colour, alpha)
    fill(picture, x0, y0 + thickness, x0 + thickness, y1 - thickness, colour, alpha)
    fill(picture, x1 - thickness, y0 + thickness, x1, y1 - thickness, colour, alpha)


def line(picture, x0, y0, x1, y1, colour, half=1.0, alpha=1.0):
    """A straight line of the given half width, its edge smoothed over a pixel."""
    for y in range(int(min(y0, y1) - half - 1), int(max(y0, y1) + half + 2)):
        for x in range(int(min(x0, x1) - half - 1), int(max(x0, x1) + half + 2)):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x + 0.5 - x0) * dx + (y + 0.5 - y0) * dy) / max(dx * dx + dy * dy, 1e-9)))
            d = math.hypot(x + 0.5 - (x0 + t * dx), y + 0.5 - (y0 + t * dy))
            blend(picture, x, y, colour, alpha * max(0.0, min(1.0, half + 0.5 - d)))


def band(picture, cx, cy, inner, outer, start, end, colour, alpha=1.0):
    """The ring between two radii from angle start to end (degrees, 0 to the right, counter-clockwise on screen)."""
    for y in range(int(cy - outer - 1), int(cy + outer + 2)):
        for x in range(int(cx - outer - 1), int(cx + outer + 2)):
            u, v = x + 0.5 - cx, cy - (y + 0.5)
            r = math.hypot(u, v)
            angle = math.degrees(math.atan2(v, u)) % 360.0
            if (start <= angle <= end or start <= angle + 360.0 <= end) and inner - 0.5 <= r <= outer + 0.5:
                blend(picture, x, y, colour, alpha * max(0.0, min(1.0, r - inner + 0.5, outer + 0.5 - r)))


def title_logo():
    """The game's name over a line with a ship's arrow head, 768 x 192, on nothing: the main menu draws it at
    three quarters of its size at the top right."""
    font = truetype.Font(FONT)
    picture = Picture(768, 192)
    name = "KORVESSA"
    size = 112
    # Letters spaced out a little, with a soft shadow so that they read over the lit world behind.
    spacing = 8
    widths = [font.measure(c, size) for c in name]
    x = (768 - sum(widths) - spacing * (len(name) - 1)) / 2.0
    for dx, dy, colour, alpha in ((4, 4, (0, 0, 0), 0.6), (0, 0, None, 1.0)):
        left = x
        for c, w in zip(name, widths):
            for (px, py), cover in truetype.coverage(font, c, size, left + dx, 120 + dy).items():
                # Ice blue at the top of the letters to white at their foot.
                shade = colour or tuple(int(a + (b - a) * max(0.0, min(1.0, (py - 38) / 82.0)))
                                        for a, b in zip((120, 190, 255), (245, 250, 255)))
                blend(picture, px, py, shade, cover * alpha)
            left += w + spacing
    line(picture, 68, 150, 330, 150, HUD_TEAL, 1.2)
    line(picture, 438, 150, 700, 150, HUD_TEAL, 1.2)
    # A fighter seen from above between the two halves of the line.
    for (x0, y0), (x1, y1) in (((384, 136), (405, 160)), ((405, 160), (384, 154)), ((384, 154), (363, 160)),
                               ((363, 160), (384, 136))):
        line(picture, x0, y0, x1, y1, HUD_TEAL, 1.2)
    text(picture, font, "S P A C E   C O M B A T", 17, 384, 184, HUD_WHITE, "centre", 0.85)
    return picture


def key_names(keys):
    """The binding as a player reads it: "LeftCtrl + x" as "Ctrl+X"."""
    names = {"LeftCtrl": "Ctrl", "LeftAlt": "Alt", "LeftShift": "Shift", "MouseButtonLeft": "Left mouse",
             "MouseButtonRight": "Right mouse", "MouseButtonMiddle": "Middle mouse", "MouseWheel": "Mouse wheel",
             "Subtract": "-", "Equal": "=", "Comma": ",", "Decimal": ".", "Quote": "'", "Backslash": "\\",
             "Tilde": "~", "PageUp": "Page Up", "PageDown": "Page Down", "Escape": "Esc"}
    return "+".join(names.get(k, k.upper() if len(k) == 1 else k) for k in keys.replace(" ", "").split("+"))


def action_name(event):
    """"ShipPitchUp" as "Ship pitch up"."""
    words = []
    for c in event.replace("_", ""):
        if c.isupper() and words and not words[-1][-1].isupper():
            words.append(c.lower())
        elif words and not c.isupper():
            words[-1] += c
        else:
            words.append(c.lower() if words else c)
    return " ".join(words)


def keyboard_lines():
    """The profile's groups with their bound keys, numbered runs (target speeds, weapon groups) in one line;
    axes, the spectator's and the debug groups left out."""
    from game_data_input import PROFILE_GROUPS, PROFILE_INPUTS
    shown = [(group_id, name) for group_id, name, _ in PROFILE_GROUPS if name not in ("Spectator controls", "Debug")]
    groups = []
    for group_id, name in shown:
        lines = []
        runs = {}
        for event, keys, _, group, _ in PROFILE_INPUTS:
            if str(group) != str(group_id) or keys is None or "Axis" in keys:
                continue
            stem = event.rstrip("0123456789")
            if stem != event and stem in ("TargetSpeed", "WeaponGroup"):
                if stem not in runs:
                    runs[stem] = [len(lines), []]
                    lines.append(None)
                runs[stem][1].append(key_names(keys))
                continue
            lines.append((action_name(event), key_names(keys)))
        for stem, (at, keys) in runs.items():
            lines[at] = (action_name(stem) + "s", keys[0] + " ... " + keys[-1])
        groups.append((name, lines))
    return groups


def keyboard_mappings():
    """The shipped key bindings, 1600 x 900: each group's actions and keys in columns, none over another (the script
    stops on two that would overlap)."""
    global SET_TEXTS
    SET_TEXTS = []
    font = truetype.Font(FONT)
    picture = Picture(1600, 900, PANEL)
    frame(picture, 0, 0, 1600, 900, HUD_TEAL, 3)
    text(picture, font, "KEYBOARD", 40, 800, 62, HUD_WHITE, "centre")
    text(picture, font, "F9 closes this page", 18, 1570, 50, HUD_TEAL, "right", 0.8)
    line(picture, 40, 84, 1560, 84, HUD_TEAL, 1.0, 0.6)
    columns, top, bottom, pitch = 4, 124, 884, 26
    width = (1600 - 80) / columns
    column, y = 0, top
    for name, lines in keyboard_lines():
        if y + pitch * 3 > bottom or (y > top and y + pitch * (len(lines) + 2) > bottom and column < columns - 1):
            column, y = column + 1, top
        x = 40 + column * width
        text(picture, font, name.upper(), 21, x, y, HUD_TEAL)
        y += pitch + 4
        for action, keys in lines:
            if y > bottom:
                column, y = column + 1, top
                x = 40 + column * width
            # A long action is set smaller so that it ends before its keys begin.
            room = width - 32 - font.measure(keys, 19) - 12
            size = 19
            while size > 13 and font.measure(action, size) > room:
                size -= 1
            if font.measure(action, size) > room:
                raise SystemExit("keyboard map: '%s' does not fit beside '%s'" % (action, keys))
            text(picture, font, action, size, x + 8, y, HUD_WHITE)
            text(picture, font, keys, 19, x + width - 24, y, KEY_GOLD, "right")
            y += pitch
        y += pitch
    texts, SET_TEXTS = SET_TEXTS, None
    for a, b in overlapping(texts):
        raise SystemExit("keyboard map: '%s' runs over '%s'" % (a, b))
    for words, x0, y0, x1, y1 in texts:
        if x0 < 0 or y0 < 0 or x1 > picture.width or y1 > picture.height:
            raise SystemExit("keyboard map: '%s' leaves the picture" % words)
    return picture


def helper_hud():
    """The HUD's parts where they show in flight, 1600 x 900: a 1920 x 1080 frame at five sixths, each part
    drawn in outline and named."""
    font = truetype.Font(FONT)
    picture = Picture(1600, 900, PANEL)
    frame(picture, 0, 0, 1600, 900, HUD_WHITE, 3)
    s = 5.0 / 6.0

    def at(x, y):
        return x * s, y * s

    def label(words, x, y, align="left", tx=None, ty=None):
        """A name with a leader line from it to the part at (tx, ty)."""
        width = text(picture, font, words, 19, x, y, KEY_GOLD, align)
        if tx is not None:
            left = x - width if align == "right" else x
            sx = left - 6 if abs(tx - left) < abs(tx - (left + width)) else left + width + 6
            line(picture, sx, y - 6, tx, ty, KEY_GOLD, 0.8, 0.8)

    colour = HUD_TEAL
    # The crosshair and the gauges around it: armour and shield left, speed, energy and heat right.
    cx, cy = at(960, 540)
    line(picture, cx - 14, cy, cx + 14, cy, colour, 1.2)
    line(picture, cx, cy - 14, cx, cy + 14, colour, 1.2)
    r = 430 * s
    band(picture, cx, cy, r - 10, r, 150, 176, colour)
    band(picture, cx, cy, r - 10, r, 184, 210, colour, 0.6)
    band(picture, cx, cy, r - 10, r, -30, -4, colour)
    band(picture, cx, cy, r - 10, r, 4, 16, colour, 0.6)
    band(picture, cx, cy, r - 10, r, 20, 30, colour, 0.4)
    label("Armour and shield", 120, 470, "left", cx - r - 4, cy - 40)
    label("Speed, energy and heat", 1480, 470, "right", cx + r + 4, cy - 40)
    label("Aim: the crosshair", cx + 60, cy + 70, "left", cx + 10, cy + 10)
    # The radar discs, ahead (left) and behind (right), and the panels under them.
    for x, name, align, lx in ((205, "Radar ahead", "left", 24), (1715, "Radar behind", "right", 1576)):
        dx, dy = at(x, 150)
        band(picture, dx, dy, 85.5 * s - 2, 85.5 * s, 0, 360, colour)
        band(picture, dx, dy, 28 * s - 1.5, 28 * s, 0, 360, colour, 0.5)
        label(name, lx, 36, align)
    gx0, gy0 = at(110, 250)
    gx1, gy1 = at(300, 280)
    frame(picture, gx0, gy0, gx1, gy1, colour, 1)
    for i in range(1, 4):
        line(picture, gx0, gy1 - i * 6, gx1, gy1 - i * 7, colour, 0.6, 0.5)
    label("Emissions: what others can see of you", 40, 290, "left", gx0 + 20, gy1 + 2)
    tx0, ty0 = at(1620, 250)
    tx1, ty1 = at(1810, 280)
    frame(picture, tx0, ty0, tx1, ty1, colour, 1)
    label("Target", 1260, 232, "right", tx0 - 4, (ty0 + ty1) / 2)
    for i in range(4):
        wy0 = (286 + 32 * i) * s
        frame(picture, tx0, wy0, tx1, wy0 + 26 * s, colour, 1, 0.8 if i else 1.0)
    label("Weapon groups and ammunition", 1260, 330, "right", tx0 - 4, 320 * s)
    # The ship's systems, in two rows of tiles at the top.
    for x0, row in ((320, ("Armor", "Shield", "Power")), (320, ("Landing", None, "Engine")),
                    (1280, ("Assist", "Lights", "Reverse")), (1280, ("Formation", None, None))):
        y0 = 50 if row[0] in ("Armor", "Assist") else 86
        for i, name in enumerate(row):
            if name is None:
                continue
            bx0, by0 = at(x0 + 110 * i, y0)
            frame(picture, bx0, by0, bx0 + 100 * s, by0 + 32 * s, colour, 1)
            text(picture, font, name, 13, bx0 + 6, by0 + 19, HUD_WHITE, alpha=0.9)
    label("Ship systems", 320 * s + 4, 140)
    label("Flight systems", 1280 * s + 4, 140)
    # Messages and the match's popups at the top.
    px0, py0 = at(645, 1)
    px1, py1 = at(1275, 159)
    fill(picture, px0, py0 + 4, px1, py1, (0, 0, 0), 0.5)
    line(picture, px0, py0 + 4, px1, py0 + 4, colour, 1.0)
    line(picture, px0, py1, px1, py1, colour, 1.0)
    text(picture, font, "Messages", 26, (px0 + px1) / 2, (py0 + py1) / 2 + 10, HUD_WHITE, "centre")
    from game_data_input import PROFILE_INPUTS
    keys = {event: key_names(bound) for event, bound, _, _, _ in PROFILE_INPUTS if bound is not None}
    hints = [("CameraCockpitMode", "cockpit"), ("CameraExternalMode", "outside"), ("KeyboardMap", "keyboard"),
             ("Power", "power"), ("ShipForward", "thrust"), ("PrimaryFire", "fire")]
    text(picture, font, "     ".join("%s %s" % (keys[event], what) for event, what in hints if event in keys), 20, 800, 872,
         HUD_TEAL, "centre")
    return picture


def svg(shapes):
    """A 64 x 64 SVG document of filled shapes (black: the GUI draws them in its foreground colour)."""
    body = "".join("  %s\n" % shape for shape in shapes)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">\n%s</svg>\n'
            % body).encode("ascii")


def chevron(direction):
    """An arrow head pointing "up", "down", "left" or "right", 8 units thick."""
    points = [(8, 44), (32, 20), (56, 44), (48, 52), (32, 36), (16, 52)]
    if direction == "down":
        points = [(x, 64 - y) for x, y in points]
    elif direction == "left":
        points = [(y, x) for x, y in points]
    elif direction == "right":
        points = [(64 - y, x) for x, y in points]
    return svg(['<polygon points="%s" fill="#000000"/>' % " ".join("%d,%d" % p for p in points)])


def work_in_progress():
    """A framed square with a diagonal bar: the info boxes' placeholder emblem."""
    return svg(['<path d="M4 4 H60 V60 H4 Z M10 10 V54 H54 V10 Z" fill="#000000"/>',
                '<polygon points="14,44 44,14 50,20 20,50" fill="#000000"/>'])


def main():
    global MEASURE_ONLY
    if sys.argv[1:] == ["--check"]:
        # The keyboard map's layout alone, its texts placed but not drawn: it stops on a fault.
        MEASURE_ONLY = True
        keyboard_mappings()
        return
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    files = {
        "HUD/Icons.tga": targa(icons()),
        "HUD/ShipHud.tga": targa(ship_hud()),
        "HUD/BloodFrame.png": png(blood_frame()),
        "HUD/RadarDisc.tga": targa(radar_disc()),
        "HUD/RadarBlob.png": png(radar_blob()),
        "Screens/KeyboardMappings.png": png(keyboard_mappings()),
        "Screens/HelperHUD.png": png(helper_hud()),
        "Screens/GameTitleLogo.png": png(title_logo()),
        "SVG/ChevronUp.svg": chevron("up"),
        "SVG/ChevronDown.svg": chevron("down"),
        "SVG/ChevronLeft.svg": chevron("left"),
        "SVG/ChevronRight.svg": chevron("right"),
        "SVG/WIP.svg": work_in_progress(),
    }
    for path, data in files.items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
