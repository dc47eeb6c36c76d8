// The asynchronous key state the frame loop asks for F8 follows the application window's keys.

#include "IEngine/Tests/ApplicationTestFixture.h"

#include "IRenderer/Windows/CWindow.h"
#include "Platform/Win32/CKeyboardState.h"
#include "Platform/Window/CWindowLayer.h"

#include <gtest/gtest.h>

namespace
{
    using namespace Orvane::Engine;
    using namespace Orvane::Engine::Testing;

    class ApplicationKeyTest : public CApplicationTest
    {
    protected:
        void SetUp() override
        {
            // Skips no base set-up: CDX11Test prepares the renderer side, and the headless layer
            // is chosen before startApplication, which relies on that choice.
            CDX11Test::SetUp();
            ASSERT_TRUE(Orvane::Platform::CWindowLayer::selectHeadless());
            startApplication();
        }
    };
} // namespace

TEST_F(ApplicationKeyTest, WindowKeysFeedTheAsynchronousKeyState)
{
    constexpr int F8 = 0x77;
    createWindow("<Window><Attribs>NoBorder</Attribs><Width>32</Width><Height>32</Height></Window>");
    m_application->updateWindowFocus();
    // Reading clears the low bit, which reports a press since the last read, so a press left by an
    // earlier test cannot count here.
    Orvane::Platform::getAsyncKeyState(F8);

    Orvane::Platform::SRawKeyboard raw;
    raw.makeCode = 0x42;
    raw.virtualKey = F8;
    Orvane::Platform::CWindowLayer::injectRawKeyboard(raw);
    m_application->updateWindowFocus();
    // Bit 0x8000 says the key is down and bit 0x0001 that it was pressed since the last read.
    EXPECT_EQ(static_cast<std::uint16_t>(Orvane::Platform::getAsyncKeyState(F8)), 0x8001u);

    raw.flags = Orvane::Platform::RawFlags::Break;
    Orvane::Platform::CWindowLayer::injectRawKeyboard(raw);
    m_application->updateWindowFocus();
    // The previous read used up the low bit and the release cleared the high one, so nothing is
    // left.
    EXPECT_EQ(Orvane::Platform::getAsyncKeyState(F8), 0);
}
