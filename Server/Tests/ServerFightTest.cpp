// Fights on the stand-in against a client on loopback: the project's raiders coming for a lone player, a
// sentry's fire taking a ship down to its death and respawn, and a match's battles bringing a destroyed target
// back.
#include "ServerGameFixture.h"
#include "Common/Protocol/GameMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace ServerGame;

namespace
{
    class ServerFightTest : public CServerGameTest
    {
    };
} // namespace

// A player alone in the project's Local match whose ship comes near the station: the server's raiders come for
// it, their hits take its hull down, and the leaderboard lists the player and the raiders.
TEST_F(ServerFightTest, TheLocalRaidersEngageALonePlayerNearTheStation)
{
    std::ifstream file(ORVANE_SOURCE_DIR "/Server/Scenarios/Local.xml");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto replace = [&text](const std::string& from, const std::string& to)
    {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("Data=\"../../Data/Dev\"", "Data=\"" ORVANE_SOURCE_DIR "/Data/Dev\"");
    // Between the station and the raiders' places; the spawn point itself lies beyond their reach.
    replace("PlayerPosition=\"-900 450 -1490\"", "PlayerPosition=\"-900 450 -1496\"");
    const std::string scenario = m_folder + "/local-" + std::to_string(m_port) + ".xml";
    std::ofstream(scenario) << text;
    std::string error;
    ASSERT_TRUE(m_server.start(scenario, transcript(), error, m_port, MatchPlayers::matchCertificates().serverCertificate(),
                               MatchPlayers::matchCertificates().serverKey()))
        << error;
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    const auto hitSelf = [&]
    {
        for (const SArrival* arrival : arrivals(TGameMessageType::GameEvent))
        {
            if (MatchPlayers::matchDecode<SGameEventMessage>(arrival->bytes).eventTag == CNameTag::computeHash(CString("HitSelf")))
            {
                return true;
            }
        }
        return false;
    };
    pollUntil(client, hitSelf, 60.0);
    EXPECT_TRUE(hitSelf()) << "no raider hit the player's ship";
    std::vector<std::string> names;
    for (const SArrival* arrival : arrivals(TGameMessageType::Leaderboard))
    {
        for (const SLeaderboardEntry& entry : MatchPlayers::matchDecode<SLeaderboardMessage>(arrival->bytes).entries)
        {
            names.push_back(entry.name);
        }
    }
    for (const char* name : {"Pilot Nine", "Raider One", "Raider Two"})
    {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // The carrier, a capital ship, is always shown (bit 0 of its indicator's flags): the star map lists it with
    // the planet and the station; the fighters are not.
    std::map<std::uint16_t, std::uint16_t> flags;
    for (const SArrival* arrival : arrivals(TGameMessageType::Indicator))
    {
        const SIndicatorMessage indicator = MatchPlayers::matchDecode<SIndicatorMessage>(arrival->bytes);
        flags[indicator.actorId] = indicator.flags;
    }
    EXPECT_EQ(flags[2], 1u);
    for (const std::uint16_t fighter : {3, 4, 5})
    {
        EXPECT_EQ(flags[fighter], 0u) << fighter;
    }
}

// A fight: a sentry 300 m ahead, a bomber that outlasts a fighter, holds its trigger toward the player's spawn
// point. Every actor gets its HUD
// indicator. The player's ship, powered and its trigger held, fires (message 32 names its hardpoints with the
// seed) and its hits are reported to it (HitFeedback on the sentry); the sentry's hits on it come as HitSelf,
// its hull falls, it dies (the positional Death), and once its dying time has run the client is sent back to
// the spawn menu and the ship goes; the next request makes a new one. A change of another actor's property is
// refused.
TEST_F(ServerFightTest, AFightFiresHitsDestroysAndTheNextRequestRespawns)
{
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 0'",
              "<Actor Id='0' Class='Bomber' Team='2' Position='0 0 0.3' Facing='0 0 -1' Fire='true'/>") +
        "<StateScript ViewedActor='0' GlobalState='2'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    pollUntil(client, [&] { return arrivals(TGameMessageType::Indicator).size() >= 2; }, 5.0);
    std::map<std::uint16_t, SIndicatorMessage> indicators;
    for (const SArrival* arrival : arrivals(TGameMessageType::Indicator))
    {
        const SIndicatorMessage indicator = MatchPlayers::matchDecode<SIndicatorMessage>(arrival->bytes);
        indicators[indicator.actorId] = indicator;
    }
    ASSERT_EQ(indicators.size(), 2u);
    EXPECT_EQ(indicators[0].indicatorType, 1);
    EXPECT_EQ(indicators[0].teamId, 2);
    EXPECT_EQ(indicators[0].label, "Bomber");
    EXPECT_EQ(indicators[0].position, SVec3DD(0.0, 0.0, 0.3));
    EXPECT_GT(indicators[0].radius, 0.0f);
    EXPECT_EQ(indicators[1].label, "Pilot Nine");
    EXPECT_EQ(indicators[1].teamId, 1);

    // Power on and the trigger held; a change of the sentry's trigger is not the client's to make.
    client.send(MatchPlayers::propertyChange(1, "m_powerState", 1));
    client.send(MatchPlayers::propertyChange(1, "m_primaryFireState", 1));
    client.send(MatchPlayers::propertyChange(0, "m_primaryFireState", 0));
    const auto died = [&](std::uint32_t actor)
    {
        for (const SArrival* arrival : arrivals(TGameMessageType::PositionalEvent))
        {
            if (MatchPlayers::matchDecode<SPositionalEventMessage>(arrival->bytes).actorId == static_cast<std::int32_t>(actor))
            {
                return true;
            }
        }
        return false;
    };
    // The welcome's spawn menu, the ship's state, then the spawn menu again.
    const auto backInTheSpawnMenu = [&]
    {
        std::size_t menus = 0;
        for (const SArrival& arrival : m_arrivals)
        {
            if (arrival.type == static_cast<std::uint16_t>(TGameMessageType::SetState) &&
                MatchPlayers::matchDecode<SSetStateMessage>(arrival.bytes).state == 0)
            {
                ++menus;
            }
        }
        return menus >= 2;
    };
    // The ship's deletion and its reference's removal may come in a datagram after the spawn menu's.
    pollUntil(client,
              [&]
              {
                  return backInTheSpawnMenu() && !arrivals(TGameMessageType::DeleteActor).empty() &&
                         !arrivals(TGameMessageType::RemoveActorReference).empty();
              },
              12.0);
    ASSERT_TRUE(died(1)) << "the player's ship was not destroyed";
    ASSERT_TRUE(backInTheSpawnMenu());

    std::map<std::uint16_t, int> firedBy;
    for (const SArrival* arrival : arrivals(TGameMessageType::ComponentEvent))
    {
        for (const SComponentEventRecord& record : MatchPlayers::matchDecode<SComponentEventMessage>(arrival->bytes).records)
        {
            ++firedBy[record.actorId];
            // The two guns, each on its own timer; the missile and chaff stay.
            for (const std::uint8_t hardpoint : record.hardpoints)
            {
                EXPECT_LE(hardpoint, 1);
            }
        }
    }
    EXPECT_GT(firedBy[0], 8);
    EXPECT_GT(firedBy[1], 8);
    std::map<std::string, std::vector<SGameEventMessage>> events;
    for (const SArrival* arrival : arrivals(TGameMessageType::GameEvent))
    {
        const SGameEventMessage event = MatchPlayers::matchDecode<SGameEventMessage>(arrival->bytes);
        for (const char* name : {"HitFeedback", "HitSelf"})
        {
            if (event.eventTag == CNameTag::computeHash(CString(name)))
            {
                events[name].push_back(event);
            }
        }
    }
    ASSERT_FALSE(events["HitFeedback"].empty());
    EXPECT_EQ(events["HitFeedback"][0].actorId, 0u);
    ASSERT_FALSE(events["HitSelf"].empty());
    float hull = 0.0f;
    float shield = 0.0f;
    for (const SGameEventMessage& event : events["HitSelf"])
    {
        EXPECT_EQ(event.actorId, 1u);
        CGameMessageReader payload(event.payload);
        EXPECT_EQ(payload.readUInt16(), 0);
        EXPECT_EQ(payload.readUInt16(), 0);
        for (int axis = 0; axis < 3; ++axis)
        {
            const float at = payload.readFloat();
            EXPECT_GE(at, -1.0f);
            EXPECT_LE(at, 1.0f);
        }
        hull += payload.readFloat();
        shield += payload.readFloat();
    }
    // The shield took the first hits, the hull the rest, all of its 400 points.
    EXPECT_FLOAT_EQ(hull, 400.0f);
    EXPECT_GT(shield, 200.0f);

    std::vector<std::uint32_t> deleted;
    for (const SArrival* arrival : arrivals(TGameMessageType::DeleteActor))
    {
        deleted.push_back(MatchPlayers::matchDecode<SDeleteActorMessage>(arrival->bytes).actorId);
    }
    EXPECT_EQ(deleted, std::vector<std::uint32_t>{1});
    ASSERT_EQ(arrivals(TGameMessageType::RemoveActorReference).size(), 1u);
    EXPECT_EQ(MatchPlayers::matchDecode<SRemoveActorReferenceMessage>(arrivals(TGameMessageType::RemoveActorReference)[0]->bytes).actorId, 1);

    // Respawned: a new ship at the spawn point.
    const std::size_t created = arrivals(TGameMessageType::CreateActor).size();
    client.send(request.getBytes());
    pollUntil(client, [&] { return arrivals(TGameMessageType::CreateActor).size() > created; }, 5.0);
    ASSERT_GT(arrivals(TGameMessageType::CreateActor).size(), created);
    const SCreateActorMessage ship = MatchPlayers::matchDecode<SCreateActorMessage>(arrivals(TGameMessageType::CreateActor).back()->bytes);
    EXPECT_EQ(ship.actorId, 1u);
    EXPECT_EQ(ship.pose.position, SVec3DD(0.0, 0.0, 0.0));
}

// A match announces a battle about each structure and large ship, with each team's strength near it, and
// a destroyed target comes back at its place after the match's respawn time, as the server's own ships do: the
// players see it made again with its HUD indicator, and a player's ship never takes its id meanwhile.
TEST_F(ServerFightTest, AMatchAnnouncesItsBattlesAndBringsADestroyedTargetBack)
{
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 -1'",
              "<Actor Id='0' Class='Fighter' Team='1' Position='0 0 0' Fire='true'/>"
              "<Actor Id='1' Class='Interceptor' Team='2' Position='0 0 0.03' Facing='0 0 -1'/>"
              "<Actor Id='2' Class='Station' Team='1' Position='0 0 -3'/>"
              "<Actor Id='3' Class='Carrier' Team='2' Position='1 0 0.5'/>") +
        "<StateScript ViewedActor='2' GlobalState='2'/><Match WarmUp='0' Length='600' Respawn='0.5'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    const auto count = [&](TGameMessageType type, std::uint32_t actor)
    {
        std::size_t found = 0;
        for (const SArrival* arrival : arrivals(type))
        {
            found += type == TGameMessageType::CreateActor ? MatchPlayers::matchDecode<SCreateActorMessage>(arrival->bytes).actorId == actor
                     : type == TGameMessageType::DeleteActor ? MatchPlayers::matchDecode<SDeleteActorMessage>(arrival->bytes).actorId == actor
                     : MatchPlayers::matchDecode<SIndicatorMessage>(arrival->bytes).actorId == actor;
        }
        return found;
    };
    pollUntil(client, [&] { return count(TGameMessageType::DeleteActor, 1) == 1; }, 30.0);
    ASSERT_EQ(count(TGameMessageType::DeleteActor, 1), 1u) << "the sentry did not destroy the target";
    // A ship asked for while the target is away takes an id of its own.
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    // Its indicator is sent right after it, but may travel in a later datagram than the creation: both are
    // awaited.
    pollUntil(client, [&]
              { return count(TGameMessageType::CreateActor, 1) == 2 && count(TGameMessageType::Indicator, 1) == 2; },
              5.0);
    EXPECT_EQ(count(TGameMessageType::CreateActor, 1), 2u) << "the target did not come back";
    EXPECT_EQ(count(TGameMessageType::Indicator, 1), 2u) << "the target came back without its indicator";
    const SArrival* made = nullptr;
    for (const SArrival* arrival : arrivals(TGameMessageType::CreateActor))
    {
        made = MatchPlayers::matchDecode<SCreateActorMessage>(arrival->bytes).actorId == 1 ? arrival : made;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_LT(MatchPlayers::matchDecode<SCreateActorMessage>(made->bytes).pose.position.distance(SVec3DD(0.0, 0.0, 0.03)), 1e-6);
    for (const SArrival* arrival : arrivals(TGameMessageType::SetState))
    {
        const SSetStateMessage state = MatchPlayers::matchDecode<SSetStateMessage>(arrival->bytes);
        if (state.state == 1)
        {
            EXPECT_GT(state.actorId, 3u);
        }
    }
    // The battles: the first list came before the target died, with both teams' ships near each location; a
    // later one has the second team weaker, its target's hull down.
    std::vector<SBattleMissionsMessage> battles;
    for (const SArrival* arrival : arrivals(TGameMessageType::BattleMissions))
    {
        battles.push_back(MatchPlayers::matchDecode<SBattleMissionsMessage>(arrival->bytes));
    }
    ASSERT_GE(battles.size(), 2u);
    for (const SBattleMissionsMessage& message : battles)
    {
        EXPECT_EQ(message.replace, 1);
        ASSERT_EQ(message.missions.size(), 2u);
        EXPECT_EQ(message.missions[0].battleId, 2);
        EXPECT_EQ(message.missions[0].targetActorId, 2);
        EXPECT_EQ(message.missions[0].defendingTeam, 1);
        EXPECT_EQ(message.missions[1].targetActorId, 3);
        EXPECT_EQ(message.missions[1].defendingTeam, 2);
        EXPECT_EQ(message.missions[0].showOdds, 1);
        EXPECT_GT(message.missions[0].timer, 500.0f);
        EXPECT_EQ(message.missions[0].teamValues[0], 0);
    }
    const SBattleMissionRecord& before = battles.front().missions[0];
    EXPECT_GT(before.teamValues[1], 5000);
    EXPECT_GT(before.teamValues[2], 3000);
    EXPECT_TRUE(std::any_of(battles.begin(), battles.end(), [&](const SBattleMissionsMessage& message)
                            { return message.missions[0].teamValues[2] < before.teamValues[2]; }));
}
