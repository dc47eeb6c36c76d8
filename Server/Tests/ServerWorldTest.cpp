// The stand-in's world on its own, without a client: planets, the fighters' guns and heat, the project's
// scenario files, and the match's timers.
#include "CTestCertificates.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CEngineComponent.h"
#include "Common/Actors/CPlanetComponent.h"
#include "Common/Actors/ShipFlight.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Game/CGameProjectile.h"
#include "Common/Protocol/GameMessages.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IKernel/Types/CNameTag.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "IPhysics/CPhysics.h"
#include "OrvaneTestPaths.h"
#include "Server/CGameServer.h"
#include "Server/CServerScenario.h"
#include "Server/CServerWorld.h"
#include "IPhysics/Mesh/CPhysicsManager.h"
#include "IKernel/Resources/CResourceLocationManager.h"
#include "IKernel/Tests/TempFolder.h"
#include "Server/TestSupport/CStandInServer.h"
#include "Server/TestSupport/CTestGameClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestGameClient;
using Orvane::Testing::freeLoopbackPort;

// A planet actor of the server's world builds its planet, whose node gravity and the closest-planet search
// centre on: the server's worlds had no planet manager, so every planet was left out.
namespace
{
    // A world of the shipped data holding one actor.
    SServerScenario shippedWorldOf(const SScenarioActor& actor)
    {
        SServerScenario scenario;
        scenario.hasWorld = true;
        scenario.dataFolder = ORVANE_SOURCE_DIR "/Data/Dev";
        scenario.actors.push_back(actor);
        return scenario;
    }
} // namespace

TEST(ServerWorldPlanet, APlanetActorBuildsItsPlanetAndPullsAShip)
{
    CResourceLocationManager locations;
    CPhysicsManager meshes;
    SScenarioActor planet;
    planet.className = "Terrestrial";
    const SServerScenario scenario = shippedWorldOf(planet);
    CServerWorld world(scenario, nullptr);
    std::string error;
    ASSERT_TRUE(world.create(error)) << error;
    CMyEntity* actor = world.getActorManager()->getActor(0);
    ASSERT_NE(actor, nullptr);
    CPlanetComponent* planetComp = *actor->getComponent<CPlanetComponent>();
    ASSERT_NE(planetComp, nullptr);
    EXPECT_TRUE(planetComp->m_planet);
    const SVec3DD above(0.0, 0.0, planetComp->Radius + 100.0);
    double distance = 0.0;
    double radius = 0.0;
    EXPECT_EQ(world.getActorManager()->findClosestPlanet(above, distance, radius), 0u);
    EXPECT_LT(planetComp->computeGravity(above, 1.0).z, 0.0);
}

// The shipped fighter with its trigger held: heat cools only once a quarter of a second has passed without a
// shot, so held fire always ends in overheating; the guns' heat per shot decides when. They fire bursts of
// several seconds at their full rate, fall silent once the engine dissipates, and fire again once it has cooled.
TEST(ServerWorldHeat, TheFightersGunsFireLongBurstsOverheatAndFireAgainOnceCool)
{
    CResourceLocationManager locations;
    CPhysicsManager meshes;
    SScenarioActor sentry;
    sentry.className = "Fighter";
    sentry.team = 2;
    sentry.fires = true;
    const SServerScenario scenario = shippedWorldOf(sentry);
    CServerWorld world(scenario, nullptr);
    std::string error;
    ASSERT_TRUE(world.create(error)) << error;
    CEngineComponent* engine = *world.getActorManager()->getActor(0)->getComponent<CEngineComponent>();
    ASSERT_NE(engine, nullptr);
    const double step = C_PHYSICS_STEP;
    double overheated = -1.0;
    double cooled = -1.0;
    double firesAgain = -1.0;
    std::size_t shotsBefore = 0;
    std::size_t shotsWhileHot = 0;
    for (int tick = 1; tick <= 30 * 64 && firesAgain < 0.0; ++tick)
    {
        world.step();
        std::size_t shots = 0;
        for (const SComponentEventRecord& record : world.takeShots())
        {
            shots += record.hardpoints.size();
        }
        const double now = tick * step;
        const bool hot = engine->m_dissipateHeat.getValue();
        if (overheated < 0.0)
        {
            overheated = hot ? now : -1.0;
            shotsBefore += shots;
        }
        else if (cooled < 0.0)
        {
            cooled = hot ? -1.0 : now;
            shotsWhileHot += shots;
        }
        else if (shots > 0)
        {
            firesAgain = now;
        }
    }
    ASSERT_GT(overheated, 0.0) << "held fire never overheats the guns";
    EXPECT_GE(overheated, 8.0) << "the guns overheat after " << overheated << " s of held fire";
    EXPECT_LE(overheated, 20.0);
    // Two guns at eight shots a second each, a shot every whole step after its period.
    EXPECT_GE(static_cast<double>(shotsBefore) / overheated, 13.0) << shotsBefore << " shots in " << overheated << " s";
    EXPECT_LE(shotsWhileHot, 2u);
    ASSERT_GT(cooled, 0.0);
    EXPECT_LE(cooled - overheated, 6.0) << "cooling took " << cooled - overheated << " s";
    EXPECT_GT(firesAgain, 0.0);
    EXPECT_LE(firesAgain - cooled, 0.25);
}

TEST(ServerScenarioFiles, TheProjectScenariosReadAndBadOnesAreRefused)
{
    const std::string folder = ORVANE_SOURCE_DIR "/Server/Scenarios";
    const SServerScenario local = SServerScenario::load("Local", folder);
    EXPECT_TRUE(local.commandLineLogin);
    EXPECT_TRUE(local.hasWorld);
    EXPECT_EQ(local.actors.size(), 6u);
    EXPECT_EQ(std::count_if(local.actors.begin(), local.actors.end(), [](const SScenarioActor& a) { return a.piloted; }), 2);
    EXPECT_TRUE(local.match.present);
    EXPECT_EQ(local.address, "127.0.0.1");
    EXPECT_EQ(local.viewedActor, 1u);
    // The raiders' patrols keep out of reach of the spawn point: a new ship powers up unharmed.
    for (const SScenarioActor& actor : local.actors)
    {
        if (actor.piloted)
        {
            EXPECT_GT(actor.position.distance(local.playerPosition),
                      CServerWorld::C_ENGAGE_RANGE + CServerWorld::C_PATROL_RADIUS + 0.25)
                << actor.id;
        }
    }
    // The fighter ahead of the spawn point shows against the sky: the planet's disc with its air (600 + 60 km)
    // stays 10 degrees or more off the nose (+z). Nothing the HUD marks lies straight ahead of or behind the spawn
    // point but that fighter: the ring radar would draw its blip at the centre of the view, over the target.
    const auto planet = std::find_if(local.actors.begin(), local.actors.end(),
                                     [](const SScenarioActor& a) { return a.className == "Terrestrial"; });
    ASSERT_NE(planet, local.actors.end());
    const SVec3DD toPlanet = planet->position - local.playerPosition;
    EXPECT_GT(std::acos(toPlanet.z / toPlanet.length()) - std::asin(660.0 / toPlanet.length()), 10.0 * 3.14159265358979 / 180.0);
    for (const SScenarioActor& actor : local.actors)
    {
        const SVec3DD offset = actor.position - local.playerPosition;
        const double across = std::hypot(offset.x, offset.y);
        if (actor.id == 3)
        {
            EXPECT_NEAR(offset.z, 0.3, 1e-9);
            EXPECT_NEAR(across, 0.0, 1e-9) << "the fighter is not straight ahead of the guns";
        }
        else
        {
            EXPECT_GT(across, 0.01 * offset.length()) << actor.id << " lies on the nose's line";
        }
    }
    // Players' places: the first at the spawn point, the next beside it, where neither ship stands in the other's
    // view (both noses along +z; 60 degrees off the nose is outside the cockpit's view) and out of the raiders'
    // reach; a place a ship flew off is the next one taken.
    std::vector<SVec3DD> occupied;
    for (const SScenarioActor& actor : local.actors)
    {
        occupied.push_back(actor.position);
    }
    const SVec3DD first = local.playerPlace(occupied);
    EXPECT_LT(first.distance(local.playerPosition), 1e-9);
    occupied.push_back(first);
    const SVec3DD second = local.playerPlace(occupied);
    const SVec3DD between = second - first;
    EXPECT_GT(between.length(), 0.04);
    EXPECT_GT(std::acos(std::abs(between.z) / between.length()), 60.0 * 3.14159265358979 / 180.0)
        << "one player's ship stands in the other's view";
    for (const SScenarioActor& actor : local.actors)
    {
        if (actor.piloted)
        {
            EXPECT_GT(actor.position.distance(second), CServerWorld::C_ENGAGE_RANGE + CServerWorld::C_PATROL_RADIUS)
                << actor.id;
        }
    }
    occupied.back() = second;
    EXPECT_LT(local.playerPlace(occupied).distance(first), 1e-9) << "the place the first ship left";
    const SServerScenario faults = SServerScenario::load("Faults", folder);
    EXPECT_TRUE(faults.faults.lossy);
    EXPECT_DOUBLE_EQ(faults.faults.loss.drop, 0.2);
    EXPECT_DOUBLE_EQ(faults.faults.disconnectAfter, 3.0);
    EXPECT_EQ(faults.timeline.size(), 5u);
    EXPECT_EQ(faults.timeline[1].tick, 64);
    EXPECT_EQ(SServerScenario::load("LoginRefused", folder).faults.refuseLogin, "the server is full");
    EXPECT_EQ(SServerScenario::load("ReadyFail", folder).faults.ready, 2);
    // Every project world can be made: its classes, its actors and their bodies.
    CPhysicsManager physicsManager;
    CResourceLocationManager locations;
    for (const char* name : {"Local", "EndToEnd", "Faults"})
    {
        const SServerScenario scenario = SServerScenario::load(name, folder);
        CServerWorld world(scenario, nullptr);
        std::string error;
        EXPECT_TRUE(world.create(error)) << name << ": " << error;
        EXPECT_EQ(world.actors().size(), scenario.actors.size()) << name;
        world.step();
        // Each actor's state, as the client is sent it, is where the scenario put it, give or take two steps of its flight.
        for (const SScenarioActor& actor : scenario.actors)
        {
            CMyEntity* entity = world.getActorManager()->getActor(actor.id);
            ASSERT_NE(entity, nullptr);
            EXPECT_LT(CServerWorld::poseOf(entity).position.distance(actor.position), actor.velocity.length() / 32.0 + 1e-3)
                << name << ": actor " << actor.id << " of class " << actor.className;
        }
    }

    // A folder of the process's own: parallel test programs write their bad scenarios at once.
    const Orvane::Engine::Testing::CTempFolder scratch;
    const std::string path = scratch / "bad-scenario.xml";
    const char* const bad[] = {
        "<World/><Timeline><Explode At='1'/></Timeline>",
        "<World/><Faults Drop='1.5'/>",
        "<World><Actor Id='1' Class='Fighter' Position='1 2'/></World>",
        "<World><Actor Id='4096' Class='Fighter'/></World>",
        "<Timeline><Text At='1' Text='no world'/></Timeline>",
        "<World/><Timeline><Text At='-1' Text='before the login'/></Timeline>",
        "<World/><Timeline><Text At='1' Kind='300'/></Timeline>",
        "<World/><Faults><Disconnect After='1' Mode='Sometimes'/></Faults>",
        "<World><Actor Id='1' Class='Fighter' Pilot='Human'/></World>",
        "<World/><Match Length='0'/>",
        "<Match WarmUp='1'/>",
    };
    for (const char* body : bad)
    {
        std::ofstream(path) << "<Scenario><Server Port='7778'/>" << body << "</Scenario>";
        EXPECT_THROW(SServerScenario::load(path, ""), CInvalidDataException) << body;
    }
    for (const char* server : {"Address='the machine'", "MaxPeers='0'", "MaxPeersPerAddress='-1'", "MaxPeers='lots'"})
    {
        std::ofstream(path) << "<Scenario><Server Port='7778' " << server << "/></Scenario>";
        EXPECT_THROW(SServerScenario::load(path, ""), CInvalidDataException) << server;
    }
    std::ofstream(path) << "<Scenario><Server Port='7778'/><World Teams='Mixed'/></Scenario>";
    EXPECT_THROW(SServerScenario::load(path, ""), CInvalidDataException);
    std::ofstream(path) << "<Scenario><Server Port='7778' MaxPeers='16' MaxPeersPerAddress='4'/><World Teams='Fixed'/></Scenario>";
    const SServerScenario settings = SServerScenario::load(path, "");
    EXPECT_EQ(settings.maxPeers, 16u);
    EXPECT_EQ(settings.maxPeersPerAddress, 4u);
    EXPECT_TRUE(settings.fixedTeam);
}

// The match clock and the phase's time left reach the clients as replicated changes of the global state: at
// once when pushed, and the clock within its ten-second period otherwise.
TEST(ServerWorldTimers, TheClockAndThePhasesTimeGoOutAsGlobalChanges)
{
    CResourceLocationManager locations;
    CPhysicsManager meshes;
    SScenarioActor station;
    station.className = "Station";
    // The world keeps a reference to its scenario.
    const SServerScenario scenario = shippedWorldOf(station);
    CServerWorld world(scenario, nullptr);
    std::string error;
    ASSERT_TRUE(world.create(error)) << error;
    world.takePropertyChanges(17);
    const auto decodeChanges = [](const std::vector<std::uint8_t>& bytes)
    {
        CGameMessageReader reader(bytes);
        reader.readUInt16();
        SPropertyChangesMessage changes;
        changes.read(reader);
        return changes;
    };
    const auto sent = [&](const char* name, const void* value, std::size_t size)
    {
        CGameMessageWriter record;
        record.writeUInt16(static_cast<std::uint16_t>(CGameGlobal::C_OWNER_ID));
        record.writeUInt32(CNameTag::computeHash(CString(name)));
        record.writeBytes(static_cast<const std::uint8_t*>(value), static_cast<std::uint32_t>(size));
        bool found = false;
        for (const std::vector<std::uint8_t>& bytes : world.takePropertyChanges(17))
        {
            const SPropertyChangesMessage changes = decodeChanges(bytes);
            found = found || std::search(changes.records.begin(), changes.records.end(), record.getBytes().begin(),
                                         record.getBytes().end()) != changes.records.end();
        }
        return found;
    };
    const double clock = 3725.0;
    const float left = 42.0f;
    world.setTimers(clock, left, true);
    world.step();
    EXPECT_TRUE(sent("m_globalTimer", &clock, sizeof(clock)));
    world.setTimers(3730.0, 41.0f, false);
    world.step();
    const double later = 3740.0;
    world.setTimers(later, 40.0f, false);
    // Ten seconds of ticks: the clock's period has passed once.
    for (int tick = 0; tick < 11 * 64; ++tick)
    {
        world.step();
    }
    EXPECT_TRUE(sent("m_globalTimer", &later, sizeof(later)));
}
