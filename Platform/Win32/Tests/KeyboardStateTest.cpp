#include "Platform/Win32/CKeyboardState.h"

#include <gtest/gtest.h>

using namespace Orvane::Platform;

TEST(KeyboardStateTest, DownBitFollowsTheKeyAndThePressLatchClearsOnQuery)
{
    constexpr int F8 = 0x77;
    getAsyncKeyState(F8);
    EXPECT_EQ(getAsyncKeyState(F8), 0);

    setAsyncKeyDown(F8, true);
    EXPECT_EQ(static_cast<std::uint16_t>(getAsyncKeyState(F8)), 0x8001u);
    EXPECT_EQ(static_cast<std::uint16_t>(getAsyncKeyState(F8)), 0x8000u);
    setAsyncKeyDown(F8, false);
    EXPECT_EQ(getAsyncKeyState(F8), 0);

    // Pressed and released between two queries: only the latch tells.
    setAsyncKeyDown(F8, true);
    setAsyncKeyDown(F8, false);
    EXPECT_EQ(getAsyncKeyState(F8), 1);
    EXPECT_EQ(getAsyncKeyState(F8), 0);

    // Every key up at once; keys past the table answer nothing.
    setAsyncKeyDown(0x41, true);
    releaseAsyncKeys();
    EXPECT_EQ(getAsyncKeyState(0x41), 1);
    EXPECT_EQ(getAsyncKeyState(0x41), 0);
    setAsyncKeyDown(300, true);
    EXPECT_EQ(getAsyncKeyState(300), 0);
    EXPECT_EQ(getAsyncKeyState(-1), 0);
}
