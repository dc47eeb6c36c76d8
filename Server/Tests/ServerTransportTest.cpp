// The server's transport on loopback against the engine's client socket, both pumped by hand: a stall's
// length is handed to the pump, not slept.
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkClient.h"
#include "Server/CServerTransport.h"
#include "Server/TestSupport/CLoopbackPorts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    TSocketState peerState(CServerTransport& transport)
    {
        TSocketState state = TSocketState::Unopened;
        transport.forEachPeer([&](std::uint64_t, CServerPeerSocket& peer) { state = peer.getState(); });
        return state;
    }
} // namespace

// A server stopped for 30 s (SIGSTOP, a tick that held the transport's lock) finds its client's datagrams
// waiting when it goes on: the client stays connected and its message arrives. A client that is really silent
// still times out, a second of its silence at a time.
TEST(ServerTransport, AThirtySecondStallKeepsAClientWhoseDatagramsWait)
{
    CNetwork network;
    CServerTransport transport(&network);
    std::string error;
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    ASSERT_TRUE(transport.open("127.0.0.1", port, error)) << error;
    CNetworkClient client(&network);
    CNetworkSocket* socket = client.connect("127.0.0.1", port);
    for (int i = 0; i < 100 && (socket->getState() != TSocketState::Open || peerState(transport) != TSocketState::Open);
         ++i)
    {
        transport.pump(0.001f);
        client.update();
    }
    ASSERT_EQ(socket->getState(), TSocketState::Open);
    ASSERT_EQ(peerState(transport), TSocketState::Open);

    const std::uint8_t hello[] = {7, 7, 7};
    socket->sendMessage(hello, sizeof(hello));
    socket->update(0.006f);
    transport.pump(30.0f);
    EXPECT_EQ(peerState(transport), TSocketState::Open);
    std::vector<std::uint8_t> received;
    transport.forEachPeer([&](std::uint64_t, CServerPeerSocket& peer) { peer.receiveMessage(received); });
    EXPECT_EQ(received, (std::vector<std::uint8_t>{7, 7, 7}));

    // The client falls silent for good: the peer's 30 s run out in the pump's steps.
    int steps = 0;
    while (peerState(transport) == TSocketState::Open && steps < 40)
    {
        transport.pump(5.0f);
        ++steps;
    }
    EXPECT_EQ(peerState(transport), TSocketState::Closed);
    EXPECT_GE(steps, 29);
    EXPECT_LE(steps, 30);
    socket->release();
}
