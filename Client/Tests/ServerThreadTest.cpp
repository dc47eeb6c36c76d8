/*
 * Drives CServerThread against small server libraries built for these tests, from construction to
 * exit. Both sides meet in one SSharedServerParameters block: the test sets the launch event, the
 * library's run entry answers through m_ready under the block's lock, and the exit event is raised
 * once that entry is over. The cases cover a refused library, a normal run ended by close,
 * exceptions leaving the entry, and the library staying loaded afterwards.
 */
#include "Client/CServerThread.h"

#include "Common/SSharedServerParameters.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Tests/LogCapture.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Writable arrays, since the run entry takes a plain char*. The throwing library compares the
    // text: "system" makes it raise a standard exception, other text an engine one.
    char g_serverLine[] = "-server";
    char g_systemLine[] = "system";

    std::uint8_t readReady(SSharedServerParameters& block)
    {
        std::lock_guard<std::recursive_mutex> lock(block.m_lock);
        return block.m_ready;
    }

    // Polls up to 1000 times with 10 ms sleeps, so it gives up after roughly ten seconds. The last
    // read also catches an answer given during the final sleep.
    bool waitForReady(SSharedServerParameters& block)
    {
        for (int i = 0; i < 1000 && readReady(block) == 0; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return readReady(block) != 0;
    }

    // Only CNotFoundException is turned into text; an exception of another type escapes and fails
    // the test.
    std::string raisedMessage(const CString& library)
    {
        SSharedServerParameters block;
        try
        {
            CServerThread thread(nullptr, nullptr, g_serverLine, 5, &block, library);
        }
        catch (const CNotFoundException& exception)
        {
            return exception.getMessage().getBuffer();
        }
        return "(nothing raised)";
    }
}

TEST(ServerThreadTest, AMissingLibraryOrCloseEntryIsRefusedAtConstruction)
{
    CLogCapture log;
    EXPECT_EQ(raisedMessage("libNoSuchServer.so"), std::string("Could not load plugin '") +
                                                        CFileUtils::getCurrentDirectory().getBuffer() +
                                                        "libNoSuchServer.so'\n");
    EXPECT_EQ(raisedMessage(ORVANE_TEST_SERVER_WITHOUT_CLOSE),
              std::string("Could not find creation procedure entry point in '") + ORVANE_TEST_SERVER_WITHOUT_CLOSE + "'\n");
}

TEST(ServerThreadTest, TheServerRunsOnlyAfterTheLaunchSignalAndExitIsSignalledAfterClose)
{
    CLogCapture log;
    SSharedServerParameters block;
    block.m_ready = 0;
    CServerThread thread(nullptr, nullptr, g_serverLine, 5, &block, ORVANE_TEST_SERVER_COMPLETE);
    thread.start();
    // An entry started too early would have written 1 or 2 into m_ready within this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(readReady(block), 0);
    EXPECT_FALSE(block.m_serverExitEvent.isSignalled());

    {
        std::lock_guard<std::recursive_mutex> lock(block.m_lock);
        block.m_launchEvent.set();
    }
    ASSERT_TRUE(waitForReady(block));
    // The library sets 1 only when the entry's four arguments reached it unchanged.
    EXPECT_EQ(readReady(block), 1);
    // The run entry is still blocked on its condition variable until Close is called.
    EXPECT_FALSE(block.m_serverExitEvent.isSignalled());

    thread.close();
    EXPECT_TRUE(block.m_serverExitEvent.waitFor(10'000'000'000));
    thread.stop();
    EXPECT_TRUE(thread.isFinished());
    const std::string text = log.read();
    const auto waiting = text.find("Server thread: Waiting for client to signal server launch..\n");
    const auto launched = text.find("Server thread: Client has signaled server launch..\n");
    const auto exiting = text.find("Server thread: Exiting..\n");
    // A missing line gives npos, the largest value, which could satisfy the order checks below, so
    // it is ruled out first.
    ASSERT_NE(waiting, std::string::npos);
    ASSERT_NE(launched, std::string::npos);
    ASSERT_NE(exiting, std::string::npos);
    EXPECT_LT(waiting, launched);
    EXPECT_LT(launched, exiting);
}

TEST(ServerThreadTest, ExceptionsOfTheServerAreContainedAndExitIsStillSignalled)
{
    struct
    {
        char* line;
        const char* logged;
    } cases[] = {
        {g_serverLine, "Server thread: Unhandled Orvane exception caught: Server/Start:42:The test server failed\n"},
        {g_systemLine, "Server thread: Unhandled system exception\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Fresh for each case, so the first case's log text and exit event cannot satisfy the
        // second.
        CLogCapture log;
        SSharedServerParameters block;
        // Dedicated mode: the launch is signalled before the thread starts, so the entry runs at once.
        block.m_launchEvent.set();
        CServerThread thread(nullptr, nullptr, c.line, 5, &block, ORVANE_TEST_SERVER_THROWING);
        thread.start();
        EXPECT_TRUE(block.m_serverExitEvent.waitFor(10'000'000'000));
        thread.stop();
        const std::string text = log.read();
        const auto caught = text.find(c.logged);
        ASSERT_NE(caught, std::string::npos) << text;
        EXPECT_NE(text.find("Server thread: Exiting..\n", caught), std::string::npos);
    }
}

// The server library's copy of the kernel leaves pool threads running the library's code after its entry
// returns: once the entry ran, deleting the thread object must not unload the library under them.
TEST(ServerThreadTest, ALibraryWhoseEntryRanStaysLoadedAfterTheThreadIsDeleted)
{
    CLogCapture log;
    {
        SSharedServerParameters block;
        block.m_launchEvent.set();
        CServerThread thread(nullptr, nullptr, g_serverLine, 5, &block, ORVANE_TEST_SERVER_THROWING);
        thread.start();
        ASSERT_TRUE(block.m_serverExitEvent.waitFor(10'000'000'000));
        thread.stop();
    }
    // RTLD_NOLOAD loads nothing: it gives a handle only if the library is still in the process.
    // That handle counts as a reference, hence the dlclose.
    void* loaded = dlopen(ORVANE_TEST_SERVER_THROWING, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded != nullptr)
    {
        dlclose(loaded);
    }
}
