#include "Server/TestSupport/CLoopbackPorts.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

using Orvane::Testing::CLoopbackPortBlock;

namespace
{
    // A UDP socket on 127.0.0.1 at that port (0: the kernel's choice) for the scope; its port.
    class CHeldLoopbackSocket
    {
    public:
        explicit CHeldLoopbackSocket(std::uint16_t port) : m_fd(::socket(AF_INET, SOCK_DGRAM, 0))
        {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            m_bound = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            socklen_t length = sizeof(address);
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
        }
        ~CHeldLoopbackSocket() { ::close(m_fd); }
        CHeldLoopbackSocket(const CHeldLoopbackSocket&) = delete;
        CHeldLoopbackSocket& operator=(const CHeldLoopbackSocket&) = delete;

        bool m_bound = false;
        std::uint16_t m_port = 0;

    private:
        int m_fd;
    };

    std::string portLockFolder(const char* name)
    {
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("orvane-port-test-" + std::to_string(::getpid())) / name;
        std::filesystem::remove_all(folder);
        return folder.string();
    }
} // namespace

// The ports a test's server gets are ones the kernel never hands a socket by itself, so a client's socket in
// a parallel test cannot have taken one; calls in turn give other ports, each free when handed out.
TEST(LoopbackPort, APortIsOutsideTheKernelsOwnRangeAndFree)
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    ASSERT_GT(high, 0u);
    std::set<std::uint16_t> seen;
    for (int i = 0; i < 3; ++i)
    {
        const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
        EXPECT_TRUE(port < low || port > high) << port << " is in " << low << "-" << high;
        EXPECT_TRUE(CHeldLoopbackSocket(port).m_bound) << port;
        EXPECT_TRUE(seen.insert(port).second) << port;
    }
    // Ports the kernel picks stay out of it.
    const CHeldLoopbackSocket automatic(0);
    EXPECT_TRUE(automatic.m_port >= low && automatic.m_port <= high) << automatic.m_port;
}

// Blocks held at once (as by parallel processes, each through its own lock) never share a port; a block
// whose lock is held is passed over, and a port someone bound meanwhile is skipped.
TEST(LoopbackPort, BlocksHeldAtOnceShareNoPortAndABoundPortIsSkipped)
{
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    CLoopbackPortBlock::freeRange(first, last);
    const std::string folder = portLockFolder("blocks");
    const auto end = static_cast<std::uint16_t>(first + 2 * CLoopbackPortBlock::C_BLOCK_SIZE - 1);
    ASSERT_LE(end, last);
    CLoopbackPortBlock one(folder, first, end, 0);
    CLoopbackPortBlock other(folder, first, end, 0);
    CLoopbackPortBlock third(folder, first, end, 1);
    ASSERT_TRUE(one.isHeld());
    ASSERT_TRUE(other.isHeld());
    EXPECT_NE(one.getFirst(), other.getFirst());
    EXPECT_FALSE(third.isHeld()) << "both blocks of the range are taken";
    EXPECT_EQ(third.next(), 0);

    std::set<std::uint16_t> ports;
    for (CLoopbackPortBlock* block : {&one, &other})
    {
        // A port bound by another process is passed over, so the block's turn can come round within as many
        // calls as it has ports: a port seen again from the same block ends its turn.
        std::set<std::uint16_t> own;
        for (int i = 0; i < CLoopbackPortBlock::C_BLOCK_SIZE; ++i)
        {
            const std::uint16_t port = block->next();
            if (port == 0 || !own.insert(port).second)
            {
                break;
            }
            EXPECT_GE(port, block->getFirst());
            EXPECT_LT(port, block->getFirst() + CLoopbackPortBlock::C_BLOCK_SIZE);
            EXPECT_TRUE(ports.insert(port).second) << port << " is in both blocks";
        }
    }
    EXPECT_GT(ports.size(), CLoopbackPortBlock::C_BLOCK_SIZE) << "most ports of both blocks are free";

    // The block starts its turn again; a port bound by someone else is passed over.
    const std::uint16_t again = one.next();
    ASSERT_NE(again, 0);
    const CHeldLoopbackSocket taken(
        static_cast<std::uint16_t>(one.getFirst() + (again - one.getFirst() + 1) % CLoopbackPortBlock::C_BLOCK_SIZE));
    if (taken.m_bound)
    {
        const std::uint16_t after = one.next();
        EXPECT_NE(after, taken.m_port);
        EXPECT_NE(after, 0);
    }
    std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
}

// A test waits for its server's port without binding it: the server's own bind never meets a probe's and
// fails, however often the waiter looks.
TEST(LoopbackPort, AServersPortIsSeenBoundWithoutTakingIt)
{
    using Orvane::Testing::isLoopbackPortBound;
    using Orvane::Testing::waitForLoopbackPort;
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    EXPECT_FALSE(isLoopbackPortBound(port));
    EXPECT_FALSE(waitForLoopbackPort(port, std::chrono::milliseconds(20)));
    {
        const CHeldLoopbackSocket server(port);
        ASSERT_TRUE(server.m_bound);
        EXPECT_TRUE(isLoopbackPortBound(port));
        EXPECT_TRUE(waitForLoopbackPort(port, std::chrono::milliseconds(0)));
    }
    EXPECT_FALSE(isLoopbackPortBound(port));

    // A server binding again and again while a waiter looks all the time: every bind succeeds.
    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    std::thread waiter(
        [&]
        {
            while (!done.load())
            {
                isLoopbackPortBound(port);
                ++looks;
            }
        });
    int failed = 0;
    for (int binds = 0; binds < 2000 || looks.load() < 2000; ++binds)
    {
        failed += CHeldLoopbackSocket(port).m_bound ? 0 : 1;
    }
    done.store(true);
    waiter.join();
    EXPECT_EQ(failed, 0);
}
