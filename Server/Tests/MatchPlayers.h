#pragma once

// Players of one match on loopback against the stand-in in the test's process: a scenario written for the test,
// logins that wait for the welcome, and every message each player was sent.
#include "CTestCertificates.h"
#include "Common/Protocol/GameMessages.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "OrvaneTestPaths.h"
#include "Server/TestSupport/CStandInServer.h"
#include "Server/TestSupport/CTestGameClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace MatchPlayers
{
    using Orvane::Testing::CServerTimeLimit;
    using Orvane::Testing::CStandInServer;
    using Orvane::Testing::CTestGameClient;
    using Orvane::Testing::freeLoopbackPort;
    inline const Orvane::Testing::CTestCertificates& matchCertificates()
    {
        static const Orvane::Testing::CTestCertificates made;
        return made;
    }

    inline std::uint16_t matchTypeOf(const std::vector<std::uint8_t>& bytes)
    {
        return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    }

    template <typename T> T matchDecode(const std::vector<std::uint8_t>& bytes)
    {
        CGameMessageReader reader(bytes);
        reader.readUInt16();
        T message;
        message.read(reader);
        return message;
    }

    // A client's change of one byte-sized property of an actor's own properties.
    inline std::vector<std::uint8_t> propertyChange(std::uint32_t actorId, const char* name, std::uint8_t value)
    {
        CGameMessageWriter records;
        records.writeUInt16(static_cast<std::uint16_t>(actorId << 4));
        records.writeUInt32(Orvane::Engine::CNameTag::computeHash(Orvane::Engine::CString(name)));
        records.writeUInt8(value);
        CGameMessageWriter writer;
        SPropertyChangesMessage{TGameMessageType::PropertyChanges, 1, records.getBytes()}.write(writer);
        return writer.getBytes();
    }

    // A player on loopback and every message it was sent.
    struct SMatchPlayer
    {
        explicit SMatchPlayer(const std::string& caFile) : client(caFile) {}
        CTestGameClient client;
        std::vector<std::vector<std::uint8_t>> received;

        void poll()
        {
            for (std::vector<std::uint8_t>& bytes : client.poll())
            {
                received.push_back(std::move(bytes));
            }
        }

        std::vector<std::vector<std::uint8_t>> of(TGameMessageType type) const
        {
            std::vector<std::vector<std::uint8_t>> found;
            std::copy_if(received.begin(), received.end(), std::back_inserter(found),
                         [type](const std::vector<std::uint8_t>& bytes)
                         { return matchTypeOf(bytes) == static_cast<std::uint16_t>(type); });
            return found;
        }

        void send(const std::vector<std::uint8_t>& bytes) { client.send(bytes); }
    };

    class CMatchPlayersTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(matchCertificates().isReady());
            m_port = freeLoopbackPort();
        }

        // A match of the shipped data with the given settings and actors, no warm-up and ten minutes long.
        void start(const std::string& serverAttributes, const std::string& worldAttributes, const std::string& actors)
        {
            const std::string path = matchCertificates().folder() + "/abuse-" + std::to_string(m_port) + ".xml";
            std::ofstream(path) << "<Scenario Name='Abuse'><Server Port='" << m_port << "' Certificate='"
                                << matchCertificates().serverCertificate() << "' Key='" << matchCertificates().serverKey()
                                << "' " << serverAttributes << "/><Accounts><Account AuthId='-1'/></Accounts>"
                                << "<World Data='" ORVANE_SOURCE_DIR "/Data/Dev' PlayerClass='Fighter' PlayerTeam='1' PlayerPosition='0 0 0' "
                                   // In line, 30 m apart: a player's guns point at the ship ahead.
                                << "PlayerSpacing='0 0 -0.03' "
                                << worldAttributes << ">" << actors << "</World>"
                                << "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='0' Length='600'/>"
                                << "</Scenario>\n";
            std::string error;
            ASSERT_TRUE(m_server.start(path, std::string(), error)) << error;
        }

        static void waitForAny(const std::vector<SMatchPlayer*>& players)
        {
            std::vector<const CTestGameClient*> clients;
            for (const SMatchPlayer* player : players)
            {
                clients.push_back(&player->client);
            }
            CTestGameClient::waitForData(clients);
        }

        // Polls the players until done or the time (longer on a loaded machine, within a hard end) runs out.
        static bool pollUntil(const std::vector<SMatchPlayer*>& players, const std::function<bool()>& done, double seconds)
        {
            CServerTimeLimit limit(seconds);
            while (!done() && limit.isOpen())
            {
                waitForAny(players);
                for (SMatchPlayer* player : players)
                {
                    player->poll();
                }
            }
            return done();
        }

        // Polls the players for a fixed stretch of the clock: a window in which something must not happen, or
        // in which a rate is counted. Not stretched by the processor wait as a wait for an event is: summed over
        // the threads, that outran the clock on a loaded machine and kept a 0.3 s window open for a minute.
        static void pollFor(const std::vector<SMatchPlayer*>& players, double seconds)
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (std::chrono::steady_clock::now() < end)
            {
                waitForAny(players);
                for (SMatchPlayer* player : players)
                {
                    player->poll();
                }
            }
        }

        // Logs the player in and waits for its welcome (the spawn menu) or a refusal.
        bool join(SMatchPlayer& player, const std::string& name)
        {
            SLoginPayload login;
            login.userName = name;
            if (!player.client.logIn(m_port, login))
            {
                return false;
            }
            return pollUntil({&player}, [&]
                             { return !player.of(TGameMessageType::SetState).empty() ||
                                      !player.of(TGameMessageType::ServerMessage).empty(); },
                             30.0);
        }

        static std::vector<std::uint8_t> spawnRequest(std::uint8_t request)
        {
            CGameMessageWriter writer;
            SStateRequestMessage{request}.write(writer);
            return writer.getBytes();
        }

        std::uint16_t m_port = 0;
        CStandInServer m_server;
    };
} // namespace MatchPlayers
