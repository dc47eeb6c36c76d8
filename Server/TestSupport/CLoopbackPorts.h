#pragma once
// UDP ports on 127.0.0.1 for a test's server that no other test, here or in a parallel process, is handed,
// and that no socket takes by itself.

#include <chrono>
#include <cstdint>
#include <string>

namespace Orvane::Testing
{
    // A block of ports outside the kernel's automatic (ephemeral) range, held through a lock file for as long
    // as the object lives: a client's socket or a bind of port 0 never gets one of them, and a block is
    // another process's while its lock is held. Ports are handed out in turn, each one that binds at that
    // moment, so that a server a test still runs keeps its port.
    class CLoopbackPortBlock
    {
    public:
        static constexpr std::uint16_t C_BLOCK_SIZE = 16;

        // Takes the first free block of the range [first, last], starting at the block the seed names; the
        // lock files go in folder.
        CLoopbackPortBlock(const std::string& folder, std::uint16_t first, std::uint16_t last, std::uint32_t seed);
        ~CLoopbackPortBlock();
        CLoopbackPortBlock(const CLoopbackPortBlock&) = delete;
        CLoopbackPortBlock& operator=(const CLoopbackPortBlock&) = delete;

        // Whether a block was free; the first port of it.
        bool isHeld() const { return m_lock >= 0; }
        std::uint16_t getFirst() const { return m_first; }
        // The next port of the block that binds now; 0 when none does (or no block is held).
        std::uint16_t next();

        // The ports no socket is given by itself: the larger side of the range the kernel hands out
        // (/proc/sys/net/ipv4/ip_local_port_range), past the privileged ports.
        static void freeRange(std::uint16_t& first, std::uint16_t& last);

    private:
        int m_lock = -1;
        std::uint16_t m_first = 0;
        std::uint32_t m_next = 0;
    };

    // A port of the process's block (in the machine's temporary folder) that binds now; never the same as the
    // previous call's, nor one a parallel test process is handed.
    std::uint16_t freeLoopbackPort();

    // Whether a UDP socket of any process is bound to the port on 127.0.0.1 (or on every address), read from
    // the kernel's socket table. A probe that bound the port itself would make a server's bind fail whenever
    // the two met.
    bool isLoopbackPortBound(std::uint16_t port);
    // Waits until a server has bound the port, for at most the time given; whether it did.
    bool waitForLoopbackPort(std::uint16_t port, std::chrono::milliseconds timeout);
} // namespace Orvane::Testing
