/*
 * Runs the window class against a real X server started for the test, and checks its results from
 * outside with xwininfo and xprop as well as through its own getters. One window goes through
 * creation, mapping, renaming and closing, with the test pumping its messages by hand.
 */
#include "IRenderer/Windows/CWindowManager.h"
#include "IRenderer/Windows/CWindowWin32.h"
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace Orvane::Engine;
namespace Platform = Orvane::Platform;

TEST(WindowX11, CreatedWindowHasTheClientSizeAndTitleAskedFor)
{
    // Declared before the manager and the window, so it is destroyed after both.
    Platform::Testing::CXvfbServer server;
    if (!server.isRunning())
    {
        GTEST_SKIP() << "no X server for the X11 back end: " << server.getError();
    }
    ASSERT_TRUE(Platform::CWindowLayer::selectX11(server.getDisplayName().c_str()));
    CWindowManager manager;
    CRefPtr<CWindow> window = manager.createWindow("Korvessa", 800, 600, WindowAttribs::Centered);
    window->show();
    // Pump until the server has mapped it.
    const std::string id = std::to_string(window->getHandle());
    std::string info;
    // Up to 200 tries with 10 ms pauses allow at least 2 seconds; running out is not itself a
    // failure, and the checks below then judge the last output.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        window->processMessages();
        info = server.run("xwininfo -id " + id);
        if (info.find("IsViewable") != std::string::npos)
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(info.find("Width: 800"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 600"), std::string::npos) << info;
    EXPECT_NE(server.run("xprop -id " + id + " WM_NAME").find("\"Korvessa\""), std::string::npos);
    EXPECT_EQ(window->getClientWidth(), 800u);
    EXPECT_EQ(window->getClientHeight(), 600u);

    window->setTitle("Renamed");
    // No messages are pumped after setTitle, so the new name must already be on the server.
    EXPECT_NE(server.run("xprop -id " + id + " _NET_WM_NAME").find("\"Renamed\""), std::string::npos);

    window->close();
    // Closing may need pumped messages to finish; the cap of 100 rounds keeps a stuck close from
    // hanging the run.
    for (int attempt = 0; attempt < 100 && !window->isClosed(); ++attempt)
    {
        window->processMessages();
    }
    EXPECT_TRUE(window->isClosed());
    window = nullptr;
    Platform::CWindowLayer::unregisterClass(CWindowWin32::ClassName);
    EXPECT_TRUE(Platform::CWindowLayer::selectHeadless());
}
