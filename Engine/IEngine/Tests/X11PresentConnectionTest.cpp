// The stand-in's window copies reach the server $DISPLAY names, also after a test stopped the server of an
// earlier one: a call on that server's closed connection would end the program.

#include "Platform/D3D11/X11Window.h"
#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <X11/Xlib.h>

TEST(X11PresentConnectionTest, WindowSizesComeFromEachNewServer)
{
    std::optional<std::string> saved;
    if (const char* display = std::getenv("DISPLAY"))
    {
        saved = display;
    }
    for (unsigned round = 0; round < 2; ++round)
    {
        Orvane::Platform::Testing::CXvfbServer server;
        if (!server.isRunning())
        {
            GTEST_SKIP() << "no X server: " << server.getError();
        }
        Display* display = XOpenDisplay(server.getDisplayName().c_str());
        ASSERT_NE(display, nullptr);
        const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40 + round, 30, 0, 0, 0);
        XSync(display, False);
        setenv("DISPLAY", server.getDisplayName().c_str(), 1);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        EXPECT_TRUE(Orvane::D3D11::x11WindowSize(window, width, height)) << "round " << round;
        EXPECT_EQ(width, 40 + round);
        EXPECT_EQ(height, 30u);
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    if (saved)
    {
        setenv("DISPLAY", saved->c_str(), 1);
    }
    else
    {
        unsetenv("DISPLAY");
    }
}
