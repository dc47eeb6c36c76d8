/*
 * Rebuilds the cockpit warnings from the controlled ship's state on each update and derives camera
 * shake and sound volumes from the same readings. update() fetches the ship's components, then
 * runs its checks one after another; a check that holds goes through _post, which records the
 * warning and passes it to the HUD. The last speed, the last lock state and the beep timer carry
 * over between updates, so that threshold crossings, lock changes and beep spacing can be told.
 * Speed and lock state are overwritten only after the comparisons that read them.
 */
#include "Client/Game/CClientAlerts.h"

#include "Client/Actors/CClientAudioComponent.h"
#include "Client/Audio/CClientAudioManager.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientCameraVibrator.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/TextArguments.h"
#include "Client/Input/CClientInputController.h"
#include "Client/Input/CClientInputSystem.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/CWarpComponent.h"
#include "IEngine/CApplication.h"
#include "IInput/CInputMapper.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CStringTable.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISound/C2DSound.h"

#include <algorithm>
#include <cmath>

using namespace Orvane::Engine;

namespace
{
    // Keeps the division in smoothStep from being by zero when both bounds are equal. It is also
    // the least tracked distance, so a distance of 0 counts as no threat.
    constexpr float C_SMOOTH_EPSILON = 1.1920929e-7f;
    // Marks an empty 16-bit actor id, for the tracked threat as well as the scouting target.
    constexpr std::uint16_t C_NO_ACTOR_16 = 0xFFFF;
    // Below this the atmosphere sets no speed limit.
    constexpr double C_MIN_AIR_SPEED_LIMIT = 0.001;
    // Tracked distances in kilometres; 99999 and above means nothing is tracked.
    constexpr float C_NO_THREAT_DISTANCE = 99999.0f;
    // The warning stays up for a second unless posted again; the warp hint for five.
    constexpr float C_WARNING_DURATION = 1.0f;
    constexpr float C_HINT_DURATION = 5.0f;

    // 0 at lo, 1 at hi, smooth in between; single precision as the cockpit shake takes it. Bounds out of
    // range of a float (a limit of infinity) give no NaN but 0: std::clamp passes a NaN on.
    float smoothStep(double value, float lo, float hi)
    {
        // With bounds 50 and 150, a value of 100 gives t = 0.5 and returns 0.5, while 75 gives t =
        // 0.25 and returns about 0.156.
        const float t = (static_cast<float>(value) - lo) / (hi - lo + C_SMOOTH_EPSILON);
        if (!std::isfinite(t))
        {
            // NaN fails the comparison and yields 0; only positive infinity yields 1.
            return t > 0.0f ? 1.0f : 0.0f;
        }
        const float c = std::clamp(t, 0.0f, 1.0f);
        return c * c * (3.0f - 2.0f * c);
    }

    void setPausingVolume(C2DSound* sound, float volume)
    {
        // The locking and scan sounds are created only if the client has an audio manager at
        // construction, so null is an ordinary case here.
        if (sound != nullptr)
        {
            sound->setVolumeAutoPause(std::clamp(volume, 0.0f, 1.0f));
        }
    }

    // The text of the threat the tracked actor is, by its indicator kind; null for other kinds.
    const CNameTag* threatText(TTargetIndicatorType kind)
    {
        // Static, because the function returns their addresses and the caller reads them after it
        // has returned.
        static const CNameTag missile("UI_Warning_Missile");
        static const CNameTag torpedo("UI_Warning_Torpedo");
        static const CNameTag mine("UI_Warning_Mine");
        switch (kind)
        {
        case TTargetIndicatorType::Missile:
            return &missile;
        case TTargetIndicatorType::Torpedo:
            return &torpedo;
        case TTargetIndicatorType::Mine:
            return &mine;
        default:
            return nullptr;
        }
    }
} // namespace

CClientAlerts::CClientAlerts(CClient* client) : m_client(client)
{
    if (client->m_audioManager != nullptr)
    {
        m_lockingSound = client->m_audioManager->create2DSound(CNameTag::computeHash("Weapons_Locking"), false, false);
        m_scanSound = client->m_audioManager->create2DSound(CNameTag::computeHash("Scan"), false, false);
    }
}

CClientAlerts::~CClientAlerts()
{
    m_lockingSound = nullptr;
    m_scanSound = nullptr;
}

CString CClientAlerts::_text(const CNameTag& key) const
{
    // The client is held weakly, so this and the other helpers check it on each call instead of
    // assuming it still exists.
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    const CStringTable* table = application != nullptr && application->m_stringTable != nullptr
                                    ? application->m_stringTable.get()
                                    : CStringTable::getDefault();
    return table != nullptr ? table->lookup(key.getID()) : CString();
}

void CClientAlerts::_post(const CNameTag& id, const CNameTag& textKey, const CString& subtext, float duration,
                          std::int32_t priority, const CString& argument)
{
    CClient* client = m_client.get();
    SClientWarning warning;
    warning.m_id = id;
    warning.m_text = _text(textKey);
    warning.m_subtext = subtext;
    warning.m_argument = argument;
    warning.m_duration = duration;
    warning.m_priority = priority;
    // The record keeps the text with its placeholder and the argument apart, while the HUD below
    // gets them already merged. The list is filled even when there is no HUD.
    m_warnings.add(warning);
    if (client != nullptr && client->m_hudPipe != nullptr)
    {
        client->m_hudPipe->getWarnings()->setWarning(id, substituteTextArguments(warning.m_text, argument), subtext,
                                                     duration, priority);
    }
}

void CClientAlerts::_play(const char* name)
{
    CClient* client = m_client.get();
    if (client != nullptr && client->m_audioManager != nullptr)
    {
        client->m_audioManager->create2DSound(CNameTag::computeHash(name), true, true);
    }
}

CString CClientAlerts::_warpKeys() const
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CInputMapper* mapper = application != nullptr ? application->m_inputMapper.get() : nullptr;
    if (mapper == nullptr)
    {
        return CString();
    }
    const std::uint32_t event = mapper->findEvent(CNameTag("Warp"));
    if (event == CInputMapper::NotFound)
    {
        return CString();
    }
    // Joined without the spaces the mapper's own join puts around the separator.
    const CArray<TKeyCode> keys = mapper->getEventKeys(event, 0);
    CString names;
    for (std::uint64_t i = 0; i < keys.getSize(); ++i)
    {
        // The separator goes before each key but the first: keys named "Ctrl" and "W" give
        // "Ctrl+W", a single key gives just its name.
        if (i > 0)
        {
            names += "+";
        }
        names += mapper->getKeyCodeNames().getKeyName(keys[i]).getString();
    }
    return names;
}

void CClientAlerts::_shake(std::uint32_t slot, float intensity)
{
    CClient* client = m_client.get();
    if (client != nullptr && client->m_effectManager != nullptr)
    {
        client->m_effectManager->getVibrator()->setVibrationIntensity(slot, intensity);
    }
}

void CClientAlerts::update(float dt)
{
    static const CNameTag s_airSpeed("UI_Warning_AirSpeed");
    static const CNameTag s_warpSpeed("UI_Warning_WarpSpeed");
    static const CNameTag s_warpEngage("UI_Warp_Warning_Engage");
    static const CNameTag s_safeWarpSpeed("UI_Warning_SafeWarpSpeed");
    static const CNameTag s_safeWarpSpeedInfo("UI_Info_SafeWarpSpeed");
    static const CNameTag s_radiation("UI_Warning_Radiations");
    static const CNameTag s_heat("UI_Warning_heat");
    static const CNameTag s_missile("UI_Warning_Missile");

    // Comes before the early returns, so an update without a controlled ship leaves an empty list
    // and not the previous warnings.
    m_warnings.clear();
    CClient* client = m_client.get();
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    if (player == nullptr || actors == nullptr || player->m_controlledActorID == CClientPlayer::C_NONE)
    {
        return;
    }
    // The counted reference keeps the entity alive while the raw component pointers below are in
    // use.
    CRefPtr<CMyEntity> entity(actors->getActor(player->m_controlledActorID));
    if (entity == nullptr)
    {
        return;
    }
    CActorComponent* actorComp = *entity->getComponent<CActorComponent>();
    CBodyComponent* bodyComp = *entity->getComponent<CBodyComponent>();
    CHardpointComponent* hardpoints = *entity->getComponent<CHardpointComponent>();
    CWarpComponent* warp = *entity->getComponent<CWarpComponent>();
    CEngineComponent* engine = *entity->getComponent<CEngineComponent>();
    CPropulsionComponent* propulsion = *entity->getComponent<CPropulsionComponent>();
    ORVANE_ASSERT(bodyComp != nullptr);
    CPhysicsBody* body = bodyComp != nullptr ? bodyComp->getBody() : nullptr;
    // The speed that most checks compare comes from the physics body, so the update ends here
    // without one.
    if (body == nullptr)
    {
        return;
    }
    const double speed = body->getCurrentState().linearVelocity.length();

    // Stays 0 outside an atmosphere and is still sent to the vibrator below, which ends the shake
    // once the ship has left.
    float airShake = 0.0f;
    const double airLimit = player->m_controlledSpeedLimit;
    const std::int32_t atmosphere = player->m_controlledPlanetID.load();
    // At rest the drag gives no limit at all: an infinite limit is none.
    if (atmosphere >= 0 && actors->getActor(static_cast<std::uint32_t>(atmosphere)) != nullptr &&
        airLimit >= C_MIN_AIR_SPEED_LIMIT && std::isfinite(airLimit))
    {
        if (speed >= airLimit)
        {
            _post(s_airSpeed, s_airSpeed, CString(), C_WARNING_DURATION, 2);
        }
        // With a limit of 200 the shake starts at 100, is 0.5 at 200, where the warning begins
        // too, and is full at 300.
        airShake = smoothStep(speed, static_cast<float>(0.5 * airLimit), static_cast<float>(1.5 * airLimit));
    }
    m_airSpeedShake = airShake;
    _shake(C_AIR_SPEED_SLOT, airShake);
    // The wind on the hull of the player's own ship.
    CClientAudioComponent* audio = *entity->getComponent<CClientAudioComponent>();
    if (audio != nullptr && audio->m_isPlayerActor)
    {
        // The volume takes the same 0 to 1 value as the shake, so the two rise and fade together.
        setPausingVolume(audio->m_sounds2D[0].get(), airShake);
    }

    float warpShake = 0.0f;
    if (warp != nullptr && warp->m_warpMode.getValue() == TWarpMode::Warping)
    {
        const double safe = warp->computeSafeWarpSpeed();
        // With a safe warp speed of 100, lo is 260 and hi is 400. The warning begins at 260, where
        // the shake is still 0; at 330 the shake is 0.5.
        const auto lo = static_cast<float>(2.0 * (1.3 * safe));
        const auto hi = static_cast<float>(4.0 * safe);
        warpShake = smoothStep(speed, lo, hi);
        if (speed >= static_cast<double>(lo))
        {
            _post(s_warpSpeed, s_warpSpeed, CString(), C_WARNING_DURATION, 2);
        }
    }

    if (warp != nullptr && propulsion != nullptr && warp->m_warpMode.getValue() == TWarpMode::None &&
        client->getState() == TClientState::Ingame)
    {
        // The larger value decides: a minimum warp speed of 1000 and a maximum propulsion speed of
        // 800 give max(1050, 1120) = 1120.
        const double threshold = std::max(warp->m_minWarpSpeed * 1.05, propulsion->getMaxSpeed() * 1.4);
        // True only in the update in which the speed rises through the threshold: 1110 before and
        // 1125 now posts the hint for a threshold of 1120, 1130 after that does not. This is why
        // the hint has the longer duration. If warp is refused at that moment, the speed has to
        // fall below the threshold and cross it again.
        if (speed >= threshold && m_previousSpeed < threshold && warp->checkWarpConditions() == TWarpRefusal::None)
        {
            _post(s_warpEngage, s_warpEngage, CString(), C_HINT_DURATION, 2, _warpKeys());
        }
    }
    CClientInputController* scheme = CClientInputSystem::activeScheme(client);
    // Leaves a margin of 5 percent over the scheme's target speed: a target of 1000 warns from
    // 1050. The check is independent of the warp speed warning above, and both can be posted in
    // one update because their ids differ.
    if (warp != nullptr && scheme != nullptr && warp->m_warpMode.getValue() == TWarpMode::Warping &&
        speed >= 1.05 * scheme->getTargetSpeed(true) && client->getState() == TClientState::Ingame)
    {
        _post(s_safeWarpSpeed, s_safeWarpSpeed, _text(s_safeWarpSpeedInfo), C_WARNING_DURATION, 1);
    }
    m_warpSpeedShake = warpShake;
    // Sent outside warp as well, where it is 0, so the shake stops when warp ends.
    _shake(C_WARP_SPEED_SLOT, warpShake);

    if (actorComp != nullptr && actorComp->getRadiationLevel() >= 1.0f)
    {
        _post(s_radiation, s_radiation, CString(), C_WARNING_DURATION, 2);
    }
    // Warns while heat is being dissipated, whatever the level, and otherwise from 70 percent of
    // the maximum: 70 of 100 heat points.
    if (engine != nullptr && (engine->m_dissipateHeat.getValue() ||
                              engine->m_heatPoints.getCachedValue() >= 0.7f * engine->m_maxHeatPoints.getValue()))
    {
        _post(s_heat, s_heat, CString(), C_WARNING_DURATION, 1);
    }

    if (actorComp != nullptr)
    {
        const float distance = actorComp->m_trackedDist.getCachedValue();
        const std::uint16_t tracked = actorComp->m_trackedActorID.getValue();
        if (distance > C_SMOOTH_EPSILON && distance < C_NO_THREAT_DISTANCE && tracked != C_NO_ACTOR_16)
        {
            // Advances only while something is tracked and keeps its value in between, so the
            // first beep for a new threat can come sooner than a full interval.
            m_missileAlertTimer += dt;
            // From 0.4 s close in to 1.6 s far away.
            if (m_missileAlertTimer >= (1.0f - std::exp(-0.35f * distance)) * 1.2f + 0.4f)
            {
                // Set to 0 instead of reduced by the interval, so a long frame gives one beep and
                // no burst afterwards. At 2 km the interval is about 1 s.
                m_missileAlertTimer = 0.0f;
                _play("MissileAlert");
            }
            CString subtext;
            // Kilometres become whole metres, with the fraction cut off: 1.2345 shows as 1234 m.
            subtext.format("[ %dm ]", static_cast<int>(distance * 1000.0f));
            // The HUD's actor records name the kind once they exist; the actor's own indicator until then.
            CMyEntity* threat = actors->getActor(tracked);
            CActorComponent* threatActor = threat != nullptr ? *threat->getComponent<CActorComponent>() : nullptr;
            // A tracked id without a present actor, or with one of another kind, gives no text and
            // posts nothing, though the beep above has already been handled.
            const CNameTag* text = threatActor != nullptr ? threatText(threatActor->m_targetIndicator) : nullptr;
            if (text != nullptr)
            {
                _post(s_missile, *text, subtext, C_WARNING_DURATION, 3);
            }
        }
    }

    const std::uint8_t previousLock = m_lockState;
    std::uint8_t lock = 0;
    if (hardpoints != nullptr)
    {
        for (std::uint64_t i = 0; i < hardpoints->m_hardpoints.getSize(); ++i)
        {
            const SHardpointData& hardpoint = hardpoints->m_hardpoints[i];
            // A hardpoint without a lock value counts as not locking.
            const TWeaponLockingState state =
                hardpoint.m_lock != nullptr ? hardpoint.m_lock->getValue() : TWeaponLockingState::None;
            if (state == TWeaponLockingState::Locked)
            {
                lock = 2;
                // A locked hardpoint decides the result at once. A locking one only sets 1 and the
                // search goes on, since a later one may be locked: Locking, None, Locked gives 2.
                break;
            }
            if (state == TWeaponLockingState::Locking)
            {
                lock = 1;
            }
        }
    }
    // Heard only while some hardpoint is locking and none is locked yet.
    setPausingVolume(m_lockingSound.get(), lock == 1 ? 1.0f : 0.0f);
    // Only changes to or from 2 make a sound: 2 to 1 or 0 is a lost lock, 0 or 1 to 2 an acquired
    // one. Going from 1 to 0 is silent, and so is a lock passing between hardpoints within one
    // update.
    if (previousLock == 2 && lock != 2)
    {
        _play("Weapons_Lock_Lost");
    }
    else if (lock == 2 && previousLock != 2)
    {
        _play("Weapons_Lock_Acquired");
    }
    m_lockState = lock;

    setPausingVolume(m_scanSound.get(),
                     player->m_gamePlayer.m_scoutingTargetID.getValue() != C_NO_ACTOR_16 ? 1.0f : 0.0f);
    // Stored last because the warp hint above needs the speed of the update before.
    m_previousSpeed = speed;
}
