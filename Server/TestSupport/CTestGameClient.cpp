/*
 * Drives one game client from the thread that calls it, with no thread of its own. logIn()
 * connects and sends the first handshake token, then repeats waitForData() and poll() until the
 * login has gone out. poll() does the protocol work: it answers handshake tokens, sends the stored
 * login once the security client is established, and returns the other messages. m_received
 * carries messages from the login loop over to the caller's first poll().
 */
#include "Server/TestSupport/CTestGameClient.h"

#include <poll.h>

#include <thread>

using namespace Orvane::Engine;

namespace Orvane::Testing
{
    // m_network is declared before m_client, so it already exists when m_client takes its address,
    // and it is destroyed after it.
    CTestGameClient::CTestGameClient(const std::string& caFile)
        : m_client(&m_network), m_tls(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, caFile.c_str())
    {
    }

    CTestGameClient::~CTestGameClient()
    {
        // Null when logIn() was never called or its connect failed.
        if (m_socket != nullptr)
        {
            m_socket->release();
        }
    }

    void CTestGameClient::_sendHandshake(const CArray<std::uint8_t>& token)
    {
        CGameMessageWriter writer;
        SHandshakeMessage{std::vector<std::uint8_t>(token.getData(), token.getData() + token.getSize())}.write(writer);
        send(writer.getBytes());
    }

    // True means only that the login was sent; the server's welcome or refusal still has to be
    // polled for.
    bool CTestGameClient::logIn(std::uint16_t port, const SLoginPayload& login, std::chrono::milliseconds timeout)
    {
        // Kept in a member because poll() sends it later, when the handshake completes.
        m_login = login;
        m_socket = m_client.connect("127.0.0.1", port);
        CArray<std::uint8_t> token;
        if (m_socket == nullptr || !m_tls.beginHandshake(token, "Schannel", "Orvane.Korvessa"))
        {
            return false;
        }
        _sendHandshake(token);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!m_loginSent && std::chrono::steady_clock::now() < deadline && getState() < TSocketState::Closed)
        {
            waitForData({this});
            for (std::vector<std::uint8_t>& message : poll())
            {
                // poll() empties m_received first, so putting its result back keeps the order of
                // arrival and loses nothing between rounds.
                m_received.push_back(std::move(message));
            }
        }
        return m_loginSent;
    }

    std::vector<std::vector<std::uint8_t>> CTestGameClient::poll()
    {
        std::vector<std::vector<std::uint8_t>> messages(std::make_move_iterator(m_received.begin()),
                                                        std::make_move_iterator(m_received.end()));
        m_received.clear();
        if (m_socket == nullptr)
        {
            return messages;
        }
        m_client.update();
        std::vector<std::uint8_t> bytes;
        while (m_socket->receiveMessage(bytes))
        {
            CGameMessageReader reader(bytes);
            if (reader.readUInt16() != static_cast<std::uint16_t>(TGameMessageType::Handshake))
            {
                // Handed on whole, type included, so the receiver reads the two type bytes again.
                messages.push_back(bytes);
                continue;
            }
            SHandshakeMessage handshake;
            handshake.read(reader);
            CArray<std::uint8_t> in;
            for (std::uint8_t byte : handshake.token)
            {
                in.add(byte);
            }
            CArray<std::uint8_t> out;
            m_tls.continueHandshake(in, out);
            if (!out.isEmpty())
            {
                _sendHandshake(out);
            }
        }
        // Checked after the loop, so the last handshake token is sent before the login;
        // m_loginSent keeps later polls from repeating it.
        if (isEstablished() && !m_loginSent)
        {
            const std::vector<std::uint8_t> payload = m_login.toBytes();
            CArray<std::uint8_t> plain;
            for (std::uint8_t byte : payload)
            {
                plain.add(byte);
            }
            CArray<std::uint8_t> record;
            m_tls.encrypt(plain, record);
            CGameMessageWriter writer;
            SLoginMessage{std::vector<std::uint8_t>(record.getData(), record.getData() + record.getSize())}.write(
                writer);
            send(writer.getBytes());
            m_loginSent = true;
        }
        return messages;
    }

    void CTestGameClient::waitForData(const std::vector<const CTestGameClient*>& clients,
                                      std::chrono::milliseconds most)
    {
        std::vector<pollfd> sockets;
        for (const CTestGameClient* client : clients)
        {
            // Clients that have not connected have no descriptor to wait on.
            if (client->m_socket != nullptr && client->m_socket->getSocket() >= 0)
            {
                sockets.push_back(pollfd{client->m_socket->getSocket(), POLLIN, 0});
            }
        }
        if (sockets.empty())
        {
            // Keeps a caller's loop from spinning when there is nothing to watch.
            std::this_thread::sleep_for(most);
            return;
        }
        ::poll(sockets.data(), sockets.size(), static_cast<int>(most.count()));
    }

    // Needs the socket of a successful connect in logIn().
    void CTestGameClient::send(const std::vector<std::uint8_t>& bytes)
    {
        m_socket->sendMessage(bytes.data(), bytes.size());
    }

    TSocketState CTestGameClient::getState() const
    {
        return m_socket != nullptr ? m_socket->getState() : TSocketState::Unopened;
    }

    bool CTestGameClient::isEstablished() const
    {
        return m_tls.getState() == 2;
    }
} // namespace Orvane::Testing
