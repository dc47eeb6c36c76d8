#pragma once

#include "INetwork/CNetworkSocket.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

// One connection of the server: a reliable socket opened passively, which sends through the server's
// single UDP socket to its peer's address.
class CServerPeerSocket : public Orvane::Engine::CNetworkSocket
{
public:
    CServerPeerSocket(Orvane::Engine::CNetwork* network, int fd, const sockaddr_in& peer, std::uint32_t initialSequence);

    int getSocket() const override { return m_fd; }
    void _handleSend(Orvane::Engine::CNetworkWritePacket* packet) override;
    // One datagram from the peer.
    void deliver(const std::uint8_t* bytes, std::size_t size) { _receiveBytes(bytes, size); }
    // "address:port".
    const std::string& getPeerName() const { return m_peerName; }

private:
    int m_fd;
    std::string m_peerName;
};

// The server's transport: one UDP socket on 127.0.0.1, whose datagrams go, by their source address, to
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

    // Binds 127.0.0.1:port; false with the reason when the port cannot be had.
    bool open(std::uint16_t port, std::string& error);
    void start();
    void stop();

    // Visits every peer under the transport's lock, which the update thread also takes.
    void forEachPeer(const std::function<void(std::uint64_t key, CServerPeerSocket& peer)>& visit);
    // Forgets the peers whose connection is gone; called under no other lock.
    void removeClosedPeers(const std::function<void(std::uint64_t key)>& removed);

private:
    void _run();
    void _receiveAll();

    Orvane::Engine::CNetwork* m_network;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::map<std::uint64_t, std::unique_ptr<CServerPeerSocket>> m_peers;
    std::mt19937 m_random{std::random_device()()};
    bool m_overflowLogged = false;
};
