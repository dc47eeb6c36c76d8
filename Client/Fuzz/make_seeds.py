#!/usr/bin/env python3
"""Writes the seed inputs of CommandLineFuzz, LauncherSettingsFuzz and GameConfigFuzz into Corpus/<target>; the
game's own Data/Dev/ClientConfig.xml serves as a further seed of GameConfigFuzz."""
import os
import sys

COMMAND_LINES = {
    "empty": b"",
    "login": b"-client -login pilot -authToken secret -server 127.0.0.1:4000",
    "quoted": b'-login "a pilot" -password "x y" "unterminated',
    "many": b" ".join([b"-x"] * 300),
    "separators": b"\t\t-localServer\r\n-noLauncher  ",
    "nul_inside": b"-login a\0-server b",
}

LAUNCHER = {
    "defaults": b'<UserClientConfig Version="0.0.1.0"/>',
    "full": b'<UserClientConfig Version="0.0.1.0"><Player><Name>P</Name><ShipClassID>3</ShipClassID><TeamID>1</TeamID>'
    b"<Radar>2</Radar></Player><Window><Width>1920</Width><Height>1080</Height><Monitor>1</Monitor></Window>"
    b"<Graphics><Quality>3</Quality><ScreenMode>0</ScreenMode><SpaceDebris>0.7</SpaceDebris><FPSLimit>60</FPSLimit>"
    b"</Graphics><Input><Cursor><DeadZone>0.1</DeadZone><Power>0.5</Power><Sensitivity>0.4</Sensitivity></Cursor>"
    b"<Joystick ID='1'><Identifier>pad</Identifier></Joystick></Input><Audio><Music><Volume>0.5</Volume></Music>"
    b"</Audio><HUD><Crosshair>CrosshairDot</Crosshair></HUD></UserClientConfig>",
    "out_of_bounds": b"<UserClientConfig><Window><Width>-5</Width></Window><Input><Cursor><DeadZone>nan</DeadZone>"
    b"</Cursor><Joystick ID='99'/></Input><Audio><Music><Volume>inf</Volume></Music></Audio></UserClientConfig>",
    "broken": b"<UserClientConfig><Player>",
}

GAME_CONFIG = {
    "game_node": b"<Config><Game><Path>$Exe/Game.so</Path><Mods><Path>$User/Mods</Path><Path></Path></Mods>"
    b"<Client><Certificate><Target>Other.Name</Target><TrustStore>$Dev/Config/Certificates/ca.pem</TrustStore>"
    b"<IgnoreCredentialsValidation>true</IgnoreCredentialsValidation></Certificate></Client>"
    b"<PrivateMode>TRUE</PrivateMode></Game></Config>",
    "values": b"<Config><Game><PrivateMode>2</PrivateMode><Client><Certificate><Target/>"
    b"<IgnoreCredentialsValidation>maybe</IgnoreCredentialsValidation></Certificate></Client></Game>"
    b"<Game><PrivateMode>1</PrivateMode></Game></Config>",
    "no_game": b"<Config><Application><Description>X</Description></Application></Config>",
    "broken": b"<Config><Game><Client>",
}


def main():
    base = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corpus")
    if len(sys.argv) > 1:
        base = sys.argv[1]
    for target, seeds in ((
        ("CommandLineFuzz", COMMAND_LINES),
        ("LauncherSettingsFuzz", LAUNCHER),
        ("GameConfigFuzz", GAME_CONFIG),
    )):
        folder = os.path.join(base, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, "seed_" + name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
