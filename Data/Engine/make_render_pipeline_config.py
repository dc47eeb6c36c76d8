#!/usr/bin/python3
"""Writes RenderPipelineConfig.xml beside this script: the standard render pipeline's settings, each at the
value the engine takes without the file (no volumetric scattering, no head-mounted display, the filmic tone
mapper with lens flares and motion blur, SMAA without temporal reprojection).
Usage: make_render_pipeline_config.py [output path]"""
import os
import sys
import xml.etree.ElementTree as ElementTree

SETTINGS = [
    ("VolumetricScattering", {"State": "false"}),
    ("OcculusVR", {"State": "false"}),
    ("HDR", {"Tonemapper": "filmic", "LensFlares": "true", "MotionBlur": "true"}),
    ("SMAA", {"TemporalReprojection": "false"}),
]


def document():
    root = ElementTree.Element("RenderPipelineConfig")
    for name, attributes in SETTINGS:
        ElementTree.SubElement(root, name, attributes)
    ElementTree.indent(root, space="    ")
    return ElementTree.tostring(root, encoding="unicode") + "\n"


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "RenderPipelineConfig.xml")
    with open(path, "w", encoding="utf-8") as out:
        out.write(document())
