// The network manager over the client world: every server message it handles, built with the protocol's own
// writers; its protocol errors; replays recorded, read back byte by byte and played at their times; the
// senders held back while a replay plays.
#include "Client/Actors/CClientActorComponent.h"
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/Actors/CClientModulesComponent.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/TestSupport/CTestClientEffectManager.h"
#include "Client/Tests/ClientGameTest.h"
#include "Common/Actors/CActorComponent.h"
#include "Common/Game/CGameGlobal.h"
#include "Common/Game/CGameSpawnManager.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/Properties/CPropertyOwner.h"
#include "IKernel/Resources/Properties/CPropertyValue.h"
#include "INetwork/CNetwork.h"
#include "INetwork/Data/CNetworkSnapshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    std::vector<std::uint8_t> netManagerFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void netManagerWriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    template <typename T> T netManagerAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
    {
        T value{};
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    SActorPose netManagerPose(const SVec3DD& position)
    {
        SActorPose pose;
        pose.position = position;
        pose.orientation = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        pose.linearVelocity = SVec3DD(0.0, 0.0, 1.0);
        return pose;
    }

    // A client actor manager with the game data's fighter and two classes of the test's own, and a network
    // manager on the client.
    class ClientNetworkManagerTest : public CClientGameTest
    {
    protected:
        enum TNetClass : std::uint32_t
        {
            // Drawn: it needs a renderer.
            NetFighter,
            // Interpolated, with a box body.
            NetRemote,
            NetPlain,
            // A small ship.
            NetShip,
            // One reactor module on a plain node.
            NetStation,
            // Its node has no content: its creation stops after the shared components.
            NetHalfMade,
        };

        ClientNetworkManagerTest()
        {
            const std::string node = "<CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent>";
            const std::string body = "<CBodyComponent><PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/>"
                                     "<Mass>2</Mass></PhysicsBody></CBodyComponent>";
            const std::string list =
                "<Actors><ActorType ClassName='Fighter' ConfigFile='$Dev/Config/Actors/Fighter.xml'/>"
                "<ActorType ClassName='Remote' ConfigFile='" +
                write("net-remote.xml", "<Remote>" + node + body + "<CClientInterpolationComponent/></Remote>") +
                "'/><ActorType ClassName='Plain' ConfigFile='" + write("net-plain.xml", "<Plain>" + node + "</Plain>") +
                "'/><ActorType ClassName='Ship' ConfigFile='" +
                write("net-ship.xml", "<Ship><CActorComponent><Indicator>SmallShip</Indicator></CActorComponent>"
                                      "<CNodeComponent><TransformNode/></CNodeComponent></Ship>") +
                "'/><ActorType ClassName='Station' ConfigFile='" +
                write("net-station.xml", "<Station><CActorComponent/><CNodeComponent><TransformNode><TransformNode>"
                                         "<Module><Class>Reactor</Class></Module></TransformNode></TransformNode>"
                                         "</CNodeComponent></Station>") +
                "'/><ActorType ClassName='HalfMade' ConfigFile='" +
                write("net-half-made.xml", "<HalfMade><CActorComponent/><CNodeComponent>text only</CNodeComponent></HalfMade>") +
                "'/></Actors>";
            m_clientActors = CRefPtr<CClientActorManager>::adopt(
                new CClientActorManager(m_world.m_application.get(), m_client.get()));
            EXPECT_TRUE(m_clientActors->loadActorClasses(CString(write("NetActorsList.xml", list).c_str())));
            m_client->m_actorManager = m_clientActors.get();
            m_client->m_global = CRefPtr<CGameGlobal>::adopt(new CGameGlobal(m_client.get()));
            m_manager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
            m_client->m_networkManager = m_manager;
            setState(TClientState::Waiting);
        }

        ~ClientNetworkManagerTest() override
        {
            m_client->m_networkManager = nullptr;
            m_manager = nullptr;
            m_clientActors->removeAllActors();
            m_client->m_global = nullptr;
            m_client->m_actorManager = nullptr;
            m_world.m_application->m_actorLoader = m_world.m_manager.get();
            m_clientActors = nullptr;
        }

        void dispatch(const std::vector<std::uint8_t>& bytes) const { m_manager->dispatch(bytes.data(), bytes.size()); }

        template <typename TMessage> void send(const TMessage& message) const
        {
            CGameMessageWriter writer;
            message.write(writer);
            dispatch(writer.getBytes());
        }

        void create(std::uint32_t id, std::uint32_t classID, const SVec3DD& position = SVec3DD(0.0, 0.0, 0.0),
                    std::uint8_t team = 1) const
        {
            send(SCreateActorMessage{id, static_cast<std::uint8_t>(classID), team, netManagerPose(position)});
        }

        // One ActorStates message of these records, coded against the server's per-actor references.
        std::vector<std::uint8_t> states(const std::vector<SActorStateRecord>& records)
        {
            CGameMessageWriter writer;
            SActorStatesMessage{records}.write(writer, [this](std::uint16_t id) -> CNetworkSnapshot&
                                               { return m_serverSnapshots[id]; });
            return writer.takeBytes();
        }

        static SActorStateRecord record(std::uint16_t id, std::uint8_t exponent, std::uint32_t tick,
                                        const SVec3DD& position)
        {
            SActorStateRecord state;
            state.actorId = id;
            state.exponent = exponent;
            state.tick = tick;
            state.position = position;
            state.orientation = SQuaternionF(0.0f, 0.0f, 0.0f, 1.0f);
            state.linearVelocity = SVec3DD(1.0, 0.0, 0.0);
            return state;
        }

        // The exception's message of dispatching the bytes; empty when none was thrown.
        std::string failureOf(const std::vector<std::uint8_t>& bytes) const
        {
            try
            {
                dispatch(bytes);
            }
            catch (const CException& exception)
            {
                return exception.getMessage().getBuffer();
            }
            return std::string();
        }

        CActorComponent* actorOf(std::uint32_t id) const
        {
            CMyEntity* entity = m_clientActors->getActor(id);
            return entity != nullptr ? component<CActorComponent>(entity) : nullptr;
        }

        CRefPtr<CClientActorManager> m_clientActors;
        CRefPtr<CClientNetworkManager> m_manager;
        std::map<std::uint16_t, CNetworkSnapshot> m_serverSnapshots;
    };
} // namespace

TEST_F(ClientNetworkManagerTest, CreateUpdateAndDeleteFollowTheServer)
{
    create(4095, NetRemote, SVec3DD(1.0, 2.0, 3.0), 2);
    CActorComponent* actor = actorOf(4095);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->getPosition(), SVec3DD(1.0, 2.0, 3.0));
    EXPECT_EQ(actor->getLinearVelocity(), SVec3DD(0.0, 0.0, 1.0));
    EXPECT_EQ(actor->m_teamID.getValue(), 2);
    // The team is taken as it is, not as a change of the client's.
    EXPECT_EQ(actor->m_teamID.getSyncedValue(), 2);
    EXPECT_EQ(actor->m_closestPlanetTimer, 9999.0f);
    EXPECT_EQ(body(m_clientActors->getActor(4095))->getName(), CString("Client_Actor_4095"));
    EXPECT_NE(m_log.read().find("Client: creating actor ID 4095 class 1 team 2\n"), std::string::npos);

    // The server places it anew: the interpolation starts over from the next state.
    auto* interpolation = component<CClientInterpolationComponent>(m_clientActors->getActor(4095));
    interpolation->m_firstSnapshot = false;
    interpolation->m_stateScale = 0.5f;
    send(SActorUpdateMessage{4095, netManagerPose(SVec3DD(-4.0, 0.0, 0.0))});
    EXPECT_EQ(actor->getPosition(), SVec3DD(-4.0, 0.0, 0.0));
    EXPECT_TRUE(interpolation->m_firstSnapshot);
    EXPECT_EQ(interpolation->m_stateScale, 0.0f);

    send(SDeleteActorMessage{4095});
    EXPECT_EQ(m_clientActors->getActor(4095), nullptr);
    EXPECT_NE(m_log.read().find("Client: deleting actor ID 4095\n"), std::string::npos);
}

TEST_F(ClientNetworkManagerTest, ProtocolErrorsAreExceptionsAndUnknownClassesChangeNothing)
{
    CGameMessageWriter writer;
    SCreateActorMessage{4096, NetPlain, 1, netManagerPose(SVec3DD(0.0, 0.0, 0.0))}.write(writer);
    EXPECT_EQ(failureOf(writer.getBytes()), "Received actor id 4096 beyond the actor table\n");
    EXPECT_EQ(m_clientActors->m_actors.getSize(), 0u);

    // Types the client never receives, and a message that ends early.
    for (std::uint16_t type : {1, 10, 15, 16, 23, 24, 27, 40, 0xFFFF})
    {
        const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(type & 0xFF), static_cast<std::uint8_t>(type >> 8)};
        EXPECT_EQ(failureOf(bytes), "Received unknown message type: " + std::to_string(type) + "\n");
    }
    EXPECT_FALSE(failureOf({11, 0, 1, 0}).empty());
    // Fired hardpoints of an actor id beyond the actor table.
    CGameMessageWriter fired;
    SComponentEventMessage{{{2, 1, {0}}}}.write(fired);
    EXPECT_EQ(failureOf(fired.getBytes()), "Accessing array element outside range\n");
    // Every other type the server may send has a handler that reads its fields: the bare type ends early.
    for (std::uint16_t type : {21, 22, 28, 29, 30, 32, 33, 34, 35, 36, 37, 38, 39})
    {
        EXPECT_FALSE(failureOf({static_cast<std::uint8_t>(type), 0}).empty()) << type;
    }

    // A class the manager does not know: nothing is made.
    create(3, 77);
    EXPECT_EQ(m_clientActors->getActor(3), nullptr);
    EXPECT_NE(m_log.read().find("actor != nullptr"), std::string::npos);

    // Actor states for an id beyond the table.
    create(1, NetPlain);
    EXPECT_EQ(failureOf(states({record(9, 0, 1, SVec3DD(0.0, 0.0, 0.0))})), "Accessing array element outside range\n");
}

TEST_F(ClientNetworkManagerTest, SetStateMovesTheClientAndThePlayer)
{
    create(2, NetRemote);
    create(3, NetPlain);
    struct SCase
    {
        std::uint8_t code;
        TClientState state;
        std::uint32_t controlled;
    };
    const std::uint32_t none = CClientPlayer::C_NONE;
    for (const SCase& c : {SCase{1, TClientState::Ingame, 2}, SCase{2, TClientState::Observing, 2},
                           SCase{3, TClientState::Spectating, none}, SCase{0, TClientState::SpawnMenu, none}})
    {
        send(SSetStateMessage{c.code, 2});
        EXPECT_EQ(m_client->getState(), c.state) << int(c.code);
        EXPECT_EQ(player().m_controlledActorID, c.controlled) << int(c.code);
        EXPECT_EQ(player().m_viewedActorID, 2u) << int(c.code);
        EXPECT_EQ(m_clientActors->m_sceneActive, 1) << int(c.code);
    }
    EXPECT_EQ(m_client->m_stateManager->m_firstEntry, 0);
    EXPECT_NE(m_log.read().find("Client: received setState 3 with actor 2 from server\n"), std::string::npos);

    // Code 1 clears the marker-sound flag each time it puts the client in the game.
    m_client->m_stateManager->m_spawnFlag = 1;
    send(SSetStateMessage{1, 3});
    EXPECT_EQ(m_client->m_stateManager->m_spawnFlag, 0);

    // Code 4 ends the game: no actors, nothing controlled or viewed, hidden, and state 9.
    send(SSetStateMessage{4, 3});
    EXPECT_EQ(m_client->getState(), TClientState::Waiting);
    EXPECT_EQ(m_clientActors->getActor(2), nullptr);
    EXPECT_EQ(m_clientActors->getActor(3), nullptr);
    EXPECT_EQ(player().m_controlledActorID, none);
    EXPECT_EQ(player().m_viewedActorID, none);
    EXPECT_EQ(m_clientActors->m_sceneActive, 0);
    const std::string log = m_log.read();
    EXPECT_LT(log.rfind("Setting viewed player actor ID: -1\n"), log.rfind("Changed client state to: 9\n"));

    CGameMessageWriter writer;
    SSetStateMessage{5, 0}.write(writer);
    EXPECT_EQ(failureOf(writer.getBytes()), "Invalid server set state\n");
    EXPECT_EQ(m_client->getState(), TClientState::Waiting);
}

TEST_F(ClientNetworkManagerTest, ActorStatesScaleInterpolateOrPlaceAndAnEmptySlotDropsTheRest)
{
    create(5, NetRemote);
    create(6, NetPlain, SVec3DD(0.0, 0.0, 0.0));
    create(8, NetRemote);
    auto* remote = component<CClientInterpolationComponent>(m_clientActors->getActor(5));

    // 0x3005: actor 5 at 1/8; the first state places it, with the body's thrust from the velocity change.
    dispatch(states({record(5, 3, 128, SVec3DD(10.0, 0.0, 0.0))}));
    EXPECT_EQ(remote->m_stateScale, 0.125f);
    EXPECT_FALSE(remote->m_firstSnapshot);
    EXPECT_EQ(actorOf(5)->getPosition(), SVec3DD(10.0, 0.0, 0.0));
    auto* bodyComp = component<CBodyComponent>(m_clientActors->getActor(5));
    EXPECT_EQ(bodyComp->m_linearVelocity, SVec3DD(1.0, 0.0, 0.0));
    // (1, 0, 0) - (0, 0, 1), times the mass 2, over the scale 1/8.
    EXPECT_EQ(bodyComp->m_thrustForce, SVec3DD(16.0, 0.0, -16.0));

    // 0x0005: scale 1; an actor without interpolation is placed directly.
    dispatch(states({record(5, 0, 129, SVec3DD(10.5, 0.0, 0.0)), record(6, 0, 129, SVec3DD(0.0, 7.0, 0.0))}));
    EXPECT_EQ(remote->m_stateScale, 1.0f);
    EXPECT_EQ(actorOf(6)->getPosition(), SVec3DD(0.0, 7.0, 0.0));

    // The controlled ship's pose is its prediction's.
    remote->m_enabled = false;
    dispatch(states({record(5, 2, 130, SVec3DD(99.0, 0.0, 0.0))}));
    EXPECT_EQ(remote->m_stateScale, 1.0f);
    remote->m_enabled = true;

    // Actor 7's slot is empty: actor 8's record after it is not read.
    std::vector<std::uint8_t> bytes = states({record(8, 1, 131, SVec3DD(3.0, 0.0, 0.0))});
    const std::vector<std::uint8_t> empty = states({record(7, 0, 131, SVec3DD(0.0, 0.0, 0.0))});
    // The empty slot's record, then actor 8's, then the end.
    std::vector<std::uint8_t> both(empty.begin(), empty.end() - 2);
    both.insert(both.end(), bytes.begin() + 2, bytes.end());
    dispatch(both);
    EXPECT_EQ(component<CClientInterpolationComponent>(m_clientActors->getActor(8))->m_stateScale, 0.0f);
    EXPECT_NE(m_log.read().find("actor != nullptr"), std::string::npos);
}

// An actor whose creation stopped half-way stays in the table without its client component: each tick's record
// of it is dropped with the rest of its message, and the assertion is logged once for it, not once a tick.
TEST_F(ClientNetworkManagerTest, StateRecordsOfAHalfMadeActorAreDroppedWithOneAssertion)
{
    create(4, NetHalfMade);
    create(5, NetRemote);
    ASSERT_NE(m_clientActors->getActor(4), nullptr);
    ASSERT_EQ(component<CClientActorComponent>(m_clientActors->getActor(4)), nullptr);
    for (std::uint32_t tick = 10; tick < 13; ++tick)
    {
        dispatch(states({record(4, 0, tick, SVec3DD(1.0, 0.0, 0.0)), record(5, 0, tick, SVec3DD(2.0, 0.0, 0.0))}));
    }
    EXPECT_EQ(countOf(m_log.read(), "Assert failed: clientActorComp != nullptr"), 1u);
    EXPECT_TRUE(component<CClientInterpolationComponent>(m_clientActors->getActor(5))->m_firstSnapshot);
}

TEST_F(ClientNetworkManagerTest, PropertyChangesApplyUpToAnUnknownOwnerAndCorrectionsNeedAControlledShip)
{
    create(1, NetPlain, SVec3DD(0.0, 0.0, 0.0), 1);
    // Owner 16 (actor 1) sets its team to 3; owner 0x7770 is no one's.
    CGameMessageWriter records;
    records.writeUInt16(16);
    records.writeUInt32(CNameTag("m_teamID").getID());
    records.writeUInt8(3);
    records.writeUInt16(0x7770);
    records.writeUInt32(CNameTag("m_teamID").getID());
    records.writeUInt8(4);
    send(SPropertyChangesMessage{TGameMessageType::PropertyChangesSecond, 2, records.getBytes()});
    EXPECT_EQ(actorOf(1)->m_teamID.getValue(), 3);
    EXPECT_NE(m_log.read().find("WARNING: Received invalid properties (2) for owner 16\n"), std::string::npos);

    SPlayerStateCorrectionMessage correction;
    correction.tick = 77;
    correction.position = SVec3DD(1.0, 2.0, 3.0);
    correction.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    send(correction);
    EXPECT_EQ(player().m_pendingStates.getSize(), 0u);
    send(SSetStateMessage{1, 1});
    send(correction);
    ASSERT_EQ(player().m_pendingStates.getSize(), 1u);
    EXPECT_EQ(player().m_pendingStates[0].m_tickID, 77);
    EXPECT_EQ(player().m_pendingStates[0].m_position, SVec3DD(1.0, 2.0, 3.0));
    EXPECT_EQ(player().m_pendingStates[0].m_orientation(3, 3), 1.0f);
}

TEST_F(ClientNetworkManagerTest, AReplayRecordsTheSlotsAndMessagesAndPlaysThemBackAtTheirTimes)
{
    const std::string path = m_folder / "replay.bin";
    create(1, NetPlain, SVec3DD(5.0, 0.0, 0.0), 2);
    create(2, NetRemote);
    send(SSetStateMessage{1, 1});
    player().m_currentTick = 640;
    dispatch(states({record(1, 0, 64, SVec3DD(6.0, 0.0, 0.0))}));

    // Only live play in game is recorded.
    setState(TClientState::SpawnMenu);
    EXPECT_FALSE(m_manager->startRecording(path.c_str()));
    EXPECT_FALSE(std::ifstream(path).good());
    setState(TClientState::Ingame);
    ASSERT_TRUE(m_manager->startRecording(path.c_str()));
    EXPECT_FALSE(m_manager->startRecording(path.c_str()));

    // Delta-coded against what the client decoded before the recording started.
    auto moved = [](std::uint32_t tick, double x)
    {
        SActorStateRecord state = record(1, 0, tick, SVec3DD(x, 0.0, 0.0));
        state.delta = true;
        return state;
    };
    m_manager->update(0.25f);
    const std::vector<std::uint8_t> first = states({moved(65, 7.0)});
    dispatch(first);
    m_manager->update(0.5f);
    dispatch(states({moved(66, 8.0)}));
    send(SDeleteActorMessage{2});
    m_client->m_networkManager = nullptr;
    m_manager = nullptr;

    const std::vector<std::uint8_t> file = netManagerFile(path);
    ASSERT_GT(file.size(), 100u);
    const std::int32_t header[4] = {0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(file.data(), header, sizeof(header)), 0);
    EXPECT_EQ(netManagerAt<std::uint32_t>(file, 16), 640u);
    EXPECT_EQ(netManagerAt<std::uint32_t>(file, 20), 1u);
    EXPECT_EQ(netManagerAt<std::uint32_t>(file, 24), 1u);
    EXPECT_EQ(netManagerAt<std::uint32_t>(file, 28), 3u);
    EXPECT_EQ(file[32], 0xFF);
    EXPECT_EQ(file[33], NetPlain);
    const std::size_t block = netManagerAt<std::uint16_t>(file, 34);
    // The decoder's position reference follows the property block.
    EXPECT_EQ(netManagerAt<double>(file, 36 + block), 6.0);
    std::size_t offset = 36 + block + 88;
    EXPECT_EQ(file[offset], NetRemote);
    offset += 3 + netManagerAt<std::uint16_t>(file, offset + 1) + 88;
    // The first record: its time, its length and the message as received.
    EXPECT_EQ(netManagerAt<double>(file, offset), 0.25);
    ASSERT_EQ(netManagerAt<std::uint16_t>(file, offset + 8), first.size());
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(offset + 10),
                                        file.begin() + static_cast<std::ptrdiff_t>(offset + 10 + first.size())),
              first);

    // Played back from the main menu: the slots rebuilt, nothing controlled, the viewed actor watched.
    m_clientActors->removeAllActors();
    player().setControlledActor(CClientPlayer::C_NONE);
    setState(TClientState::Menu);
    m_manager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
    m_client->m_networkManager = m_manager;
    ASSERT_TRUE(m_manager->startPlayback(path.c_str()));
    EXPECT_TRUE(m_manager->isReplaying());
    EXPECT_EQ(m_client->getState(), TClientState::Observing);
    EXPECT_EQ(player().m_controlledActorID, CClientPlayer::C_NONE);
    EXPECT_EQ(player().m_viewedActorID, 1u);
    EXPECT_EQ(player().m_currentTick, 640);
    ASSERT_NE(actorOf(1), nullptr);
    ASSERT_NE(actorOf(2), nullptr);
    EXPECT_EQ(actorOf(1)->m_teamID.getValue(), 2);
    EXPECT_EQ(actorOf(1)->getPosition(), SVec3DD(6.0, 0.0, 0.0));
    EXPECT_EQ(m_manager->m_nextReplayTime, 0.25);

    m_manager->update(0.2f);
    EXPECT_EQ(actorOf(1)->getPosition(), SVec3DD(6.0, 0.0, 0.0));
    // A clock jump plays every record that has fallen due, in file order.
    m_manager->update(2.0f);
    EXPECT_EQ(actorOf(1)->getPosition(), SVec3DD(8.0, 0.0, 0.0));
    EXPECT_EQ(actorOf(2), nullptr);
    EXPECT_EQ(m_manager->m_nextReplayTime, CClientNetworkManager::C_REPLAY_END_TIME);
    m_manager->update(1.0f);
    const std::string log = m_log.read();
    EXPECT_LT(log.find("Replay: event 25\n"), log.find("Replay: event 12\n"));
    const std::size_t end = log.find("Reached end of replay file\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(log.find("Reached end of replay file\n", end + 1), std::string::npos);
    // Recording is refused while a replay plays, so the played file stays as it was.
    setState(TClientState::Ingame);
    EXPECT_FALSE(m_manager->startRecording(path.c_str()));
    EXPECT_EQ(netManagerFile(path), file);
}

TEST_F(ClientNetworkManagerTest, BadReplaysAreRefusedOrStoppedWithoutLeavingTheFrame)
{
    const std::string path = m_folder / "bad.bin";
    create(1, NetPlain);
    send(SSetStateMessage{1, 1});
    ASSERT_TRUE(m_manager->startRecording(path.c_str()));
    send(SDeleteActorMessage{1});
    m_client->m_networkManager = nullptr;
    m_manager = nullptr;
    const std::vector<std::uint8_t> good = netManagerFile(path);
    // Header (32 bytes), two slots (empty, then actor 1) and one record of 16 bytes.
    ASSERT_GT(good.size(), 34u + 16u);

    auto replay = [&](const std::vector<std::uint8_t>& bytes)
    {
        m_clientActors->removeAllActors();
        player().setControlledActor(CClientPlayer::C_NONE);
        setState(TClientState::Menu);
        netManagerWriteFile(path, bytes);
        m_manager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
        m_client->m_networkManager = m_manager;
        return m_manager->startPlayback(path.c_str());
    };
    std::vector<std::uint8_t> version = good;
    version[12] = 2;
    std::vector<std::uint8_t> slots = good;
    slots[28] = 0x01;
    slots[29] = 0x10;
    std::vector<std::uint8_t> unknownClass = good;
    unknownClass[33] = 200;
    for (const std::vector<std::uint8_t>& bytes :
         {version, slots, unknownClass, std::vector<std::uint8_t>(good.begin(), good.begin() + 40)})
    {
        EXPECT_FALSE(replay(bytes));
        EXPECT_EQ(m_client->getState(), TClientState::Menu);
        EXPECT_FALSE(m_manager->isReplaying());
        EXPECT_EQ(m_clientActors->getActor(1), nullptr);
    }
    EXPECT_FALSE(replay({}));

    // A record cut short, and a record whose message a handler refuses, stop the playback with a warning.
    ASSERT_TRUE(replay(std::vector<std::uint8_t>(good.begin(), good.end() - 3)));
    EXPECT_NE(m_log.read().find("Warning: replay stopped: Replay file ends inside a record\n"), std::string::npos);
    std::vector<std::uint8_t> unknownType = good;
    unknownType[unknownType.size() - 6] = 15;
    unknownType[unknownType.size() - 5] = 0;
    ASSERT_TRUE(replay(unknownType));
    EXPECT_NO_THROW(m_manager->update(1.0f));
    EXPECT_NE(m_log.read().find("Warning: replay stopped: Received unknown message type: 15\n"), std::string::npos);
    EXPECT_EQ(m_manager->m_nextReplayTime, CClientNetworkManager::C_REPLAY_END_TIME);
}

// Message 17, the state request, the input and the events stay home while a replay plays.
TEST_F(ClientNetworkManagerTest, TheSendersSendNothingWhileAReplayPlays)
{
    m_world.m_application->m_network = new CNetwork();
    CNetworkLink link(m_world.m_application->m_network, 1, SLossSettings{});
    attachNetwork(link);
    auto received = [&link]
    {
        for (int i = 0; i < 50; ++i)
        {
            link.step(0.001f);
        }
        std::size_t count = 0;
        std::vector<std::uint8_t> bytes;
        while (link.server().receiveMessage(bytes))
        {
            ++count;
        }
        return count;
    };
    CPropertyOwner controlledShip(m_clientActors->m_propertyManager.get(), 1u << 4);
    CPropertyValue<std::uint16_t> value(&controlledShip, "m_testValue", 0, 0);
    player().m_controlledActorID = 1;
    SClientPlayerInput input;
    const auto sendAll = [&]
    {
        value.setValue(static_cast<std::uint16_t>(value.getValue() + 1));
        m_client->m_network->sendStateRequest(0);
        m_client->m_network->sendPlayerInput(input);
        m_client->m_network->sendEvent(SClientGameEvent());
    };
    sendAll();
    EXPECT_EQ(received(), 4u);
    m_manager->m_state = TClientNetworkState::Replaying;
    sendAll();
    EXPECT_EQ(received(), 0u);
    m_manager->m_state = TClientNetworkState::Normal;
    player().m_controlledActorID = CClientPlayer::C_NONE;
    m_client->m_network->m_socket = nullptr;
}

TEST_F(ClientNetworkManagerTest, ACreatedShipSometimesRaisesSmogHalfwayToANearbyEnemy)
{
    auto effects = CRefPtr<CTestClientEffectManager>::adopt(new CTestClientEffectManager(m_client.get()));
    m_client->m_effectManager = effects;
    create(1, NetShip, SVec3DD(0.0, 0.0, 0.0), 1);
    EXPECT_TRUE(effects->smogRequests().empty()) << "alone";
    // 11 draws in 101 come up: about one creation in nine.
    int bursts = 0;
    for (int i = 0; i < 270; ++i)
    {
        effects->clearRequests();
        create(2, NetShip, SVec3DD(0.0, 9.0, 0.0), 2);
        send(SDeleteActorMessage{2});
        const auto smog = effects->smogRequests();
        ASSERT_TRUE(smog.empty() || smog.size() == 16u);
        bursts += smog.empty() ? 0 : 1;
        for (const auto& [position, velocity] : smog)
        {
            ASSERT_LT(position.distance(SVec3DD(0.0, 4.5, 0.0)), 1e-9);
        }
    }
    EXPECT_GT(bursts, 12);
    EXPECT_LT(bursts, 50);
    m_client->m_effectManager = nullptr;
}

// The player's record is owner 1: the server's scouting target and progress reach it, which the HUD's scan bar
// eases towards.
TEST_F(ClientNetworkManagerTest, PropertyChangesOfOwnerOneSetThePlayersScouting)
{
    // As in the client, the player comes after the actor manager whose properties it registers with.
    m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
    CGameMessageWriter records;
    records.writeUInt16(1);
    records.writeUInt32(CNameTag("m_scoutingTargetID").getID());
    records.writeUInt16(7);
    records.writeUInt16(1);
    records.writeUInt32(CNameTag("m_scoutingProgress").getID());
    records.writeFloat(0.625f);
    send(SPropertyChangesMessage{TGameMessageType::PropertyChanges, 2, records.getBytes()});
    const CGamePlayer& record = player().m_gamePlayer;
    EXPECT_EQ(record.m_scoutingTargetID.getValue(), 7);
    EXPECT_EQ(record.m_scoutingProgress.getValue(), 0.625f);
    EXPECT_EQ(m_log.read().find("WARNING: Received invalid properties"), std::string::npos);
}

TEST_F(ClientNetworkManagerTest, AModuleAtZeroInMessage18ArrivesDeadAndInMessage17StartsDying)
{
    m_client->m_spawnManager = CRefPtr<CGameSpawnManager>::adopt(new CGameSpawnManager(m_client.get()));
    create(1, NetStation);
    create(2, NetStation);
    for (const auto& [owner, type] :
         {std::pair<std::uint16_t, TGameMessageType>{16, TGameMessageType::PropertyChangesSecond},
          {32, TGameMessageType::PropertyChanges}})
    {
        CGameMessageWriter records;
        records.writeUInt16(owner);
        records.writeUInt32(CNameTag("m_moduleHitPoints_0").getID());
        records.writeFloat(0.0f);
        send(SPropertyChangesMessage{type, 1, records.getBytes()});
    }
    auto* arrivedDead = component<CClientModulesComponent>(m_clientActors->getActor(1));
    auto* hit = component<CClientModulesComponent>(m_clientActors->getActor(2));
    ASSERT_NE(arrivedDead, nullptr);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(arrivedDead->m_modules[0].m_state, TClientModuleState::Dead);
    EXPECT_EQ(hit->m_modules[0].m_state, TClientModuleState::Dying);
    m_clientActors->removeAllActors();
    m_client->m_spawnManager = nullptr;
}

// The client's frame runs the manager's clock in every state and plays a replay's records after the receive.
TEST_F(ClientNetworkManagerTest, TheClientsFrameRunsTheClockAndThePlayback)
{
    m_client->update(0.25f);
    m_client->update(0.25f);
    EXPECT_DOUBLE_EQ(m_manager->m_clock, 0.5);
    m_manager->m_state = TClientNetworkState::Replaying;
    m_manager->m_replayBuffer = {12, 0, 3, 0, 0, 0};
    m_manager->m_replayLength = 6;
    m_manager->m_nextReplayTime = 0.75;
    create(3, NetPlain);
    m_client->update(0.2f);
    EXPECT_NE(m_clientActors->getActor(3), nullptr);
    m_client->update(0.1f);
    EXPECT_EQ(m_clientActors->getActor(3), nullptr);
    EXPECT_EQ(m_manager->m_nextReplayTime, CClientNetworkManager::C_REPLAY_END_TIME);
    m_manager->m_state = TClientNetworkState::Normal;
}
