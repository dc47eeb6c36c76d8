#!/usr/bin/python3
"""Writes the game's XML data beside this script: the client configuration "ClientConfig.xml" and the shared
game configuration under "Config/", with the sound definitions "Config/Audio.xml", the music "Config/Music.xml"
and their banks and the ships' thruster models under "Config/Thrusters/", the default input profile "Profiles/Qwerty.xml" (the launcher's default profile name) and the HUD's icon table "Client/GUI/HUD/Icons.xml".
Usage: make_game_data.py [output folder]
       make_game_data.py --depth-mode <ClientConfig.xml>: prints the renderer's depth mode that configuration
       selects (make_game_materials.sh compiles the game's materials for it)"""
import copy
import math
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

from game_data_effects import PARTICLE_SYSTEMS, PARTICLE_SYSTEM_TYPE, effects
from game_data_input import hud_icons, input_profile
from game_data_xml import color, element, name_tag, text, values, vec

# The program runs from "<build>/Client" (or "<install>/Bin"), beside the data folder "Dev"; the engine's data
# lies beside "Dev" in the data tree, which the build folder reaches only through the link to "Dev".
DEV_TARGET = "../Dev"
ENGINE_TARGET = "../Dev/../Engine"

# The physics runs at the game's fixed step of 1/64 s.
PHYSICS_STEP = "0.015625"

# The galaxy's density image (written by make_world_textures.py) and seed. No "Position": the scene stands at the
# engine's default place, inside the galaxy near its disk, where the star field has stars around it.
GALAXY_DENSITY = "Textures/Space/GalaxyDensity.png"
GALAXY_SEED = 7

# Reversed depth: with the camera's planes (0.0003 and 1e9) standard depth keeps a few float steps for anything
# past a few thousand units, and the deferred lights rebuild far surfaces from it.
DEPTH_MODE = "Reversed"
# The renderer's depth mode numbers of the "DepthMode" texts, compared lower-cased; any other text is 0.
DEPTH_MODES = {"logarithmic": 1, "partition": 2, "reversed": 3}


def config_depth_mode(path):
    return DEPTH_MODES.get((ElementTree.parse(path).getroot().findtext("Renderer/DepthMode") or "").lower(), 0)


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
        element("Renderer", children=[element("DepthMode", text=DEPTH_MODE)]),
        # The scene root holds what the game places in the world (shots, effects, the star and its light); the
        # camera flies among them as one of its children.
        element("Scene", {"State": "true"}, children=[
            element("Node", {"Name": "World"}, children=[element("Node", {"Type": "camera", "Name": "MainCamera"})]),
        ]),
        element("Assets", children=[element("PathTOC", text="$Dev/toc.xml")]),
        element("Pipeline", {"State": "true"}),
        element("Physics", {"Type": "ODE"}, children=[element("TimeStep", text=PHYSICS_STEP)]),
        # The planet actor classes (the main menu's planet among them) are built by the planet engine, their
        # terrain heights on the graphics device.
        element("PlanetEngine", {"State": "true"}, children=[
            # The galaxy behind every scene, menus and game alike, seen from outside, above its disk and to the
            # right of the menu's camera. Its sky cube is drawn once (the observer stays put), and every cube
            # texel the galaxy's box covers marches through it: from inside, the box fills the whole sky and the
            # cube takes minutes on a software rasteriser; from out here it covers a few per cent.
            element("Space", {"State": "true"}, children=[
                element("Galaxy", {"State": "true"}, children=[
                    element("DensityFile", text="$Dev/" + GALAXY_DENSITY),
                    element("Seed", text=GALAXY_SEED),
                ]),
            ]),
            element("Planets", {"State": "true"}, children=[element("UseCPUGeneration", text="false")]),
        ]),
        # The client talks to its server through the network object.
        element("Network", {"State": "true"}),
        element("Sound", {"Type": "fmod"}),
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


# World lengths are kilometres: a fighter is 13 m long, the planet 600 km in radius.
MESHES = "$Dev/Meshes/"
# Static meshes named by the scene descriptions, as the table of contents registers them.
STATIC_MESHES = {
    "Ships/Fighter": MESHES + "Ships/Fighter.orsm",
    "Ships/Carrier": MESHES + "Ships/Carrier.orsm",
    "Ships/CarrierModule": MESHES + "Ships/CarrierModule.orsm",
    "Ships/Corvette": MESHES + "Ships/Corvette.orsm",
    "Ships/Interceptor": MESHES + "Ships/Interceptor.orsm",
    "Ships/Bomber": MESHES + "Ships/Bomber.orsm",
    "Ships/Destroyer": MESHES + "Ships/Destroyer.orsm",
    "Ships/Cruiser": MESHES + "Ships/Cruiser.orsm",
    "Stations/Station": MESHES + "Stations/Station.orsm",
    # The cockpit of the ship the player flies, and the pilot its outside shows.
    "Ships/Cockpits/Interior": MESHES + "Ships/Cockpits/Interior.orsm",
    "Ships/Cockpits/Pilot": MESHES + "Ships/Cockpits/Pilot.orsm",
    "Weapons/Gun": MESHES + "Weapons/Gun.orsm",
    "Weapons/Blaster": MESHES + "Weapons/Blaster.orsm",
    "Weapons/TurretMount": MESHES + "Weapons/TurretMount.orsm",
    "Weapons/TurretBase": MESHES + "Weapons/TurretBase.orsm",
    "Weapons/TurretBarrel": MESHES + "Weapons/TurretBarrel.orsm",
    # The landing markers the client draws at spawn slots, by the names it looks them up with.
    "Structures/LandingMarkers/fighterbomber": MESHES + "Structures/LandingMarkers/fighterbomber.orsm",
    "Structures/LandingMarkers/corvette": MESHES + "Structures/LandingMarkers/corvette.orsm",
    "Structures/LandingMarkers/cruisermarker": MESHES + "Structures/LandingMarkers/cruisermarker.orsm",
    # The tunnel a warping ship flies in, by the name the client's warp component looks up when its class names
    # none; drawn with "Particles/Warp/M_WarpTunnel".
    "Particles/Warp/SM_WarpTunnelRound": MESHES + "Particles/Warp/SM_WarpTunnelRound.orsm",
}
STATIC_MESH_TYPE = "StaticMesh"


def hull_size(mesh):
    """The width, height and length of a static mesh's bounds, read from the file that make_game_meshes.sh wrote
    beside this script: the meshes set the ships' sizes. The bounds follow the header's magic, version and four
    counts."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "Meshes", mesh + ".orsm"), "rb") as file:
        bounds = struct.unpack_from("<6d", file.read(70), 22)
    return tuple(round(bounds[i + 3] - bounds[i], 4) for i in range(3))

# Compiled materials and their instances, written by make_game_materials.sh (the trade routes' ribbons copy
# the instance the client looks up by name).
MATERIALS = {
    "Textures/Effects/M_TradeRoute": ("Material", "$Dev/Textures/Effects/M_TradeRoute.cmat"),
    "Textures/Effects/M_TradeRouteInstance": ("MaterialInstance", "$Dev/Textures/Effects/M_TradeRouteInstance.mati"),
    "Particles/Warp/M_WarpTunnel": ("Material", "$Dev/Particles/Warp/M_WarpTunnel.cmat"),
    # The lit hull of ships, stations and weapons, which their meshes name; the client's hull component paints it.
    "Materials/Ships/M_Hull": ("Material", "$Dev/Materials/Ships/M_Hull.cmat"),
    # The cockpit's lit metal frame, and its screens and lamps, which glow while the engine runs.
    "Materials/Ships/M_CockpitFrame": ("Material", "$Dev/Materials/Ships/M_CockpitFrame.cmat"),
    "Materials/Ships/M_CockpitScreen": ("Material", "$Dev/Materials/Ships/M_CockpitScreen.cmat"),
    # The glows of the weapons' and the effects list's particle systems.
    "Particles/Effects/M_Glow": ("Material", "$Dev/Particles/Effects/M_Glow.cmat"),
    "Particles/Effects/M_Streak": ("Material", "$Dev/Particles/Effects/M_Streak.cmat"),
}

def client_only(child):
    """A scene node only the client builds: the server needs no drawing."""
    return element("Filter", children=[element("Condition", {"Target": "Client"}, children=[child])])


def visual(mesh):
    return client_only(element("Object", {"Mesh": mesh}))


def actor(indicator, surface="Metal"):
    return values("CActorComponent", Indicator=indicator, SurfaceType=surface)


def physics_box(x, y, z, mass):
    return element("PhysicsBody", {"Type": "box"}, children=[
        vec("SidesSize", x, y, z),
        element("Mass", text=mass),
        element("Bounce", text=0.2),
        element("Friction", text=0.05),
    ])


# How each ship class flies, in the world's units (kilometres, tonnes, seconds): its mass (its hull box is the
# bounds of its mesh), the accelerations its engines give sideways and upwards and forwards, the turn rates it
# may reach about x (pitch), y (yaw) and z (roll), the seconds its torque takes to reach them, and the share of
# a turn its stabiliser takes away in one physics step once the controls are released.
FLIGHT = {
    "Fighter": dict(mass=12, acceleration=(0.15, 0.3), turn_rates=(1.6, 1.2, 2.4), spin_up=0.3, settle=0.25),
    "Interceptor": dict(mass=9, acceleration=(0.2, 0.4), turn_rates=(2.0, 1.5, 3.0), spin_up=0.25, settle=0.25),
    "Bomber": dict(mass=20, acceleration=(0.1, 0.2), turn_rates=(1.2, 0.9, 1.8), spin_up=0.4, settle=0.25),
    "Corvette": dict(mass=600, acceleration=(0.05, 0.12), turn_rates=(0.8, 0.6, 1.2), spin_up=0.8, settle=0.2),
    "Destroyer": dict(mass=5000, acceleration=(0.03, 0.08), turn_rates=(0.5, 0.4, 0.7), spin_up=1.2, settle=0.2),
    "Cruiser": dict(mass=15000, acceleration=(0.015, 0.05), turn_rates=(0.2, 0.15, 0.3), spin_up=2.0, settle=0.15),
    "Carrier": dict(mass=40000, acceleration=(0.01, 0.04), turn_rates=(0.2, 0.15, 0.3), spin_up=2.5, settle=0.15),
}


def significant(value, digits=3):
    """The value rounded to the given significant digits, written as a plain decimal."""
    exponent = math.floor(math.log10(abs(value)))
    text = f"{value:.{max(0, digits - 1 - exponent)}f}"
    return text.rstrip("0").rstrip(".") if "." in text else text


def box_inertia(size, mass):
    x, y, z = size
    return ((y * y + z * z) * mass / 12, (x * x + z * z) * mass / 12, (x * x + y * y) * mass / 12)


def flight_figures(name):
    """The class's body box and mass, and its propulsion's thrust, torque, stabiliser and turn rates, by their
    paths below the class. The torque reaches each turn rate in the spin-up time. Released, the stabiliser's
    damping (torque x stabiliser x turn) slows a turn by torque x stabiliser x step / inertia of it each physics
    step: the settle share, well below the 2 at which each step would overshoot further than the last."""
    figures = FLIGHT[name]
    size = hull_size("Ships/" + name)
    inertia = box_inertia(size, figures["mass"])
    lateral, forward = figures["acceleration"]
    rates = figures["turn_rates"]
    return {
        "CBodyComponent/PhysicsBody/SidesSize": size,
        "CBodyComponent/PhysicsBody/Mass": figures["mass"],
        "CPropulsionComponent/LinearThrust": tuple(significant(figures["mass"] * a) for a in (lateral, lateral, forward)),
        "CPropulsionComponent/RotationThrust": tuple(significant(i * rate / figures["spin_up"])
                                                     for i, rate in zip(inertia, rates)),
        "CPropulsionComponent/RotationStabilizer": tuple(
            significant(figures["settle"] * figures["spin_up"] / (rate * float(PHYSICS_STEP))) for rate in rates),
        "CPropulsionComponent/MaxRotationSpeed": rates,
    }


def ship_body(name, *children):
    """The class's box body of its flight figures, then the given children."""
    figures = flight_figures(name)
    return element("CBodyComponent", children=[
        physics_box(*figures["CBodyComponent/PhysicsBody/SidesSize"], figures["CBodyComponent/PhysicsBody/Mass"]),
    ] + list(children))


def propulsion(name, ramp_up=None, cap_speed=None):
    """The class's propulsion of its flight figures."""
    figures = flight_figures(name)
    children = [vec(tag, *figures["CPropulsionComponent/" + tag])
                for tag in ("LinearThrust", "RotationThrust", "RotationStabilizer")]
    if ramp_up is not None:
        children.append(element("RampUpFactor", text=ramp_up))
    children.append(vec("MaxRotationSpeed", *figures["CPropulsionComponent/MaxRotationSpeed"]))
    if cap_speed is not None:
        children.append(element("CapSpeed", text=cap_speed))
    return element("CPropulsionComponent", children=children)

def hit_mesh(file):
    return element("HitMesh", children=[element("CollisionFile", text=file)])


def hardpoint(hardpoint_id, group, socket):
    return element("Hardpoint", {"ID": hardpoint_id}, children=[
        element("GroupID", text=group),
        element("Socket", text=socket),
    ])


def group(group_id, group_type, weapon, auto_aim=False):
    children = [element("GroupType", text=group_type), element("Weapon", text=weapon)]
    if auto_aim:
        children.append(element("AutoAim", text="true"))
    return element("Group", {"ID": group_id}, children=children)


def ammo(kind, amount):
    return values("Ammo", Type=kind, Amount=amount)


def spawn(kind, x, y, z, size):
    return element("Spawn", children=[
        element("Type", text=kind),
        vec("Position", x, y, z),
        vec("Size", size, size, size),
        vec("AlignDir", 0, 1, 0),
    ])


def module(module_class, hit_points, spawns, turret_socket=None):
    children = [element("Class", text=module_class), element("HitPoints", text=hit_points)] + spawns
    if turret_socket is not None:
        children.append(element("Sockets", children=[
            element("FileName", text=STATIC_MESHES["Ships/CarrierModule"]),
            element("Socket", {"Name": turret_socket, "Type": "Hardpoint", "Class": "MK1"}),
        ]))
    return element("Module", children=children)


# Thruster model files, by their path under the data folder: a group shared by every thruster, and each
# thruster at its socket of the hull mesh with the way its exhaust points (backwards for the main engines).
FIGHTER_THRUSTERS = "Config/Thrusters/Fighter.xml"
CORVETTE_THRUSTERS = "Config/Thrusters/Corvette.xml"


def thruster(socket, x, y, z):
    return element("Thruster", {"GroupID": 0, "Name": socket}, children=[vec("ProjDir", x, y, z)])


def fighter_thrusters():
    """Also the corvette's, which has the same three thrusters."""
    return element("ThrusterModel", children=[
        element("Group", {"ID": 0, "DeltaIntensity": 4}, children=[
            element("Light", {"Intensity": 0.02}, children=[vec("Color", 0.4, 0.6, 1.0)]),
        ]),
        thruster("t_main", 0, 0, -1),
        thruster("t_left", -1, 0, 0),
        thruster("t_right", 1, 0, 0),
    ])


def sound_slot(tag, target, fade_length=None):
    attributes = {"Target": target}
    if fade_length is not None:
        attributes["FadeLength"] = fade_length
    return element(tag, attributes)


def ship_audio():
    """The looping sounds of a ship, by the names of the sound definitions."""
    return element("CClientAudioComponent", children=[
        sound_slot("EngineIdle", "EngineIdle"), sound_slot("EngineSlow", "EngineSlow"),
        sound_slot("EngineFast", "EngineFast"), sound_slot("EngineTurbo", "EngineTurbo"),
        sound_slot("WarpAmbient", "WarpAmbient"), sound_slot("DamagePower", "DamagePower"),
        sound_slot("DamageEngine", "DamageEngine"), sound_slot("MainThruster", "Thruster"),
        sound_slot("SideThruster", "Thruster", 0.1), sound_slot("DamageShield", "DamageShield"),
        sound_slot("AtmoFriction", "AtmoFriction"),
    ])


def preview(mesh, children=()):
    """The model the ship page turns in its preview: the hull alone, on the client. Actors are built from the
    shared node component, which the factory takes first."""
    return element("CClientNodeComponent", children=[element("Object", {"Mesh": mesh}, children=list(children))])


def fighter():
    return element("Fighter", children=[
        actor("SmallShip"),
        # The client's components work on the ship's object itself; the server needs only a node.
        element("CNodeComponent", children=[element("Filter", children=[
            element("Condition", {"Target": "Client"}, children=[element("Object", {"Mesh": "Ships/Fighter"}, children=[
                element("ThrusterModel", {"ConfigFile": "$Dev/" + FIGHTER_THRUSTERS}),
            ])]),
            element("Condition", {"Target": "Server"}, children=[element("TransformNode")]),
        ])]),
        ship_body("Fighter", hit_mesh(MESHES + "Ships/Fighter.ocm")),
        propulsion("Fighter", ramp_up=2.5, cap_speed=1.0),
        values("CEngineComponent", EnergyPoints=100, RechargeRate=6, HeatPoints=100, DechargeHeatPoints=25),
        # A fighter bursts as its hull gives out (its death timing is its whole dying time): a later burst
        # is lost when the server's removal of the wreck comes first, as it does where frames are slow.
        values("CHullComponent", HitPoints=400, ArmorPoints=40, DyingDuration=2, DeathTiming=2, DeathCredits=100),
        values("CShieldComponent", ShieldPoints=250, RechargeRate=5),
        values("CWarpComponent", MinWarpSpeed=2.5),
        # Every ship that warps shows the tunnel.
        values("CClientWarpComponent", WarpMeshScale=1),
        values("CFrontLightComponent", Socket="s_frontlight"),
        values("CTurboBoostComponent", EnergyTurboCost=20, TurboThrustRate=2.5, TurboTimerDecay=0.5,
               TurboInitialBoost=1.5),
        element("CHardpointComponent", children=[
            element("Mesh", text=STATIC_MESHES["Ships/Fighter"]),
            group(0, "Primary", "Gun"),
            group(1, "Missile", "Missile", auto_aim=True),
            group(2, "Chaff", "Chaff"),
            hardpoint(0, 0, "hp_gun_left"),
            hardpoint(1, 0, "hp_gun_right"),
            hardpoint(2, 1, "hp_missile"),
            hardpoint(3, 2, "hp_chaff"),
            ammo("Mg56mm", 1200),
            ammo("LightMissile", 8),
            ammo("Chaff", 30),
        ]),
        element("CShipComponent", children=[
            element("SpawnType", text="Fighter"),
            element("Equipment", text="Scanner"),
        ]),
        ship_audio(),
    ])


def carrier():
    return element("Carrier", children=[
        actor("LargeShip"),
        element("CModulesComponent", children=[
            element("Weapons", children=[
                element("Target", {"Class": "HangarSpawn", "Socket": "hp_module_turret", "Weapon": "Gun", "Group": 0}),
            ]),
        ]),
        element("CNodeComponent", children=[element("TransformNode", children=[
            visual("Ships/Carrier"),
            # The hangar pod hangs under the hull (its bottom 0.042 below the origin) and launches its fighters
            # below itself; the dock is on the flight deck (0.014 above the origin), aft of its middle.
            element("TransformNode", {"Name": "Hangar"}, children=[
                vec("Position", 0, -0.054, 0.02),
                module("HangarSpawn", 3000, [spawn("Fighter", 0, -0.03, 0.03, 0.02),
                                             spawn("Fighter", 0, -0.03, -0.03, 0.02)],
                       turret_socket="hp_module_turret"),
                visual("Ships/CarrierModule"),
            ]),
            element("TransformNode", {"Name": "Dock"}, children=[
                vec("Position", 0, 0.014, -0.1),
                module("DockingSpawn", 2000, [spawn("Corvette", 0, 0.012, 0, 0.05)]),
            ]),
        ])]),
        ship_body("Carrier", element("CollisionBody", children=[
            element("CollisionFile", text=MESHES + "Ships/Carrier.ocm")]), hit_mesh(MESHES + "Ships/Carrier.ocm")),
        propulsion("Carrier", cap_speed=0.3),
        values("CEngineComponent", EnergyPoints=1000, RechargeRate=40, HeatPoints=1000, DechargeHeatPoints=200),
        values("CHullComponent", HitPoints=20000, ArmorPoints=400, DyingDuration=8, DeathCredits=2000),
        values("CShieldComponent", ShieldPoints=10000, RechargeRate=80),
        values("CWarpComponent", MinWarpSpeed=1.0),
        values("CClientWarpComponent", WarpMeshScale=4),
        values("CFrontLightComponent", Socket="s_frontlight"),
        element("CHardpointComponent", children=[
            element("Mesh", text=STATIC_MESHES["Ships/Carrier"]),
            group(0, "Primary", "Gun"),
            group(1, "Missile", "Missile", auto_aim=True),
            hardpoint(0, 0, "hp_turret_top"),
            hardpoint(1, 0, "hp_turret_bottom"),
            hardpoint(2, 1, "hp_missile"),
            ammo("Mg56mm", 6000),
            ammo("LightMissile", 40),
        ]),
        element("CShipComponent", children=[element("SpawnType", text="Capship")]),
        element("CCarrierComponent"),
        preview("Ships/Carrier", [element("TransformNode", children=[
            vec("Position", 0, -0.054, 0.02), element("Object", {"Mesh": "Ships/CarrierModule"})])]),
    ])


def light(kind, x, y, z, lumens, children=()):
    return element(kind, children=[vec("Position", x, y, z), element("Lumens", text=lumens),
                                   element("Range", text=0.05)] + list(children))


def hull_skin(name, color_map, materials):
    """A skin: the material instance for each listed mesh instance, and the colour texture."""
    return element("Skin", children=[element("Name", text=name)] + [
        element("MeshInstance", {"ID": mesh_instance}, text=material) for mesh_instance, material in materials
    ] + [element("ColorMap", text=color_map)])


def corvette():
    """A corvette as the client shows it in full: hull segments with paints and skins, two hull lights, a front
    light on its socket, thrusters, and one weapon of each mount type."""
    return element("Corvette", children=[
        actor("MediumShip"),
        # The client's components work on the ship's object itself; the server needs only a node.
        element("CNodeComponent", children=[element("Filter", children=[
            element("Condition", {"Target": "Client"}, children=[element("Object", {"Mesh": "Ships/Corvette"}, children=[
                # Each corvette paints its own copies of the hull's materials.
                element("Material", {"Override": "true"}),
                element("ThrusterModel", {"ConfigFile": "$Dev/" + CORVETTE_THRUSTERS}),
                # Red on the left wing tip, green on the right.
                light("Pointlight", -0.014, -0.001, -0.016, 2000, [vec("Color", 1, 0.2, 0.2)]),
                light("Pointlight", 0.014, -0.001, -0.016, 2000, [vec("Color", 0.2, 1, 0.2)]),
                element("Socket", {"Name": "s_frontlight"}, children=[
                    light("Spotlight", 0, 0, 0, 50000, [element("Outercone", text=40), element("Innercone", text=20)]),
                ]),
            ])]),
            element("Condition", {"Target": "Server"}, children=[element("TransformNode")]),
        ])]),
        ship_body("Corvette", hit_mesh(MESHES + "Ships/Corvette.ocm")),
        propulsion("Corvette", cap_speed=0.7),
        values("CEngineComponent", EnergyPoints=400, RechargeRate=20, HeatPoints=400, DechargeHeatPoints=80),
        values("CHullComponent", HitPoints=3000, ArmorPoints=120, DyingDuration=4, DeathCredits=600),
        values("CFrontLightComponent", Socket="s_frontlight"),
        values("CTurboBoostComponent", EnergyTurboCost=40, TurboThrustRate=2, TurboTimerDecay=0.5,
               TurboInitialBoost=1.2),
        element("CHardpointComponent", children=[
            element("Mesh", text=STATIC_MESHES["Ships/Corvette"]),
            group(0, "Primary", "Blaster"),
            group(1, "Primary", "GimbalBlaster", auto_aim=True),
            group(2, "Secondary", "Turret", auto_aim=True),
            hardpoint(0, 0, "hp_fixed"),
            hardpoint(1, 1, "hp_gimbal"),
            hardpoint(2, 2, "hp_turret"),
        ]),
        element("CClientHullComponent", children=[
            element("EmissiveIntensity", text=20000),
            element("ThrustersEmissiveScale", text=2),
            hull_skin("Desert", "Textures/Ships/CorvetteDesert", [(1, "Materials/Ships/CorvetteDesert")]),
            hull_skin("Night", "Textures/Ships/CorvetteNight",
                      [(0, "Materials/Ships/CorvetteNight"), (2, "Materials/Ships/CorvetteNight")]),
            element("Paint", children=[
                element("MeshInstance", {"ID": 0}, text="Primary"),
                element("MeshInstance", {"ID": 2}, text="Secondary"),
            ]),
            element("DyingExplosions", text=6),
            element("DyingEffectScale", text=0.5),
            element("ContrailEffectSize", text=0.02),
            element("DamageEffectSize", text=0.02),
        ]),
        ship_audio(),
        preview("Ships/Corvette"),
    ])


def station():
    return element("Station", children=[
        actor("Structure"),
        element("CNodeComponent", children=[element("TransformNode", children=[
            visual("Stations/Station"),
            # Ships start ahead of the ring (0.355 out), beside and above the front pier's docking head (to 0.46
            # ahead, 0.03 wide and 0.02 high), facing away from the station.
            element("TransformNode", {"Name": "Docks"}, children=[
                module("DockingSpawn", 5000, [spawn("Fighter", 0.07, 0, 0.4, 0.02), spawn("Fighter", -0.07, 0, 0.4, 0.02),
                                              spawn("Corvette", 0, 0.06, 0.44, 0.05)]),
            ]),
        ])]),
        element("CBodyComponent", children=[
            element("PhysicsBody", {"Type": "mesh"}, children=[
                element("CollisionFile", text=MESHES + "Stations/Station.ocm"),
                element("Dynamic", text="false"),
            ]),
            hit_mesh(MESHES + "Stations/Station.ocm"),
        ]),
        values("CHullComponent", HitPoints=100000, ArmorPoints=1000, DyingDuration=10, DeathCredits=10000),
        values("CShieldComponent", ShieldPoints=50000, RechargeRate=200),
        element("CHardpointComponent", children=[
            element("Mesh", text=STATIC_MESHES["Stations/Station"]),
            group(0, "Automatic", "Gun"),
            hardpoint(0, 0, "hp_defense_0"),
            hardpoint(1, 0, "hp_defense_1"),
            ammo("Mg56mm", 20000),
        ]),
        values("CResupplyComponent", AuraRadius=0.5, HullRepairRate=20, AmmoRate=5, MinDamageTime=10),
        values("CWarpJamComponent", Radius=50),
    ])


def planet_class(class_name, planet_children, client_children=None):
    """A planet actor: its shared planet component and, when given, the client's own look of it."""
    children = [
        actor("Planet", surface="Surface"),
        element("CNodeComponent", children=[element("TransformNode")]),
        # A body without a physics body: every actor the HUD tracks has one; the ground answers collisions.
        element("CBodyComponent"),
        element("CPlanetComponent", children=planet_children),
    ]
    if client_children is not None:
        children.append(element("CClientPlanetComponent", children=client_children))
    return element(class_name, children=children)


# The ground layers' texture arrays (written by make_world_textures.py), registered as textures by these names;
# a layer names its slice as "<name>:<slice>".
GROUND_DIFFUSE = "Textures/Planets/GroundDiffuse"
GROUND_NORMALS = "Textures/Planets/GroundNormals"
TEXTURES = {
    GROUND_DIFFUSE: "$Dev/Textures/Planets/GroundDiffuse.txb",
    GROUND_NORMALS: "$Dev/Textures/Planets/GroundNormals.txb",
}
TEXTURE_TYPE = "Texture"
# The slices of both arrays, by the kind of ground they show.
GROUND_SLICES = {"Ice": 0, "Rock": 1, "Grass": 2, "Sand": 3}


def ground_layer(layer_id, kind, tiling, roughness):
    slice_index = GROUND_SLICES[kind]
    return element("Layer", {"ID": layer_id, "DiffuseTexPack": "%s:%d" % (GROUND_DIFFUSE, slice_index),
                             "NormalTexPack": "%s:%d" % (GROUND_NORMALS, slice_index),
                             "RoughnessValue": roughness}, children=[element("Tiling", text=tiling)])


def ground_rule(rule_id, layer, altitude=(0, 1), slope=(0, 1), fade=0.05):
    """A rule: the layer where the altitude and slope (each 0 to 1) lie within their bands. Rule 0 covers the
    whole ground with its layer; the others, its children, paint theirs over it in their order. The ground's
    shader measures the slope as flatness: 1 on level ground, falling towards 0 as the ground tilts (the cosine
    of its tilt), so steep ground is the low end of the band."""
    parent = -1 if rule_id == 0 else 0
    return element("Rule", {"ID": rule_id, "ParentID": parent, "Layer1": layer,
                            "AltMin": altitude[0], "AltMax": altitude[1],
                            "AltMinDelta": fade if altitude[0] > 0 else 0, "AltMaxDelta": fade if altitude[1] < 1 else 0,
                            "SlopeMin": slope[0], "SlopeMax": slope[1],
                            "SlopeMinDelta": fade if slope[0] > 0 else 0, "SlopeMaxDelta": fade if slope[1] < 1 else 0})


def ground(elevation, layers, rules):
    """A planet's ground: its heights' range in kilometres, and its layers laid by the rules."""
    return [
        element("Ground", {"State": "true"}, children=[
            element("Patch", {"TexRes": 64}),
            element("SeaLevel", {"Value": 0.0}),
            element("Elevation", {"Min": 0, "Max": elevation}),
            element("MaxDepthLevel", text=8),
        ]),
        element("Layers", children=layers),
        # Every biome the ground's biome weights may pick has the same rules: none is left unpainted.
        element("Rules", children=[element("Biome", {"ID": biome}, children=copy.deepcopy(rules))
                                   for biome in range(4)]),
    ]


# The height of the game planet's ground above its sphere, in kilometres. The ground's height function varies
# with the direction from the centre, so its hills shrink with the planet while their heights follow this range:
# on a world of 600 km a range of 12 km made its slopes steeper than 45 degrees over a tenth of the ground, and
# cliffs everywhere once the relief shading brought out the coarse views; 4 km keeps the relief of a rocky world
# (two thirds of a percent of the radius, between the Earth's and Mars') and its shading.
PLANET_ELEVATION = 4


def planet():
    """The game's planet: grassland and sand under rocky slopes and snowy peaks, in a blue sky."""
    return planet_class("Terrestrial", [
        element("Type", text="Terrestrial"),
        element("Radius", text=600),
        element("RotationSpeed", text=0.0001),
        element("GravityMass", text=3.0e22),
        values("Atmosphere", Density=1.0, Decay=12),
    ], [
        element("Atmosphere", {"State": "true"}, children=[
            element("Thickness", {"Value": 60}),
            element("BetaR", {"Red": 0.0058, "Green": 0.0135, "Blue": 0.0331}),
            element("HR", {"Value": 8}),
        ]),
    ] + ground(PLANET_ELEVATION, [
        ground_layer(0, "Sand", 1.0, 0.9),
        ground_layer(1, "Grass", 1.0, 0.95),
        ground_layer(2, "Rock", 0.5, 0.8),
        ground_layer(3, "Ice", 1.0, 0.4),
    ], [
        ground_rule(0, 1),
        ground_rule(1, 0, altitude=(0, 0.08)),
        # Rock where the ground tilts by more than about 45 degrees.
        ground_rule(2, 2, slope=(0, 0.7)),
        ground_rule(3, 2, altitude=(0.6, 1)),
        ground_rule(4, 3, altitude=(0.78, 1)),
    ]))


def icy_planet():
    """The ice world behind the main menu: only the client makes one, and its start sets the spin."""
    return planet_class("Icy", [
        # The planet type "Icy" builds no planet: the ice world has the terrestrial ground.
        element("Type", text="Terrestrial"),
        element("Radius", text=3000),
        element("RotationSpeed", text=0.0),
        element("GravityMass", text=1.0e23),
    ], [
        element("Atmosphere", {"State": "true"}, children=[
            element("Thickness", {"Value": 40}),
            element("BetaR", {"Red": 0.012, "Green": 0.022, "Blue": 0.05}),
            element("HR", {"Value": 6}),
        ]),
    ] + ground(8, [
        # Ice over the plains, bare rock on the steep slopes.
        ground_layer(0, "Ice", 1.0, 0.4),
        ground_layer(1, "Rock", 0.5, 0.8),
    ], [
        ground_rule(0, 0),
        ground_rule(1, 1, slope=(0, 0.6)),
    ]))


def derived_ship(base, base_mesh, tag, mesh, settings, drop=()):
    """A ship class made from another: its own hull mesh wherever the base names its own, the settings changed
    (a path below the class and a value, or X, Y, Z for a vector), the dropped paths removed, and its preview."""
    root = copy.deepcopy(base())
    root.tag = tag
    for node in root.iter():
        if node.get("Mesh") == base_mesh:
            node.set("Mesh", mesh)
        if node.text is not None:
            node.text = node.text.replace(MESHES + base_mesh + ".", MESHES + mesh + ".")
    for path, value in settings.items():
        node = root.find(path)
        if isinstance(value, tuple):
            node.attrib.update({"X": str(value[0]), "Y": str(value[1]), "Z": str(value[2])})
        else:
            node.text = str(value)
    for path in drop:
        parent_path, _, name = path.rpartition("/")
        parent = root.find(parent_path) if parent_path else root
        for child in [child for child in parent if child.tag == name or child.get("Name") == name]:
            parent.remove(child)
    # The base's own preview may hold more than its hull.
    for child in root.findall("CClientNodeComponent"):
        root.remove(child)
    root.append(preview(mesh))
    return root


def interceptor():
    """A fighter that trades hull for speed."""
    return derived_ship(fighter, "Ships/Fighter", "Interceptor", "Ships/Interceptor", {
        **flight_figures("Interceptor"),
        "CPropulsionComponent/CapSpeed": 1.3,
        "CHullComponent/HitPoints": 300,
        "CHullComponent/DeathCredits": 80,
        "CShieldComponent/ShieldPoints": 200,
    })


def bomber():
    """A heavier fighter that carries twice the missiles."""
    return derived_ship(fighter, "Ships/Fighter", "Bomber", "Ships/Bomber", {
        **flight_figures("Bomber"),
        "CPropulsionComponent/CapSpeed": 0.8,
        "CHullComponent/HitPoints": 600,
        "CHullComponent/ArmorPoints": 60,
        "CHullComponent/DeathCredits": 150,
        "CHardpointComponent/Ammo[2]/Amount": 16,
    })


def destroyer():
    """A corvette's layout on a longer hull with twice its hull points."""
    return derived_ship(corvette, "Ships/Corvette", "Destroyer", "Ships/Destroyer", {
        **flight_figures("Destroyer"),
        # The corvette's wing-tip lights on the destroyer's wing tips.
        "CNodeComponent/Filter/Condition/Object/Pointlight[1]/Position": (-0.025, -0.004, -0.022),
        "CNodeComponent/Filter/Condition/Object/Pointlight[2]/Position": (0.025, -0.004, -0.022),
        "CPropulsionComponent/CapSpeed": 0.5,
        "CHullComponent/HitPoints": 6000,
        "CHullComponent/ArmorPoints": 200,
        "CHullComponent/DeathCredits": 1200,
    })


def cruiser():
    """A capital ship without the carrier's hangar and dock."""
    return derived_ship(carrier, "Ships/Carrier", "Cruiser", "Ships/Cruiser", {
        **flight_figures("Cruiser"),
        "CPropulsionComponent/CapSpeed": 0.35,
        "CHullComponent/HitPoints": 12000,
        "CHullComponent/DeathCredits": 1500,
    }, drop=("CModulesComponent", "CCarrierComponent", "CNodeComponent/TransformNode/Hangar",
             "CNodeComponent/TransformNode/Dock"))


def camera(kind, position, pitch=0.0, offset=0.0, render_hull=True):
    children = [vec("ViewPosition", *position), element("ViewAngle", {"X": pitch, "Y": 0})]
    if offset:
        children.append(element("ViewOffset", text=offset))
    children.append(element("RenderHull", text="true" if render_hull else "false"))
    return element("Camera", {"Type": kind}, children=children)


def cockpit_eye(width, height, length):
    """Where the pilot sits in a hull of the physics box's sides: on the axis, high and forward."""
    return (0, round(height * 0.3, 6), round(length * 0.25, 6))


def cockpit_eye_of(mesh):
    """The pilot's eye in a hull, in kilometres: the "s_cockpit" socket of its static mesh (written by
    make_game_meshes.sh beside this script): its name as a length-prefixed text, then three floats."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Meshes", mesh + ".orsm")
    with open(path, "rb") as stream:
        data = stream.read()
    name = b"s_cockpit"
    at = data.rindex(struct.pack("<I", len(name)) + name) + 4 + len(name)
    return tuple(round(value, 6) for value in struct.unpack_from("<3f", data, at))


def cockpit_light(x, y, z, candelas, colour):
    """A light of the cockpit about the pilot's eye (metres; the model's positions are in km): the cockpit turns
    it on while the engine runs at more than half its output. It reaches 2.5 m, the cockpit and no further."""
    return element("Pointlight", children=[vec("Position", x * 0.001, y * 0.001, z * 0.001),
                                           element("Candelas", text=candelas), element("Range", text=2.5),
                                           vec("Color", *colour)])


def cockpits(mesh):
    """The cockpit of a ship the player flies, at the pilot's eye: the interior the player sits in (with the
    alerts and wind it sounds, and the flood light over the pilot's head that shows its panel and frame) and the
    pilot the ship shows outside."""
    eye = cockpit_eye_of(mesh)
    return [
        element("CClientExternalCockpitComponent", children=[
            element("Object", {"Mesh": "Ships/Cockpits/Pilot"}, children=[vec("Position", *eye)]),
        ]),
        element("CClientInternalCockpitComponent", children=[
            element("Object", {"Mesh": "Ships/Cockpits/Interior"}, children=[
                vec("Position", *eye), cockpit_light(0, 0.2, -0.15, 60000, (0.8, 0.9, 1))]),
            vec("ViewPosition", *eye),
            element("Head", children=[element("Yaw", {"Min": -150, "Max": 150}),
                                      element("Pitch", {"Min": -60, "Max": 80})]),
            element("EmissiveIntensity", text=15000),
            element("DamageAlert", {"Target": "DamageAlert"}),
            element("ProximityAlert", {"Target": "ProximityAlert"}),
            element("CockpitWind1", {"Target": "CockpitWind1"}),
            element("CockpitWind2", {"Target": "CockpitWind2"}),
        ]),
    ]


def flight_views(root):
    """The client's parts of a ship the player flies: the camera's views around the hull (its own nose, two
    chase views, and on capital ships the commander's view from high behind), and the interpolation that
    smooths the server's states of the ships other players fly (switched off on the player's own ship, which
    its prediction flies: the server's states would set it back to where the server last saw it). Sized by the
    ship's physics box, so a class that changes its size keeps its views on its hull."""
    size = root.find("CBodyComponent/PhysicsBody/SidesSize")
    width, height, length = (float(size.get(axis)) for axis in ("X", "Y", "Z"))
    eye = cockpit_eye(width, height, length)
    # In front of the hull, so the nose view sees past it.
    nose = (0, eye[1], round(length * 0.55, 6))
    views = [
        camera("Internal", nose, render_hull=False),
        camera("External", (0, 0, round(-length * 1.8, 6)), pitch=0.12, offset=0.15),
        camera("External", (0, 0, round(-length * 3.5, 6)), pitch=0.25, offset=0.1),
    ]
    spawn_type = root.find("CShipComponent/SpawnType")
    if spawn_type is not None and spawn_type.text == "Capship":
        views.append(camera("Capship", (0, 0, round(-length * 2.5, 6)), pitch=0.35, offset=0.2))
    root.append(element("CClientCameraViewComponent", children=[
        element("LinAccSmoothing", text=0.9),
        element("AngVelSmoothing", text=0.9),
        element("ViewRangeExt", {"X": 0.6, "Y": 4}),
        element("DefaultViewRangeExt", text=1),
    ] + views))
    mesh = root.find("CHardpointComponent/Mesh").text
    for child in cockpits(mesh[len(MESHES):-len(".orsm")]):
        root.append(child)
    root.append(element("CClientInterpolationComponent"))
    return root


def flyable(make):
    return lambda: flight_views(make())


# Appended in this order: a class's id is its place in the list, which client and server share.
ACTOR_CLASSES = [("Fighter", flyable(fighter)), ("Carrier", flyable(carrier)), ("Station", station),
                 ("Terrestrial", planet), ("Icy", icy_planet), ("Corvette", flyable(corvette)),
                 ("Interceptor", flyable(interceptor)), ("Bomber", flyable(bomber)),
                 ("Destroyer", flyable(destroyer)), ("Cruiser", flyable(cruiser))]


def actors_list():
    return element("ActorsList", children=[
        element("ActorType", {"ClassName": name, "ConfigFile": "$Dev/Config/Actors/" + name + ".xml"})
        for name, _ in ACTOR_CLASSES
    ])


def equipments():
    return element("Equipments", children=[
        element("Equipment", {"ID": 0, "Name": "Scanner", "Component": "CScannerComponent", "Private": "true"},
                children=[element("Power", text=1.0)]),
        element("Equipment", {"ID": 1, "Name": "WarpJammer", "Component": "CWarpJamComponent"},
                children=[element("Radius", text=25)]),
        element("Equipment", {"ID": 2, "Name": "ArmorPlating"}),
    ])


def weapon(weapon_class, weapon_id, name, settings, ammo_values, shot_values, sockets=None, looks=()):
    """looks: the client's visual elements, after the shared ones; the shot's own visual keys go in its values."""
    children = [element("ID", text=weapon_id), element("Name", text=name)]
    if sockets is not None:
        children.append(values("Sockets", **sockets))
    children += [element(key, text=value) for key, value in settings.items()]
    children.append(values("Ammo", **ammo_values))
    shot = values("Shot", **{key: value for key, value in shot_values.items() if not isinstance(value, ElementTree.Element)})
    shot.extend(value for value in shot_values.values() if isinstance(value, ElementTree.Element))
    children.append(shot)
    children += looks
    return element("Weapon", {"Class": weapon_class}, children=children)


def weapon_mesh(**parts):
    """The drawn parts ("Attach", "Base", "Barrel") by static mesh name."""
    return element("Mesh", children=[element(part, {"Mesh": mesh}) for part, mesh in parts.items()])


def impact(smoke_damage_scale=None, **materials):
    """Impact effects by material name; Metal stands in for the materials left out."""
    children = [values(material, **keys) for material, keys in materials.items()]
    if smoke_damage_scale is not None:
        children.append(element("SmokeDamageScale", text=smoke_damage_scale))
    return element("Impact", children=children)


def weapons():
    return element("Weapons", children=[
        weapon("MK1", "Gun", "Autocannon",
               {"Type": "StaticSingle", "FireRate": 8, "Spread": 0.002, "AimType": "Converging", "HitPoints": 100},
               {"Type": "Mg56mm", "Cost": 1, "Max": 1200},
               {"Type": "Projectile", "Name": "Effects/GunShot", "Damage": 12, "LifeTime": 2.5, "Speed": 2.0,
                # Heat cools only a quarter of a second after the last shot, so held fire always overheats: at
                # 0.6 a shot, a fighter's two guns run about ten seconds (its engine holds 100) and cool in four.
                "Heat": 0.6, "DamageType": "Kinetic", "ShotScale": vec("Scale", 0.01, 0.0012, 0.0012), "Offset": 0.001,
                "LightQuality": 2, "LightColor": vec("LightColor", 1, 0.7, 0.3), "LightCutoff": 0.5},
               sockets={"Barrel": STATIC_MESHES["Weapons/Gun"]},
               looks=[
                   # A fixed mount draws its attach mesh, which is also the node its muzzle flash hangs on.
                   weapon_mesh(Attach="Weapons/Gun"),
                   element("Icon", text="Icon_Autocannon"),
                   # The shot sound's variants are its audio definition's own ("Variations"); a postfix count
                   # here would ask for "WeaponGun0" and the like, which no definition names.
                   values("Sound", Name="WeaponGun", DistRangeScale=1),
                   # A flash is made only where its LightCutoff (in metres) looks large enough on screen: about
                   # the flash's own size (its glow is 2 to 3 m), so that it shows from behind the ship too. The
                   # intensity is the one the old cut-off of 0.5 gave by default.
                   element("Muzzle", children=[
                       element("Effect", text="Effects/GunMuzzle"), element("Scale", text=0.5),
                       element("Offset", text=0.001), vec("LightColor", 1, 0.8, 0.4), element("LightCutoff", text=3),
                       element("LightIntensity", text=512), element("LightDuration", text=0.05),
                   ]),
                   # Most rounds glance off a fighter's armour: a ricochet sparks as a stopped round does.
                   impact(Metal={"Effect": "ImpactSparks", "Scale": 1, "EffectSelf": "ImpactFlash", "Bounce": 0.5,
                                 "BounceEffect": "ImpactSparks"},
                          Rock={"Effect": "ImpactDust", "Scale": 0.5},
                          Surface={"Effect": "ImpactDust", "Scale": 0.5},
                          Shield={"Effect": "ImpactShield", "Scale": 1, "Bounce": 0.5, "BounceEffect": "ImpactShield"}),
               ]),
        weapon("MK2", "Missile", "Light missile",
               {"Type": "StaticSingle", "FireRate": 1, "LockType": "Target", "LockTime": 1.5,
                "MaxLockDistance": 8, "LeadReticle": "true"},
               {"Type": "LightMissile", "Cost": 1, "Max": 8},
               {"Type": "Projectile", "Name": "Effects/MissileShot", "Damage": 150, "LifeTime": 12, "Speed": 0.5,
                "SplashRadius": 0.05, "Heat": 5, "DamageType": "Kinetic", "Detonates": "true",
                "ShotScale": vec("Scale", 0.004, 0.0015, 0.0015), "LightQuality": 1,
                "LightColor": vec("LightColor", 1, 0.5, 0.2), "LightCutoff": 1},
               looks=[
                   element("Icon", text="Icon_LightMissile"),
                   element("ShowReticle", text=0),
                   values("Sound", Name="WeaponMissile"),
                   impact(smoke_damage_scale=0.5, Metal={"Effect": "ImpactExplosion", "Scale": 2},
                          Shield={"Effect": "ImpactShield", "Scale": 2}),
               ]),
        weapon("MK1", "Chaff", "Chaff launcher",
               {"Type": "StaticSingle", "FireRate": 2},
               {"Type": "Chaff", "Cost": 1, "Max": 30},
               {"Type": "Object", "LifeTime": 6, "Speed": 0.05},
               looks=[element("Icon", text="Icon_ChaffLauncher")]),
        # The corvette's energy weapons, one of each mount type.
        energy_weapon("MK2", "Blaster", "Blaster", "StaticSingle", {"Barrel": STATIC_MESHES["Weapons/Blaster"]},
                      weapon_mesh(Attach="Weapons/Blaster")),
        energy_weapon("MK2", "GimbalBlaster", "Gimbal blaster", "GimbalSingle",
                      {"Barrel": STATIC_MESHES["Weapons/Blaster"]}, weapon_mesh(Attach="Weapons/Blaster"),
                      {"AimType": "Gimbaled", "TurnSpeed": vec("TurnSpeed", 90, 90, 0),
                       "PitchRange": vec("PitchRange", -20, 20, 0), "YawRange": vec("YawRange", -20, 20, 0)}),
        energy_weapon("MK3", "Turret", "Turret", "AttachBaseBarrel",
                      {"Attach": STATIC_MESHES["Weapons/TurretMount"], "Base": STATIC_MESHES["Weapons/TurretBase"],
                       "Barrel": STATIC_MESHES["Weapons/TurretBarrel"]},
                      weapon_mesh(Attach="Weapons/TurretMount", Base="Weapons/TurretBase",
                                  Barrel="Weapons/TurretBarrel"),
                      {"AimType": "Gimbaled", "Scale": 1.5, "TurnSpeed": vec("TurnSpeed", 60, 60, 0),
                       "PitchRange": vec("PitchRange", -10, 80, 0), "YawRange": vec("YawRange", -180, 180, 0)},
                      smoke_damage_scale=2),
    ])


def energy_weapon(weapon_class, weapon_id, name, mount, sockets, mesh, settings=None, smoke_damage_scale=1):
    """A weapon firing energy bolts, drawn by its mount's meshes, with a muzzle flash and smoke when destroyed."""
    shared = {"Type": mount, "FireRate": 4, "HitPoints": 200}
    shared.update({key: value for key, value in (settings or {}).items() if not isinstance(value, ElementTree.Element)})
    looks = [value for value in (settings or {}).values()
             if isinstance(value, ElementTree.Element)]
    return weapon(weapon_class, weapon_id, name, shared, {"Type": "Energy", "Cost": 2},
                  {"Type": "Projectile", "Name": "Effects/BoltShot", "Damage": 20, "LifeTime": 2, "Speed": 3.0,
                   "Heat": 1, "DamageType": "Energy", "ShotScale": vec("Scale", 0.008, 0.0015, 0.0015),
                   "LightQuality": 2, "LightColor": vec("LightColor", 0.4, 0.7, 1),
                   "LightCutoff": 0.5},
                  sockets=sockets,
                  looks=looks + [
                      mesh,
                      element("Icon", text="Icon_" + weapon_id),
                      values("Sound", Name="WeaponGun", DistRangeScale=1),
                      element("Muzzle", children=[
                          element("Effect", text="Effects/GunMuzzle"), element("Scale", text=0.5),
                          vec("LightColor", 0.4, 0.7, 1), element("LightCutoff", text=3),
                          element("LightIntensity", text=512), element("LightDuration", text=0.05),
                      ]),
                      impact(smoke_damage_scale=smoke_damage_scale,
                             Metal={"Effect": "ImpactSparks", "Scale": 1}, Shield={"Effect": "ImpactShield"}),
                  ])


def game():
    return element("Game", children=[element("Teams", children=[
        element("Team", {"ID": 0}, children=[element("Name", text="Concord")]),
        element("Team", {"ID": 1}, children=[element("Name", text="Vanguard")]),
        # The third side: the local match's server-flown raiders fight for it, and a player may join it.
        element("Team", {"ID": 2}, children=[element("Name", text="Raiders")]),
    ])])


def materials():
    # Damaged variants pair materials of the meshes' own ("Damage" with "From" and "To"); the generated
    # meshes share the one hull material, which has no damaged variant to pair yet.
    return element("Materials")


def star():
    return element("Star", children=[
        element("Global", children=[
            element("Radius", {"Value": 700000}),
            element("RotationSpeed", {"Value": 0}),
            vec("Position", -30000000, 0, 0),
        ]),
    ])


def particle_system_path(name):
    return "$Dev/" + name + ".xml"


def table_of_contents():
    entries = [(name, STATIC_MESH_TYPE, path) for name, path in STATIC_MESHES.items()]
    entries += [(name, PARTICLE_SYSTEM_TYPE, particle_system_path(name)) for name in PARTICLE_SYSTEMS]
    entries += [(name, kind, path) for name, (kind, path) in MATERIALS.items()]
    entries += [(name, TEXTURE_TYPE, path) for name, path in TEXTURES.items()]
    return element("TableOfContents", children=[
        element("Entry", {"name": name_tag(name), "type": name_tag(kind)}, children=[element("File", text=path)])
        for name, kind, path in entries
    ])


# Sound banks: text lists of events for the audio service; every event carries the "Muffle" parameter the
# client drives with distance. A loop has length 0: it never ends by itself.
INTERFACE_BANK = "Config/Sounds/Interface.bank"
WORLD_BANK = "Config/Sounds/World.bank"

MUSIC_BANK = "Config/Sounds/Music.bank"

# Music: event name, length in ms and the situations it suits. The tracks do not loop: each ends and the
# director picks the next.
MUSIC_TRACKS = [
    ("Menu", 6000, ["Menu"]),
    ("SpaceA", 8000, ["Space_Ambient"]),
    ("SpaceB", 8000, ["Space_Ambient"]),
    ("Planet", 8000, ["Planet_Ambient"]),
    ("GasGiant", 8000, ["GasGiant_Ambient"]),
    ("Patrol", 6000, ["Space_Exploration", "Planet_Exploration"]),
    ("Battle", 5000, ["Battle"]),
]

# Name, length in ms (0 loops), variations.
SOUNDS_2D = [
    ("GenericAction", 250, 0), ("GenericFailure", 400, 0), ("MenuBleep", 150, 0), ("MenuClick", 100, 0),
    ("Selected", 200, 0), ("RadarEcho", 600, 0), ("Scan", 0, 0), ("Weapons_Locking", 0, 0),
    ("Weapons_Lock_Acquired", 500, 0), ("Weapons_Lock_Lost", 500, 0), ("MissileAlert", 1500, 0),
    ("DamageAlert", 1200, 0), ("ProximityAlert", 1000, 0), ("CockpitWind1", 0, 0), ("CockpitWind2", 0, 0),
    ("AtmoFriction", 0, 0), ("DetectedIn", 700, 0), ("DetectedOut", 700, 0), ("HitFeedbackHull", 200, 0),
    ("HitFeedbackShield", 200, 0), ("HitFeedbackWeapon", 200, 0), ("Screenshot", 300, 0), ("WarpFailure", 800, 0),
    ("WhooshIn", 700, 0), ("WhooshOut", 700, 0), ("VictoryPopup", 2500, 0), ("DefeatPopup", 2500, 0),
    ("VictoryMatch", 4000, 0), ("DefeatMatch", 4000, 0),
]

# Name, length in ms (0 loops), variations, file distance range, extra settings.
SOUNDS_3D = [
    ("EngineIdle", 0, 0, (20, 400), {"FadeLength": 0.5}),
    ("EngineSlow", 0, 0, (20, 600), {"FadeLength": 0.5}),
    ("EngineFast", 0, 0, (20, 800), {"FadeLength": 0.5}),
    ("EngineTurbo", 0, 0, (20, 1200), {"FadeLength": 0.5}),
    ("Thruster", 0, 0, (10, 200), {"FadeLength": 0.25}),
    ("WarpAmbient", 0, 0, (20, 1000), {"FadeLength": 1.0}),
    ("DamagePower", 0, 0, (10, 300), {"FadeLength": 0.5}),
    ("DamageEngine", 0, 0, (10, 300), {"FadeLength": 0.5}),
    ("DamageShield", 1500, 0, (20, 600), {}),
    ("SpawnMarker", 0, 0, (20, 2000), {}),
    ("CollisionShrapnel", 900, 3, (10, 600), {"RandomOffset": 0.1}),
    ("CollisionMetal", 1200, 3, (10, 800), {}),
    ("PowerOn", 1500, 0, (10, 400), {}),
    ("PowerOff", 1500, 0, (10, 400), {}),
    ("WarpCharging", 5000, 0, (20, 1500), {}),
    ("WarpEnter", 2500, 0, (50, 4000), {}),
    ("WarpExit", 2500, 0, (50, 4000), {}),
    ("WarpLaunch", 2000, 0, (50, 4000), {}),
    ("FrontLightOn", 300, 0, (5, 200), {}),
    ("FrontLightOff", 300, 0, (5, 200), {}),
    ("BoostStart", 1200, 0, (20, 800), {}),
    ("MineLaunch", 800, 0, (10, 500), {}),
    ("WhooshIn", 1000, 3, (10, 400), {"DopplerLimit": 5000}),
    ("WhooshOut", 1000, 3, (10, 400), {"DopplerLimit": 5000}),
    ("WeaponGun", 300, 3, (10, 800), {"RandomOffset": 0.05}),
    ("WeaponMissile", 1200, 0, (20, 1500), {}),
    ("Explosion", 2500, 3, (50, 3000), {"RandomOffset": 0.1}),
    ("ExplosionLarge", 4000, 0, (100, 6000), {}),
    ("FireBurst", 1500, 0, (10, 800), {}),
    ("ImpactMetal", 400, 3, (10, 600), {"RandomOffset": 0.1}),
    ("ImpactDust", 400, 0, (10, 400), {}),
    ("ImpactShield", 500, 0, (10, 600), {}),
    ("ChaffBurst", 800, 0, (10, 500), {}),
    ("WarpJam", 3000, 0, (50, 3000), {}),
]


def event_paths(kind, name, variations):
    path = "event:/" + kind + "/" + name
    return [path] if variations == 0 else ["%s_%02d" % (path, index) for index in range(variations)]


def bank(kind, dimension, sounds):
    lines = ["# Written by make_game_data.py."]
    for name, length, variations, *rest in sounds:
        for path in event_paths(kind, name, variations):
            lines.append("event %s %d %s" % (path, length, dimension))
            lines.append("    parameter Muffle 0 1 0")
    return "\n".join(lines) + "\n"


def banks():
    """Every bank this script writes, by its path under the data folder."""
    return {
        INTERFACE_BANK: bank("UI", "2d", SOUNDS_2D),
        WORLD_BANK: bank("World", "3d", SOUNDS_3D),
        MUSIC_BANK: bank("Music", "2d", [(name, length, 0) for name, length, _ in MUSIC_TRACKS]),
    }


def music():
    root = element("Music", children=[
        element("Volume", text=1.0),
        element("FadeFactor", text=0.2),
        element("Asset", text="$Dev/" + MUSIC_BANK),
    ])
    for name, _, types in MUSIC_TRACKS:
        root.append(element("Track", children=[element("Type", text=kind) for kind in types] + [
            element("Path", text="event:/Music/" + name),
            element("Volume", text=0.8),
        ]))
    return root


def audio():
    root = element("Audio", children=[
        element("Asset", text="$Dev/" + INTERFACE_BANK),
        element("Asset", text="$Dev/" + WORLD_BANK),
    ])
    for name, length, variations in SOUNDS_2D:
        children = [element("Name", text=name), element("Path", text="event:/UI/" + name)]
        if length == 0:
            children.append(element("Looping", text="true"))
        if variations:
            children.append(element("Variations", text=variations))
        root.append(element("SoundEffect2D", children=children))
    for name, length, variations, (near, far), extra in SOUNDS_3D:
        children = [element("Name", text=name), element("Path", text="event:/World/" + name)]
        if length == 0:
            children.append(element("Looping", text="true"))
        children.append(element("DistRange", {"X": near, "Y": far}))
        if variations:
            children.append(element("Variations", text=variations))
        children.extend(element(key, text=value) for key, value in extra.items())
        root.append(element("SoundEffect3D", children=children))
    return root


# The English texts of the client's localised ids. "$(Arg1)" is where the client puts the one argument it
# fills in; a text the client follows with a value ends in ": ".
STRINGS = [
    ("UI_Game_Version", "Version $(Arg1)"),
    ("UI_Menu_WaitForInput", "Press any key"),
    ("UI_Spawn_Mode", "Choose your ship"),
    ("UI_Spectator_Mode", "Spectating"),
    ("UI_Killcam_Mode", "Destroyed"),
    ("UI_Spectator_Respawn", "$(Arg1) Respawn"),
    ("UI_Spectator_Prev", "$(Arg1) Previous"),
    ("UI_Spectator_Next", "Next $(Arg1)"),
    ("UI_Scanning", "Scanning $(Arg1)"),
    ("UI_SpawnState_Available", "Ships can launch"),
    ("UI_SpawnState_Unavailable", "Launch unavailable: stop and power up"),
    ("UI_SpawnState_Awaiting", "Ships awaiting launch: $(Arg1)"),
    ("UI_Dying", "Hull breached"),
    ("UI_Cancel", "Cancel"),
    ("UI_Bug", "Warp failed"),
    ("UI_StateOn", "On"),
    ("UI_StateOff", "Off"),
    ("UI_AutoAssist_Change", "Flight assist: "),
    ("UI_ReverseFlight_Change", "Reverse flight: "),
    ("UI_RotationAssist_Change", "Rotation assist: "),
    ("UI_CapShipAutoTurnOn", "Automatic turning: "),
    ("UI_Capship_SetOrientation", "Set orientation"),
    ("UI_Power_Change", "Power: "),
    ("UI_Power", "Power"),
    ("UI_Overcharge_Change", "Overcharge: "),
    ("UI_Overcharge_Engine", "Engine"),
    ("UI_Overcharge_Shields", "Shields"),
    ("UI_Overcharge_Weapons", "Weapons"),
    ("UI_Overcharge_Off", "Off"),
    ("UI_ControlScheme_Change", "Control scheme: "),
    ("UI_ControlScheme_Auto", "Automatic"),
    ("UI_ControlScheme_Target", "Target"),
    ("UI_ControlScheme_Direct", "Direct"),
    ("UI_ControlScheme_Capship", "Capital ship"),
    ("UI_Formation_Change", "Formation: "),
    ("UI_Formation_Orbit", "Orbit"),
    ("UI_Formation_Fixed", "Fixed"),
    ("UI_Formation_ChaseBehind", "Chase behind"),
    ("UI_Formation_MatchVelocity", "Match velocity"),
    ("UI_Formation_Free", "Free"),
    ("UI_Controls_AntiGravity", "Anti-gravity"),
    ("UI_Controls_Reverse", "Reverse flight"),
    ("UI_Controls_AutoAssist", "Flight assist"),
    ("UI_FrontLight", "Front lights"),
    ("UI_WarpJam", "Warp jammer"),
    ("UI_Scanner", "Scanner"),
    ("UI_MineLauncher", "Launch mine"),
    ("UI_MineLaunch_Failure_Cooldown", "Mine launcher is reloading"),
    ("UI_Warp", "Warp"),
    ("UI_Warp_Exit", "Leaving warp"),
    ("UI_Warp_Launch", "Warp engaged"),
    ("UI_Warp_Failure_State", "Warp failed: not allowed now"),
    ("UI_Warp_Failure_Speed", "Warp failed: speed below $(Arg1) m/s"),
    ("UI_Warp_Failure_Energy", "Warp failed: not enough energy"),
    ("UI_Warp_Failure_Power", "Warp failed: engine is off"),
    ("UI_Warp_Failure_Cooldown", "Warp failed: drive is cooling down"),
    ("UI_Warp_Failure_Hostile", "Warp failed: enemies nearby"),
    ("UI_Warp_Failure_Broken", "Warp failed: drive is damaged"),
    ("UI_Warp_Failure_Direction", "Warp failed: fly straight ahead"),
    ("UI_Warp_Warning_Engage", "Press $(Arg1) to warp"),
    ("UI_SafetyLock_On", "Weapons safety on"),
    ("UI_SafetyLock_Off", "Weapons safety off"),
    ("UI_Weapons_SafetyLock", "Safety lock"),
    ("UI_Weapons_Locked", "Weapons locked"),
    ("UI_Record_Screenshot", "Screenshot saved"),
    # The labels over the HUD's throttle, speed and warp readings.
    ("HUD_Throttle", "Throttle"),
    ("HUD_Speed", "Speed"),
    ("HUD_Warp", "Warp"),
    ("UI_HudLevel_Disabled", "HUD: off"),
    ("UI_HudLevel_Automatic", "HUD: automatic"),
    ("UI_HudLevel_Exploration", "HUD: exploration"),
    ("UI_HudLevel_Combat", "HUD: combat"),
    ("UI_Group_Overcharge", "Overcharge"),
    ("UI_Group_Controls", "Controls"),
    ("UI_Group_Formation", "Formation"),
    ("UI_Group_Weapons", "Weapons"),
    ("UI_Group_Squad", "Squad"),
    ("UI_Group_Target", "Target"),
    ("UI_System_Armor", "Armour"),
    ("UI_System_Shield", "Shield"),
    ("UI_System_Power", "Power"),
    ("UI_System_Engine", "Engine"),
    ("UI_System_Warp", "Warp"),
    ("UI_System_Assist", "Assist"),
    ("UI_System_Follow", "Follow"),
    ("UI_System_Hover", "Hover"),
    ("UI_System_Light", "Lights"),
    ("UI_System_Reverse", "Reverse"),
    ("UI_TargetLowDamage", "Low damage"),
    ("UI_TargetOutOfRange", "Out of range"),
    ("UI_TargetSpeed", "Target speed: "),
    ("UI_TargetWarpSpeed", "Target warp speed: "),
    ("UI_TargetSpeed_Meters", "$(Arg1) m/s"),
    ("UI_TargetSpeed_Km", "$(Arg1) km/s"),
    ("UI_TargetSpeed_Stop", "Stop"),
    ("UI_Leaderboard", "Leaderboard"),
    ("UI_Leaderboard_Player_Name", "Player"),
    ("UI_Leaderboard_Kill", "Kills"),
    ("UI_Leaderboard_Death", "Deaths"),
    ("UI_Menu_Tab_Missions", "Missions"),
    ("UI_Menu_Tab_Ship", "Ship"),
    ("UI_Menu_Tab_Starmap", "Star map"),
    ("UI_Menu_Tab_Stats", "Statistics"),
    ("UI_Menu_Info_Credits", "$(Arg1) credits"),
    ("UI_Menu_Info_Credits_ToolTip", "Credits to spend on ships"),
    ("UI_Menu_Info_Rank", "Rank"),
    ("UI_Menu_Info_Rank_ToolTip", "Your rank"),
    ("UI_Menu_Info_Score", "Score"),
    ("UI_Menu_Info_Score_ToolTip", "Your score in this match"),
    ("UI_Menu_Main_Resume", "Resume"),
    ("UI_Menu_Main_Resume_ToolTip", "Return to the game"),
    ("UI_Menu_Main_Options", "Options"),
    ("UI_Menu_Main_Options_ToolTip", "Change the game's settings"),
    ("UI_Menu_Main_Help_Controls", "Controls"),
    ("UI_Menu_Main_Help_Controls_ToolTip", "Show the controls"),
    ("UI_Menu_Main_Help_HUD", "HUD"),
    ("UI_Menu_Main_Help_HUD_ToolTip", "Explain the HUD"),
    ("UI_Menu_Main_Return", "Main menu"),
    ("UI_Menu_Main_Return_ToolTip", "Leave the match for the main menu"),
    ("UI_Menu_Main_Exit", "Exit"),
    ("UI_Menu_Main_Exit_ToolTip", "Quit the game"),
    ("UI_Menu_Exit_Title", "Exit"),
    ("UI_Menu_Exit_Descr", "Do you really want to quit?"),
    ("UI_Menu_Exit_Yes", "Quit"),
    ("UI_Menu_Exit_Cancel", "Cancel"),
    ("UI_Menu_Mission_Title", "Missions"),
    ("UI_Menu_Mission_Button_Accept", "Accept"),
    ("UI_Menu_Mission_Button_Select_Target", "Select target"),
    ("UI_Menu_Mission_Button_Select_Target_ToolTip", "Show the mission's target on the star map"),
    ("UI_Menu_Mission_Categ_Battle_Attack_Name", "Attack"),
    ("UI_Menu_Mission_Categ_Battle_Defense_Name", "Defence"),
    ("UI_Menu_Mission_Categ_Battle_Coop_Name", "Cooperative"),
    ("UI_Menu_Mission_Categ_Battle_Personal_Name", "Personal"),
    ("UI_Menu_Mission_Categ_Battle_Bounties_Name", "Bounties"),
    ("UI_Menu_Mission_Categ_Battle_Name_Descr", "Battle for $(Arg1)"),
    ("UI_Menu_Mission_Categ_Battle_Descr_Attack", "Take $(Arg1) from the enemy."),
    ("UI_Menu_Mission_Categ_Battle_Descr_Defend", "Hold $(Arg1) against the enemy."),
    ("UI_Menu_Mission_Categ_Battle_Descr_Critical_Attack", "Taking this place is critical to the war."),
    ("UI_Menu_Mission_Categ_Battle_Descr_Critical_Defend", "Losing this place would be critical to the war."),
    ("UI_Menu_Mission_Categ_Battle_Odds", "Odds"),
    ("UI_Menu_Mission_Categ_Battle_Req", "Requirements"),
    ("UI_Menu_Mission_Categ_Location", "Location"),
    ("UI_Menu_Mission_Categ_Distance", "Distance"),
    ("UI_Menu_Ship_Cost", "Cost: $(Arg1) credits"),
    ("UI_Menu_Ship_Cost_ToolTip", "Credits this ship costs"),
    ("UI_Menu_Ship_Select", "Select"),
    ("UI_Menu_Ship_Select_ToolTip", "Fly this ship"),
    ("UI_Menu_Ship_Eject", "Eject"),
    ("UI_Menu_Ship_Eject_ToolTip", "Leave your current ship"),
    ("UI_Menu_Ship_SwitchTeam", "Switch team"),
    ("UI_Menu_Ship_SwitchTeam_ToolTip", "Join the other team"),
    ("UI_Menu_Ship_Unavailable", "Unavailable"),
    ("UI_Menu_Starmap_NextSpawnBase", "Next base"),
    ("UI_Menu_Starmap_NextSpawnBase_ToolTip", "Show the next base you can launch from"),
    ("UI_Menu_Starmap_PrevSpawnBase", "Previous base"),
    ("UI_Menu_Starmap_PrevSpawnBase_ToolTip", "Show the previous base you can launch from"),
    ("UI_Menu_Starmap_SetSpawnBase", "Launch here"),
    ("UI_Menu_Starmap_SetSpawnBase_ToolTip", "Launch from this base"),
    ("UI_ShipType_Interceptor", "Interceptor"),
    ("UI_ShipType_Bomber", "Bomber"),
    ("UI_ShipType_Corvette", "Corvette"),
    ("UI_ShipType_Destroyer", "Destroyer"),
    ("UI_ShipType_Cruiser", "Cruiser"),
    ("UI_ShipType_Carrier", "Carrier"),
    ("UI_Warning_WarpCharging", "Warp drive charging"),
    ("UI_Warning_EmergencyWarpExit", "Emergency warp exit"),
    ("UI_Warning_Formation_TargetTooFar", "Formation target too far"),
    ("UI_Server_State_Spawn_Denied", "You cannot enter the game now"),
    ("UI_Server_State_Ingame_Title", "The match has begun"),
    ("UI_Server_State_Ingame_Text", "Fight for your team"),
    ("UI_Server_State_Ingame_Footer", "Good luck"),
    ("UI_Server_State_Warmup_Title", "Warm-up"),
    ("UI_Server_State_Warmup_Text", "The match starts in $(Arg1) seconds"),
    ("UI_Server_State_Warmup_Footer", "Get ready"),
    ("UI_Server_State_Finish_Title", "Match over"),
    ("UI_Server_State_Finish_Text", "The next match starts in $(Arg1) seconds"),
    ("UI_Server_State_Finish_Footer", "Well fought"),
    ("UI_Warning_AirSpeed", "Air speed too high"),
    ("UI_Warning_WarpSpeed", "Warp speed too high"),
    ("UI_Warning_SafeWarpSpeed", "Slow down"),
    ("UI_Info_SafeWarpSpeed", "Safe warp speed exceeded"),
    ("UI_Warning_Radiations", "Radiation"),
    ("UI_Warning_heat", "Overheating"),
    ("UI_Warning_Missile", "Incoming missile"),
    ("UI_Warning_Torpedo", "Incoming torpedo"),
    ("UI_Warning_Mine", "Mine ahead"),
    ("UI_Warning_Formation_Acquired", "Formation joined"),
    ("UI_Warning_Formation_Lost", "Formation lost"),
    ("UI_VoiceCommand_NeedSupport", "Need support"),
    ("UI_VoiceCommand_FollowMe", "Follow me"),
    ("UI_VoiceCommand_Retreat", "Retreat"),
    ("UI_VoiceCommand_Go", "Let's do this"),
    ("UI_VoiceCommand_Greetings", "Greetings"),
    ("UI_VoiceCommand_Affirmative", "Affirmative"),
    ("UI_VoiceCommand_Negative", "Negative"),
    ("UI_VoiceCommand_PreparingTravel", "Preparing to warp"),
    ("UI_VoiceCommand_IncomingThreat", "Incoming threat"),
    ("UI_VoiceCommand_EngagingTarget", "Engaging target"),
    ("UI_VoiceCommand_FocusTarget", "Focus fire on target"),
    ("UI_VoiceCommand_ProtectTarget", "Protect target"),
    ("Tip_PowerUp", "Power up your engine"),
    ("Tip_Warp", "Warp to travel far"),
    ("Tip_Turbo", "Boost for speed"),
    ("Tip_RadarZoom", "Hold the radar key to zoom the radar"),
]


def strings():
    return element("Strings", children=[element("String", {"Tag": tag, "Value": value}) for tag, value in STRINGS])


def documents():
    """Every file this script writes, by its path under the data folder."""
    files = {
        "ClientConfig.xml": client_config(),
        "toc.xml": table_of_contents(),
        "Config/ActorsList.xml": actors_list(),
        "Config/Equipments.xml": equipments(),
        "Config/Weapons.xml": weapons(),
        "Config/Game.xml": game(),
        "Config/Materials.xml": materials(),
        "Config/planets/star.xml": star(),
        "Config/Audio.xml": audio(),
        "Config/Music.xml": music(),
        FIGHTER_THRUSTERS: fighter_thrusters(),
        CORVETTE_THRUSTERS: fighter_thrusters(),
        "Config/Effects.xml": effects(),
        "Profiles/Qwerty.xml": input_profile(),
        "Client/GUI/HUD/Icons.xml": hud_icons(),
        "Localization/en/Strings.xml": strings(),
    }
    for name, make in ACTOR_CLASSES:
        files["Config/Actors/" + name + ".xml"] = make()
    for name, system in PARTICLE_SYSTEMS.items():
        files[name + ".xml"] = system
    return files


def write_all(folder):
    for path, root in documents().items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="\n") as out:
            out.write(text(root))
    for path, content in banks().items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="\n") as out:
            out.write(content)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--depth-mode":
        print(config_depth_mode(sys.argv[2]))
        sys.exit(0)
    write_all(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
