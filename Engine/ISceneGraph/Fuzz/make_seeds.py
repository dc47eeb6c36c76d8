#!/usr/bin/env python3
"""Writes the seed files of ParticleSystemFuzz, ThrusterModelFuzz and PipelineConfigFuzz into Corpus/<target>;
the files of Tests/Data/Particles and Tests/Data/Thrusters and the engine's RenderPipelineConfig.xml serve as
further seeds (pass them to the fuzzer too)."""
import os
import sys

PARTICLES = {
    "empty_system": "<ParticleSystem/>",
    "one_emitter": "<ParticleSystem><Emitter Name='a'><LifeTime NbKeys='1' Default='1'><Key Param='0' Value='2'/>"
    "</LifeTime><SpawnRate NbKeys='0' Default='50'/><Behaviors><Behavior Name='Gravity'/></Behaviors></Emitter>"
    "</ParticleSystem>",
    "parented": "<ParticleSystem><Emitter Name='a'/><Emitter Name='b' Parent='a'/><Emitter Name='c' Parent='zz'/>"
    "</ParticleSystem>",
    "broken": "<ParticleSystem><Emitter",
}

THRUSTERS = {
    "empty_model": "<ThrusterModel/>",
    "groups": "<ThrusterModel><Group><Range>5</Range><Light Intensity='2'/></Group><Group ID='1'/>"
    "<Thruster Name='t' GroupID='1'><Position X='1'/></Thruster></ThrusterModel>",
    "group_far": "<ThrusterModel><Group ID='7'/><Thruster GroupID='-1'/></ThrusterModel>",
}

PIPELINE = {
    "all_keys": "<Config><VolumetricScattering State='true'/><OcculusVR State='false'/>"
    "<HDR Tonemapper='Gamma' LensFlares='0' MotionBlur='1'/><SMAA TemporalReprojection='TRUE'/></Config>",
    "empty_values": "<Config><VolumetricScattering State=''/><HDR Tonemapper='' LensFlares=''/></Config>",
    "nested": "<Config><Group><HDR Tonemapper='linear'/></Group><HDR/><HDR Tonemapper='linear'/></Config>",
    "broken": "<Config><HDR Tonemapper='",
}


def main():
    base = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corpus")
    if len(sys.argv) > 1:
        base = sys.argv[1]
    for target, seeds in (
        ("ParticleSystemFuzz", PARTICLES),
        ("ThrusterModelFuzz", THRUSTERS),
        ("PipelineConfigFuzz", PIPELINE),
    ):
        folder = os.path.join(base, target)
        os.makedirs(folder, exist_ok=True)
        for name, text in seeds.items():
            with open(os.path.join(folder, "seed_" + name + ".xml"), "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main()
