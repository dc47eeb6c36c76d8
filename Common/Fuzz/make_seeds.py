#!/usr/bin/env python3
"""Writes the seed files of WeaponsFuzz, ActorClassFuzz, EquipmentsFuzz and ModRecordsFuzz into Corpus/<target>;
the game's own lists (Data/Dev/Config/Weapons.xml, Equipments.xml and the class files of Actors/) serve as further
seeds."""
import os
import struct
import sys

WEAPONS = {
    "empty": "<Weapons/>",
    "gun": "<Weapons><Weapon Class='mk1'><ID>Gun</ID><Type>StaticSingle</Type><FireRate>8</FireRate>"
    "<Ammo><Type>Mg</Type><Cost>1</Cost><Max>100</Max></Ammo><Shot><Type>Projectile</Type><Damage>12</Damage>"
    "<LifeTime>2.5</LifeTime><Speed>2</Speed></Shot></Weapon></Weapons>",
    "beam_and_chaff": "<Weapons><Weapon><ID>Beam</ID><Shot><Type>Beam</Type><Range>3</Range></Shot></Weapon>"
    "<Weapon><ID>Chaff</ID><Shot><Type>Chaff</Type><Count>4</Count></Shot></Weapon></Weapons>",
    "numbers": "<Weapons><Weapon><ID>W</ID><FireRate>nan</FireRate><Spread>-1</Spread><Shot><Speed>1e300</Speed>"
    "<LifeTime>inf</LifeTime></Shot></Weapon></Weapons>",
    "broken": "<Weapons><Weapon",
}

CLASSES = {
    "empty": "<Ship/>",
    "node": "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
    "<CNodeComponent><TransformNode><Position X='1'/></TransformNode></CNodeComponent></Ship>",
    "body": "<Ship><CBodyComponent><PhysicsBody Type='box'><SidesSize X='2' Y='2' Z='2'/></PhysicsBody>"
    "<Mass>10</Mass></CBodyComponent><CShieldComponent><Max>50</Max></CShieldComponent></Ship>",
    "engines": "<Ship><CEngineComponent><Thrust>5</Thrust></CEngineComponent><CPropulsionComponent/>"
    "<CTurboBoostComponent/><CWarpComponent/><CScannerComponent/></Ship>",
    "broken": "<Ship><CActorComponent>",
}

EQUIPMENTS = {
    "empty": "<Equipments/>",
    "list": "<Equipments><Equipment ID='3' Name='Scanner' Component='CScannerComponent' Private='true'/>"
    "<Equipment ID='7' Name='Jammer'/><Equipment Name='NoId'/><Equipment ID='-3' Name='Neg'/></Equipments>",
    "bound": "<E><Equipment ID='63' Name='Last'/><Equipment ID='64' Name='Past'/></E>",
    "broken": "<Equipments><Equipment ID='1'",
}


def mod_record(name, priority, reserved=0):
    """One 40-byte name record: 32 name bytes, a float priority, the reserved int."""
    return struct.pack("<32sfi", name, priority, reserved)


MOD_RECORDS = {
    "one": mod_record(b"Radar", 1.0),
    "copies_and_order": mod_record(b"Alpha", 1.0) + mod_record(b"ALPHA", 2.0) + mod_record(b"Beta", float("nan"))
    + mod_record(b"Gamma", 5.0) + mod_record(b"Delta", float("-inf")),
    "refused": mod_record(b"X" * 32, 1.0) + mod_record(b"", 1.0) + mod_record(b"Reserved", 1.0, 7),
    "short": b"Part",
}


def main():
    base = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Corpus")
    if len(sys.argv) > 1:
        base = sys.argv[1]
    for target, seeds in (("WeaponsFuzz", WEAPONS), ("ActorClassFuzz", CLASSES), ("EquipmentsFuzz", EQUIPMENTS)):
        folder = os.path.join(base, target)
        os.makedirs(folder, exist_ok=True)
        for name, text in seeds.items():
            with open(os.path.join(folder, "seed_" + name + ".xml"), "w", encoding="utf-8") as f:
                f.write(text)
    folder = os.path.join(base, "ModRecordsFuzz")
    os.makedirs(folder, exist_ok=True)
    for name, data in MOD_RECORDS.items():
        with open(os.path.join(folder, "seed_" + name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
