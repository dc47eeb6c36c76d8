/*
 * Runs a TLS handshake and one encrypted login between a client and a server in the same process,
 * over a socket on the loopback address. Messages start with a two-byte type: 0 carries handshake
 * bytes, 10 an encrypted record. One loop on one thread drives both ends in turn: it updates the
 * client, pumps the server, answers what the server received, then feeds the answers to the
 * client. It ends when the server has decrypted the login or the deadline passes.
 */
#include "CTestCertificates.h"
#include "INetwork/Server/CTlsServer.h"
#include "SharedTestCertificates.h"
#include "IKernel/Tests/LogCapture.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkClient.h"
#include "INetwork/CNetworkReadPacket.h"
#include "INetwork/CNetworkWritePacket.h"
#include "INetwork/Security/CSSPIClient.h"
#include "INetwork/TestSupport/CUdpTestSocket.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <chrono>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CTestCertificates;
using Orvane::Engine::CTlsServer;

namespace
{
    using TBytes = std::vector<std::uint8_t>;

    // The type goes first, so the receiver can strip two bytes and hand the rest on unchanged. The
    // writes must stay between beginSend and endSend.
    void sendTyped(CNetworkSocket* socket, std::uint16_t type, const std::uint8_t* bytes, std::size_t size)
    {
        CNetworkWritePacket* packet = socket->beginSend();
        packet->writeUInt16(type);
        packet->writeBytes(bytes, static_cast<std::uint32_t>(size));
        socket->endSend();
    }
} // namespace

TEST(TlsTransportTest, HandshakeAndLoginTravelAsMessages)
{
    const CTestCertificates& certificates = sharedTestCertificates();
    ASSERT_TRUE(certificates.isReady());
    CLogCapture log;
    CNetwork network;
    // The game server's end: a listening socket on 127.0.0.1.
    CUdpTestSocket server(&network);
    server.listenForPeer();
    CTlsServer tlsServer(certificates.serverCertificate(), certificates.serverKey(), TLS1_2_VERSION, TLS1_3_VERSION);
    CNetworkClient client(&network);
    CNetworkSocket* socket = client.connect("127.0.0.1", server.port());
    CSSPIClient tls(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, certificates.caFile().c_str());

    CArray<std::uint8_t> token;
    // The client has to speak first: the server below only answers what it receives, so without
    // this token neither end would ever send.
    ASSERT_TRUE(tls.beginHandshake(token, "Schannel", "127.0.0.1"));
    sendTyped(socket, 0, token.getData(), token.getSize());

    const std::string login = "pilot:correct horse";
    std::string received;
    bool loginSent = false;
    int serverTokens = 0;
    auto last = std::chrono::steady_clock::now();
    auto deadline = last + std::chrono::seconds(10);
    TBytes message;
    // A stalled handshake ends at the deadline and shows up as a failed comparison after the loop,
    // not as a hang.
    while (received.empty() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto now = std::chrono::steady_clock::now();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        client.update();
        server.pump(dt);
        while (server.receiveMessage(message))
        {
            ASSERT_GE(message.size(), 2u);
            // The type is read low byte first: the bytes 10, 0 give 10 | (0 << 8) = 10.
            std::uint16_t type = static_cast<std::uint16_t>(message[0] | (message[1] << 8));
            TBytes payload(message.begin() + 2, message.end());
            if (type == 0)
            {
                TBytes reply;
                ASSERT_TRUE(tlsServer.handshake(payload, reply));
                // Tokens longer than a message go in pieces.
                for (std::size_t at = 0; at < reply.size(); at += 900)
                {
                    TBytes piece(reply.begin() + at, reply.begin() + std::min(reply.size(), at + 900));
                    // The two zero bytes are type 0, so a full piece makes a message of 902 bytes.
                    piece.insert(piece.begin(), {0, 0});
                    server.sendMessage(piece);
                    ++serverTokens;
                }
            }
            else if (type == 10)
            {
                TBytes plain;
                ASSERT_TRUE(tlsServer.read(payload, plain));
                received.assign(plain.begin(), plain.end());
            }
        }
        while (socket->receiveMessage(message))
        {
            ASSERT_EQ(message[0] | (message[1] << 8), 0);
            CArray<std::uint8_t> in;
            for (std::size_t i = 2; i < message.size(); ++i)
            {
                in.add(message[i]);
            }
            // A message may hold only a piece of the server's reply, so the call can succeed and
            // still leave no token to send.
            ASSERT_TRUE(tls.continueHandshake(in, token)) << tls.getLastError().getBuffer();
            if (!token.isEmpty())
            {
                sendTyped(socket, 0, token.getData(), token.getSize());
            }
        }
        // The loop keeps turning until the server has read the login, so the flag limits it to a
        // single record.
        if (tls.getState() == 2 && !loginSent)
        {
            CArray<std::uint8_t> plain;
            for (char c : login)
            {
                plain.add(static_cast<std::uint8_t>(c));
            }
            CArray<std::uint8_t> record;
            ASSERT_TRUE(tls.encrypt(plain, record));
            sendTyped(socket, 10, record.getData(), record.getSize());
            loginSent = true;
        }
    }
    EXPECT_EQ(received, login);
    EXPECT_GE(serverTokens, 1);
    EXPECT_TRUE(tlsServer.isEstablished());
    // The connection has to survive the whole exchange, not just deliver the login.
    EXPECT_EQ(socket->getState(), TSocketState::Open);
    socket->release();
}
