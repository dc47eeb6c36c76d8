/*
 * Checks the monitor and mode queries of CDisplayLayer against two backends. The headless test
 * reads the built-in monitor list, then replaces it with scripted ones and queries by name and
 * index. The X11 test starts its own Xvfb server and compares the layer's modes with the output of
 * xrandr, skipping when either program cannot be used. Both select their backend through
 * CWindowLayer before the first query.
 */
#include "Platform/Window/CDisplayLayer.h"
#include "Platform/Window/CWindowLayer.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace Orvane::Platform;

namespace
{
    class DisplayLayerHeadless : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(CWindowLayer::selectHeadless()); }
        // The scripted list outlives a test body, so it is reset here to keep it out of later
        // tests.
        void TearDown() override { CDisplayLayer::resetHeadlessMonitors(); }
    };
} // namespace

TEST_F(DisplayLayerHeadless, AnswersTheFixedListUntilScripted)
{
    std::vector<SDisplayMonitor> monitors = CDisplayLayer::getMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].modes.size(), 8u);
    // Mode indexes start at 0: with eight modes, 7 is the last and 8 must fail.
    SDisplayMode mode;
    ASSERT_TRUE(CDisplayLayer::enumDisplaySettings("", 7, mode));
    EXPECT_EQ(mode.width, 1920u);
    EXPECT_EQ(mode.bitsPerPixel, 32u);
    EXPECT_FALSE(CDisplayLayer::enumDisplaySettings(nullptr, 8, mode));

    SDisplayMonitor side;
    side.name = "DP-2";
    side.x = 1920;
    side.modes = {{2560, 1440, 32, 144}, {1280, 720, 16, 60}};
    // Copying the built-in monitor keeps its primary flag and modes, so the empty name below still
    // finds a 640-wide mode at index 0.
    SDisplayMonitor main = monitors[0];
    main.name = "DP-1";
    CDisplayLayer::setHeadlessMonitors({main, side});
    ASSERT_TRUE(CDisplayLayer::enumDisplaySettings("DP-2", 1, mode));
    EXPECT_EQ(mode.height, 720u);
    EXPECT_EQ(mode.bitsPerPixel, 16u);
    EXPECT_FALSE(CDisplayLayer::enumDisplaySettings("DP-2", 2, mode));
    EXPECT_FALSE(CDisplayLayer::enumDisplaySettings("HDMI-9", 0, mode));
    ASSERT_TRUE(CDisplayLayer::enumDisplaySettings("", 0, mode));
    EXPECT_EQ(mode.width, 640u);
    // With no monitors at all, even the empty name has nothing to resolve to.
    CDisplayLayer::setHeadlessMonitors({});
    EXPECT_FALSE(CDisplayLayer::enumDisplaySettings("", 0, mode));
}

TEST(DisplayLayerX11, MonitorsAndModesAreWhatXRandRReports)
{
    Testing::CXvfbServer server;
    if (!server.isRunning())
    {
        GTEST_SKIP() << "no X server: " << server.getError();
    }
    // The shell's command -v prints nothing for a program it cannot find.
    if (server.run("command -v xrandr").empty())
    {
        GTEST_SKIP() << "xrandr is not installed";
    }
    ASSERT_TRUE(CWindowLayer::selectX11(server.getDisplayName().c_str()));
    std::vector<SDisplayMonitor> monitors = CDisplayLayer::getMonitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].name, "screen");
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].width, 1280);
    EXPECT_EQ(monitors[0].height, 1024);

    // Every mode line xrandr lists for the output, in its order.
    std::istringstream listing(server.run("xrandr --query"));
    std::vector<std::string> expected;
    for (std::string line; std::getline(listing, line);)
    {
        std::size_t x = line.find('x');
        // Mode lines are indented by three spaces, while the screen and output headings start at
        // the first column; rfind at position 0 serves as a starts-with test.
        if (line.rfind("   ", 0) == 0 && x != std::string::npos)
        {
            std::istringstream words(line);
            std::string size;
            // Only the first word, such as 1280x1024, is kept; the refresh rates after it are
            // dropped.
            words >> size;
            expected.push_back(size);
        }
    }
    std::vector<std::string> seen;
    for (const SDisplayMode& mode : monitors[0].modes)
    {
        seen.push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height));
        EXPECT_EQ(mode.bitsPerPixel, 32u);
    }
    EXPECT_EQ(seen, expected);
    // Xvfb has one mode without timings (xrandr shows 0.00 Hz) and takes no new ones.
    EXPECT_EQ(seen.size(), 1u);
    SDisplayMode mode;
    ASSERT_TRUE(CDisplayLayer::enumDisplaySettings("screen", 0, mode));
    EXPECT_EQ(mode.refreshRate, 0u);
    EXPECT_FALSE(CDisplayLayer::enumDisplaySettings("screen", 1, mode));
    // The layer leaves the X11 display while the server still runs; the server's destructor stops
    // it when the test returns.
    EXPECT_TRUE(CWindowLayer::selectHeadless());
}
