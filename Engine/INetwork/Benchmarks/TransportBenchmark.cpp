// Reliable ordered 100-byte messages on loopback: this transport against ENet's reliable channel,
// with the same seeded share of received datagrams dropped at both ends.

#include "INetwork/CNetwork.h"
#include "INetwork/Server/CLossPolicy.h"
#include "INetwork/TestSupport/CUdpTestSocket.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    using TClock = std::chrono::steady_clock;
    constexpr std::size_t C_MESSAGE = 100;
    // One throughput iteration is a whole batch of this many delivered messages, which is why the
    // item counts are multiplied by it.
    constexpr int C_BATCH = 1000;

    // The benchmark argument is a percentage: 5 becomes a drop share of 0.05.
    double lossOf(const benchmark::State& state)
    {
        return static_cast<double>(state.range(0)) / 100.0;
    }

    // Sorts the caller's samples in place and reports them in milliseconds. With 300 samples the
    // median is index 150 and the 99th percentile is index 300 * 99 / 100 = 297, the third
    // largest.
    void reportRoundTrips(benchmark::State& state, std::vector<double>& trips)
    {
        // With no samples, size() - 1 would wrap around and the lookups would read past the end.
        if (trips.empty())
        {
            return;
        }
        std::sort(trips.begin(), trips.end());
        state.counters["rtt_median_ms"] = trips[trips.size() / 2] * 1000.0;
        state.counters["rtt_p99_ms"] = trips[std::min(trips.size() - 1, trips.size() * 99 / 100)] * 1000.0;
    }

    // Both ends of this transport in one thread.
    struct SOwnPair
    {
        // Returns only when both ends are open, so the connection setup stays outside the timed
        // loops. The server listens first because the client needs its port.
        explicit SOwnPair(double loss) : client(&network, 21, loss), server(&network, 22, loss)
        {
            server.listenForPeer();
            client.openTo(server.port());
            // pump measures from this time, so it has to be set before the first call.
            last = TClock::now();
            while (client.getState() != TSocketState::Open || server.getState() != TSocketState::Open)
            {
                pump();
            }
        }
        // Both ends advance by the same real time since the last call, in seconds, the client
        // first.
        void pump()
        {
            auto now = TClock::now();
            float dt = std::chrono::duration<float>(now - last).count();
            last = now;
            client.pump(dt);
            server.pump(dt);
        }

        // Both sockets take the network's address, so it is declared before them: it is built
        // first and destroyed last.
        CNetwork network;
        CUdpTestSocket client;
        CUdpTestSocket server;
        TClock::time_point last;
    };

    void BM_OwnThroughput(benchmark::State& state)
    {
        SOwnPair pair(lossOf(state));
        std::vector<std::uint8_t> message(C_MESSAGE, 7);
        std::vector<std::uint8_t> bytes;
        for (auto _ : state)
        {
            int received = 0;
            int sent = 0;
            while (received < C_BATCH)
            {
                // Tops the send queue up to 64 messages before each pump. This keeps the sender
                // supplied without queueing the whole batch at once.
                while (sent < C_BATCH && pair.client.m_toSend.getCount() < 64)
                {
                    pair.client.sendMessage(message);
                    ++sent;
                }
                pair.pump();
                // Empties everything that has arrived. At most C_BATCH messages are sent per
                // iteration and the loop waits for as many, so none carries over into the next.
                while (pair.server.receiveMessage(bytes))
                {
                    ++received;
                }
            }
        }
        state.SetItemsProcessed(state.iterations() * C_BATCH);
    }

    // Only one message is under way at a time, so a sample is the latency of a single exchange,
    // including any resends, and not queueing behind other messages.
    void BM_OwnRoundTrip(benchmark::State& state)
    {
        SOwnPair pair(lossOf(state));
        std::vector<std::uint8_t> message(C_MESSAGE, 9);
        std::vector<std::uint8_t> bytes;
        std::vector<double> trips;
        for (auto _ : state)
        {
            auto start = TClock::now();
            pair.client.sendMessage(message);
            bool back = false;
            while (!back)
            {
                pair.pump();
                while (pair.server.receiveMessage(bytes))
                {
                    // The server sends the same bytes back; the client takes the reply in this
                    // turn or a later one.
                    pair.server.sendMessage(bytes);
                }
                back = pair.client.receiveMessage(bytes);
            }
            trips.push_back(std::chrono::duration<double>(TClock::now() - start).count());
        }
        reportRoundTrips(state, trips);
    }

    // ENet drops received datagrams through its intercept callback.
    std::map<ENetHost*, std::unique_ptr<CLossPolicy>> g_enetPolicies;

    // ENet calls this for a received datagram before handling it: 1 means it was consumed here,
    // which drops it, and 0 lets ENet go on. The callback gets only the host, hence the lookup in
    // a global map; a host without a policy loses nothing.
    int ENET_CALLBACK dropReceived(ENetHost* host, ENetEvent*)
    {
        auto found = g_enetPolicies.find(host);
        return found != g_enetPolicies.end() && found->second->shouldDrop() ? 1 : 0;
    }

    struct SEnetPair
    {
        // Builds both hosts and returns once they are connected, so that setup is not timed.
        explicit SEnetPair(double loss)
        {
            enet_initialize();
            ENetAddress address{};
            enet_address_set_host(&address, "127.0.0.1");
            // Port 0 lets the system pick a free one. The address is read back from the socket
            // below, because the client needs the real port to connect.
            address.port = 0;
            server = enet_host_create(&address, 1, 1, 0, 0);
            enet_socket_get_address(server->socket, &address);
            client = enet_host_create(nullptr, 1, 1, 0, 0);
            SLossSettings settings;
            settings.drop = loss;
            g_enetPolicies[server] = std::make_unique<CLossPolicy>(31, settings);
            g_enetPolicies[client] = std::make_unique<CLossPolicy>(32, settings);
            // The callbacks are installed before connecting, so the handshake suffers the same
            // losses as the messages.
            server->intercept = dropReceived;
            client->intercept = dropReceived;
            toServer = enet_host_connect(client, &address, 1, 0);
            // toClient is set by pump when the server reports the connection, and the client's own
            // state is checked as well; both directions are usable after this loop.
            while (toClient == nullptr || toServer->state != ENET_PEER_STATE_CONNECTED)
            {
                pump(nullptr, nullptr);
            }
        }
        ~SEnetPair()
        {
            // The map is global and outlives the pair, so the entries are erased while their host
            // pointers still name these hosts.
            g_enetPolicies.erase(server);
            g_enetPolicies.erase(client);
            enet_host_destroy(client);
            enet_host_destroy(server);
            enet_deinitialize();
        }
        // Services both hosts; counts what each end received.
        void pump(int* atServer, int* atClient)
        {
            ENetEvent event;
            // A timeout of 0 polls without waiting, so one thread can serve both hosts in turn.
            while (enet_host_service(server, &event, 0) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_CONNECT)
                {
                    toClient = event.peer;
                }
                else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    if (echo)
                    {
                        // enet_packet_create copies the data with these flags, so the received
                        // packet can be destroyed right after the reply is queued.
                        enet_peer_send(toClient, 0,
                                       enet_packet_create(event.packet->data, event.packet->dataLength,
                                                          ENET_PACKET_FLAG_RELIABLE));
                    }
                    // A received packet belongs to the receiver, which must free it whether or not
                    // it is counted.
                    enet_packet_destroy(event.packet);
                    if (atServer != nullptr)
                    {
                        ++*atServer;
                    }
                }
            }
            while (enet_host_service(client, &event, 0) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    enet_packet_destroy(event.packet);
                    if (atClient != nullptr)
                    {
                        ++*atClient;
                    }
                }
            }
        }

        ENetHost* server = nullptr;
        ENetHost* client = nullptr;
        ENetPeer* toServer = nullptr;
        ENetPeer* toClient = nullptr;
        // Off for the throughput runs; BM_EnetRoundTrip turns it on after the connection is up.
        bool echo = false;
    };

    // Counterpart of BM_OwnThroughput with the same message size and batch.
    void BM_EnetThroughput(benchmark::State& state)
    {
        SEnetPair pair(lossOf(state));
        std::vector<std::uint8_t> message(C_MESSAGE, 7);
        for (auto _ : state)
        {
            int received = 0;
            int sent = 0;
            while (received < C_BATCH)
            {
                // Limits the messages sent but not yet received to 512: with 100 received, sending
                // pauses at 612.
                while (sent < C_BATCH && sent - received < 64 * 8)
                {
                    enet_peer_send(pair.toServer, 0,
                                   enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
                    ++sent;
                }
                // Only the server's count is needed; it is raised through the pointer and ends the
                // loop at C_BATCH.
                pair.pump(&received, nullptr);
            }
        }
        state.SetItemsProcessed(state.iterations() * C_BATCH);
    }

    void BM_EnetRoundTrip(benchmark::State& state)
    {
        SEnetPair pair(lossOf(state));
        pair.echo = true;
        std::vector<std::uint8_t> message(C_MESSAGE, 9);
        std::vector<double> trips;
        for (auto _ : state)
        {
            auto start = TClock::now();
            enet_peer_send(pair.toServer, 0,
                           enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE));
            int back = 0;
            // The pump itself echoes at the server, so this loop only waits for the client's count
            // to leave 0.
            while (back == 0)
            {
                pair.pump(nullptr, &back);
            }
            trips.push_back(std::chrono::duration<double>(TClock::now() - start).count());
        }
        reportRoundTrips(state, trips);
    }
} // namespace

// The arguments are loss percentages, the same for both transports so that the rows can be
// compared. Wall-clock time is reported.
BENCHMARK(BM_OwnThroughput)->Arg(0)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EnetThroughput)->Arg(0)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed 300 iterations gives each run the same number of samples, so the percentiles always come
// from the same positions in the sorted list.
BENCHMARK(BM_OwnRoundTrip)->Arg(0)->Arg(5)->Arg(20)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EnetRoundTrip)->Arg(0)->Arg(5)->Arg(20)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
