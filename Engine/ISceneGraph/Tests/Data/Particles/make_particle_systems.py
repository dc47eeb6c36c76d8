#!/usr/bin/env python3
"""Writes the particle-system files the scene graph's particle tests read.

Run from anywhere: python3 make_particle_systems.py. The files are written beside this script with
Python's own XML writer, so the tests read text that our engine did not produce. ParticleFileTest.cpp
checks the values written here; change both together.
"""

import os
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))


def child(parent, name, text=None, **attributes):
    element = ET.SubElement(parent, name, {k: str(v) for k, v in attributes.items()})
    if text is not None:
        element.text = str(text)
    return element


def curve(parent, name, default, keys, nb_keys=None):
    element = child(parent, name, NbKeys=len(keys) if nb_keys is None else nb_keys, Default=default)
    for param, value in keys:
        child(element, "Key", Param=param, Value=value)
    return element


def vector_curve(parent, name, default, keys):
    element = child(parent, name, NbKeys=len(keys))
    child(element, "Default", X=default[0], Y=default[1], Z=default[2])
    for param, (x, y, z) in keys:
        child(element, "Key", Param=param, X=x, Y=y, Z=z)
    return element


def write(root, name):
    ET.indent(root)
    ET.ElementTree(root).write(os.path.join(HERE, name), encoding="utf-8", xml_declaration=True)


def exhaust():
    # Every key of a system and of an emitter, in mixed case where the reader ignores case.
    root = ET.Element("ParticleSystem", TracksAtmo="TRUE", UserParams="3", DetachWhenDone="1")
    child(root, "Bounds", Mode=1, Rate=0.25)
    child(root, "Material", Name="ExhaustMaterial")
    child(root, "uprate", Mode=1, Step=0.02, Max=0.2)
    child(root, "Gravity", X=0, Y=-9.81, Z=0.5)
    child(root, "DistanceOffsetSort", 12.5)
    parameters = child(root, "Parameters")
    first = child(parameters, "Param", ID=0)
    child(first, "Value", X=1, Y=2, Z=3, W=4)
    third = child(parameters, "Param", ID=2)
    child(third, "Value", X=5)
    unnumbered = child(parameters, "Param")
    child(unnumbered, "Value", X=9, Y=9, Z=9, W=9)
    outside = child(parameters, "Param", ID=3)
    child(outside, "Value", X=9, Y=9, Z=9, W=9)
    again = child(parameters, "Param", ID=0)
    child(again, "Value", X=6, Y=7, Z=8, W=9)

    flame = child(root, "Emitter", Name="Flame")
    child(flame, "BaseDelay", 0.5)
    child(flame, "Duration", 2)
    child(flame, "Space", "world")
    child(flame, "Cycles", Count=3)
    child(flame, "Sorting", State="true", Freq=0.5)
    child(flame, "Rejection", Dist=250.5)
    child(flame, "Position", X=1, Y=2, Z=3)
    curve(flame, "SPAWNRATE", 4, [(0, 10), (1, 20)])
    curve(flame, "LifeTime", 1, [(0, 3), (1, 1)])
    curve(flame, "LifeTimeVar", 0.5, [])
    child(flame, "AlignDir", X=0, Y=0, Z=1)
    child(flame, "Spawn", StartCount=16)
    light = child(flame, "Light", Mode="point", SpawnProba=0.25, ColorMixer=0.75, Range=40)
    vector_curve(light, "Color", (1, 0.5, 0.25), [(0, (1, 1, 1)), (1, (0, 0, 0))])
    curve(light, "Intensity", 0, [(0, 2), (1, 0)])
    child(flame, "ParentVelocityRatio", 0.5)
    child(flame, "ParentSpawnProba", 0.3)
    child(flame, "InfiniteLightStrength", 0.1)
    child(flame, "PointLightStrength", 0.2)
    child(flame, "SpotLightStrength", 0.3)

    sparks = child(root, "Emitter", Name="Sparks", Parent="Flame")
    child(sparks, "Space", "sideways")
    write(root, "exhaust.xml")


def minimal():
    write(ET.Element("Effect"), "minimal.xml")


def malformed():
    # A key count that disagrees with the keys, in the second emitter.
    root = ET.Element("ParticleSystem", UserParams="1")
    child(root, "Gravity", Y=-1)
    child(root, "Emitter", Name="Good")
    bad = child(root, "Emitter", Name="Bad")
    curve(bad, "SpawnRate", 1, [(0, 1), (1, 2)], nb_keys=3)
    child(root, "Emitter", Name="NeverRead")
    write(root, "bad_curve_keys.xml")

    root = ET.Element("ParticleSystem")
    emitter = child(root, "Emitter", Name="Smoke")
    child(emitter, "Behavior", Type="Foo", Name="Mystery")
    write(root, "unknown_behavior.xml")

    root = ET.Element("ParticleSystem", UserParams="-1")
    write(root, "huge_user_params.xml")

    # Cut short inside an element.
    with open(os.path.join(HERE, "exhaust.xml"), encoding="utf-8") as source:
        text = source.read()
    with open(os.path.join(HERE, "truncated.xml"), "w", encoding="utf-8") as target:
        target.write(text[: len(text) // 2])


if __name__ == "__main__":
    exhaust()
    minimal()
    malformed()
