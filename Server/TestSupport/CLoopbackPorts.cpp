/*
 * Gives out loopback UDP ports in blocks of sixteen, where an exclusive lock on a file named after
 * a block's first port marks the block as taken. The process's block is made on the first request,
 * from the ports outside the kernel's automatic range, and its descriptor holds the lock until the
 * block is destroyed or the process ends. Each request then walks the block in a ring and probes a
 * port with a real bind. Whether a server has bound its port is read from the kernel's table
 * instead, so that waiting for it never occupies the port.
 */
#include "Server/TestSupport/CLoopbackPorts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Orvane::Testing
{
    namespace
    {
        bool bindsNow(std::uint16_t port)
        {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
            {
                return false;
            }
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            // The probe's socket is closed before the answer is returned, so the port is free
            // again for the server; the result holds only for this moment.
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(fd);
            return bound;
        }
    } // namespace

    CLoopbackPortBlock::CLoopbackPortBlock(const std::string& folder, std::uint16_t first, std::uint16_t last,
                                           std::uint32_t seed)
    {
        // Ports past the last whole block are left out: 61000 to 65535 are 4536 ports, so 283
        // blocks, and the last 8 go unused. A reversed range gives 0 blocks, and the loop with its
        // modulo never runs.
        const std::uint32_t blocks = last >= first ? (static_cast<std::uint32_t>(last) - first + 1) / C_BLOCK_SIZE : 0;
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        for (std::uint32_t i = 0; i < blocks; ++i)
        {
            // The seed picks the start and the modulo wraps it, so each block is tried once. With
            // 283 blocks from 61000, seed 1000 begins at block 151, port 63416.
            const auto start = static_cast<std::uint16_t>(first + ((seed + i) % blocks) * C_BLOCK_SIZE);
            const std::string path = folder + "/" + std::to_string(start);
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            if (fd < 0)
            {
                continue;
            }
            // The lock belongs to this open descriptor, so a second block object in the same
            // process is refused too. LOCK_NB makes a taken block fail at once and the search move
            // on.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            {
                m_lock = fd;
                m_first = start;
                return;
            }
            ::close(fd);
        }
    }

    CLoopbackPortBlock::~CLoopbackPortBlock()
    {
        if (m_lock >= 0)
        {
            ::close(m_lock);
        }
    }

    std::uint16_t CLoopbackPortBlock::next()
    {
        for (std::uint32_t tried = 0; m_lock >= 0 && tried < C_BLOCK_SIZE; ++tried)
        {
            const auto port = static_cast<std::uint16_t>(m_first + m_next);
            // Moved on before the probe, so a port that does not bind is passed over and the next
            // call starts after the one returned; offset 15 is followed by 0.
            m_next = (m_next + 1) % C_BLOCK_SIZE;
            if (bindsNow(port))
            {
                return port;
            }
        }
        return 0;
    }

    void CLoopbackPortBlock::freeRange(std::uint16_t& first, std::uint16_t& last)
    {
        // Linux's defaults when the file cannot be read.
        std::uint32_t low = 32768;
        std::uint32_t high = 60999;
        std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
        // With the defaults, 4536 ports lie above and 31744 below; 4536 reaches the 1024 asked
        // for, so the range is 61000 to 65535.
        const std::uint32_t above = high < 65535 ? 65535 - high : 0;
        const std::uint32_t below = low > 1024 ? low - 1024 : 0;
        // Above the range when it has room for many blocks: no service waits on those ports either.
        if (above >= 64u * C_BLOCK_SIZE || above >= below)
        {
            first = static_cast<std::uint16_t>(high + 1);
            last = 65535;
        }
        else
        {
            first = 1024;
            last = static_cast<std::uint16_t>(low - 1);
        }
    }

    std::uint16_t freeLoopbackPort()
    {
        static std::mutex lock;
        static std::unique_ptr<CLoopbackPortBlock> block;
        std::lock_guard<std::mutex> guard(lock);
        if (block == nullptr)
        {
            std::uint16_t first = 0;
            std::uint16_t last = 0;
            CLoopbackPortBlock::freeRange(first, last);
            // The process id as seed lets parallel test processes start at different blocks, so
            // they seldom meet on the same lock file.
            block = std::make_unique<CLoopbackPortBlock>(
                (std::filesystem::temp_directory_path() / "orvane-loopback-ports").string(), first, last,
                static_cast<std::uint32_t>(::getpid()));
        }
        const std::uint16_t port = block->next();
        if (port == 0)
        {
            throw std::runtime_error(block->isHeld() ? "no port of this process's loopback block binds"
                                                     : "every block of loopback ports is held by another process");
        }
        return port;
    }

    bool isLoopbackPortBound(std::uint16_t port)
    {
        // Lines as "  12: 0100007F:1F4A 00000000:0000 07 ...": the local address as the kernel holds it (network
        // order, printed as a number) and the port.
        std::ifstream table("/proc/net/udp");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line))
        {
            unsigned address = 0;
            unsigned local = 0;
            // The port is printed in host order and compared directly, 1F4A being 8010, while the
            // address needs htonl to match the kernel's form.
            if (std::sscanf(line.c_str(), " %*u: %8X:%4X", &address, &local) == 2 && local == port &&
                (address == htonl(INADDR_LOOPBACK) || address == htonl(INADDR_ANY)))
            {
                return true;
            }
        }
        return false;
    }

    bool waitForLoopbackPort(std::uint16_t port, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The table is read before the clock, so even a timeout of zero checks the port once.
        while (!isLoopbackPortBound(port))
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
} // namespace Orvane::Testing
