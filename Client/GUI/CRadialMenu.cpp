/*
 * Builds, draws and resolves a ring-shaped HUD menu whose slices stand for ship systems, weapons,
 * voice commands or debug switches. Opening a type centres the cursor and fills a fixed set of
 * slice and group slots from the current ship and client state; closing turns the slice under the
 * cursor into an input event for the client and puts the cursor back. Drawing and closing share
 * the same polar cursor position and the same angle test, so what lights up and what gets chosen
 * follow one geometry, each with its own minimum radius. A slice's marked, enabled and alert
 * states are a snapshot taken by the rebuild, so a change in the game shows only after another
 * one.
 */
#include "Client/GUI/CRadialMenu.h"

#include "Client/Audio/CClientAudioManager.h"
#include "Client/Audio/CClientMusicDirector.h"
#include "Client/CClient.h"
#include "Client/Game/CClientWeaponManager.h"
#include "Client/GUI/CClientUIManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Input/CClientCursor.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CFrontLightComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CShieldComponent.h"
#include "Common/Actors/CShipComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "Common/Actors/CWarpJamComponent.h"
#include "Common/Entities/CMyEntity.h"
#include "Common/Game/CGameDebugRenderer.h"
#include "Common/Game/CGameWeapon.h"
#include "IEngine/CApplication.h"
#include "IGUI/Text/CGUIFont.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Types/CNameTag.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // A full turn in radians; the angles here run from 0 to this value, starting at the positive x
    // axis.
    constexpr float C_RADIAL_TWO_PI = 6.2831853f;
    // 2^-23: a countdown this small has run out.
    constexpr float C_RADIAL_TINY = 1.1920929e-7f;
    constexpr std::uint32_t C_RADIAL_FONT = 24;
    // Fire groups shown: slices 5 to 12, the safety lock keeps 13.
    constexpr std::uint32_t C_SHOWN_FIRE_GROUPS = 8;

    // Accepts a null entity, so builders can ask for a component without checking the actor first.
    // They must test the result, since a null pointer is how a missing component shows up.
    template <class T>
    T* radialComponent(CMyEntity* entity)
    {
        return entity != nullptr ? *entity->getComponent<T>() : nullptr;
    }

    // A group of -1 means the slice belongs to no group and gets no arc. The event name and data
    // are what close sends when the slice is chosen; a slice that is not enabled can be seen but
    // sends nothing.
    SRadialSlice radialSlice(CString label, const char* event, const char* data, bool marked, std::int32_t group,
                             bool enabled, bool alert)
    {
        SRadialSlice slice;
        slice.m_label = std::move(label);
        slice.m_event = CString(event);
        slice.m_data = CString(data);
        slice.m_marked = marked;
        slice.m_group = group;
        slice.m_enabled = enabled;
        slice.m_alert = alert;
        return slice;
    }

    SColorF radialScaled(const SColorF& color, float k)
    {
        return CHUDPipe::scaleColor(color, k);
    }
} // namespace

CRadialMenu::CRadialMenu(CHUDPipe* hud) : m_hud(hud)
{
}

CRadialMenu::~CRadialMenu()
{
    m_slices.clear();
    m_groups.clear();
    m_hud.reset();
}

CString CRadialMenu::_localized(const char* id) const
{
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    return localizedText(client != nullptr ? client->m_application.get() : nullptr, id);
}

// Asking for the type already open changes nothing. Otherwise a repeated request would restart the
// opening animation and overwrite the saved cursor offset with the one used inside the menu.
void CRadialMenu::open(TRadialMenuType type)
{
    if (type == m_type)
    {
        return;
    }
    m_openTime = 0.0f;
    m_type = type;
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    CClientInputSystem* input = client != nullptr ? client->m_inputSystem.get() : nullptr;
    if (CClientCursor* cursor = input != nullptr ? input->getCursor() : nullptr)
    {
        // The offset must be saved before it is zeroed, because close writes this value back.
        m_savedCursor = cursor->m_offset;
        cursor->m_offset = SVec2DF(0.0f, 0.0f);
    }
    rebuild();
}

// Starts from default slices each time, so nothing of a previous menu type survives. Both arrays
// get their full slot count whatever the type, which lets the builders set slots in any order and
// leave gaps for equipment the ship lacks.
void CRadialMenu::rebuild()
{
    m_slices.clear();
    m_groups.clear();
    m_slices.resize(C_SLICE_SLOTS, SRadialSlice());
    m_groups.resize(C_GROUP_SLOTS, SRadialGroup());
    CHUDPipe* hud = m_hud.get();
    if (hud == nullptr)
    {
        return;
    }
    CClient* client = hud->getClient();
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    CRefPtr<CMyEntity> actor;
    // Without a viewed actor the player actor is not even asked for, and the null check below ends
    // the rebuild.
    if (player != nullptr && player->m_viewedActorID != CClientPlayer::C_NONE)
    {
        actor = hud->getPlayerActor();
    }
    // The debug menu is the one type that works without a ship. The voice commands need one too,
    // although their builder takes no actor.
    if (actor == nullptr && m_type != TRadialMenuType::Debug)
    {
        return;
    }
    switch (m_type)
    {
    case TRadialMenuType::Systems:
        _buildSystems(actor.get());
        break;
    case TRadialMenuType::Weapons:
        _buildWeapons(actor.get());
        break;
    case TRadialMenuType::Comms:
        _buildComms();
        break;
    case TRadialMenuType::Debug:
        _buildDebug();
        break;
    case TRadialMenuType::None:
        break;
    }
}

// Each function has a fixed slot, so a ship without some component leaves a gap instead of
// shifting its neighbours: 0 to 3 overcharge, 4 to 7 flight controls, 8 the light, 9 and 10
// equipment, 11 power. Slices of one group must stay next to each other, since draw makes one arc
// per unbroken run.
void CRadialMenu::_buildSystems(CMyEntity* actor)
{
    m_sliceCount = 12;
    m_groups.set(0, SRadialGroup{_localized("UI_Group_Overcharge")});
    m_groups.set(1, SRadialGroup{_localized("UI_Group_Controls")});
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    CEngineComponent* engine = radialComponent<CEngineComponent>(actor);
    const CActorComponent* actorComp = radialComponent<CActorComponent>(actor);
    // The bits only choose which slices use the alert colour. Without an actor component they are
    // all zero and raise no alert.
    const auto status = actorComp != nullptr ? static_cast<std::uint32_t>(actorComp->m_actorStatus.getValue()) : 0u;
    const auto bit = [status](std::uint32_t n) { return ((status >> n) & 1u) != 0; };
    const bool powered = engine != nullptr && engine->m_powerState.getValue() == TPowerState::On;
    // The value -1 equals none of the modes 0 to 3 compared below, so no overcharge slice would be
    // marked.
    const auto overcharge =
        engine != nullptr ? static_cast<std::int32_t>(engine->m_overchargeMode.getValue()) : -1;

    if (engine != nullptr)
    {
        // Engine and shield overcharge also need the component they boost; the weapons and off
        // slices need just the engine component.
        if (radialComponent<CPropulsionComponent>(actor) != nullptr)
        {
            m_slices.set(0, radialSlice(_localized("UI_Overcharge_Engine"), "SwitchOvercharge", "Engine",
                                        overcharge == 1, 0, powered, false));
        }
        if (radialComponent<CShieldComponent>(actor) != nullptr)
        {
            m_slices.set(1, radialSlice(_localized("UI_Overcharge_Shields"), "SwitchOvercharge", "Shields",
                                        overcharge == 3, 0, powered, bit(5)));
        }
        m_slices.set(2, radialSlice(_localized("UI_Overcharge_Weapons"), "SwitchOvercharge", "Weapons",
                                    overcharge == 2, 0, powered, false));
        m_slices.set(3, radialSlice(_localized("UI_Overcharge_Off"), "SwitchOvercharge", "Off", overcharge == 0, 0,
                                    powered, false));
    }
    if (const CClientInputController* scheme = CClientInputSystem::activeScheme(client))
    {
        m_slices.set(4, radialSlice(_localized("UI_Controls_AntiGravity"), "", "", true, 1, powered, bit(4)));
        m_slices.set(6, radialSlice(_localized("UI_Controls_Reverse"), "ReverseFlight", "", scheme->m_reverseFlight,
                                    1, powered, false));
        m_slices.set(7, radialSlice(_localized("UI_Controls_AutoAssist"), "AutoAssist", "", scheme->m_autoAssist, 1,
                                    powered, bit(0)));
    }
    if (const CWarpComponent* warp = radialComponent<CWarpComponent>(actor))
    {
        m_slices.set(5, radialSlice(_localized("UI_Warp"), "Warp", "", warp->m_warpMode.getValue() != TWarpMode::None,
                                    1, powered, bit(1)));
    }
    if (const CFrontLightComponent* light = radialComponent<CFrontLightComponent>(actor))
    {
        m_slices.set(8, radialSlice(_localized("UI_FrontLight"), "FrontLights", "", light->m_frontLightState.getValue(),
                                    -1, powered, false));
    }
    const CWarpJamComponent* jammer = radialComponent<CWarpJamComponent>(actor);
    if (jammer != nullptr)
    {
        // Marked here means ready, not running: the slice is marked once the jam timer has run
        // out. The mine slice below uses its cooldown in the same way.
        m_slices.set(9, radialSlice(_localized("UI_WarpJam"), "WarpJam", "", jammer->m_jamTimer < C_RADIAL_TINY, -1,
                                    powered, false));
    }
    // The optional equipment is packed from slot 9. With neither jammer nor scanner the mines take
    // 9; with just one of the two they take 10.
    std::uint32_t scannerSlot = jammer != nullptr ? 10 : 9;
    std::uint32_t mineSlot = scannerSlot;
    CShipComponent* ship = radialComponent<CShipComponent>(actor);
    CHardpointComponent* hardpoints = radialComponent<CHardpointComponent>(actor);
    // The equipment slices need both components, so even the scanner is left out when the ship has
    // no hardpoint component.
    if (ship != nullptr && hardpoints != nullptr)
    {
        static const CNameTag s_scanner("Scanner1");
        static const CNameTag s_mines("MineLauncher");
        if (ship->hasEquipment(s_scanner))
        {
            m_slices.set(scannerSlot, radialSlice(_localized("UI_Scanner"), "Scan", "", true, -1, powered, false));
            mineSlot = scannerSlot + 1;
        }
        // Slice 11 is the power switch: a ship with a jammer and a scanner has no room for the mines.
        if (ship->hasEquipment(s_mines) && mineSlot <= 10)
        {
            // Running out of mines turns the slice to the alert colour but does not disable it, so
            // choosing it still sends the event.
            m_slices.set(mineSlot, radialSlice(_localized("UI_MineLauncher"), "LaunchMine", "",
                                               ship->m_mineCooldown < C_RADIAL_TINY, -1, powered,
                                               hardpoints->getAmmoCount(TAmmoType::ProximityMine) == 0));
        }
    }
    if (engine != nullptr)
    {
        // The power slice is enabled whatever the power state. If it depended on power like the
        // others, a ship that was switched off could not be switched on from this menu.
        m_slices.set(11, radialSlice(_localized("UI_Power"), "Power", "", powered, -1, true, bit(3)));
    }
}

// Slots 0 to 4 hold the formations, 5 to 12 the fire groups and 13 the safety lock. The count is
// always 14, so the lock keeps its direction however many fire groups the ship has.
void CRadialMenu::_buildWeapons(CMyEntity* actor)
{
    m_sliceCount = 14;
    m_groups.set(0, SRadialGroup{_localized("UI_Group_Formation")});
    m_groups.set(1, SRadialGroup{_localized("UI_Group_Weapons")});
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    const CEngineComponent* engine = radialComponent<CEngineComponent>(actor);
    const bool powered = engine != nullptr && engine->m_powerState.getValue() == TPowerState::On;
    const CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    // Without an active control scheme the mode is -1, which matches no row, so no formation is
    // marked.
    const std::int32_t formation = scheme != nullptr ? static_cast<std::int32_t>(scheme->m_formationMode) : -1;
    // The row order is the order around the ring. The number in each row is compared with the
    // scheme's formation mode, so it must follow that enumeration if its values change.
    static const struct
    {
        const char* label;
        const char* data;
        std::int32_t formation;
    } s_formations[] = {{"UI_Formation_Orbit", "Orbit", 4},
                        {"UI_Formation_Fixed", "Fixed", 3},
                        {"UI_Formation_ChaseBehind", "ChaseBehind", 2},
                        {"UI_Formation_MatchVelocity", "MatchVelocity", 1},
                        {"UI_Formation_Free", "Free", 0}};
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        const auto& row = s_formations[i];
        m_slices.set(i, radialSlice(_localized(row.label), "SwitchFormation", row.data, formation == row.formation, 0,
                                    powered, false));
    }
    CHardpointComponent* hardpoints = radialComponent<CHardpointComponent>(actor);
    // A ship without hardpoints counts as locked. The lock slice is set before the early return
    // below, so it is present in that case too.
    const bool locked = hardpoints == nullptr || hardpoints->m_safetyLock.getValue();
    m_slices.set(13, radialSlice(_localized("UI_Weapons_SafetyLock"), "SafetyLock", "", locked, 1, powered, false));
    if (hardpoints == nullptr)
    {
        return;
    }
    const CGameWeaponManager* weapons = client != nullptr ? client->m_weaponManager.get() : nullptr;
    // Counts filled slices, while i counts fire groups. Empty groups are skipped and the rest move
    // up: if only groups 0, 2 and 5 have hardpoints, they land in slices 5, 6 and 7.
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < hardpoints->m_groups.getSize() && used < C_SHOWN_FIRE_GROUPS; ++i)
    {
        const SHardpointGroup& group = hardpoints->m_groups[i];
        if (group.m_hardpoints.isEmpty())
        {
            continue;
        }
        // The first hardpoint stands for the whole group: its weapon gives the label. The asserts
        // check that it has a weapon and that its stored group id agrees with the group's index.
        const SHardpointData& first = hardpoints->m_hardpoints[group.m_hardpoints[0]];
        ORVANE_ASSERT_TEXT(first.getWeaponID() != C_INVALID_HARDPOINT_WEAPON,
                           "hardpoint->getWeaponID() != C_INVALID_HARDPOINT_WEAPON");
        ORVANE_ASSERT_TEXT(first.getGroupID() == i, "hardpoint->getGroupID() == i");
        CString label;
        if (weapons != nullptr)
        {
            label = weapons->getWeapons()[first.getWeaponID()]->m_name.getString();
        }
        // The alert needs every hardpoint of the group to be disabled; a single working one clears
        // it.
        bool allUnavailable = true;
        for (std::size_t j = 0; j < group.m_hardpoints.getSize(); ++j)
        {
            allUnavailable = allUnavailable && hardpoints->m_hardpoints[group.m_hardpoints[j]].isDisabled();
        }
        // The event carries the real group index, not the slice number, because the two differ as
        // soon as an empty group has been skipped.
        CString data;
        data.format("%u", i);
        SRadialSlice slice = radialSlice(std::move(label), "WeaponGroup", "", group.isSelected(), 1, powered,
                                         allUnavailable);
        slice.m_data = std::move(data);
        m_slices.set(5 + used, std::move(slice));
        ++used;
    }
}

// Row order matters for the group arcs: slices 0 to 5 are squad, 6 to 10 target, and 11 is squad
// again. These make three runs, so the squad label is drawn twice. The slices are enabled
// regardless of engine power.
void CRadialMenu::_buildComms()
{
    m_sliceCount = 12;
    m_groups.set(0, SRadialGroup{_localized("UI_Group_Squad")});
    m_groups.set(1, SRadialGroup{_localized("UI_Group_Target")});
    // Each data string joins a voice name and a text id with a semicolon, and that id is the same
    // one used for the label. Keep both in step when a row changes.
    static const struct
    {
        const char* label;
        const char* data;
        std::int32_t group;
    } s_voices[] = {
        {"UI_VoiceCommand_NeedSupport", "Voice-NeedSupport;UI_VoiceCommand_NeedSupport", 0},
        {"UI_VoiceCommand_FollowMe", "Voice-FollowMe;UI_VoiceCommand_FollowMe", 0},
        {"UI_VoiceCommand_Retreat", "Voice-Regroup;UI_VoiceCommand_Retreat", 0},
        {"UI_VoiceCommand_Go", "Voice-LetsDoThis;UI_VoiceCommand_Go", 0},
        {"UI_VoiceCommand_PreparingTravel", "Voice-PreparingTravel;UI_VoiceCommand_PreparingTravel", 0},
        {"UI_VoiceCommand_Affirmative", "Voice-Affirmative;UI_VoiceCommand_Affirmative", 0},
        {"UI_VoiceCommand_FocusTarget", "Voice-ConcentrateFire;UI_VoiceCommand_FocusTarget", 1},
        {"UI_VoiceCommand_EngagingTarget", "Voice-EngagingTarget;UI_VoiceCommand_EngagingTarget", 1},
        {"UI_VoiceCommand_Greetings", "Voice-Greetings;UI_VoiceCommand_Greetings", 1},
        {"UI_VoiceCommand_IncomingThreat", "Voice-IncomingThreat;UI_VoiceCommand_IncomingThreat", 1},
        {"UI_VoiceCommand_ProtectTarget", "Voice-ProtectTarget;UI_VoiceCommand_ProtectTarget", 1},
        {"UI_VoiceCommand_Negative", "Voice-Negative;UI_VoiceCommand_Negative", 0},
    };
    for (std::uint32_t i = 0; i < 12; ++i)
    {
        const auto& row = s_voices[i];
        m_slices.set(i, radialSlice(_localized(row.label), "VoiceSquad", row.data, false, row.group, true, false));
    }
}

// Labels are plain text instead of localised ids, and no slice has a group, so this menu has no
// arcs.
void CRadialMenu::_buildDebug()
{
    m_sliceCount = 14;
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    // A rendering pipe of another type, or none, makes the cast null; the debug pipe row is then
    // simply unmarked.
    const auto* standard =
        application != nullptr ? dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get()) : nullptr;
    const CRenderPipe* debugPipe = standard != nullptr ? standard->getDebug() : nullptr;
    const CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    const auto* weapons =
        client != nullptr ? dynamic_cast<const CClientWeaponManager*>(client->m_weaponManager.get()) : nullptr;
    // Not static, unlike the other tables, because the marks are read from live state at each
    // build. Rows with a constant true have no on or off state to show. The number of rows must
    // equal the slice count set above.
    const struct
    {
        const char* label;
        const char* event;
        bool marked;
    } rows[] = {
        {"Frame graphs", "Debug_FrameGraphs", hud != nullptr && hud->m_debugGraphsVisible},
        {"Debug pipe", "Debug_DebugPipe", debugPipe != nullptr && debugPipe->m_enabled},
        {"Graphics quality", "Switch_Graphics_Quality", true},
        {"Frame Stats", "Debug_FrameStats", hud != nullptr && hud->m_debugTextVisible},
        {"Error correction", "Debug_ErrorCorrection", player != nullptr && player->m_errorCorrectionEnabled},
        {"Shadow quality", "Debug_Shadowing", true},
        {"Cycle LOD power", "Debug_LODPower", true},
        {"Projectiles SFX", "Debug_ProjectilesSFX", weapons != nullptr && weapons->m_projectileEffects != 0},
        {"Physics History", "Debug_PhysicsHistory",
         client != nullptr && client->m_debugRenderer != nullptr && client->m_debugRenderer->m_enabled},
        {"Debug actors", "Debug_Actors", hud != nullptr && hud->m_worldDebugVisible},
        {"Cycle net range", "Debug_NetRange", true},
        {"Move Target To Self", "Debug_MoveTargetToSelf", true},
        {"Travel To Target", "Debug_TravelToTarget", true},
        {"Toggle music", "Music", client != nullptr && client->m_musicDirector != nullptr &&
                                      client->m_musicDirector->m_enabled},
    };
    std::uint32_t i = 0;
    for (const auto& row : rows)
    {
        m_slices.set(i++, radialSlice(CString(row.label), row.event, "", row.marked, -1, true, false));
    }
}

// Tests whether a polar point lies in one slice of an evenly divided ring. Both edges count as
// inside, so a point exactly on a border belongs to two slices. Slice plus offset must not be
// negative, because fmod keeps the sign and theta runs from 0 upwards.
bool CRadialMenu::sliceContains(std::uint32_t slice, std::uint32_t count, float offset, float theta, float distance,
                                float minRadius)
{
    if (distance < minRadius || count == 0)
    {
        return false;
    }
    const float w = C_RADIAL_TWO_PI / static_cast<float>(count);
    const float a = std::fmod((static_cast<float>(slice) + offset) * w, C_RADIAL_TWO_PI);
    const float b = std::fmod((static_cast<float>(slice) + offset + 1.0f) * w, C_RADIAL_TWO_PI);
    // A slice crossing the zero angle has its start above its end. With 12 slices and an offset of
    // 0.5, slice 11 runs from about 6.02 to 0.26, so angles 6.1 and 0.1 must both match; the
    // second form accepts either side.
    return a <= b ? (a <= theta && theta <= b) : (theta >= a || theta <= b);
}

// Gives the cursor relative to the HUD centre, in HUD units. Without a cursor the centre itself is
// used, so the distance is 0.
void CRadialMenu::_cursorPolar(float& dx, float& dy, float& distance, float& theta) const
{
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    CClientInputSystem* input = client != nullptr ? client->m_inputSystem.get() : nullptr;
    const CClientCursor* cursor = input != nullptr ? input->getCursor() : nullptr;
    const SVec2DF position = cursor != nullptr ? cursor->getHUDPosition()
                                               : SVec2DF(CClientCursor::C_HUD_CENTRE_X, CClientCursor::C_HUD_CENTRE_Y);
    dx = position.x - CClientCursor::C_HUD_CENTRE_X;
    dy = position.y - CClientCursor::C_HUD_CENTRE_Y;
    distance = std::sqrt(dx * dx + dy * dy);
    theta = std::atan2(dy, dx);
    // atan2 returns negative angles for half of the circle, while sliceContains expects 0 to two
    // pi. Straight along negative y, -1.57 becomes 4.71.
    if (theta < 0.0f)
    {
        theta += C_RADIAL_TWO_PI;
    }
}

// The cursor must be read before its offset is restored, as it makes the choice. If it is nearer
// than the choice radius no slice matches and the menu closes without an event. The type is
// cleared last, so the action is handled while the menu still counts as open.
void CRadialMenu::close()
{
    if (m_type == TRadialMenuType::None)
    {
        return;
    }
    float dx = 0.0f;
    float dy = 0.0f;
    float d = 0.0f;
    float theta = 0.0f;
    _cursorPolar(dx, dy, d, theta);
    CHUDPipe* hud = m_hud.get();
    CClient* client = hud != nullptr ? hud->getClient() : nullptr;
    for (std::uint32_t i = 0; i < m_sliceCount; ++i)
    {
        if (!sliceContains(i, m_sliceCount, m_sliceOffset, theta, d, C_CHOICE_RADIUS))
        {
            continue;
        }
        // The first slice found decides: a disabled one sends nothing.
        const SRadialSlice& slice = m_slices[i];
        if (slice.m_enabled && client != nullptr)
        {
            SInputEvent event;
            event.type = static_cast<TInputEventType>(0);
            event.nameTag = CNameTag(slice.m_event);
            event.data = slice.m_data;
            client->onAction(event, true);
        }
        break;
    }
    CClientInputSystem* input = client != nullptr ? client->m_inputSystem.get() : nullptr;
    if (CClientCursor* cursor = input != nullptr ? input->getCursor() : nullptr)
    {
        cursor->m_offset = m_savedCursor;
    }
    m_type = TRadialMenuType::None;
}

// Draws all shapes first and the texts after them, so labels lie on top. Also keeps track of the
// hovered slice, but choosing is left to close.
void CRadialMenu::draw()
{
    CHUDPipe* hud = m_hud.get();
    if (m_type == TRadialMenuType::None || hud == nullptr)
    {
        return;
    }
    // Opening progress: 0 at first, 1 once the open time reaches 0.25, then held there by the
    // clamp.
    const float t = std::clamp(4.0f * m_openTime, 0.0f, 1.0f);
    float dx = 0.0f;
    float dy = 0.0f;
    float d = 0.0f;
    float theta = 0.0f;
    _cursorPolar(dx, dy, d, theta);
    const SVec4DF& area = hud->getAreas()[0].m_rect;
    const float cx = area.x + area.z * 0.5f;
    const float cy = area.y + area.w * 0.5f;
    // Radii are given in HUD units and scaled by width for both axes, which keeps the rings round.
    const auto r = [hud](float radius) { return hud->hudToScreenWidth(radius); };
    const SColorF clear(0.0f, 0.0f, 0.0f, 0.0f);
    const std::uint32_t n = m_sliceCount;
    const float o = m_sliceOffset;
    const float w = C_RADIAL_TWO_PI / static_cast<float>(n);
    const float fn = static_cast<float>(n);

    hud->beginUntextured();
    hud->drawArcBand(cx, cy, 0.0f, r(560.0f), 0.0f, C_RADIAL_TWO_PI, SColorF(0.0f, 0.0f, 0.0f, t), clear, 1.0f);
    // Lights the middle, where the cancel label is drawn, while the cursor is within 60 units of
    // the centre.
    if (d <= 60.0f)
    {
        hud->drawArcBand(cx, cy, 0.0f, r(60.0f), 0.0f, C_RADIAL_TWO_PI, SColorF(0.0f, 0.0f, 0.25f * t, 0.5f * t), clear,
                         1.0f);
    }
    // Steps by two through 64 parts, giving 32 dashes with equal gaps. The fade runs from the last
    // dash to the first: at t 0.5 dash 0 is still invisible while dash 62 is at about 0.97, and at
    // t 1 all are full.
    for (std::uint32_t k = 0; k < 64; k += 2)
    {
        const float fk = static_cast<float>(k);
        const SColorF dash = radialScaled(hud->m_color, std::clamp(fk / 64.0f + 2.0f * t - 1.0f, 0.0f, 1.0f));
        hud->drawArcBand(cx, cy, r(60.0f), r(80.0f), fk * C_RADIAL_TWO_PI / 64.0f, (fk + 1.0f) * C_RADIAL_TWO_PI / 64.0f, dash, dash,
                         1.0f);
    }
    std::int32_t hovered = -1;
    // Scales the divider with the area: a width of 1920 gives a half width of 1.5.
    const float halfWidth = 0.00078125f * area.z;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const SRadialSlice& slice = m_slices[i];
        const float fi = static_cast<float>(i);
        // Two staggered ramps, with higher slices ahead of lower ones. The first fades colours in
        // and is full for slice 0 only at t 1; the second lengthens the dividers and is full for
        // slice 0 at t 2/3.
        const float fA = std::clamp(fi / fn + 2.0f * t - 1.0f, 0.0f, 1.0f);
        const float fB = std::clamp(3.0f * t + fi / fn - 1.0f, 0.0f, 1.0f);
        const SColorF& base = slice.m_alert ? hud->m_enemyColor : hud->m_color;
        const float a = std::fmod((fi + o) * w, C_RADIAL_TWO_PI);
        // Left unwrapped, so the last slice's band can run past two pi instead of ending at an
        // angle smaller than its start.
        const float end = (fi + o + 1.0f) * w;
        if (slice.m_marked)
        {
            hud->drawArcBand(cx, cy, r(100.0f), r(350.0f), a, end, radialScaled(base, fA * 0.25f), clear, 1.0f);
        }
        // Disabled slices do not light up, in line with close, which sends nothing for them. The
        // highlight is drawn over the marked band, so a slice can show both.
        if (slice.m_enabled && sliceContains(i, n, o, theta, d, C_HIGHLIGHT_RADIUS))
        {
            hovered = static_cast<std::int32_t>(i);
            const SColorF h = slice.m_alert ? hud->m_enemyColor : SColorF(0.0f, 0.0f, 0.5f, 1.0f);
            hud->drawArcBand(cx, cy, r(100.0f), r(350.0f), a, end, radialScaled(h, fA * 0.25f), clear, 1.0f);
        }
        const SColorF divider = radialScaled(hud->m_color, fA * 0.5f);
        const float outer = 100.0f + 180.0f * fB;
        hud->drawThickLine(cx + std::cos(a) * r(100.0f), cy + std::sin(a) * r(100.0f), cx + std::cos(a) * r(outer),
                           cy + std::sin(a) * r(outer), halfWidth, divider, divider);
    }
    // The sound plays on every change, including when the cursor leaves the slices and the value
    // becomes -1.
    if (hovered != m_hoveredSlice)
    {
        m_hoveredSlice = hovered;
        CClient* client = hud->getClient();
        if (client != nullptr && client->m_audioManager != nullptr)
        {
            client->m_audioManager->create2DSound(CNameTag::computeHash("MenuBleep"), true, true);
        }
    }

    // Runs of consecutive slices of one group; the walk does not wrap from the last slice to the first.
    struct SRun
    {
        std::uint32_t first;
        std::uint32_t end;
        std::int32_t group;
    };
    // Each run holds at least one slice, so there can be no more runs than slices and the array is
    // large enough as long as the slice count stays within the slots.
    SRun runs[C_SLICE_SLOTS];
    std::uint32_t runCount = 0;
    // There is no step in the loop header; i jumps to the end of the run just found. The voice
    // menu gives the runs 0 to 6, 6 to 11 and 11 to 12, each end exclusive.
    for (std::uint32_t i = 0; i < n;)
    {
        const std::int32_t group = m_slices[i].m_group;
        std::uint32_t j = i + 1;
        while (j < n && m_slices[j].m_group == group)
        {
            ++j;
        }
        if (group != -1)
        {
            runs[runCount++] = SRun{i, j, group};
        }
        i = j;
    }
    for (std::uint32_t k = 0; k < runCount; ++k)
    {
        const SRun& run = runs[k];
        // Pulls both ends in by 0.01 radians so that arcs of neighbouring groups do not touch.
        const float A = (static_cast<float>(run.first) + o) * w + 0.01f;
        const float B = (static_cast<float>(run.end) + o) * w - 0.01f;
        const float m = (A + B) * 0.5f;
        const SColorF color = radialScaled(
            hud->m_neutralColor, 0.25f * std::clamp(static_cast<float>(run.first) / fn + 2.0f * t - 1.0f, 0.0f, 1.0f));
        // The arc grows from its middle towards both ends: no length at t 0, the full span from A
        // to B at t 1.
        hud->drawArcBand(cx, cy, r(308.0f), r(310.5f), m + (A - m) * t, m + (B - m) * t, color, color, 1.0f);
    }

    hud->beginText();
    CGUIFont* font = hud->getFont(C_RADIAL_FONT);
    // Without the font the shapes already drawn stay and all labels are left out.
    if (font == nullptr)
    {
        return;
    }
    const float lh = static_cast<float>(font->getSize());
    const auto centred = [&](float x, float y, const CString& text, const SColorF& color) {
        if (!text.isEmpty())
        {
            hud->drawShadowedText(font, x - font->measureText(text) * 0.5f, y - lh * 0.5f, text, color);
        }
    };
    // Turns a polar position in HUD units into screen coordinates, with the same angle direction
    // as the shapes, so labels fall on their slices.
    const auto along = [&](float radius, float angle, float& x, float& y) {
        x = hud->hudToScreenX(CClientCursor::C_HUD_CENTRE_X + radius * std::cos(angle));
        y = hud->hudToScreenY(CClientCursor::C_HUD_CENTRE_Y + radius * std::sin(angle));
    };
    for (std::uint32_t i = 0; i < n; ++i)
    {
        const SRadialSlice& slice = m_slices[i];
        const SColorF& base = slice.m_alert ? hud->m_enemyColor : hud->m_color;
        float x = 0.0f;
        float y = 0.0f;
        // Adding half a slice places the label on the middle line of its slice. Labels do not
        // depend on t, so they show at full strength from the first draw.
        along(200.0f, (static_cast<float>(i) + o + 0.5f) * w, x, y);
        centred(x, y, slice.m_label, radialScaled(base, slice.m_enabled ? 1.0f : 0.25f));
    }
    centred(cx, cy, _localized("UI_Cancel"), hud->m_color);
    for (std::uint32_t k = 0; k < runCount; ++k)
    {
        const SRun& run = runs[k];
        float x = 0.0f;
        float y = 0.0f;
        // The label sits lh reference units beyond the arc.
        along(318.0f + hud->screenToHudWidth(lh),
              ((static_cast<float>(run.first) + o) * w + (static_cast<float>(run.end) + o) * w) * 0.5f, x, y);
        // The cast is valid because runs of group -1 were never stored; the index must still have
        // an entry in the group slots.
        centred(x, y, m_groups[static_cast<std::uint32_t>(run.group)].m_label, radialScaled(hud->m_neutralColor, 0.5f));
    }
}
