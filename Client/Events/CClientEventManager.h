#pragma once

#include "Common/GameTypes.h"
#include "IKernel/Maths/2D/SVec2DF.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Maths/3D/SVec3DF.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CString.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

namespace Orvane::Engine
{
    class CMyEntity;
    class CPropertyBase;
    struct SMatrix44D;
} // namespace Orvane::Engine

class CClient;

// What a hit on the viewed ship did with the weapon's effects.
enum class THitSelfOutcome : std::uint8_t
{
    // Not the viewed actor, no weapon, or a weapon without effects for the material.
    None = 0,
    Impact = 1,
    // The shot left the ship on the far side.
    Penetration = 2,
    Ricochet = 3,
};

// The three parts of a voice text "sound;text id;argument".
struct SVoiceText
{
    Orvane::Engine::CString m_sound;
    Orvane::Engine::CString m_textID;
    Orvane::Engine::CString m_argument;
};

// The client's answers to what the server changes or tells: sounds, effects and bookkeeping on replicated
// property changes, subscribed by name on the actor manager's property manager and run inside the setters, and
// the server's game events (voice, hit feedback, hits on the viewed ship, chaff and mine launches, deaths) that
// the network manager hands over on the main thread. Every value comes from the server: none may crash the
// client.
class CClientEventManager : public Orvane::Engine::CReferenced
{
public:
    // Marks the warp charging sound among the actor's sounds.
    static constexpr std::int32_t C_WARP_CHARGING_TAG = 10000;
    // Voice texts longer than this are refused.
    static constexpr std::size_t C_MAX_VOICE_TEXT = 4096;
    // Seconds the voice text stays on a HUD indicator.
    static constexpr float C_VOICE_TIME = 15.0f;
    // Seconds between two hit feedbacks.
    static constexpr float C_HIT_FEEDBACK_PACE = 0.1f;
    static constexpr float C_CHAFF_LIFETIME = 12.0f;
    // The chaff leaves this much of the ship's z axis slower than the ship.
    static constexpr double C_CHAFF_BRAKE = 0.04;
    // Distinct bad names logged at most.
    static constexpr std::size_t C_MAX_LOGGED_NAMES = 1024;

    // Starts the hit feedback timer and subscribes to the client's property manager, when there is one.
    explicit CClientEventManager(CClient* client);
    ~CClientEventManager() override;
    CClientEventManager(const CClientEventManager&) = delete;
    CClientEventManager& operator=(const CClientEventManager&) = delete;

    // Property reactions, called through the subscriptions.
    void onPowerStateChanged(std::uint32_t actorID, TPowerState oldState, TPowerState newState, bool quiet);
    void onWarpModeChanged(std::uint32_t actorID, TWarpMode oldWarp, TWarpMode newWarp, bool quiet);
    void onFrontLightStateChanged(std::uint32_t actorID, bool oldState, bool newState, bool quiet);
    void onActorStatusChanged(std::uint32_t actorID, TActorStatus oldStatus, TActorStatus newStatus);
    // "m_skinHashName" and both paints.
    void onHullSkinChanged(std::uint32_t actorID);
    void onBobbleHeadChanged(std::uint32_t actorID, std::uint32_t oldName, std::uint32_t newName);
    void onBoostModeChanged(std::uint32_t actorID, bool oldMode, bool newMode, bool quiet);
    void onGlobalStateChanged(TServerState oldState, TServerState newState);
    void onGlobalTimerChanged(double time);
    // Both equipment masks: one component attached or detached per changed bit, in bit order.
    void onEquipmentsChanged(std::uint32_t actorID, std::uint64_t oldMask, std::uint64_t newMask);

    // A 3D sound of that name on the actor's scene node, moving with it, tagged when the tag is not -1. An
    // actor without node or actor component, a client without audio and a name the audio list lacks (logged
    // once) play nothing. False when nothing plays.
    bool playActorSound(Orvane::Engine::CMyEntity* entity, const char* soundName, std::int32_t tag = -1);

    // Server game events, on the main thread.
    void onVoiceSquad(std::uint32_t actorID, const Orvane::Engine::CString& text);
    void onHitFeedback(std::uint32_t actorID, std::uint8_t material, float damage, std::uint16_t weaponFlag);
    // hitPoint is across the actor's bounds, -1 to 1 on each axis; dir is the shot's velocity.
    THitSelfOutcome onHitSelf(std::uint32_t actorID, std::int32_t attackerID, std::int32_t weaponID,
                              const Orvane::Engine::SVec3DF& hitPoint, const Orvane::Engine::SVec3DF& dir,
                              float hullDamage, float shieldDamage);
    void onFireChaff(std::uint32_t actorID);
    void onMineLaunch(std::uint32_t actorID);
    void onDeath(std::uint32_t actorID, std::uint16_t classID, const Orvane::Engine::SVec3DD& position,
                 const Orvane::Engine::SQuaternionF& orientation, const Orvane::Engine::SVec3DF& velocity,
                 const Orvane::Engine::SVec3DF& boundsMin, const Orvane::Engine::SVec3DF& boundsMax);

    // The text split at its first and second ";".
    static SVoiceText splitVoiceText(const Orvane::Engine::CString& text);
    // A teammate 1000 or more away is heard over a long range at a lower level; the flag's bit 0 clear lowers
    // the level again. range.x is the range, range.y the level.
    static Orvane::Engine::SVec2DF computeVoiceRange(bool teammate, float distance, std::uint16_t flags);
    // The voice's 3D sound: at the camera for the controlled actor, on the scene node of another actor, at the
    // speaker's place for an actor the client does not hold; distance range (1, range) at the level. An empty
    // or unknown name (logged once) plays nothing; false then.
    bool playVoiceSound(std::uint32_t actorID, const Orvane::Engine::CString& soundName,
                        const Orvane::Engine::SVec3DD& position, const Orvane::Engine::SVec3DD& velocity, float range,
                        float level);
    // The damage area (0 to 5) of a local hit point seen from the camera: the local direction turned into the
    // world by the actor's rotation, then into the camera's frame.
    static std::uint32_t computeDamageArea(const Orvane::Engine::SVec3DD& localPoint,
                                           const Orvane::Engine::SMatrix44D& actorRotation,
                                           const Orvane::Engine::SMatrix44D& cameraInverse);

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CTimer m_hitFeedbackTimer;

private:
    void _subscribe();
    // The actor's entity in the client actor manager, or null.
    Orvane::Engine::CMyEntity* _entity(std::uint32_t actorID) const;
    bool _isControlled(std::uint32_t actorID) const;
    // "WarpEnter" or "WarpExit" at the actor's rear, on its node.
    void _warpEffect(Orvane::Engine::CMyEntity* entity, const char* effectName);
    // Logs the first failure for each name only: the server may repeat a bad value every frame.
    void _logOnce(const Orvane::Engine::CString& key, const char* format, const char* value);

    Orvane::Engine::CWeakPtr<Orvane::Engine::CPropertyManager> m_properties;
    std::mutex m_loggedLock;
    std::unordered_set<std::uint32_t> m_logged;
};
