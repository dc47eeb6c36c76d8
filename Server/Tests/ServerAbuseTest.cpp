// One match shared by every player, attacked from outside as a hostile client would: long names and many logins,
// half-open connections from many ports, and floods of one player's commands. The other players play on.
#include "CTestCertificates.h"
#include "Common/Protocol/GameMessages.h"
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "OrvaneTestPaths.h"
#include "Server/TestSupport/CStandInServer.h"
#include "Server/TestSupport/CTestGameClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::CLogCapture;
using Orvane::Engine::Testing::countOf;
using Orvane::Testing::CServerTimeLimit;
using Orvane::Testing::CStandInServer;
using Orvane::Testing::CTestGameClient;
using Orvane::Testing::freeLoopbackPort;

namespace
{
    const Orvane::Testing::CTestCertificates& abuseCertificates()
    {
        static const Orvane::Testing::CTestCertificates made;
        return made;
    }

    std::uint16_t abuseTypeOf(const std::vector<std::uint8_t>& bytes)
    {
        return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    }

    template <typename T> T abuseDecode(const std::vector<std::uint8_t>& bytes)
    {
        CGameMessageReader reader(bytes);
        reader.readUInt16();
        T message;
        message.read(reader);
        return message;
    }

    // A player on loopback and every message it was sent.
    struct SAbusePlayer
    {
        explicit SAbusePlayer(const std::string& caFile) : client(caFile) {}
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
                         { return abuseTypeOf(bytes) == static_cast<std::uint16_t>(type); });
            return found;
        }

        void send(const std::vector<std::uint8_t>& bytes) { client.send(bytes); }
    };

    class ServerAbuseTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(abuseCertificates().isReady());
            m_port = freeLoopbackPort();
        }

        void start(const std::string& serverAttributes, const std::string& worldAttributes, const std::string& actors)
        {
            const std::string path = abuseCertificates().folder() + "/abuse-" + std::to_string(m_port) + ".xml";
            std::ofstream(path) << "<Scenario Name='Abuse'><Server Port='" << m_port << "' Certificate='"
                                << abuseCertificates().serverCertificate() << "' Key='" << abuseCertificates().serverKey()
                                << "' " << serverAttributes << "/><Accounts><Account AuthId='-1'/></Accounts>"
                                << "<World Data='" ORVANE_SOURCE_DIR "/Data/Dev' PlayerClass='Fighter' PlayerTeam='1' "
                                << worldAttributes << ">" << actors << "</World>"
                                << "<StateScript ViewedActor='0' GlobalState='2'/><Match WarmUp='0' Length='600'/>"
                                << "</Scenario>\n";
            std::string error;
            ASSERT_TRUE(m_server.start(path, std::string(), error)) << error;
        }

        // Polls the players until done or the time (longer on a loaded machine) runs out.
        static bool pollUntil(const std::vector<SAbusePlayer*>& players, const std::function<bool()>& done, double seconds)
        {
            CServerTimeLimit limit(seconds);
            while (!done() && limit.isOpen())
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (SAbusePlayer* player : players)
                {
                    player->poll();
                }
            }
            return done();
        }

        // Logs the player in and waits for its welcome (the spawn menu) or a refusal.
        bool join(SAbusePlayer& player, const std::string& name)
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
} // namespace

// A name longer than a login may carry is refused with its reason; 60 logins of the longest names, each sent the
// whole board, get it in parts that each fit a transport packet, and the first player stays through all of them.
TEST_F(ServerAbuseTest, ALongNameIsRefusedAndAGrowingBoardComesInPartsThatFit)
{
    start("", "", "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>");
    SAbusePlayer anchor(abuseCertificates().caFile());
    ASSERT_TRUE(join(anchor, "Anchor"));

    SAbusePlayer longName(abuseCertificates().caFile());
    ASSERT_TRUE(join(longName, std::string(900, 'x')));
    ASSERT_EQ(longName.of(TGameMessageType::ServerMessage).size(), 1u);
    EXPECT_EQ(abuseDecode<SServerMessage>(longName.of(TGameMessageType::ServerMessage)[0]).text,
              "Login refused: a name longer than 32 bytes");
    EXPECT_TRUE(longName.of(TGameMessageType::SetState).empty());

    std::set<std::string> names{"Anchor"};
    std::vector<std::vector<std::uint8_t>> lastBoard;
    for (int login = 0; login < 60; ++login)
    {
        std::string name = "Pilot " + std::to_string(login) + " ";
        name.resize(C_MAX_PLAYER_NAME, '#');
        names.insert(name);
        SAbusePlayer newcomer(abuseCertificates().caFile());
        ASSERT_TRUE(join(newcomer, name)) << login;
        ASSERT_TRUE(newcomer.of(TGameMessageType::ServerMessage).empty()) << login;
        // The board comes right after the welcome's spawn menu.
        pollUntil({&newcomer, &anchor}, [&] { return !newcomer.of(TGameMessageType::Leaderboard).empty(); }, 5.0);
        lastBoard = newcomer.of(TGameMessageType::Leaderboard);
        anchor.poll();
    }
    ASSERT_GT(lastBoard.size(), 1u) << "61 lines of 32-byte names fit no single packet";
    std::set<std::string> seen;
    for (const std::vector<std::uint8_t>& bytes : lastBoard)
    {
        EXPECT_LE(bytes.size(), C_MAX_GAME_MESSAGE);
        const SLeaderboardMessage part = abuseDecode<SLeaderboardMessage>(bytes);
        EXPECT_EQ(part.mode, 0);
        EXPECT_EQ(part.ownIndex, 60);
        for (const SLeaderboardEntry& entry : part.entries)
        {
            seen.insert(entry.name);
        }
    }
    EXPECT_EQ(seen, names);
    EXPECT_EQ(anchor.client.getState(), TSocketState::Open);
}

// Connection requests from 70 ports that never finish their handshake fill an 8-entry table; a new player still
// logs in within seconds, and the player already in is never the one to make room.
TEST_F(ServerAbuseTest, HalfOpenConnectionsLeaveRoomForNewPlayers)
{
    start("MaxPeers='8' MaxPeersPerAddress='8'", "", "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>");
    SAbusePlayer first(abuseCertificates().caFile());
    ASSERT_TRUE(join(first, "First"));
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<int> sockets;
    // A connection request: Syn, Rel and Ack in a bare header.
    const std::uint8_t request[10] = {0x13, 0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (int port = 0; port < 70; ++port)
    {
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(socket, 0);
        sockets.push_back(socket);
        ::sendto(socket, request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&server), sizeof(server));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto started = std::chrono::steady_clock::now();
    SAbusePlayer second(abuseCertificates().caFile());
    ASSERT_TRUE(join(second, "Second"));
    EXPECT_FALSE(second.of(TGameMessageType::SetState).empty());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5.0);
    pollUntil({&first, &second}, [] { return false; }, 0.5);
    EXPECT_EQ(first.client.getState(), TSocketState::Open);
    EXPECT_EQ(second.client.getState(), TSocketState::Open);
    for (const int socket : sockets)
    {
        ::close(socket);
    }
}

// One player's floods: refused property changes, spawn and despawn requests. The log says how many were held
// back instead of a line each, and the other player sees at most a ship a second come and go.
TEST_F(ServerAbuseTest, APlayersFloodsCostTheOthersNothingAndTheLogLittle)
{
    CLogCapture log;
    start("", "", "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>");
    SAbusePlayer watcher(abuseCertificates().caFile());
    ASSERT_TRUE(join(watcher, "Watcher"));
    SAbusePlayer flooder(abuseCertificates().caFile());
    ASSERT_TRUE(join(flooder, "Flooder"));
    const std::size_t createsBefore = watcher.of(TGameMessageType::CreateActor).size();
    // A change of the station's power: not the flooder's ship.
    CGameMessageWriter records;
    records.writeUInt16(static_cast<std::uint16_t>(0 << 4));
    records.writeUInt32(CNameTag::computeHash(CString("m_powerState")));
    records.writeUInt8(1);
    CGameMessageWriter foreign;
    SPropertyChangesMessage{TGameMessageType::PropertyChanges, 1, records.getBytes()}.write(foreign);
    flooder.send(spawnRequest(1));
    pollUntil({&watcher, &flooder}, [&] { return watcher.of(TGameMessageType::CreateActor).size() > createsBefore; },
              5.0);
    const auto floodStart = std::chrono::steady_clock::now();
    for (int message = 0; message < 2000; ++message)
    {
        flooder.send(foreign.getBytes());
    }
    for (int pair = 0; pair < 200; ++pair)
    {
        flooder.send(spawnRequest(0));
        flooder.send(spawnRequest(1));
    }
    pollUntil({&watcher, &flooder}, [] { return false; }, 2.5);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStart).count();
    const std::string text = log.read();
    const std::size_t refused = countOf(text, "not of its ship");
    EXPECT_GT(refused, 0u);
    EXPECT_LE(static_cast<double>(refused), 3.0 * (seconds + 2.0)) << "a line per refused change";
    EXPECT_NE(text.find("lines of 'foreign property' held back"), std::string::npos) << text;
    // Ships come at most once a second however fast they are asked for.
    const double ships = static_cast<double>(watcher.of(TGameMessageType::CreateActor).size() - createsBefore);
    EXPECT_LE(ships, seconds + 2.0);
    EXPECT_EQ(watcher.client.getState(), TSocketState::Open);
    EXPECT_EQ(flooder.client.getState(), TSocketState::Open);
}
