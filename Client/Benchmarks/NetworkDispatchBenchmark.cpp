// The network manager's dispatch of one ActorStates message of 256 records into 256 interpolated actors (each
// with a box body), against decoding the same message alone with the protocol's reader. Every run advances the
// records' ticks, as the server's would, and between two dispatches (outside the timing) every actor is
// interpolated one tick on, as the physics pre-step does, so the interpolators keep the few samples they hold in
// play. The counter "records/s" is what each way gets through.
#include "Client/Actors/CClientActorManager.h"
#include "Client/Actors/CClientInterpolationComponent.h"
#include "Client/CClient.h"
#include "Client/Networking/CClientNetworkManager.h"
#include "Client/Player/CClientPlayer.h"
#include "Client/SLoginParameters.h"
#include "Common/Protocol/CGameMessageStreams.h"
#include "Common/Protocol/GameMessages.h"
#include "Common/TestSupport/CTestGame.h"
#include "IKernel/System/CFileUtils.h"
#include "INetwork/Data/CNetworkSnapshot.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // The loops that count to this with a 16-bit index can reach 256 and stop; an 8-bit index
    // would wrap to 0 and run for ever.
    constexpr std::uint16_t C_RECORDS = 256;

    // 256 interpolated actors on a 16 x 16 lattice and one message that moves every one of them.
    class CDispatchWorld
    {
    public:
        // Builds from the bottom up: test world and physics, class files, client, actor manager,
        // player, network manager, then the actors, and last the message that names those actors
        // by id.
        CDispatchWorld()
        {
            // The file utilities are shared by the whole process, and a world is built each time a
            // benchmark function is entered, so later worlds find them already initialised.
            if (!CFileUtils::isInitialised())
            {
                CFileUtils::initialise();
            }
            // mkdtemp writes the unique name over the X's in place, so this has to be a writable
            // array and not a pointer to a literal.
            char folder[] = "/tmp/orvane-dispatch-bench-XXXXXX";
            m_folder = mkdtemp(folder);
            m_world = std::make_unique<CTestWorld>(true);
            m_world->makeODEPhysics(SVec3DF(0.0f, 0.0f, 0.0f));
            std::ofstream(m_folder + "/Remote.xml")
                << "<Remote><CActorComponent/><CNodeComponent><TransformNode/></CNodeComponent><CBodyComponent>"
                   "<PhysicsBody Type='box'><SidesSize X='1' Y='1' Z='1'/><Mass>2</Mass></PhysicsBody>"
                   "</CBodyComponent><CClientInterpolationComponent/></Remote>";
            std::ofstream(m_folder + "/ActorsList.xml")
                << "<Actors><ActorType ClassName='Remote' ConfigFile='" << m_folder << "/Remote.xml'/></Actors>";
            // No none.xml is written to the folder, so this path names a file that does not exist.
            m_client = CRefPtr<CClient>::adopt(new CClient(SLoginParameters(), (m_folder + "/none.xml").c_str()));
            m_client->m_application = m_world->m_application.get();
            m_actors = CRefPtr<CClientActorManager>::adopt(
                new CClientActorManager(m_world->m_application.get(), m_client.get()));
            m_actors->loadActorClasses(CString((m_folder + "/ActorsList.xml").c_str()));
            m_client->m_actorManager = m_actors.get();
            m_client->m_player = CRefPtr<CClientPlayer>::adopt(new CClientPlayer(m_client.get()));
            m_manager = CRefPtr<CClientNetworkManager>::adopt(new CClientNetworkManager(m_client.get(), nullptr));
            for (std::uint32_t id = 0; id < C_RECORDS; ++id)
            {
                m_actors->createActor(id, 0);
            }
            m_actors->setSceneActive(true);
            // The records one by one, so that each tick's place is known.
            CGameMessageWriter writer;
            // The 16-bit type opens the message once; the records follow it without headers of
            // their own.
            writer.writeUInt16(static_cast<std::uint16_t>(TGameMessageType::ActorStates));
            for (std::uint16_t id = 0; id < C_RECORDS; ++id)
            {
                SActorStateRecord state;
                state.actorId = id;
                state.exponent = 1;
                // Id 37 gives 37 % 16 = 5 and 37 / 16 = 2, so it is placed at (50, 20, 0).
                state.position = SVec3DD(10.0 * (id % 16), 10.0 * (id / 16), 0.0);
                state.orientation = SQuaternionF(0.0f, 0.0f, 0.0f, 1.0f);
                state.linearVelocity = SVec3DD(0.5, 0.0, 0.25);
                state.angularVelocity = SVec3DD(0.0, 0.1, 0.0);
                CGameMessageWriter single;
                // Writes a complete message with a single record: two bytes of type, the record,
                // and the two-byte end of list.
                SActorStatesMessage{{state}}.write(single, [&](std::uint16_t) -> CNetworkSnapshot& { return m_serverSnapshot; });
                const std::vector<std::uint8_t>& bytes = single.getBytes();
                // The tick lies two bytes into a record. The first record starts right after the
                // two-byte type, so its tick is at offset 4. Offsets are kept instead of pointers,
                // so they still hold once the bytes have moved to m_message.
                m_tickOffsets.push_back(writer.getBytes().size() + 2);
                // Skips the type in front and leaves out the end mark behind, four bytes in all,
                // so that only the bare record is appended.
                writer.writeBytes(bytes.data() + 2, bytes.size() - 4);
            }
            // A single end mark closes the joined list, in place of the ones cut from the separate
            // messages.
            writer.writeUInt16(C_GAME_LIST_END);
            m_message = writer.takeBytes();
        }

        // Takes things down against the order of building: the network manager goes before the
        // client it was given, and the actors are removed while the world and its physics still
        // stand. The files are deleted before the folder, since rmdir only removes an empty one.
        ~CDispatchWorld()
        {
            m_manager = nullptr;
            m_actors->removeAllActors();
            m_client->m_player = nullptr;
            m_client->m_actorManager = nullptr;
            m_client = nullptr;
            m_actors = nullptr;
            m_world.reset();
            std::remove((m_folder + "/ActorsList.xml").c_str());
            std::remove((m_folder + "/Remote.xml").c_str());
            rmdir(m_folder.c_str());
        }

        CDispatchWorld(const CDispatchWorld&) = delete;
        CDispatchWorld& operator=(const CDispatchWorld&) = delete;

        // The physics pre-step of one tick.
        void interpolate()
        {
            // Each id from 0 to 255 was created from the Remote class, whose file lists the
            // interpolation component, so the lookups are dereferenced without a check.
            for (std::uint32_t id = 0; id < C_RECORDS; ++id)
            {
                (*m_actors->getActor(id)->getComponent<CClientInterpolationComponent>())->interpolate(1.0 / 64.0);
            }
        }

        // The next tick in every record.
        const std::vector<std::uint8_t>& nextMessage()
        {
            // Raised before it is written, so the first message carries 65 and each later one a
            // tick higher. The buffer is patched in place and returned by reference: a caller must
            // be done with one message before asking for the next.
            ++m_tick;
            for (std::size_t offset : m_tickOffsets)
            {
                // A record's tick may sit at any byte offset, so it is copied bytewise; storing
                // through a 32-bit pointer could be a misaligned access.
                std::memcpy(m_message.data() + offset, &m_tick, sizeof(m_tick));
            }
            return m_message;
        }

        std::unique_ptr<CTestWorld> m_world;
        CRefPtr<CClient> m_client;
        CRefPtr<CClientActorManager> m_actors;
        CRefPtr<CClientNetworkManager> m_manager;
        // One snapshot serves the write callback for every record, whichever id it asks for.
        CNetworkSnapshot m_serverSnapshot;
        std::vector<std::size_t> m_tickOffsets;
        std::vector<std::uint8_t> m_message;
        std::uint32_t m_tick = 64;
        std::string m_folder;
    };

    void BM_DispatchActorStates(benchmark::State& state)
    {
        CDispatchWorld world;
        for (auto _ : state)
        {
            // Patching the 256 ticks counts towards the time here and in the decode-only
            // benchmark, so it adds the same work to both.
            const std::vector<std::uint8_t>& message = world.nextMessage();
            world.m_manager->dispatch(message.data(), message.size());
            state.PauseTiming();
            world.interpolate();
            state.ResumeTiming();
        }
        // The total is divided by the measured time: 1,000 iterations in 0.1 s would be 256,000
        // records, or 2.56 million a second.
        state.counters["records/s"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * C_RECORDS, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_DispatchActorStates)->Unit(benchmark::kMicrosecond);

    void BM_DecodeActorStatesOnly(benchmark::State& state)
    {
        // The full world is built only to obtain the same message; the loop below leaves its
        // actors alone.
        CDispatchWorld world;
        // One snapshot for each actor id, allocated before the timing starts. The callback indexes
        // by id, which stays below 256 because the message holds only ids 0 to 255.
        std::vector<CNetworkSnapshot> snapshots(C_RECORDS);
        SActorStatesMessage decoded;
        for (auto _ : state)
        {
            const std::vector<std::uint8_t>& message = world.nextMessage();
            CGameMessageReader reader(message);
            // Moves past the message type, because read() expects to start at the first record;
            // dispatch() is handed the message with its type still in front.
            reader.readUInt16();
            decoded.read(reader, [&](std::uint16_t id) -> CNetworkSnapshot& { return snapshots[id]; });
            // Makes the decoded records count as used, so that the compiler cannot drop the
            // decoding as dead work.
            benchmark::DoNotOptimize(decoded.records.data());
        }
        state.counters["records/s"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * C_RECORDS, benchmark::Counter::kIsRate);
    }
    BENCHMARK(BM_DecodeActorStatesOnly)->Unit(benchmark::kMicrosecond);
} // namespace
