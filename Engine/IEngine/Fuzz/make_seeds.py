#!/usr/bin/env python3
"""Writes the seed files of ActorFileFuzz (actor and scene files for the actor loader) into Corpus/ActorFileFuzz."""
import os
import sys

ACTORS = {
    "empty_actor": "<Root><Actor/></Root>",
    "nodes": "<Root><Actor><TransformNode Name='Top'><Position X='1' Y='2' Z='3'/><Scale X='2'/>"
    "<TransformNode Name='Child'/></TransformNode></Actor></Root>",
    "lights": "<Root><Actor><TransformNode><Light Type='pointlight'><Color R='1' G='0.5' B='0'/>"
    "<Range>10</Range><Lumens>800</Lumens></Light><Light Type='spotlight'><Innercone>10</Innercone>"
    "<Outercone>30</Outercone><ShadowMap Size='512'/></Light><Light Type='infinitelight'/>"
    "<LightBlink Period='1' Duration='0.5'/></TransformNode></Actor></Root>",
    "filter": "<Root><Actor><TransformNode><Filter><Condition Target='Client'><TransformNode Name='Seen'/>"
    "</Condition><Condition Target='Server'><TransformNode Name='Hidden'/></Condition></Filter>"
    "</TransformNode></Actor></Root>",
    "body": "<Root><Actor><TransformNode><PhysicsBody Type='box' Mass='2' Bounce='0.5' Friction='0.2'>"
    "<SidesSize X='1' Y='2' Z='3'/></PhysicsBody></TransformNode></Actor></Root>",
    "link_self": "<Root><Actor><TransformNode><Link File='Actor.xml'/></TransformNode></Actor></Root>",
    "two_tops": "<Root><Actor><TransformNode/><TransformNode/></Actor></Root>",
    "numbers": "<Root><Actor><TransformNode><Position X='nan' Y='inf' Z='1e308'/><Scale X='-0'/>"
    "<Light Type='pointlight'><Range>-1</Range><ShadowMap Size='4294967295'/></Light></TransformNode></Actor></Root>",
    "broken": "<Root><Actor><TransformNode",
}


def main():
    base = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corpus")
    if len(sys.argv) > 1:
        base = sys.argv[1]
    folder = os.path.join(base, "ActorFileFuzz")
    os.makedirs(folder, exist_ok=True)
    for name, text in ACTORS.items():
        with open(os.path.join(folder, "seed_" + name + ".xml"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
