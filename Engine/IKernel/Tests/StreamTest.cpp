/*
 * Checks the binary encoding shared by the streams and the limits of the memory stream: growth,
 * ownership, access, seeking and reads past the end. A common sample writer feeds both a Python
 * reader and a read-back test, so the encoding is checked from outside as well as against itself.
 * One helper matches an exception's type and message, another copies a stream's content into a
 * comparable vector. The last test sends the same string through memory, file, buffered and gzip
 * streams.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CBufferedStream.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Zip/CGZipStream.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // Passes when the action throws E with exactly this message. An exception of another type is
    // not caught here and fails the test through the framework.
    template <typename E> void expectStreamRaise(const std::function<void()>& action, const char* message)
    {
        try
        {
            action();
            ADD_FAILURE() << "nothing thrown, expected: " << message;
        }
        catch (const E& exception)
        {
            EXPECT_STREQ(exception.getMessage().getBuffer(), message);
        }
    }

    // Returns the whole content even when the position is at the end, as it is after writing. The
    // cast to unsigned keeps bytes above 0x7F comparable with the expected values.
    std::vector<unsigned char> streamBytes(CMemoryStream& stream)
    {
        CArray<char> data = stream.copyData();
        std::vector<unsigned char> result(data.getSize());
        for (std::uint64_t i = 0; i < data.getSize(); ++i)
        {
            result[i] = static_cast<unsigned char>(data[i]);
        }
        return result;
    }

    // A stream that hides its size and position, as a network or gzip stream does.
    class CUnseekableStream : public CMemoryStream
    {
    public:
        using CMemoryStream::CMemoryStream;
        // With both answers false, readRemaining cannot work out how much is left and has to read
        // in chunks.
        bool isSeekable() override { return false; }
        bool isSizeKnown() override { return false; }
        std::uint64_t readBytes(void* destination, std::uint64_t count) override
        {
            // Counts calls, including the one that returns nothing, so a test can tell how the end
            // was found.
            ++m_reads;
            return CMemoryStream::readBytes(destination, count);
        }
        int m_reads = 0;
    };

    // The order and types here are matched by the Python format string and by the read-back test;
    // a change has to be made in all three places.
    void streamWriteSample(CStream& stream)
    {
        stream.writeUInt8(0x01);
        stream.writeInt8(-2);
        stream.writeUInt16(0x0203);
        stream.writeInt16(-300);
        stream.writeUInt32(0x04050607u);
        stream.writeInt32(-70000);
        stream.writeUInt64(0x08090A0B0C0D0E0Full);
        stream.writeInt64(-5000000000ll);
        // 1.5 and -2.25 have exact binary forms, so they can be compared for equality and print
        // without rounding.
        stream.writeFloat(1.5f);
        stream.writeDouble(-2.25);
        stream.writeBool(true);
        stream.writeString(CString("abc"));
    }
} // namespace

TEST(MemoryStream, WritesTheSharedEncodingByteForByte)
{
    // The writes add up to 28 bytes, so the block of 16 also has to grow on the way.
    CMemoryStream stream(16);
    stream.writeUInt8(0xAB);
    stream.writeUInt16(0x0102);
    stream.writeUInt32(0x03040506u);
    stream.writeUInt64(0x0708090A0B0C0D0Eull);
    stream.writeBool(true);
    stream.writeBool(false);
    stream.writeString(CString("abc"));
    stream.writeString(CString(""));
    // Numbers are stored low byte first, so 0x0102 becomes 02 01. A bool takes one byte. A string
    // is a 32-bit byte count followed by its bytes with no terminator, so the empty string is four
    // zero bytes.
    std::vector<unsigned char> expected = {0xAB, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0E, 0x0D, 0x0C,
                                           0x0B, 0x0A, 0x09, 0x08, 0x07, 0x01, 0x00, 0x03, 0x00, 0x00,
                                           0x00, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(streamBytes(stream), expected);
    EXPECT_EQ(stream.getSize(), expected.size());
    EXPECT_EQ(stream.getPosition(), expected.size());
}

TEST(MemoryStream, PythonStructReadsWhatTheStreamWrote)
{
    CMemoryStream stream(8);
    streamWriteSample(stream);
    std::vector<unsigned char> bytes = streamBytes(stream);

    // mkstemp replaces the X characters in place, so the path has to be a writable array.
    char path[] = "/tmp/orvane-stream-XXXXXX";
    int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(descriptor);

    // The < in the format means low byte first and no padding, matching the stream. The final i
    // reads the string's count, and what follows the fixed part is decoded as its text.
    std::string command = std::string("/usr/bin/python3 -c \"import struct,sys;"
                                      "d=open(sys.argv[1],'rb').read();"
                                      "v=struct.unpack_from('<BbHhIiQqfd?i',d);"
                                      "print(*v, d[struct.calcsize('<BbHhIiQqfd?i'):].decode())\" ") +
                          path;
    const std::string output = Testing::runPythonOutput(command);
    // Keeps the first line with its newline, or the whole output when there is no newline.
    const std::string line = output.substr(0, output.find('\n') == std::string::npos ? output.size() : output.find('\n') + 1);
    ASSERT_FALSE(line.empty());
    std::remove(path);
    // The numbers are the sample's hex values in decimal: 515 is 0x0203 and 67438087 is
    // 0x04050607. The 3 is the string's byte count.
    EXPECT_EQ(line, "1 -2 515 -300 67438087 -70000 579005069656919567 -5000000000 1.5 -2.25 True 3 abc\n");
}

TEST(MemoryStream, ReadsBackEveryTypedValue)
{
    CMemoryStream stream(8);
    streamWriteSample(stream);
    // Reading and writing share one position, so the stream has to be rewound first.
    stream.setPosition(0);
    EXPECT_EQ(stream.readUInt8(), 0x01);
    EXPECT_EQ(stream.readInt8(), -2);
    EXPECT_EQ(stream.readUInt16(), 0x0203);
    EXPECT_EQ(stream.readInt16(), -300);
    EXPECT_EQ(stream.readUInt32(), 0x04050607u);
    EXPECT_EQ(stream.readInt32(), -70000);
    EXPECT_EQ(stream.readUInt64(), 0x08090A0B0C0D0E0Full);
    EXPECT_EQ(stream.readInt64(), -5000000000ll);
    EXPECT_EQ(stream.readFloat(), 1.5f);
    EXPECT_EQ(stream.readDouble(), -2.25);
    EXPECT_TRUE(stream.readBool());
    CString text;
    stream.readString(text);
    EXPECT_STREQ(text.getBuffer(), "abc");
    EXPECT_EQ(stream.getPosition(), stream.getSize());

    // Any non-zero byte reads as true; a value running past the end has zero bytes for the missing part.
    unsigned char tail[] = {0x7F, 0x34, 0x12};
    // The arguments are the block, the data size, the capacity, whether the stream owns the block,
    // and the access. After the bool two bytes are left, so the 32-bit read gives 0x00001234 and
    // the position stops at 3.
    CMemoryStream reader(tail, 3, 3, false, TStreamAccess::Read);
    EXPECT_TRUE(reader.readBool());
    EXPECT_EQ(reader.readUInt32(), 0x1234u);
    EXPECT_EQ(reader.getPosition(), 3u);
}

TEST(MemoryStream, EmptyStringRoundTrips)
{
    CMemoryStream stream(4);
    stream.writeString(CString("", true));
    EXPECT_EQ(streamBytes(stream), (std::vector<unsigned char>{0, 0, 0, 0}));
    stream.setPosition(0);
    // Starts with text so that a zero count must clear it and not merely leave the target alone.
    CString text("not empty", true);
    stream.readString(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(text.isUTF8());
}

TEST(MemoryStream, OwnedBlockGrowsByDoublingAndKeepsItsData)
{
    CMemoryStream stream(1024);
    std::vector<unsigned char> data(1025);
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        data[i] = static_cast<unsigned char>(i * 7);
    }
    EXPECT_EQ(stream.writeBytes(data.data(), data.size()), 1025u);
    // One byte more than 1024 doubles the block once, to 2048.
    EXPECT_EQ(stream.getCapacity(), 2048u);
    EXPECT_EQ(stream.getPosition(), 1025u);
    EXPECT_EQ(streamBytes(stream), data);

    // A block created empty grows too, instead of doubling zero for ever.
    CMemoryStream empty(0);
    empty.writeUInt32(7);
    EXPECT_EQ(empty.getCapacity(), 4u);
    EXPECT_EQ(empty.getSize(), 4u);
}

TEST(MemoryStream, RefusedWritesLeaveTheStreamAsItWas)
{
    unsigned char block[4] = {1, 2, 3, 4};
    CMemoryStream reader(block, 4, 4, false, TStreamAccess::Read);
    // Access is checked before the count, so even a write of no bytes is refused.
    expectStreamRaise<CInvalidOperationException>([&] { reader.writeBytes(block, 0); }, "Memory stream is read only!");
    expectStreamRaise<CInvalidOperationException>([&] { reader.writeUInt8(1); }, "Memory stream is read only!");

    unsigned char fixed[6] = {};
    // After the first number two of the six bytes are left. The next needs four, and a block the
    // stream does not own cannot be reallocated.
    CMemoryStream writer(fixed, 6, 6, false, TStreamAccess::Write);
    writer.writeUInt32(0x44332211u);
    expectStreamRaise<CInternalErrorException>([&] { writer.writeUInt32(0x55555555u); },
                                         "Memory stream cannot reallocate data it doesn't own!\n");
    // A string is all or nothing: the count is not written when the text does not fit.
    expectStreamRaise<CInternalErrorException>([&] { writer.writeString(CString("x")); },
                                         "Memory stream cannot reallocate data it doesn't own!\n");
    // A refused write must move neither the position nor any byte: offset 4 still holds its zero.
    EXPECT_EQ(writer.getPosition(), 4u);
    EXPECT_EQ(fixed[0], 0x11);
    EXPECT_EQ(fixed[3], 0x44);
    EXPECT_EQ(fixed[4], 0);
}

TEST(MemoryStream, PositionAndSeekBounds)
{
    unsigned char block[8] = {};
    CMemoryStream stream(block, 8, 8, false, TStreamAccess::Read);
    // The position may equal the size, which means the end of the data; one more is refused.
    EXPECT_EQ(stream.setPosition(8), 8u);
    expectStreamRaise<CInvalidOperationException>([&] { stream.setPosition(9); }, "Invalid position!");

    EXPECT_EQ(stream.seek(TSeekOrigin::Begin, 7), 7u);
    EXPECT_EQ(stream.seek(TSeekOrigin::Current, -3), 4u);
    EXPECT_EQ(stream.seek(TSeekOrigin::End, -8), 0u);

    struct SCase
    {
        TSeekOrigin origin;
        std::int64_t offset;
        const char* message;
    };
    // On a read-only stream, seek is stricter than setPosition: a target equal to the size, as
    // with End and 0 or Begin and 8, is refused. The cast makes an origin outside the known ones.
    const SCase refused[] = {
        {TSeekOrigin::End, 0, "amt is out of bounds!"},          {TSeekOrigin::Begin, 8, "amt is out of bounds!"},
        {TSeekOrigin::Begin, -1, "amt is out of bounds!"},       {TSeekOrigin::Current, -1, "amt is out of bounds!"},
        {static_cast<TSeekOrigin>(3), 0, "Unknown steam type!"},
    };
    for (const SCase& entry : refused)
    {
        expectStreamRaise<CInvalidOperationException>([&] { stream.seek(entry.origin, entry.offset); }, entry.message);
        // The last accepted seek left the position at 0, and a refused one must not move it.
        EXPECT_EQ(stream.getPosition(), 0u);
    }

    // With no data even offset 0 is out of bounds for seek.
    CMemoryStream empty(nullptr, 0, 0, false, TStreamAccess::Read);
    expectStreamRaise<CInvalidOperationException>([&] { empty.seek(TSeekOrigin::Begin, 0); }, "amt is out of bounds!");
}

TEST(MemoryStream, SeekPastTheDataNeverExposesOldBytes)
{
    // An owned block whose unused part holds stale bytes, as a reused heap block would.
    unsigned char* block = static_cast<unsigned char*>(std::malloc(16));
    // The fill value makes any old byte that shows through visible in the comparison.
    std::memset(block, 0xAB, 16);
    block[0] = 1;
    block[1] = 2;
    // The ownership flag hands the malloc block over to the stream, so the test must not free it.
    CMemoryStream stream(block, 2, 16, true, TStreamAccess::ReadWrite);
    // A writable owned stream lets seek go past the data, up to the capacity of 16. The write at 8
    // then makes the size 9, and bytes 2 to 7 have to be zeroed.
    EXPECT_EQ(stream.seek(TSeekOrigin::Begin, 8), 8u);
    stream.writeUInt8(9);
    EXPECT_EQ(streamBytes(stream), (std::vector<unsigned char>{1, 2, 0, 0, 0, 0, 0, 0, 9}));

    // From the end of a growing block (its capacity) the gap is zero as well.
    EXPECT_EQ(stream.seek(TSeekOrigin::End, -2), 14u);
    stream.writeUInt8(5);
    std::vector<unsigned char> bytes = streamBytes(stream);
    ASSERT_EQ(bytes.size(), 15u);
    for (std::size_t i = 9; i < 14; ++i)
    {
        EXPECT_EQ(bytes[i], 0) << i;
    }
}

TEST(MemoryStream, ReadBytesStopsAtTheEndOfTheData)
{
    unsigned char block[6] = {1, 2, 3, 4, 5, 6};
    CMemoryStream stream(block, 6, 6, false, TStreamAccess::Read);
    stream.setPosition(2);
    unsigned char out[10] = {};
    // From position 2 four bytes are left. Asking for more returns a short count and is not an
    // error.
    EXPECT_EQ(stream.readBytes(out, 10), 4u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[3], 6);
    EXPECT_EQ(stream.getPosition(), 6u);
    EXPECT_EQ(stream.readBytes(out, 10), 0u);
}

TEST(MemoryStream, StringCountsFromDataAreCheckedBeforeAnyAllocation)
{
    struct SCase
    {
        std::vector<unsigned char> bytes;
        const char* description;
    };
    const SCase refused[] = {
        {{5, 0, 0, 0, 'a', 'b'}, "count beyond the bytes left"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 'a'}, "negative count"},
        {{0xFF, 0xFF, 0xFF, 0x7F}, "count of 2 GB with nothing behind it"},
    };
    for (const SCase& entry : refused)
    {
        // The copy gives the stream a writable pointer, since the case table is const.
        std::vector<unsigned char> bytes = entry.bytes;
        CMemoryStream stream(bytes.data(), bytes.size(), bytes.size(), false, TStreamAccess::Read);
        CString text("kept", true);
        expectStreamRaise<CInvalidDataException>([&] { stream.readString(text); },
                                           "String length in stream is out of range\n");
        // The count is checked before the target is touched, and the position goes back to before
        // the count, so the caller sees no effect.
        EXPECT_STREQ(text.getBuffer(), "kept") << entry.description;
        EXPECT_EQ(stream.getPosition(), 0u) << entry.description;
    }

    // A count that fits reads its bytes; the text ends at the first zero byte.
    unsigned char block[] = {4, 0, 0, 0, 'a', 0, 'b', 'c'};
    CMemoryStream stream(block, sizeof(block), sizeof(block), false, TStreamAccess::Read);
    CString text;
    stream.readString(text);
    // A C-string comparison stops at the first zero byte, so it says nothing about the text's
    // length. The position shows that the count's four bytes were used up.
    EXPECT_STREQ(text.getBuffer(), "a");
    EXPECT_EQ(stream.getPosition(), 8u);
}

TEST(MemoryStream, ReadRemainingKnownAndChunked)
{
    unsigned char block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CMemoryStream stream(block, 10, 10, false, TStreamAccess::Read);
    stream.setPosition(3);
    CArray<unsigned char> out;
    // An element already in the array shows that readRemaining appends: 1 + 7 gives 8 elements.
    out.add(100);
    EXPECT_EQ(stream.readRemaining(out, 4), 7u);
    ASSERT_EQ(out.getSize(), 8u);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[7], 9);
    EXPECT_EQ(stream.readRemaining(out, 4), 0u);
    EXPECT_EQ(out.getSize(), 8u);

    // Without a known size the stream is read in chunks until a short read.
    CUnseekableStream unseekable(block, 10, 10, false, TStreamAccess::Read);
    CArray<unsigned char> all = unseekable.readRemainingArray(4);
    ASSERT_EQ(all.getSize(), 10u);
    EXPECT_EQ(all[9], 9);
    // Ten bytes in chunks of 4 arrive as 4, 4 and 2; the short read marks the end.
    EXPECT_EQ(unseekable.m_reads, 3);

    CUnseekableStream exact(block, 8, 8, false, TStreamAccess::Read);
    CArray<unsigned char> exactOut;
    EXPECT_EQ(exact.readRemaining(exactOut, 4), 8u);
    // Eight bytes fill two chunks exactly, so a third read that returns nothing is needed to find
    // the end.
    EXPECT_EQ(exact.m_reads, 3);

    // A chunk size of 0 could never make progress, so both forms refuse it, even at the end of the
    // data.
    expectStreamRaise<CInvalidArgumentException>([&] { stream.readRemaining(out, 0); }, "bufferSize must be > 0\n");
    expectStreamRaise<CInvalidArgumentException>([&] { stream.readRemainingArray(0); }, "bufferSize must be > 0\n");
}

TEST(MemoryStream, CopyDataRoundsTheCapacityUpToAPowerOfTwo)
{
    CMemoryStream stream(64);
    stream.writeBytes("12345", 5);
    CArray<char> data = stream.copyData();
    EXPECT_EQ(data.getSize(), 5u);
    // The copy's capacity comes from the five bytes of data, rounded up to 8, not from the
    // stream's block of 64.
    EXPECT_EQ(data.getCapacity(), 8u);
    EXPECT_EQ(std::string(data.getData(), 5), "12345");

    CMemoryStream empty(8);
    CArray<char> none = empty.copyData();
    EXPECT_EQ(none.getSize(), 0u);
    // No data means no allocation, so zero is not rounded up to 1.
    EXPECT_EQ(none.getCapacity(), 0u);
}

TEST(Streams, EveryStreamKeepsZeroBytesInsideAString)
{
    // The explicit length carries the zero byte into the string; without it the literal would look
    // like "a".
    const CString sample("a\0b", 3, false);
    ASSERT_EQ(sample.getLength(), 3);
    CMemoryStream written(16);
    written.writeString(sample);
    // This number follows the string as a marker: it reads back correctly only if the string took
    // up exactly its own bytes.
    written.writeUInt16(0xBEEF);
    const std::vector<unsigned char> bytes = streamBytes(written);
    ASSERT_EQ(bytes, (std::vector<unsigned char>{3, 0, 0, 0, 'a', 0, 'b', 0xEF, 0xBE}));

    // Provides the temporary folder behind the $Temp alias, so it has to exist before the file
    // stream is opened.
    Testing::CAliasScope aliases;
    Testing::writeText(aliases.temp() + "zero.bin", std::string(bytes.begin(), bytes.end()));
    // adopt takes over the reference a new object starts with, so no extra count is left behind.
    auto own = [](auto* stream) { return CRefPtr<CStream>::adopt(stream); };
    // The const_cast is acceptable because the stream is opened for reading and does not own the
    // block. The vector has to outlive the streams.
    auto readOnly = [&] { return own(new CMemoryStream(const_cast<unsigned char*>(bytes.data()), bytes.size(),
                                                       bytes.size(), false, TStreamAccess::Read)); };
    CRefPtr<CStream> zipped = own(new CMemoryStream(16));
    {
        // Releasing the gzip stream at the end of this scope finishes the compressed data in the
        // stream below. Only then can that stream be rewound and read.
        CRefPtr<CStream> zip = own(new CGZipStream(zipped.get(), CGZipStream::C_GZIP_COMPRESS));
        zip->writeString(sample);
        zip->writeUInt16(0xBEEF);
    }
    zipped->setPosition(0);
    CRefPtr<CStream> underBuffer = readOnly();
    // The buffer of 2 bytes is smaller than the 4-byte count, so a single value spans several
    // refills. The underlying streams are declared earlier and are therefore released after these.
    const std::pair<const char*, CRefPtr<CStream>> streams[] = {
        {"memory", readOnly()},
        {"file", own(new CFileStream(TStreamAccess::Read, "$Temp/zero.bin"))},
        {"buffered", own(new CBufferedStream(underBuffer.get(), 2))},
        {"gzip", own(new CGZipStream(zipped.get(), CGZipStream::C_GZIP_DECOMPRESS))}};
    for (const auto& [kind, stream] : streams)
    {
        CString text("old");
        stream->readString(text);
        // The length is checked apart from the content, because stopping at the inner zero would
        // give 1.
        EXPECT_EQ(text.getLength(), 3) << kind;
        EXPECT_EQ(text, sample) << kind;
        EXPECT_EQ(stream->readUInt16(), 0xBEEF) << kind;
    }
}
