"""The game's particle systems and its effects list, written by make_game_data.py."""

from game_data_xml import color, element, values, vec

# Particle systems the weapons name, as the table of contents registers them, each written to "<name>.xml".
PARTICLE_SYSTEM_TYPE = "ParticleSystem"


def curve(tag, default):
    return element(tag, {"NbKeys": 0, "Default": default})


def particle_system(emitter, user_params=0, detach_when_done=True, material=None, uprate_max=None):
    """uprate_max: the longest step (s) a frame gives the emitters, when not the engine's default tenth."""
    children = [element("Bounds", {"Mode": 1, "Rate": 0.1})]
    if uprate_max is not None:
        children.append(element("Uprate", {"Mode": 0, "Max": uprate_max}))
    if material is not None:
        children.append(element("Material", {"Name": material}))
    return element("ParticleSystem", {"UserParams": user_params, "DetachWhenDone": int(detach_when_done)},
                   children=children + [emitter])


def emitter(name, space, lifetime, start_count=0, spawn_rate=0, behaviors=(), rejection=None):
    """rejection: the distance at which spawning fades out, for owners that set none; without it the owner must."""
    children = [
        element("Space", text=space),
        curve("SpawnRate", spawn_rate),
        curve("LifeTime", lifetime),
        element("Spawn", {"StartCount": start_count}),
    ] + list(behaviors)
    if rejection is not None:
        children.append(element("Rejection", {"Dist": rejection}))
    return element("Emitter", {"Name": name}, children=children)


def behavior(kind, name, attributes=None, children=()):
    return element("Behavior", {"Type": kind, "Name": name, **(attributes or {})}, children=children)


def cone_velocity(name, angle, max_radius):
    return behavior("CParticleConeVelocityBehavior", name, {"Angle": angle, "MaxRadius": max_radius})


def colour_curve(tag, *keys):
    """A colour over the particle's life: (life ratio, red, green, blue, alpha) keys."""
    return element(tag, {"NbKeys": len(keys)}, children=[color("Default", *keys[0][1:])] + [
        element("Key", {"Param": key[0], "X": key[1], "Y": key[2], "Z": key[3], "W": key[4]}) for key in keys])


def glow(name, start_size, end_size, *colours):
    """A glowing particle's look: its size (half its width, km) from birth to death, and its colour keys, above 1
    for the brightest."""
    behaviors = []
    if start_size is not None:
        behaviors.append(behavior("CParticleLinearSizeBehavior", name + "Size", children=[
            element("StartSize", {"X": start_size, "Y": start_size, "Z": start_size}),
            element("EndSize", {"X": end_size, "Y": end_size, "Z": end_size})]))
    behaviors.append(behavior("CParticleColorBehavior", name + "Colour", children=[colour_curve("BaseColor", *colours)]))
    return behaviors


# The compiled glows particles are drawn with (make_game_materials.sh): sprites facing the camera, and streaks
# whose length lies along their flight as seen.
GLOW_MATERIAL = "Particles/Effects/M_Glow"
STREAK_MATERIAL = "Particles/Effects/M_Streak"

# Shots are particles the game adds one by one, sized by their weapon's shot scale (a streak's x is half its
# length, y half its width); a muzzle flash is a burst at the barrel. Sizes are in km, as the world is. A burst
# spawns fewer particles the farther its camera is, none beyond its rejection distance (times its scale): nothing
# that raises these bursts sets one of its own.
PARTICLE_SYSTEMS = {
    "Effects/GunShot": particle_system(emitter("Tracer", "World", 2.5, behaviors=glow(
        "Tracer", None, None, (0, 12, 4.5, 0.9, 1))), user_params=1, detach_when_done=False, material=STREAK_MATERIAL),
    "Effects/BoltShot": particle_system(emitter("Bolt", "World", 2, behaviors=glow(
        "Bolt", None, None, (0, 1.2, 2.2, 4, 1))), user_params=1, detach_when_done=False, material=STREAK_MATERIAL),
    "Effects/GunMuzzle": particle_system(emitter("Flash", "Local", 0.08, start_count=1, behaviors=glow(
        "Flash", 0.004, 0.006, (0, 4, 3, 1.5, 1), (1, 2, 1, 0.3, 0)), rejection=6), material=GLOW_MATERIAL),
    "Effects/MissileShot": particle_system(emitter("Trail", "World", 12, behaviors=glow(
        "Trail", None, None, (0, 3, 1.5, 0.6, 1))), user_params=1, detach_when_done=False, material=STREAK_MATERIAL),
    # The effects list's systems: bursts that end by themselves, and the persistent ones the client feeds
    # particle by particle (smoke, smog, debris, wind dust), which never detach.
    # A fireball that flares yellow-white for about half a second, burns orange and smoulders out over three
    # seconds of the game's time (the flare lasts long enough to be caught at a frame or two a second): a frame
    # steps it by up to a quarter of a second, about what the world's physics steps in one, so that it is seen
    # in a few frames where the machine draws one a second and is gone with the fight (with the default tenth it
    # hung over the place for thirty frames). A fighter's (12 m long) flares 16 m across and swells to about
    # four times its length, so that it reads as the ship's end from a fight's distance (300 m).
    "Effects/Explosion": particle_system(emitter("Fireball", "Local", 3, start_count=24, behaviors=[
        cone_velocity("FireballVelocity", 3.1, 0.02)] + glow(
            "Fireball", 0.008, 0.024, (0, 24, 18, 8, 1), (0.2, 22, 15, 6, 1), (0.4, 12, 4.5, 1.2, 0.8),
            (0.7, 5, 1.3, 0.35, 0.45), (1, 1.2, 0.2, 0.08, 0)),
        rejection=30), material=GLOW_MATERIAL, uprate_max=0.25),
    "Effects/Fire": particle_system(emitter("Flames", "Local", 0.8, start_count=12, behaviors=[
        cone_velocity("FlamesVelocity", 0.4, 0.004)] + glow(
            "Flames", 0.002, 0.004, (0, 3, 1.5, 0.4, 1), (1, 1, 0.2, 0.05, 0)), rejection=6), material=GLOW_MATERIAL),
    "Effects/Sparks": particle_system(emitter("Sparks", "World", 0.6, start_count=16, behaviors=[
        cone_velocity("SparksConeVelocity", 0.8, 0.01)] + glow(
            "Sparks", 0.003, 0.0006, (0, 6, 4.5, 2.5, 1), (1, 2, 0.8, 0.2, 0)), rejection=4), material=GLOW_MATERIAL),
    "Effects/Flash": particle_system(emitter("Flash", "Local", 0.15, start_count=1, behaviors=glow(
        "Flash", 0.004, 0.008, (0, 4, 4, 4, 1), (1, 1, 1, 1, 0)), rejection=6), material=GLOW_MATERIAL),
    "Effects/Dust": particle_system(emitter("Dust", "Local", 1.5, start_count=10,
                                            behaviors=[cone_velocity("DustVelocity", 1.2, 0.002)])),
    "Effects/Shrapnel": particle_system(emitter("Shrapnel", "World", 6, start_count=20, behaviors=[
        cone_velocity("ShrapnelVelocity", 3.1, 0.05),
        behavior("CParticleWorldAttractorBehavior", "CameraRepulsor", {"Dist": 0.01},
                 children=[element("Factors", {"X": -1, "Y": -1, "Z": -1})]),
        behavior("CParticleFrictionBehavior", "Friction", {"Friction": 0}),
    ] + glow("Shrapnel", 0.0008, 0.0004, (0, 3, 1.5, 0.5, 1), (1, 0.5, 0.1, 0.05, 0)), rejection=6),
        material=GLOW_MATERIAL),
    "Effects/Smoke": particle_system(emitter("Smoke", "World", 10), user_params=1, detach_when_done=False),
    "Effects/BattleSmog": particle_system(emitter("Smog", "World", 40), detach_when_done=False),
    # The debris grids copy each streak's size into the first user stream.
    "Effects/Debris": particle_system(emitter("Debris", "World", 0), user_params=1, detach_when_done=False),
    "Effects/WindDust": particle_system(emitter("Dust", "World", 0), detach_when_done=False),
    # The hull shows the repair fireflies as they are: they fade out 5 units (times their scale) away.
    "Effects/Fireflies": particle_system(emitter("Fireflies", "Local", 2, spawn_rate=8, rejection=5),
                                         detach_when_done=False),
    "Effects/ChaffCloud": particle_system(emitter("Chaff", "Local", 4, start_count=30,
                                                  behaviors=[cone_velocity("ChaffVelocity", 3.1, 0.01)])),
    "Effects/WarpJam": particle_system(emitter("Pulse", "Local", 1.5, start_count=8)),
    # Gas venting from a dying module for as long as the module is there, by its own name.
    "Particles/MiningOp/Effect/P_MiningDegassing_optimized": particle_system(
        emitter("Gas", "Local", 3, spawn_rate=6, behaviors=[cone_velocity("GasVelocity", 0.3, 0.005)]),
        detach_when_done=False),
}


def effect(name, system=None, instance=False, scale=None, color=None, light=None, sound=None, vibration=None,
           smog=False):
    """One definition of the effects list; light and the others are their elements' values by name."""
    children = [element("Name", text=name)]
    if system is not None:
        children.append(element("ParticleSystem", text=system))
    if instance:
        children.append(element("Instance", text="true"))
    if scale is not None:
        children.append(element("Scale", text=scale))
    if color is not None:
        children.append(vec("LightColor", *color))
    children.extend(element(key, text=value) for key, value in (light or {}).items())
    if sound is not None:
        children.append(values("Sound", **sound))
    if vibration is not None:
        children.append(values("Vibrations", **vibration))
    if smog:
        children.append(element("Smog", text="true"))
    return element("Effect", children=children)


# Flash powers: the visible radius sqrt(P / (4 pi 4096) - 1) x 0.001 is about 0.02 for a fighter's
# explosion, so the light covers the screen's light-fade threshold from about a kilometre away.
EXPLOSION_LIGHT = {"LightIntensity": 2.0e7, "LightDuration": 1.5, "LightOffset": 0.002, "LightShadows": 512}
LARGE_EXPLOSION_LIGHT = {"LightIntensity": 2.0e8, "LightDuration": 3, "LightOffset": 0.01, "LightShadows": 1024}
EXPLOSION_SHAKE = {"Amplitude": 0.05, "Size": 4, "Duration": 0.5, "Rough": 0.8, "Freq": 12}


def effects():
    """The client's effects by the names its components, weapons, events and grids raise."""
    return element("Effects", children=[
        # Ships and modules dying.
        effect("SmallShipExplosion", "Effects/Explosion", color=(1, 0.6, 0.3), light=EXPLOSION_LIGHT,
               sound={"Name": "Explosion", "DuplicateRange": 0.5, "MaxDupedCount": 3}, vibration=EXPLOSION_SHAKE,
               smog=True),
        effect("LargeShipExplosion", "Effects/Explosion", scale=4, color=(1, 0.55, 0.25), light=LARGE_EXPLOSION_LIGHT,
               sound={"Name": "ExplosionLarge", "DuplicateRange": 2, "MaxDupedCount": 2},
               vibration={**EXPLOSION_SHAKE, "Amplitude": 0.12, "Size": 6}, smog=True),
        effect("DyingExplosion", "Effects/Explosion", scale=0.5, color=(1, 0.6, 0.3),
               light={**EXPLOSION_LIGHT, "LightShadows": 0},
               sound={"Name": "Explosion", "DuplicateRange": 0.5, "MaxDupedCount": 2}, vibration=EXPLOSION_SHAKE),
        effect("ModuleExplosion", "Effects/Explosion", scale=0.5, color=(1, 0.6, 0.3),
               light={**EXPLOSION_LIGHT, "LightShadows": 0},
               sound={"Name": "Explosion", "DuplicateRange": 1, "MaxDupedCount": 2}),
        effect("HullDamageFireSmall", "Effects/Fire", scale=0.5, color=(1, 0.5, 0.2),
               light={"LightIntensity": 2.0e6, "LightDuration": 0.8},
               sound={"Name": "FireBurst", "DuplicateRange": 0.5, "MaxDupedCount": 1, "Gain": 0.5}),
        effect("HullDamageFireBig", "Effects/Fire", color=(1, 0.5, 0.2), light={"LightIntensity": 8.0e6, "LightDuration": 1},
               sound={"Name": "FireBurst", "DuplicateRange": 0.5, "MaxDupedCount": 2}),
        effect("ShrapnelSmall", "Effects/Shrapnel", scale=0.5,
               sound={"Name": "CollisionShrapnel", "Gain": 0.3, "DuplicateRange": 0.5, "MaxDupedCount": 2}),
        effect("ShrapnelBig", "Effects/Shrapnel",
               sound={"Name": "CollisionShrapnel", "Gain": 0.5, "DuplicateRange": 0.5, "MaxDupedCount": 2}),
        # Weapons: impacts on metal, ground and shields, missile blasts.
        # An impact is made only where its light's visible radius covers enough of the screen (the effects'
        # cull): 1.5e7 gives 17 m, so hits show out to about 650 m at the default lighting quality. The cut-off
        # keeps the light itself on the ship that was hit.
        effect("ImpactSparks", "Effects/Sparks", color=(1, 0.8, 0.5),
               light={"LightIntensity": 1.5e7, "LightCutoff": 0.03, "LightDuration": 0.2},
               sound={"Name": "ImpactMetal", "DuplicateRange": 0.2, "DuplicateLength": 0.3, "MaxDupedCount": 2}),
        effect("ImpactFlash", "Effects/Flash", color=(1, 0.9, 0.7), light={"LightIntensity": 5.0e5, "LightDuration": 0.1},
               sound={"Name": "ImpactMetal", "DuplicateRange": 0.2, "DuplicateLength": 0.3, "MaxDupedCount": 1}),
        effect("ImpactDust", "Effects/Dust", sound={"Name": "ImpactDust", "DuplicateRange": 0.2, "MaxDupedCount": 2}),
        effect("ImpactShield", "Effects/Flash", scale=1.5, color=(0.4, 0.6, 1),
               light={"LightIntensity": 1.5e7, "LightCutoff": 0.03, "LightDuration": 0.3},
               sound={"Name": "ImpactShield", "DuplicateRange": 0.2, "MaxDupedCount": 2}),
        effect("ImpactExplosion", "Effects/Explosion", scale=0.3, color=(1, 0.6, 0.3),
               light={"LightIntensity": 5.0e6, "LightDuration": 0.8},
               sound={"Name": "Explosion", "DuplicateRange": 0.3, "MaxDupedCount": 2}, vibration=EXPLOSION_SHAKE),
        effect("Chaff", "Effects/ChaffCloud", color=(1, 0.9, 0.6), light={"LightIntensity": 1.0e6, "LightDuration": 0.5},
               sound={"Name": "ChaffBurst"}),
        # Collisions of the viewed ship and its cockpit.
        effect("CollisionMetal", sound={"Name": "CollisionMetal", "DuplicateRange": 0.1, "DuplicateLength": 0.5,
                                        "MaxDupedCount": 1}),
        effect("CockpitSparkles", "Effects/Sparks", scale=0.2, color=(1, 0.8, 0.5),
               light={"LightIntensity": 6.0e5, "LightDuration": 0.15},
               sound={"Name": "ImpactMetal", "Gain": 0.4}),
        effect("WarpJam", "Effects/WarpJam", color=(0.5, 0.4, 1), light={"LightIntensity": 4.0e7, "LightDuration": 2},
               sound={"Name": "WarpJam"}, vibration={"Amplitude": 0.03, "Size": 2, "Duration": 1, "Freq": 4}),
        # Persistent instances fed particle by particle, and systems looked up by name.
        effect("SmokeTrail", "Effects/Smoke", instance=True),
        effect("WeaponDamageSmoke", "Effects/Smoke", instance=True),
        effect("BattleSmog", "Effects/BattleSmog", instance=True),
        effect("Debris", "Effects/Debris", instance=True),
        effect("WindDust", "Effects/WindDust", instance=True),
        effect("RepairFireflies", "Effects/Fireflies"),
    ])
