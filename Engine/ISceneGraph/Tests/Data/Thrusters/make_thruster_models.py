#!/usr/bin/env python3
"""Writes the thruster model files the scene graph's thruster tests read.

Run from anywhere: python3 make_thruster_models.py. The files are written beside this script with
Python's own XML writer. ThrusterComponentTest.cpp checks the values written here; change both together.
"""

import os
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))


def child(parent, name, text=None, **attributes):
    element = ET.SubElement(parent, name, {k: str(v) for k, v in attributes.items()})
    if text is not None:
        element.text = str(text)
    return element


def vector(parent, name, x, y, z):
    return child(parent, name, X=x, Y=y, Z=z)


def write(root, name):
    ET.ElementTree(root).write(os.path.join(HERE, name), encoding="utf-8", xml_declaration=True)


def fighter():
    root = ET.Element("ThrusterModel")
    child(root, "MLQ", 4)

    # Group 0, by position: light, particles named in another case, every key given.
    main = child(root, "Group", DeltaIntensity=2, AngAccFactor=0.5)
    child(main, "Range", 50)
    light = child(main, "Light", Offset=0.5, Intensity=16)
    vector(light, "Color", 1, 0.5, 0.25)
    child(light, "FadingSize", Min=0.05, Max=0.3)
    child(main, "Particles", Name="THRUSTERFILEEXHAUST", Intensity=5000, Offset=0.01, Length=3, SizeScale=2,
          RejDist=300)

    # Group 2 by its ID (group 1 stays an empty slot): defaults, a system that does not exist, and a
    # size scale that is read only with a name.
    side = child(root, "Group", ID=2)
    child(side, "Particles", Name="NoSuchThrusterSystem", SizeScale=4)

    # Group 3: mesh particles.
    mesh = child(root, "Group", ID=3, DeltaIntensity=1)
    child(mesh, "Particles", Name="ThrusterFileMeshExhaust", UseMeshParticles="true", SizeScale=0.5)

    # No "Particles" name at all: size scale and rejection distance keep their defaults.
    bare = child(root, "Group", DeltaIntensity=3)
    child(bare, "Particles", SizeScale=9, RejDist=7)

    left = child(root, "Thruster", Name="FighterMainLeft", GroupID=0)
    vector(left, "Position", -1, 0, -5)
    vector(left, "Direction", 0, 0, -2)
    vector(left, "Right", 1, 0, 0)

    right = child(root, "Thruster", Name="FighterMainRight", GroupID=0)
    vector(right, "Position", 1, 0, -5)
    vector(right, "ProjDir", 0, 0, -1)

    # Not a thruster: no group.
    orphan = child(root, "Thruster", Name="FighterOrphan")
    vector(orphan, "Position", 9, 9, 9)

    nose = child(root, "Thruster", Name="FighterNose", GroupID=2)
    vector(nose, "Position", 0, 0, 5)
    vector(nose, "Direction", 0, 1, 0)
    vector(nose, "Right", 1, 0, 0)
    vector(nose, "ProjDir", 0, 1, 0)

    child(root, "Thruster", Name="FighterTail", GroupID=3)
    write(root, "fighter.xml")


def bad_group(name, group_attributes, thruster_group):
    root = ET.Element("ThrusterModel")
    child(root, "Group", **group_attributes)
    if thruster_group is not None:
        child(root, "Thruster", Name="BrokenThruster", GroupID=thruster_group)
    write(root, name)


if __name__ == "__main__":
    fighter()
    bad_group("group_id_past_groups.xml", {}, 1)
    bad_group("group_id_negative.xml", {}, -1)
    bad_group("group_index_huge.xml", {"ID": 4000000000}, None)
