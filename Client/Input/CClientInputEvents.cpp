/*
 * Turns named input events into actions on the player's ship, camera, HUD, schemes and server
 * messages, and polls held keys once per update. processEvent looks the name up in static tables,
 * group by group, behind gates made of client state, controlled or viewed actor and open menu; the
 * matching row calls one handler. Handlers fetch the ship's components afresh, test their
 * conditions, then change a replicated value, the active scheme or a setting, or send a command,
 * mostly with a sound or HUD line. update and updateTurboBoost handle what depends on a key
 * staying down: throttle, radial menu, leaderboard, triggers and boost.
 */
#include "Client/Input/CClientInputEvents.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/Camera/CClientCameraComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/Audio/CClientMusicDirector.h"
#include "Client/CClient.h"
#include "Client/CClientSceneComponent.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CClientLeaderboard.h"
#include "Client/GUI/CClientTargetSelector.h"
#include "Client/GUI/CClientTextArea.h"
#include "Client/GUI/CRadialMenu.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/Input/CClientCapshipController.h"
#include "Client/Input/CClientDirectController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Input/CClientTargetController.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CNodeComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CScannerComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CTurboBoostComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/GlobalNameTags.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Nodes/CObject.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

using namespace Orvane::Engine;

// One name of the chain and its handler; withMenu lets it run while a menu is open.
struct CClientInputEvents::SCommand
{
    // Points at a string literal, so a row owns nothing and the tables can stay static for the
    // whole process.
    const char* name;
    // A plain function pointer: a lambda fits here only without captures, so a handler gets what
    // it needs through the two arguments.
    void (*run)(CClientInputEvents& events, const SInputEvent& event);
    // Checked by the run lambda in processEvent, on top of the group's own gate. True does not
    // open a gate that already demands a closed menu.
    bool withMenu;
};

// A name whose handler acts on one object: the camera component, the HUD's target selector.
template <typename T> struct CClientInputEvents::SCommandOn
{
    const char* name;
    // The object arrives as a reference because runOn has tested it for null. There is no withMenu
    // here: the caller has already ruled out an open menu for both tables of this kind.
    void (*run)(CClientInputEvents& events, T& object);
};

namespace
{
    // Tells button events from the other event types. On the main menu a button event starts the
    // connection, while another type goes on to the global commands.
    bool isButtonEvent(TInputEventType type)
    {
        return type == TInputEventType::ToggleButton || type == TInputEventType::AnalogButton;
    }

    // Compares positions in the enumeration, so the playable states must stay next to each other,
    // with SpawnMenu first and Spectating last. A state inserted between them becomes playable
    // too.
    bool isInPlayState(TClientState state)
    {
        return state >= TClientState::SpawnMenu && state <= TClientState::Spectating;
    }

    // The row of the table with exactly that name, or null.
    template <typename TRow, std::size_t N> const TRow* findCommand(const TRow (&rows)[N], const CString& name)
    {
        // A linear search that returns the first match. Two rows with the same name in one table
        // would leave the second one unreachable.
        for (const TRow& row : rows)
        {
            if (name == row.name)
            {
                return &row;
            }
        }
        return nullptr;
    }

    // Passes a null actor through as a null component, so a handler can nest _controlledActor() in
    // the call and cover "no ship" and "ship without this component" with a single test.
    template <typename T> T* shipComponent(CMyEntity* actor)
    {
        return actor != nullptr ? *actor->getComponent<T>() : nullptr;
    }

    // A value below this counts as zero: a stopped target, a cool-down that has run out.
    constexpr double C_INPUT_EPSILON = 1.1920929e-7;

    // The debug switches' indices, for the whole process.
    std::uint32_t s_lodPowerIndex = 0;
    // Starts on the second row of the scale table. _stepNetRange advances before it reads, so the
    // first press moves on from index 1 and does not apply the row at index 1 itself.
    std::uint32_t s_netRangeIndex = 1;
    // The target-speed cap with "SpeedCap" off.
    constexpr double C_UNCAPPED_SPEED = 1000.0;

    // The index is a template argument because a table row has no room for one: each instance is a
    // separate function with the signature that SCommand::run expects.
    template <std::uint32_t Index> void runSpeedPreset(CClientInputEvents& events, const SInputEvent&)
    {
        events.setTargetSpeedPreset(Index);
    }

    // Same device as runSpeedPreset, for bindings whose name carries the group. The plain
    // "WeaponGroup" command takes its number from the event's data instead.
    template <std::uint32_t Group> void runWeaponGroup(CClientInputEvents& events, const SInputEvent&)
    {
        events.toggleWeaponGroup(Group);
    }

    // The event's Data as a decimal number, 0 without one.
    std::uint32_t dataNumber(const CString& data)
    {
        // strtol skips leading blanks and stops at the first character that is no digit, so "7x"
        // gives 7 and "x" gives 0. A negative number wraps in the cast: "-1" becomes 4294967295.
        return data.isEmpty() ? 0u : static_cast<std::uint32_t>(std::strtol(data.getBuffer(), nullptr, 10));
    }

    // A number for a text: truncated towards zero and held inside 32 bits.
    std::int32_t truncatedInt(double value)
    {
        // The negated comparison also catches a value that is not a number, since comparisons with
        // it are false; it then fails the test below zero as well and gives 0. Minus infinity
        // gives INT32_MIN.
        if (!(value > -2147483648.0))
        {
            return value < 0.0 ? INT32_MIN : 0;
        }
        // The bound has to be tested before the cast, because converting a double outside the
        // integer's range is undefined. 3e9 gives INT32_MAX, 250.9 gives 250 and -1.7 gives -1.
        return value < 2147483647.0 ? static_cast<std::int32_t>(value) : INT32_MAX;
    }
} // namespace

CClientInputEvents::CClientInputEvents(CClient* client) : m_client(client)
{
}

CClientInputEvents::~CClientInputEvents()
{
    m_client.reset();
}

// Returns true once a command ran or a connection was requested, even if the handler itself then
// refused with a sound. False means that no open group knew the name, or that there is no client
// or player yet.
bool CClientInputEvents::processEvent(const SInputEvent& event)
{
    using E = CClientInputEvents;
    using V = const SInputEvent&;
    using C = CClientCameraComponent;
    using T = CClientTargetSelector;
    // Runs in every state in which the player still controls an actor.
    static const SCommand s_suicide[] = {
        {"Suicide", [](E& e, V) { e.suicide(); }, true},
    };
    // In game, with a controlled actor and no menu.
    static const SCommand s_ship[] = {
        {"Power", [](E& e, V) { e.togglePower(); }, false},
        {"AutoAssist", [](E& e, V) { e.toggleAutoAssist(); }, false},
        {"RotationAssist", [](E& e, V) { e.toggleRotationAssist(); }, false},
        {"SwitchOvercharge", [](E& e, V event) { e.switchOvercharge(event.data); }, false},
        {"SwitchOverchargeOff", [](E& e, V) { e.switchOvercharge("Off"); }, false},
        {"SwitchOverchargeEngine", [](E& e, V) { e.switchOvercharge("Engine"); }, false},
        {"SwitchOverchargeShields", [](E& e, V) { e.switchOvercharge("Shields"); }, false},
        {"SwitchOverchargeWeapons", [](E& e, V) { e.switchOvercharge("Weapons"); }, false},
        {"TargetSpeed0", runSpeedPreset<0>, false},
        {"ResetTargetSpeed", runSpeedPreset<0>, false},
        {"TargetSpeed1", runSpeedPreset<1>, false},
        {"TargetSpeed2", runSpeedPreset<2>, false},
        {"TargetSpeed3", runSpeedPreset<3>, false},
        {"TargetSpeed4", runSpeedPreset<4>, false},
        {"TargetSpeed5", runSpeedPreset<5>, false},
        {"TargetSpeed6", runSpeedPreset<6>, false},
        {"TargetSpeed7", runSpeedPreset<7>, false},
        {"TargetSpeed8", runSpeedPreset<8>, false},
        {"TargetSpeed9", runSpeedPreset<9>, false},
        {"MaxTargetSpeed", runSpeedPreset<9>, false},
        {"ReverseFlight", [](E& e, V) { e.toggleReverseFlight(); }, false},
        {"FrontLights", [](E& e, V) { e.toggleFrontLights(); }, false},
        {"Warp", [](E& e, V) { e.toggleWarp(); }, false},
        {"VoiceSquad", [](E& e, V event) { e.sendVoiceSquad(event.data); }, false},
        {"SwitchFormation", [](E& e, V event) { e.switchFormation(event.data); }, false},
        {"SwitchFormationFree", [](E& e, V) { e.switchFormation("Free"); }, false},
        {"SwitchFormationMatchVelocity", [](E& e, V) { e.switchFormation("MatchVelocity"); }, false},
        {"SwitchFormationChaseBehind", [](E& e, V) { e.switchFormation("ChaseBehind"); }, false},
        {"SwitchFormationFixed", [](E& e, V) { e.switchFormation("Fixed"); }, false},
        {"SwitchFormationOrbit", [](E& e, V) { e.switchFormation("Orbit"); }, false},
        {"MissileFire", [](E& e, V) { e.fireMissile(); }, false},
        {"ChaffFire", [](E& e, V) { e.fireChaff(); }, false},
        {"SafetyLock", [](E& e, V) { e.toggleSafetyLock(); }, false},
        {"WeaponGroup", [](E& e, V event) { e.toggleWeaponGroup(dataNumber(event.data)); }, false},
        {"WeaponGroup0", runWeaponGroup<0>, false},
        {"WeaponGroup1", runWeaponGroup<1>, false},
        {"WeaponGroup2", runWeaponGroup<2>, false},
        {"WeaponGroup3", runWeaponGroup<3>, false},
        {"WeaponGroup4", runWeaponGroup<4>, false},
        {"WeaponGroup5", runWeaponGroup<5>, false},
        {"WeaponGroup6", runWeaponGroup<6>, false},
        {"WeaponGroup7", runWeaponGroup<7>, false},
        {"WeaponGroup8", runWeaponGroup<8>, false},
        {"WeaponGroup9", runWeaponGroup<9>, false},
        {"NextTargetSpeed", [](E& e, V) { e.nextTargetSpeed(); }, false},
        {"PrevTargetSpeed", [](E& e, V) { e.prevTargetSpeed(); }, false},
        {"SetTargetSpeed", [](E& e, V event) { e.setTargetSpeedFromAxis(event.value, true); }, false},
        {"SpecialMode", [](E& e, V) { e.specialMode(); }, false},
        {"WarpJam", [](E& e, V) { e.activateWarpJam(); }, false},
        {"Scan", [](E& e, V) { e.toggleScan(); }, false},
        {"NextScanFreq", [](E& e, V) { e.nextScanFrequency(); }, false},
        {"PrevScanFreq", [](E& e, V) { e.prevScanFrequency(); }, false},
        {"LaunchMine", [](E& e, V) { e.launchMine(); }, false},
    };
    // States 4 to 7, with a viewed actor and no menu.
    static const SCommandOn<CClientCameraComponent> s_camera[] = {
        {"CameraCockpitMode", [](E&, C& camera) { camera.toggleView(); }},
        {"CameraExternalMode", [](E&, C& camera) { camera.cycleExternalView(); }},
        {"CameraNextMode",
         [](E&, C& camera)
         {
             // Leaves whichever kind of view is active: from the external or capital-ship mode
             // through toggleView, from the other modes through cycleExternalView.
             const bool external = camera.m_mode == TCameraMode::External || camera.m_mode == TCameraMode::Capship;
             external ? camera.toggleView() : camera.cycleExternalView();
         }},
        {"ViewReset", [](E&, C& camera) { camera.m_viewReset = true; }},
        {"CycleZoomMode",
         [](E& e, C& camera)
         {
             // Runs 0, 1, 2 and back to 0.
             camera.m_zoomMode = (camera.m_zoomMode + 1) % 3;
             e._playSound("GenericAction");
         }},
    };
    // Like the camera table, it is reached only with a viewed actor and no open menu. Without a
    // HUD there is no selector, and the names fall through to the later groups.
    static const SCommandOn<CClientTargetSelector> s_target[] = {
        {"TargetCenter", [](E&, T& selector) { selector.selectCenter(); }},
        {"TargetClosest", [](E&, T& selector) { selector.selectClosest(); }},
        {"TargetPrev", [](E&, T& selector) { selector.selectPrevious(); }},
        {"TargetNext", [](E&, T& selector) { selector.selectNext(); }},
        // Only a set selection is dropped.
        {"TargetNone", [](E&, T& selector) { selector.removeReferenceToActor(CClientTargetSelector::C_NONE); }},
    };
    // States 4 to 7; some also while a menu is open.
    static const SCommand s_play[] = {
        {"KeyboardMap", [](E& e, V) { e._toggleKeyboardMap(); }, false},
        {"SetSpawnShipType", [](E& e, V event) { e.setSpawnShipType(event.data); }, false},
        {"CycleTeam", [](E& e, V) { e.cycleTeam(); }, false},
        {"Switch_Graphics_Quality", [](E& e, V) { e._switchGraphicsQuality(); }, true},
        {"Spectator",
         [](E& e, V)
         {
             // -1 fills the actor field of a command that is about no particular actor. The state
             // does not change here; the handler just sends the request.
             e._sendCommand(g_nameTags.m_spectator, -1);
             e._playSound("MenuClick");
         },
         false},
        {"Record", [](E& e, V) { e._toggleRecording(); }, true},
        {"ControlScheme", [](E& e, V) { e.cycleControlScheme(); }, false},
        {"CapshipAutoTurn", [](E& e, V) { e.toggleCapshipAutoTurn(); }, true},
        {"Respawn", [](E& e, V) { e._respawn(); }, false},
        {"GameMenu",
         [](E& e, V)
         {
             if (CClientMenuManager* menus = e.m_client->m_menuManager.get())
             {
                 menus->toggleGameMenu();
             }
         },
         true},
    };
    // States 4 to 7; only the statistics line also with a menu open.
    static const SCommand s_debug[] = {
        {"Debug_FrameGraphs",
         [](E& e, V)
         {
             if (CHUDPipe* hud = e.m_client.get()->m_hudPipe.get())
             {
                 hud->m_debugGraphsVisible = !hud->m_debugGraphsVisible;
             }
         },
         false},
        {"Debug_DebugPipe",
         [](E& e, V)
         {
             CApplication* application = e.m_client.get()->m_application.get();
             // The application may run a different kind of pipe; the cast then gives null and the
             // key does nothing. The debug part of a standard pipe can be absent too, hence the
             // second test below.
             auto* standard = application != nullptr
                                  ? dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get())
                                  : nullptr;
             if (standard != nullptr && standard->getDebug() != nullptr)
             {
                 standard->getDebug()->m_enabled = !standard->getDebug()->m_enabled;
             }
         },
         false},
        {"Debug_ErrorCorrection",
         [](E& e, V)
         {
             // The player needs no test here, because processEvent has returned before the tables
             // are searched when the client or the player is missing.
             CClientPlayer* player = e.m_client.get()->m_player.get();
             player->m_errorCorrectionEnabled = !player->m_errorCorrectionEnabled;
         },
         false},
        {"Debug_RenderHUD",
         [](E& e, V)
         {
             if (CHUDPipe* hud = e.m_client.get()->m_hudPipe.get())
             {
                 // Cycles through levels 0 to 3. The new level also indexes the text table in the
                 // next line, so that table needs an entry for each of the four.
                 hud->m_hudLevelSetting = (hud->m_hudLevelSetting + 1) % 4;
                 e._showText(C_HUD_LEVEL_TEXTS[hud->m_hudLevelSetting]);
             }
         },
         false},
        {"Debug_FrameStats",
         [](E& e, V)
         {
             if (CHUDPipe* hud = e.m_client.get()->m_hudPipe.get())
             {
                 hud->m_debugTextVisible = !hud->m_debugTextVisible;
             }
         },
         true},
        {"Debug_Shadowing", [](E& e, V) { e._debugShadowing(); }, false},
        {"Debug_LODPower",
         [](E& e, V)
         {
             // The index moves first and is applied afterwards, since applyDebugLODPower takes its
             // value from this shared index and not from an argument.
             s_lodPowerIndex = (s_lodPowerIndex + 1) % C_LOD_POWER_COUNT;
             e.applyDebugLODPower();
         },
         false},
        {"Debug_ProjectilesSFX",
         [](E& e, V)
         {
             if (auto* weapons = dynamic_cast<CClientWeaponManager*>(e.m_client.get()->m_weaponManager.get()))
             {
                 weapons->toggleProjectileEffects();
             }
         },
         false},
        {"Debug_PhysicsHistory",
         [](E& e, V)
         {
             if (CGameDebugRenderer* renderer = e.m_client.get()->m_debugRenderer.get())
             {
                 renderer->m_enabled = !renderer->m_enabled;
             }
         },
         false},
        {"Debug_Actors",
         [](E& e, V)
         {
             if (CHUDPipe* hud = e.m_client.get()->m_hudPipe.get())
             {
                 hud->m_worldDebugVisible = !hud->m_worldDebugVisible;
             }
         },
         false},
        {"Debug_NetRange", [](E& e, V) { e._stepNetRange(); }, false},
        {"Debug_MoveTargetToSelf", [](E& e, V) { e.debugMoveTargetToSelf(); }, false},
        {"Debug_TravelToTarget", [](E& e, V) { e.debugTravelToTarget(); }, false},
    };
    // States 4, 6 and 7, no menu.
    static const SCommand s_spectate[] = {
        {"NextSpectator",
         [](E& e, V)
         {
             e._sendCommand(g_nameTags.m_nextSpectator, -1);
             e._playSound("MenuClick");
         },
         false},
        {"PrevSpectator",
         [](E& e, V)
         {
             e._sendCommand(g_nameTags.m_prevSpectator, -1);
             e._playSound("MenuClick");
         },
         false},
    };
    // Every state.
    static const SCommand s_global[] = {
        {"Music",
         [](E& e, V)
         {
             CClient* client = e.m_client.get();
             if (client->m_musicDirector != nullptr)
             {
                 client->m_musicDirector->m_enabled = !client->m_musicDirector->m_enabled;
             }
         },
         true},
        {"Exit", [](E& e, V) { e._exit(); }, true},
        {"MainMenu",
         [](E& e, V)
         {
             if (CClientMenuManager* menus = e.m_client->m_menuManager.get())
             {
                 menus->showMainMenu(!menus->m_mainMenuShown);
             }
         },
         true},
    };

    // The handlers below rely on this test: many of them use the client, and some the player,
    // without checking again. A new caller of such a handler has to give the same guarantee.
    CClient* client = m_client.get();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player == nullptr)
    {
        return false;
    }
    // An event may carry its name as text or as a tag; the text wins when both are set. The tables
    // are compared against text, so a tag is turned back into its string.
    const CString& name = event.name.isEmpty() ? event.nameTag.getString() : event.name;
    const TClientState state = client->getState();
    // Read once, so that all gates of this event see the same answer.
    const bool menuOpen = _isMenuOpen();
    // Names are distinct: a name whose gate is closed leaves the event to the later groups.
    const auto run = [&](const SCommand* command)
    {
        // A null command, from a name that is not in the table, counts as "not handled" just like
        // a command blocked by the menu. That allows the lookups to be chained with || below.
        if (command == nullptr || (menuOpen && !command->withMenu))
        {
            return false;
        }
        command->run(*this, event);
        return true;
    };
    // A name of the table runs only with its object.
    const auto runOn = [&](const auto& commands, auto* object)
    {
        // Without the object the table is not searched, so the name counts as unknown and the
        // event goes on to the next group.
        const auto* command = object != nullptr ? findCommand(commands, name) : nullptr;
        if (command == nullptr)
        {
            return false;
        }
        command->run(*this, *object);
        return true;
    };
    // The groups are tried from the narrowest gate to the widest: controlled actor, viewed actor,
    // playable state, and finally the global table. The || chains stop at the first command that
    // ran, so one event triggers at most one handler.
    if (isInPlayState(state))
    {
        if (player->m_controlledActorID != CClientPlayer::C_NONE)
        {
            // Suicide stands outside the in-game condition and so also works in the other playable
            // states, and with a menu open. The ship commands need the Ingame state and a closed
            // menu.
            if (run(findCommand(s_suicide, name)) ||
                (state == TClientState::Ingame && !menuOpen && run(findCommand(s_ship, name))))
            {
                return true;
            }
        }
        // Tests the viewed actor, not the controlled one, so camera and target keys also work
        // while watching somebody else's ship.
        if (player->m_viewedActorID != CClientPlayer::C_NONE && !menuOpen &&
            (runOn(s_camera, _camera()) || runOn(s_target, _targetSelector())))
        {
            return true;
        }
        // The spectator commands are left out in the Ingame state. The first two tables carry rows
        // that run despite an open menu, which is why menuOpen is not tested for them here.
        if (run(findCommand(s_play, name)) || run(findCommand(s_debug, name)) ||
            (state != TClientState::Ingame && !menuOpen && run(findCommand(s_spectate, name))))
        {
            return true;
        }
    }
    else if (state == TClientState::Menu && isButtonEvent(event.type) && client->m_stateManager != nullptr)
    {
        // Any released button on the main menu screen starts the connection.
        client->m_stateManager->requestState(TClientState::Connecting);
        // The event is used up here, so a button event on this screen does not reach the global
        // table, whatever its name. Without a state manager it would.
        return true;
    }
    // Reached by names that no earlier group took, in every client state. Its three rows run with
    // a menu open too.
    return run(findCommand(s_global, name));
}

bool CClientInputEvents::_isMenuOpen() const
{
    const CClient* client = m_client.get();
    return client != nullptr && client->isMenuOpen();
}

// Null stands for several cases: no client, no player, no controlled actor, no actor manager, or
// an id for which the manager has no actor. Handlers treat them alike, as "no ship".
CMyEntity* CClientInputEvents::_controlledActor() const
{
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    if (player == nullptr || player->m_controlledActorID == CClientPlayer::C_NONE || client->m_actorManager == nullptr)
    {
        return nullptr;
    }
    return client->m_actorManager->getActor(player->m_controlledActorID);
}

CClientCameraComponent* CClientInputEvents::_camera() const
{
    return CClientActorManager::cameraOf(m_client.get());
}

// The selector belongs to the HUD, so there is none without a HUD; the target commands and
// _sendToTarget both handle that null.
CClientTargetSelector* CClientInputEvents::_targetSelector() const
{
    CClient* client = m_client.get();
    return client != nullptr && client->m_hudPipe != nullptr ? client->m_hudPipe->getTargetSelector() : nullptr;
}

// Sounds are addressed by the hash of their name. Without an audio manager the call does nothing,
// so handlers can request feedback without testing for it.
void CClientInputEvents::_playSound(const char* name)
{
    CClient* client = m_client.get();
    if (client != nullptr && client->m_audioManager != nullptr)
    {
        client->m_audioManager->create2DSound(CNameTag::computeHash(name), true, true);
    }
}

// Both arguments are text ids. The second is localised and put directly behind the first:
// "UI_Power_Change" with "UI_StateOn" makes one line. Without a second id the first stands alone.
void CClientInputEvents::_showText(const char* first, const char* second)
{
    CClient* client = m_client.get();
    if (client != nullptr && client->m_hudPipe != nullptr)
    {
        _showLine(first, second != nullptr ? localizedText(client->m_application.get(), second) : CString());
    }
}

// Unlike _showText, the tail is finished text, for example from _speedText. The HUD is tested here
// as well because several handlers call this method directly.
void CClientInputEvents::_showLine(const char* id, const CString& tail)
{
    CClient* client = m_client.get();
    if (client == nullptr || client->m_hudPipe == nullptr)
    {
        return;
    }
    // Without an id the line is fixed text.
    CString text = id != nullptr ? localizedText(client->m_application.get(), id) : CString();
    // Adds no separator, so a blank between the two parts has to be part of the texts themselves.
    text += tail;
    client->m_hudPipe->getMessageArea()->addLineDefault(text);
}

// The one place where this class builds a message for the server. Without a network the command is
// dropped silently; a handler that plays a success sound afterwards plays it regardless. The
// payload comes by value so that it can be moved into the message.
void CClientInputEvents::_sendCommand(std::uint32_t command, std::int32_t actorID, CArray<char> payload)
{
    CClient* client = m_client.get();
    if (client == nullptr || client->m_network == nullptr)
    {
        return;
    }
    SClientGameEvent message;
    message.m_actorID = actorID;
    message.m_eventTag = command;
    message.m_payload = std::move(payload);
    client->m_network->sendEvent(message);
}

void CClientInputEvents::_toggleKeyboardMap()
{
    CClient* client = m_client.get();
    if (client->m_hudPipe != nullptr)
    {
        // A non-zero help screen of any number closes to 0, and 0 opens screen 1. While it is
        // open, update() ignores the fire keys, the leaderboard key and three of the four radial
        // menu keys.
        client->m_hudPipe->m_helpScreen = client->m_hudPipe->m_helpScreen == 0 ? 1 : 0;
    }
    _playSound("MenuBleep");
}

void CClientInputEvents::_switchGraphicsQuality()
{
    CClient* client = m_client.get();
    // From a software rasteriser's choice, mostly the lowest levels, the next level is Medium.
    const std::uint32_t level = client->m_graphicsChoice.m_active ? 0u : client->m_settings.m_qualityLevel;
    // Levels run 0, 1, 2, 3 and back to 0. Both this value and the dropped choice must be in place
    // before applySettings() below, which picks up the quality from the client.
    client->m_settings.m_qualityLevel = (level + 1) % 4;
    client->dropGraphicsChoice();
    // The application reads the quality back through the client's setting query.
    if (CApplication* application = client->m_application.get())
    {
        application->applySettings();
    }
    _playSound("MenuClick");
}

void CClientInputEvents::_toggleRecording()
{
    CClientNetworkManager* network = m_client.get()->m_networkManager.get();
    if (network == nullptr)
    {
        return;
    }
    // Starts from Normal and stops from Recording. In another network state the key does nothing.
    if (network->m_state == TClientNetworkState::Normal)
    {
        network->startRecording();
    }
    else if (network->m_state == TClientNetworkState::Recording)
    {
        network->stopRecording();
    }
}

// One step per key press: an observer or spectator gets to the spawn menu first, and a second
// press there asks for the game. In the Ingame state nothing happens.
void CClientInputEvents::_respawn()
{
    CClient* client = m_client.get();
    CClientStateManager* states = client->m_stateManager.get();
    const TClientState state = client->getState();
    if (state == TClientState::SpawnMenu)
    {
        states->requestState(TClientState::Ingame);
    }
    else if (state == TClientState::Observing || state == TClientState::Spectating)
    {
        states->requestState(TClientState::SpawnMenu);
    }
}

void CClientInputEvents::_exit()
{
    if (CApplication* application = m_client.get()->m_application.get())
    {
        // Just marks the application as quitting. Nothing is torn down inside the event handler,
        // so the code that called it still finds its objects.
        application->m_state = CApplication::StateQuitting;
        application->m_quit = true;
    }
}

// Ship systems

CEngineComponent* CClientInputEvents::_poweredEngine()
{
    // Gives the engine only if it is switched on. Otherwise it plays the failure sound itself, so
    // callers simply return on null; a sound of their own would be heard twice.
    CEngineComponent* engine = shipComponent<CEngineComponent>(_controlledActor());
    if (engine == nullptr || engine->m_powerState.getValue() != TPowerState::On)
    {
        _playSound("GenericFailure");
        return nullptr;
    }
    return engine;
}

// Shared by three toggles that differ in the flag and the text. The pointer to member picks the
// flag on whichever scheme is active. The flags belong to the common part that setControlScheme
// copies, so they survive a change of scheme.
void CClientInputEvents::_toggleControllerFlag(bool CClientInputController::* flag, const char* changeText)
{
    if (_poweredEngine() == nullptr)
    {
        return;
    }
    CClientInputController* controller = CClientInputSystem::activeScheme(m_client.get());
    const bool old = controller->*flag;
    controller->*flag = !old;
    // Names the new state, which is the opposite of the remembered old one: a flag that was set
    // now reads as off.
    _showText(changeText, old ? "UI_StateOff" : "UI_StateOn");
    _playSound("GenericAction");
}

void CClientInputEvents::toggleAutoAssist()
{
    _toggleControllerFlag(&CClientInputController::m_autoAssist, "UI_AutoAssist_Change");
}

void CClientInputEvents::toggleRotationAssist()
{
    _toggleControllerFlag(&CClientInputController::m_rotationAssist, "UI_RotationAssist_Change");
}

void CClientInputEvents::toggleReverseFlight()
{
    _toggleControllerFlag(&CClientInputController::m_reverseFlight, "UI_ReverseFlight_Change");
}

void CClientInputEvents::toggleCapshipAutoTurn()
{
    if (_controlledActor() == nullptr)
    {
        _playSound("GenericFailure");
        return;
    }
    // The flag exists in this one scheme, so under another scheme the key does nothing and stays
    // silent. It is not part of the common controller state either: setControlScheme builds a new
    // controller, which starts with its default.
    auto* capship = dynamic_cast<CClientCapshipController*>(CClientInputSystem::activeScheme(m_client.get()));
    if (capship == nullptr)
    {
        return;
    }
    const bool old = capship->m_autoTurn;
    capship->m_autoTurn = !old;
    _showText("UI_CapShipAutoTurnOn", old ? "UI_StateOff" : "UI_StateOn");
    _playSound("GenericAction");
}

// Does not use _poweredEngine(), because an engine that is off has to be found too. Only Off leads
// to On; from whatever else the engine is switched to Off.
void CClientInputEvents::togglePower()
{
    CMyEntity* ship = _controlledActor();
    CEngineComponent* engine = shipComponent<CEngineComponent>(ship);
    if (engine == nullptr)
    {
        _playSound("GenericFailure");
        return;
    }
    // A ship being destroyed is refused here once the client hull component exists.
    const TPowerState next =
        engine->m_powerState.getValue() == TPowerState::Off ? TPowerState::On : TPowerState::Off;
    engine->m_powerState.setValue(next);
    // Reads the state back from the engine instead of using the wanted one, so the message shows
    // what the value really holds after the change.
    _showText("UI_Power_Change", engine->m_powerState.getValue() == TPowerState::On ? "UI_StateOn" : "UI_StateOff");
}

// The lights are looked up before the engine is tested. Each refusal therefore makes one sound:
// from here for a missing component, from _poweredEngine() for an engine that is off.
void CClientInputEvents::toggleFrontLights()
{
    CFrontLightComponent* lights = shipComponent<CFrontLightComponent>(_controlledActor());
    if (lights == nullptr)
    {
        _playSound("GenericFailure");
        return;
    }
    if (_poweredEngine() != nullptr)
    {
        lights->m_frontLightState.setValue(!lights->m_frontLightState.getValue());
    }
}

// Needs no powered engine, unlike most ship switches. As with the power, the text follows the
// value read back after the change.
void CClientInputEvents::toggleSafetyLock()
{
    CHardpointComponent* hardpoints = shipComponent<CHardpointComponent>(_controlledActor());
    if (hardpoints == nullptr)
    {
        _playSound("GenericFailure");
        return;
    }
    hardpoints->m_safetyLock.setValue(!hardpoints->m_safetyLock.getValue());
    _showText(hardpoints->m_safetyLock.getValue() ? "UI_SafetyLock_On" : "UI_SafetyLock_Off");
    _playSound("MenuClick");
}

// A successful toggle gives no sound or text from here; only a ship without a scanner gets
// feedback.
void CClientInputEvents::toggleScan()
{
    CScannerComponent* scanner = shipComponent<CScannerComponent>(_controlledActor());
    if (scanner == nullptr)
    {
        _playSound("GenericFailure");
        return;
    }
    scanner->m_scan.setValue(!scanner->m_scan.getValue());
}

void CClientInputEvents::specialMode()
{
    _playSound("GenericFailure");
}

// Accepts a mode name or, with an empty or unknown name, steps to the next mode the ship can use.
// That is how the plain "SwitchOvercharge" command without data cycles.
void CClientInputEvents::switchOvercharge(const CString& mode)
{
    CMyEntity* ship = _controlledActor();
    CEngineComponent* engine = _poweredEngine();
    if (engine == nullptr)
    {
        return;
    }
    // Indexed by the numeric overcharge mode: 0 off, 1 engine, 2 weapons, 3 shields. Reordering
    // the enumeration would break this table, the numbers below and the texts.
    const bool available[4] = {true, shipComponent<CPropulsionComponent>(ship) != nullptr,
                               shipComponent<CHardpointComponent>(ship) != nullptr,
                               shipComponent<CShieldComponent>(ship) != nullptr};
    const auto current = static_cast<std::uint8_t>(engine->m_overchargeMode.getValue());
    std::uint8_t next = 0;
    if (mode == "Engine")
    {
        // Asking for a mode whose component is missing switches the overcharge off rather than
        // refusing.
        next = available[1] ? 1 : 0;
    }
    else if (mode == "Shields")
    {
        next = available[3] ? 3 : 0;
    }
    else if (mode == "Weapons")
    {
        next = 2;
    }
    else if (!(mode == "Off"))
    {
        // Takes the following mode with wrap-around, then skips unusable ones. With mode 1 active
        // on a ship that has shields but no hardpoints, 2 is skipped and 3 chosen; from 3 it goes
        // to 0.
        next = static_cast<std::uint8_t>((current + 1) % 4);
        // Ends at the latest at mode 0, whose entry is fixed to true.
        while (!available[next])
        {
            next = static_cast<std::uint8_t>((next + 1) % 4);
        }
    }
    // Asking for the active mode changes nothing and gives no feedback, which also avoids a
    // needless change of a replicated value.
    if (next == current)
    {
        return;
    }
    engine->m_overchargeMode.setValue(static_cast<TOverchargeMode>(next));
    _showText("UI_Overcharge_Change", C_OVERCHARGE_TEXTS[next]);
    _playSound("MenuClick");
}

// Control schemes

void CClientInputEvents::setControlScheme(std::uint8_t scheme)
{
    // Stored before the input system is looked up, so the choice is kept even if no controller can
    // be built now. The stored value stays "auto" when that was chosen; only the local variable
    // below is resolved to a concrete scheme.
    m_controlScheme = scheme;
    CClient* client = m_client.get();
    CClientInputSystem* input = client != nullptr ? client->m_inputSystem.get() : nullptr;
    if (input == nullptr)
    {
        return;
    }
    // The references keep the ship and its client component alive until the switch is finished.
    const CRefPtr<CMyEntity> ship(_controlledActor());
    const CRefPtr<CClientActorComponent> shipClient(shipComponent<CClientActorComponent>(ship.get()));
    // With "auto" the ship's own scheme is used. Without a ship the value is left alone and goes
    // into the switch as it is.
    std::uint8_t effective = scheme;
    if (scheme == C_SCHEME_AUTO && shipClient != nullptr)
    {
        effective = shipClient->m_controlScheme;
    }
    CRefPtr<CClientInputController> next;
    switch (effective)
    {
    case CClientInputController::C_SCHEME_DIRECT:
        next = CRefPtr<CClientInputController>::adopt(new CClientDirectController(client));
        break;
    case CClientInputController::C_SCHEME_CAPSHIP:
        next = CRefPtr<CClientInputController>::adopt(new CClientCapshipController(client));
        break;
    // Catches the target scheme as well as values without a case of their own, so a controller
    // results for every input.
    default:
        next = CRefPtr<CClientInputController>::adopt(new CClientTargetController(client));
        break;
    }
    // Target speed, assists, formation and the rest of the common part carry over.
    next->copyCommonPart(*input->getController());
    // Has to come after the copy, which reads from the controller still installed.
    input->setController(next.get());
    if (CClientCameraComponent* camera = _camera())
    {
        // Tests the same two modes as "CameraNextMode" but makes the opposite call: an external
        // view goes through cycleExternalView, the others through toggleView.
        if (camera->m_mode == TCameraMode::External || camera->m_mode == TCameraMode::Capship)
        {
            camera->cycleExternalView();
        }
        else
        {
            camera->toggleView();
        }
    }
}

void CClientInputEvents::cycleControlScheme()
{
    // The wrap-around also keeps the index inside the text table used below.
    const auto next = static_cast<std::uint8_t>((m_controlScheme + 1) % C_SCHEME_COUNT);
    setControlScheme(next);
    _showText("UI_ControlScheme_Change", C_SCHEME_TEXTS[next]);
    _playSound("GenericAction");
}

// Target speed and warp

bool CClientInputEvents::_isWarping() const
{
    // A mode other than None counts, including the warm-up. The speed commands therefore already
    // set the warp target while the drive is still charging.
    const CWarpComponent* warp = shipComponent<CWarpComponent>(_controlledActor());
    return warp != nullptr && warp->m_warpMode.getValue() != TWarpMode::None;
}

// The upper limit for a normal target speed. With the setting off, or on a ship without
// propulsion, it is 1000, far above the largest preset of 0.5, so taking the minimum with it
// changes nothing. It is not applied to warp targets.
double CClientInputEvents::_speedCap() const
{
    const CClient* client = m_client.get();
    if (client == nullptr || !client->m_settings.m_speedCap)
    {
        return C_UNCAPPED_SPEED;
    }
    CPropulsionComponent* propulsion = shipComponent<CPropulsionComponent>(_controlledActor());
    return propulsion != nullptr ? propulsion->getMaxSpeed() : C_UNCAPPED_SPEED;
}

CString CClientInputEvents::_speedText(double speed) const
{
    const CClient* client = m_client.get();
    const CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    // Also covers negative values, which read as stopped.
    if (speed < C_INPUT_EPSILON)
    {
        return localizedText(application, "UI_TargetSpeed_Stop");
    }
    if (speed < 1.0)
    {
        CString metres;
        // Speeds are in kilometres per second; below 1 they are shown in whole metres, cut off and
        // not rounded: 0.25 gives 250 and 0.0625 gives 62. From 1 upwards the number is shown as
        // it is, with the kilometre text.
        metres.format("%u", static_cast<unsigned>(speed * 1000.0));
        return substituteTextArguments(localizedText(application, "UI_TargetSpeed_Meters"), metres);
    }
    return substituteTextArguments(localizedText(application, "UI_TargetSpeed_Km"), CString(static_cast<float>(speed)));
}

// Sets one of the ten presets in the table that fits the flight mode. Only the target of that mode
// changes, so the normal target is still there after a warp.
void CClientInputEvents::setTargetSpeedPreset(std::uint32_t index)
{
    if (_poweredEngine() == nullptr)
    {
        return;
    }
    // Holds the index at 9, the last row of both tables, whatever number the caller passes.
    index = std::min(index, CClientInputController::C_SPEED_STEP_COUNT - 1);
    CClientInputController* controller = CClientInputSystem::activeScheme(m_client.get());
    if (_isWarping())
    {
        const double speed = CClientInputController::C_WARP_SPEED_STEPS[index];
        controller->m_targetWarpSpeed = speed;
        _showLine("UI_TargetWarpSpeed", _speedText(speed));
    }
    else
    {
        // On a ship with a maximum of 0.3 and the cap switched on, preset 9 gives 0.3 and not 0.5.
        // The message below shows the capped speed.
        const double speed = std::min(_speedCap(), CClientInputController::C_SPEED_STEPS[index]);
        controller->m_targetSpeed = speed;
        _showLine("UI_TargetSpeed", _speedText(speed));
    }
    _playSound("GenericAction");
}

void CClientInputEvents::nextTargetSpeed()
{
    _stepTargetSpeed(true);
}

void CClientInputEvents::prevTargetSpeed()
{
    _stepTargetSpeed(false);
}

// Goes to the nearest preset above or below the current target, which need not be a preset itself
// since the throttle axis can set values in between. From 0.22 a step up gives 0.25 and a step
// down 0.2.
void CClientInputEvents::_stepTargetSpeed(bool up)
{
    if (_poweredEngine() == nullptr)
    {
        return;
    }
    CClientInputController* controller = CClientInputSystem::activeScheme(m_client.get());
    const bool warping = _isWarping();
    const double* row = warping ? CClientInputController::C_WARP_SPEED_STEPS : CClientInputController::C_SPEED_STEPS;
    const double current = warping ? controller->m_targetWarpSpeed : controller->m_targetSpeed;
    double speed = current;
    for (std::uint32_t i = 0; i < CClientInputController::C_SPEED_STEP_COUNT; ++i)
    {
        // Walks the table upwards for a step up and from its end for a step down, so the first row
        // that passes the test is also the nearest one.
        const double preset = row[up ? i : CClientInputController::C_SPEED_STEP_COUNT - 1 - i];
        // Strictly beyond the current value, otherwise a target that sits on a preset would find
        // itself and not move. At the end of the table no row passes and the speed stays.
        if (up ? preset > current : preset < current)
        {
            speed = preset;
            break;
        }
    }
    if (warping)
    {
        controller->m_targetWarpSpeed = speed;
    }
    else
    {
        // With a cap of 0.28, a step up from 0.25 finds 0.3 and stores 0.28. Further steps up give
        // 0.28 again, and a step down returns to 0.25.
        speed = std::min(speed, _speedCap());
        controller->m_targetSpeed = speed;
    }
    // The normal flight's text also in warp.
    _showLine("UI_TargetSpeed", _speedText(speed));
    _playSound("GenericAction");
}

// Serves the "SetTargetSpeed" event and the per-frame polling in update(). Without a ship it
// returns silently in both cases.
void CClientInputEvents::setTargetSpeedFromAxis(float value, bool failSound)
{
    CMyEntity* ship = _controlledActor();
    if (ship == nullptr)
    {
        return;
    }
    const CEngineComponent* engine = shipComponent<CEngineComponent>(ship);
    if (engine == nullptr || engine->m_powerState.getValue() != TPowerState::On)
    {
        // update() passes false, since a bound throttle on a ship without power would otherwise
        // play the failure sound in every frame.
        if (failSound)
        {
            _playSound("GenericFailure");
        }
        return;
    }
    // A piecewise-linear throttle through the ten presets at 0, 1/9, ... 1; a value that is not a number is 0.
    const float c = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
    // The factor just below 9 keeps i at 8 or less even for c = 1, so that row[i + 1] stays inside
    // the ten entries.
    const auto i = static_cast<std::uint32_t>(c * 8.99f);
    // The position within the interval. For c = 0.5, i is 4 and t is 0.5, which in normal flight
    // gives 0.2 + 0.05 * 0.5 = 0.225. For c = 1, i is 8 and t is 1, the last preset. Because of
    // the factor 8.99, t can pass 1 by less than 0.01 just before i changes.
    const double t = (static_cast<double>(c) - static_cast<double>(i) / 9.0) * 9.0;
    const bool warping = _isWarping();
    const double* row = warping ? CClientInputController::C_WARP_SPEED_STEPS : CClientInputController::C_SPEED_STEPS;
    const double speed = row[i] + (row[i + 1] - row[i]) * t;
    CClientInputController* controller = CClientInputSystem::activeScheme(m_client.get());
    if (warping)
    {
        controller->m_targetWarpSpeed = speed;
    }
    else
    {
        // No text or sound follows, because this can run in every frame.
        controller->m_targetSpeed = std::min(_speedCap(), speed);
    }
}

// Switches the warp mode from None to Warmup and from another mode back to None. Both directions
// need the engine switched on. The conditions are checked only on the way in.
void CClientInputEvents::toggleWarp()
{
    CMyEntity* ship = _controlledActor();
    CWarpComponent* warp = shipComponent<CWarpComponent>(ship);
    const CEngineComponent* engine = shipComponent<CEngineComponent>(ship);
    if (warp == nullptr || engine == nullptr || engine->m_powerState.getValue() != TPowerState::On)
    {
        _playSound("GenericFailure");
        return;
    }
    // The warm-up counts as well, so a second press cancels a warp that is still charging.
    if (warp->m_warpMode.getValue() != TWarpMode::None)
    {
        _showText("UI_Warp_Exit");
        warp->m_warpMode.setValue(TWarpMode::None);
        return;
    }
    const TWarpRefusal reason = warp->checkWarpConditions();
    if (reason == TWarpRefusal::None)
    {
        // The warp component and its client side play the warp's effects.
        _showText("UI_Warp_Launch");
        // Only the first stage is set here; nothing in this handler moves the mode beyond the
        // warm-up.
        warp->m_warpMode.setValue(TWarpMode::Warmup);
        return;
    }
    _playSound("WarpFailure");
    CClient* client = m_client.get();
    if (!m_warpRefusalTextsRead)
    {
        // The texts are looked up at the first refusal and kept for the later ones, which skip
        // this block through the flag.
        for (std::uint32_t i = 0; i < C_WARP_REFUSAL_COUNT; ++i)
        {
            m_warpRefusalTexts[i] = localizedText(client->m_application.get(), C_WARP_REFUSAL_TEXTS[i]);
        }
        m_warpRefusalTextsRead = true;
    }
    if (client->m_hudPipe == nullptr)
    {
        return;
    }
    // The minimum warp speed in metres per second.
    CString number;
    // The factor is slightly above 1000, so a product that would land just below a whole number is
    // lifted over it before the fraction is cut off. 0.25 becomes about 250.0002 and shows as 250.
    number.format("%d", truncatedInt(warp->m_minWarpSpeed * static_cast<double>(1000.001f)));
    // A reason past the end of the table gets the last text instead of reading outside the array.
    const std::uint32_t index = std::min(static_cast<std::uint32_t>(reason), C_WARP_REFUSAL_COUNT - 1);
    client->m_hudPipe->getMessageArea()->addLine(substituteTextArguments(m_warpRefusalTexts[index], number),
                                                 client->m_hudPipe->m_enemyColor, 0.0f);
}

// Combat, squad and server commands

void CClientInputEvents::_sendIf(bool allowed, std::uint32_t command)
{
    // The condition is the client's own view and gives immediate feedback without asking the
    // server. An accepted command plays nothing here; only the message goes out.
    if (!allowed)
    {
        _playSound("GenericFailure");
        return;
    }
    _sendCommand(command, -1);
}

// Makes no test of its own; processEvent admits the command only while an actor id is controlled.
void CClientInputEvents::suicide()
{
    _sendCommand(g_nameTags.m_death, -1);
}

// Sends the event's data as the payload. Without a ship or without data there is nothing to say,
// and the failure sound plays.
void CClientInputEvents::sendVoiceSquad(const CString& data)
{
    if (_controlledActor() == nullptr || data.isEmpty())
    {
        _playSound("GenericFailure");
        return;
    }
    CMemoryStream payload(1024);
    payload.writeString(data);
    _sendCommand(g_nameTags.m_voiceSquad, -1, payload.copyData());
}

void CClientInputEvents::fireMissile()
{
    CHardpointComponent* hardpoints = shipComponent<CHardpointComponent>(_controlledActor());
    // The null test must stay first, as the two counts are read through the pointer. Both a
    // missile that is ready and ammunition of the selected kind are needed.
    _sendIf(hardpoints != nullptr && hardpoints->getReadyMissileCount() != 0 &&
                hardpoints->getSelectedMissileAmmo() != 0,
            g_nameTags.m_fireMissile);
}

void CClientInputEvents::fireChaff()
{
    CHardpointComponent* hardpoints = shipComponent<CHardpointComponent>(_controlledActor());
    _sendIf(hardpoints != nullptr && hardpoints->getAmmoCount(TAmmoType::Chaff) != 0, g_nameTags.m_fireChaff);
}

void CClientInputEvents::launchMine()
{
    CMyEntity* ship = _controlledActor();
    CShipComponent* shipComp = shipComponent<CShipComponent>(ship);
    // The conditions are tested in the order equipment, cool-down, ammunition. Only the cool-down
    // explains itself with a text; the other two refusals just play the failure sound.
    if (shipComp == nullptr || !shipComp->hasEquipment(CNameTag("MineLauncher")))
    {
        _playSound("GenericFailure");
        return;
    }
    // The small threshold lets a tiny remainder of the timer count as run out.
    if (shipComp->m_mineCooldown > C_INPUT_EPSILON)
    {
        _showText("UI_MineLaunch_Failure_Cooldown");
        _playSound("GenericFailure");
        return;
    }
    CHardpointComponent* hardpoints = shipComponent<CHardpointComponent>(ship);
    _sendIf(hardpoints != nullptr && hardpoints->getAmmoCount(TAmmoType::ProximityMine) != 0,
            g_nameTags.m_mineLauncher);
}

void CClientInputEvents::activateWarpJam()
{
    const CWarpJamComponent* jammer = shipComponent<CWarpJamComponent>(_controlledActor());
    // Without the component the first half is false, which guards the timer and ends in the
    // failure sound. A timer below the threshold means the jammer is ready.
    _sendIf(jammer != nullptr && jammer->m_jamTimer < C_INPUT_EPSILON, g_nameTags.m_warpJam);
}

void CClientInputEvents::setSpawnShipType(const CString& className)
{
    CClient* client = m_client.get();
    // A missing client or actor manager gives the same "no id" as an unknown class name, so the
    // single test below covers all three, and the client can be used without a test after it.
    const std::uint32_t classID = client != nullptr && client->m_actorManager != nullptr
                                      ? client->m_actorManager->findActorClass(className)
                                      : CGameActorManager::C_NO_ID;
    if (classID == CGameActorManager::C_NO_ID)
    {
        _playSound("GenericFailure");
        return;
    }
    // For this command the actor field of the message carries the class id.
    _sendCommand(g_nameTags.m_setSpawnShipType, static_cast<std::int32_t>(classID));
    if (client->m_player != nullptr)
    {
        // The local copy is set at once, without waiting for an answer to the command.
        client->m_player->m_shipClassID = static_cast<std::int32_t>(classID);
    }
    _playSound("MenuClick");
}

void CClientInputEvents::cycleTeam()
{
    _sendCommand(g_nameTags.m_cycleTeam, -1);
    _playSound("MenuClick");
}

// Passes the number on without a range check. "WeaponGroup" with empty data means group 0, see
// dataNumber.
void CClientInputEvents::toggleWeaponGroup(std::uint32_t group)
{
    CHardpointComponent* hardpoints = shipComponent<CHardpointComponent>(_controlledActor());
    if (hardpoints == nullptr)
    {
        _playSound("GenericFailure");
        return;
    }
    hardpoints->toggleGroup(group);
    _playSound("MenuClick");
}

// A known name selects that formation; an empty or unknown one steps to the next that the scheme
// accepts. The work of switching is done by setFormationMode of the active scheme, whose refusal
// ends in the failure sound.
void CClientInputEvents::switchFormation(const CString& name)
{
    if (_poweredEngine() == nullptr)
    {
        return;
    }
    CClientInputController* controller = CClientInputSystem::activeScheme(m_client.get());
    std::uint32_t formation = 0;
    // The position in the name table is the formation's number, so the names must keep the order
    // of TFormation. Without a match the loop ends at the count, which serves as the sign to
    // cycle.
    while (formation < C_FORMATION_COUNT && !(name == C_FORMATION_NAMES[formation]))
    {
        ++formation;
    }
    if (formation < C_FORMATION_COUNT)
    {
        // The formation already flown is left untouched, with no feedback. Calling
        // setFormationMode again would take its offset anew.
        if (formation == controller->m_formationMode)
        {
            return;
        }
        if (!controller->setFormationMode(static_cast<std::uint8_t>(formation)))
        {
            _playSound("GenericFailure");
            return;
        }
    }
    else
    {
        // The next formation the scheme takes; a scheme that took none would be refused after a full turn.
        formation = (controller->m_formationMode + 1u) % C_FORMATION_COUNT;
        // Counts the first attempt too. With five formations and mode 2 active, the order is 3, 4,
        // 0, 1, 2; the fifth refusal gives up.
        std::uint32_t tries = 1;
        while (!controller->setFormationMode(static_cast<std::uint8_t>(formation)))
        {
            if (++tries > C_FORMATION_COUNT)
            {
                _playSound("GenericFailure");
                return;
            }
            formation = (formation + 1) % C_FORMATION_COUNT;
        }
    }
    _showText("UI_Formation_Change", C_FORMATION_TEXTS[formation]);
    _playSound("MenuClick");
}

void CClientInputEvents::nextScanFrequency()
{
    _stepScanFrequency(true);
}

void CClientInputEvents::prevScanFrequency()
{
    _stepScanFrequency(false);
}

// Searches for the echo whose value lies nearest to the current one in the wanted direction. The
// echoes need not be sorted, since the whole list is scanned.
void CClientInputEvents::_stepScanFrequency(bool up)
{
    CScannerComponent* scanner = shipComponent<CScannerComponent>(_controlledActor());
    if (scanner == nullptr)
    {
        _playSound("GenericFailure");
        return;
    }
    // From the selected echo's frequency, or from the end of the band the step leaves.
    const std::int32_t selected = scanner->m_trackedEcho != -1 ? scanner->findScanEcho(scanner->m_trackedEcho) : -1;
    // A tracked echo that has left the list counts as no selection. The search then starts at 0
    // going up or at 1 going down, so it finds the outermost echo on that side.
    const float current =
        selected != -1 ? scanner->m_echoes[static_cast<std::uint64_t>(selected)].m_value : (up ? 0.0f : 1.0f);
    std::int32_t best = -1;
    float gap = 100.0f;
    // Echoes closer than 0.01 to each other keep the earlier one.
    for (std::uint64_t i = 0; i < scanner->m_echoes.getSize(); ++i)
    {
        const SScanEcho& echo = scanner->m_echoes[i];
        const float distance = std::fabs(echo.m_value - current);
        // A later echo must be nearer by more than 0.01 to replace the best one. Going up from 0
        // with echoes at 0.305 and then 0.3, the first one stays. The initial gap of 100 lets the
        // first candidate through.
        if ((up ? echo.m_value > current : echo.m_value < current) && gap - 0.01f > distance)
        {
            best = echo.m_actorID;
            gap = distance;
        }
    }
    // Past the last echo nothing was found and -1 clears the selection, so the next step in the
    // same direction starts over from the other end of the band.
    scanner->m_trackedEcho = best;
}

// The frame's held input

void CClientInputEvents::update(float dt)
{
    // The tags are static so that they are built once and not in every frame.
    static const CNameTag systemsMenu("SystemsMenu");
    static const CNameTag weaponsMenu("WeaponsMenu");
    static const CNameTag commsMenu("CommsMenu");
    static const CNameTag debugMenu("Debug");
    static const CNameTag primaryFire("PrimaryFire");
    static const CNameTag secondaryFire("SecondaryFire");
    static const CNameTag leaderboard("Leaderboard");
    static const CNameTag setTargetSpeed("SetTargetSpeed");
    CClient* client = m_client.get();
    // Without a client the state is set to Menu, which is not playable, so the test below returns
    // before the client is used.
    const TClientState state = client != nullptr ? client->getState() : TClientState::Menu;
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    const CInputMapper* mapper = application != nullptr ? application->m_inputMapper.get() : nullptr;
    if (!isInPlayState(state) || mapper == nullptr)
    {
        return;
    }
    CHUDPipe* hud = client->m_hudPipe.get();
    const bool map = hud != nullptr && hud->m_helpScreen != 0;
    const bool menuOpen = _isMenuOpen();
    const bool inGame = state == TClientState::Ingame && !menuOpen;
    // True while the key is down, as opposed to the one-off events in processEvent. A name that
    // has no event in the mapper counts as not held.
    const auto held = [mapper](const CNameTag& name)
    {
        const std::uint32_t index = mapper->findEvent(name);
        return index != CInputMapper::NotFound && mapper->getEvent(index).pressed;
    };
    const bool systems = held(systemsMenu) && !map && inGame;
    const bool weapons = held(weaponsMenu) && !map && inGame;
    const bool comms = held(commsMenu) && !map && inGame;
    // Left out of the in-game condition on purpose of the gate: the debug menu also opens while
    // spectating, and with the help screen up. Only an open menu blocks it.
    const bool debug = held(debugMenu) && !menuOpen;
    bool primary = held(primaryFire) && !map && inGame;
    bool secondary = held(secondaryFire) && !map && inGame;
    // Not tied to a closed menu or to the Ingame state, so the leaderboard can be shown over a
    // menu and while observing.
    const bool board = held(leaderboard) && !map;

    const std::uint32_t throttle = mapper->findEvent(setTargetSpeed);
    // Polled only if at least one key is bound in either of the two slots. An unbound axis would
    // otherwise overwrite the target speed in every frame and undo the presets and steps.
    if (throttle != CInputMapper::NotFound &&
        (!mapper->getEventKeys(throttle, 0).isEmpty() || !mapper->getEventKeys(throttle, 1).isEmpty()) && inGame)
    {
        setTargetSpeedFromAxis(mapper->getEventValue(setTargetSpeed), false);
    }
    if (CClientInputController* scheme = CClientInputSystem::activeScheme(client))
    {
        scheme->onViewInput(dt);
    }

    // The radial menu shows exactly while its key is held, the first key in this order winning; closing it
    // fires the slice under the cursor in this frame.
    CRadialMenu* radial = hud != nullptr ? hud->getRadialMenu() : nullptr;
    if (radial != nullptr)
    {
        if (systems || weapons || comms || debug)
        {
            // Called in every frame while a key is held, not just on the first, and the type
            // follows the key: holding a second one with higher rank changes the menu.
            radial->open(systems   ? TRadialMenuType::Systems
                         : weapons ? TRadialMenuType::Weapons
                         : comms   ? TRadialMenuType::Comms
                                   : TRadialMenuType::Debug);
        }
        else if (radial->isOpen())
        {
            radial->close();
        }
    }
    // Read after the opening and closing above, so the triggers are already live again in the
    // frame in which the menu closes.
    const bool radialMenuOpen = radial != nullptr && radial->isOpen();

    if (CClientLeaderboard* scores = hud != nullptr ? hud->getLeaderboard() : nullptr)
    {
        // Refreshed just before it appears, so it opens with current contents; while it stays
        // visible, this code does not refresh it again.
        if (!scores->m_visible && board)
        {
            scores->refresh();
        }
        // Differs on opening and on closing, so the sound plays at both.
        if (scores->m_visible != board)
        {
            _playSound("MenuBleep");
        }
        scores->m_visible = board;
    }

    CMyEntity* ship = _controlledActor();
    // What follows needs a ship. The return also upholds the condition that updateTurboBoost()
    // asserts, a valid controlled actor id.
    if (ship == nullptr)
    {
        return;
    }
    CHardpointComponent* hardpoints = shipComponent<CHardpointComponent>(ship);
    // While the radial menu is open both fire states are left as they are.
    if (!radialMenuOpen && hardpoints != nullptr)
    {
        // A blocked weapon counts as a released trigger: the states below go to false even if the
        // key stays down, and come back by themselves once the block ends.
        if (hardpoints->getFireBlockReason() != 0)
        {
            primary = false;
            secondary = false;
        }
        // Only changes: a held trigger is one replicated change, not one a frame.
        if (hardpoints->m_primaryFireState.getValue() != primary)
        {
            hardpoints->m_primaryFireState.setValue(primary);
        }
        if (hardpoints->m_secondaryFireState.getValue() != secondary)
        {
            hardpoints->m_secondaryFireState.setValue(secondary);
        }
    }
    updateTurboBoost();
}

// Compares the wish to boost with the current boost and changes the replicated flag only on a
// transition. Must be called with a controlled actor, which update() makes sure of.
void CClientInputEvents::updateTurboBoost()
{
    static const CNameTag turboKey("Turbo");
    CClient* client = m_client.get();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    const std::uint32_t actorID = player != nullptr ? player->m_controlledActorID : CClientPlayer::C_NONE;
    ORVANE_ASSERT_TEXT(actorID != CClientPlayer::C_NONE, "actorID != -1");
    CMyEntity* ship = _controlledActor();
    CTurboBoostComponent* turbo = shipComponent<CTurboBoostComponent>(ship);
    if (turbo == nullptr)
    {
        return;
    }
    // The client can be used here without a test: a turbo component was found, and that needs a
    // ship, which _controlledActor() finds only through a client.
    const CInputMapper* mapper =
        client->m_application.get() != nullptr ? client->m_application.get()->m_inputMapper.get() : nullptr;
    const std::uint32_t index = mapper != nullptr ? mapper->findEvent(turboKey) : CInputMapper::NotFound;
    const bool turboHeld = index != CInputMapper::NotFound && mapper->getEvent(index).pressed;
    const CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    // A brake request of the scheme boosts just like the key. Leaving the Ingame state or opening
    // a menu withdraws the wish and so ends a running boost below.
    const bool want = (turboHeld || (scheme != nullptr && scheme->m_brakeRequest)) &&
                      client->getState() == TClientState::Ingame && !_isMenuOpen();
    // A running boost is ended here only when it is no longer wanted. Power, energy and cool-down
    // are tested just for the start.
    if (turbo->m_boostMode.getValue())
    {
        if (!want)
        {
            turbo->m_boostMode.setValue(false);
        }
        return;
    }
    if (!want)
    {
        return;
    }
    // A refused boost is silent and asked again next frame while the key stays down.
    const CEngineComponent* engine = shipComponent<CEngineComponent>(ship);
    // Starting takes at least a quarter of the maximum energy: with 100 points, 24 are refused and
    // 25 are enough. A ship without an engine component skips the test.
    if (engine != nullptr && (engine->m_powerState.getValue() != TPowerState::On ||
                              0.25f * engine->m_maxEnergyPoints.getValue() > engine->m_energyPoints.getCachedValue()))
    {
        return;
    }
    // No boost starts in warp, including its warm-up, nor before the cool-down has run out.
    const CWarpComponent* warp = shipComponent<CWarpComponent>(ship);
    if ((warp != nullptr && warp->m_warpMode.getValue() != TWarpMode::None) ||
        static_cast<double>(turbo->m_boostCooldown) > C_INPUT_EPSILON)
    {
        return;
    }
    turbo->m_boostMode.setValue(true);
}

// Debug switches

std::uint32_t CClientInputEvents::debugLODPowerIndex()
{
    return s_lodPowerIndex;
}

std::uint32_t CClientInputEvents::netRangeIndex()
{
    return s_netRangeIndex;
}

// Writes the selected value into the objects of the actors present now. An actor created later is
// not touched until the method runs again.
void CClientInputEvents::applyDebugLODPower()
{
    const float power = C_LOD_POWERS[s_lodPowerIndex];
    CClient* client = m_client.get();
    if (client->m_actorManager != nullptr)
    {
        const CPool<CRefPtr<CMyEntity>>& actors = client->m_actorManager->m_actors;
        for (std::uint64_t i = 0; i < actors.getSize(); ++i)
        {
            const CRefPtr<CMyEntity> actor = actors[i];
            const CNodeComponent* nodeComp = shipComponent<CNodeComponent>(actor.get());
            // An actor may have no node component, or a node of another type; the cast then gives
            // null and the actor is skipped.
            if (auto* object = nodeComp != nullptr ? dynamic_cast<CObject*>(nodeComp->m_node.get()) : nullptr)
            {
                object->m_lodPower = power;
            }
        }
    }
    _showLine(nullptr, CString("DEBUG: changed LOD Power to: ") + CString(power));
}

void CClientInputEvents::_stepNetRange()
{
    // Steps through the scale table with wrap-around. The new scale goes to the client's own
    // network object and to the server, so that both work with the same range.
    s_netRangeIndex = (s_netRangeIndex + 1) % C_NET_RANGE_COUNT;
    const float scale = C_NET_RANGE_SCALES[s_netRangeIndex];
    CClient* client = m_client.get();
    if (client->m_network != nullptr)
    {
        client->m_network->m_netRangeScale = scale;
    }
    // The server reads the scale as a little-endian 32-bit float.
    std::uint32_t bits = 0;
    // Copies the raw bits of the float; reading it through an integer pointer would break the
    // language's aliasing rules.
    std::memcpy(&bits, &scale, sizeof(bits));
    CArray<char> payload;
    for (std::uint32_t i = 0; i < 4; ++i)
    {
        // Shifting takes the lowest byte first whatever the byte order of this machine. A scale of
        // 1.0 has the bits 0x3F800000 and is sent as 00, 00, 80, 3F.
        payload.add(static_cast<char>((bits >> (8 * i)) & 0xFFu));
    }
    _sendCommand(CNameTag::computeHash("NetRangeScale"), -1, std::move(payload));
    _showLine(nullptr, CString("DEBUG: network range scale set to: ") + CString(scale));
}

void CClientInputEvents::_debugShadowing()
{
    CClient* client = m_client.get();
    CApplication* application = client->m_application.get();
    if (application == nullptr)
    {
        return;
    }
    // Counts on from the quality the application holds, not from the stored setting, and wraps
    // after 3. The setting has to be written before applySettings() runs.
    client->m_settings.m_shadowQuality = (application->m_shadowQuality + 1) % 4;
    application->applySettings();
    // Comes last, so that the scene is updated after the new settings were applied.
    if (client->m_sceneComponent != nullptr)
    {
        client->m_sceneComponent->updateShadowSettings();
    }
}

void CClientInputEvents::debugMoveTargetToSelf()
{
    _sendToTarget(g_nameTags.m_moveActorToSelf);
}

void CClientInputEvents::debugTravelToTarget()
{
    _sendToTarget(g_nameTags.m_travelToTarget);
}

// Sends the command with the selected target in the actor field. Used by the two debug commands
// that need a target.
void CClientInputEvents::_sendToTarget(std::uint32_t command)
{
    const CClientTargetSelector* selector = _targetSelector();
    const std::int32_t target = selector != nullptr ? selector->getTargetActorID() : -1;
    // Must be refused here, because -1 is also what commands without an actor send; the message
    // would go out without naming a target.
    if (target == -1)
    {
        _playSound("GenericFailure");
        return;
    }
    _sendCommand(command, target);
    _playSound("MenuClick");
}
