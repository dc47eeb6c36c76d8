#!/usr/bin/env python3
"""Writes the seed descriptions of PlanetDescriptionFuzz into Corpus/PlanetDescriptionFuzz."""
import os
import sys

SEEDS = {
    "empty_root": "<Planet/>",
    "global": "<P><Global><Radius Value='500'/><RotationSpeed Value='0.25'/><Position X='5' Y='' Z='-2'/></Global></P>",
    "bad_radius": "<P><Global><Radius Value='nan'/></Global></P>",
    "atmosphere": "<P><Atmosphere State='TRUE'><Thickness Value='30'/><BetaR Red='0.5' Blue='0.25'/><HR Value='5'/>"
    "<BetaMSca Red='6'/><BetaMEx Green='10'/><HM Value='12'/><G Value='0.7'/></Atmosphere></P>",
    "ground_ocean_cloud": "<P><Global><Radius Value='200'/></Global>"
    "<Ground State='true'><Patch TexRes='64'/><SeaLevel Value='0.4'/><Slope Power='2'/><Fractal Altitude='0.2' Slope='0.1'/>"
    "<Biome TexRes='32'/><Filtering Mipmaps='1'/><Elevation Min='-2' Max='10'/><MaxDepthLevel>6</MaxDepthLevel></Ground>"
    "<Material><Noise Value='Standard'/><Culling Value='None'/><Wireframe Value='1'/><UVLevel0>4</UVLevel0>"
    "<FractalLevel>3</FractalLevel><BlendedNoise Freq1='3' Weight1='0.5'/></Material>"
    "<Ocean State='1'><DeepColor Red='0.1'/><ShallowColor Green='0.2'/><Spectrum TimeScale='2' Amplitude='3' Wind='10'/>"
    "<Foam State='false' ParamX='-1' ParamY='0.5' Intensity='0.7' Texture='$Engine/Textures/checkerboard.png'/></Ocean>"
    "<Cloud State='true'><Altitude Value='4'/></Cloud></P>",
    "bad_sizes": "<P><Ground State='true'><Patch TexRes='20000'/><MaxDepthLevel>40</MaxDepthLevel></Ground></P>",
    "ring": "<P><Ring State='true'><Seed Value='7'/><Radius Min='1' Max='2'/><Thickness Value='3'/><Fade Factor='4'/>"
    "<DiffuseColor Red='0.1' Green='0.2' Blue='0.3'/><AmbientColor Green='0.9'/><Width>16</Width><Height>4</Height>"
    "<BaseColor><Color R='1' G='2' B='3' Proba='4'/></BaseColor><AsteroidField><Meshes><Mesh ID='0' Name='rock'/></Meshes>"
    "<Level Depth='1' Count='2'><Mesh ID='0' Proba='1'/></Level></AsteroidField></Ring></P>",
    "ring_refusals": "<GG><Ring State='1'><Radius Min='50' Max='90'/><Width>70000</Width></Ring></GG>",
    "ring_collision": "<P><Ring State='1'><AsteroidField><Meshes><Mesh ID='3' Name='rock' CollName='nothing'/>"
    "<Mesh ID='4' Name='rock' CollFile='missing.col'/></Meshes><Level Depth='64' Count='1'/></AsteroidField></Ring></P>",
    "gas_giant": "<GG><Global><Radius Value='700'/></Global><Atmosphere State='1'/>"
    "<Cloud LayerID='2' State='true' Transparent='1'><Altitude Value='5'/><RotationSpeed Value='0.1'/>"
    "<Noise ID='0'><Scale X='2' Y='3' Z='4'/><Strength>0.5</Strength><Octaves>6</Octaves></Noise>"
    "<Noise ID='7'/><ColorTable><Point Position='0' X='0' Y='0' Z='1'/><Point Position='1' X='1' Y='0.5' Z='0'/></ColorTable>"
    "</Cloud><cloud LayerID='2' State='true'><Altitude Value='7'/><ColorTableTexture>table</ColorTableTexture></cloud>"
    "<Cloud State='true'/><Cloud LayerID='9' State='true'/></GG>",
    "star": "<S><Global><Radius Value='50'/><RotationSpeed Value='1'/><Position Z='-4'/></Global>"
    "<Material><Wireframe Value='1'/><Culling Value='Front'/></Material></S>",
    "broken": "<P><Global></P>",
}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corpus", "PlanetDescriptionFuzz")
    if len(sys.argv) > 1:
        folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, text in SEEDS.items():
        with open(os.path.join(folder, "seed_" + name + ".xml"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
