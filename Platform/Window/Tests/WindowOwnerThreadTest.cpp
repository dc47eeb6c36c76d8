// A thread that does not own a window sees it as on Windows: no focus and none of its messages.

#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Orvane::Platform;

namespace
{
    std::intptr_t ownerThreadProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
    {
        return CWindowLayer::defWindowProc(window, message, wParam, lParam);
    }
} // namespace

TEST(WindowOwnerThreadTest, OtherThreadsSeeNeitherTheFocusNorTheMessages)
{
    ASSERT_TRUE(CWindowLayer::selectHeadless());
    SWindowClass windowClass;
    windowClass.name = "OwnerThreadClass";
    windowClass.windowProc = ownerThreadProc;
    ASSERT_TRUE(CWindowLayer::registerClass(windowClass));
    const WindowHandle window =
        CWindowLayer::createWindow(Styles::ExAppWindow, "OwnerThreadClass", "Owner", 0x00CF0000, 0, 0, 200, 100, 0, nullptr);
    ASSERT_NE(window, 0u);
    CWindowLayer::showWindow(window, ShowCommands::Normal);
    CWindowLayer::setFocus(window);
    // The offset number and the wParam of 7 mark this message, so the owner's loop can pick it out
    // from anything else in the queue.
    ASSERT_TRUE(CWindowLayer::postMessage(window, Messages::Close + 0x400, 7, 0));

    // Both results start at the opposite of what is expected, so a thread that wrote nothing would
    // fail the checks.
    WindowHandle focusSeen = 1;
    bool messageSeen = true;
    std::thread other([&] {
        focusSeen = CWindowLayer::getFocus();
        SMessage message;
        messageSeen = CWindowLayer::peekMessage(message, window, 0, 0, true);
    });
    // Joining first makes it sound to read the two variables the thread wrote through references.
    other.join();
    EXPECT_EQ(focusSeen, 0u);
    EXPECT_FALSE(messageSeen);

    // The owner still has both.
    EXPECT_EQ(CWindowLayer::getFocus(), window);
    SMessage message;
    bool found = false;
    // The other thread's peek asked for removal, so finding the message here shows that it took
    // nothing away.
    while (CWindowLayer::peekMessage(message, window, 0, 0, true))
    {
        found = found || (message.message == Messages::Close + 0x400 && message.wParam == 7);
    }
    EXPECT_TRUE(found);

    // The window goes before its class, because a class in use cannot be unregistered, and the
    // queue is drained so nothing is left for later tests on this thread.
    EXPECT_TRUE(CWindowLayer::destroyWindow(window));
    while (CWindowLayer::peekMessage(message, 0, 0, 0, true))
    {
    }
    EXPECT_TRUE(CWindowLayer::unregisterClass("OwnerThreadClass"));
}
