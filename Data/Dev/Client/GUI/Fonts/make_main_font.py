#!/usr/bin/python3
"""Writes the client's main font beside this script: "Electrolize.ttf", the face the UI manager installs when
the localisation table names no font of its own, and "Electrolize.LICENSE.txt", the face's licence. The face is
DejaVu Sans from the Debian package fonts-dejavu-core (Bitstream Vera licence, DejaVu changes in the public
domain), copied unchanged.
Usage: make_main_font.py [output folder]"""
import os
import shutil
import sys

FONT_SOURCE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
LICENSE_SOURCE = "/usr/share/doc/fonts-dejavu-core/copyright"
FONT_NAME = "Electrolize.ttf"
LICENSE_NAME = "Electrolize.LICENSE.txt"


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(folder, exist_ok=True)
    for source in (FONT_SOURCE, LICENSE_SOURCE):
        if not os.path.isfile(source):
            sys.exit(f"{source} is missing: install the Debian package fonts-dejavu-core")
    shutil.copyfile(FONT_SOURCE, os.path.join(folder, FONT_NAME))
    with open(LICENSE_SOURCE, "rb") as licence:
        text = licence.read()
    with open(os.path.join(folder, LICENSE_NAME), "wb") as out:
        out.write(b"Electrolize.ttf is DejaVu Sans, copied unchanged from the Debian package fonts-dejavu-core.\n\n")
        out.write(text)


if __name__ == "__main__":
    main()
