#!/usr/bin/python3
"""Writes the game's XML data beside this script: the client configuration "ClientConfig.xml" and the shared
game configuration under "Config/".
Usage: make_game_data.py [output folder]"""
import os
import sys
import xml.etree.ElementTree as ElementTree

# The program runs from "<build>/Client" (or "<install>/Bin"), beside the data folder "Dev"; the engine's data
# lies beside "Dev" in the data tree, which the build folder reaches only through the link to "Dev".
DEV_TARGET = "../Dev"
ENGINE_TARGET = "../Dev/../Engine"

# The physics runs at the game's fixed step of 1/64 s.
PHYSICS_STEP = "0.015625"


def element(tag, attributes=None, text=None, children=()):
    node = ElementTree.Element(tag, {key: str(value) for key, value in (attributes or {}).items()})
    if text is not None:
        node.text = str(text)
    for child in children:
        node.append(child)
    return node


def values(tag, **children):
    """An element whose children each hold one value as text, in the order given."""
    return element(tag, children=[element(name, text=value) for name, value in children.items()])


def color(tag, red, green, blue, alpha=1.0):
    return element(tag, {"X": red, "Y": green, "Z": blue, "W": alpha})


def client_config():
    return element("Config", children=[
        element("Application", children=[
            element("Description", text="Korvessa"),
            element("PathAlias", {"Name": "Engine", "Target": ENGINE_TARGET}),
            element("PathAlias", {"Name": "Dev", "Target": DEV_TARGET}),
        ]),
        element("Window", children=[
            element("Title", text="Korvessa"),
            element("Width", text=1280),
            element("Height", text=720),
        ]),
        element("Scene", {"State": "true"}, children=[
            element("Node", {"Type": "camera", "Name": "MainCamera"}),
        ]),
        element("Pipeline", {"State": "true"}),
        element("Physics", {"Type": "ODE"}, children=[element("TimeStep", text=PHYSICS_STEP)]),
        element("Game", children=[
            element("Client", children=[
                element("Certificate", children=[element("Target", text="Orvane.Korvessa")]),
            ]),
            element("PrivateMode", text="false"),
            element("HUD", children=[
                color("Color", 0.55, 0.85, 1.0),
                color("EnemyColor", 1.0, 0.15, 0.1),
                color("AllyColor", 0.2, 1.0, 0.3),
                color("NeutralColor", 0.6, 0.6, 0.6),
                color("HitColor", 1.0, 0.4, 0.1),
                element("Emissive", text=10000),
            ]),
        ]),
    ])


def documents():
    """Every file this script writes, by its path under the data folder."""
    return {
        "ClientConfig.xml": client_config(),
    }


def text(root):
    ElementTree.indent(root, space="    ")
    return ElementTree.tostring(root, encoding="unicode") + "\n"


def write_all(folder):
    for path, root in documents().items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="\n") as out:
            out.write(text(root))


if __name__ == "__main__":
    write_all(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
