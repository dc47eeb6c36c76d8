/*
 * Checks the version comparison with the default version and with an older one set by the test.
 */
#include "Platform/Win32/CWindowsVersion.h"

#include <gtest/gtest.h>

using namespace Orvane::Platform;

TEST(WindowsVersion, ComparesMajorThenMinorThenServicePack)
{
    EXPECT_TRUE(isWindowsVersionOrGreater(6, 3, 0)) << "Windows 10 by default";
    EXPECT_FALSE(isWindowsVersionOrGreater(10, 1, 0));

    setReportedWindowsVersion({6, 1, 1});
    struct SCase
    {
        std::uint32_t major, minor, servicePack;
        bool expected;
    };
    // Around 6.1 SP1: {5, 9, 9} passes on the major number alone, while {6, 1, 2} fails only on
    // the service pack.
    const SCase cases[] = {
        {6, 1, 1, true}, {6, 1, 0, true}, {6, 0, 5, true}, {5, 9, 9, true},
        {6, 1, 2, false}, {6, 2, 0, false}, {6, 3, 0, false}, {7, 0, 0, false},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(isWindowsVersionOrGreater(c.major, c.minor, c.servicePack), c.expected)
            << c.major << "." << c.minor << " SP" << c.servicePack;
    }
    // The version is shared by the whole process, so it is put back for later tests.
    resetReportedWindowsVersion();
    EXPECT_TRUE(isWindowsVersionOrGreater(10, 0, 0));
}
