#pragma once

#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <cstddef>
#include <cstdint>

namespace Orvane::Engine
{
    struct SInputEvent;
    class CMyEntity;
} // namespace Orvane::Engine

class CClient;
class CClientCameraComponent;
class CClientInputController;
class CClientTargetSelector;
class CEngineComponent;

// Turns the released named events of the active input profile into the client's commands: ship systems,
// camera, play and interface commands, and the commands the server carries out (message 28). One decision
// chain compares the event's name with each known name, in groups gated by the client's state, the player's
// actors and the menus; the first name whose gate is open runs. It also holds the player's control-scheme
// selection. Main thread only.
class CClientInputEvents : public Orvane::Engine::CReferenced
{
public:
    // The player's selection; Auto takes the controlled ship's class's scheme.
    static constexpr std::uint8_t C_SCHEME_AUTO = 0;
    static constexpr std::uint8_t C_SCHEME_COUNT = 4;
    // The text of each selection, by index.
    static constexpr const char* C_SCHEME_TEXTS[C_SCHEME_COUNT] = {"UI_ControlScheme_Auto", "UI_ControlScheme_Target",
                                                                   "UI_ControlScheme_Direct",
                                                                   "UI_ControlScheme_Capship"};
    // The text of each overcharge mode, by its value.
    static constexpr const char* C_OVERCHARGE_TEXTS[4] = {"UI_Overcharge_Off", "UI_Overcharge_Engine",
                                                          "UI_Overcharge_Weapons", "UI_Overcharge_Shields"};

    // The text of each warp refusal, by the warp component's reason.
    static constexpr std::uint32_t C_WARP_REFUSAL_COUNT = 9;
    static constexpr const char* C_WARP_REFUSAL_TEXTS[C_WARP_REFUSAL_COUNT] = {
        "UI_Bug",
        "UI_Warp_Failure_State",
        "UI_Warp_Failure_Speed",
        "UI_Warp_Failure_Energy",
        "UI_Warp_Failure_Power",
        "UI_Warp_Failure_Cooldown",
        "UI_Warp_Failure_Hostile",
        "UI_Warp_Failure_Broken",
        "UI_Warp_Failure_Direction"};
    static constexpr std::uint32_t C_FORMATION_COUNT = 5;
    // The formations' Data names and texts, by the controller's formation mode.
    static constexpr const char* C_FORMATION_NAMES[C_FORMATION_COUNT] = {"Free", "MatchVelocity", "ChaseBehind",
                                                                         "Fixed", "Orbit"};
    static constexpr const char* C_FORMATION_TEXTS[C_FORMATION_COUNT] = {
        "UI_Formation_Free", "UI_Formation_MatchVelocity", "UI_Formation_ChaseBehind", "UI_Formation_Fixed",
        "UI_Formation_Orbit"};

    explicit CClientInputEvents(CClient* client);
    ~CClientInputEvents() override;
    CClientInputEvents(const CClientInputEvents&) = delete;
    CClientInputEvents& operator=(const CClientInputEvents&) = delete;

    // One released event: true when a handler ran (also when it refused with "GenericFailure"), false when no
    // open gate knows the name or the client has no player.
    bool processEvent(const Orvane::Engine::SInputEvent& event);

    // Stores the selection and builds its controller for the controlled ship from the active one, keeping the
    // common part; the camera view is chosen again for the new scheme.
    void setControlScheme(std::uint8_t scheme);
    // The next selection, with its text and "GenericAction".
    void cycleControlScheme();

    // Ship systems of the controlled ship; a refusal plays "GenericFailure" and changes nothing.
    void togglePower();
    void toggleAutoAssist();
    void toggleRotationAssist();
    void toggleReverseFlight();
    void toggleFrontLights();
    // "Engine", "Shields", "Weapons", "Off"; any other text cycles to the next mode the ship has.
    void switchOvercharge(const Orvane::Engine::CString& mode);
    void toggleSafetyLock();
    void toggleScan();
    // Only under the capital-ship scheme; elsewhere nothing at all happens.
    void toggleCapshipAutoTurn();
    void specialMode();

    // Target speed and warp of the controlled ship; the warp row and the warp target apply while it warps.
    // Preset index 0..9 of the speed rows, capped in normal flight.
    void setTargetSpeedPreset(std::uint32_t index);
    // The next (or previous) preset beyond the current target; none keeps it.
    void nextTargetSpeed();
    void prevTargetSpeed();
    // A throttle in [0, 1] along the presets; silent, and refused silently unless failSound.
    void setTargetSpeedFromAxis(float value, bool failSound);
    // Starts a warp when the warp component allows one, else shows why; ends a warp under way.
    void toggleWarp();

    // Commands the server carries out (message 28) and the local weapon, formation and scanner commands; a
    // refusal plays "GenericFailure" and sends nothing.
    void suicide();
    // Data: the squad order, sent with its 32-bit length.
    void sendVoiceSquad(const Orvane::Engine::CString& data);
    void fireMissile();
    void fireChaff();
    void launchMine();
    void activateWarpJam();
    // The ship class for the next spawn, by its name; the choice is kept by the player.
    void setSpawnShipType(const Orvane::Engine::CString& className);
    void cycleTeam();
    void toggleWeaponGroup(std::uint32_t group);
    // A formation by its Data name; any other text cycles to the next one.
    void switchFormation(const Orvane::Engine::CString& name);
    // Selects the scan echo nearest in frequency above (or below) the selected one.
    void nextScanFrequency();
    void prevScanFrequency();

    // Once a frame from the client's input step: the held menu, fire, leaderboard, throttle and turbo inputs and
    // the scheme's view input, in the play states only.
    void update(float dt);
    // Starts the controlled ship's turbo while "Turbo" is held or the scheme brakes to a stop, if the ship can;
    // stops it once neither holds.
    void updateTurboBoost();

    // The debug switches' tables; two process-wide indices step through them.
    static constexpr std::uint32_t C_LOD_POWER_COUNT = 6;
    static constexpr float C_LOD_POWERS[C_LOD_POWER_COUNT] = {1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f};
    static constexpr std::uint32_t C_NET_RANGE_COUNT = 4;
    static constexpr float C_NET_RANGE_SCALES[C_NET_RANGE_COUNT] = {1.5f, 1.0f, 0.75f, 0.5f};
    // The text of each HUD level, by the HUD pipe's level setting.
    static constexpr const char* C_HUD_LEVEL_TEXTS[4] = {"UI_HudLevel_Disabled", "UI_HudLevel_Automatic",
                                                         "UI_HudLevel_Exploration", "UI_HudLevel_Combat"};
    static std::uint32_t debugLODPowerIndex();
    static std::uint32_t netRangeIndex();
    // The LOD power of the current index on every client actor's scene object.
    void applyDebugLODPower();
    // Ask the server to move the selected target next to the ship, or the ship to the target; without a
    // selection "GenericFailure".
    void debugMoveTargetToSelf();
    void debugTravelToTarget();

    Orvane::Engine::CWeakPtr<CClient> m_client;
    std::uint8_t m_controlScheme = C_SCHEME_AUTO;

private:
    struct SCommand;
    template <typename T> struct SCommandOn;

    // The in-game or main menu is shown.
    bool _isMenuOpen() const;
    // The controlled actor, or null.
    Orvane::Engine::CMyEntity* _controlledActor() const;
    // The camera entity's camera component, or null.
    CClientCameraComponent* _camera() const;
    // The HUD's target selector, or null.
    CClientTargetSelector* _targetSelector() const;
    // The controlled ship's engine component when its power is on; otherwise "GenericFailure" and null.
    CEngineComponent* _poweredEngine();
    // Flips a flag of the active controller of a powered ship and shows the change text with its new state.
    void _toggleControllerFlag(bool CClientInputController::* flag, const char* changeText);

    // A 2D sound, started and not kept.
    void _playSound(const char* name);
    // The texts of the two ids, the second straight after the first, as one line of the HUD's text area.
    void _showText(const char* first, const char* second = nullptr);
    // The text of the id followed by a text, as one line of the HUD's text area.
    void _showLine(const char* id, const Orvane::Engine::CString& tail);
    // Message 28 with the command's name-tag id and payload; nothing reaches the server during a replay.
    void _sendCommand(std::uint32_t command, std::int32_t actorID,
                      Orvane::Engine::CArray<char> payload = Orvane::Engine::CArray<char>());

    // The target speeds.
    // The controlled ship warps (its warp mode is not 0).
    bool _isWarping() const;
    // The cap of the normal target speed: the ship's top speed, 1000 with "SpeedCap" off.
    double _speedCap() const;
    // The stop text, the metres text or the kilometres text of a speed.
    Orvane::Engine::CString _speedText(double speed) const;
    void _stepTargetSpeed(bool up);

    // The server commands that need only a condition on the ship.
    void _sendIf(bool allowed, std::uint32_t command);
    void _stepScanFrequency(bool up);

    // The debug commands.
    void _stepNetRange();
    void _debugShadowing();
    void _sendToTarget(std::uint32_t command);

    // The play commands.
    void _toggleKeyboardMap();
    void _switchGraphicsQuality();
    void _toggleRecording();
    void _respawn();
    void _exit();

    // Looked up at the first warp refusal.
    Orvane::Engine::CString m_warpRefusalTexts[C_WARP_REFUSAL_COUNT];
    bool m_warpRefusalTextsRead = false;
};
