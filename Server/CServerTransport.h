#pragma once

#include "INetwork/CNetworkSocket.h"
#include "INetwork/Server/CLossPolicy.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

class CServerTransport;

// One connection of the server: a reliable socket opened passively, which sends through the server's
// single UDP socket to its peer's address.
class CServerPeerSocket : public Orvane::Engine::CNetworkSocket
{
public:
    CServerPeerSocket(Orvane::Engine::CNetwork* network, CServerTransport* transport, const sockaddr_in& peer,
                      std::uint32_t initialSequence);

    int getSocket() const override;
    void _handleSend(Orvane::Engine::CNetworkWritePacket* packet) override;
    // One datagram from the peer; a muted peer takes none.
    void deliver(const std::uint8_t* bytes, std::size_t size);
    // "address:port".
    const std::string& getPeerName() const { return m_peerName; }
    // From now on nothing is sent to or taken from the peer, as from a server that went away.
    void mute() { m_muted = true; }
    bool isMuted() const { return m_muted.load(); }
    // Everything sent so far was acknowledged and nothing waits to be sent.
    bool isDelivered();

private:
    CServerTransport* m_transport;
    std::string m_peerName;
    std::atomic<bool> m_muted{false};
};

// The server's transport: one UDP socket (on 127.0.0.1 unless the host names another address), whose datagrams go, by their source address, to
// a passively opened socket per peer. A thread of its own receives and updates every socket each
// millisecond.
class CServerTransport
{
public:
    // At most this many peers; datagrams from further addresses are dropped.
    static constexpr std::size_t C_MAX_PEERS = 64;

    explicit CServerTransport(Orvane::Engine::CNetwork* network);
    ~CServerTransport();
    CServerTransport(const CServerTransport&) = delete;
    CServerTransport& operator=(const CServerTransport&) = delete;

    // Binds address:port (an IPv4 address; 0.0.0.0 every one of the machine's); false with the reason when the
    // port cannot be had.
    bool open(const std::string& address, std::uint16_t port, std::string& error);
    // Every datagram, both ways, is dropped, duplicated, delayed or held back by one seeded policy.
    void setLossPolicy(std::uint64_t seed, const Orvane::Engine::SLossSettings& settings);
    void start();
    void stop();
    // One turn of the thread: every waiting datagram, then every peer's timers stepped by the seconds since
    // the last turn (at most a short step).
    void pump(float dt);

    // Visits every peer under the transport's lock, which the update thread also takes.
    void forEachPeer(const std::function<void(std::uint64_t key, CServerPeerSocket& peer)>& visit);
    // The peers by key, taken under the lock and used without it (each socket locks itself): the thread
    // only adds peers, so each lives until removeClosedPeers, which only the caller calls.
    std::vector<std::pair<std::uint64_t, CServerPeerSocket*>> peers();
    // Forgets the peers whose connection is gone; called under no other lock.
    void removeClosedPeers(const std::function<void(std::uint64_t key)>& removed);

    int getSocket() const { return m_fd; }
    // A datagram to a peer, through the loss policy when there is one.
    void _send(const sockaddr_in& to, const std::uint8_t* bytes, std::size_t size);

private:
    struct SDatagram
    {
        double due = 0.0;
        std::uint64_t order = 0;
        bool outgoing = true;
        sockaddr_in address{};
        std::vector<std::uint8_t> bytes;
    };

    void _run();
    void _receiveAll();
    void _receive(const sockaddr_in& sender, const std::uint8_t* bytes, std::size_t size);
    void _sendNow(const sockaddr_in& to, const std::uint8_t* bytes, std::size_t size);
    // Queues the datagram's copies by the policy's fate; false when it was dropped.
    void _schedule(bool outgoing, const sockaddr_in& address, const std::uint8_t* bytes, std::size_t size);
    void _releaseDue();
    double _now() const;

    Orvane::Engine::CNetwork* m_network;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::map<std::uint64_t, std::unique_ptr<CServerPeerSocket>> m_peers;
    std::mt19937 m_random{std::random_device()()};
    bool m_overflowLogged = false;
    std::mutex m_faultLock;
    std::unique_ptr<Orvane::Engine::CLossPolicy> m_policy;
    std::vector<SDatagram> m_inFlight;
    std::uint64_t m_order = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
