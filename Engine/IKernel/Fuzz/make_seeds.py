#!/usr/bin/env python3
"""Writes the seed files of VersionNoteFuzz into Corpus/VersionNoteFuzz: small ELF files with and without
the version note, and broken ones."""
import os
import struct
import sys


def elf(notes, shnum_override=None, shoff_shift=0):
    """A 64-bit little-endian ELF of a null section, one SHT_NOTE section per note and a name table."""
    body = b""
    sections = [struct.pack("<IIQQQQIIQQ", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)]
    offset = 64
    for owner, kind, desc in notes:
        name = owner + b"\0"
        note = struct.pack("<III", len(name), len(desc), kind) + name.ljust((len(name) + 3) // 4 * 4, b"\0")
        note += desc.ljust((len(desc) + 3) // 4 * 4, b"\0")
        sections.append(struct.pack("<IIQQQQIIQQ", 1, 7, 2, 0, offset + len(body), len(note), 0, 0, 4, 0))
        body += note
    names = b"\0.note.orvane.version\0.shstrtab\0"
    sections.append(struct.pack("<IIQQQQIIQQ", 22, 3, 0, 0, offset + len(body), len(names), 0, 0, 1, 0))
    body += names
    shoff = offset + len(body) + shoff_shift
    shnum = len(sections) if shnum_override is None else shnum_override
    header = b"\x7fELF\x02\x01\x01" + b"\0" * 9
    header += struct.pack("<HHIQQQIHHHHHH", 2, 62, 1, 0, 0, shoff, 0, 64, 0, 0, 64, shnum, len(sections) - 1)
    return header + body + b"".join(sections)


VERSION = struct.pack("<II", (1 << 16) | 2, (3 << 16) | 4)
SEEDS = {
    "versioned": elf([(b"Orvane", 1, VERSION)]),
    "other_owner": elf([(b"GNU", 1, VERSION)]),
    "short_desc": elf([(b"Orvane", 1, b"\1\2\3")]),
    "two_notes": elf([(b"GNU", 3, b"\0" * 20), (b"Orvane", 1, VERSION)]),
    "sections_past_end": elf([(b"Orvane", 1, VERSION)], shnum_override=4000),
    "table_outside": elf([(b"Orvane", 1, VERSION)], shoff_shift=1 << 20),
    "header_only": b"\x7fELF\x02\x01\x01" + b"\0" * 9,
    "not_elf": b"#!/bin/sh\necho 1.2.3.4\n",
    "empty": b"",
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corpus", "VersionNoteFuzz")
    if len(sys.argv) > 1:
        folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, "seed_" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
