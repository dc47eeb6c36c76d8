#!/usr/bin/python3
"""Writes the HUD's pictures beside this script, drawn here: "HUD/Icons.tga", the icon atlas (2048 x 2048, one
64-pixel cell an icon of "HUD/Icons.xml", white shapes whose alpha the HUD tints), "HUD/ShipHud.tga", the ship
HUD atlas (512 x 512: a gauge frame and a bar), "HUD/BloodFrame.png", the damage frame (red towards the edges),
the radars' disc "HUD/RadarDisc.tga" and backdrop "HUD/RadarBlob.png", and the help and title screens under
"Screens/" ("KeyboardMappings.png", "HelperHUD.png", "GameTitleLogo.png"); and the menus' vector images under
"SVG/" (the "UI" folder): the scrollbar arrows "ChevronUp.svg" and "ChevronDown.svg", the ship page's "ChevronLeft.svg" and
"ChevronRight.svg" and the info boxes' "WIP.svg".
Targa files are run-length encoded, PNG files deflated; both with straight alpha.
Usage: make_hud_textures.py [output folder]"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
from make_game_data import HUD_ICONS  # noqa: E402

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


def screen(accent):
    """A dark panel with a frame and a grid in the accent colour, 512 x 256."""
    picture = Picture(512, 256, (8, 12, 16, 224))
    for y in range(256):
        for x in range(512):
            if x < 4 or y < 4 or x >= 508 or y >= 252 or (x % 64 == 0 and y % 4 < 2) or (y % 64 == 0 and x % 4 < 2):
                picture.put(x, y, accent)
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
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    files = {
        "HUD/Icons.tga": targa(icons()),
        "HUD/ShipHud.tga": targa(ship_hud()),
        "HUD/BloodFrame.png": png(blood_frame()),
        "HUD/RadarDisc.tga": targa(radar_disc()),
        "HUD/RadarBlob.png": png(radar_blob()),
        "Screens/KeyboardMappings.png": png(screen((85, 208, 185, 255))),
        "Screens/HelperHUD.png": png(screen((255, 255, 255, 255))),
        "Screens/GameTitleLogo.png": png(screen((37, 89, 255, 255))),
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
