/*
 * Checks the engine's MurmurHash3, CRC-32 and 64-bit string hashes against fixed values and
 * outside implementations: the murmurhash library, Python's zlib, Abseil and farmhash. The
 * streaming hashes are fed the same bytes in pieces cut at many places, and the result must equal
 * that of one whole pass. Test data comes from a simple formula or a fixed seed, so a failure can
 * be repeated.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Types/CCrc32.h"
#include "IKernel/Types/CMurmurHash3.h"
#include "IKernel/Types/CMurmurHash3_128.h"
#include "IKernel/Types/HashString64.h"

#include <absl/hash/internal/city.h>
#include <farmhash.h>
#include <gtest/gtest.h>
#include <murmurhash.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Deterministic bytes that Python can rebuild: (i * 131 + 7) & 255.
    std::vector<unsigned char> sampleBytes(std::size_t count)
    {
        std::vector<unsigned char> bytes(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            // The cast keeps the low eight bits, as & 255 does in Python: i = 2 gives 262 + 7 =
            // 269, stored as 13.
            bytes[i] = static_cast<unsigned char>(i * 131 + 7);
        }
        return bytes;
    }

    // Feeds the bytes in three pieces cut at a and b.
    template <typename THash>
    void feedInPieces(THash& hash, const unsigned char* data, unsigned int length, unsigned int a, unsigned int b)
    {
        hash.update(data, a);
        hash.update(data + a, b - a);
        hash.update(data + b, length - b);
    }
} // namespace

TEST(MurmurHash3, KnownValuesWithEngineSeed)
{
    struct SCase
    {
        const char* text;
        unsigned int expected;
    };
    const SCase cases[] = {{"", 0x79372d68u}, {"a", 0xcec8d3d0u}, {"abc", 0x8e8dba8eu}, {"file", 0x31704050u}};
    for (const SCase& c : cases)
    {
        CMurmurHash3 hash(0xbadf00d);
        EXPECT_EQ(hash.hash(c.text, static_cast<unsigned int>(std::strlen(c.text))), c.expected) << c.text;
        std::uint32_t reference = 0;
        lmmh_x86_32(c.text, static_cast<unsigned int>(std::strlen(c.text)), 0xbadf00d, &reference);
        EXPECT_EQ(reference, c.expected) << c.text;
    }

    // Built without a seed, yet it must give the same value for "abc" as the seeded objects above,
    // so 0xbadf00d is the default.
    CMurmurHash3 streamed;
    streamed.update("a", 1);
    streamed.update("bc", 2);
    EXPECT_EQ(streamed.getValue(), 0x8e8dba8eu);
    // Reading the value does not finish the state: feeding may go on.
    EXPECT_EQ(streamed.getValue(), 0x8e8dba8eu);
    // The fourth byte completes a 4-byte block begun by the three before it, which shows that
    // reading the value left the pending bytes in place.
    streamed.update("d", 1);
    EXPECT_EQ(streamed.getValue(), CMurmurHash3().hash("abcd", 4));
    // hash() starts again from the seed.
    EXPECT_EQ(streamed.hash("abc", 3), 0x8e8dba8eu);
}

TEST(MurmurHash3, StreamedAndOneShotMatchReferenceForEverySplit)
{
    // 41 bytes make ten 4-byte blocks and one byte over, and the lengths from 0 up cover tails of
    // 0 to 3 bytes many times.
    const std::vector<unsigned char> data = sampleBytes(41);
    for (unsigned int seed : {0u, 0xbadf00du, 0xffffffffu})
    {
        for (unsigned int length = 0; length <= data.size(); ++length)
        {
            std::uint32_t reference = 0;
            lmmh_x86_32(data.data(), length, seed, &reference);
            ASSERT_EQ(CMurmurHash3::hashOnce(data.data(), length, seed), reference) << "length " << length;
            for (unsigned int a = 0; a <= length; ++a)
            {
                // The first cut takes every position and the second moves in steps of 3. As 3 and
                // 4 share no factor, the cuts fall at differing offsets within a block.
                for (unsigned int b = a; b <= length; b += 3)
                {
                    CMurmurHash3 hash(seed);
                    feedInPieces(hash, data.data(), length, a, b);
                    ASSERT_EQ(hash.getValue(), reference)
                        << "seed " << seed << " length " << length << " cuts " << a << "," << b;
                }
            }
        }
    }
}

TEST(MurmurHash3_128, StreamedMatchesReference)
{
    // The 128-bit variant works in 16-byte blocks, so 70 bytes give four blocks and a tail of 6.
    const std::vector<unsigned char> data = sampleBytes(70);
    for (unsigned int seed : {0u, 0xbadf00du})
    {
        for (unsigned int length = 0; length <= data.size(); ++length)
        {
            std::uint64_t reference[2] = {};
            lmmh_x64_128(data.data(), length, seed, reference);
            for (unsigned int a = 0; a <= length; a += 5)
            {
                // Halves what follows the first cut: length 70 with a = 10 puts the second cut at
                // 40.
                const unsigned int b = a + (length - a) / 2;
                CMurmurHash3_128 hash(seed);
                feedInPieces(hash, data.data(), length, a, b);
                std::uint64_t value[2] = {};
                // The call returns the buffer it was given, so it can be used within an
                // expression.
                EXPECT_EQ(hash.getValue(value), value);
                ASSERT_EQ(value[0], reference[0]) << "length " << length << " cut " << a;
                ASSERT_EQ(value[1], reference[1]) << "length " << length << " cut " << a;
            }
        }
    }

    CMurmurHash3_128 hash(0xbadf00d);
    // 20 bytes leave one full block mixed in and 4 bytes pending; reset must drop both and go back
    // to the constructor's seed, not to zero.
    hash.update(data.data(), 20);
    hash.reset();
    std::uint64_t afterReset[2] = {};
    std::uint64_t empty[2] = {};
    lmmh_x64_128("", 0, 0xbadf00d, empty);
    hash.getValue(afterReset);
    EXPECT_EQ(afterReset[0], empty[0]);
    EXPECT_EQ(afterReset[1], empty[1]);
}

TEST(Crc32, KnownValuesAndStreaming)
{
    CCrc32 crc;
    EXPECT_EQ(crc.hash("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc.hash("", 0), 0u);

    // Starts a new stream, after which three updates, one of them empty, must match the value of
    // the whole text.
    crc.reset();
    crc.update("1234", 4);
    crc.update("", 0);
    crc.update("56789", 5);
    EXPECT_EQ(crc.getValue(), 0xCBF43926u);
}

TEST(Crc32, MatchesPythonZlib)
{
    const std::vector<unsigned int> lengths = {1, 2, 3, 7, 64, 255, 1000, 4097};
    // The line break is needed because Python does not accept a for statement after a semicolon on
    // the same line. The trailing comma added for each length is valid in a tuple.
    std::string command = "/usr/bin/python3 -c \"import zlib\nfor n in (";
    for (unsigned int n : lengths)
    {
        command += std::to_string(n) + ",";
    }
    command += "): print(zlib.crc32(bytes((i * 131 + 7) & 255 for i in range(n))))\"";

    int status = -1;
    const std::string output = Testing::runPythonOutput(command, &status);
    const char* at = output.c_str();
    const std::vector<unsigned char> data = sampleBytes(4097);
    for (unsigned int n : lengths)
    {
        unsigned long expected = 0;
        int used = 0;
        // %lu skips the line break before each number, and %n stores how many characters were read
        // without adding to the returned count, so success is 1.
        ASSERT_EQ(std::sscanf(at, "%lu%n", &expected, &used), 1) << "python3 gave no value for length " << n;
        // Moves past the number just read, so the lengths must be visited in the order Python
        // printed them.
        at += used;
        CCrc32 crc;
        // For n = 1 both cuts are 0, so two empty pieces precede the single byte; for 4097 they
        // fall at 1365 and 2048.
        feedInPieces(crc, data.data(), n, n / 3, n / 2);
        EXPECT_EQ(crc.getValue(), expected) << "length " << n;
    }
    // Checked last, so that missing output is reported first, with the length concerned.
    EXPECT_EQ(status, 0);
}

TEST(HashString64, MatchesCityHash64ForEveryLengthUpTo1024)
{
    EXPECT_EQ(hashString64("", 0), 0x9ae16a3b2f90404full);
    // Abseil keeps CityHash64 v1.1.1 as it was published; farmhash's 64-bit fingerprint shares its cases up
    // to 32 bytes only (it has no CityHash64 of its own), so it is a second witness for the short ones.
    std::vector<unsigned char> data(1024);
    std::mt19937 random(73);
    for (unsigned char& byte : data)
    {
        byte = static_cast<unsigned char>(random());
    }
    const char* const bytes = reinterpret_cast<const char*>(data.data());
    for (unsigned int length = 0; length <= 1024; ++length)
    {
        EXPECT_EQ(hashString64(data.data(), length), absl::hash_internal::CityHash64(bytes, length))
            << "length " << length;
        if (length <= 32)
        {
            EXPECT_EQ(hashString64(data.data(), length), util::Fingerprint64(bytes, length)) << "length " << length;
        }
    }
}

TEST(HashString64, LongInputsUseEveryByte)
{
    // Each branch (33-64, and the 64-byte loop with its tail) reacts to a change in any byte, first,
    // middle or last.
    std::vector<unsigned char> data = sampleBytes(300);
    // The lengths sit on the branch edges: 33 and 64 bound the middle branch, 65 is the first to
    // enter the loop, and 128 and 129 lie on either side of two full 64-byte blocks.
    for (unsigned int length : {33u, 48u, 64u, 65u, 128u, 129u, 300u})
    {
        const std::uint64_t base = hashString64(data.data(), length);
        for (unsigned int at : {0u, length / 2, length - 1})
        {
            // Flips a single bit, and the same XOR after the check restores it, so each position
            // is compared with an unchanged base.
            data[at] ^= 0x01;
            EXPECT_NE(hashString64(data.data(), length), base) << "length " << length << " byte " << at;
            data[at] ^= 0x01;
        }
        // Dropping the last byte must change the hash as well, so the length counts too.
        EXPECT_NE(hashString64(data.data(), length), hashString64(data.data(), length - 1)) << length;
    }
}
