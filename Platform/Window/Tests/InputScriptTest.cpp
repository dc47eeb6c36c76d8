// The headless input script: what reads, what is refused with its line, and the steps played through the
// layer to a focused window in time order, with loading gaps left out of the script's clock.
#include "Platform/Window/CInputScript.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane::Platform;
using Orvane::Platform::Detail::CInputScript;

TEST(InputScriptTest, LinesReadIntoStepsInTimeOrderAndBadLinesAreRefusedWithTheirNumber)
{
    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("# comment\n\n2 close\n0.5 key e0:0x48 down # up arrow\n0.5 key 0x41 up\n"
                             "1 button right down\n1 move -3 4\n1 wheel -120\n1 cursor 10 20\n1.5 post 0x10 1 2\n"
                             "1.5 wait SpawnMenu 2.5\n",
                             error))
        << error;
    const std::vector<CInputScript::SStep>& steps = script.getSteps();
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].kind, CInputScript::TKind::Key);
    EXPECT_EQ(steps[0].values[0], 0x48);
    EXPECT_EQ(steps[0].values[1], RawFlags::E0);
    EXPECT_EQ(steps[1].values[1], RawFlags::Break);
    EXPECT_EQ(steps[2].values[0], Messages::RButtonDown);
    EXPECT_EQ(steps[3].values[0], -3);
    EXPECT_EQ(steps[6].kind, CInputScript::TKind::Post);
    EXPECT_EQ(steps[7].kind, CInputScript::TKind::Wait);
    EXPECT_EQ(steps[7].state, "SpawnMenu");
    EXPECT_EQ(steps[7].values[0], 2500);
    EXPECT_EQ(steps[8].kind, CInputScript::TKind::Close);
    EXPECT_DOUBLE_EQ(steps[8].at, 2.0);

    const struct
    {
        const char* text;
        const char* error;
    } refused[] = {
        {"close\n", "1: the time is not a number of seconds"},
        {"1 close\n-1 close\n", "2: the time is not a number of seconds"},
        {"1 jump\n", "1: unknown event or wrong number of arguments"},
        {"1 close now\n", "1: unknown event or wrong number of arguments"},
        {"1 key 0x41 sideways\n", "1: an argument does not read"},
        {"1 key 0x80 down\n", "1: an argument does not read"},
        {"1 button left twice\n", "1: an argument does not read"},
        {"1 move 3 four\n", "1: an argument does not read"},
        {"1 post 70000 0 0\n", "1: an argument does not read"},
        {"1 post 0x46 0 4096\n", "1: the message carries a pointer"},
        {"1 post 1 0 0\n", "1: the message carries a pointer"},
        {"1 wait Ingame\n", "1: unknown event or wrong number of arguments"},
        {"1 wait Ingame soon\n", "1: an argument does not read"},
        {"1 wait Ingame 0\n", "1: an argument does not read"},
        {"1 after Screenshot\n", "1: unknown event or wrong number of arguments"},
        {"1 after Screenshot -1\n", "1: an argument does not read"},
    };
    for (const auto& entry : refused)
    {
        CInputScript bad;
        std::string why;
        EXPECT_FALSE(bad.parse(entry.text, why)) << entry.text;
        EXPECT_EQ(why, entry.error) << entry.text;
        EXPECT_TRUE(bad.getSteps().empty());
    }
}

namespace
{
    thread_local std::vector<std::uint32_t>* t_scriptSeen = nullptr;

    std::intptr_t scriptRecordingProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam)
    {
        if (t_scriptSeen != nullptr)
        {
            t_scriptSeen->push_back(message);
        }
        return message == Messages::Close ? 0 : CWindowLayer::defWindowProc(window, message, wParam, lParam);
    }

    // A headless window of a class of its own whose messages land in the list given; 0 when it cannot be made.
    WindowHandle recordingWindow(const char* className, std::vector<std::uint32_t>& seen)
    {
        if (!CWindowLayer::selectHeadless())
        {
            return 0;
        }
        SWindowClass windowClass;
        windowClass.name = className;
        windowClass.windowProc = scriptRecordingProc;
        if (CWindowLayer::registerClass(windowClass) == 0)
        {
            return 0;
        }
        t_scriptSeen = &seen;
        return CWindowLayer::createWindow(0, className, "Script", 0x00CF0000, 0, 0, 300, 200, 0, nullptr);
    }

    void dispatchAll()
    {
        SMessage message;
        while (CWindowLayer::peekMessage(message, 0, 0, 0, true))
        {
            CWindowLayer::dispatchMessage(message);
        }
    }

    // One pump of a frame: what is due plays and is dispatched, its messages left alone in seen.
    void playAPump(CInputScript& script, std::vector<std::uint32_t>& seen)
    {
        seen.clear();
        script.play();
        dispatchAll();
    }

    // Closes a window recordingWindow made and stops recording; whether its class went too.
    bool closeRecordingWindow(WindowHandle window, const char* className)
    {
        t_scriptSeen = nullptr;
        CWindowLayer::destroyWindow(window);
        dispatchAll();
        return CWindowLayer::unregisterClass(className);
    }
} // namespace

TEST(InputScriptTest, StepsPlayOnceDueAReleaseAPumpAfterItsPressAndALongPumpGapCountsLittle)
{
    std::vector<std::uint32_t> seen;
    const WindowHandle window = recordingWindow("InputScriptClass", seen);
    ASSERT_NE(window, 0u);
    SRawInputDevice device{1, 6, 0, window};
    ASSERT_TRUE(CWindowLayer::registerRawInputDevices(&device, 1));
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t wheel = 0;
    CWindowLayer::takeRawMouse(dx, dy, wheel);

    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("0 key 0x41 down\n0 move 5 -2\n0 wheel 120\n0 key 0x41 up\n1 button left down\n"
                             "1 button left up\n1.2 close\n",
                             error))
        << error;
    // Nothing plays before a window has the focus.
    script.play();
    dispatchAll();
    EXPECT_TRUE(seen.empty());

    CWindowLayer::setFocus(window);
    seen.clear();
    script.play();
    dispatchAll();
    // The key's release was due with its press: it waits for a pump a frame later, so a frame sees the key held;
    // the further peeks of the same message loop do not release it.
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::Input, Messages::KeyDown}));
    CWindowLayer::takeRawMouse(dx, dy, wheel);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, -2);
    EXPECT_EQ(wheel, 120);
    seen.clear();
    script.play();
    dispatchAll();
    EXPECT_TRUE(seen.empty());
    std::this_thread::sleep_for(CInputScript::C_MIN_HOLD);
    script.play();
    dispatchAll();
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::Input, Messages::KeyUp}));
    // A long stretch without pumps (loading) counts as one short step (half a second), so the button is not due
    // yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    seen.clear();
    script.play();
    dispatchAll();
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(script.isDone());
    // Frames count as they pass: frames of 0.15 s play the rest in five pumps, the button's press and release in
    // two of them (the release a frame later still, since its frame came sooner than C_MIN_HOLD, and the clock
    // stops at it meanwhile, so the close still comes 0.2 s of clock after the release).
    std::vector<std::vector<std::uint32_t>> pumps;
    std::vector<std::uint32_t> played;
    int count = 0;
    for (; count < 20 && !script.isDone(); ++count)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        seen.clear();
        script.play();
        dispatchAll();
        pumps.push_back(seen);
        played.insert(played.end(), seen.begin(), seen.end());
    }
    EXPECT_TRUE(script.isDone());
    EXPECT_LE(count, 5);
    EXPECT_EQ(played, (std::vector<std::uint32_t>{Messages::LButtonDown, Messages::LButtonUp, Messages::Close}));
    for (const std::vector<std::uint32_t>& pump : pumps)
    {
        EXPECT_FALSE(pump.size() >= 2 && pump[0] == Messages::LButtonDown) << "pressed and released in one pump";
    }

    EXPECT_TRUE(closeRecordingWindow(window, "InputScriptClass"));
}

// A key pressed again as it is released (the demo's pictures every half second): the release and the next press
// due in one pump play in two, C_MIN_HOLD apart, so that no read of a frame's input between two pumps sees two
// presses of the key.
TEST(InputScriptTest, APressDueWithItsKeysReleaseWaitsAsLongAsAReleaseDoes)
{
    std::vector<std::uint32_t> seen;
    const WindowHandle window = recordingWindow("InputScriptAgainClass", seen);
    ASSERT_NE(window, 0u);
    SRawInputDevice device{1, 6, 0, window};
    ASSERT_TRUE(CWindowLayer::registerRawInputDevices(&device, 1));
    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("0 key 0x58 down\n0 key 0x58 up\n0 key 0x58 down\n0 key 0x58 up\n", error)) << error;
    CWindowLayer::setFocus(window);
    std::vector<std::vector<std::uint32_t>> pumps;
    for (int count = 0; count < 4 && !script.isDone(); ++count)
    {
        if (count > 0)
        {
            std::this_thread::sleep_for(CInputScript::C_MIN_HOLD);
        }
        seen.clear();
        script.play();
        script.play();
        dispatchAll();
        pumps.push_back(seen);
    }
    EXPECT_TRUE(script.isDone());
    EXPECT_EQ(pumps, (std::vector<std::vector<std::uint32_t>>{{Messages::Input, Messages::KeyDown},
                                                              {Messages::Input, Messages::KeyUp},
                                                              {Messages::Input, Messages::KeyDown},
                                                              {Messages::Input, Messages::KeyUp}}));
    EXPECT_TRUE(closeRecordingWindow(window, "InputScriptAgainClass"));
}

// A wait holds the script's clock until the program reports the state, and the steps after it count from then; a
// state that never comes stops the script at the ceiling and closes the window, the reason kept for the program.
TEST(InputScriptTest, AWaitHoldsTheClockUntilTheStateAndStopsTheScriptAtItsCeiling)
{
    std::vector<std::uint32_t> seen;
    const WindowHandle window = recordingWindow("InputScriptWaitClass", seen);
    ASSERT_NE(window, 0u);
    CWindowLayer::setFocus(window);
    const auto pump = [&](CInputScript& script) { playAPump(script, seen); };

    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("0 cursor 1 1\n0.2 wait SpawnMenu 60\n0.2 cursor 2 2\n0.5 close\n", error)) << error;
    script.reportState("Menu");
    pump(script);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::MouseMove}));
    // A second and more of frames in another state: nothing after the wait plays.
    for (int frame = 0; frame < 6; ++frame)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pump(script);
        EXPECT_TRUE(seen.empty());
    }
    script.reportState("SpawnMenu");
    pump(script);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::MouseMove}));
    // The close is 0.3 s after the wait, not already due by the time held.
    pump(script);
    EXPECT_TRUE(seen.empty());
    for (int frame = 0; frame < 10 && !script.isDone(); ++frame)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pump(script);
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::Close}));
    EXPECT_TRUE(script.getFailure().empty());

    CInputScript stuck;
    ASSERT_TRUE(stuck.parse("0 wait Ingame 0.3\n0 cursor 3 3\n", error)) << error;
    stuck.reportState("SpawnMenu");
    pump(stuck);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(stuck.isDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    pump(stuck);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::Close}));
    EXPECT_TRUE(stuck.isDone());
    EXPECT_EQ(stuck.getFailure(), "the program was not in the state 'Ingame' within 0.3 s");

    EXPECT_TRUE(closeRecordingWindow(window, "InputScriptWaitClass"));
}

// An after step takes one report of its event: reports made before it count, each after step on the event takes
// one of them (two presses of the picture key wait for two pictures), a state of that name is no report, and a
// report that never comes stops the script at the ceiling, the reason kept for the program.
TEST(InputScriptTest, AnAfterStepTakesOneReportOfItsEventAndStopsTheScriptAtItsCeiling)
{
    std::vector<std::uint32_t> seen;
    const WindowHandle window = recordingWindow("InputScriptAfterClass", seen);
    ASSERT_NE(window, 0u);
    CWindowLayer::setFocus(window);
    const auto pump = [&](CInputScript& script) { playAPump(script, seen); };

    CInputScript script;
    std::string error;
    ASSERT_TRUE(script.parse("0 after Screenshot 60\n0 cursor 1 1\n0 after Screenshot 60\n0 cursor 2 2\n"
                             "0 after Screenshot 60\n0 cursor 3 3\n0 after Screenshot 0.3\n0 cursor 4 4\n",
                             error))
        << error;
    ASSERT_EQ(script.getSteps().size(), 8u);
    EXPECT_EQ(script.getSteps()[0].kind, CInputScript::TKind::After);
    EXPECT_EQ(script.getSteps()[0].state, "Screenshot");
    EXPECT_EQ(script.getSteps()[0].values[0], 60000);
    script.reportEvent("Screenshot");
    pump(script);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::MouseMove}));
    script.reportEvent("Other");
    script.reportState("Screenshot");
    for (int frame = 0; frame < 3; ++frame)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pump(script);
        EXPECT_TRUE(seen.empty());
    }
    script.reportEvent("Screenshot");
    script.reportEvent("Screenshot");
    pump(script);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::MouseMove, Messages::MouseMove}));
    EXPECT_FALSE(script.isDone());
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    pump(script);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{Messages::Close}));
    EXPECT_TRUE(script.isDone());
    EXPECT_EQ(script.getFailure(), "the program did not report 'Screenshot' within 0.3 s");

    EXPECT_TRUE(closeRecordingWindow(window, "InputScriptAfterClass"));
}
