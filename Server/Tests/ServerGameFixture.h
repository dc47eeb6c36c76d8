#pragma once

// One client on loopback against a stand-in server in the test's process: a scenario written for the test, a
// login that waits for the server's answer, and every message the client was sent with its arrival time.
#include "CTestCertificates.h"
#include "MatchPlayers.h"
#include "Common/Protocol/GameMessages.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "OrvaneTestPaths.h"
#include "Server/TestSupport/CStandInServer.h"
#include "Server/TestSupport/CTestGameClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ServerGame
{
    using namespace Orvane::Engine;
    using Orvane::Testing::CStandInServer;
    using Orvane::Testing::CTestGameClient;
    using Orvane::Testing::freeLoopbackPort;

    using TGameClock = std::chrono::steady_clock;
    constexpr double C_TICK = 1.0 / 64.0;

    struct SArrival
    {
        double time = 0.0;
        std::uint16_t type = 0;
        std::vector<std::uint8_t> bytes;
    };

    class CServerGameTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(MatchPlayers::matchCertificates().isReady());
            m_port = freeLoopbackPort();
            m_folder = MatchPlayers::matchCertificates().folder();
        }

        // A scenario of the test's certificate and port with the given elements after the accounts.
        std::string writeScenario(const std::string& body)
        {
            const std::string path = m_folder + "/game-" + std::to_string(m_port) + ".xml";
            std::ofstream(path) << "<Scenario Name='Game'><Server Port='" << m_port << "' Certificate='"
                                << MatchPlayers::matchCertificates().serverCertificate() << "' Key='"
                                << MatchPlayers::matchCertificates().serverKey() << "'/><Accounts><Account AuthId='-1'/></Accounts>"
                                << body << "</Scenario>\n";
            return path;
        }

        static std::string world(const std::string& attributes, const std::string& actors)
        {
            return "<World Data='" ORVANE_SOURCE_DIR "/Data/Dev' " + attributes + ">" + actors + "</World>";
        }

        std::string transcript() const { return m_folder + "/game-" + std::to_string(m_port) + ".json"; }

        void startServer(const std::string& scenario)
        {
            std::string error;
            ASSERT_TRUE(m_server.start(scenario, transcript(), error)) << error;
        }

        // Polls the client, keeping every message with its arrival time since the login, until done answers
        // true, the socket closes or the time runs out (longer in a sanitizer build). The server's ticks run on
        // the clock, so the time the process's threads waited for a processor meanwhile is added to the limit.
        void pollUntil(CTestGameClient& client, const std::function<bool()>& done, double seconds)
        {
            Orvane::Testing::CServerTimeLimit limit(seconds);
            while (!done() && limit.isOpen())
            {
                pollOnce(client);
            }
        }

        // Polls for a fixed stretch of the clock, a window in which a rate is counted: not stretched by the
        // processor wait, which summed over the threads outran the clock on a loaded machine.
        void pollFor(CTestGameClient& client, double seconds)
        {
            const auto end = TGameClock::now() + std::chrono::duration<double>(seconds);
            while (TGameClock::now() < end)
            {
                pollOnce(client);
            }
        }

        void pollOnce(CTestGameClient& client)
        {
            CTestGameClient::waitForData({&client});
            for (std::vector<std::uint8_t>& bytes : client.poll())
            {
                const double time = std::chrono::duration<double>(TGameClock::now() - m_loggedIn).count();
                const std::uint16_t type = MatchPlayers::matchTypeOf(bytes);
                m_arrivals.push_back({time, type, std::move(bytes)});
            }
            if (client.getState() >= TSocketState::Closed && m_closedAt < 0.0)
            {
                m_closedAt = std::chrono::duration<double>(TGameClock::now() - m_loggedIn).count();
            }
        }

        // Logs in and waits until the server has answered: with its world's welcome (the first message of a
        // tick) or a refusal. The first world of a process costs the most, and on a loaded machine its making
        // alone took up a test's time for the scenario, so the scenario's time is counted from the answer and
        // the making has only a guard against a hang.
        void logIn(CTestGameClient& client)
        {
            SLoginPayload login;
            login.userName = "Pilot Nine";
            ASSERT_TRUE(client.logIn(m_port, login));
            m_loggedIn = TGameClock::now();
            bool answered = false;
            pollUntil(
                client,
                [&]
                {
                    for (const nlohmann::json& line : m_server.sent())
                    {
                        answered = answered || line["tick"].get<std::int64_t>() >= 0 || line["name"] == "ServerMessage";
                    }
                    return answered;
                },
                60.0);
            ASSERT_TRUE(answered) << "the server did not answer the login";
            m_waitedAtLogin = CStandInServer::waitedForProcessor();
        }

        std::vector<const SArrival*> arrivals(TGameMessageType type) const
        {
            std::vector<const SArrival*> found;
            for (const SArrival& arrival : m_arrivals)
            {
                if (arrival.type == static_cast<std::uint16_t>(type))
                {
                    found.push_back(&arrival);
                }
            }
            return found;
        }

        // Every record of every ActorStates so far, decoded as the client decodes them (a snapshot per actor).
        std::vector<SActorStateRecord> actorStates()
        {
            std::map<std::uint16_t, CNetworkSnapshot> snapshots;
            std::vector<SActorStateRecord> records;
            for (const SArrival* arrival : arrivals(TGameMessageType::ActorStates))
            {
                CGameMessageReader reader(arrival->bytes);
                reader.readUInt16();
                SActorStatesMessage message;
                message.read(reader, [&](std::uint16_t id) -> CNetworkSnapshot& { return snapshots[id]; });
                records.insert(records.end(), message.records.begin(), message.records.end());
            }
            return records;
        }

        // The transcript's sent lines without what differs between runs (time and peer).
        std::vector<nlohmann::json> sentWithoutTimes() const
        {
            std::vector<nlohmann::json> lines = m_server.sent();
            for (nlohmann::json& line : lines)
            {
                line.erase("time");
                line.erase("peer");
            }
            return lines;
        }

        void resetRun()
        {
            m_arrivals.clear();
            m_closedAt = -1.0;
        }

        // A host's physics lock for the worlds that take one; it outlives the server.
        std::recursive_mutex m_physicsLock;
        CStandInServer m_server;
        std::uint16_t m_port = 0;
        std::string m_folder;
        TGameClock::time_point m_loggedIn;
        // Seconds the process's threads had waited for a processor when the server answered the login.
        double m_waitedAtLogin = 0.0;
        std::vector<SArrival> m_arrivals;
        double m_closedAt = -1.0;
    };
} // namespace ServerGame
