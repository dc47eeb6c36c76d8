/*
 * Checks the engine's random numbers against fixed values and against each other, and the
 * shortening of source paths to module-relative names. Tests that depend on a particular sequence
 * reseed first, because draws advance a state that persists between calls on the same thread. Byte
 * filling and the two-draw integer are checked by their results and by the draw that follows them.
 */
#include "IKernel/Maths/Rand.h"
#include "IKernel/Debugging/SourceFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

using namespace Orvane::Engine;

TEST(Rand, FollowsTheWindowsRuntimeSequence)
{
    // The published first values of that runtime's rand with its default seed 1.
    Orvane::Engine::srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int value : expected)
    {
        EXPECT_EQ(value, Orvane::Engine::rand());
    }

    Orvane::Engine::srand(0);
    EXPECT_EQ(38, Orvane::Engine::rand());
    EXPECT_EQ(7719, Orvane::Engine::rand());
}

TEST(Rand, BytesAreTheLowBytesOfTheSequenceAndMoveItOn)
{
    for (const unsigned int seed : {0u, 1u, 0xdeadbeefu})
    {
        Orvane::Engine::srand(seed);
        unsigned char expected[1000];
        for (unsigned char& value : expected)
        {
            value = static_cast<unsigned char>(Orvane::Engine::rand() % 256);
        }
        // Draw 1001 shows later whether the byte fill consumed exactly one draw per byte.
        const int next = Orvane::Engine::rand();

        Orvane::Engine::srand(seed);
        unsigned char bytes[1000];
        // A zero-length fill must take no draw, or every following byte would be shifted.
        Orvane::Engine::randBytes(bytes, 0);
        Orvane::Engine::randBytes(bytes, sizeof(bytes));
        EXPECT_EQ(0, std::memcmp(expected, bytes, sizeof(bytes))) << seed;
        EXPECT_EQ(next, Orvane::Engine::rand()) << seed;
    }
}

TEST(Rand, StateIsPerThread)
{
    Orvane::Engine::srand(1);
    Orvane::Engine::rand();
    int other = 0;
    // The new thread never seeds, so 41 shows it starts as if seeded with 1; joining first makes
    // reading the result safe.
    std::thread([&] { other = Orvane::Engine::rand(); }).join();
    EXPECT_EQ(41, other);
    EXPECT_EQ(18467, Orvane::Engine::rand());
}

TEST(SourceFile, NamesTheFileUnderItsModule)
{
    constexpr auto kernel = makeSourceFileName("/src/x/Engine/IKernel/Types/CArray.h");
    EXPECT_STREQ("Types/CArray", kernel.text);
    constexpr auto platform = makeSourceFileName("/src/Platform/Win32/CMessageBox.cpp");
    EXPECT_STREQ("CMessageBox", platform.text);
    // Backslashes count as separators and come out as forward slashes.
    constexpr auto client = makeSourceFileName("C:\\game\\Client\\Networking\\CClientNetwork.cpp");
    EXPECT_STREQ("Networking/CClientNetwork", client.text);
    // Expands to this file's own name, so moving or renaming the file changes the expected text.
    EXPECT_STREQ("Tests/RandTest", ORVANE_SOURCE_FILE);
}

TEST(Rand, RandomUIntJoinsTwoDrawsAndNeverDividesByZero)
{
    // Seed 1 draws 41 then 18467: (18467 << 16) + 41 = 1210253353.
    const struct
    {
        std::int32_t n;
        std::uint32_t expected;
    } cases[] = {{100, 1210253353u % 101u}, {0, 0u}, {1, 1u}, {0x7fffffff, 1210253353u}, {-1, 0u}, {-5, 0u}};
    // The modulus is n + 1, so n is included: 100 gives 1210253353 % 101 = 47. For -1 that modulus
    // would be zero, and negative n must give 0.
    for (const auto& c : cases)
    {
        Orvane::Engine::srand(1);
        EXPECT_EQ(c.expected, Orvane::Engine::randomUInt(c.n)) << c.n;
        // Two draws taken whatever the range.
        EXPECT_EQ(6334, Orvane::Engine::rand()) << c.n;
    }
}
