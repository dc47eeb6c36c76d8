#pragma once

#include "Common/Actors/CGameActorManager.h"
#include "Common/CKorvessa.h"
#include "IPhysics/CPhysicsStep.h"
#include "Common/Game/CAuthorityWeaponManager.h"
#include "IKernel/Maths/3D/SQuaternionF.h"
#include "IKernel/Maths/3D/SVec3DD.h"
#include "IKernel/Patterns/CRefPtr.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Orvane::Engine
{
    class CApplication;
    class CNetworkSnapshot;
    class CMemoryStream;
    class CPhysics;
}

struct SScenarioActor;
struct SServerScenario;

// The server's side of the actor manager: it creates actors with their shared components from the class
// list and destroys them; its property manager is the authority.
class CServerActorManager : public CGameActorManager
{
public:
    CServerActorManager(Orvane::Engine::CApplication* application, CKorvessa* game);

    Orvane::Engine::CRefPtr<Orvane::Engine::CMyEntity> createActor(std::uint32_t actorID,
                                                                    std::uint32_t classID) override;
    void destroyActorOfEntity(Orvane::Engine::CMyEntity* entity) override;
    void destroyActor(std::uint32_t actorID) override;

private:
    Orvane::Engine::CWeakPtr<CKorvessa> m_game;
};

// The world's step listener: the shared game's collision filter, so that the bodies of one actor (a capital
// ship's hull and its collision body) keep out of each other as they do on the client.
class CServerCollisionFilter final : public Orvane::Engine::CPhysicsStep
{
public:
    void onPreStep(float) override {}
    void onSpaceStep(Orvane::Engine::CPhysicsSpace*, float) override {}
    std::uint32_t filterCollision(Orvane::Engine::CPhysicsBody* first, Orvane::Engine::CPhysicsBody* second) override;
    void onPostStep(float) override {}

    CKorvessa* m_game = nullptr;
};

// The state of one actor as the server sends it.
struct SServerActorPose
{
    Orvane::Engine::SVec3DD position;
    Orvane::Engine::SQuaternionF orientation;
    Orvane::Engine::SVec3DD linearVelocity;
    Orvane::Engine::SVec3DD angularVelocity;
};

// The authoritative world of one client's game: the shared game class with the server's actor manager and
// a physics world of its own, stepped once per tick (1/64 s) under the physics lock shared with a client in
// the same process. Owned property changes are gathered until taken as one message.
class CServerWorld
{
public:
    // physicsLock: the block's lock when the host shares one, else null (the back end's own).
    CServerWorld(const SServerScenario& scenario, std::recursive_mutex* physicsLock);
    ~CServerWorld();
    CServerWorld(const CServerWorld&) = delete;
    CServerWorld& operator=(const CServerWorld&) = delete;

    // Builds the application, physics, actor classes and the scenario's actors; false with the reason.
    bool create(std::string& error);

    // A new actor of the class at the id, placed and moving; null (and the reason logged) when it cannot be.
    Orvane::Engine::CMyEntity* createActor(const SScenarioActor& actor);
    void destroyActor(std::uint32_t actorID);
    // Puts the actor at the pose at once; null when there is no such actor.
    Orvane::Engine::CMyEntity* place(const SScenarioActor& actor);
    // The lowest id that holds no actor and is no scenario actor's.
    std::uint32_t freeActorID() const;
    // The class id of a class name, C_NO_ID when the list has none.
    std::uint32_t findClass(const std::string& className);

    // Flies the ship one step with the input's commands (as the client predicts it); false without a ship.
    bool fly(std::uint32_t actorID, std::uint32_t tick, const Orvane::Engine::SVec3DD& translation,
             const Orvane::Engine::SVec3DD& rotation, const Orvane::Engine::SVec3DD& aimPoint);
    // Flies a server-flown ship one step, as a player would with its commands: at the nearest ship of another
    // team within reach (turning its nose to it, closing in and holding the trigger while the target is in
    // its sights), else on a patrol about home. target: the actor attacked, C_NO_ID when none; false without
    // such a ship.
    bool pilot(std::uint32_t actorID, std::uint32_t tick, const Orvane::Engine::SVec3DD& home, std::uint32_t& target);
    // A server-flown ship attacks what comes this near, and patrols this far about its home.
    static constexpr double C_ENGAGE_RANGE = 6.0;
    static constexpr double C_PATROL_RADIUS = 1.5;
    // One tick: the physics step, ended, the projectiles' step with their hits, the shared entity systems, the
    // shots whose time has come, and the dying timers. The tick's shots, hits and deaths are kept until taken.
    void step();
    // The hardpoints fired in the last step, a record per actor.
    std::vector<SComponentEventRecord> takeShots();
    // The hits since the last call.
    std::vector<SShotHit> takeHits();
    // Actors whose hull fell to 0 since the last call: they are dying now.
    std::vector<std::uint32_t> takeDeaths();
    // Dying actors whose hull's dying time has run out since the last call: the caller removes them.
    std::vector<std::uint32_t> takeDead();
    // The actor's hull falls to 0 at once and it dies as a shot's kill does (its death is taken with the
    // others); false when it has no hull or is dying already.
    bool destroyNow(std::uint32_t actorID);
    // Whether the class is a ship a player may spawn in: a known class with propulsion.
    bool isShipClass(std::uint32_t classID);
    // The class's name, empty for an unknown class.
    std::string className(std::uint32_t classID);
    // The number of teams of the match (the global's).
    std::uint8_t teamCount() const;

    // Actors in id order with their ids.
    std::vector<std::pair<std::uint32_t, Orvane::Engine::CMyEntity*>> actors() const;
    static SServerActorPose poseOf(Orvane::Engine::CMyEntity* actor);
    std::uint8_t teamOf(Orvane::Engine::CMyEntity* actor) const;
    std::uint8_t classOf(Orvane::Engine::CMyEntity* actor) const;
    // The class's name, empty for an unknown class.
    std::string classNameOf(Orvane::Engine::CMyEntity* actor) const;

    // The ActorStates messages of this tick for every actor below 4096, each small enough for one transport
    // packet: whole every 64th tick, otherwise delta-coded against the references in snapshots (one per
    // actor, as the client's decoder keeps them). exponents gives an actor's scale exponent (0 when absent);
    // every ship's record carries its aim point.
    std::vector<std::vector<std::uint8_t>>
    encodeActorStates(std::int32_t tick, const std::map<std::uint32_t, std::uint8_t>& exponents,
                      std::map<std::uint32_t, Orvane::Engine::CNetworkSnapshot>& snapshots) const;

    // The battles of a match, one about each structure and large ship of a team, whose battle id is its actor
    // id (below 256): its team defends it, each team's strength is the hull points of its ships within reach
    // of it (its own included), and it is critical once its hull is below a quarter. timeLeft: the match's.
    std::vector<SBattleMissionRecord> battles(float timeLeft) const;
    // Sets the match's global state (a replicated change).
    void setGlobalState(std::uint8_t state);
    // The match clock and the time left of the match's phase, in seconds: the replicated values follow within
    // their commit periods, or at once when now is set.
    void setTimers(double matchSeconds, float phaseSeconds, bool now);
    // Adds to a team's score (a replicated change); teams without a score are left alone.
    void addTeamScore(std::uint8_t team, int points);
    int teamScore(std::uint8_t team) const;
    // The owned property changes since the last call as messages of the given type (17 or 18), each small
    // enough for one transport packet; none when nothing changed.
    std::vector<std::vector<std::uint8_t>> takePropertyChanges(std::uint16_t type);
    // Applies a client's change of its own ship's properties (a count and its records), false when it does not
    // read. They are kept apart from the world's own changes (see takeClientChanges).
    bool applyClientChanges(Orvane::Engine::CMemoryStream& stream);
    // The clients' changes since the last call as messages of the given type, grouped by the actor (its id's
    // low 16 bits) whose properties they are. They go to every player but the one who made them: sent back, a
    // change could arrive after its maker's next one and undo it (a trigger held just after the engine was
    // switched on again).
    std::vector<std::pair<std::uint32_t, std::vector<std::vector<std::uint8_t>>>> takeClientChanges(std::uint16_t type);
    // The values of every property that ever changed, as messages of the given type: what a player who joins
    // later has not seen.
    std::vector<std::vector<std::uint8_t>> currentProperties(std::uint16_t type);

    CServerActorManager* getActorManager() const { return m_manager.get(); }
    CKorvessa* getGame() const { return m_game.get(); }

private:
    std::vector<std::vector<std::uint8_t>>
    _encodeProperties(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& changed, std::uint16_t type);

    const SServerScenario& m_scenario;
    std::recursive_mutex* m_physicsLock;
    // This world shares the noise tables the worlds made (see create).
    bool m_usesNoise = false;
    // Set while a client's own change is read: it is recorded in m_clientChanged.
    bool m_readingClientChange = false;
    Orvane::Engine::CRefPtr<CKorvessa> m_game;
    Orvane::Engine::CRefPtr<Orvane::Engine::CApplication> m_application;
    Orvane::Engine::CRefPtr<CServerActorManager> m_manager;
    CServerCollisionFilter m_collisionFilter;
    Orvane::Engine::CRefPtr<CAuthorityWeaponManager> m_weapons;
    std::vector<SComponentEventRecord> m_shots;
    std::vector<SShotHit> m_hits;
    std::vector<std::uint32_t> m_deaths;
    std::vector<std::uint32_t> m_dead;
    // Dying actors with the seconds they have left.
    std::map<std::uint32_t, float> m_dying;
    void _startDying(std::uint32_t actorID);
    // Changed properties by (owner id, name hash), in the order of their first change.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_changed;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_everChanged;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_clientChanged;
    std::mutex m_changedLock;
};
