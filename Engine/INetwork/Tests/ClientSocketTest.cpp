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
