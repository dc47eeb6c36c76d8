#include "Platform/Window/TestSupport/CXvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using Orvane::Platform::Testing::CXvfbServer;

namespace
{
    struct SPicture
    {
        int width = 0;
        int height = 0;
        std::string rgb;

        std::string at(int x, int y) const { return rgb.substr((static_cast<std::size_t>(y) * width + x) * 3, 3); }
    };

    SPicture readPpm(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::string magic;
        int maximum = 0;
        SPicture picture;
        file >> magic >> picture.width >> picture.height >> maximum;
        file.get();
        picture.rgb.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        EXPECT_EQ(magic, "P6");
        EXPECT_EQ(maximum, 255);
        EXPECT_EQ(picture.rgb.size(), static_cast<std::size_t>(picture.width) * picture.height * 3);
        return picture;
    }

    // A window of two colours, red on its left half and blue on its right, shown at x, y.
    Window showTwoColours(Display* display, int x, int y, int width, int height)
    {
        const int screen = DefaultScreen(display);
        const Window window =
            XCreateSimpleWindow(display, RootWindow(display, screen), x, y, width, height, 0, 0, 0x0000ff);
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        XEvent event;
        do
        {
            XNextEvent(display, &event);
        } while (event.type != MapNotify);
        GC gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, 0xff0000);
        XFillRectangle(display, window, gc, 0, 0, width / 2, height);
        XFreeGC(display, gc);
        XSync(display, False);
        return window;
    }
} // namespace

// The capture reads what the server shows of the window: its pixels in their colours, clipped to the screen, and a
// window that is gone is a failed capture, not the end of the test program.
TEST(XvfbCaptureTest, AWindowIsReadAsTheScreenShowsIt)
{
    CXvfbServer server;
    if (!server.isRunning())
    {
        GTEST_SKIP() << server.getError();
    }
    Display* display = XOpenDisplay(server.getDisplayName().c_str());
    ASSERT_NE(display, nullptr);
    char folder[] = "/tmp/orvane-capture-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/window.ppm";

    const Window whole = showTwoColours(display, 100, 50, 64, 32);
    ASSERT_TRUE(server.captureWindow(std::to_string(whole), path));
    SPicture picture = readPpm(path);
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 32);
    EXPECT_EQ(picture.at(0, 0), std::string("\xff\x00\x00", 3));
    EXPECT_EQ(picture.at(31, 31), std::string("\xff\x00\x00", 3));
    EXPECT_EQ(picture.at(32, 0), std::string("\x00\x00\xff", 3));
    EXPECT_EQ(picture.at(63, 31), std::string("\x00\x00\xff", 3));

    // Half of it off the left edge of the screen: the blue half is what shows.
    const Window half = showTwoColours(display, -32, 200, 64, 32);
    ASSERT_TRUE(server.captureWindow(std::to_string(half), path));
    picture = readPpm(path);
    EXPECT_EQ(picture.width, 32);
    EXPECT_EQ(picture.height, 32);
    EXPECT_EQ(picture.at(0, 0), std::string("\x00\x00\xff", 3));

    XDestroyWindow(display, half);
    XSync(display, False);
    EXPECT_FALSE(server.captureWindow(std::to_string(half), std::string(folder) + "/gone.ppm"));
    EXPECT_FALSE(server.captureWindow("0", std::string(folder) + "/none.ppm"));
    XCloseDisplay(display);
    std::remove(path.c_str());
    rmdir(folder);
}
