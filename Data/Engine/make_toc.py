#!/usr/bin/python3
"""Writes toc.xml beside this script: the table of contents the engine start-up loads first, before the game's own
tables. The engine's modules register their named resources (library shaders, the dummy and noise textures)
themselves, with load parameters that a table cannot carry, and an entry here would replace such a registration.
An engine asset that code does not register goes here, as
(name, type, path) in ENTRIES, its name and type written as the decimal name-tag ids the reader takes.
Usage: make_toc.py [output path]"""
import os
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Dev"))
from game_data_xml import name_tag  # noqa: E402

ENTRIES = [
    # The galaxy dust's compiled material (Materials/make_M_GalaxyDust.sh), which the galaxy pipe looks up by name.
    ("Engine/Materials/M_GalaxyDust", "Material", "$Engine/Materials/M_GalaxyDust.cmat"),
]


def document():
    root = ElementTree.Element("TableOfContents")
    for name, kind, path in ENTRIES:
        entry = ElementTree.SubElement(root, "Entry", {"name": str(name_tag(name)), "type": str(name_tag(kind))})
        ElementTree.SubElement(entry, "File").text = path
    ElementTree.indent(root, space="    ")
    return ElementTree.tostring(root, encoding="unicode") + "\n"


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "toc.xml")
    with open(path, "w", encoding="utf-8") as out:
        out.write(document())
