#pragma once

#include "INetwork/CNetworkSocket.h"
#include "INetwork/Server/CLossPolicy.h"

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
    // The next whole message the peer sent; false when none waits. A datagram whose messages do not read (a part's
    // length beyond its end) ends the connection, logged once: it is the peer's fault, never the server's.
    bool takeMessage(std::vector<std::uint8_t>& bytes);
    // "address:port".
    const std::string& getPeerName() const { return m_peerName; }
    // From now on nothing is sent to or taken from the peer, as from a server that went away.
    void mute() { m_muted = true; }
    bool isMuted() const { return m_muted.load(); }
    // Everything sent so far was acknowledged and nothing waits to be sent.
    bool isDelivered();
    // The peer logged in: the transport never drops it to make room for a newcomer.
    void admit() { m_admitted = true; }
    bool isAdmitted() const { return m_admitted.load(); }
    // Transport time (seconds) of the datagram that made the entry.
    double getOpenedAt() const { return m_openedAt; }
    void setOpenedAt(double seconds) { m_openedAt = seconds; }

private:
    CServerTransport* m_transport;
    std::string m_peerName;
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_admitted{false};
    bool m_unreadable = false;
    double m_openedAt = 0.0;
};

// The server's transport: one UDP socket (on 127.0.0.1 unless the host names another address), whose datagrams go, by their source address, to
// a passively opened socket per peer. A thread of its own receives and updates every socket each
// millisecond.
class CServerTransport
{
public:
    // The peer table's size and the entries one source address may hold, unless the host sets others.
    static constexpr std::size_t C_MAX_PEERS = 64;
    static constexpr std::size_t C_MAX_PEERS_PER_ADDRESS = 32;
    // A connection whose handshake has not finished by then is dropped: a half-open entry costs a slot for
    // this long only, not for the whole connection time-out. Room for newcomers does not wait for it (the
    // oldest unfinished entry makes room), so it is generous: a crowded machine can take seconds to answer.
    static constexpr double C_HALF_OPEN_TIMEOUT = 10.0;
    // Seconds between the summaries of entries dropped and datagrams refused.
    static constexpr double C_SUMMARY_PERIOD = 5.0;

    explicit CServerTransport(Orvane::Engine::CNetwork* network);
    ~CServerTransport();
    CServerTransport(const CServerTransport&) = delete;
    CServerTransport& operator=(const CServerTransport&) = delete;

    // Binds address:port (an IPv4 address; 0.0.0.0 every one of the machine's); false with the reason when the
    // port cannot be had.
    bool open(const std::string& address, std::uint16_t port, std::string& error);
    // The peer table's size and the entries one source address may hold (each at least 1).
    void setLimits(std::size_t maxPeers, std::size_t maxPerAddress);
    // Every datagram, both ways, is dropped, duplicated, delayed or held back by one seeded policy.
    void setLossPolicy(std::uint64_t seed, const Orvane::Engine::SLossSettings& settings);
    void start();
    void stop();
    // One turn of the thread: every waiting datagram, then every peer's timers stepped by the seconds since
    // the last turn (at most a short step).
    void pump(float dt);
    // Waits until a pump has taken datagrams since the last wait ended, wakeWaiter is called, or the time
    // given has come: the game's thread steps when there is something to handle instead of every millisecond.
    void waitForActivity(std::chrono::steady_clock::time_point until);
    void wakeWaiter();

    // Visits every peer under the transport's lock, which the update thread also takes.
    void forEachPeer(const std::function<void(std::uint64_t key, CServerPeerSocket& peer)>& visit);
    // The peers by key, taken under the lock and used without it (each socket locks itself): the thread
    // only adds peers, so each lives until removeClosedPeers, which only the caller calls.
    std::vector<std::pair<std::uint64_t, CServerPeerSocket*>> peers();
    // Forgets the peers whose connection is gone or that were dropped to make room; called under no other
    // lock. A key may have a new peer by then: removed gets the one that goes.
    void removeClosedPeers(const std::function<void(std::uint64_t key, CServerPeerSocket& peer)>& removed);

    int getSocket() const { return m_fd; }
    // A datagram to a peer, through the loss policy when there is one.
    void _send(const sockaddr_in& to, const std::uint8_t* bytes, std::size_t size);

private:
    // The fuzz target hands the transport datagrams and takes back what it sends, without its socket.
    friend struct SServerTransportFuzzAccess;
    struct SDatagram
    {
        double due = 0.0;
        std::uint64_t order = 0;
        bool outgoing = true;
        sockaddr_in address{};
        std::vector<std::uint8_t> bytes;
    };

    void _run();
    // Whether any datagram was taken (or held back by the loss policy, which releases them later).
    bool _receiveAll();
    void _receive(const sockaddr_in& sender, const std::uint8_t* bytes, std::size_t size);
    void _sendNow(const sockaddr_in& to, const std::uint8_t* bytes, std::size_t size);
    // Queues the datagram's copies by the policy's fate; false when it was dropped.
    void _schedule(bool outgoing, const sockaddr_in& address, const std::uint8_t* bytes, std::size_t size);
    void _releaseDue();
    // Room for a new entry from the address: false when every entry in the way is a logged-in player.
    bool _makeRoom(std::uint32_t address);
    // The entry leaves the table at once; its socket lives until removeClosedPeers.
    void _drop(std::map<std::uint64_t, std::unique_ptr<CServerPeerSocket>>::iterator entry);
    // Half-open entries past their time-out go; the summary of what was dropped is logged now and then.
    void _expireHalfOpen();
    double _now() const;

    Orvane::Engine::CNetwork* m_network;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::map<std::uint64_t, std::unique_ptr<CServerPeerSocket>> m_peers;
    std::mt19937 m_random{std::random_device()()};
    std::size_t m_maxPeers = C_MAX_PEERS;
    std::size_t m_maxPerAddress = C_MAX_PEERS_PER_ADDRESS;
    // Dropped entries, kept until the game has forgotten their sessions.
    std::vector<std::pair<std::uint64_t, std::unique_ptr<CServerPeerSocket>>> m_dropped;
    // Counted since the last summary: entries dropped (half-open too long, or to make room) and connection
    // requests refused (the table full of players).
    std::size_t m_expired = 0;
    std::size_t m_displaced = 0;
    std::size_t m_refused = 0;
    double m_summaryAt = 0.0;
    std::mutex m_faultLock;
    std::unique_ptr<Orvane::Engine::CLossPolicy> m_policy;
    std::vector<SDatagram> m_inFlight;
    std::uint64_t m_order = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    // Peers or held datagrams that want a pump every millisecond; without them the thread waits longer.
    std::atomic<bool> m_timersRunning{false};
    std::mutex m_activityLock;
    std::condition_variable m_activity;
    bool m_active = false;
};
