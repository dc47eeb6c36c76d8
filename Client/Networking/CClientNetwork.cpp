/*
 * Keeps the client's connection to the game server: it opens the socket, carries the security
 * handshake in game messages, logs in once the handshake is complete, and then receives and sends.
 * connect starts the exchange, and the server's replies reach continueHandshake through update and
 * _receive, which sends tokens until sendLogin can encrypt the login. Messages other than
 * handshakes go to the network manager, whose replay state also silences the player's senders.
 * While the player is in the world, update samples performance figures and reports their averages
 * from time to time.
 */
#include "Client/Networking/CClientNetwork.h"

#include "Client/CClient.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CGameActorManager.h"
#include "Common/Game/CGameSettings.h"
#include "Common/Protocol/GameMessages.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/Types/CNameTag.h"
#include "INetwork/CNetworkClient.h"
#include "INetwork/CNetworkClientSocket.h"
#include "INetwork/Security/CSSPIClient.h"
#include "IPhysics/CPhysics.h"
#include "IRenderer/3DRenderer/C3DRenderer.h"
#include "ISceneGraph/CResourceManager.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CSceneNode.h"

#include <algorithm>

using namespace Orvane::Engine;

namespace
{
    // The states in which the statistics clock runs. Menu, login and waiting states are left out,
    // so time spent there neither adds samples nor brings the next report closer.
    bool isPlaying(TClientState state)
    {
        return state == TClientState::SpawnMenu || state == TClientState::Ingame || state == TClientState::Observing ||
               state == TClientState::Spectating;
    }

    // True from the moment a quit is asked for until the application is quitting. A missing client
    // or application counts as not ending, so _receive goes on reading in that case.
    bool runIsEnding(const CClient* client)
    {
        const CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
        return application != nullptr && (application->m_quit || application->m_state == CApplication::StateQuitting);
    }

    // An empty array gives an empty vector, because both ends of the copied range are then the
    // same.
    std::vector<std::uint8_t> bytesOf(const CArray<std::uint8_t>& array)
    {
        return std::vector<std::uint8_t>(array.getData(), array.getData() + array.getSize());
    }

    // Pool slots can be null between live ones, so the pool's size is not the number of objects: a
    // pool of 5 slots with 2 null ones counts as 3.
    template <typename T> std::uint32_t occupiedSlots(const CPool<T>& pool)
    {
        std::uint32_t count = 0;
        for (std::uint64_t i = 0; i < pool.getSize(); ++i)
        {
            count += pool[static_cast<unsigned int>(i)] != nullptr ? 1 : 0;
        }
        return count;
    }

    // Gives 0 when the application, its scene or the resource manager is missing, so a statistics
    // sample can still be taken. It walks the whole node list, which is bearable because
    // updateStatistics calls it about once a second.
    std::uint32_t enabledSceneNodes(CApplication* application)
    {
        CScene* scene = application != nullptr ? application->m_scene.get() : nullptr;
        CResourceManager* resources = scene != nullptr ? scene->getResourceManager() : nullptr;
        if (resources == nullptr)
        {
            return 0;
        }
        const CArray<CSceneNode*> nodes = resources->getNodesByType(0xFFFFFFFFu);
        std::uint32_t count = 0;
        for (std::uint64_t i = 0; i < nodes.getSize(); ++i)
        {
            count += nodes[i]->isEnabled() ? 1 : 0;
        }
        return count;
    }

    // Divides as float and cuts the fraction off: a sum of 181 over 3 samples is 60.33 and gives
    // 60. The number of samples must not be 0; updateStatistics adds its own sample before it
    // calls this.
    std::int32_t average(std::uint32_t sum, std::uint32_t samples)
    {
        return static_cast<std::int32_t>(static_cast<float>(sum) / static_cast<float>(samples));
    }
} // namespace

// Only stores the settings; no connection is made before connect. The server password is turned
// into its tag in the initialiser list, which works because passwordTag is static and needs no
// finished object.
CClientNetwork::CClientNetwork(CClient* client, const CString& host, std::int32_t port, const CString& serverPassword,
                               const CString& userName, std::int32_t authID, const CString& authToken,
                               const CString& certificateTarget, bool ignoreCredentialsValidation,
                               const CString& trustStore)
    : m_client(client), m_host(host), m_port(port), m_userName(userName),
      m_serverPasswordTag(passwordTag(serverPassword)), m_authID(authID), m_authToken(authToken),
      m_certificateTarget(certificateTarget), m_ignoreCredentialsValidation(ignoreCredentialsValidation),
      m_trustStore(trustStore)
{
}

// The socket is held by a raw pointer, so nothing gives it back by itself: it is released by hand,
// and the pointer is cleared so that it cannot be released twice.
CClientNetwork::~CClientNetwork()
{
    m_sspiClient.reset();
    if (m_socket != nullptr)
    {
        m_socket->release();
        m_socket = nullptr;
    }
    if (m_networkClient != nullptr)
    {
        m_networkClient->stop();
        m_networkClient.reset();
    }
}

// Without a client or a network manager the answer is false, which means live play, so the senders
// are not held back while those objects do not exist.
bool CClientNetwork::isReplaying() const
{
    CClient* client = m_client.get();
    CClientNetworkManager* manager = client != nullptr ? client->m_networkManager.get() : nullptr;
    return manager != nullptr && manager->isReplaying();
}

std::uint32_t CClientNetwork::passwordTag(const CString& password)
{
    // A bare hash: registering the text would let anyone who reads tag names read the password.
    return password.isEmpty() ? 0 : CNameTag::computeHash(password);
}

// Can be called again: the old network client is stopped and the old socket released before new
// ones are made, so there is one connection at a time. True means only that the first token was
// handed to the socket. Whether the server accepts it shows later, in continueHandshake.
bool CClientNetwork::connect()
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    CNetwork* network = application != nullptr ? application->m_network : nullptr;
    if (network == nullptr)
    {
        ORVANE_RAISE(CInvalidOperationException, "Invalid network object\n");
    }
    if (m_networkClient != nullptr)
    {
        m_networkClient->stop();
    }
    if (m_socket != nullptr)
    {
        m_socket->release();
        m_socket = nullptr;
    }
    m_networkClient.reset();
    m_networkClient = std::make_unique<CNetworkClientThread>(network);
    m_networkClient->start();
    m_socket = m_networkClient->connect(m_host, static_cast<std::uint16_t>(m_port));
    // The timeouts belong to the client kind of socket alone, hence the cast. A null socket gives
    // a null result here and is skipped as well.
    if (auto* clientSocket = dynamic_cast<CNetworkClientSocket*>(m_socket))
    {
        clientSocket->setTimeout(C_CONNECT_TIMEOUT, C_ESTABLISHED_TIMEOUT);
    }
    // The trust store is a path of the game's, aliases and all.
    const CString trustStore = m_trustStore.isEmpty() ? CString() : CFileUtils::expandAliases(m_trustStore);
    m_sspiClient = std::make_unique<CSSPIClient>(
        m_ignoreCredentialsValidation ? CSSPIClient::C_FLAG_NO_SYSTEM_STORE : 0, trustStore);
    // The security client fills this with the token that opens the handshake. Every later token
    // answers one from the server and is made in continueHandshake.
    CArray<std::uint8_t> token;
    if (!m_sspiClient->beginHandshake(token, "Schannel", m_certificateTarget))
    {
        logPrint("Cannot initialize SSPI client\n");
        return false;
    }
    _sendHandshake(token);
    return true;
}

// Receiving runs in every state, since the handshake and the login happen before the player is in
// the world. Before connect there is no network client and the call does nothing.
void CClientNetwork::update(float dt)
{
    if (m_networkClient == nullptr)
    {
        return;
    }
    m_networkClient->update();
    _receive();
    // The state is read after _receive, so a message that has just put the player into the game
    // already counts for this frame's statistics.
    CClient* client = m_client.get();
    if (client != nullptr && isPlaying(client->getState()))
    {
        m_statsElapsed += dt;
        m_statsTimer += dt;
        if (m_statsTimer >= 1.0f)
        {
            // The timer restarts at 0 and drops what ran over the second. With frames of 0.3 s the
            // sample comes at the fourth frame, after 1.2 s, so 600 s can hold fewer than 600
            // samples.
            m_statsTimer = 0.0f;
            updateStatistics();
        }
    }
}

// Empties the socket's waiting messages in one call. An exception from a handler leaves the loop,
// because the try block encloses it: the client is told of the error, the socket is disconnected,
// and messages still waiting are not read in this call.
void CClientNetwork::_receive()
{
    std::vector<std::uint8_t> bytes;
    try
    {
        // What arrived before the server closed the connection is read, its reason for closing among them. Once a
        // message has ended the run (a failed handshake, the server's error), what else waits is not.
        while (m_socket != nullptr && m_socket->receiveMessage(bytes))
        {
            CClient* client = m_client.get();
            // Remembered before the message is handled, so the loop breaks only when this very
            // message ended the run. If the run was already ending, the waiting messages are still
            // read.
            const bool ending = runIsEnding(client);
            CGameMessageReader reader(bytes);
            // Handshake messages are handled here because the login depends on them. Reading the
            // type moves the reader on, so continueHandshake starts at the token.
            if (reader.readUInt16() == static_cast<std::uint16_t>(TGameMessageType::Handshake))
            {
                continueHandshake(reader);
            }
            else if (CClientNetworkManager* manager = client != nullptr ? client->m_networkManager.get() : nullptr)
            {
                // Every other message goes whole to the network manager's dispatch, which reads its type again.
                manager->dispatch(bytes.data(), bytes.size());
            }
            if (!ending && runIsEnding(m_client.get()))
            {
                break;
            }
        }
    }
    catch (const CException& exception)
    {
        exception.showReport(nullptr);
        if (CClient* client = m_client.get())
        {
            client->onServerError(CString("Client: intercepted network exception, closing socket..") +
                                  exception.getMessage());
        }
        if (m_socket != nullptr)
        {
            m_socket->disconnect();
        }
    }
}

// Feeds the server's token to the security client and sends back whatever answer it makes. A
// refused token is reported to the client as a server error and ends this step without an
// exception, whereas a handshake message before connect has made a security client raises one.
void CClientNetwork::continueHandshake(CGameMessageReader& reader)
{
    SHandshakeMessage message;
    message.read(reader);
    if (m_sspiClient == nullptr)
    {
        ORVANE_RAISE(CInvalidOperationException, "Handshake message without a handshake\n");
    }
    CArray<std::uint8_t> in;
    in.setSize(message.token.size());
    std::copy(message.token.begin(), message.token.end(), in.getData());
    CArray<std::uint8_t> out;
    if (!m_sspiClient->continueHandshake(in, out))
    {
        if (CClient* client = m_client.get())
        {
            client->onServerError(CString("Cannot complete handshake: ") + m_sspiClient->getLastError());
        }
        return;
    }
    // The answer goes out before the state is looked at: the last step may still produce a token,
    // and it must reach the server ahead of the login that is encrypted with the finished
    // handshake.
    if (out.getSize() >= 1)
    {
        _sendHandshake(out);
    }
    if (m_sspiClient->getState() == 2)
    {
        sendLogin();
    }
}

// Builds the login from the stored account data, the player's choices and, if wanted, figures
// about the machine, then encrypts all of it as one block. It needs a completed handshake, so
// continueHandshake is the place that calls it. Without a player object the choices keep the
// payload's defaults.
void CClientNetwork::sendLogin()
{
    if (isReplaying())
    {
        return;
    }
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    SLoginPayload login;
    login.userName = m_userName.getBuffer();
    login.passwordTag = m_serverPasswordTag;
    login.authId = m_authID;
    login.authToken = m_authToken.getBuffer();
    if (client != nullptr && client->m_player != nullptr)
    {
        login.teamChoice = client->m_player->m_playerTeamID;
        login.playerName = client->m_player->m_playerName.getBuffer();
        login.shipClassChoice = static_cast<std::uint16_t>(client->m_player->m_shipClassID);
    }
    if (m_collectStats)
    {
        login.hasStatistics = 1;
        login.processorCount = static_cast<std::uint16_t>(CSystem::getProcessorCount());
        login.availableMemoryMiB = static_cast<std::uint32_t>(CSystem::getAvailablePhysicalMemory());
        login.totalMemoryMiB = static_cast<std::uint32_t>(CSystem::getTotalPhysicalMemory());
        login.freeDiskMiB = static_cast<std::uint32_t>(CSystem::getFreeDiskSpace());
        login.operatingSystem = CSystem::getOSName().getBuffer();
        login.processorName = CSystem::getCPUName().getBuffer();
        const TDisplayAdapterList adapters = CSystem::getDisplayAdapters();
        // Only the first adapter in the list is reported. An empty list or a null entry leaves the
        // field at its default.
        if (adapters.getSize() > 0 && adapters[0] != nullptr)
        {
            login.graphicsAdapter = adapters[0]->m_description.getBuffer();
        }
        if (application != nullptr && application->m_renderer != nullptr)
        {
            SViewport viewport;
            application->m_renderer->getViewport(viewport);
            login.viewportWidth = static_cast<std::uint32_t>(viewport.m_width);
            login.viewportHeight = static_cast<std::uint32_t>(viewport.m_height);
        }
        if (client != nullptr)
        {
            login.graphicsQuality = client->m_settings.m_qualityLevel;
        }
    }
    login.productVersion = g_productVersion.getBuffer();

    const std::vector<std::uint8_t> payload = login.toBytes();
    CArray<std::uint8_t> plain;
    plain.setSize(payload.size());
    std::copy(payload.begin(), payload.end(), plain.getData());
    CArray<std::uint8_t> encrypted;
    // A failure raises instead of sending the login in plain form. When called from the handshake,
    // the exception ends in _receive, which reports it and disconnects.
    if (!m_sspiClient->encrypt(plain, encrypted))
    {
        ORVANE_RAISE(CInvalidOperationException, "Cannot encrypt the login\n");
    }
    CGameMessageWriter writer;
    SLoginMessage{bytesOf(encrypted)}.write(writer);
    _send(writer.getBytes());
    // The token, the password and the payload stay out of the log.
    logPrint("Client: logging in as '%s' to %s\n", m_userName.getBuffer(), m_host.getBuffer());
    if (client != nullptr && client->m_stateManager != nullptr)
    {
        client->m_stateManager->setState(TClientState::LoggedIn);
    }
}

void CClientNetwork::sendStateRequest(std::uint8_t request)
{
    if (isReplaying())
    {
        return;
    }
    CGameMessageWriter writer;
    SStateRequestMessage{request}.write(writer);
    _send(writer.getBytes());
}

// Encodes the input through m_snapshot and reads elements 0, 1 and 2 back as translation, rotation
// and aim point, so these indices must follow the order in which the message writes its vectors.
// During a replay it returns early and leaves the input as it was.
void CClientNetwork::sendPlayerInput(SClientPlayerInput& input)
{
    if (isReplaying())
    {
        return;
    }
    // The lead is cut to one byte: 12 stays 12 and 300 becomes 255. A lead of -1 also becomes 255,
    // since it turns into 4294967295 before the limit is applied.
    SPlayerInputMessage message;
    message.tick = input.m_tick;
    message.translation = input.m_translation;
    message.rotation = input.m_rotation;
    message.aimPoint = input.m_aimPoint;
    message.inputFlags = input.m_inputFlags;
    // A negative lead reads as a large unsigned one.
    message.predictionLead = static_cast<std::uint8_t>(
        std::min<std::uint32_t>(static_cast<std::uint32_t>(m_predictionLead), C_MAX_PREDICTION_LEAD));
    CGameMessageWriter writer;
    message.write(writer, m_snapshot);
    // The prediction goes on with exactly what the server decodes.
    input.m_translation = m_snapshot.getElement(0);
    input.m_rotation = m_snapshot.getElement(1);
    input.m_aimPoint = m_snapshot.getElement(2);
    _send(writer.getBytes());
}

void CClientNetwork::sendEvent(const SClientGameEvent& event)
{
    if (isReplaying())
    {
        return;
    }
    // The fields are written by hand in the order type, actor, tag, payload. No payload length is
    // written, so the payload must stay last: it runs to the end of the message.
    CGameMessageWriter writer;
    writer.writeUInt16(event.m_messageType);
    writer.writeInt32(event.m_actorID);
    writer.writeUInt32(event.m_eventTag);
    writer.writeBytes(event.m_payload.getData(), event.m_payload.getSize());
    _send(writer.getBytes());
}

void CClientNetwork::sendChat(const CString& text)
{
    if (isReplaying() || text.isEmpty())
    {
        return;
    }
    CGameMessageWriter writer;
    SChatTextMessage{std::string(text.getBuffer(), static_cast<std::size_t>(text.getLength()))}.write(writer);
    _send(writer.getBytes());
}

// Adds one sample to the running sums and, once enough time has gathered in m_statsElapsed, sends
// the averages and starts over. Parts of the client that do not exist count as 0, so each call
// adds exactly one sample.
void CClientNetwork::updateStatistics()
{
    CClient* client = m_client.get();
    CApplication* application = client != nullptr ? client->m_application.get() : nullptr;
    const std::uint32_t actors =
        client != nullptr && client->m_actorManager != nullptr ? occupiedSlots(client->m_actorManager->m_actors) : 0;
    const std::uint32_t bodies = application != nullptr && application->m_physics != nullptr
                                     ? occupiedSlots(application->m_physics->getBodies())
                                     : 0;
    const std::uint32_t nodes = enabledSceneNodes(application);
    C3DRenderer* renderer = application != nullptr ? application->m_renderer.get() : nullptr;
    const std::uint32_t fps = renderer != nullptr ? renderer->getFramesPerSecond() : 0;
    const std::uint32_t triangles = renderer != nullptr ? renderer->getTriangleCount() : 0;
    const std::uint32_t drawCalls = renderer != nullptr ? renderer->getDrawCallCount() : 0;

    ++m_statsSamples;
    // The first sample after a reset replaces the 0 left by _resetStatistics; otherwise the lowest
    // rate would stay 0 for the whole report.
    m_minFPS = m_statsSamples == 1 ? fps : std::min(m_minFPS, fps);
    m_maxFPS = m_statsSamples == 1 ? fps : std::max(m_maxFPS, fps);
    m_sumFPS += fps;
    m_sumTriangles += triangles;
    m_sumDrawCalls += drawCalls;
    m_sumActors += actors;
    m_sumBodies += bodies;
    m_sumNodes += nodes;
    if (m_statsElapsed < C_REPORT_INTERVAL)
    {
        return;
    }
    // Cleared together with the sums below, so every report covers only the time since the one
    // before it.
    m_statsElapsed = 0.0f;
    SStatisticsMessage report;
    report.runningSeconds = client != nullptr ? client->m_time : 0.0;
    report.lowestFps = static_cast<std::int32_t>(m_minFPS);
    report.averageFps = average(m_sumFPS, m_statsSamples);
    report.highestFps = static_cast<std::int32_t>(m_maxFPS);
    report.averageTriangles = average(m_sumTriangles, m_statsSamples);
    report.averageDrawCalls = average(m_sumDrawCalls, m_statsSamples);
    report.averageActors = average(m_sumActors, m_statsSamples);
    report.averageBodies = average(m_sumBodies, m_statsSamples);
    report.averageSceneNodes = average(m_sumNodes, m_statsSamples);
    CGameMessageWriter writer;
    report.write(writer);
    _send(writer.getBytes());
    _resetStatistics();
}

void CClientNetwork::_resetStatistics()
{
    m_statsSamples = 0;
    m_minFPS = 0;
    m_maxFPS = 0;
    m_sumFPS = 0;
    m_sumTriangles = 0;
    m_sumDrawCalls = 0;
    m_sumActors = 0;
    m_sumBodies = 0;
    m_sumNodes = 0;
}

// Without a socket the bytes are dropped silently, so callers need no check of their own, but they
// also do not learn that nothing was sent.
void CClientNetwork::_send(const std::vector<std::uint8_t>& bytes)
{
    if (m_socket != nullptr)
    {
        m_socket->sendMessage(bytes.data(), bytes.size());
    }
}

void CClientNetwork::_sendHandshake(const CArray<std::uint8_t>& token)
{
    CGameMessageWriter writer;
    SHandshakeMessage{bytesOf(token)}.write(writer);
    _send(writer.getBytes());
}
