/*
 * Turns the server's messages into changes of the client's world, and records those messages to a
 * file or plays them back. dispatch reads a message's type and hands the rest to one handler;
 * while recording it first copies the raw message with its time to the file. Playback rebuilds the
 * actors from the file's header, then feeds each record to the same dispatch when m_clock reaches
 * its time, so live play and replays share their handlers. m_state separates the modes, and update
 * must run every frame to move the clock. A server message with an unusable pose raises before the
 * pose reaches an actor.
 */
#include "Client/Networking/CClientNetworkManager.h"

#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/CClient.h"
#include "Client/Effects/CClientEffectManager.h"
#include "Client/Events/CClientMenuManager.h"
#include "Client/Events/CClientStateManager.h"
#include "Client/GUI/CHUDPipe.h"
#include "Client/GUI/CIndicatorsManager.h"
#include "Client/Networking/CClientNetwork.h"
#include "Client/Player/CClientPlayer.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Actors/CBodyComponent.h"
#include "Common/Actors/CHardpointComponent.h"
#include "Common/Actors/CModulesComponent.h"
#include "Common/Game/CGameWeaponManager.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IEngine/CApplication.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Maths/3D/SMatrix44F.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Properties/CPropertyBase.h"
#include "IKernel/Resources/Properties/CPropertyManager.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CTimer.h"
#include "INetwork/Data/CNetworkSnapshot.h"
#include "IPhysics/Bodies/CPhysicsBody.h"
#include "ISceneGraph/Pipes/CAtmosphereTablePipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <string>

using namespace Orvane::Engine;

namespace
{
    // Turns server ticks into seconds for the interpolation: tick 160 is 2.5 s.
    constexpr double C_TICKS_PER_SECOND = 64.0;
    // The difference allowed on each axis when _createActor asserts that the position it has set
    // reads back as sent.
    constexpr double C_POSITION_EPSILON = 1.1920929e-7;
    constexpr float C_REFRESH_AT_ONCE = 9999.0f;
    // A property block's length is stored in 16 bits. A block of 65536 bytes would be written with
    // length 0 and shift everything read after it.
    constexpr std::size_t C_PROPERTY_BLOCK_LIMIT = 0xFFFF;
    // Time and length in front of every record.
    constexpr std::uint64_t C_RECORD_HEAD_BYTES = 8 + 2;
    // Position, orientation, linear and angular velocity after each actor's property block.
    constexpr std::uint64_t C_REFERENCE_BYTES = 24 + 16 + 24 + 24;

    // The server's state codes 0 to 4 in client states.
    constexpr TClientState C_SERVER_STATES[5] = {TClientState::SpawnMenu, TClientState::Ingame,
                                                 TClientState::Observing, TClientState::Spectating,
                                                 TClientState::Waiting};

    // Converts without looking at the values. Matrices from the server pass through
    // checkedRotationOf first, and placeActor relies on that having happened.
    SQuaternionF rotationOf(const SGameMatrix& matrix)
    {
        return SQuaternionF(SMatrix44F(matrix.data()));
    }

    // A recorded actor slot as the header holds it.
    struct SReplaySlot
    {
        // Stays false for an empty slot. The slot still keeps its place in the list, because its
        // index is the actor's id.
        bool occupied = false;
        std::uint8_t classID = 0;
        std::vector<std::uint8_t> properties;
        SVec3DD position;
        SQuaternionF orientation{0.0f, 0.0f, 0.0f, 0.0f};
        SVec3DD linearVelocity;
        SVec3DD angularVelocity;
    };

    // The whole start of a replay file, read before anything in the world is touched, so that a
    // damaged file can be refused while the client is still as it was.
    struct SReplayHeader
    {
        std::uint32_t tick = 0;
        std::uint32_t controlled = CClientPlayer::C_NONE;
        std::uint32_t viewed = CClientPlayer::C_NONE;
        std::vector<SReplaySlot> slots;
    };

    // Exact reads from the replay file; a read past its end is CInvalidDataException.
    class CReplayReader
    {
    public:
        explicit CReplayReader(CFileStream& file) : m_file(file), m_size(file.getSize()) {}

        // The position is limited to the size before subtracting. With a size of 100 and a
        // position of 104 the result is 0, where the plain unsigned subtraction would wrap to a
        // huge number and let every later check pass.
        std::uint64_t remaining() { return m_size - std::min(m_size, m_file.getPosition()); }

        // Fills the whole target or raises, so callers never go on with a partly read value. The
        // count is compared with what remains before the file is touched.
        void bytes(void* out, std::uint64_t count)
        {
            if (count > remaining() || m_file.readBytes(out, count) != count)
            {
                ORVANE_RAISE(CInvalidDataException, "Replay file ends inside a record\n");
            }
        }

        // Copies the file's bytes straight into the value, so T must be a plain number type with
        // the same size and byte order as in the file.
        template <typename T> T value()
        {
            T result{};
            bytes(&result, sizeof(T));
            return result;
        }

        // x and y are read in statements of their own because C++ does not fix the order in which
        // arguments are evaluated: three reads in one argument list could swap the coordinates.
        SVec3DD vector()
        {
            const double x = value<double>();
            const double y = value<double>();
            return SVec3DD(x, y, value<double>());
        }

    private:
        CFileStream& m_file;
        std::uint64_t m_size;
    };

    // Header and slot entries, each checked against the file and the actor classes the client knows.
    SReplayHeader readReplayHeader(CFileStream& file, CGameActorManager& actors)
    {
        CReplayReader in(file);
        // The parts are compared one by one and the first difference raises, so nothing after the
        // version is read from a file with another layout.
        for (std::int32_t part : CClientNetworkManager::C_REPLAY_VERSION)
        {
            if (in.value<std::int32_t>() != part)
            {
                ORVANE_RAISE(CInvalidDataException, "Replay file is not of version 0.0.0.1\n");
            }
        }
        SReplayHeader header;
        header.tick = in.value<std::uint32_t>();
        header.controlled = in.value<std::uint32_t>();
        header.viewed = in.value<std::uint32_t>();
        const std::uint32_t count = in.value<std::uint32_t>();
        // Every slot takes at least one byte, so a count above the bytes left cannot be right:
        // 4000 slots with 300 bytes remaining is refused. The test comes before the resize, so a
        // damaged count cannot ask for a huge list.
        if (count > CClientNetworkManager::C_REPLAY_MAX_SLOTS || count > in.remaining())
        {
            ORVANE_RAISE(CInvalidDataException, "Replay file holds more actor slots than an actor table\n");
        }
        header.slots.resize(count);
        for (SReplaySlot& slot : header.slots)
        {
            const std::uint8_t classID = in.value<std::uint8_t>();
            // An empty slot is this single byte and nothing more, so the next byte already belongs
            // to the following slot.
            if (classID == CClientNetworkManager::C_REPLAY_EMPTY_SLOT)
            {
                continue;
            }
            // Tested here and not when the actor is made, because by then startPlayback has
            // already removed the actors of the world.
            if (actors.getActorClass(classID) == nullptr)
            {
                ORVANE_RAISE(CInvalidDataException, "Replay file names an unknown actor class\n");
            }
            slot.occupied = true;
            slot.classID = classID;
            const std::uint16_t length = in.value<std::uint16_t>();
            // The properties are followed by 88 bytes of pose and velocities, so a block of 40
            // bytes needs 128 bytes left. The sum is made in 64 bits and cannot wrap.
            if (length + C_REFERENCE_BYTES > in.remaining())
            {
                ORVANE_RAISE(CInvalidDataException, "Replay file ends inside an actor slot\n");
            }
            slot.properties.resize(length);
            in.bytes(slot.properties.data(), length);
            slot.position = in.vector();
            // The order x, y, z, w must stay the same as in startRecording, which writes the four
            // values one by one.
            for (float* component : {&slot.orientation.x, &slot.orientation.y, &slot.orientation.z, &slot.orientation.w})
            {
                *component = in.value<float>();
            }
            slot.linearVelocity = in.vector();
            slot.angularVelocity = in.vector();
        }
        return header;
    }

    void writeVector(CGameMessageWriter& out, const SVec3DD& value)
    {
        out.writeDouble(value.x);
        out.writeDouble(value.y);
        out.writeDouble(value.z);
    }

    // The actor's replicated properties as a property set: the count, then each record.
    std::vector<std::uint8_t> propertyBlock(CActorComponent& actorComp)
    {
        // adopt takes over the reference that new created, so the stream is freed when this
        // pointer goes.
        auto stream = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(1024));
        stream->writeUInt16(static_cast<std::uint16_t>(actorComp.getProperties().size()));
        for (const auto& entry : actorComp.getProperties())
        {
            entry.second->write(stream.get());
        }
        std::vector<std::uint8_t> block(static_cast<std::size_t>(stream->getSize()));
        // Writing has left the position at the end. Without going back to 0 the read below would
        // find no bytes and the block would not hold the properties.
        stream->setPosition(0);
        stream->readBytes(block.data(), block.size());
        return block;
    }

    // The server's pose at once in every state copy; the closest planet is looked for and the modules are
    // attached anew at the actor's next update.
    void placeActor(CMyEntity* actor, CActorComponent& actorComp, const SActorPose& pose)
    {
        actorComp.setPosition(pose.position, 1);
        actorComp.setOrientation(rotationOf(pose.orientation), 1);
        // An actor without a body component gets position and orientation only; its velocities are
        // left out.
        if (*actor->getComponent<CBodyComponent>() != nullptr)
        {
            actorComp.setLinearVelocity(pose.linearVelocity, 1);
            actorComp.setAngularVelocity(pose.angularVelocity, 1);
        }
        actorComp.m_closestPlanetTimer = C_REFRESH_AT_ONCE;
        if (CModulesComponent* modules = *actor->getComponent<CModulesComponent>())
        {
            modules->m_mappedToPlanet = false;
        }
    }

    // Null when there is no client, when it has no actor manager, or when the manager is of
    // another kind. The handlers need only this one test, and a result that is not null also
    // proves that the client exists.
    CClientActorManager* clientActorsOf(CClient* client)
    {
        return client != nullptr ? dynamic_cast<CClientActorManager*>(client->m_actorManager.get()) : nullptr;
    }

    bool isFiniteVector(const SVec3DD& value)
    {
        return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z);
    }

    // The message's rotation as a quaternion; a matrix with a value that is not finite gives a NaN one.
    SQuaternionF checkedRotationOf(const SGameMatrix& matrix)
    {
        // Every value is checked before the conversion. The NaN quaternion then fails the length
        // test in requireUsablePose, so a bad matrix is refused by the same check as a bad
        // position.
        for (float value : matrix)
        {
            if (!std::isfinite(value))
            {
                return SQuaternionF(NAN, NAN, NAN, NAN);
            }
        }
        return rotationOf(matrix);
    }
} // namespace

void CClientNetworkManager::requireUsablePose(std::uint32_t actorID, const SVec3DD& position,
                                              const SQuaternionF& orientation, const SVec3DD& linearVelocity,
                                              const SVec3DD& angularVelocity)
{
    // The squared length is enough, since only finite and above 0 matter. (0, 0, 0, 1) gives 1 and
    // passes, (0, 0, 0, 0) gives 0 and is refused. One NaN makes the whole sum NaN, and a
    // component of 1e20 overflows to infinity; both are refused too.
    const float length = orientation.x * orientation.x + orientation.y * orientation.y +
                         orientation.z * orientation.z + orientation.w * orientation.w;
    if (isFiniteVector(position) && isFiniteVector(linearVelocity) && isFiniteVector(angularVelocity) &&
        std::isfinite(length) && length > 0.0f)
    {
        return;
    }
    CString text;
    text.format("Received an unusable pose for actor %u\n", actorID);
    ORVANE_RAISE(CInvalidDataException, text);
}

CClientNetworkManager::CClientNetworkManager(CClient* client, CClientNetwork* network)
    : m_client(client), m_network(network)
{
}

CClientNetworkManager::~CClientNetworkManager()
{
    m_replayBuffer.clear();
    // A recording or replay that is still open has its file closed here.
    _closeReplayFile();
    m_client = nullptr;
    m_network = nullptr;
}

// The one entry for whole messages, type included: CClientNetwork calls it for live ones and
// update for recorded ones. Errors leave it as exceptions. In live play CClientNetwork::_receive
// then closes the connection, and in a replay update stops the playback.
void CClientNetworkManager::dispatch(const std::uint8_t* data, std::size_t length)
{
    CClient* client = m_client.get();
    // Optional because the locks come from the client, which may be gone. Once taken they are held
    // until this function returns, so the handler runs entirely under them.
    std::optional<CKorvessa::SGameLocks> locks;
    if (client != nullptr)
    {
        locks.emplace(client->lockWeaponsAndGame());
    }
    // Copied before the message is read or handled, so the file keeps the messages in the order
    // they came, including one whose handler then raises.
    if (m_state == TClientNetworkState::Recording)
    {
        _record(data, length);
    }
    CGameMessageReader reader(data, length);
    const std::uint16_t type = reader.readUInt16();
    if (m_state == TClientNetworkState::Replaying)
    {
        logPrint("Replay: event %d\n", static_cast<int>(type));
    }
    switch (static_cast<TGameMessageType>(type))
    {
    case TGameMessageType::CreateActor:
        _createActor(reader);
        return;
    case TGameMessageType::DeleteActor:
        _deleteActor(reader);
        return;
    case TGameMessageType::ActorUpdate:
        _updateActor(reader);
        return;
    case TGameMessageType::SetState:
        _setState(reader);
        return;
    case TGameMessageType::PropertyChanges:
    case TGameMessageType::PropertyChangesSecond:
        // Property messages are handed on as raw bytes, because the property manager reads from a
        // stream of its own and not from this reader. The flag tells the two message types apart.
        _propertyChanges(data, length, type == static_cast<std::uint16_t>(TGameMessageType::PropertyChangesSecond));
        return;
    case TGameMessageType::ActorStates:
        _actorStates(reader);
        return;
    case TGameMessageType::PlayerStateCorrection:
        _playerStateCorrection(reader);
        return;
    case TGameMessageType::ServerMessage:
        _serverMessage(reader);
        return;
    case TGameMessageType::Text:
        _text(reader);
        return;
    case TGameMessageType::GameEvent:
        _gameEvent(reader);
        return;
    case TGameMessageType::LocalizedText:
        _localizedText(reader);
        return;
    case TGameMessageType::Leaderboard:
        _leaderboard(reader);
        return;
    case TGameMessageType::ComponentEvent:
        _componentEvent(reader);
        return;
    case TGameMessageType::Indicator:
        _indicator(reader);
        return;
    case TGameMessageType::RemoveActorReference:
        _removeActorReference(reader);
        return;
    case TGameMessageType::IndicatorPositions:
        _indicatorPositions(reader);
        return;
    case TGameMessageType::IndicatorUpdate:
        _indicatorUpdate(reader);
        return;
    case TGameMessageType::TradeRoutes:
        _tradeRoutes(reader);
        return;
    case TGameMessageType::PositionalEvent:
        _positionalEvent(reader);
        return;
    case TGameMessageType::BattleMissions:
        _battleMissions(reader);
        return;
    default:
        break;
    }
    // The handlers above return from inside the switch, so this point is reached only for a type
    // that has no case.
    CString text;
    text.format("Received unknown message type: %u\n", static_cast<unsigned>(type));
    ORVANE_RAISE(CInvalidDataException, text);
}

void CClientNetworkManager::_createActor(CGameMessageReader& reader)
{
    SCreateActorMessage message;
    message.read(reader);
    logPrint("Client: creating actor ID %d class %d team %d\n", static_cast<int>(message.actorId),
             static_cast<int>(message.actorClassId), static_cast<int>(message.teamId));
    CClient* client = m_client.get();
    CClientActorManager* actors = clientActorsOf(client);
    if (actors == nullptr)
    {
        return;
    }
    // The id comes from the server and becomes an index into the actor table, so one beyond it is
    // an error of the message and raises.
    if (!actors->checkActorID(message.actorId))
    {
        CString text;
        text.format("Received actor id %u beyond the actor table\n", message.actorId);
        ORVANE_RAISE(CInvalidDataException, text);
    }
    // Checked before the actor is made, so a refused message leaves no actor behind without a
    // pose.
    const SActorPose& pose = message.pose;
    requireUsablePose(message.actorId, pose.position, checkedRotationOf(pose.orientation), pose.linearVelocity,
                      pose.angularVelocity);
    // An unknown class leaves the world as it was.
    CRefPtr<CMyEntity> actor =
        actors->getActorClass(message.actorClassId) != nullptr ? actors->createActor(message.actorId, message.actorClassId)
                                                              : CRefPtr<CMyEntity>();
    // Reached for an unknown class or when the manager makes no actor. The message is dropped with
    // an assertion only, and the connection goes on.
    if (actor == nullptr)
    {
        ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
        return;
    }
    CActorComponent* actorComp = *actor->getComponent<CActorComponent>();
    if (actorComp == nullptr)
    {
        ORVANE_ASSERT_TEXT(actorComp != nullptr, "actorComp != nullptr");
        return;
    }
    placeActor(actor.get(), *actorComp, pose);
    // Every copy at once, so no change notification runs.
    actorComp->m_teamID.setStoredValues(message.teamId);
    const SVec3DD placed = actorComp->getPosition();
    ORVANE_ASSERT_TEXT(std::abs(placed.x - pose.position.x) <= C_POSITION_EPSILON &&
                           std::abs(placed.y - pose.position.y) <= C_POSITION_EPSILON &&
                           std::abs(placed.z - pose.position.z) <= C_POSITION_EPSILON,
                       "actorComp->getPosition() == pos");
    if (CBodyComponent* bodyComp = *actor->getComponent<CBodyComponent>())
    {
        // The name carries the id, so actor 17 has the body name Client_Actor_17.
        bodyComp->setBodyName(CString("Client_Actor_") + CString::fromUInt(message.actorId));
    }
    // Comes last, when the new actor already has its pose and its team.
    if (client->m_effectManager != nullptr)
    {
        client->m_effectManager->addBattleSmogNearEnemies(message.actorId);
    }
}

void CClientNetworkManager::_deleteActor(CGameMessageReader& reader)
{
    SDeleteActorMessage message;
    message.read(reader);
    logPrint("Client: deleting actor ID %d\n", static_cast<int>(message.actorId));
    CClient* client = m_client.get();
    CClientActorManager* actors = clientActorsOf(client);
    if (actors == nullptr)
    {
        return;
    }
    // The player lets go of its own or viewed ship first: kept, its id would fail the HUD and the player every frame.
    CClientPlayer* player = client->m_player.get();
    const std::uint32_t id = message.actorId;
    // Only an actor that is in the table needs this step. The same id may be both flown and
    // viewed, as it is for a player in its own ship, so the two are tested separately and both can
    // be cleared.
    if (player != nullptr && actors->getActor(id) != nullptr &&
        (player->m_controlledActorID == id || player->m_viewedActorID == id))
    {
        logPrint("Warning: the server deleted actor %u, which the player flies or views\n", id);
        if (player->m_controlledActorID == id)
        {
            player->setControlledActor(CClientPlayer::C_NONE);
        }
        if (player->m_viewedActorID == id)
        {
            player->setViewedActor(CClientPlayer::C_NONE);
        }
    }
    // The effects are started from the actor itself, so this must come before destroyActor takes
    // it out of the table.
    CClientActorComponent::startDeathEffects(actors->getActor(id));
    actors->destroyActor(id);
}

// Sets an actor's pose outright, where _actorStates feeds the interpolation. An id outside the
// table raises, while an id inside it without an actor only asserts and drops the message.
void CClientNetworkManager::_updateActor(CGameMessageReader& reader)
{
    SActorUpdateMessage message;
    message.read(reader);
    CClientActorManager* actors = clientActorsOf(m_client.get());
    if (actors == nullptr)
    {
        return;
    }
    if (message.actorId >= actors->m_actors.getSize())
    {
        ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
    }
    const SActorPose& pose = message.pose;
    requireUsablePose(message.actorId, pose.position, checkedRotationOf(pose.orientation), pose.linearVelocity,
                      pose.angularVelocity);
    CMyEntity* actor = actors->getActor(message.actorId);
    CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
    if (actorComp == nullptr)
    {
        ORVANE_ASSERT_TEXT(actorComp != nullptr, "actor != nullptr");
        return;
    }
    placeActor(actor, *actorComp, pose);
    // Reset after the actor has been placed, since this pose replaces the movement so far and is
    // not one more state to blend towards.
    if (CClientInterpolationComponent* interpolation = *actor->getComponent<CClientInterpolationComponent>())
    {
        interpolation->resetPose();
    }
}

void CClientNetworkManager::_setState(CGameMessageReader& reader)
{
    SSetStateMessage message;
    message.read(reader);
    logPrint("Client: received setState %d with actor %d from server\n", static_cast<int>(message.state),
             static_cast<int>(message.actorId));
    // The state is used as an index into the table of five client states, so 5 and above must be
    // stopped here.
    if (message.state >= std::size(C_SERVER_STATES))
    {
        ORVANE_RAISE(CInvalidOperationException, "Invalid server set state\n");
    }
    CClient* client = m_client.get();
    if (client == nullptr)
    {
        return;
    }
    // Each of these parts may be missing, so every use below has its own null test and the
    // remaining steps still run.
    CApplication* application = client->m_application.get();
    CClientStateManager* states = client->m_stateManager.get();
    CClientPlayer* player = client->m_player.get();
    CClientActorManager* actors = clientActorsOf(client);
    CHUDPipe* hud = client->m_hudPipe.get();
    std::uint32_t id = message.actorId;
    // An actor the client does not hold cannot be flown or viewed: the state goes on without one, or the HUD and
    // the player would fail on it every frame.
    if (message.state != 4 && id != CClientPlayer::C_NONE && client->m_actorManager != nullptr &&
        client->m_actorManager->getActor(id) == nullptr)
    {
        logPrint("Warning: server state %d names actor %u, which does not exist: set without an actor\n",
                 static_cast<int>(message.state), id);
        id = CClientPlayer::C_NONE;
    }
    // A replay only watches: what the server gave the player to fly is viewed instead.
    const bool replaying = isReplaying();
    CClientMenuManager* menus = client->m_menuManager.get();
    // The spawn menu and the end of the match close the tab menu.
    if (menus != nullptr && (message.state == 0 || message.state == 4))
    {
        menus->closeGameMenu();
    }

    // The end of a match takes the world down and returns, so none of the steps for entering the
    // world below run. The player lets go of its ships before the actors are removed, so it does
    // not hold the id of an actor that is gone.
    if (message.state == 4)
    {
        if (player != nullptr)
        {
            player->setControlledActor(CClientPlayer::C_NONE);
            player->setViewedActor(CClientPlayer::C_NONE);
        }
        if (client->m_actorManager != nullptr)
        {
            client->m_actorManager->removeAllActors();
        }
        if (hud != nullptr)
        {
            hud->getIndicators()->clear();
        }
        if (application != nullptr)
        {
            application->setLoadingScreenEnabled(true);
        }
        if (actors != nullptr)
        {
            actors->setSceneActive(false);
        }
        if (hud != nullptr)
        {
            hud->m_inGame = false;
            hud->m_fadeDirection = 0;
        }
        if (states != nullptr)
        {
            states->setState(TClientState::Waiting);
        }
        if (menus != nullptr)
        {
            menus->buildGameMenu();
        }
        return;
    }

    if (application != nullptr)
    {
        // The world's atmospheres take their full tables behind the loading screen (from the cache, or drawn on
        // a first start), so that its first frames in game are not the ones that draw them.
        if (auto* standard = dynamic_cast<CStandardRenderingPipe*>(application->m_renderPipe.get());
            standard != nullptr && standard->getAtmosphereTable() != nullptr)
        {
            standard->getAtmosphereTable()->finishQueuedTables();
        }
        application->setLoadingScreenEnabled(false);
    }
    if (states != nullptr)
    {
        // A replay is always shown as observing: state 1 gives Ingame in live play but Observing
        // here, and so do states 0, 2 and 3.
        states->setState(replaying ? TClientState::Observing : C_SERVER_STATES[message.state]);
    }
    if (menus != nullptr)
    {
        // Comes after setState, as in the branch for state 4, so the menu is built with the new
        // state in place.
        menus->buildGameMenu();
    }
    if (message.state == 1 && states != nullptr)
    {
        states->m_spawnFlag = 0;
    }
    if (application != nullptr)
    {
        application->setMouseMode(1, false);
        application->updateCursorClip();
    }
    // States 0 and 3 take the ship away, state 1 gives the actor to fly in live play, and state 2
    // leaves the controlled actor alone. The viewed actor is set in all of them: state 3 with
    // actor 12 means nothing is flown and 12 is viewed.
    if (player != nullptr)
    {
        if (message.state == 0 || message.state == 3)
        {
            player->setControlledActor(CClientPlayer::C_NONE);
        }
        else if (message.state == 1 && !replaying)
        {
            player->setControlledActor(id);
        }
        player->setViewedActor(id);
    }
    if (actors != nullptr)
    {
        actors->setSceneActive(true);
    }
    if (hud != nullptr)
    {
        hud->m_inGame = true;
        hud->m_fadeDirection = 1;
    }
    if (message.state == 1 && states != nullptr && states->m_firstEntry != 0)
    {
        // Cleared before the HUD is tested, so the help screen opens on the first entry or not at
        // all.
        states->m_firstEntry = 0;
        if (hud != nullptr)
        {
            // The keyboard mappings over the first game of the run.
            hud->m_helpScreen = 1;
        }
    }
}

// Hands the bytes after the type to the property manager, which finds the owners and sets the
// values. Properties it does not accept lead to a warning and not to an exception, so the
// connection or the replay goes on.
void CClientNetworkManager::_propertyChanges(const std::uint8_t* data, std::size_t length, bool second)
{
    CClient* client = m_client.get();
    CPropertyManager* properties =
        client != nullptr && client->m_actorManager != nullptr ? client->m_actorManager->m_propertyManager.get() : nullptr;
    if (properties == nullptr)
    {
        return;
    }
    // The type takes the first 2 bytes, which dispatch has already read, so a message of 10 bytes
    // leaves 8 for the properties.
    const std::size_t size = length - 2;
    auto stream = CRefPtr<CMemoryStream>::adopt(
        new CMemoryStream(const_cast<std::uint8_t*>(data + 2), size, size, false, TStreamAccess::Read));
    // The change callbacks learn which of the two messages set the value.
    bool secondFlag = second;
    if (properties->readProperties(stream.get(), &secondFlag))
    {
        return;
    }
    // Only for the warning. The size tests keep the copies inside the message: with no bytes after
    // the type both numbers stay 0, and with 3 bytes only the count is read. memcpy is used
    // because the bytes need not be aligned for a 16-bit read.
    std::uint16_t count = 0;
    std::uint16_t owner = 0;
    std::memcpy(&count, data + 2, std::min<std::size_t>(size, 2));
    if (size >= 4)
    {
        std::memcpy(&owner, data + 4, 2);
    }
    logPrint("WARNING: Received invalid properties (%d) for owner %d\n", static_cast<int>(count),
             static_cast<int>(owner));
}

// Reads a list of actor records until the end mark. Each record is a 16-bit header, a 32-bit tick
// and a snapshot coded against the actor's own references. Records carry no length, so one that
// cannot be decoded cannot be skipped, and the rest of the list is dropped with it.
void CClientNetworkManager::_actorStates(CGameMessageReader& reader)
{
    CClient* client = m_client.get();
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    if (actors == nullptr)
    {
        return;
    }
    const double netDelay =
        client->m_player != nullptr ? static_cast<double>(client->m_player->m_gamePlayer.m_upsNetDelay.getValue()) : 0.0;
    for (;;)
    {
        const std::uint16_t header = reader.readUInt16();
        // Compared as a whole before the header is split, since the end mark would otherwise be
        // taken for an actor id and a scale.
        if (header == C_GAME_LIST_END)
        {
            return;
        }
        // The low 12 bits are the actor id and the high 4 bits an exponent for the scale. Header
        // 0x2011 means actor 17 with a scale of 1/4. The scale runs from 1 down to 1/32768 and is
        // never 0, so dividing by it below is possible.
        const std::uint32_t actorID = header & 0xFFFu;
        const float scale = 1.0f / static_cast<float>(1u << (header >> 12));
        const std::uint32_t tick = reader.readUInt32();
        if (actorID >= actors->m_actors.getSize())
        {
            ORVANE_ASSERT_TEXT(actorID < actors->m_actors.getSize(), "actorID < actors.getSize()");
            ORVANE_RAISE(CInvalidArgumentException, "Accessing array element outside range\n");
        }
        CMyEntity* actor = actors->getActor(actorID);
        if (actor == nullptr)
        {
            // The record cannot be decoded without its actor's references: the rest goes with it.
            ORVANE_ASSERT_TEXT(actor != nullptr, "actor != nullptr");
            return;
        }
        CClientActorComponent* clientComp = *actor->getComponent<CClientActorComponent>();
        CActorComponent* actorComp = *actor->getComponent<CActorComponent>();
        if (clientComp == nullptr || actorComp == nullptr)
        {
            // Remembers which actor was last reported for this slot, so the assertion comes once
            // and not with every state message. The pointer is only compared, never followed, and
            // another actor in the same slot is reported anew.
            const void*& reported = m_incompleteActors[actorID];
            if (reported != actor)
            {
                reported = actor;
                ORVANE_ASSERT_TEXT(clientComp != nullptr && actorComp != nullptr, "clientActorComp != nullptr");
            }
            return;
        }
        SVec3DD position;
        SQuaternionF orientation;
        SVec3DD linearVelocity;
        SVec3DD angularVelocity;
        SVec3DD aimPoint;
        // The format letters stand for the vectors and the quaternion in the order the lambda
        // reads them, so both must change together. The same element order is used when recording
        // and playing back. A bad aim point is afterwards passed to requireUsablePose in place of
        // the angular velocity, so that the one check refuses it as well.
        reader.readSnapshot(clientComp->m_snapshot, "vqvvv",
                            [&](CNetworkSnapshot& snapshot)
                            {
                                position = snapshot.readVector();
                                orientation = snapshot.readQuaternion();
                                linearVelocity = snapshot.readVector();
                                angularVelocity = snapshot.readVector();
                                aimPoint = snapshot.readVector();
                            });
        // The aim point goes to the hardpoints' aim as the velocities go to the body.
        requireUsablePose(actorID, position, orientation, linearVelocity,
                          isFiniteVector(aimPoint) ? angularVelocity : aimPoint);
        // Server time in seconds: tick 6400 is 100 s.
        const double serverTime = static_cast<double>(tick) / C_TICKS_PER_SECOND;
        CBodyComponent* bodyComp = *actor->getComponent<CBodyComponent>();
        // The velocities of the previous record, taken before the end of this pass overwrites
        // them. The thrust is worked out from the difference.
        const SVec3DD previousLinear = bodyComp != nullptr ? bodyComp->m_linearVelocity : SVec3DD();
        const SVec3DD previousAngular = bodyComp != nullptr ? bodyComp->m_angularVelocity : SVec3DD();
        // Without a body the mass counts as 0, which makes the thrust force and torque 0 too.
        const double mass =
            bodyComp != nullptr && bodyComp->getBody() != nullptr ? static_cast<double>(bodyComp->getBody()->getMass()) : 0.0;

        if (CClientInterpolationComponent* interpolation = *actor->getComponent<CClientInterpolationComponent>())
        {
            // A disabled component is the controlled ship's: its pose comes from the prediction.
            if (interpolation->m_enabled)
            {
                // Rounded to float once, and the rounded value goes to both the interpolation and
                // the actor, so the two agree.
                const SVec3DF spin(angularVelocity);
                // The network delay is shortened by the same scale: a delay of 0.1 s with a scale
                // of 1/4 is passed on as 0.025 s.
                interpolation->addState(serverTime, netDelay * static_cast<double>(scale), scale, position,
                                        orientation, linearVelocity, spin);
                actorComp->setLinearVelocity(linearVelocity, 0);
                actorComp->setAngularVelocity(SVec3DD(spin), 0);
            }
        }
        else
        {
            // Nothing blends the states of an actor without the interpolation component, so the
            // received pose is applied directly.
            actorComp->setPosition(position, 1);
            actorComp->setOrientation(orientation, 1);
            actorComp->setLinearVelocity(linearVelocity, 1);
            actorComp->setAngularVelocity(angularVelocity, 1);
        }
        if (bodyComp != nullptr)
        {
            // Estimates the thrust from the change of velocity. With a mass of 1000, a scale of
            // 1/2 and a change of 2 along an axis, the force on that axis is 1000 / 0.5 * 2 =
            // 4000. The new velocities are stored afterwards and are the starting point for the
            // next record.
            const double perScale = mass / static_cast<double>(scale);
            bodyComp->m_thrustForce = perScale * (linearVelocity - previousLinear);
            bodyComp->m_thrustTorque = perScale * (angularVelocity - previousAngular);
            bodyComp->m_linearVelocity = linearVelocity;
            bodyComp->m_angularVelocity = angularVelocity;
        }
        // The controlled ship aims where its player looks, every frame: the server's copy is its input of some
        // ticks ago, and taken back it went out again with the next inputs, so the old aim (at first 0, the
        // ship's own centre) came round again and again.
        const bool controlled = client->m_player != nullptr && client->m_player->m_controlledActorID == actorID;
        CHardpointComponent* hardpoints = *actor->getComponent<CHardpointComponent>();
        if (hardpoints != nullptr && !controlled)
        {
            hardpoints->m_aimPoint = aimPoint;
        }
    }
}

// Checks the server's view of the player's own ship and queues it in m_pendingStates. Nothing
// moves here; the player works through the queue itself.
void CClientNetworkManager::_playerStateCorrection(CGameMessageReader& reader)
{
    // Read before the message is decoded, so the time spent on decoding does not count as network
    // time.
    const std::int64_t received = CTimer::getCounter();
    SPlayerStateCorrectionMessage message;
    message.read(reader);
    // The rotation is taken as it comes (a zero one is a correction without one); only its values are checked.
    bool finiteRotation = true;
    for (float value : message.rotation)
    {
        finiteRotation = finiteRotation && std::isfinite(value);
    }
    // The check needs a quaternion, so a finite rotation is represented by a default one and any
    // other by NaN. The values in the matrix are thereby judged only on being finite.
    CClient* client = m_client.get();
    CClientPlayer* controller = client != nullptr ? client->m_player.get() : nullptr;
    requireUsablePose(controller != nullptr ? controller->m_controlledActorID : CClientPlayer::C_NONE,
                      message.position, finiteRotation ? SQuaternionF() : SQuaternionF(NAN, NAN, NAN, NAN),
                      message.linearVelocity, message.angularVelocity);
    CClientPlayer* player = client != nullptr ? client->m_player.get() : nullptr;
    // A correction can still arrive after the player has lost its ship. It has nothing to correct
    // then and is dropped.
    if (player == nullptr || player->m_controlledActorID == CClientPlayer::C_NONE)
    {
        return;
    }
    SPlayerState state;
    state.m_tickID = static_cast<std::int32_t>(message.tick);
    state.m_receiveTime = received;
    state.m_position = message.position;
    state.m_linearVelocity = message.linearVelocity;
    SMatrix44F orientation;
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            // The nine values lie row by row: row 1, column 2 is value 5.
            orientation(row, column) = message.rotation[static_cast<std::size_t>(row * 3 + column)];
        }
    }
    state.m_orientation = orientation;
    state.m_angularVelocity = message.angularVelocity;
    player->m_pendingStates.add(state);
}

// Appends one record: the time since the start as a double, the length in 16 bits, then the raw
// message. A message of 60 bytes takes 70 in the file. loadNextReplayMessage reads the same
// layout.
void CClientNetworkManager::_record(const std::uint8_t* data, std::size_t length)
{
    if (m_replayFile == nullptr)
    {
        return;
    }
    // 65535 is the largest length the field can hold; 65536 would be stored as 0 and every record
    // after it would be read from the wrong place.
    if (length > 0xFFFF)
    {
        logPrint("Warning: a message of %zu bytes does not fit a replay record and is left out\n", length);
        return;
    }
    m_replayFile->writeDouble(m_clock);
    m_replayFile->writeUInt16(static_cast<std::uint16_t>(length));
    m_replayFile->writeBytes(data, length);
}

// Writes the state of the world at this moment, so that the recorded messages have something to
// build on. The order version, tick, controlled actor, viewed actor, slot count and slots must
// match readReplayHeader.
bool CClientNetworkManager::startRecording(const CString& path)
{
    CClient* client = m_client.get();
    const bool live = m_state == TClientNetworkState::Normal;
    const bool inGame = client != nullptr && client->getState() == TClientState::Ingame;
    ORVANE_ASSERT_TEXT(live, "m_state == TClientNetworkState::Normal");
    ORVANE_ASSERT_TEXT(inGame, "m_client->getStateManager()->getState() == TClientState::Ingame");
    CGameActorManager* actors = client != nullptr ? client->m_actorManager.get() : nullptr;
    if (!live || !inGame || actors == nullptr)
    {
        logPrint("Recording refused: only live play in game is recorded\n");
        return false;
    }
    // The whole header first: a slot the format cannot hold refuses the recording before the file is made.
    CGameMessageWriter header;
    for (std::int32_t part : C_REPLAY_VERSION)
    {
        header.writeInt32(part);
    }
    CClientPlayer* player = client->m_player.get();
    header.writeUInt32(player != nullptr ? static_cast<std::uint32_t>(player->m_currentTick) : 0);
    header.writeUInt32(player != nullptr ? player->m_controlledActorID : CClientPlayer::C_NONE);
    header.writeUInt32(player != nullptr ? player->m_viewedActorID : CClientPlayer::C_NONE);
    const std::uint64_t slots = actors->m_actors.getSize();
    if (slots > C_REPLAY_MAX_SLOTS)
    {
        logPrint("Recording refused: %llu actor slots\n", static_cast<unsigned long long>(slots));
        return false;
    }
    header.writeUInt32(static_cast<std::uint32_t>(slots));
    for (std::uint64_t i = 0; i < slots; ++i)
    {
        CMyEntity* actor = actors->getActor(static_cast<std::uint32_t>(i));
        CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
        // An id without a usable actor still gets its one-byte mark, so that the slots after it
        // keep their ids.
        if (actorComp == nullptr)
        {
            header.writeUInt8(C_REPLAY_EMPTY_SLOT);
            continue;
        }
        // The class is stored in the same byte that marks an empty slot, so an id that reaches the
        // mark could not be told from it.
        if (actorComp->m_actorClassID >= C_REPLAY_EMPTY_SLOT)
        {
            logPrint("Recording refused: actor %llu has class id %u, which a replay cannot hold\n",
                     static_cast<unsigned long long>(i), actorComp->m_actorClassID);
            return false;
        }
        const std::vector<std::uint8_t> block = propertyBlock(*actorComp);
        if (block.size() > C_PROPERTY_BLOCK_LIMIT)
        {
            logPrint("Recording refused: actor %llu has %zu bytes of properties, which a replay cannot hold\n",
                     static_cast<unsigned long long>(i), block.size());
            return false;
        }
        header.writeUInt8(static_cast<std::uint8_t>(actorComp->m_actorClassID));
        header.writeUInt16(static_cast<std::uint16_t>(block.size()));
        header.writeBytes(block.data(), block.size());
        CClientActorComponent* clientComp = *actor->getComponent<CClientActorComponent>();
        ORVANE_ASSERT_TEXT(clientComp != nullptr, "clientActorComp != nullptr");
        // The decoding references are stored here and not the pose on the screen, because the next
        // recorded actor states are coded against them. Elements 0 to 3 are position, orientation,
        // linear and angular velocity.
        const CNetworkSnapshot snapshot = clientComp != nullptr ? clientComp->m_snapshot : CNetworkSnapshot();
        writeVector(header, snapshot.getElement(0));
        const SQuaternionF orientation = snapshot.getQuaternionElement(1);
        header.writeFloat(orientation.x);
        header.writeFloat(orientation.y);
        header.writeFloat(orientation.z);
        header.writeFloat(orientation.w);
        writeVector(header, snapshot.getElement(2));
        writeVector(header, snapshot.getElement(3));
    }
    logPrint("Starting recording\n");
    auto file = std::make_unique<CFileStream>(TStreamAccess::Write, CFileUtils::expandAliases(path).getBuffer());
    if (!file->isOpen())
    {
        logPrint("Recording refused: cannot write '%s'\n", path.getBuffer());
        return false;
    }
    const std::vector<std::uint8_t>& bytes = header.getBytes();
    file->writeBytes(bytes.data(), bytes.size());
    // File, clock and state are set before the indicators are recorded, since _record writes
    // nothing without a file and stamps each record with the clock. The indicators therefore all
    // stand at time 0.
    m_replayFile = std::move(file);
    m_clock = 0.0;
    m_state = TClientNetworkState::Recording;
    _recordIndicators();
    return true;
}

// Writes each indicator on the HUD as if the server had just announced it, so playback adds them
// through the normal message handler.
void CClientNetworkManager::_recordIndicators()
{
    CClient* client = m_client.get();
    CHUDPipe* hud = client != nullptr ? client->m_hudPipe.get() : nullptr;
    if (hud == nullptr || hud->getIndicators() == nullptr)
    {
        return;
    }
    // The server announced these before the recording began; without them the recorded positions and updates
    // would name indicators the playback never saw added.
    const CArray<SClientIndicatorInfo>& slots = hud->getIndicators()->getIndicators();
    for (std::uint64_t i = 0; i < slots.getSize(); ++i)
    {
        const SClientIndicatorInfo& indicator = slots[i];
        // The message holds the actor id in 16 bits, so indicators with an id of 65535 or more are
        // left out together with the inactive slots.
        if (indicator.m_active == 0 || indicator.m_actorID >= 0xFFFFu)
        {
            continue;
        }
        SIndicatorMessage message;
        message.actorId = static_cast<std::uint16_t>(indicator.m_actorID);
        message.actorClassId = static_cast<std::uint8_t>(indicator.m_classID);
        message.indicatorType = indicator.m_type;
        message.teamId = indicator.m_teamID;
        message.flags = indicator.m_serverFlags;
        message.position = indicator.m_receivedPosition;
        message.label = indicator.m_name.getBuffer();
        message.radius = indicator.m_size;
        CGameMessageWriter writer;
        message.write(writer);
        _record(writer.getBytes().data(), writer.getBytes().size());
    }
}

void CClientNetworkManager::stopRecording()
{
    // Does nothing in the other states, so a call during a replay does not close the file being
    // played.
    if (m_state != TClientNetworkState::Recording)
    {
        return;
    }
    logPrint("Stopping recording\n");
    _closeReplayFile();
    m_state = TClientNetworkState::Normal;
}

// Everything that can be checked without changing the world comes first: the state, the file and
// the whole header. Only then are the old actors removed and the recorded ones built. False means
// that no replay is running.
bool CClientNetworkManager::startPlayback(const CString& path)
{
    CClient* client = m_client.get();
    CClientActorManager* actors = clientActorsOf(client);
    if (m_state != TClientNetworkState::Normal || actors == nullptr || client->getState() != TClientState::Menu)
    {
        logPrint("Warning: replay '%s' refused: replays start from the main menu\n", path.getBuffer());
        return false;
    }
    auto file = std::make_unique<CFileStream>(TStreamAccess::Read, CFileUtils::expandAliases(path).getBuffer());
    if (!file->isOpen())
    {
        logPrint("Warning: cannot open replay '%s'\n", path.getBuffer());
        return false;
    }
    SReplayHeader header;
    // A damaged header is turned into a refusal. The world and m_state are still unchanged here,
    // and the file closes with its pointer.
    try
    {
        header = readReplayHeader(*file, *actors);
    }
    catch (const CException& exception)
    {
        logPrint("Warning: replay '%s' refused: %s", path.getBuffer(), exception.getMessage().getBuffer());
        return false;
    }

    // Removing the actors makes the weapon manager forget them: its lock comes first.
    const CKorvessa::SGameLocks locks = client->lockWeaponsAndGame();
    actors->removeAllActors();
    // The index of the slot is the id of the actor. It must be kept, because the recorded messages
    // name their actors by it.
    for (std::size_t id = 0; id < header.slots.size(); ++id)
    {
        const SReplaySlot& slot = header.slots[id];
        if (!slot.occupied)
        {
            continue;
        }
        CRefPtr<CMyEntity> actor = actors->createActor(static_cast<std::uint32_t>(id), slot.classID);
        CClientActorComponent* clientComp = actor != nullptr ? *actor->getComponent<CClientActorComponent>() : nullptr;
        CActorComponent* actorComp = actor != nullptr ? *actor->getComponent<CActorComponent>() : nullptr;
        bool readBack = false;
        if (clientComp != nullptr && actorComp != nullptr)
        {
            auto block = CRefPtr<CMemoryStream>::adopt(new CMemoryStream(
                const_cast<std::uint8_t*>(slot.properties.data()), slot.properties.size(), slot.properties.size(),
                false, TStreamAccess::Read));
            bool secondFlag = false;
            // The properties must be accepted and also use up the block exactly: if 36 of 40 bytes
            // are read, the recorded class and the client's no longer agree, and the replay is
            // refused.
            readBack = actors->m_propertyManager->readProperties(block.get(), &secondFlag) &&
                       block->getPosition() == block->getSize();
        }
        if (!readBack)
        {
            logPrint("Warning: replay '%s' refused: actor %zu cannot be rebuilt\n", path.getBuffer(), id);
            // The actors built so far go as well, so a refusal at this point leaves an empty world
            // and not half of the recorded one.
            actors->removeAllActors();
            return false;
        }
        // Puts the decoding references back as they were when the recording began, so the first
        // recorded actor states decode to the same values.
        clientComp->m_snapshot.setElement(0, slot.position);
        clientComp->m_snapshot.setQuaternionElement(1, slot.orientation);
        clientComp->m_snapshot.setElement(2, slot.linearVelocity);
        clientComp->m_snapshot.setElement(3, slot.angularVelocity);
        // An all-zero orientation was never decoded: the actor waits for its first state where it was made.
        const SQuaternionF& q = slot.orientation;
        if (q.x != 0.0f || q.y != 0.0f || q.z != 0.0f || q.w != 0.0f)
        {
            actorComp->setPosition(slot.position, 1);
            // Only the actor gets the normalised rotation. The snapshot above keeps the recorded
            // values, since decoding needs them unchanged.
            actorComp->setOrientation(q.normalized(), 1);
            actorComp->setLinearVelocity(slot.linearVelocity, 1);
            actorComp->setAngularVelocity(slot.angularVelocity, 1);
        }
    }
    if (CClientPlayer* player = client->m_player.get())
    {
        player->setControlledActor(CClientPlayer::C_NONE);
        player->m_currentTick = static_cast<std::int32_t>(header.tick);
        // If the recording player viewed nothing, the ship it flew is watched: viewed none and
        // controlled 12 gives 12. The actor must also be among those rebuilt, otherwise nothing is
        // viewed.
        const std::uint32_t viewed = header.viewed != CClientPlayer::C_NONE ? header.viewed : header.controlled;
        player->setViewedActor(actors->getActor(viewed) != nullptr ? viewed : CClientPlayer::C_NONE);
    }
    if (client->m_stateManager != nullptr)
    {
        client->m_stateManager->setState(TClientState::Observing);
    }
    actors->setSceneActive(true);
    if (client->m_hudPipe != nullptr)
    {
        // The replay adds the indicators it shows; any left from earlier play would be added twice.
        if (client->m_hudPipe->getIndicators() != nullptr)
        {
            client->m_hudPipe->getIndicators()->clear();
        }
        client->m_hudPipe->m_inGame = true;
        client->m_hudPipe->m_fadeDirection = 1;
    }
    logPrint("Playing replay '%s'\n", path.getBuffer());
    // The position in the file is now just behind the header, so the next read starts at the first
    // record.
    m_replayFile = std::move(file);
    m_clock = 0.0;
    m_replayEnded = false;
    m_state = TClientNetworkState::Replaying;
    // The first record is loaded here because update plays the buffered message before it loads
    // another. If it is damaged the playback stops, but the result is still true, since the world
    // already shows the recorded actors.
    try
    {
        loadNextReplayMessage();
    }
    catch (const CException& exception)
    {
        _stopPlayback(exception.getMessage().getBuffer());
    }
    return true;
}

// Keeps exactly one record ahead: its bytes in m_replayBuffer and its time in m_nextReplayTime,
// where update waits for it. A file that ends between two records is a normal end, while one that
// ends inside a record raises.
void CClientNetworkManager::loadNextReplayMessage()
{
    m_replayLength = 0;
    if (m_replayFile == nullptr || !m_replayFile->isOpen() || m_replayFile->getPosition() >= m_replayFile->getSize())
    {
        logPrint("Reached end of replay file\n");
        // This time keeps the loop in update from running again. m_replayEnded is set only when a
        // file was there to be read to its end.
        m_nextReplayTime = C_REPLAY_END_TIME;
        m_replayEnded = m_replayFile != nullptr;
        return;
    }
    CReplayReader in(*m_replayFile);
    if (in.remaining() < C_RECORD_HEAD_BYTES)
    {
        ORVANE_RAISE(CInvalidDataException, "Replay file ends inside a record\n");
    }
    const double time = in.value<double>();
    const std::uint16_t length = in.value<std::uint16_t>();
    // A time of NaN would never compare as reached, and the replay would hang without a word.
    // Under 2 bytes there is no room for the message type.
    if (!std::isfinite(time) || length < 2)
    {
        ORVANE_RAISE(CInvalidDataException, "Replay record is not a message\n");
    }
    // The buffer grows but does not shrink, so after a long message it may hold old bytes behind a
    // short one. m_replayLength, not the buffer's size, gives the length of the message.
    if (m_replayBuffer.size() < length)
    {
        m_replayBuffer.resize(length);
    }
    in.bytes(m_replayBuffer.data(), length);
    m_replayLength = length;
    m_nextReplayTime = time;
}

void CClientNetworkManager::update(float frameTime)
{
    // Advances in every state, because a recording takes the times of its records from this clock.
    m_clock += static_cast<double>(frameTime);
    if (m_state != TClientNetworkState::Replaying)
    {
        return;
    }
    try
    {
        // Plays everything that has come due, in file order. If the clock goes from 2.0 to 2.5
        // with records at 2.1, 2.3 and 2.6, the first two are played in this frame and the third
        // waits.
        while (m_nextReplayTime <= m_clock)
        {
            dispatch(m_replayBuffer.data(), m_replayLength);
            loadNextReplayMessage();
        }
    }
    catch (const CException& exception)
    {
        _stopPlayback(exception.getMessage().getBuffer());
    }
    catch (const std::exception& exception)
    {
        _stopPlayback(exception.what());
    }
}

// Ends a replay that cannot go on. m_replayEnded is not set, which tells a stopped replay from one
// that was played to its end.
void CClientNetworkManager::_stopPlayback(const char* reason)
{
    // The state stays: the last frame is kept and the client still sends nothing.
    std::string text(reason != nullptr ? reason : "");
    // The messages of the raised exceptions end with a line break, and the log line below adds its
    // own.
    while (!text.empty() && text.back() == '\n')
    {
        text.pop_back();
    }
    logPrint("Warning: replay stopped: %s\n", text.c_str());
    m_nextReplayTime = C_REPLAY_END_TIME;
    m_replayLength = 0;
    _closeReplayFile();
}

// Can be called any number of times, since the pointer is cleared after closing. It leaves m_state
// alone, so the caller decides whether the state changes.
void CClientNetworkManager::_closeReplayFile()
{
    if (m_replayFile != nullptr)
    {
        m_replayFile->close();
        m_replayFile.reset();
    }
}
