#!/usr/bin/env python3
"""Writes the seed inputs of ServerMatchFuzz and ServerTransportFuzz into Corpus/<target>, in the steps
ServerMatchInput.h and ServerTransportInput.h read."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ServerMatchFuzz: a team byte, then steps: a step byte (modulo 9) and its values.
RAW, REQUEST, EVENT, PROPERTY, INPUT, CHAT, STATISTICS, TICKS = 0, 1, 2, 3, 4, 5, 6, 7
EVENTS = {"Death": 0, "SetSpawnShipType": 1, "CycleTeam": 2, "FireChaff": 3}
PROPERTIES = {"m_powerState": 0, "m_warpMode": 1, "m_frontLightState": 2, "m_boostMode": 3, "m_teamID": 4,
              "m_hitPoints": 5, "m_skinHashName": 6, "m_targetWarpSpeed": 7}
SPECIAL = {"nan": 0, "inf": 1, "-inf": 2, "huge": 3, "-huge": 4, "zero": 5, "-zero": 6, "tiny": 7}


def number(value):
    """A plain value (a multiple of 1/16 within the 16-bit range) or one of the reader's special values."""
    if isinstance(value, str):
        return bytes([SPECIAL[value]])
    return bytes([32]) + struct.pack("<h", int(round(value * 16)))


def ticks(count):
    return bytes([TICKS, count - 1])


def raw(message):
    return bytes([RAW]) + struct.pack("<H", len(message)) + message


def request(value, reserved=-1):
    return bytes([REQUEST, value]) + struct.pack("<i", reserved)


def event(name, actor=None, payload=b"", any_actor=None):
    """actor: the ship's own (None), a small id (0..10, -1), or any_actor as a whole 32-bit id."""
    if any_actor is not None:
        head = bytes([192]) + struct.pack("<i", any_actor)
    elif actor is None:
        head = bytes([128])
    else:
        head = bytes([actor + 1])
    return bytes([EVENT]) + head + bytes([EVENTS[name]]) + bytes([len(payload)]) + payload


def property_change(name, value, owner="own", count=None):
    """owner: the ship's ("own"), the other player's ship's ("other") or any 16-bit owner."""
    if owner == "own":
        head = bytes([0])
    elif owner == "other":
        head = bytes([160])
    else:
        head = bytes([200]) + struct.pack("<H", owner)
    head += bytes([PROPERTIES[name]])
    head += bytes([0]) if count is None else bytes([224]) + struct.pack("<H", count)
    return bytes([PROPERTY]) + head + bytes([len(value)]) + value


def player_input(translation, rotation, aim, flags=0, lead=0, advance=1, tick=None):
    """An input for the tick after the last (advance 1), near it, or any tick given."""
    head = bytes([200]) + struct.pack("<i", tick) if tick is not None else bytes([advance + 2])
    body = b"".join(number(v) for v in (*translation, *rotation, *aim))
    return bytes([INPUT]) + head + body + bytes([flags, lead])


def chat(text):
    text = text[: (len(text) // 4) * 4]
    return bytes([CHAT, len(text) // 4]) + text


def statistics(seconds, fps):
    return bytes([STATISTICS]) + number(seconds) + struct.pack("<i", fps)


def flight(count, fire=0):
    out = b""
    for i in range(count):
        out += player_input((0, 0, -1), (0.1 * (i % 3), 0, 0), (0, 0, -300), flags=fire)
        out += ticks(1)
    return out


MATCH = {
    "fly_and_fire": bytes([1]) + flight(40, fire=1) + flight(20, fire=3),
    "commands": bytes([255]) + b"".join(event("SetSpawnShipType", actor=a) for a in range(-1, 11)) + ticks(4)
    + event("CycleTeam") + ticks(16) + event("CycleTeam") + request(1) + ticks(8) + event("Death") + ticks(16)
    + event("Death") + event("FireChaff", payload=b"\x01\x02") + event("Death", any_actor=-5) + ticks(16),
    "property_changes": bytes([2]) + property_change("m_powerState", b"\x01") + property_change("m_warpMode", b"\x02")
    + property_change("m_frontLightState", b"\x01") + property_change("m_boostMode", b"") + ticks(2)
    + property_change("m_hitPoints", struct.pack("<f", 1e9), owner="other")
    + property_change("m_teamID", b"\x07", owner=0x20) + property_change("m_powerState", b"\x01", count=5)
    + property_change("m_skinHashName", b"\xff" * 9) + ticks(4),
    "non_finite_inputs": bytes([1]) + player_input(("nan", 0, 0), (0, "inf", 0), ("-inf", "huge", "tiny")) + ticks(2)
    + player_input(("huge", "-huge", 0), ("-zero", 0, 0), (0, 0, 0), flags=255, lead=255) + ticks(2)
    + player_input((0, 0, 0), (0, 0, 0), (0, 0, 0), tick=2**31 - 1) + player_input((0, 0, 0), (0, 0, 0), (0, 0, 0), tick=-2**31)
    + ticks(8),
    "raw_messages": bytes([0]) + raw(b"") + raw(b"\x18") + raw(struct.pack("<H", 99) + b"junk")
    + raw(struct.pack("<H", 10) + b"\x00" * 8) + raw(struct.pack("<H", 0) + b"\x05\x00abc")
    + raw(struct.pack("<HB", 14, 1)) + raw(struct.pack("<H", 17) + b"\xff\xff") + raw(b"\x16\x00" + b"x" * 1097),
    "chat_and_statistics": bytes([1]) + chat(b"hello " * 20) + chat(b"\x00\xff" * 128) + statistics("nan", -1)
    + statistics(1e3, 2**31 - 1) + ticks(4),
    "state_requests": bytes([3]) + b"".join(request(r) for r in (0, 1, 1, 2, 255, 0, 1)) + ticks(16)
    + b"".join(request(1) + ticks(1) for _ in range(20)) + request(0, reserved=7),
}

# ServerTransportFuzz: steps of an op byte (modulo 6), a sender byte (modulo 8) and the op's values.
T_RAW, T_HEADER, T_ANY_HEADER, T_PUMP, T_GAME, T_NEW = 0, 1, 2, 3, 4, 5
ACK, REL, ORD, SYN, RST, NUL, EACK, PING = 0x1, 0x2, 0x4, 0x10, 0x20, 0x40, 0x100, 0x400


def t_raw(who, data):
    data = data[: (len(data) // 5) * 5]
    return bytes([T_RAW, who, len(data) // 5]) + data


def t_header(who, flags, payload=b"", seq=0, ack=0, any_flags=False):
    payload = payload[: (len(payload) // 4) * 4]
    return (bytes([T_ANY_HEADER if any_flags else T_HEADER, who]) + struct.pack("<Hbb", flags, seq, ack)
            + bytes([len(payload) // 4]) + payload)


def t_pump(who, dt):
    return bytes([T_PUMP, who, min(255, int(dt * 256))])


def t_game(who, admit=False, send=0, close=False):
    return bytes([T_GAME, who, (1 if admit else 0) | (2 if send else 0) | (4 if close else 0), send // 8])


def t_new(who, seed):
    return bytes([T_NEW, who, seed])


def handshake(who):
    return t_header(who, SYN) + t_header(who, ACK) + t_pump(who, 0.01)


def message(type_, body=b""):
    return struct.pack("<H", type_) + body


TRANSPORT = {
    "handshake_and_data": handshake(0) + t_header(0, REL | ORD | ACK, message(22, b"\x04\x00text")) + t_pump(0, 0.05)
    + t_game(0, admit=True, send=64) + t_pump(0, 0.05) + t_header(0, ACK, ack=1) + t_header(0, NUL | ACK)
    + t_header(0, PING | ACK) + t_pump(0, 0.5) + t_game(0, send=1000) + t_pump(0, 0.9) + t_pump(0, 0.9),
    "half_open_flood": b"".join(t_header(w, SYN) for w in range(8)) + t_pump(0, 0.5)
    + b"".join(t_header(w, SYN, seq=3) for w in range(8)) + b"".join(t_pump(0, 0.99) for _ in range(12))
    + b"".join(t_header(w, SYN) for w in range(8)),
    "junk": t_raw(0, b"") + t_raw(1, b"\x10\x00\x00\x00\x00") + t_raw(2, b"\x10" + b"\x00" * 9)
    + t_raw(3, b"\xff" * 1020) + handshake(4) + t_header(4, EACK | ACK, b"\x01\x00\x00\x00")
    + t_header(4, EACK | ACK, b"\x00\x00\xff\xff") + t_header(4, 0xFFFF, b"zzzz", any_flags=True)
    + t_raw(4, b"ERR\x00\x00"),
    "reset_and_reconnect": handshake(0) + t_header(0, RST) + t_game(0) + t_new(0, 7) + handshake(0)
    + t_game(0, admit=True, close=True) + t_pump(0, 0.2) + t_game(0) + t_new(0, 9) + handshake(0) + t_pump(0, 0.9),
    "players_fill_the_table": b"".join(handshake(w) + t_game(w, admit=True) for w in (0, 1, 3, 4))
    + b"".join(t_header(w, SYN) for w in (2, 5, 6, 7)) + t_pump(0, 0.9) + t_game(0),
    "out_of_order": handshake(1) + t_header(1, REL | ORD | ACK, message(22, b"\x01\x00a"), seq=3)
    + t_header(1, REL | ORD | ACK, message(22, b"\x01\x00b"), seq=-3) + t_header(1, REL | ACK, message(23), seq=1)
    + t_pump(1, 0.3) + t_game(1, send=8) + t_header(1, ACK, ack=-100) + t_header(1, ACK, ack=100) + t_pump(1, 0.3),
}


def write(target, seeds):
    folder = os.path.join(HERE, "Corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, "seed_" + name), "wb") as file:
            file.write(data)


if __name__ == "__main__":
    write("ServerMatchFuzz", MATCH)
    write("ServerTransportFuzz", TRANSPORT)
