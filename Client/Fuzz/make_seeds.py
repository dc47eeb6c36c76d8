#!/usr/bin/env python3
"""Writes the seed inputs of CommandLineFuzz, LauncherSettingsFuzz, GameConfigFuzz and ClientDispatchFuzz into
Corpus/<target>; the game's own Data/Dev/ClientConfig.xml serves as a further seed of GameConfigFuzz."""
import os
import struct
import sys

COMMAND_LINES = {
    "empty": b"",
    "login": b"-client -login pilot -authToken secret -server 127.0.0.1:4000",
    "quoted": b'-login "a pilot" -password "x y" "unterminated',
    "many": b" ".join([b"-x"] * 300),
    "separators": b"\t\t-localServer\r\n-noLauncher  ",
    "nul_inside": b"-login a\0-server b",
}

LAUNCHER = {
    "defaults": b'<UserClientConfig Version="0.0.1.0"/>',
    "full": b'<UserClientConfig Version="0.0.1.0"><Player><Name>P</Name><ShipClassID>3</ShipClassID><TeamID>1</TeamID>'
    b"<Radar>2</Radar></Player><Window><Width>1920</Width><Height>1080</Height><Monitor>1</Monitor></Window>"
    b"<Graphics><Quality>3</Quality><ScreenMode>0</ScreenMode><SpaceDebris>0.7</SpaceDebris><FPSLimit>60</FPSLimit>"
    b"</Graphics><Input><Cursor><DeadZone>0.1</DeadZone><Power>0.5</Power><Sensitivity>0.4</Sensitivity></Cursor>"
    b"<Joystick ID='1'><Identifier>pad</Identifier></Joystick></Input><Audio><Music><Volume>0.5</Volume></Music>"
    b"</Audio><HUD><Crosshair>CrosshairDot</Crosshair></HUD></UserClientConfig>",
    "out_of_bounds": b"<UserClientConfig><Window><Width>-5</Width></Window><Input><Cursor><DeadZone>nan</DeadZone>"
    b"</Cursor><Joystick ID='99'/></Input><Audio><Music><Volume>inf</Volume></Music></Audio></UserClientConfig>",
    "broken": b"<UserClientConfig><Player>",
}

GAME_CONFIG = {
    "game_node": b"<Config><Game><Path>$Exe/Game.so</Path><Mods><Path>$User/Mods</Path><Path></Path></Mods>"
    b"<Client><Certificate><Target>Other.Name</Target><TrustStore>$Dev/Config/Certificates/ca.pem</TrustStore>"
    b"<IgnoreCredentialsValidation>true</IgnoreCredentialsValidation></Certificate></Client>"
    b"<PrivateMode>TRUE</PrivateMode></Game></Config>",
    "values": b"<Config><Game><PrivateMode>2</PrivateMode><Client><Certificate><Target/>"
    b"<IgnoreCredentialsValidation>maybe</IgnoreCredentialsValidation></Certificate></Client></Game>"
    b"<Game><PrivateMode>1</PrivateMode></Game></Config>",
    "no_game": b"<Config><Application><Description>X</Description></Application></Config>",
    "broken": b"<Config><Game><Client>",
}

# ClientDispatchFuzz: a step byte (modulo 9), then the step's values as ClientDispatchInput.h reads them.
DISPATCH_PROPERTIES = ["m_powerState", "m_warpMode", "m_frontLightState", "m_actorStatus", "m_skinHashName",
                       "m_primaryPaint", "m_secondaryPaint", "m_bobbleHeadName", "m_boostMode", "m_globalState",
                       "m_globalTimer", "m_privEquipments", "m_pubEquipments", "m_teamID", "m_hitPoints",
                       "m_overchargeMode", "m_targetWarpSpeed", "m_teamScore1"]
SPECIAL = {"nan": 0, "inf": 1, "-inf": 2, "huge": 3, "-huge": 4, "zero": 5, "-zero": 6, "tiny": 7}


def number(value):
    """A plain value (a multiple of 1/16 within the 16-bit range) or one of the reader's special values."""
    if isinstance(value, str):
        return bytes([SPECIAL[value]])
    return bytes([32]) + struct.pack("<h", int(round(value * 16)))


def vector(x, y, z):
    return number(x) + number(y) + number(z)


def actor(i):
    return bytes([i]) if i < 224 else bytes([255]) + struct.pack("<I", i)


def prop(owner, name, value, quiet=False):
    """One property record of an actor (0-9), of the global state ("global") or of a raw owner id."""
    if owner == "global":
        head = bytes([200])
    elif isinstance(owner, int) and owner < 10:
        head = bytes([owner])
    else:
        head = bytes([250]) + struct.pack("<H", owner)
    return bytes([0]) + head + bytes([DISPATCH_PROPERTIES.index(name), len(value)]) + value + \
        bytes([0x80 if quiet else 0])


def voice(i, text, length=None):
    length = len(text) // 20 + 1 if length is None else length
    return bytes([1]) + actor(i) + bytes([length]) + text


def hit_self(i, attacker, weapon, point, direction, hull, shield):
    return bytes([3]) + actor(i) + actor(attacker) + bytes([weapon + 1]) + vector(*point) + vector(*direction) + \
        number(hull) + number(shield)


def pose(i, position, velocity):
    return bytes([8]) + actor(i) + vector(*position) + vector(*velocity)


def death(i, class_id, position, quaternion, velocity, low, high):
    return bytes([6]) + actor(i) + struct.pack("<H", class_id) + vector(*position) + \
        b"".join(number(v) for v in quaternion) + vector(*velocity) + vector(*low) + vector(*high)


DISPATCH = {
    "warp_cancel": pose(0, (1, 2, 3), (0, 3, 4)) + prop(0, "m_warpMode", b"\x01") + prop(0, "m_warpMode", b"\x00")
    + prop(0, "m_warpMode", b"\x01", True) + prop(0, "m_warpMode", b"\x02") + prop(0, "m_warpMode", b"\x07"),
    "status_power_boost": prop(0, "m_actorStatus", b"\x08\x00") + prop(0, "m_actorStatus", b"\x28\x00")
    + prop(0, "m_powerState", b"\x01") + prop(0, "m_boostMode", b"\x01", True) + prop(0, "m_boostMode", b"\x00")
    + prop(2, "m_boostMode", b"\x01") + prop(1, "m_frontLightState", b"\x01") + prop(0, "m_bobbleHeadName", b"\x01\x02\x03\x04"),
    "equipments": prop(0, "m_pubEquipments", struct.pack("<Q", 0x5)) + prop(0, "m_pubEquipments", struct.pack("<Q", 0x6))
    + prop(0, "m_privEquipments", struct.pack("<Q", 0xFFFFFFFFFFFFFFFF)) + prop(1, "m_pubEquipments", struct.pack("<Q", 1)),
    "global": prop("global", "m_globalState", b"\x02") + prop("global", "m_globalState", b"\x03")
    + prop("global", "m_globalTimer", struct.pack("<d", 42.5)) + prop("global", "m_globalTimer", struct.pack("<d", float("nan"))),
    "wrong_owner_and_size": prop("global", "m_powerState", b"\x01\x02\x03\x04") + prop(0x7FF0, "m_warpMode", b"\x01")
    + prop(0, "m_powerState", b"") + prop(9, "m_actorStatus", b"\x08\x00"),
    "voices": bytes([7]) + actor(0) + voice(0, b"S;T;X") + voice(1, b"S") + voice(2, b";;") + voice(40, b"Nope;T")
    + voice(0, b"S;T;" + b"x" * 5000, 255),
    "hits": bytes([7]) + actor(0) + hit_self(0, 1, 0, (0, 0, 1), (50, 0, 0), 10, 0)
    + hit_self(0, 1, 0, (0, 0, 1), (0, 0, -50), 90, 0) + hit_self(0, -1 & 0xFF, 1, (1, -1, 0), (5, 5, 5), 1, 2)
    + hit_self(1, 3, 0, (0, 1, 0), (0, -10, 0), 5, 0) + hit_self(0, 5, 2, ("nan", "huge", "-inf"), ("inf", 0, 0), "nan", "huge")
    + bytes([2]) + actor(0) + bytes([4]) + number(0.05) + b"\x01\x00",
    "launches_and_deaths": pose(0, (10, 0, 0), (0, 5, 0)) + bytes([4]) + actor(0) + bytes([5]) + actor(0)
    + bytes([4]) + actor(9) + bytes([5]) + actor(70000) + death(0, 0, (1, 2, 3), (0, 0, 0, 1), (0, 0, 0), (-1, -1, -1), (1, 1, 1))
    + death(70000, 65535, ("nan", 0, 0), ("inf", 0, 0, 0), ("huge", 0, 0), (1, 1, 1), (-1, -1, -1)),
}


def main():
    base = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corpus")
    if len(sys.argv) > 1:
        base = sys.argv[1]
    for target, seeds in ((
        ("CommandLineFuzz", COMMAND_LINES),
        ("LauncherSettingsFuzz", LAUNCHER),
        ("GameConfigFuzz", GAME_CONFIG),
        ("ClientDispatchFuzz", DISPATCH),
    )):
        folder = os.path.join(base, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, "seed_" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
