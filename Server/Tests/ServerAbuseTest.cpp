// One match shared by every player, attacked from outside as a hostile client would: long names and many logins,
// half-open connections from many ports, and floods of one player's commands. The other players play on.
#include "IKernel/Tests/LogCapture.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "MatchPlayers.h"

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

using namespace MatchPlayers;

namespace
{
    class ServerAbuseTest : public CMatchPlayersTest
    {
    };
} // namespace

// A name longer than a login may carry is refused with its reason; 60 logins of the longest names, each sent the
// whole board, get it in parts that each fit a transport packet, and the first player stays through all of them.
TEST_F(ServerAbuseTest, ALongNameIsRefusedAndAGrowingBoardComesInPartsThatFit)
{
    start("", "", "<Actor Id='0' Class='Station' Team='1' Position='0 0 -5'/>");
    SMatchPlayer anchor(matchCertificates().caFile());
    ASSERT_TRUE(join(anchor, "Anchor"));

    SMatchPlayer longName(matchCertificates().caFile());
    ASSERT_TRUE(join(longName, std::string(900, 'x')));
    ASSERT_EQ(longName.of(TGameMessageType::ServerMessage).size(), 1u);
    EXPECT_EQ(matchDecode<SServerMessage>(longName.of(TGameMessageType::ServerMessage)[0]).text,
              "Login refused: a name longer than 32 bytes");
    EXPECT_TRUE(longName.of(TGameMessageType::SetState).empty());

    std::set<std::string> names{"Anchor"};
    std::vector<std::vector<std::uint8_t>> lastBoard;
    for (int login = 0; login < 60; ++login)
    {
        std::string name = "Pilot " + std::to_string(login) + " ";
        name.resize(C_MAX_PLAYER_NAME, '#');
        names.insert(name);
        SMatchPlayer newcomer(matchCertificates().caFile());
        ASSERT_TRUE(join(newcomer, name)) << login;
        ASSERT_TRUE(newcomer.of(TGameMessageType::ServerMessage).empty()) << login;
        // The board comes right after the welcome's spawn menu, in parts that may arrive in different polls: its
        // last part is in once the parts name every player.
        const auto boardNames = [&]
        {
            std::set<std::string> named;
            for (const std::vector<std::uint8_t>& bytes : newcomer.of(TGameMessageType::Leaderboard))
            {
                for (const SLeaderboardEntry& entry : matchDecode<SLeaderboardMessage>(bytes).entries)
                {
                    named.insert(entry.name);
                }
            }
            return named;
        };
        pollUntil({&newcomer, &anchor}, [&] { return boardNames() == names; }, 5.0);
        lastBoard = newcomer.of(TGameMessageType::Leaderboard);
        anchor.poll();
    }
    ASSERT_GT(lastBoard.size(), 1u) << "61 lines of 32-byte names fit no single packet";
    std::set<std::string> seen;
    for (const std::vector<std::uint8_t>& bytes : lastBoard)
    {
        EXPECT_LE(bytes.size(), C_MAX_GAME_MESSAGE);
        const SLeaderboardMessage part = matchDecode<SLeaderboardMessage>(bytes);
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
    SMatchPlayer first(matchCertificates().caFile());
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
    SMatchPlayer second(matchCertificates().caFile());
    ASSERT_TRUE(join(second, "Second"));
    EXPECT_FALSE(second.of(TGameMessageType::SetState).empty());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5.0);
    pollFor({&first, &second}, 0.5);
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
    SMatchPlayer watcher(matchCertificates().caFile());
    ASSERT_TRUE(join(watcher, "Watcher"));
    SMatchPlayer flooder(matchCertificates().caFile());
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
    pollFor({&watcher, &flooder}, 2.5);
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
