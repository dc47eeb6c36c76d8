/*
 * Checks CBufferedStream against a CMemoryStream whose bytes can be inspected directly. Each test
 * wraps a memory stream in a buffer of chosen size, mostly small or odd so that operations cross
 * window edges, and compares the results with a plain string. Tests that write look at the memory
 * after a flush or after the buffered stream has been released, since pending bytes may not have
 * arrived before.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CBufferedStream.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Types/CArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Orvane::Engine;

namespace
{
    // Copies the bytes into a malloc block for the stream. An empty string gives a null block with
    // zero sizes, the starting point for the tests that only write.
    CRefPtr<CMemoryStream> memoryWith(const std::string& bytes, TStreamAccess access)
    {
        void* block = bytes.empty() ? nullptr : std::malloc(bytes.size());
        if (block != nullptr)
        {
            std::memcpy(block, bytes.data(), bytes.size());
        }
        return CRefPtr<CMemoryStream>::adopt(new CMemoryStream(block, bytes.size(), bytes.size(), true, access));
    }

    // Reads the wrapped stream's own data, bypassing the buffer, so it shows only what has really
    // been written through.
    std::string contentOf(CMemoryStream& stream)
    {
        CArray<char> data = stream.copyData();
        return data.isEmpty() ? std::string() : std::string(data.getData(), data.getSize());
    }

    CRefPtr<CBufferedStream> buffered(CStream* stream, std::uint32_t size)
    {
        return CRefPtr<CBufferedStream>::adopt(new CBufferedStream(stream, size));
    }

    // Adds the tens digit modulo 7 to the ones digit, so the pattern repeats only every 70 bytes:
    // byte 5 is 5, but byte 15 is 6. A plain run of digits would hide data misplaced by ten bytes.
    std::string digits(std::size_t size)
    {
        std::string text;
        for (std::size_t i = 0; i < size; ++i)
        {
            text += static_cast<char>('0' + i % 10 + (i / 10) % 7);
        }
        return text;
    }
}

TEST(BufferedStream, ReadsAcrossWindowsAsTheWrappedStreamDoes)
{
    {
        CRefPtr<CMemoryStream> memory = memoryWith("0123456789", TStreamAccess::Read);
        CRefPtr<CBufferedStream> stream = buffered(memory.get(), 4);
        char buffer[16] = {};
        // With a window of 4, this one call has to join pieces of 4, 4 and 2 bytes.
        EXPECT_EQ(stream->readBytes(buffer, 10), 10u);
        EXPECT_EQ(std::string(buffer, 10), "0123456789");
        EXPECT_EQ(stream->getPosition(), 10u);
        // At the end a read returns 0 and leaves the position where it was.
        EXPECT_EQ(stream->readBytes(buffer, 4), 0u);
        EXPECT_EQ(stream->getPosition(), 10u);
    }

    // Reads of many lengths, ending exactly on window edges or across them.
    std::string data = digits(1000);
    // The sizes run from a single byte through exactly the data's length to a window larger than
    // all of it.
    for (std::uint32_t window : {1u, 3u, 7u, 64u, 1000u, 4096u})
    {
        CRefPtr<CMemoryStream> memory = memoryWith(data, TStreamAccess::Read);
        CRefPtr<CBufferedStream> stream = buffered(memory.get(), window);
        std::string result;
        std::size_t step = 1;
        char buffer[128];
        for (;;)
        {
            std::uint64_t got = stream->readBytes(buffer, step);
            result.append(buffer, got);
            EXPECT_EQ(stream->getPosition(), result.size()) << window;
            // A short count marks the end. If the data ends exactly with a read, the next one
            // returns 0 and stops the loop.
            if (got < step)
            {
                break;
            }
            // Varies the length from read to read; it is at most 96 + 12 + 1 = 109 and so fits the
            // 128-byte buffer.
            step = step % 97 + window % 13 + 1;
        }
        EXPECT_EQ(result, data) << window;
    }
}

TEST(BufferedStream, SeeksMoveInsideOrReloadTheWindow)
{
    std::string data = digits(100);
    CRefPtr<CMemoryStream> memory = memoryWith(data, TStreamAccess::Read);
    CRefPtr<CBufferedStream> stream = buffered(memory.get(), 16);
    EXPECT_EQ(stream->getSize(), 100u);
    EXPECT_TRUE(stream->isSizeKnown());
    EXPECT_TRUE(stream->isSeekable());

    struct SStep
    {
        TSeekOrigin origin;
        std::int64_t offset;
        std::uint64_t position;
    };
    // The list mixes short moves with jumps beyond the 16-byte window. Reading byte 5 leaves the
    // position at 6, so Current 3 gives 9; reading byte 50 leaves 51, so Current -45 gives 6.
    const SStep steps[] = {
        {TSeekOrigin::Begin, 5, 5},   {TSeekOrigin::Current, 3, 9},  {TSeekOrigin::Begin, 50, 50},
        {TSeekOrigin::Current, -45, 6}, {TSeekOrigin::End, -10, 90}, {TSeekOrigin::Begin, 0, 0},
    };
    for (const SStep& step : steps)
    {
        stream->seek(step.origin, step.offset);
        EXPECT_EQ(stream->getPosition(), step.position);
        // Each step reads one byte, so a Current offset counts from the byte after.
        EXPECT_EQ(stream->readUInt8(), static_cast<std::uint8_t>(data[step.position])) << step.position;
    }
    stream->setPosition(99);
    EXPECT_EQ(stream->readUInt8(), static_cast<std::uint8_t>(data[99]));
    EXPECT_EQ(stream->readUInt8(), 0) << "past the end a value reads as zero";
}

TEST(BufferedStream, WriteOnlyStreamLeavesExactlyTheBytesWritten)
{
    CRefPtr<CMemoryStream> memory = memoryWith("", TStreamAccess::Write);
    std::string expected;
    {
        // No flush is called: releasing the stream at the end of this scope must write out
        // whatever is still pending before the memory is compared.
        CRefPtr<CBufferedStream> stream = buffered(memory.get(), 5120);
        // The 18-byte header puts the rows out of step with the 5120-byte buffer, so each full-row
        // write crosses a buffer edge.
        std::string header = digits(18);
        EXPECT_EQ(stream->writeBytes(header.data(), header.size()), 18u);
        expected += header;
        for (int row = 0; row < 3; ++row)
        {
            std::string bytes(5120, static_cast<char>('a' + row));
            EXPECT_EQ(stream->writeBytes(bytes.data(), bytes.size()), 5120u);
            expected += bytes;
        }
        EXPECT_EQ(stream->getPosition(), expected.size());
        // Nonzero values, so that the check below can tell a cleared target from an untouched one.
        char ignored[4] = {1, 2, 3, 4};
        EXPECT_EQ(stream->readBytes(ignored, 4), 0u) << "a write-only stream reads nothing";
        EXPECT_EQ(ignored[0], 0);
    }
    // Compares inside EXPECT_TRUE so that a failure prints the size and not two texts of some
    // 15,000 characters.
    EXPECT_TRUE(contentOf(*memory) == expected) << contentOf(*memory).size();
}

TEST(BufferedStream, RewriteInsideTheWindowChangesOnlyThoseBytes)
{
    std::string data = digits(64);
    CRefPtr<CMemoryStream> memory = memoryWith(data, TStreamAccess::ReadWrite);
    CRefPtr<CBufferedStream> stream = buffered(memory.get(), 32);
    char buffer[20];
    // Loads the window and leaves the position at 20; going back 10 puts the write on bytes 10 to
    // 13, inside data already buffered.
    stream->readBytes(buffer, 20);
    stream->seek(TSeekOrigin::Current, -10);
    EXPECT_EQ(stream->writeBytes("WXYZ", 4), 4u);
    EXPECT_EQ(contentOf(*memory), data) << "nothing reaches the wrapped stream before the flush";
    stream->flush();
    std::string expected = data;
    expected.replace(10, 4, "WXYZ");
    EXPECT_EQ(contentOf(*memory), expected);
    // The flush must not move the caller's position, which is 14 after the four bytes written at
    // 10.
    EXPECT_EQ(stream->getPosition(), 14u);
    EXPECT_EQ(stream->readUInt8(), static_cast<std::uint8_t>(data[14]));

    // Over a readable stream, writes end at the end of its data.
    stream->setPosition(60);
    // Only four bytes remain between position 60 and the end at 64, so half of the eight are
    // accepted.
    EXPECT_EQ(stream->writeBytes("12345678", 8), 4u);
    // Drops the only reference, which must write the pending bytes just as a flush would.
    stream = nullptr;
    expected.replace(60, 4, "1234");
    EXPECT_EQ(contentOf(*memory), expected);
}

TEST(BufferedStream, TypedValuesStringsAndErrors)
{
    CRefPtr<CMemoryStream> memory = memoryWith("", TStreamAccess::Write);
    {
        // Five bytes hold neither the 64-bit value nor the string, so values have to be split
        // across buffer loads.
        CRefPtr<CBufferedStream> stream = buffered(memory.get(), 5);
        stream->writeUInt64(0x0102030405060708ull);
        stream->writeInt32(-7);
        stream->writeFloat(1.5f);
        stream->writeBool(true);
        stream->writeString("hello world");
        stream->writeUInt16(0xBEEF);
    }
    std::string bytes = contentOf(*memory);
    // The sizes follow the order of the writes; the 4 before the 11 characters is the string's
    // length prefix.
    ASSERT_EQ(bytes.size(), 8u + 4 + 4 + 1 + 4 + 11 + 2);
    EXPECT_EQ(bytes.substr(0, 2), "\x08\x07") << "little-endian";

    CRefPtr<CMemoryStream> source = memoryWith(bytes, TStreamAccess::Read);
    // Reading with a different buffer size than the writer's shows that the size leaves no trace
    // in the data.
    CRefPtr<CBufferedStream> stream = buffered(source.get(), 3);
    EXPECT_EQ(stream->readUInt64(), 0x0102030405060708ull);
    EXPECT_EQ(stream->readInt32(), -7);
    EXPECT_EQ(stream->readFloat(), 1.5f);
    EXPECT_TRUE(stream->readBool());
    CString text("x", true);
    stream->readString(text);
    EXPECT_EQ(text, "hello world");
    EXPECT_TRUE(text.isUTF8()) << "the flag is the caller's";
    EXPECT_EQ(stream->readUInt16(), 0xBEEF);

    // A count larger than what follows is refused, not allocated or read past.
    CRefPtr<CMemoryStream> lying = memoryWith(std::string("\x00\x00\x00\x40", 4) + "abc", TStreamAccess::Read);
    // The prefix, lowest byte first, claims 0x40000000 characters, or 1 GiB, while three follow.
    CRefPtr<CBufferedStream> reader = buffered(lying.get(), 4);
    bool refused = false;
    try
    {
        reader->readString(text);
    }
    catch (const CInvalidDataException& exception)
    {
        // The message is compared whole, including its trailing newline, which the message checked
        // at the end of this test does not have.
        refused = std::string(exception.getMessage().getBuffer()) == "String length in stream is out of range\n";
    }
    EXPECT_TRUE(refused);

    std::string message;
    try
    {
        // The constructor itself must throw. If it did not, message would stay empty and the
        // comparison below would fail.
        buffered(source.get(), 0);
    }
    catch (const CInvalidOperationException& exception)
    {
        message = exception.getMessage().getBuffer();
    }
    EXPECT_EQ(message, "Buffer size must be > 0");
}
