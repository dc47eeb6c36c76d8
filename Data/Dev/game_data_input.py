"""The default input profile and the HUD's icon table, written by make_game_data.py; the keyboard map's
generator reads the profile's tables too."""
from game_data_xml import element, values


# The input profile the game ships, copied into the user folder's "Profiles" at start-up. Its groups let the
# spectator keys share keys with flight, cursor, ship and combat keys, which never act at the same time.
PROFILE_VERSION = "0.0.1.5"
PROFILE_GROUPS = [
    (0, "Flight controls", None),
    (1, "Cursor and view", None),
    (2, "Ship systems", None),
    (3, "Combat", None),
    (4, "Camera and targets", None),
    (5, "Interface", None),
    (6, "Spectator controls", "0;1;2;3"),
    (7, "Debug", None),
]
BUTTON = "ToggleButton"
# (event, keys or None for unbound, type, group, further attributes)
PROFILE_INPUTS = [
    ("ShipPitch", "Joystick0Axis4", "AxisY", 0, {}),
    ("ShipYaw", "Joystick0Axis3", "AxisX", 0, {}),
    ("ShipRoll", "Joystick0Axis0", "AxisX", 0, {}),
    ("ShipX", None, "AxisX", 0, {}),
    ("ShipY", None, "AxisY", 0, {}),
    ("ShipZ", "Joystick0Axis1", "AxisY", 0, {}),
    ("ShipPitchUp", "Up", BUTTON, 0, {}),
    ("ShipPitchDown", "Down", BUTTON, 0, {}),
    ("ShipYawLeft", "Left", BUTTON, 0, {}),
    ("ShipYawRight", "Right", BUTTON, 0, {}),
    ("ShipRollLeft", "q", BUTTON, 0, {}),
    ("ShipRollRight", "e", BUTTON, 0, {}),
    ("ShipForward", "w", BUTTON, 0, {}),
    ("ShipBackward", "s", BUTTON, 0, {}),
    ("ShipLeft", "a", BUTTON, 0, {}),
    ("ShipRight", "d", BUTTON, 0, {}),
    ("ShipUp", "r", BUTTON, 0, {}),
    ("ShipDown", "f", BUTTON, 0, {}),
    ("Turbo", "LeftShift", BUTTON, 0, {}),
    ("DeltaTargetSpeed", "MouseWheel", "AxisY", 0, {}),
    ("IncrTargetSpeed", "Equal", BUTTON, 0, {}),
    ("DecrTargetSpeed", "Subtract", BUTTON, 0, {}),
    ("SetTargetSpeed", None, "Throttle", 0, {}),
    ("NextTargetSpeed", "PageUp", BUTTON, 0, {}),
    ("PrevTargetSpeed", "PageDown", BUTTON, 0, {}),
    ("ResetTargetSpeed", "x", BUTTON, 0, {}),
    ("MaxTargetSpeed", "LeftCtrl + x", BUTTON, 0, {}),
] + [("TargetSpeed%d" % n, str(n), BUTTON, 0, {}) for n in range(10)] + [
    ("CursorX", "MouseAxisX", "AxisX", 1, {}),
    ("CursorY", "MouseAxisY", "AxisY", 1, {}),
    ("View", "MouseButtonRight", BUTTON, 1, {}),
    ("AddViewYaw", "MouseAxisX", "AxisX", 1, {"IgnoreConflicts": "CursorX"}),
    ("AddViewPitch", "MouseAxisY", "AxisY", 1, {"IgnoreConflicts": "CursorY"}),
    ("SetViewYaw", None, "AxisX", 1, {}),
    ("SetViewPitch", None, "AxisY", 1, {}),
    ("SetViewDist", None, "AxisY", 1, {}),
    ("Zoom", "z", BUTTON, 1, {}),
    ("Power", "p", BUTTON, 2, {}),
    ("AutoAssist", "Backslash", BUTTON, 2, {}),
    ("RotationAssist", "o", BUTTON, 2, {}),
    ("ReverseFlight", "Backspace", BUTTON, 2, {}),
    ("FrontLights", "l", BUTTON, 2, {}),
    ("Warp", "j", BUTTON, 2, {}),
    ("SafetyLock", "k", BUTTON, 2, {}),
    ("Scan", "i", BUTTON, 2, {}),
    ("Radar", "Quote", BUTTON, 2, {}),
    ("CapshipAutoTurn", "Space", BUTTON, 2, {}),
    ("Brake", "Space", BUTTON, 2, {"IgnoreConflicts": "CapshipAutoTurn"}),
    ("SwitchOvercharge", None, BUTTON, 2, {}),
    ("SwitchOverchargeOff", "LeftAlt + 1", BUTTON, 2, {}),
    ("SwitchOverchargeEngine", "LeftAlt + 2", BUTTON, 2, {}),
    ("SwitchOverchargeShields", "LeftAlt + 3", BUTTON, 2, {}),
    ("SwitchOverchargeWeapons", "LeftAlt + 4", BUTTON, 2, {}),
    ("SwitchFormation", None, BUTTON, 2, {}),
    ("SwitchFormationFree", "LeftAlt + q", BUTTON, 2, {}),
    ("SwitchFormationMatchVelocity", "LeftAlt + w", BUTTON, 2, {}),
    ("SwitchFormationChaseBehind", "LeftAlt + e", BUTTON, 2, {}),
    ("SwitchFormationFixed", "LeftAlt + r", BUTTON, 2, {}),
    ("SwitchFormationOrbit", "LeftAlt + t", BUTTON, 2, {}),
    ("PrimaryFire", "MouseButtonLeft", BUTTON, 3, {}),
    ("SecondaryFire", "g", BUTTON, 3, {}),
    ("MissileFire", "m", BUTTON, 3, {}),
    ("ChaffFire", "c", BUTTON, 3, {}),
    ("LaunchMine", "b", BUTTON, 3, {}),
    ("WarpJam", "h", BUTTON, 3, {}),
    ("SpecialMode", "n", BUTTON, 3, {}),
    ("NextScanFreq", "LeftCtrl + u", BUTTON, 3, {}),
    ("PrevScanFreq", "LeftCtrl + y", BUTTON, 3, {}),
    ("VoiceSquad", None, BUTTON, 3, {}),
    ("WeaponGroup", None, BUTTON, 3, {}),
] + [("WeaponGroup%d" % n, "LeftCtrl + %d" % ((n + 1) % 10), BUTTON, 3, {}) for n in range(10)] + [
    ("SystemsMenu", "MouseButtonMiddle", BUTTON, 3, {}),
    ("WeaponsMenu", "y", BUTTON, 3, {}),
    ("CommsMenu", "v", BUTTON, 3, {}),
    ("CameraCockpitMode", "F1", BUTTON, 4, {}),
    ("CameraExternalMode", "F2", BUTTON, 4, {}),
    ("CameraNextMode", "F3", BUTTON, 4, {}),
    ("ViewReset", "Home", BUTTON, 4, {}),
    ("CycleZoomMode", "End", BUTTON, 4, {}),
    ("TargetCenter", "t", BUTTON, 4, {}),
    ("TargetClosest", "Insert", BUTTON, 4, {}),
    ("TargetPrev", "Comma", BUTTON, 4, {}),
    ("TargetNext", "Decimal", BUTTON, 4, {}),
    ("TargetNone", "Delete", BUTTON, 4, {}),
    ("ControlScheme", "F4", BUTTON, 5, {}),
    ("Switch_Graphics_Quality", "F5", BUTTON, 5, {}),
    ("Music", "F6", BUTTON, 5, {}),
    ("KeyboardMap", "F9", BUTTON, 5, {}),
    ("Screenshot", "F12", BUTTON, 5, {}),
    ("GameMenu", "Tab", BUTTON, 5, {}),
    ("Leaderboard", "Tilde", BUTTON, 5, {}),
    ("MainMenu", "Escape", BUTTON, 5, {}),
    ("Exit", "LeftAlt + F4", BUTTON, 5, {}),
    ("Suicide", "LeftCtrl + k", BUTTON, 5, {}),
    ("SetSpawnShipType", None, BUTTON, 5, {}),
    ("CycleTeam", "F10", BUTTON, 5, {}),
    ("Spectator", "F8", BUTTON, 6, {}),
    ("Respawn", "Space", BUTTON, 6, {}),
    ("NextSpectator", "MouseButtonLeft", BUTTON, 6, {}),
    ("PrevSpectator", "MouseButtonRight", BUTTON, 6, {}),
    ("Record", "F7", BUTTON, 6, {}),
    ("Debug", "F11", BUTTON, 7, {}),
] + [("Debug_" + name, "LeftCtrl + F%d" % (n + 1), BUTTON, 7, {}) for n, name in enumerate([
    "FrameGraphs", "DebugPipe", "ErrorCorrection", "RenderHUD", "FrameStats", "Shadowing", "LODPower",
    "ProjectilesSFX", "PhysicsHistory", "Actors", "NetRange", "MoveTargetToSelf"])] + [
    ("Debug_TravelToTarget", "LeftShift + F12", BUTTON, 7, {}),
]


def input_profile():
    root = element("InputMapper", {"Version": PROFILE_VERSION}, children=[
        values("Settings", MouseSensitivity=5, WheelSensitivity=5)])
    for group_id, name, excluded in PROFILE_GROUPS:
        attributes = {"ID": group_id, "Name": name}
        if excluded is not None:
            attributes["ExcludeGroups"] = excluded
        root.append(element("Group", attributes))
    for event, keys, kind, group_id, extra in PROFILE_INPUTS:
        attributes = {"Event": event}
        if keys is not None:
            attributes["Keys"] = keys
        attributes.update({"Type": kind, "GroupID": group_id})
        attributes.update(extra)
        root.append(element("Input", attributes))
    return root


# The icons the HUD's widgets draw by name, in their cells of the icon texture's 64-pixel grid ("ICoords64",
# column and row on 2048 pixels): row 0 target and pickup markers, row 1 ship systems.
HUD_ICONS = [
    ("LargeBlob", 0, 0),
    ("TargetVelocity", 1, 0),
    ("Supply", 2, 0),
    ("Bounty", 3, 0),
    ("Radioactive", 4, 0),
    ("Armor", 0, 1),
    ("Shield", 1, 1),
    ("Ammo_Chaff", 2, 1),
    ("PopupDialogWhite", 3, 1),
    ("SmallBlob", 5, 0),
    ("TargetTriangleFill", 0, 2),
    ("TargetTriangle", 1, 2),
    ("TargetDiamondFill", 2, 2),
    ("TargetDiamond", 3, 2),
    ("TargetHexagonFill", 4, 2),
    ("TargetHexagon", 5, 2),
    ("TargetSquareFill", 6, 2),
    ("TargetSquare", 7, 2),
    ("TargetCircleFill", 8, 2),
    ("TargetCircle", 9, 2),
    ("TargetMissile", 0, 3),
    ("TargetTorpedo", 1, 3),
    ("NavBeacon", 2, 3),
    ("Crate", 3, 3),
    ("ProximityMine", 4, 3),
    # The selected target's frame parts, the reticles, the crosshairs of the launcher setting and the cursor.
    ("TargetTriangle1", 0, 4),
    ("TargetTriangle2", 1, 4),
    ("TargetTriangle3", 2, 4),
    ("TargetDiamond1", 3, 4),
    ("TargetDiamond2", 4, 4),
    ("TargetDiamond3", 5, 4),
    ("TargetDiamond4", 6, 4),
    ("TargetSquare1", 7, 4),
    ("TargetSquare2", 8, 4),
    ("TargetSquare3", 9, 4),
    ("TargetSquare4", 10, 4),
    ("TargetHexagon1", 0, 5),
    ("TargetHexagon2", 1, 5),
    ("TargetHexagon3", 2, 5),
    ("TargetHexagon4", 3, 5),
    ("TargetHexagon5", 4, 5),
    ("TargetHexagon6", 5, 5),
    ("FormationBeacon", 0, 6),
    ("LeadReticleNormal", 1, 6),
    ("LeadReticleLocked", 2, 6),
    ("LeadReticleOutOfRange", 3, 6),
    ("CrosshairDiagonal", 4, 6),
    ("CrosshairLauncherRing", 5, 6),
    ("NavCursorCrosshair", 6, 6),
    ("NavCursorDot", 7, 6),
    ("ScreenCenter2", 8, 6),
    # The instruments: the speed dial, the side gauges, the weapon groups and the ammunition types.
    ("Speed", 0, 7),
    ("AirSpeed", 1, 7),
    ("Energy", 2, 7),
    ("Heat", 3, 7),
    ("Group_Primary", 4, 7),
    ("Group_Secondary", 5, 7),
    ("Group_Missile", 6, 7),
    ("Ammo_Energy", 7, 7),
    ("Ammo_Mg56mm", 8, 7),
    ("Ammo_Missile", 9, 7),
    ("Ammo_Mg96mm", 10, 7),
    ("Ammo_Torpedo", 11, 7),
    # The ship systems' tiles.
    ("Engine", 0, 8),
    ("Warp", 1, 8),
    ("FlightAssist", 2, 8),
    ("Reverse", 3, 8),
    ("Land", 4, 8),
    ("Light", 5, 8),
    ("Formation", 6, 8),
    # The weapons' own icons (their "Icon" setting), drawn twice as wide as high in the weapon rows.
    ("Icon_Autocannon", 0, 9),
    ("Icon_LightMissile", 1, 9),
    ("Icon_ChaffLauncher", 2, 9),
    ("Icon_Blaster", 3, 9),
    ("Icon_GimbalBlaster", 4, 9),
    ("Icon_Turret", 5, 9),
    # The teams' emblems and the match objective of the score bar and the leaderboard.
    ("Team0", 0, 10),
    ("Team1", 1, 10),
    ("Team2", 2, 10),
    ("ObjectiveMatch", 3, 10),
]


def hud_icons():
    """The HUD's icon table: each icon a name, the icon texture's index and its cell."""
    return element("Icons", children=[
        element("Icon", children=[
            element("Name", text=name),
            element("Texture", text=0),
            element("ICoords64", {"X": column, "Y": row}),
        ]) for name, column, row in HUD_ICONS
    ])
