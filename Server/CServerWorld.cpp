/*
 * Runs the authoritative simulation of a match: it builds a kernel-less application with physics,
 * actors, weapons and global state, advances it tick by tick and turns the result into network
 * messages. create() must succeed before the other methods are used, because they reach straight
 * into the manager, weapons and globals it makes. In a tick, fly() or pilot() feeds commands to
 * the ships and step() then moves physics, weapons and actors. What happened meanwhile collects in
 * queues of shots, hits, deaths and property changes, which the take methods hand over and empty.
 * Poses go out through encodeActorStates(), and synced properties go out as keys whose values are
 * read when the message is written.
 */
#include "Server/CServerWorld.h"

#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CHullComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CPropulsionComponent.h"
#include "Common/Actors/ShipFlight.h"
#include "Common/CGameMeshCache.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/GlobalNameTags.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Properties/CPropertyBase.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/System/CFileUtils.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "IKernel/Resources/Procedural/Noise.h"
#include "IODEPhysics/CODEPhysics.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysicsSpace.h"
#include "ISceneGraph/CScene.h"
#include "Server/CServerScenario.h"
#include "Common/Protocol/GameMessages.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    // These paths hang on the "Dev" alias, so they resolve only after create() has made sure the
    // alias is set.
    constexpr const char* C_ACTORS_LIST = "$Dev/Config/ActorsList.xml";
    constexpr const char* C_EQUIPMENTS = "$Dev/Config/Equipments.xml";
    constexpr const char* C_WEAPONS = "$Dev/Config/Weapons.xml";
    // Bytes of records one message takes, well inside a transport packet.
    constexpr std::size_t C_MESSAGE_BUDGET = 900;
} // namespace

CServerActorManager::CServerActorManager(CApplication* application, CKorvessa* game)
    : CGameActorManager(application), m_game(game)
{
    m_propertyManager = CRefPtr<CPropertyManager>::adopt(new CPropertyManager());
    m_propertyManager->setAuthority(true);
}

// Returns null for an unknown class, an id that checkActorID() refuses, an id already in use, or a
// component that refuses the actor. In the last case the half-made actor is taken out again, so a
// failed call leaves no entry in the table.
CRefPtr<CMyEntity> CServerActorManager::createActor(std::uint32_t actorID, std::uint32_t classID)
{
    const SActorClassEntry* actorClass = getActorClass(classID);
    if (actorClass == nullptr || !checkActorID(actorID) || getActor(actorID) != nullptr)
    {
        return CRefPtr<CMyEntity>();
    }
    CRefPtr<CMyEntity> entity = m_entityManager.createEntity();
    // The entity goes into the table before its components are made. The failure path below relies
    // on this: destroyActor() returns at once for an id it does not find in the table.
    m_actors.setAt(actorID, entity);
    if (!createComponent(m_game.get(), actorID, classID, entity.get(), actorClass->m_config->getRoot(),
                         CString("Server")))
    {
        logPrint("Server: actor %u of class '%s' was refused by a component\n", actorID,
                 actorClass->m_className.getBuffer());
        destroyActor(actorID);
        return CRefPtr<CMyEntity>();
    }
    return entity;
}

// Finds the id through the actor component. A null entity, or one without that component, is
// ignored.
void CServerActorManager::destroyActorOfEntity(CMyEntity* entity)
{
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    if (actorComp != nullptr)
    {
        destroyActor(actorComp->m_actorID);
    }
}

void CServerActorManager::destroyActor(std::uint32_t actorID)
{
    if (getActor(actorID) == nullptr)
    {
        return;
    }
    // A pending spawn request for the id goes first, then the table drops its reference, and last
    // the slot is freed for reuse.
    cancelSpawnRequest(actorID);
    m_actors[actorID] = nullptr;
    m_actors.free(actorID);
}

// Stores its arguments and nothing more; create() does the work that can fail. The lock may be
// null, and the physics is then given none.
CServerWorld::CServerWorld(const SServerScenario& scenario, std::recursive_mutex* physicsLock)
    : m_scenario(scenario), m_physicsLock(physicsLock)
{
}

// Called through the physics step listener. Until create() has set the game there are no rules to
// ask, and the constant 2 is the answer.
std::uint32_t CServerCollisionFilter::filterCollision(CPhysicsBody* first, CPhysicsBody* second)
{
    return m_game != nullptr ? m_game->filterCollision(first, second) : 2u;
}

namespace
{
    // The worlds that made the process's noise tables because no kernel install had.
    std::mutex g_noiseLock;
    // Counts the worlds that share those tables and is guarded by g_noiseLock. The world that
    // raises it from 0 makes the tables, and the one that brings it back to 0 releases them.
    int g_noiseUsers = 0;
}

// Takes the world down from the top: actors go while weapons, game and physics still exist, then
// the weapons, then the game's links to the managers, and the application last. The null checks
// matter because create() can stop half way and leave some of these unmade.
CServerWorld::~CServerWorld()
{
    if (m_manager != nullptr)
    {
        m_manager->removeAllActors();
    }
    if (m_weapons != nullptr)
    {
        m_weapons->clear();
    }
    if (m_game != nullptr)
    {
        m_game->m_weaponManager = nullptr;
        m_game->m_global = nullptr;
        m_game->m_actorManager = nullptr;
        m_game->m_meshCache = nullptr;
    }
    m_manager = nullptr;
    if (m_application != nullptr)
    {
        if (m_application->m_physics != nullptr)
        {
            // The listener is m_collisionFilter, a member of this world. The physics object is
            // reference counted, so it must not keep that pointer in case someone else still holds
            // it.
            m_application->m_physics->setStepListener(nullptr);
        }
        m_application->m_planetManager = nullptr;
        m_application->m_physicsSpace = nullptr;
        m_application->m_physics = nullptr;
        m_application->shutdown();
    }
    m_application = nullptr;
    m_game = nullptr;
    // Tables the worlds made go with the last of them: named images left behind would outlive the name
    // manager of a kernel that a host (a test program) installs and uninstalls around them.
    if (m_usesNoise)
    {
        std::lock_guard<std::mutex> guard(g_noiseLock);
        // The count falls and the tables are released under one lock, so a world being created at
        // the same moment sees them either whole or gone.
        if (--g_noiseUsers == 0)
        {
            releaseNoiseImages();
        }
    }
}

// Builds the world in dependency order and fills error when it returns false: for an unreadable
// weapons or class list, a scenario actor that cannot be made, or a CException thrown on the way.
// What was built by then stays in the members for the destructor to clear.
bool CServerWorld::create(std::string& error)
{
    try
    {
        if (!CFileUtils::isInitialised())
        {
            CFileUtils::initialise();
        }
        // A host that named its data folder keeps it; the server library's own kernel has none.
        if (CFileUtils::getAlias("Dev").isEmpty() && !m_scenario.dataFolder.empty())
        {
            CFileUtils::setAlias("Dev", CString(m_scenario.dataFolder.c_str()));
        }
        m_game = CRefPtr<CKorvessa>::adopt(new CKorvessa());
        m_application = CRefPtr<CApplication>::adopt(new CApplication(m_game.get()));
        m_application->m_isMainApplication = false;
        // The server draws nothing: its scene has no renderer and serves only as the actors' node tree.
        m_application->m_scene =
            CRefPtr<CScene>::adopt(new CScene(CNameTag(), nullptr, m_application->m_actorManager.get()));
        m_game->m_application = m_application.get();
        // The shared start-up's parts a server needs: the global name tags and the mesh cache the
        // hardpoints read their sockets from. The main thread stays the host's.
        registerGlobalNameTags();
        m_game->m_meshCache = CRefPtr<CGameMeshCache>::adopt(new CGameMeshCache(m_game.get()));
        CRefPtr<CODEPhysics> physics = CRefPtr<CODEPhysics>::adopt(new CODEPhysics(C_PHYSICS_STEP, 15.0f));
        physics->setGravity(SVec3DF(0.0f, 0.0f, 0.0f));
        // The filter gets its game before it is registered, so collisions are judged by the game's
        // rules from the first step.
        m_collisionFilter.m_game = m_game.get();
        physics->setStepListener(&m_collisionFilter);
        if (m_physicsLock != nullptr)
        {
            physics->setBackendLock(m_physicsLock);
        }
        m_application->m_physics = physics;
        m_application->m_physicsSpace = CRefPtr<CPhysicsSpace>::adopt(physics->createSpace());
        // Planet actors build their planet (gravity, drag and terrain centre on its node) from CPU height
        // programs, which read the noise tables a kernel install makes; the server library's kernel is
        // never installed.
        {
            std::lock_guard<std::mutex> guard(g_noiseLock);
            // Tables that exist while the count is 0 belong to a kernel install, and this world
            // then takes no share in them. Otherwise it joins the count. With two worlds and no
            // install, the first finds no image, makes the tables and counts 1, and the second
            // counts 2 and makes nothing. The tables go when both worlds have gone.
            if (g_noiseUsers > 0 || getGpuPermImage() == nullptr)
            {
                if (g_noiseUsers++ == 0)
                {
                    initNoiseTables();
                    initRandomNoiseImage();
                }
                // Remembers that a share was taken, so the destructor gives back exactly what was
                // counted here.
                m_usesNoise = true;
            }
        }
        m_application->m_planetManager =
            CRefPtr<CPlanetManager>::adopt(new CPlanetManager(m_application->m_scene.get(), nullptr, true));
        m_manager = CRefPtr<CServerActorManager>::adopt(new CServerActorManager(m_application.get(), m_game.get()));
        // The game must know its managers before the scenario's actors are made further down,
        // since components look them up through the game as they are created.
        m_game->m_actorManager = m_manager.get();
        // The hardpoints find their weapons in the list as the actors are made.
        m_weapons = CRefPtr<CAuthorityWeaponManager>::adopt(new CAuthorityWeaponManager(m_game.get()));
        m_game->m_weaponManager = m_weapons;
        // A data folder without a weapons list has unarmed ships.
        if (CFileUtils::exists(CFileUtils::expandAliases(CString(C_WEAPONS))) &&
            !m_weapons->loadWeapons(CString(C_WEAPONS)))
        {
            // Reached when the list exists but cannot be loaded. A missing list is no error, a
            // broken one stops the start.
            error = std::string("cannot read the weapons '") + C_WEAPONS + "'";
            return false;
        }
        if (!m_manager->loadActorClasses(CString(C_ACTORS_LIST)))
        {
            error = std::string("cannot read the actor classes '") + C_ACTORS_LIST + "'";
            return false;
        }
        // Equipment is optional as well: without the list the world starts with none loaded.
        if (CFileUtils::exists(CFileUtils::expandAliases(CString(C_EQUIPMENTS))))
        {
            m_manager->loadEquipments(CString(C_EQUIPMENTS));
        }
        m_game->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_game.get()));
        // Notes which synced property changed, not its value. The value is read when a message is
        // encoded, so a score that changes three times between two takes is one key and goes out
        // once with its last value. The callback is set before the scenario's actors are made, so
        // changes reported while they spawn are noted too.
        m_manager->m_propertyManager->m_onSyncedChange = [this](CPropertyBase* property, const void*, void*)
        {
            const std::pair<std::uint32_t, std::uint32_t> key(property->getParent()->getPropertyOwnerID(),
                                                               property->getNameHash());
            std::lock_guard<std::mutex> guard(m_changedLock);
            // While applyClientChanges() is reading, a change counts as a client's and goes to a
            // list of its own. Other changes go to the list that takePropertyChanges() empties.
            auto& changed = m_readingClientChange ? m_clientChanged : m_changed;
            if (std::find(changed.begin(), changed.end(), key) == changed.end())
            {
                changed.push_back(key);
            }
            // This list is not emptied by the take methods. It keeps one key per property that has
            // ever changed, from which currentProperties() builds the full state.
            if (std::find(m_everChanged.begin(), m_everChanged.end(), key) == m_everChanged.end())
            {
                m_everChanged.push_back(key);
            }
        };
        // The first actor that cannot be made ends the start with an error naming its id and
        // class.
        for (const SScenarioActor& actor : m_scenario.actors)
        {
            if (createActor(actor) == nullptr)
            {
                error = "cannot make actor " + std::to_string(actor.id) + " of class '" + actor.className + "'";
                return false;
            }
        }
    }
    catch (const CException& exception)
    {
        error = exception.getMessage().getBuffer();
        return false;
    }
    return true;
}

std::uint32_t CServerWorld::findClass(const std::string& className)
{
    return m_manager->findActorClass(CString(className.c_str()));
}

// Makes the actor, gives it its team and puts it where the scenario says. Returns null for a class
// missing from the list or an actor the manager refuses. It serves the start-up as well as later
// spawns, so it relies on nothing but the managers.
CMyEntity* CServerWorld::createActor(const SScenarioActor& actor)
{
    const std::uint32_t classID = findClass(actor.className);
    if (classID == CGameActorManager::C_NO_ID)
    {
        logPrint("Server: no actor class '%s'\n", actor.className.c_str());
        return nullptr;
    }
    CRefPtr<CMyEntity> entity = m_manager->createActor(actor.id, classID);
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    if (actorComp == nullptr)
    {
        return nullptr;
    }
    actorComp->m_teamID.setStoredValues(actor.team);
    place(actor);
    actorComp->computeBounds();
    // Such an actor starts with its engine on and its trigger held, provided it has both an engine
    // and hardpoints. For a ship flown by pilot() this does not last, because pilot() sets the
    // trigger itself on each call.
    if (actor.fires)
    {
        CEngineComponent* engineComp = *entity->getComponent<CEngineComponent>();
        CHardpointComponent* hardpoints = *entity->getComponent<CHardpointComponent>();
        if (engineComp != nullptr && hardpoints != nullptr)
        {
            engineComp->m_powerState.setValue(TPowerState::On);
            hardpoints->m_primaryFireState.setValue(true);
        }
    }
    // The raw pointer is good for as long as the manager's table holds the actor, that is until
    // destroyActor().
    return entity.get();
}

// Moves an actor that already exists to the scenario's position, direction, velocity and spin.
// Returns null if the id has no actor or the actor has no actor component.
CMyEntity* CServerWorld::place(const SScenarioActor& actor)
{
    CMyEntity* entity = m_manager->getActor(actor.id);
    CActorComponent* actorComp = entity != nullptr ? *entity->getComponent<CActorComponent>() : nullptr;
    if (actorComp == nullptr)
    {
        return nullptr;
    }
    // Turned only when the actor names a direction; otherwise it keeps its orientation.
    const bool turned = actor.facing.length() > 0.0;
    // A look-at needs an up vector that is not parallel to the view. A direction within about 26
    // degrees of vertical (|y| above 0.9) therefore takes the x axis as up. A facing of (0, 5, 0),
    // for example, normalises to y = 1 and uses x, while (1, 0, 0) uses y.
    const SMatrix44F rotation =
        turned ? SMatrix44F::lookAtRotation(SVec3DF(0.0f, 0.0f, 0.0f), SVec3DF(actor.facing),
                                            std::fabs(actor.facing.normalized().y) > 0.9 ? SVec3DF(1.0f, 0.0f, 0.0f)
                                                                                         : SVec3DF(0.0f, 1.0f, 0.0f))
               : SMatrix44F();
    // Body and node together: a static body (a station's) follows its node, which would take it back.
    actorComp->setPosition(actor.position, 1);
    if (turned)
    {
        actorComp->setOrientation(SQuaternionF(rotation), 1);
    }
    actorComp->setLinearVelocity(actor.velocity, 1);
    actorComp->setAngularVelocity(actor.spin, 1);
    return entity;
}

// Clears what the world and the weapons remember of the id before the actor goes, so that a later
// actor with the same id does not inherit a running death clock, old weapon state or a lock held
// on its predecessor.
void CServerWorld::destroyActor(std::uint32_t actorID)
{
    m_dying.erase(actorID);
    m_weapons->forgetActor(actorID);
    m_weapons->forgetTarget(static_cast<std::int32_t>(actorID));
    m_manager->destroyActor(actorID);
}

// Finds the lowest id that has no live actor and is not named by the scenario. With scenario ids
// 0, 1 and 5 and a player on 2, the answer is 3, and it stays 3 while actor 1 is destroyed and
// waiting to come back.
std::uint32_t CServerWorld::freeActorID() const
{
    // A scenario actor's id stays its own while it is destroyed: it comes back there.
    const auto reserved = [this](std::uint32_t id)
    {
        return std::any_of(m_scenario.actors.begin(), m_scenario.actors.end(),
                           [id](const SScenarioActor& actor) { return actor.id == id; });
    };
    std::uint32_t id = 0;
    while (m_manager->getActor(id) != nullptr || reserved(id))
    {
        ++id;
    }
    return id;
}

// Applies one tick of a player's input to a ship. Returns false if the actor is gone, otherwise
// what the flight step returns.
bool CServerWorld::fly(std::uint32_t actorID, std::uint32_t tick, const SVec3DD& translation, const SVec3DD& rotation,
                       const SVec3DD& aimPoint)
{
    CMyEntity* ship = m_manager->getActor(actorID);
    if (ship == nullptr)
    {
        return false;
    }
    // Stored for the guns and sent to clients by encodeActorStates(). pilot() fills the same field
    // with a point in the ship's own axes.
    if (CHardpointComponent* hardpoints = *ship->getComponent<CHardpointComponent>())
    {
        hardpoints->m_aimPoint = aimPoint;
    }
    CActorComponent* actorComp = *ship->getComponent<CActorComponent>();
    std::uint32_t planet = CGameActorManager::C_NO_ID;
    if (actorComp != nullptr)
    {
        double distance = 0.0;
        double radius = 0.0;
        // The flight step is told which planet is closest. Distance and radius are outputs of the
        // search that are not needed here, and without an actor component the id stays C_NO_ID.
        planet = m_manager->findClosestPlanet(actorComp->getSimulationPosition(), distance, radius);
    }
    // The step works on copies, so the caller's input stays as it was given.
    SVec3DD linear = translation;
    SVec3DD turn = rotation;
    return flyShipStep(ship, tick, C_PHYSICS_STEP, linear, turn, planet);
}

// Flies a ship without a player for one tick. It picks the nearest live enemy ship in range, or a
// patrol point about home if there is none, works out the velocity and spin it wants, and hands
// them as commands to the same flyShipStep() that fly() uses. target receives the chosen enemy's
// id, or C_NO_ID while patrolling. Returns false if the actor is missing or has no propulsion.
bool CServerWorld::pilot(std::uint32_t actorID, std::uint32_t tick, const SVec3DD& home, std::uint32_t& target)
{
    // A ship fires at what lies within its guns' reach (the autocannon's shots fly 2 units a second for 2.5 s)
    // and this many radians off its nose.
    constexpr double C_FIRE_RANGE = 4.0;
    constexpr double C_SHOT_SPEED = 2.0;
    constexpr double C_FIRE_CONE = 0.08;
    // Commands far beyond any ship's thrust: the flight control clamps them to what the ship has.
    constexpr double C_FULL = 1.0e9;
    target = CGameActorManager::C_NO_ID;
    CMyEntity* ship = m_manager->getActor(actorID);
    CActorComponent* actorComp = ship != nullptr ? *ship->getComponent<CActorComponent>() : nullptr;
    CPropulsionComponent* propulsion = ship != nullptr ? *ship->getComponent<CPropulsionComponent>() : nullptr;
    CHardpointComponent* hardpoints = ship != nullptr ? *ship->getComponent<CHardpointComponent>() : nullptr;
    if (actorComp == nullptr || propulsion == nullptr)
    {
        return false;
    }
    // Written only when it differs, so a running engine's property is not set again every tick.
    if (CEngineComponent* engineComp = *ship->getComponent<CEngineComponent>();
        engineComp != nullptr && engineComp->m_powerState.getValue() != TPowerState::On)
    {
        engineComp->m_powerState.setValue(TPowerState::On);
    }
    const SServerActorPose pose = poseOf(ship);
    const std::uint8_t team = actorComp->m_teamID.getValue();
    // The search starts at the engage range, so anything that far away or farther is never taken.
    double nearest = C_ENGAGE_RANGE;
    SServerActorPose aimed;
    for (const auto& [id, other] : actors())
    {
        CActorComponent* otherComp = *other->getComponent<CActorComponent>();
        CHullComponent* hull = *other->getComponent<CHullComponent>();
        // Passes over the ship itself, its own team, wrecks, and actors without propulsion such as
        // stations. Team 255 is passed over too; it is also what teamOf() answers for an actor
        // without an actor component.
        if (id == actorID || otherComp == nullptr || hull == nullptr || otherComp->m_teamID.getValue() == team ||
            otherComp->m_teamID.getValue() == 255 || *other->getComponent<CPropulsionComponent>() == nullptr ||
            hull->m_hitPoints.getValue() <= 0.0f)
        {
            continue;
        }
        const SServerActorPose otherPose = poseOf(other);
        const double distance = (otherPose.position - pose.position).length();
        // The comparison is strict and actors() lists ids in rising order, so of two enemies at
        // the same distance the lower id is kept.
        if (distance < nearest)
        {
            nearest = distance;
            target = id;
            aimed = otherPose;
        }
    }
    const SMatrix44F rotation = pose.orientation.toMatrix();
    // The rows of the rotation are the ship's axes in world space, so three dot products give a
    // world vector in ship axes. For a ship whose nose (row 2) points along world x, the world
    // vector (1, 0, 0) becomes (0, 0, 1), straight ahead.
    const auto toLocal = [&rotation](const SVec3DD& world)
    {
        return SVec3DD(world.dot(SVec3DD(rotation.getRowXYZ(0))), world.dot(SVec3DD(rotation.getRowXYZ(1))),
                       world.dot(SVec3DD(rotation.getRowXYZ(2))));
    };
    const double maxSpeed = propulsion->getMaxSpeed();
    SVec3DD goal;
    SVec3DD wantedVelocity;
    // The lead uses the shot's flight time over the present distance. A target 3 units off moving
    // at 0.5 units a second gives 3 / 2 = 1.5 s, so the goal lies 0.75 units ahead of it.
    if (target != CGameActorManager::C_NO_ID)
    {
        // Where the target will be when a shot gets there.
        goal = aimed.position + aimed.linearVelocity.scaled(nearest / C_SHOT_SPEED);
        // The distance to the goal less 2 units is the closing speed, added to the target's own
        // velocity. At 5 units the ship closes at 3 units a second if it can fly that fast, at 2
        // it matches the target, and at 1 it backs off at 1 unit a second.
        const SVec3DD toward = goal - pose.position;
        // Closes in to half the guns' reach, then keeps with the target.
        wantedVelocity = aimed.linearVelocity + toward.normalized().scaled(
                                                      std::clamp(toward.length() - 0.5 * C_FIRE_RANGE, -maxSpeed, maxSpeed));
    }
    else
    {
        // A slow circle about home, a quarter turn ahead of where the ship is.
        const double angle = static_cast<double>(tick) * C_PHYSICS_STEP * 0.05 + static_cast<double>(actorID);
        // The angle grows by 0.05 radians a second, so one round takes about 126 s. Adding the
        // actor id, one radian per id, spreads ships that share a home around the circle.
        goal = home + SVec3DD(std::cos(angle), 0.0, std::sin(angle)).scaled(C_PATROL_RADIUS);
        const SVec3DD toward = goal - pose.position;
        // Speed falls with the distance left, so the ship settles on the moving point, and it is
        // held to 30 percent of the maximum.
        wantedVelocity = toward.normalized().scaled(std::min(toward.length(), 0.3 * maxSpeed));
    }
    const SVec3DD direction = toLocal(goal - pose.position).normalized();
    // The nose (local +z) turns toward the goal, at a rate that falls as it gets there.
    const double offNose = std::acos(std::clamp(direction.z, -1.0, 1.0));
    // The turn axis is perpendicular to both the nose and the goal's direction. Its length falls
    // to zero when the goal is dead ahead and also when it is dead astern, which the next step has
    // to tell apart.
    const SVec3DD axis = SVec3DD(0.0, 0.0, 1.0).cross(direction);
    // The rate is twice the angle, at most 1 radian a second: 0.3 radians off asks for 0.6, and
    // anything beyond 0.5 asks for 1. Without a usable axis, a goal dead ahead needs no spin,
    // while one astern (an angle near pi) gets a turn about local x to break the tie.
    const SVec3DD wantedSpin =
        axis.length() > 1e-9 ? axis.normalized().scaled(std::min(offNose * 2.0, 1.0)) : SVec3DD(offNose > 1.0 ? 1.0 : 0.0, 0.0, 0.0);
    // Both commands are the difference between wanted and present motion in ship axes, made so
    // large that after clamping nearly any error asks for full effort toward the wanted value.
    SVec3DD turn = (wantedSpin - toLocal(pose.angularVelocity)).scaled(C_FULL);
    SVec3DD thrust = toLocal(wantedVelocity - pose.linearVelocity).scaled(C_FULL);
    // Range is measured to where the target is now, but the angle is taken to the lead point,
    // since that is where the shots must go. The cone of 0.08 radians is about 4.6 degrees.
    const bool inSights = target != CGameActorManager::C_NO_ID && nearest < C_FIRE_RANGE && offNose < C_FIRE_CONE;
    // Set on a change only, so holding or releasing fire does not touch the synced property every
    // tick.
    if (hardpoints != nullptr && hardpoints->m_primaryFireState.getValue() != inSights)
    {
        hardpoints->m_primaryFireState.setValue(inSights);
    }
    double distance = 0.0;
    double radius = 0.0;
    const std::uint32_t planet = m_manager->findClosestPlanet(pose.position, distance, radius);
    if (hardpoints != nullptr)
    {
        // The guns converge on the lead point, or on the patrol point when there is no target,
        // given in ship axes.
        hardpoints->m_aimPoint = toLocal(goal - pose.position);
    }
    return flyShipStep(ship, tick, C_PHYSICS_STEP, thrust, turn, planet);
}

// Advances the world by one fixed step: physics first, then weapons and actors on the new
// positions, then the shots that have come due. Shots, hits, deaths and dead ids pile up until the
// matching take method is called. An actor whose dying time has run out is only reported here; it
// stays in the world until someone calls destroyActor().
void CServerWorld::step()
{
    CPhysics* physics = m_application->m_physics.get();
    physics->step(C_PHYSICS_STEP);
    physics->completeStep();
    m_weapons->step(C_PHYSICS_STEP, 0, -1);
    m_manager->update(C_PHYSICS_STEP);
    std::vector<SComponentEventRecord> shots = m_weapons->fireDueShots(C_PHYSICS_STEP);
    m_shots.insert(m_shots.end(), shots.begin(), shots.end());
    // Runs before this tick's hits are read, so an actor killed in this tick does not lose a step
    // of its dying time at once. With a dying time of one step, a kill in tick 10 is reported dead
    // in tick 11.
    for (auto it = m_dying.begin(); it != m_dying.end();)
    {
        it->second -= C_PHYSICS_STEP;
        if (it->second <= 0.0f)
        {
            m_dead.push_back(it->first);
            it = m_dying.erase(it);
        }
        else
        {
            ++it;
        }
    }
    for (const SShotHit& hit : m_weapons->takeHits())
    {
        // A second fatal hit on an actor that is already dying must not restart its clock or
        // report its death twice. The hit itself is still passed on.
        if (hit.damage.destroyed && m_dying.count(hit.target) == 0)
        {
            _startDying(hit.target);
        }
        m_hits.push_back(hit);
    }
}

// Starts the clock that step() counts down and reports the death at once. Callers check m_dying
// first, as a second call would reset the clock and add the death again.
void CServerWorld::_startDying(std::uint32_t actorID)
{
    CMyEntity* actor = m_manager->getActor(actorID);
    CHullComponent* hullComp = actor != nullptr ? *actor->getComponent<CHullComponent>() : nullptr;
    // Gone at the end of the hull's dying time, as the peers show it; at least one tick later.
    m_dying[actorID] = hullComp != nullptr ? std::max(hullComp->m_dyingDuration, C_PHYSICS_STEP) : C_PHYSICS_STEP;
    m_deaths.push_back(actorID);
}

// Kills an actor without a shot, with the same dying phase as a kill by weapons but no entry among
// the hits. Returns false if there is no actor or hull, if it is already dying, or if the damage
// did not destroy it.
bool CServerWorld::destroyNow(std::uint32_t actorID)
{
    CMyEntity* actor = m_manager->getActor(actorID);
    CHullComponent* hullComp = actor != nullptr ? *actor->getComponent<CHullComponent>() : nullptr;
    if (hullComp == nullptr || m_dying.count(actorID) != 0)
    {
        return false;
    }
    // All that is left of the hull, past the shield.
    if (!applyShotDamage(actor, hullComp->m_hitPoints.getCachedValue(), false).destroyed)
    {
        return false;
    }
    _startDying(actorID);
    return true;
}

// A class counts as a ship if it has propulsion among its "Server" components, the same set
// createActor() builds from.
bool CServerWorld::isShipClass(std::uint32_t classID)
{
    return m_manager->classHasComponent(classID, "PropulsionComponent", CString("Server"));
}

std::string CServerWorld::className(std::uint32_t classID)
{
    const SActorClassEntry* entry = m_manager->getActorClass(classID);
    return entry != nullptr ? std::string(entry->m_className.getBuffer()) : std::string();
}

std::uint8_t CServerWorld::teamCount() const
{
    return m_game->m_global->m_nbTeams.getValue();
}

// Swapping with an empty list hands over what has gathered and leaves the queue empty, so nothing
// is returned twice. The three take methods below work in the same way.
std::vector<SComponentEventRecord> CServerWorld::takeShots()
{
    std::vector<SComponentEventRecord> taken;
    taken.swap(m_shots);
    return taken;
}

std::vector<SShotHit> CServerWorld::takeHits()
{
    std::vector<SShotHit> taken;
    taken.swap(m_hits);
    return taken;
}

// Ids whose dying has begun. They are still in the world, and takeDead() reports them when their
// time is up.
std::vector<std::uint32_t> CServerWorld::takeDeaths()
{
    std::vector<std::uint32_t> taken;
    taken.swap(m_deaths);
    return taken;
}

// Ids whose dying time is over, ready for the caller to remove with destroyActor().
std::vector<std::uint32_t> CServerWorld::takeDead()
{
    std::vector<std::uint32_t> taken;
    taken.swap(m_dead);
    return taken;
}

// Lists the live actors in rising id order and skips empty slots. The list is a copy, so the table
// may change while a caller walks it, but a pointer in it is no use once its actor has been
// destroyed.
std::vector<std::pair<std::uint32_t, CMyEntity*>> CServerWorld::actors() const
{
    std::vector<std::pair<std::uint32_t, CMyEntity*>> found;
    const auto& table = m_manager->m_actors;
    for (std::uint64_t i = 0; i < table.getSize(); ++i)
    {
        if (CMyEntity* entity = table[static_cast<unsigned int>(i)].get())
        {
            found.emplace_back(static_cast<std::uint32_t>(i), entity);
        }
    }
    return found;
}

// Reads the latest physics state if the actor has a body and falls back on the actor component if
// not. With neither, the pose keeps its default values. The actor must not be null.
SServerActorPose CServerWorld::poseOf(CMyEntity* actor)
{
    SServerActorPose pose;
    CBodyComponent* bodyComp = *actor->getComponent<CBodyComponent>();
    if (CPhysicsBody* body = bodyComp != nullptr ? bodyComp->getBody() : nullptr)
    {
        const SPhysicsBodyState state = body->getLatestState();
        pose.position = state.position;
        // A quaternion and its negative are the same rotation. Settling on the one with positive w
        // keeps equal orientations equal in number, too.
        pose.orientation = SQuaternionF(state.rotation).normalized().positiveW();
        pose.linearVelocity = state.linearVelocity;
        pose.angularVelocity = state.angularVelocity;
    }
    else if (CActorComponent* actorComp = *actor->getComponent<CActorComponent>())
    {
        pose.position = actorComp->getSimulationPosition();
        pose.orientation = SQuaternionF(actorComp->getSimulationOrientation()).normalized().positiveW();
        pose.linearVelocity = actorComp->getSimulationLinearVelocity();
        pose.angularVelocity = actorComp->getAngularVelocity();
    }
    return pose;
}

// The answer 255 stands for no team. It lies above the team ids that battles() and the score
// methods accept, and pilot() never picks such an actor.
std::uint8_t CServerWorld::teamOf(CMyEntity* actor) const
{
    CActorComponent* actorComp = *actor->getComponent<CActorComponent>();
    return actorComp != nullptr ? actorComp->m_teamID.getValue() : 255;
}

std::uint8_t CServerWorld::classOf(CMyEntity* actor) const
{
    CActorComponent* actorComp = *actor->getComponent<CActorComponent>();
    return actorComp != nullptr ? static_cast<std::uint8_t>(actorComp->m_actorClassID) : 0;
}

// Looks the name up by the component's full class id instead of the single byte classOf() returns.
// Empty if the actor component or the class is not there.
std::string CServerWorld::classNameOf(CMyEntity* actor) const
{
    CActorComponent* actorComp = *actor->getComponent<CActorComponent>();
    const SActorClassEntry* entry = actorComp != nullptr ? m_manager->getActorClass(actorComp->m_actorClassID) : nullptr;
    return entry != nullptr ? std::string(entry->m_className.getBuffer()) : std::string();
}

// Gives 0 for a team number out of range or a team without a score property. addTeamScore()
// ignores the same teams.
int CServerWorld::teamScore(std::uint8_t team) const
{
    return team < CGameGlobal::C_TEAM_COUNT && m_game->m_global->m_teamScore[team] != nullptr
               ? m_game->m_global->m_teamScore[team]->getValue()
               : 0;
}

void CServerWorld::addTeamScore(std::uint8_t team, int points)
{
    if (team < CGameGlobal::C_TEAM_COUNT && m_game->m_global->m_teamScore[team] != nullptr)
    {
        CPropertyValue<int>& score = *m_game->m_global->m_teamScore[team];
        score.setValue(score.getValue() + points);
    }
}

// Makes one record for each standing structure or large ship that belongs to a team, and weighs
// the teams by the hull of the ships around it. The time left is never sent as negative.
std::vector<SBattleMissionRecord> CServerWorld::battles(float timeLeft) const
{
    // The reach of a battle: where the server's ships engage.
    constexpr double C_BATTLE_RANGE = 6.0;
    constexpr std::uint32_t C_BATTLE_LIMIT = 256;
    constexpr std::uint8_t C_TEAMS = 3;
    const auto hullOf = [](CMyEntity* actor) -> CHullComponent* { return *actor->getComponent<CHullComponent>(); };
    std::vector<SBattleMissionRecord> found;
    const auto all = actors();
    for (const auto& [id, location] : all)
    {
        CActorComponent* actorComp = *location->getComponent<CActorComponent>();
        CHullComponent* hull = hullOf(location);
        // The location must have an id below the limit, hull left, a team below 3, and an
        // indicator that marks it as a structure or large ship.
        if (id >= C_BATTLE_LIMIT || actorComp == nullptr || hull == nullptr || hull->m_hitPoints.getValue() <= 0.0f ||
            actorComp->m_teamID.getValue() >= C_TEAMS ||
            (actorComp->m_targetIndicator != TTargetIndicatorType::Structure &&
             actorComp->m_targetIndicator != TTargetIndicatorType::LargeShip))
        {
            continue;
        }
        SBattleMissionRecord battle;
        battle.battleId = static_cast<std::uint16_t>(id);
        battle.targetActorId = static_cast<std::uint16_t>(id);
        battle.defendingTeam = actorComp->m_teamID.getValue();
        battle.showOdds = 1;
        battle.timer = std::max(timeLeft, 0.0f);
        const float maxHull = hull->m_maxHitPoints.getValue();
        // Critical means strictly under a quarter of the hull: with a maximum of 400, 99 is
        // critical and 100 is not. A maximum of 0 is never critical.
        battle.critical = maxHull > 0.0f && hull->m_hitPoints.getValue() < 0.25f * maxHull ? 1 : 0;
        const SVec3DD at = poseOf(location).position;
        for (const auto& [otherId, other] : all)
        {
            CActorComponent* otherComp = *other->getComponent<CActorComponent>();
            CHullComponent* otherHull = hullOf(other);
            // The location counts toward its own team even if it has no propulsion, as a station
            // does not. Others must be able to fly.
            const bool ship = otherId == id || *other->getComponent<CPropulsionComponent>() != nullptr;
            if (otherComp == nullptr || otherHull == nullptr || !ship || otherComp->m_teamID.getValue() >= C_TEAMS ||
                (poseOf(other).position - at).length() > C_BATTLE_RANGE)
            {
                continue;
            }
            // The team check above keeps this index inside the three teams. Hull is cut to whole
            // points per ship, so 120.7 and 80.0 add 200, and a wreck adds 0.
            battle.teamValues[otherComp->m_teamID.getValue()] +=
                static_cast<std::int32_t>(std::max(otherHull->m_hitPoints.getValue(), 0.0f));
        }
        found.push_back(battle);
    }
    return found;
}

void CServerWorld::setGlobalState(std::uint8_t state)
{
    m_game->m_global->m_globalState.setValue(static_cast<TServerState>(state));
}

// The clocks can be moved on as often as the caller likes, while the push happens only when now is
// set, for moments when the new values should not wait.
void CServerWorld::setTimers(double matchSeconds, float phaseSeconds, bool now)
{
    CGameGlobal& global = *m_game->m_global;
    global.m_globalTimer.setCachedValue(matchSeconds);
    global.m_globalStateTimer.setCachedValue(phaseSeconds);
    if (now)
    {
        global.m_globalTimer.pushCachedValue();
        global.m_globalStateTimer.pushCachedValue();
    }
}

// Packs the state of the actors into as many messages as the budget calls for. The snapshots
// belong to the caller and are updated through the reference as records are written.
std::vector<std::vector<std::uint8_t>>
CServerWorld::encodeActorStates(std::int32_t tick, const std::map<std::uint32_t, std::uint8_t>& exponents,
                                std::map<std::uint32_t, CNetworkSnapshot>& snapshots) const
{
    // One tick in 64 carries full states and the rest deltas: tick 128 is full, 129 to 191 are
    // deltas, and 192 is full again.
    const bool delta = tick % 64 != 0;
    std::vector<std::vector<std::uint8_t>> messages;
    std::vector<std::uint8_t> records;
    // Closes the gathered records into one message, with the type in front and the end mark
    // behind. With nothing gathered it does nothing, so no empty message is sent.
    const auto flush = [&]
    {
        if (records.empty())
        {
            return;
        }
        CGameMessageWriter writer;
        writer.writeUInt16(static_cast<std::uint16_t>(TGameMessageType::ActorStates));
        writer.writeBytes(records.data(), records.size());
        writer.writeUInt16(C_GAME_LIST_END);
        messages.push_back(writer.takeBytes());
        records.clear();
    };
    // Makes an empty snapshot the first time an actor is seen.
    const auto snapshotOf = [&snapshots](std::uint16_t actorId) -> CNetworkSnapshot& { return snapshots[actorId]; };
    for (const auto& [id, actor] : actors())
    {
        if (id >= CGameActorManager::C_ACTOR_ID_LIMIT)
        {
            continue;
        }
        const SServerActorPose pose = poseOf(actor);
        SActorStateRecord record;
        record.actorId = static_cast<std::uint16_t>(id);
        const auto exponent = exponents.find(id);
        // An actor the caller gave no exponent is sent with 0.
        record.exponent = exponent != exponents.end() ? exponent->second : 0;
        // Actor 4095 with exponent 15 would write the header 0xFFFF, which ends the list.
        if (id == 0xFFF && record.exponent == 15)
        {
            record.exponent = 14;
        }
        record.tick = static_cast<std::uint32_t>(tick);
        record.delta = delta;
        record.position = pose.position;
        record.orientation = pose.orientation;
        record.linearVelocity = pose.linearVelocity;
        record.angularVelocity = pose.angularVelocity;
        // Every ship's aim, so that the other clients converge its guns where its pilot aims.
        CHardpointComponent* hardpoints = *actor->getComponent<CHardpointComponent>();
        record.aimPoint = hardpoints != nullptr ? hardpoints->m_aimPoint : SVec3DD();
        // One record written alone, then taken without the type before it and the list's end after it.
        CGameMessageWriter single;
        SActorStatesMessage{{record}}.write(single, snapshotOf);
        const std::vector<std::uint8_t>& bytes = single.getBytes();
        // The 4 bytes taken off are the 2 of the type and the 2 of the end mark, which the
        // finished message carries once. With 880 bytes gathered and a single of 44, the record is
        // 40, and 920 is over 900, so the gathered ones go out first. A record is never split.
        if (records.size() + bytes.size() - 4 > C_MESSAGE_BUDGET)
        {
            flush();
        }
        records.insert(records.end(), bytes.begin() + 2, bytes.end() - 2);
    }
    flush();
    return messages;
}

// The flag is up just for the read, so the change callback files what the client sent under
// m_clientChanged. Returns whether the stream could be read.
bool CServerWorld::applyClientChanges(CMemoryStream& stream)
{
    m_readingClientChange = true;
    const bool read = m_manager->m_propertyManager->readProperties(&stream, nullptr);
    m_readingClientChange = false;
    return read;
}

// Takes the keys under the lock and encodes after releasing it, so the callback is not held up
// while messages are built. Changes that came from clients are not among them.
std::vector<std::vector<std::uint8_t>> CServerWorld::takePropertyChanges(std::uint16_t type)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> changed;
    {
        std::lock_guard<std::mutex> guard(m_changedLock);
        changed.swap(m_changed);
    }
    return _encodeProperties(changed, type);
}

// Hands over the changes clients made, grouped by actor in rising id order. A group's message list
// can be empty if its properties have gone since.
std::vector<std::pair<std::uint32_t, std::vector<std::vector<std::uint8_t>>>>
CServerWorld::takeClientChanges(std::uint16_t type)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> changed;
    {
        std::lock_guard<std::mutex> guard(m_changedLock);
        changed.swap(m_clientChanged);
    }
    // One group per actor (a property owner's id is its actor's id times 16 and its component's slot).
    std::map<std::uint32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> byActor;
    for (const auto& key : changed)
    {
        // Shifting by 4 divides by 16 and drops the slot: owner 83 is 5 * 16 + 3, so it belongs to
        // actor 5.
        byActor[key.first >> 4].push_back(key);
    }
    std::vector<std::pair<std::uint32_t, std::vector<std::vector<std::uint8_t>>>> groups;
    for (const auto& [actor, keys] : byActor)
    {
        groups.emplace_back(actor, _encodeProperties(keys, type));
    }
    return groups;
}

// Encodes the present value of every property that has changed since create(), which brings a peer
// that missed the earlier messages up to date. The list is copied and not taken, so it can be
// asked for again.
std::vector<std::vector<std::uint8_t>> CServerWorld::currentProperties(std::uint16_t type)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> changed;
    {
        std::lock_guard<std::mutex> guard(m_changedLock);
        changed = m_everChanged;
    }
    return _encodeProperties(changed, type);
}

// Looks each key up again and writes the value the property has now. Keys whose owner or property
// has gone since the change are dropped without a word, as happens when an actor is destroyed
// between the change and the take.
std::vector<std::vector<std::uint8_t>>
CServerWorld::_encodeProperties(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& changed, std::uint16_t type)
{
    std::vector<std::vector<std::uint8_t>> messages;
    SPropertyChangesMessage message;
    message.type = static_cast<TGameMessageType>(type);
    // Only the count and the records are reset. The type was set once above and holds for all
    // messages of the call.
    const auto flush = [&]
    {
        if (message.count != 0)
        {
            CGameMessageWriter writer;
            message.write(writer);
            messages.push_back(writer.takeBytes());
        }
        message.count = 0;
        message.records.clear();
    };
    for (const auto& [ownerID, nameHash] : changed)
    {
        CPropertyOwner* owner = m_manager->m_propertyManager->getOwner(ownerID);
        CPropertyBase* property = owner != nullptr ? owner->getProperty(nameHash) : nullptr;
        if (property == nullptr)
        {
            continue;
        }
        CMemoryStream stream(64);
        property->write(&stream);
        const CArray<char> data = stream.copyData();
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.getData());
        // Checked before the record is added, so a message stays within the budget unless a single
        // property is larger than that by itself; such a property gets a message of its own.
        if (message.records.size() + stream.getSize() > C_MESSAGE_BUDGET)
        {
            flush();
        }
        message.records.insert(message.records.end(), bytes, bytes + stream.getSize());
        // The count must keep pace with the records, because flush() judges by it whether there is
        // anything to send.
        ++message.count;
    }
    flush();
    return messages;
}
