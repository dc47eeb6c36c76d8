// Players' matches against the stand-in on loopback: two players sharing one, the player's own commands
// (self-destruction, the next ship's class, a change of team) and a match's end leading into the next.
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
    class ServerMatchTest : public CServerGameTest
    {
    };
} // namespace

// Two players in one match: each sees the other's ship made, moving and firing, the second's shots hit the
// first and both are told, the states both get of a ship agree, and the leaderboard lists both.
TEST_F(ServerMatchTest, TwoPlayersShareOneMatch)
{
    startServer(writeScenario(world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 0' PlayerSpacing='0 0 -0.03'",
                                    "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>") +
                              "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='0.2' Length='60'/>"));
    CTestGameClient first(MatchPlayers::matchCertificates().caFile());
    logIn(first);
    CTestGameClient second(MatchPlayers::matchCertificates().caFile());
    SLoginPayload login;
    login.userName = "Pilot Ten";
    ASSERT_TRUE(second.logIn(m_port, login));
    std::vector<SArrival> secondArrivals;
    const auto of = [](const std::vector<SArrival>& all, TGameMessageType type)
    {
        std::vector<std::vector<std::uint8_t>> found;
        for (const SArrival& arrival : all)
        {
            if (arrival.type == static_cast<std::uint16_t>(type))
            {
                found.push_back(arrival.bytes);
            }
        }
        return found;
    };
    const auto pollBoth = [&](const std::function<bool()>& done, double seconds)
    {
        pollUntil(
            first,
            [&]
            {
                for (std::vector<std::uint8_t>& bytes : second.poll())
                {
                    const std::uint16_t type = MatchPlayers::matchTypeOf(bytes);
                    secondArrivals.push_back({0.0, type, std::move(bytes)});
                }
                return done();
            },
            seconds);
    };
    // Both ask for a ship; each learns its own from SetState 1 and sees the other's made.
    pollBoth([&] { return !of(secondArrivals, TGameMessageType::ActorStates).empty(); }, 30.0);
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    first.send(request.getBytes());
    pollBoth([&] { return !of(m_arrivals, TGameMessageType::SetState).empty() && m_arrivals.size() > 0 &&
                          of(m_arrivals, TGameMessageType::SetState).size() >= 2; }, 5.0);
    second.send(request.getBytes());
    const auto ownShip = [&](const std::vector<SArrival>& all)
    {
        for (const std::vector<std::uint8_t>& bytes : of(all, TGameMessageType::SetState))
        {
            const SSetStateMessage state = MatchPlayers::matchDecode<SSetStateMessage>(bytes);
            if (state.state == 1)
            {
                return state.actorId;
            }
        }
        return 0xFFFFFFFFu;
    };
    pollBoth([&] { return ownShip(secondArrivals) != 0xFFFFFFFFu; }, 5.0);
    const std::uint32_t firstShip = ownShip(m_arrivals);
    const std::uint32_t secondShip = ownShip(secondArrivals);
    ASSERT_NE(firstShip, 0xFFFFFFFFu);
    ASSERT_NE(secondShip, 0xFFFFFFFFu);
    ASSERT_NE(firstShip, secondShip);
    const auto made = [&](const std::vector<SArrival>& all, std::uint32_t actor)
    {
        const auto creates = of(all, TGameMessageType::CreateActor);
        return std::any_of(creates.begin(), creates.end(), [&](const std::vector<std::uint8_t>& bytes)
                           { return MatchPlayers::matchDecode<SCreateActorMessage>(bytes).actorId == actor; });
    };
    pollBoth([&] { return made(m_arrivals, secondShip); }, 5.0);
    EXPECT_TRUE(made(m_arrivals, secondShip));
    EXPECT_TRUE(made(secondArrivals, firstShip));

    // The first flies while the second, 30 m behind, powers up and holds its trigger.
    CNetworkSnapshot inputs;
    for (std::int32_t tick = 0; tick < 32; ++tick)
    {
        CGameMessageWriter writer;
        SPlayerInputMessage input;
        input.tick = tick;
        input.translation = SVec3DD(0.0, 0.0, -0.2);
        input.write(writer, inputs);
        first.send(writer.getBytes());
    }
    // The second holds still, its guns converging on the first ship ahead (the aim point in its own frame).
    CNetworkSnapshot secondInputs;
    for (std::int32_t tick = 0; tick < 192; ++tick)
    {
        CGameMessageWriter writer;
        SPlayerInputMessage input;
        input.tick = tick;
        input.aimPoint = SVec3DD(0.0, 0.0, 0.03);
        input.write(writer, secondInputs);
        second.send(writer.getBytes());
    }
    second.send(MatchPlayers::propertyChange(secondShip, "m_powerState", 1));
    second.send(MatchPlayers::propertyChange(secondShip, "m_primaryFireState", 1));
    pollBoth(
        [&]
        {
            const auto shots = of(m_arrivals, TGameMessageType::ComponentEvent);
            return shots.size() >= 8 && of(secondArrivals, TGameMessageType::ComponentEvent).size() >= 8;
        },
        10.0);
    // The second's shots hit the first: its player is told who hit it (HitSelf), the shooter sees its hit
    // land on the first ship (HitFeedback).
    const auto event = [&](const std::vector<SArrival>& all, const char* name, std::uint32_t actor,
                           std::uint32_t attacker)
    {
        for (const std::vector<std::uint8_t>& bytes : of(all, TGameMessageType::GameEvent))
        {
            const SGameEventMessage message = MatchPlayers::matchDecode<SGameEventMessage>(bytes);
            if (message.eventTag == CNameTag::computeHash(CString(name)) && message.actorId == actor &&
                (attacker == 0xFFFFFFFFu ||
                 (message.payload.size() >= 2 &&
                  static_cast<std::uint32_t>(message.payload[0] | (message.payload[1] << 8)) == attacker)))
            {
                return true;
            }
        }
        return false;
    };
    pollBoth([&] { return event(m_arrivals, "HitSelf", firstShip, secondShip) &&
                          event(secondArrivals, "HitFeedback", firstShip, 0xFFFFFFFFu); }, 10.0);
    EXPECT_TRUE(event(m_arrivals, "HitSelf", firstShip, secondShip)) << "the first player was not told of the hit";
    EXPECT_TRUE(event(secondArrivals, "HitFeedback", firstShip, 0xFFFFFFFFu)) << "the shooter saw no hit";
    // Both see the second's guns fire.
    for (const std::vector<SArrival>* all : {&m_arrivals, &secondArrivals})
    {
        const auto shots = of(*all, TGameMessageType::ComponentEvent);
        EXPECT_TRUE(std::any_of(shots.begin(), shots.end(), [&](const std::vector<std::uint8_t>& bytes)
                                {
                                    const auto records = MatchPlayers::matchDecode<SComponentEventMessage>(bytes).records;
                                    return !records.empty() && records[0].actorId == secondShip;
                                }));
    }
    // The second's own changes (power, trigger) reach the first.
    const auto changesOf = [&](const std::vector<SArrival>& all, std::uint32_t actor)
    {
        std::size_t found = 0;
        for (const std::vector<std::uint8_t>& bytes : of(all, TGameMessageType::PropertyChanges))
        {
            const SPropertyChangesMessage message = MatchPlayers::matchDecode<SPropertyChangesMessage>(bytes);
            if (message.records.size() >= 2 &&
                static_cast<std::uint32_t>(message.records[0] | (message.records[1] << 8)) == ((actor & 0xFFFFu) << 4))
            {
                ++found;
            }
        }
        return found;
    };
    EXPECT_GT(changesOf(m_arrivals, secondShip), 0u);
    // The first ship flew, and the two clients' last states of it agree within the distance it covers in the few
    // ticks that may part the two clients' last messages.
    const auto lastRecord = [&](const std::vector<SArrival>& all, std::uint32_t actor)
    {
        std::map<std::uint16_t, CNetworkSnapshot> snapshots;
        SActorStateRecord last;
        last.position = SVec3DD(1e9);
        for (const std::vector<std::uint8_t>& bytes : of(all, TGameMessageType::ActorStates))
        {
            CGameMessageReader reader(bytes);
            reader.readUInt16();
            SActorStatesMessage message;
            message.read(reader, [&](std::uint16_t id) -> CNetworkSnapshot& { return snapshots[id]; });
            for (const SActorStateRecord& record : message.records)
            {
                if (record.actorId == actor)
                {
                    last = record;
                }
            }
        }
        return last;
    };
    const auto lastPosition = [&](const std::vector<SArrival>& all, std::uint32_t actor)
    { return lastRecord(all, actor).position; };
    // The first is told where the second aims, so that it converges the second's guns there too.
    EXPECT_LT((lastRecord(m_arrivals, secondShip).aimPoint - SVec3DD(0.0, 0.0, 0.03)).length(), 1e-3);
    // Each sees the other's ship move (the second's guns push it back as they fire), and the last states the
    // two clients have of a ship agree within what it covers in the few ticks that may part their last messages.
    for (const std::uint32_t ship : {firstShip, secondShip})
    {
        const SVec3DD seenByFirst = lastPosition(m_arrivals, ship);
        const SVec3DD seenBySecond = lastPosition(secondArrivals, ship);
        EXPECT_LT((seenByFirst - seenBySecond).length(), 0.01) << ship;
    }
    pollBoth([&] { return lastPosition(secondArrivals, firstShip).length() > 0.001; }, 5.0);
    EXPECT_GT(lastPosition(secondArrivals, firstShip).length(), 0.001) << "the first ship did not fly";
    // The leaderboard: the first got the whole board with its own line, then the second's line.
    std::vector<std::string> names;
    for (const std::vector<std::uint8_t>& bytes : of(m_arrivals, TGameMessageType::Leaderboard))
    {
        for (const SLeaderboardEntry& entry : MatchPlayers::matchDecode<SLeaderboardMessage>(bytes).entries)
        {
            names.push_back(entry.name);
        }
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "Pilot Nine"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Pilot Ten"), names.end());
    EXPECT_EQ(first.getState(), TSocketState::Open);
    EXPECT_EQ(second.getState(), TSocketState::Open);
}

// The player's commands: its ship self-destructs as a kill does (the death, the dying time, the spawn menu and
// one more death on its line), the next ship is of the class it chose (not a class that is no ship) and of the
// team it changed to, and its board line moves to that team.
TEST_F(ServerMatchTest, ThePlayersCommandsDestroyItsShipChooseTheNextAndChangeItsTeam)
{
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 -1'",
              "<Actor Id='0' Class='Station' Team='1' Position='0 0 -3'/>"
              "<Actor Id='1' Class='Bomber' Team='2' Position='2 0 0'/>") +
        "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='0' Length='600' Respawn='8'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    const auto command = [&](const char* name, std::int32_t actor)
    {
        CGameMessageWriter writer;
        SClientGameEventMessage{actor, CNameTag::computeHash(CString(name)), {}}.write(writer);
        client.send(writer.getBytes());
    };
    const auto states = [&](std::uint8_t state)
    {
        std::vector<std::uint32_t> actors;
        for (const SArrival* arrival : arrivals(TGameMessageType::SetState))
        {
            const SSetStateMessage message = MatchPlayers::matchDecode<SSetStateMessage>(arrival->bytes);
            if (message.state == state)
            {
                actors.push_back(message.actorId);
            }
        }
        return actors;
    };
    const auto created = [&](std::uint32_t actor)
    {
        std::vector<SCreateActorMessage> found;
        for (const SArrival* arrival : arrivals(TGameMessageType::CreateActor))
        {
            const SCreateActorMessage message = MatchPlayers::matchDecode<SCreateActorMessage>(arrival->bytes);
            if (message.actorId == actor)
            {
                found.push_back(message);
            }
        }
        return found;
    };
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    pollUntil(client, [&] { return !states(1).empty(); }, 5.0);
    ASSERT_EQ(states(1).size(), 1u);
    const std::uint32_t ship = states(1)[0];
    ASSERT_EQ(created(ship).size(), 1u);
    ASSERT_EQ(created(0).size(), 1u);
    ASSERT_EQ(created(1).size(), 1u);
    const std::uint8_t fighter = created(ship)[0].actorClassId;
    const std::uint8_t bomber = created(1)[0].actorClassId;

    // The bomber is a ship to spawn in; a station and ids outside the class list are not, and leave the choice.
    command("SetSpawnShipType", bomber);
    command("SetSpawnShipType", created(0)[0].actorClassId);
    command("SetSpawnShipType", 250);
    command("SetSpawnShipType", -1);
    command("Death", -1);
    const auto died = [&]
    {
        for (const SArrival* arrival : arrivals(TGameMessageType::PositionalEvent))
        {
            const SPositionalEventMessage event = MatchPlayers::matchDecode<SPositionalEventMessage>(arrival->bytes);
            if (event.actorId == static_cast<std::int32_t>(ship) && event.eventTag == CNameTag::computeHash(CString("Death")))
            {
                return arrival->time;
            }
        }
        return -1.0;
    };
    pollUntil(client, [&] { return states(0).size() >= 2; }, 10.0);
    ASSERT_GE(died(), 0.0) << "no Death for the player's ship";
    ASSERT_EQ(states(0).size(), 2u) << "not back in the spawn menu";
    const SArrival* deleted = arrivals(TGameMessageType::DeleteActor).empty() ? nullptr : arrivals(TGameMessageType::DeleteActor)[0];
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(MatchPlayers::matchDecode<SDeleteActorMessage>(deleted->bytes).actorId, ship);
    // Gone after the hull's dying time, not at once.
    EXPECT_GT(deleted->time - died(), 1.0);
    // The death counts on the player's line, and no kill for anybody.
    std::int32_t deaths = 0;
    std::int32_t kills = 0;
    for (const SArrival* arrival : arrivals(TGameMessageType::Leaderboard))
    {
        const SLeaderboardMessage board = MatchPlayers::matchDecode<SLeaderboardMessage>(arrival->bytes);
        for (const SLeaderboardEntry& entry : board.entries)
        {
            if (board.mode == 1 && entry.index == 0)
            {
                deaths = entry.deaths;
            }
            kills += board.mode == 1 ? entry.kills : 0;
        }
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(kills, 0);

    // Team 1 of the match's three goes to 2; the line moves with it, and the next ship is a bomber of team 2.
    const std::size_t boards = arrivals(TGameMessageType::Leaderboard).size();
    command("CycleTeam", -1);
    client.send(request.getBytes());
    // The line's new team goes out with the second's team changes.
    pollUntil(client, [&] { return states(1).size() >= 2 && arrivals(TGameMessageType::Leaderboard).size() > boards; },
              5.0);
    ASSERT_EQ(states(1).size(), 2u);
    ASSERT_GT(arrivals(TGameMessageType::Leaderboard).size(), boards);
    const SLeaderboardMessage line = MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard)[boards]->bytes);
    ASSERT_EQ(line.entries.size(), 1u);
    EXPECT_EQ(line.entries[0].name, "Pilot Nine");
    EXPECT_EQ(line.mode, 0);
    EXPECT_EQ(line.entries[0].team, 2);
    const std::vector<SCreateActorMessage> next = created(states(1)[1]);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.back().actorClassId, bomber);
    EXPECT_NE(next.back().actorClassId, fighter);
    EXPECT_EQ(next.back().teamId, 2);
    // Two more changes come round to team 1 again; then a flood of 300 more (a whole number of rounds). The
    // players are sent the line's team at most once a second, not once a change.
    const auto lastTeam = [&]
    { return MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard).back()->bytes).entries.at(0).team; };
    command("CycleTeam", -1);
    command("CycleTeam", -1);
    pollUntil(client, [&] { return arrivals(TGameMessageType::Leaderboard).size() > boards + 1 && lastTeam() == 1; }, 5.0);
    EXPECT_EQ(lastTeam(), 1);
    const std::size_t beforeFlood = arrivals(TGameMessageType::Leaderboard).size();
    for (int change = 0; change < 300; ++change)
    {
        command("CycleTeam", -1);
    }
    const auto floodStart = TGameClock::now();
    pollFor(client, 2.5);
    const double floodSeconds = std::chrono::duration<double>(TGameClock::now() - floodStart).count();
    EXPECT_EQ(lastTeam(), 1);
    EXPECT_LE(static_cast<double>(arrivals(TGameMessageType::Leaderboard).size() - beforeFlood), floodSeconds + 2.0);
}

// At the end of a match the players see the board, and no ship is made while it shows; then the next match
// starts with its warm-up: each player back in the spawn menu with its ship gone, the board from zero, the
// connection open, and a spawn request makes a ship again.
TEST_F(ServerMatchTest, AMatchsEndLeadsIntoTheNextMatch)
{
    startServer(writeScenario(
        world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 -1'", "<Actor Id='0' Class='Station' Team='1' Position='0 0 -3'/>") +
        "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='0' Length='1' Ending='1' Respawn='8'/>"));
    CTestGameClient client(MatchPlayers::matchCertificates().caFile());
    logIn(client);
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    client.send(request.getBytes());
    // A death on the board, to be forgotten by the next match.
    CGameMessageWriter death;
    SClientGameEventMessage{-1, CNameTag::computeHash(CString("Death")), {}}.write(death);
    client.send(death.getBytes());
    // The global states the player was sent, in order.
    const auto globalStates = [&]
    {
        std::vector<int> states;
        for (const SArrival* arrival : arrivals(TGameMessageType::PropertyChanges))
        {
            const SPropertyChangesMessage changes = MatchPlayers::matchDecode<SPropertyChangesMessage>(arrival->bytes);
            for (int state = 0; state <= 4; ++state)
            {
                CGameMessageWriter record;
                record.writeUInt16(2);
                record.writeUInt32(CNameTag::computeHash(CString("m_globalState")));
                record.writeUInt8(static_cast<std::uint8_t>(state));
                if (std::search(changes.records.begin(), changes.records.end(), record.getBytes().begin(),
                                record.getBytes().end()) != changes.records.end())
                {
                    states.push_back(state);
                }
            }
        }
        return states;
    };
    const auto menus = [&]
    {
        std::size_t found = 0;
        for (const SArrival* arrival : arrivals(TGameMessageType::SetState))
        {
            found += MatchPlayers::matchDecode<SSetStateMessage>(arrival->bytes).state == 0;
        }
        return found;
    };
    const auto lastState = [&]
    {
        const std::vector<const SArrival*> sets = arrivals(TGameMessageType::SetState);
        return sets.empty() ? -1 : static_cast<int>(MatchPlayers::matchDecode<SSetStateMessage>(sets.back()->bytes).state);
    };
    pollUntil(client, [&] { return !globalStates().empty() && globalStates().back() == 4; }, 5.0);
    ASSERT_EQ(globalStates(), (std::vector<int>{2, 3, 4})) << "the match did not end";
    const SLeaderboardMessage last = MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard).back()->bytes);
    ASSERT_EQ(last.entries.size(), 1u);
    EXPECT_EQ(last.entries[0].deaths, 1);
    // Between the matches a spawn request makes nothing.
    const std::size_t shipsBefore = arrivals(TGameMessageType::CreateActor).size();
    client.send(request.getBytes());
    // The spawn menu is sent at once; the world's new global state comes with its next property changes. The
    // self-destructed ship's own menu may come before the match ends or not, as the machine's pace has it.
    const std::size_t menusAtEnd = menus();
    pollUntil(client, [&] { return menus() > menusAtEnd && globalStates().size() >= 4; }, 5.0);
    ASSERT_GE(menus(), 2u);
    ASSERT_EQ(lastState(), 0) << "not back in the spawn menu";
    EXPECT_EQ(arrivals(TGameMessageType::CreateActor).size(), shipsBefore);
    ASSERT_GE(globalStates().size(), 4u);
    EXPECT_EQ(globalStates()[3], 2);
    ASSERT_EQ(arrivals(TGameMessageType::DeleteActor).size(), 1u);
    // The new board, whole, with the player's own line.
    const SLeaderboardMessage board = MatchPlayers::matchDecode<SLeaderboardMessage>(arrivals(TGameMessageType::Leaderboard).back()->bytes);
    EXPECT_EQ(board.mode, 0);
    ASSERT_EQ(board.entries.size(), 1u);
    EXPECT_EQ(board.ownIndex, 0);
    EXPECT_EQ(board.entries[0].deaths, 0);
    // The next match takes a ship.
    client.send(request.getBytes());
    pollUntil(client, [&] { return arrivals(TGameMessageType::CreateActor).size() > shipsBefore; }, 5.0);
    EXPECT_GT(arrivals(TGameMessageType::CreateActor).size(), shipsBefore);
    EXPECT_LT(m_closedAt, 0.0) << "the connection closed";
}

// Sixteen players in one match for ten seconds (outside CI: --gtest_also_run_disabled_tests): every connection
// stays open, the match keeps its 64 ticks a second, and the players' shots hit the ships ahead of them; the
// figures are printed.
TEST_F(ServerMatchTest, DISABLED_SixteenPlayersStayConnected)
{
    startServer(writeScenario(world("PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 0' PlayerSpacing='0 0 -0.03'",
                                    "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>"
                                    "<Actor Id='1' Class='Fighter' Team='2' Position='3 0 0' Pilot='Server'/>") +
                              "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='1' Length='600'/>"));
    constexpr int C_PLAYERS = 16;
    std::vector<std::unique_ptr<CTestGameClient>> clients;
    for (int i = 0; i < C_PLAYERS; ++i)
    {
        clients.push_back(std::make_unique<CTestGameClient>(MatchPlayers::matchCertificates().caFile()));
        SLoginPayload login;
        login.userName = "Pilot " + std::to_string(i);
        ASSERT_TRUE(clients.back()->logIn(m_port, login)) << i;
    }
    CGameMessageWriter request;
    SStateRequestMessage{1}.write(request);
    for (auto& client : clients)
    {
        client->send(request.getBytes());
    }
    const auto start = TGameClock::now();
    std::vector<std::size_t> received(C_PLAYERS, 0);
    // Each player powers its ship up and holds its trigger once it has it: the ships stand in line, each
    // 30 m behind the one before, so each one's guns point at the ship ahead.
    std::vector<std::uint32_t> ships(C_PLAYERS, 0xFFFFFFFFu);
    std::vector<std::size_t> hitsTaken(C_PLAYERS, 0);
    std::vector<std::size_t> hitsMade(C_PLAYERS, 0);
    const std::uint32_t hitSelf = CNameTag::computeHash(CString("HitSelf"));
    const std::uint32_t hitFeedback = CNameTag::computeHash(CString("HitFeedback"));
    while (TGameClock::now() - start < std::chrono::seconds(10))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (std::size_t i = 0; i < C_PLAYERS; ++i)
        {
            for (const std::vector<std::uint8_t>& bytes : clients[i]->poll())
            {
                ++received[i];
                const auto type = static_cast<TGameMessageType>(MatchPlayers::matchTypeOf(bytes));
                if (type == TGameMessageType::SetState && ships[i] == 0xFFFFFFFFu &&
                    MatchPlayers::matchDecode<SSetStateMessage>(bytes).state == 1)
                {
                    ships[i] = MatchPlayers::matchDecode<SSetStateMessage>(bytes).actorId;
                    clients[i]->send(MatchPlayers::propertyChange(ships[i], "m_powerState", 1));
                    clients[i]->send(MatchPlayers::propertyChange(ships[i], "m_primaryFireState", 1));
                }
                else if (type == TGameMessageType::GameEvent)
                {
                    const std::uint32_t tag = MatchPlayers::matchDecode<SGameEventMessage>(bytes).eventTag;
                    hitsTaken[i] += tag == hitSelf ? 1 : 0;
                    hitsMade[i] += tag == hitFeedback ? 1 : 0;
                }
            }
        }
    }
    const double seconds = std::chrono::duration<double>(TGameClock::now() - start).count();
    std::map<std::string, std::int64_t> firstTick;
    std::map<std::string, std::int64_t> lastTick;
    for (const nlohmann::json& line : m_server.sent())
    {
        const std::string peer = line["peer"].get<std::string>();
        const std::int64_t tick = line["tick"].get<std::int64_t>();
        if (tick >= 0)
        {
            lastTick[peer] = tick;
        }
    }
    int open = 0;
    for (auto& client : clients)
    {
        open += client->getState() == TSocketState::Open ? 1 : 0;
    }
    std::int64_t fewest = std::numeric_limits<std::int64_t>::max();
    for (const auto& [peer, tick] : lastTick)
    {
        fewest = std::min(fewest, tick);
    }
    const auto players = [](const std::vector<std::size_t>& counts)
    { return std::count_if(counts.begin(), counts.end(), [](std::size_t n) { return n > 0; }); };
    std::printf("16 players: %d of %d connections open after %.1f s; the last welcomed player's %lld ticks, %.1f a "
                "second; messages received per player: %zu to %zu; %d players were hit (%zu hits), %d saw their "
                "hits land (%zu)\n",
                open, C_PLAYERS, seconds, static_cast<long long>(fewest), static_cast<double>(fewest) / seconds,
                *std::min_element(received.begin(), received.end()), *std::max_element(received.begin(), received.end()),
                static_cast<int>(players(hitsTaken)), std::accumulate(hitsTaken.begin(), hitsTaken.end(), std::size_t{0}),
                static_cast<int>(players(hitsMade)), std::accumulate(hitsMade.begin(), hitsMade.end(), std::size_t{0}));
    // Every ship but the first in line has one ahead of it to hit.
    EXPECT_GE(players(hitsMade), C_PLAYERS - 1);
    EXPECT_EQ(open, C_PLAYERS);
    EXPECT_GT(static_cast<double>(fewest) / seconds, 60.0);
}
