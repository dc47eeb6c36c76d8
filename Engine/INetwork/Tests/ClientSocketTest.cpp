#include "CTestProcess.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Tests/LogCapture.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkClient.h"
#include "INetwork/CNetworkClientSocket.h"
#include "INetwork/CNetworkWritePacket.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CTestProcess;

namespace
{
    // The python UDP peer on 127.0.0.1.
    class CUdpPeer
    {
    public:
        CUdpPeer() : m_process({"/usr/bin/python3", ORVANE_TEST_DIR "/udp_peer.py"})
        {
            m_port = static_cast<std::uint16_t>(std::atoi(m_process.readLine().c_str()));
        }
        std::uint16_t port() const { return m_port; }
        // The next datagram the peer received, as hex; empty after ten seconds without one.
        std::string next()
        {
            std::string line = m_process.readLine();
            return line.rfind("recv ", 0) == 0 ? line.substr(5) : std::string();
        }
        void sendBack(const std::string& hex) { m_process.writeLine("send " + hex); }
        // Reads past everything the peer received so far: the datagrams of earlier tests.
        bool sync()
        {
            m_process.writeLine("sync");
            for (std::string line = m_process.readLine(); !line.empty(); line = m_process.readLine())
            {
                if (line == "synced")
                {
                    return true;
                }
            }
            return false;
        }

    private:
        CTestProcess m_process;
        std::uint16_t m_port = 0;
    };

    std::string closeLine(CNetworkSocket* socket, int type)
    {
        char line[64];
        std::snprintf(line, sizeof(line), "Socket %x internal close type %d\n",
                      static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(socket)), type);
        return line;
    }

    // Pumps the client until the condition holds or two seconds pass.
    template <typename T> bool pumpUntil(CNetworkClient& client, T condition)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
        {
            client.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    // A bare UDP socket on 127.0.0.1 that plays the server by hand.
    class CBareServer
    {
    public:
        CBareServer() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
        {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
            socklen_t length = sizeof(address);
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
            timeval wait{2, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        }
        ~CBareServer() { close(); }
        CBareServer(const CBareServer&) = delete;
        CBareServer& operator=(const CBareServer&) = delete;

        std::uint16_t port() const { return m_port; }
        // The next datagram (empty after two seconds without one); its sender becomes the one answered.
        std::vector<std::uint8_t> receive()
        {
            std::vector<std::uint8_t> bytes(2048);
            socklen_t length = sizeof(m_client);
            const ssize_t count =
                ::recvfrom(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&m_client), &length);
            bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
            return bytes;
        }
        void answer(const std::vector<std::uint8_t>& bytes)
        {
            ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&m_client), sizeof(m_client));
        }
        // The port closes, as when the server's process is killed.
        void close()
        {
            if (m_fd >= 0)
            {
                ::close(m_fd);
                m_fd = -1;
            }
        }

    private:
        int m_fd;
        std::uint16_t m_port = 0;
        sockaddr_in m_client{};
    };

    class ClientSocketTest : public testing::Test
    {
    protected:
        // One peer for the suite: its Python start cost more than a test.
        static void SetUpTestSuite() { s_peer = new CUdpPeer(); }
        static void TearDownTestSuite()
        {
            delete s_peer;
            s_peer = nullptr;
        }
        void SetUp() override { ASSERT_TRUE(m_peer.sync()) << "the UDP peer does not answer"; }

        static CUdpPeer* s_peer;
        CLogCapture m_log;
        CNetwork m_network;
        CUdpPeer& m_peer = *s_peer;
    };

    CUdpPeer* ClientSocketTest::s_peer = nullptr;
} // namespace

TEST_F(ClientSocketTest, ConnectRequestIsSentAndResentUntilTimeOut)
{
    CNetworkClient client(&m_network);
    CNetworkClientSocket* socket = static_cast<CNetworkClientSocket*>(client.connect("127.0.0.1", m_peer.port()));
    EXPECT_EQ(m_peer.next(), "13006400000000000000");
    EXPECT_EQ(socket->getState(), TSocketState::SynSent);
    EXPECT_EQ(socket->getManagedID(), 0u);

    socket->setTimeout(60.0f, 999999.0f);
    socket->update(0.14f);
    socket->update(0.02f);
    EXPECT_EQ(m_peer.next(), "13006400000000000000") << "resent after 0.15 s";
    float total = 0.16f;
    for (int i = 0; i < 700 && socket->getState() == TSocketState::SynSent; ++i)
    {
        socket->update(0.1f);
        total += 0.1f;
    }
    EXPECT_EQ(socket->getState(), TSocketState::Closed);
    EXPECT_NEAR(total, 60.0f, 0.11f);
    EXPECT_NE(m_log.read().find(closeLine(socket, 12)), std::string::npos);
    socket->release();
}

TEST_F(ClientSocketTest, HostsAreParsedOrLookedUp)
{
    CNetworkClient client(&m_network);
    try
    {
        client.connect("nonexistent-host.invalid", m_peer.port());
        ADD_FAILURE() << "no exception";
    }
    catch (const CNotFoundException& error)
    {
        EXPECT_STREQ(error.getMessage().getBuffer(), "Can't find host name\n");
    }
    EXPECT_EQ(client.getSockets().getSize(), 0u);
    CNetworkSocket* named = client.connect("localhost", m_peer.port());
    EXPECT_EQ(static_cast<CNetworkClientSocket*>(named)->getPeer().sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(m_peer.next(), "13006400000000000000");
    named->release();
    EXPECT_THROW(CNetworkClient(nullptr), CInvalidOperationException);
}

TEST_F(ClientSocketTest, FreedSlotIsReused)
{
    CNetworkClient client(&m_network);
    CNetworkSocket* first = client.connect("127.0.0.1", m_peer.port());
    CNetworkSocket* second = client.connect("127.0.0.1", m_peer.port());
    EXPECT_EQ(second->getManagedID(), 1u);
    first->release();
    EXPECT_EQ(client.getSockets()[0], nullptr);
    client.update();
    CNetworkSocket* third = client.connect("127.0.0.1", m_peer.port());
    EXPECT_EQ(third->getManagedID(), 0u);
    third->release();
    second->release();
}

TEST_F(ClientSocketTest, OnlyThePeerIsHeard)
{
    CNetworkClient client(&m_network);
    CNetworkClientSocket* socket = static_cast<CNetworkClientSocket*>(client.connect("127.0.0.1", m_peer.port()));
    ASSERT_EQ(m_peer.next(), "13006400000000000000");
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    getsockname(socket->getSocket(), reinterpret_cast<sockaddr*>(&local), &length);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    // A stranger's reset, then the peer's over-long datagram: both dropped, the connection waits on.
    int stranger = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Rst with Ack closes a connecting socket (type 5) when it comes from the peer.
    const std::uint8_t reset[] = {0x21, 0, 1, 0, 0, 0, 0x64, 0, 0, 0};
    for (int i = 0; i < 2; ++i)
    {
        sendto(stranger, reset, sizeof(reset), 0, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    }
    ::close(stranger);
    m_peer.sendBack(std::string(3000, 'a'));
    pumpUntil(client, [&] { return m_log.read().find("longer than a packet") != std::string::npos; });
    client.update();
    EXPECT_EQ(socket->getState(), TSocketState::SynSent);
    std::string text = m_log.read();
    std::size_t first = text.find("which is not the peer");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("which is not the peer", first + 1), std::string::npos) << "logged once";

    // The peer's own reset with Ack closes it.
    m_peer.sendBack("21000100000064000000");
    EXPECT_TRUE(pumpUntil(client, [&] { return socket->getState() == TSocketState::Closed; }));
    EXPECT_NE(m_log.read().find(closeLine(socket, 5)), std::string::npos);
    socket->release();
}

TEST_F(ClientSocketTest, PumpClosesOnlyTheFaultySocket)
{
    CNetworkClient client(&m_network);
    CNetworkSocket* faulty = client.connect("127.0.0.1", m_peer.port());
    CNetworkSocket* healthy = client.connect("127.0.0.1", m_peer.port());
    // A packet left in a broken state between beginSend and endSend fails the update's checks.
    faulty->beginSend()->m_state = 4;
    client.update();
    EXPECT_EQ(faulty->getState(), TSocketState::Closed);
    EXPECT_EQ(healthy->getState(), TSocketState::SynSent);
    std::string text = m_log.read();
    EXPECT_NE(text.find("Invalid write packet state\n"), std::string::npos);
    EXPECT_NE(text.find(closeLine(faulty, 13)), std::string::npos);
    healthy->release();
}

TEST_F(ClientSocketTest, ThreadPumpsTheSockets)
{
    CNetworkClientThread thread(&m_network);
    thread.start();
    CNetworkSocket* socket = thread.connect("127.0.0.1", m_peer.port());
    EXPECT_EQ(m_peer.next(), "13006400000000000000");
    // The peer answers with its Syn and the acknowledgement; the thread opens the connection.
    m_peer.sendBack("130010270000"
                    "64000000");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (socket->getState() != TSocketState::Open && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(socket->getState(), TSocketState::Open);
    EXPECT_EQ(m_peer.next(), "03006500000010270000") << "the acknowledgement of the peer's Syn";
    thread.stop();
    EXPECT_NE(m_log.read().find("Client thread installed\n"), std::string::npos);
}

// A server whose port closes (its process killed) ends an open connection as soon as the operating system says
// so, not after the silence; while connecting, a closed port changes nothing (the server may not be up yet)
// and the connect wait holds.
TEST_F(ClientSocketTest, AClosedServerPortEndsAnOpenConnectionButNotAConnectingOne)
{
    CNetworkClient client(&m_network);
    std::uint16_t closedPort = 0;
    {
        CBareServer gone;
        closedPort = gone.port();
    }
    CNetworkSocket* connecting = client.connect("127.0.0.1", closedPort);

    CBareServer server;
    CNetworkSocket* socket = client.connect("127.0.0.1", server.port());
    ASSERT_EQ(server.receive(), (std::vector<std::uint8_t>{0x13, 0, 0x64, 0, 0, 0, 0, 0, 0, 0}));
    // Syn and Ack: sequence 10000, acknowledging 100.
    server.answer({0x13, 0, 0x10, 0x27, 0, 0, 0x64, 0, 0, 0});
    ASSERT_TRUE(pumpUntil(client, [&] { return socket->getState() == TSocketState::Open; }));
    server.close();
    // Three packets of their own: the second and third sends meet the refusal of the first, which is not logged
    // send by send (a burst of resends made hundreds of lines); the receive reads the report and closes.
    const std::vector<std::uint8_t> message(600, 1);
    for (int i = 0; i < 3; ++i)
    {
        socket->sendMessage(message.data(), message.size());
    }
    EXPECT_TRUE(pumpUntil(client, [&] { return socket->getState() == TSocketState::Closed; }));
    const std::string text = m_log.read();
    EXPECT_EQ(text.find("Cannot send some bytes"), std::string::npos);
    EXPECT_NE(text.find("!!! Destination host not reachable..\n"), std::string::npos);
    EXPECT_NE(text.find(closeLine(socket, 1)), std::string::npos);
    // Its Syn went out again and again meanwhile, each refused.
    EXPECT_EQ(connecting->getState(), TSocketState::SynSent);
    EXPECT_EQ(text.find(closeLine(connecting, 1)), std::string::npos);
    socket->release();
    connecting->release();
}

// A peer that answers every request with junk is no server: the connect wait runs out as for silence (here
// shortened to half a second of updates).
TEST_F(ClientSocketTest, AServerAnsweringJunkEndsTheConnectWait)
{
    CBareServer junk;
    CNetworkClient client(&m_network);
    auto* socket = static_cast<CNetworkClientSocket*>(client.connect("127.0.0.1", junk.port()));
    ASSERT_FALSE(junk.receive().empty());
    socket->setTimeout(0.5f, 30.0f);
    const std::vector<std::vector<std::uint8_t>> answers = {
        {0, 0, 7, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE},
        {0x02, 0, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 'j', 'u', 'n', 'k'},
        {0x01, 0, 9, 0, 0, 0, 0x78, 0x56, 0x34, 0x12},
    };
    float waited = 0.0f;
    for (int i = 0; i < 100 && socket->getState() == TSocketState::SynSent; ++i)
    {
        junk.answer(answers[static_cast<std::size_t>(i) % answers.size()]);
        while (socket->handleRecv())
        {
        }
        socket->update(0.01f);
        waited += 0.01f;
    }
    EXPECT_EQ(socket->getState(), TSocketState::Closed);
    EXPECT_NEAR(waited, 0.5f, 0.015f);
    EXPECT_NE(m_log.read().find(closeLine(socket, 12)), std::string::npos);
    socket->release();
}
