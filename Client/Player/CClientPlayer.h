#pragma once

#include "Common/Actors/CActorStateHistory.h"
#include "Common/Game/CGamePlayer.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Patterns/CReferenced.h"
#include "IKernel/Patterns/CWeakPtr.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include <atomic>
#include <cstdint>

namespace Orvane::Engine
{
    class CMyEntity;
}

class CActorComponent;
class CBodyComponent;
class CClient;
class CClientInternalCockpitComponent;
class CPropulsionComponent;

// One state of the controlled ship as the server computed it.
struct SPlayerState
{
    SPlayerState();

    std::int32_t m_tickID = 0;
    // High-resolution counter reading taken when the state was read.
    std::int64_t m_receiveTime;
    Orvane::Engine::SVec3DD m_position;
    Orvane::Engine::SVec3DD m_linearVelocity;
    Orvane::Engine::SMatrix44F m_orientation;
    Orvane::Engine::SVec3DD m_angularVelocity;
};

// The local player: which actor it flies and which it views, the facts the HUD and the control schemes
// read each frame, the flight before every physics step, and the history of predicted ship states that the
// correction compares with the server's and replays. Main thread only, except the two planet ids, which
// physics-pool threads read.
class CClientPlayer : public Orvane::Engine::CReferenced
{
public:
    static constexpr std::uint32_t C_NONE = 0xFFFFFFFFu;
    // Squared distance within which an actor of another team counts as near.
    static constexpr double C_ENEMY_DISTANCE_SQUARED = 400.0;

    explicit CClientPlayer(CClient* client);
    ~CClientPlayer() override;
    CClientPlayer(const CClientPlayer&) = delete;
    CClientPlayer& operator=(const CClientPlayer&) = delete;

    // Closest planets, the enemy test and the speed limits of both actors.
    void update(float dt);
    // Restarts the prediction for the new actor; the current id changes nothing.
    void setControlledActor(std::uint32_t actorID);
    void setViewedActor(std::uint32_t actorID);
    // Before each physics step: flies the controlled ship with this step's commands.
    void applyControls(float dt);
    // After each physics step: records the ship's predicted state and every actor's state under the next tick.
    void recordStep();
    // Once a frame before the physics advances: compares the newest server state with the prediction and,
    // when they differ, replays the later steps from the server's state.
    void correctPrediction();

    // A new, empty internal cockpit bound to the entity's manager and added to it.
    static Orvane::Engine::CRefPtr<CClientInternalCockpitComponent> createInternalCockpit(
        Orvane::Engine::CMyEntity* entity);

    Orvane::Engine::CRefPtr<Orvane::Engine::CMyEntity> getControlledActor() const;
    std::uint8_t getControlledTeamID() const;
    std::uint8_t getTeamID() const;

    Orvane::Engine::CWeakPtr<CClient> m_client;
    Orvane::Engine::CString m_playerName{"Player"};
    std::int32_t m_shipClassID = 0;
    std::uint8_t m_playerTeamID = 255;
    float m_rollSign = 1.0f;
    float m_pitchSign = 1.0f;
    std::uint32_t m_controlledActorID = C_NONE;
    std::uint32_t m_viewedActorID = C_NONE;
    // The tick of the next physics step of the controlled ship.
    std::int32_t m_currentTick = 0;
    CActorStateHistory m_clientStates{-1};
    // Server states of the controlled ship received since the last correction, oldest first.
    Orvane::Engine::CArray<SPlayerState> m_pendingStates;
    bool m_controlsApplied = false;
    Orvane::Engine::CArray<bool> m_detectedByTeam;
    Orvane::Engine::SVec3DD m_lastLinearCommand;
    Orvane::Engine::SVec3DD m_lastRotationCommand;
    bool m_errorCorrectionEnabled = true;
    // Corrections since the HUD last read it.
    std::int32_t m_correctionCount = 0;
    // The player is in combat: the automatic HUD level shows the combat HUD.
    std::uint8_t m_combat = 0;
    CGamePlayer m_gamePlayer;
    std::atomic<std::int32_t> m_controlledPlanetID{-1};
    std::atomic<std::int32_t> m_viewedPlanetID{-1};
    double m_controlledSpeedLimit = 0.0;
    double m_viewedSpeedLimit = 0.0;
    // One flag per team that the server raises against the player; the HUD's emission graph alarms on another
    // team's.
    bool m_teamFlags[3] = {false, false, false};
    bool m_enemyNearby = false;
    // The prediction lead of the last matched server state, which the next input message carries.
    std::int32_t m_predictionLead = 0;

private:
    struct SFlight
    {
        CActorComponent* actor = nullptr;
        CBodyComponent* body = nullptr;
        CPropulsionComponent* propulsion = nullptr;
    };

    Orvane::Engine::CMyEntity* _actor(std::uint32_t actorID) const;
    // The planet closest to the actor and the enemy test around it.
    std::int32_t _closestPlanet(std::uint32_t actorID);
    double _speedLimit(std::uint32_t actorID, std::int32_t planetID);
    void _resetTeams();
    // The components the flight needs; false (reported once per actor) when one is missing.
    bool _flightParts(Orvane::Engine::CMyEntity* entity, SFlight& parts, bool reportAsserts);
    void _replay(const SFlight& parts, Orvane::Engine::CMyEntity* entity, const SPlayerState& server);
    // A ship with an external cockpit and none inside gets its internal cockpit, read from its class's
    // description, with its bobble head.
    void _setUpInternalCockpit(Orvane::Engine::CMyEntity* entity);
    // The camera follows the actor in its first view of the mode the view key chooses, or flies free
    // without one.
    void _aimCamera(Orvane::Engine::CMyEntity* entity);

    // The last actor whose missing flight parts were reported.
    std::uint32_t m_reportedActorID = C_NONE;
};
