#!/usr/bin/env python3
"""Writes the seed inputs of CommandLineFuzz, LauncherSettingsFuzz, GameConfigFuzz, ClientDispatchFuzz,
ClientReplayFuzz and ClientHUDDispatchFuzz into Corpus/<target>; the game's own Data/Dev/ClientConfig.xml serves as a
further seed of GameConfigFuzz."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Data", "Dev"))
from game_data_xml import name_tag  # noqa: E402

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

# ClientDispatchFuzz: a step byte (modulo 10), then the step's values as ClientDispatchInput.h reads them.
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


# Whole server messages as the stand-in sends them (the dispatch world's classes 0 to 3, actors 0 to 8 made).
IDENTITY = struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)


def create_actor(i, class_id, team, position, velocity=(0, 0, 0)):
    return struct.pack("<HIBB", 11, i, class_id, team) + struct.pack("<3d", *position) + IDENTITY + \
        struct.pack("<3d", *velocity) + struct.pack("<3d", 0, 0, 0)


def delete_actor(i):
    return struct.pack("<HI", 12, i)


def update_actor(i, position):
    return struct.pack("<HI", 13, i) + struct.pack("<3d", *position) + IDENTITY + struct.pack("<6d", 0, 0, 1, 0, 0, 0)


def set_state(code, i):
    return struct.pack("<HBI", 14, code, i)


def properties(kind, records):
    """Message 17 or 18: (owner id, property name, value bytes) records."""
    body = b"".join(struct.pack("<HI", owner, name_tag(name) & 0xFFFFFFFF) + value for owner, name, value in records)
    return struct.pack("<HH", kind, len(records)) + body


def actor_states(records):
    """Message 25 of (actor id, exponent, tick, position) records, each an absolute block of whole-unit vectors."""
    body = b""
    for i, exponent, tick, position in records:
        # Kinds: the position as three floats (kind 4), the rest zero; precision 10^-5.
        header = (5 << 1) | (4 << 4)
        body += struct.pack("<HII", i | (exponent << 12), tick, header)
        body += struct.pack("<3f", *position)
    return struct.pack("<H", 25) + body + struct.pack("<H", 0xFFFF)


def correction(tick):
    return struct.pack("<HI", 31, tick) + struct.pack("<6d", 1, 2, 3, 0, 0, 0) + \
        struct.pack("<9f", 1, 0, 0, 0, 1, 0, 0, 0, 1) + struct.pack("<3d", 0, 0, 0)


STAND_IN_SESSION = [
    create_actor(9, 1, 2, (5, 0, 0)), set_state(0, 0), properties(17, [(2, "m_globalState", b"\x02")]),
    actor_states([(0, 0, 1, (1, 2, 3)), (9, 3, 1, (5, 0, 1))]), set_state(1, 9), correction(1),
    properties(18, [(9 << 4, "m_teamID", b"\x01"), (0x7770, "m_teamID", b"\x02")]),
    update_actor(9, (0, 0, 9)), delete_actor(2), actor_states([(3, 0, 2, (0, 0, 0)), (1, 0, 2, (0, 0, 0))]),
    set_state(2, 1), set_state(3, 0), struct.pack("<HB", 22, 1) + struct.pack("<I", 2) + b"Hi", set_state(4, 0),
]
PROTOCOL_ERRORS = [
    struct.pack("<H", 15), set_state(5, 0), create_actor(4096, 0, 1, (0, 0, 0)), create_actor(3, 200, 1, (0, 0, 0)),
    actor_states([(4000, 0, 1, (0, 0, 0))]), b"\x0b\x00\x01", b"", delete_actor(77),
]


def whole(message):
    """A ClientDispatchFuzz step: kind 9, the length, the message."""
    return bytes([9]) + struct.pack("<H", len(message)) + message


DISPATCH["standin_session"] = b"".join(whole(m) for m in STAND_IN_SESSION)
DISPATCH["protocol_errors"] = b"".join(whole(m) for m in PROTOCOL_ERRORS)


# ClientHUDDispatchFuzz: steps of an odd byte, the length and a whole message, or of an even byte k, 1 + (k / 2) % 4
# frames of the client, its physics and its HUD; the world's ships are 1 (flown) and 2, of class 0 with a body.
NAN = float("nan")
INF = float("inf")


def message_step(message):
    return b"\x01" + struct.pack("<H", len(message)) + message


def frames(count):
    return bytes([2 * (count - 1)])


def hud_string(text):
    return struct.pack("<I", len(text)) + text


def create_posed(i, matrix, position=(0, 0, 0), velocity=(0, 0, 0)):
    return struct.pack("<HIBB", 11, i, 0, 2) + struct.pack("<3d", *position) + struct.pack("<16f", *matrix) + \
        struct.pack("<3d", *velocity) + struct.pack("<3d", 0, 0, 0)


def game_event(name, payload, actor=1):
    return struct.pack("<HII", 28, actor, name_tag(name) & 0xFFFFFFFF) + payload


def popup(duration, title):
    return game_event("Popup", struct.pack("<Bf3b", 0, duration, 0, 0, 0) +
                      b"".join(hud_string(t) for t in (title, b"Text", b"Footer", b"", b"", b"")))


def indicator(i, label):
    return struct.pack("<HHBBBH", 33, i, 0, 1, 2, 1) + struct.pack("<3d", 0, 0, 30) + hud_string(label) + \
        struct.pack("<f", 5)


def leaderboard(entries):
    return struct.pack("<HBHi", 30, 0, len(entries), -1) + b"".join(
        struct.pack("<i", i) + hud_string(name) + struct.pack("<iiB", 0, 0, team) for i, name, team in entries)


def battle_missions(ids):
    return struct.pack("<Hb", 39, 1) + b"".join(
        struct.pack("<HHBBfb3i", i, 2, 1, 0, 60, 0, 1, 1, 1) for i in ids) + struct.pack("<H", 0xFFFF)


NAN_MATRIX = [NAN] * 16
HUD_DISPATCH = {
    "unusable_poses": message_step(create_posed(7, NAN_MATRIX, (0, 5, 0))) + frames(2) +
    message_step(create_posed(8, list(struct.unpack("<16f", IDENTITY)), (NAN, 0, 0))) + frames(1) +
    message_step(update_actor(2, (0, INF, 0))) + frames(1) +
    message_step(actor_states([(2, 0, 64, (1, NAN, 0))])) + frames(2) +
    message_step(struct.pack("<HI", 31, 3) + struct.pack("<6d", 0, 0, 0, NAN, 0, 0) +
                 struct.pack("<9f", 1, 0, 0, 0, 1, 0, 0, 0, 1) + struct.pack("<3d", 0, 0, 0)) + frames(2),
    "popups_that_never_close": message_step(popup(NAN, b"Never")) + message_step(popup(INF, b"Ever")) +
    message_step(popup(2.0, b"Shown")) + frames(4) + frames(4),
    "states_without_their_ship": message_step(set_state(1, 77)) + frames(3) + message_step(set_state(2, 90000)) +
    frames(2) + message_step(set_state(0, 1)) + frames(1) + message_step(set_state(1, 1)) + frames(1) +
    message_step(delete_actor(1)) + frames(2) + message_step(set_state(4, 0)) + frames(1),
    "battles_beyond_their_ids": message_step(battle_missions(range(256, 2256))) + frames(2) +
    message_step(battle_missions([3, 255])) + frames(1),
    # A message step whose input ends before its length.
    "ends_before_a_length": frames(1) + message_step(set_state(0, 1)) + b"\x01",
    "long_labels_texts_and_boards": message_step(indicator(30, b"W" * 950)) + frames(2) +
    b"".join(message_step(struct.pack("<HB", 22, 1 + i % 3) + hud_string(b"x" * 3000)) for i in range(60)) +
    frames(2) + message_step(leaderboard([(i, b"N" * (2000 if i == 0 else 4), 1) for i in range(2000)])) +
    frames(2),
}


def replay(slots, records, controlled=0xFFFFFFFF, viewed=1, version=(0, 0, 0, 1)):
    """A replay file: the header, the slots (None empty, else class id and property records) and timed records."""
    out = struct.pack("<4i", *version) + struct.pack("<IIII", 640, controlled, viewed, len(slots))
    for slot in slots:
        if slot is None:
            out += b"\xff"
            continue
        class_id, props = slot
        block = struct.pack("<H", len(props)) + b"".join(
            struct.pack("<HI", owner, name_tag(name) & 0xFFFFFFFF) + value for owner, name, value in props)
        out += struct.pack("<BH", class_id, len(block)) + block
        out += struct.pack("<3d4f6d", 1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0)
    for time, message in records:
        out += struct.pack("<dH", time, len(message)) + message
    return out


# What a client in the game over actors 0, 1 and 3 records: states, its ship given and taken, changes, the end.
RECORDED_SESSION = [
    actor_states([(0, 0, 65, (1, 2, 3)), (1, 3, 65, (5, 0, 1))]), set_state(1, 1), correction(65),
    properties(18, [(1 << 4, "m_teamID", b"\x01"), (0x7770, "m_teamID", b"\x02")]), update_actor(1, (0, 0, 9)),
    create_actor(2, 2, 1, (0, 5, 0)), delete_actor(3), actor_states([(2, 0, 66, (0, 0, 0)), (1, 0, 66, (0, 0, 0))]),
    set_state(2, 1), set_state(3, 0), struct.pack("<HB", 22, 1) + struct.pack("<I", 2) + b"Hi", set_state(4, 0),
]
RECORDED = replay([(0, [(0, "m_teamID", b"\x01")]), (1, [(16, "m_teamID", b"\x02")]), None, (3, [])],
                  [(0.1 * (i + 1), m) for i, m in enumerate(RECORDED_SESSION)])
FLIPPED = bytearray(RECORDED)
for at in (20, 33, 70, 130, len(FLIPPED) - 9):
    FLIPPED[at] ^= 0x5A
REPLAY = {
    "recorded": RECORDED,
    "truncated_record": RECORDED[:-5],
    "truncated_header": RECORDED[:40],
    "bit_flipped": bytes(FLIPPED),
    "wrong_version": replay([None], [], version=(0, 0, 0, 2)),
    "too_many_slots": struct.pack("<4i", 0, 0, 0, 1) + struct.pack("<IIII", 0, 0, 0, 5000),
    "out_of_order_and_errors": replay([None, (2, [])], [(5.0, set_state(2, 1)), (1.0, delete_actor(1)),
                                                       (2.0, struct.pack("<H", 15)), (3.0, set_state(0, 0))]),
    "empty": b"",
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
        ("ClientReplayFuzz", REPLAY),
        ("ClientHUDDispatchFuzz", HUD_DISPATCH),
    )):
        folder = os.path.join(base, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, "seed_" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
