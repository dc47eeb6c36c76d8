/*
 * Checks that gzip streams over memory give back what was written, refuse calls that break their
 * mode or come after closing, and throw on damaged input. Strings go through two helpers: one
 * compresses into a memory stream and returns its bytes, the other reads such bytes back until a
 * short read marks the end. Compressed output is complete once its stream is closed or destroyed,
 * so that happens before the memory is examined. Expected failures are turned into message text
 * for comparison. The last test exchanges files with the gzip command and Python through a
 * temporary folder.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/Resources/Zip/CGZipStream.h"
#include "IKernel/Types/CArray.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    CRefPtr<CMemoryStream> gzipMemoryWith(const std::string& bytes, TStreamAccess access)
    {
        // An empty string gives a null block of size 0 rather than malloc(0), whose result may or
        // may not be null.
        void* block = bytes.empty() ? nullptr : std::malloc(bytes.size());
        if (block != nullptr)
        {
            std::memcpy(block, bytes.data(), bytes.size());
        }
        return CRefPtr<CMemoryStream>::adopt(new CMemoryStream(block, bytes.size(), bytes.size(), true, access));
    }

    std::string gzipContentOf(CMemoryStream& stream)
    {
        CArray<char> data = stream.copyData();
        // The size is passed on because compressed bytes may contain zeros that would end a C
        // string early.
        return data.isEmpty() ? std::string() : std::string(data.getData(), data.getSize());
    }

    // Our compressed form of data, written in pieces of the given size.
    std::string compress(const std::string& data, std::size_t piece = 1000)
    {
        CRefPtr<CMemoryStream> memory = gzipMemoryWith("", TStreamAccess::Write);
        {
            // The inner block ends the life of the zip stream before the memory is read. There is
            // no close call here, so it is this destruction that completes the gzip data, even
            // when empty input led to no write.
            CRefPtr<CGZipStream> zip =
                CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_COMPRESS));
            for (std::size_t at = 0; at < data.size(); at += piece)
            {
                std::size_t size = std::min(piece, data.size() - at);
                EXPECT_EQ(zip->writeBytes(data.data() + at, size), size);
            }
        }
        return gzipContentOf(*memory);
    }

    // Everything our reader gets from the compressed bytes, read in pieces of the given size.
    std::string decompress(const std::string& compressed, std::size_t piece = 777)
    {
        CRefPtr<CMemoryStream> memory = gzipMemoryWith(compressed, TStreamAccess::Read);
        CRefPtr<CGZipStream> zip =
            CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_DECOMPRESS));
        std::string result;
        std::string buffer(piece, '\0');
        for (;;)
        {
            std::uint64_t got = zip->readBytes(buffer.data(), piece);
            result.append(buffer.data(), got);
            // Fewer bytes than asked for means the end. When the data is an exact multiple of the
            // piece, such as 300000 in pieces of 300000, the last full read does not show this,
            // and one more read returning 0 ends the loop.
            if (got < piece)
            {
                EXPECT_EQ(zip->readBytes(buffer.data(), piece), 0u) << "a read after the end returns 0";
                break;
            }
        }
        return result;
    }

    // Text and noise, so that the compressed form has both long matches and literal runs.
    std::string sampleData(std::size_t size)
    {
        std::string data;
        data.reserve(size);
        std::uint32_t state = 12345;
        while (data.size() < size)
        {
            data += "The quick brown fox jumps over the lazy dog. ";
            for (int i = 0; i < 40 && data.size() < size; ++i)
            {
                // Unsigned arithmetic wraps at 32 bits. The top byte is used because the low bits
                // of such a generator repeat after short periods.
                state = state * 1103515245u + 12345u;
                data += static_cast<char>(state >> 24);
            }
        }
        // The sentence is added without checking the size and can run past it: for 50000, 588
        // rounds of 85 bytes give 49980, the next sentence brings 50025, and the excess is cut
        // here.
        data.resize(size);
        return data;
    }

    // Runs the action and answers the message of the exception it throws. The expected class is
    // caught first; another CException gets a prefix, so that an exact comparison fails while
    // still showing what arrived. Other exception types pass through to the caller.
    template <typename ExceptionClass>
    std::string gzipMessageOf(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const ExceptionClass& exception)
        {
            return exception.getMessage().getBuffer();
        }
        catch (const CException& exception)
        {
            return std::string("<other exception> ") + exception.getMessage().getBuffer();
        }
        return "<no exception>";
    }

    int gzipRunCommand(const std::string& command)
    {
        return std::system(command.c_str());
    }
}

TEST(GZipStream, RoundTripAndCloseRules)
{
    std::string compressed = compress("abc");
    // A gzip file has at least a 10-byte header and an 8-byte trailer. The check is fatal because
    // the next lines index into the string.
    ASSERT_GE(compressed.size(), 18u);
    // Plain char may be signed, and 0x8B would then compare as -117, hence the casts.
    EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x1Fu);
    EXPECT_EQ(static_cast<unsigned char>(compressed[1]), 0x8Bu);
    EXPECT_EQ(compressed[2], 8) << "deflate";
    EXPECT_EQ(decompress(compressed), "abc");
    EXPECT_EQ(decompress(compress("")), "");

    CRefPtr<CMemoryStream> memory = gzipMemoryWith("", TStreamAccess::ReadWrite);
    CRefPtr<CGZipStream> zip =
        CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_COMPRESS));
    zip->writeBytes("abc", 3);
    zip->close();
    EXPECT_EQ(decompress(gzipContentOf(*memory)), "abc") << "complete after close";
    EXPECT_EQ(gzipMessageOf<CInvalidOperationException>([&] { zip->close(); }), "Stream is already closed!\n");
    EXPECT_EQ(gzipMessageOf<CInvalidOperationException>([&] { zip->writeBytes("x", 1); }), "Stream is closed!\n");
    EXPECT_EQ(zip->writeBytes("x", 0), 0u) << "an empty request answers before the closed test";
    EXPECT_EQ(zip->writeBytes(nullptr, 5), 0u);
    zip = nullptr; // destroying a closed stream finishes nothing more
    EXPECT_EQ(decompress(gzipContentOf(*memory)), "abc");
}

TEST(GZipStream, LargeDataInAnyPieceSize)
{
    std::string data = sampleData(300000);
    std::string compressed = compress(data, 1);
    EXPECT_LT(compressed.size(), data.size());
    // Around the size below which writes are gathered before zlib sees them, too.
    for (std::size_t piece : {65536u, 16383u, 16384u, 16385u, 300000u})
    {
        EXPECT_EQ(compress(data, piece), compressed) << "the pieces do not change the output: " << piece;
    }
    // The sizes lie on both sides of 8192 and also cover one byte at a time, the exact length, and
    // a buffer larger than the data, where the first read is already short.
    for (std::size_t piece : {1u, 8191u, 8192u, 8193u, 300000u, 400000u})
    {
        EXPECT_EQ(decompress(compressed, piece), data) << piece;
    }
}

TEST(GZipStream, TypedValuesAndStrings)
{
    CRefPtr<CMemoryStream> memory = gzipMemoryWith("", TStreamAccess::ReadWrite);
    {
        CRefPtr<CGZipStream> zip =
            CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_COMPRESS));
        zip->writeUInt32(0xDEADBEEF);
        zip->writeInt16(-2);
        zip->writeDouble(2.5);
        zip->writeBool(true);
        zip->writeString("caf\xc3\xa9");
        zip->writeString("");
        zip->writeFloat(-1.25f);
    }
    // Writing left the position at the end; without the rewind the reader would not start at the
    // gzip header.
    memory->setPosition(0);
    CRefPtr<CGZipStream> zip =
        CRefPtr<CGZipStream>::adopt(new CGZipStream(memory.get(), CGZipStream::C_GZIP_DECOMPRESS));
    EXPECT_EQ(zip->readUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(zip->readInt16(), -2);
    EXPECT_EQ(zip->readDouble(), 2.5);
    EXPECT_TRUE(zip->readBool());
    // Starts with content and the UTF-8 flag set, so the checks below show that reading replaces
    // both.
    CString text("old", true);
    zip->readString(text);
    EXPECT_EQ(text, "caf\xc3\xa9");
    EXPECT_FALSE(text.isUTF8()) << "read as plain bytes";
    zip->readString(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(zip->readFloat(), -1.25f);
    EXPECT_EQ(zip->readUInt32(), 0u) << "past the end a value reads as zero";

    // A count far beyond the data neither allocates it nor reads past what arrived.
    std::string lying = std::string("\xF0\xFF\xFF\x7F", 4) + "short";
    // In little-endian order the four count bytes give 0x7FFFFFF0, or 2147483632, while only five
    // characters follow.
    CRefPtr<CMemoryStream> source = gzipMemoryWith(compress(lying), TStreamAccess::Read);
    CRefPtr<CGZipStream> reader =
        CRefPtr<CGZipStream>::adopt(new CGZipStream(source.get(), CGZipStream::C_GZIP_DECOMPRESS));
    EXPECT_EQ(gzipMessageOf<CInvalidDataException>([&] { reader->readString(text); }),
              "String length in stream is out of range\n");
}

TEST(GZipStream, ModeAndAccessRules)
{
    CLogCapture log;
    CRefPtr<CMemoryStream> readable = gzipMemoryWith(compress("abc"), TStreamAccess::Read);
    CRefPtr<CMemoryStream> writable = gzipMemoryWith("", TStreamAccess::Write);
    // Compressing writes to the underlying stream and decompressing reads from it, so the
    // constructor rejects a stream without the needed access. Both memory streams stay usable for
    // the valid pairs that follow.
    EXPECT_EQ(gzipMessageOf<CInternalErrorException>(
                  [&] { CRefPtr<CGZipStream>::adopt(new CGZipStream(readable.get(), CGZipStream::C_GZIP_COMPRESS)); }),
              "Invalid compression and stream access combination!\n");
    EXPECT_EQ(gzipMessageOf<CInternalErrorException>([&] {
                  CRefPtr<CGZipStream>::adopt(new CGZipStream(writable.get(), CGZipStream::C_GZIP_DECOMPRESS));
              }),
              "Invalid compression and stream access combination!\n");

    CRefPtr<CGZipStream> reader =
        CRefPtr<CGZipStream>::adopt(new CGZipStream(readable.get(), CGZipStream::C_GZIP_DECOMPRESS));
    EXPECT_EQ(gzipMessageOf<CInternalErrorException>([&] { reader->writeUInt8(1); }),
              "Invalid compression mode, must be set to C_GZIP_COMPRESS!\n");
    CRefPtr<CGZipStream> writer =
        CRefPtr<CGZipStream>::adopt(new CGZipStream(writable.get(), CGZipStream::C_GZIP_COMPRESS));
    EXPECT_EQ(gzipMessageOf<CInternalErrorException>([&] { writer->readUInt8(); }),
              "Invalid compression mode, must be set to C_GZIP_DECOMPRESS!\n");

    // These calls answer 0 and log a warning instead of throwing. They leave the data where it
    // was, since the later read still gets all three bytes.
    EXPECT_EQ(reader->getSize(), 0u);
    EXPECT_EQ(reader->getPosition(), 0u);
    EXPECT_EQ(reader->setPosition(5), 0u);
    EXPECT_EQ(reader->seek(TSeekOrigin::Begin, 1), 0u);
    EXPECT_FALSE(reader->isSizeKnown());
    EXPECT_FALSE(reader->isSeekable());
    std::string lines = log.read();
    for (const char* warning : {"getSize", "getPosition", "setPosition", "seek"})
    {
        EXPECT_NE(lines.find(std::string("Warning: CGZipStream::") + warning + "() is unsupported!\n"),
                  std::string::npos)
            << warning;
    }

    char buffer[8];
    EXPECT_EQ(reader->readBytes(buffer, 8), 3u);
    reader->close();
    EXPECT_EQ(reader->readBytes(buffer, 0), 0u);
    EXPECT_EQ(gzipMessageOf<CInvalidOperationException>([&] { reader->readBytes(buffer, 1); }), "Stream is closed!\n");
}

TEST(GZipStream, DamagedDataThrowsInsteadOfShorteningIt)
{
    std::string data = sampleData(50000);
    std::string good = compress(data);
    std::size_t size = good.size();
    struct SCase
    {
        const char* what;
        std::string bytes;
    };
    // Works on a copy, so the damage of one case does not carry over to the next.
    auto flipped = [&](std::size_t at) {
        std::string bytes = good;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
        return bytes;
    };
    // The 8-byte trailer holds the CRC-32 of the data and then its length, four bytes each: size -
    // 6 falls in the checksum, size - 2 in the length. The zlib sample needs its explicit length
    // of 11 because it contains a zero byte.
    const SCase cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 10)},
        {"cut in the body", good.substr(0, size / 2)},
        {"trailer missing", good.substr(0, size - 8)},
        {"last byte missing", good.substr(0, size - 1)},
        {"checksum wrong", flipped(size - 6)},
        {"length wrong", flipped(size - 2)},
        {"body damaged", flipped(size / 2)},
        {"not gzip", "plain text, not compressed at all"},
        {"zlib wrapper instead of gzip", std::string("\x78\x9c\x4b\x4c\x4a\x06\x00\x02\x4d\x01\x27", 11)},
    };
    for (const SCase& item : cases)
    {
        // Even empty input must throw, unlike the compressed form of an empty string, which is
        // valid and gives an empty result.
        std::string message = gzipMessageOf<CInvalidDataException>([&] { decompress(item.bytes); });
        // The first letter is left out so that the text matches with a capital or a small c.
        EXPECT_NE(message.find("ompressed data"), std::string::npos) << item.what << ": " << message;
    }
}

TEST(GZipStream, ExternalToolsReadOursAndWeReadTheirs)
{
    CTempFolder folder;
    std::string data = sampleData(200000);
    writeText(folder / "ours.gz", compress(data));
    writeText(folder / "original.bin", data);

    ASSERT_EQ(gzipRunCommand("gzip -dc '" + (folder / "ours.gz") + "' > '" + (folder / "gunzipped.bin") + "'"), 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 200000 bytes of binary data.
    EXPECT_TRUE(readText(folder / "gunzipped.bin") == data) << "gzip -d";
    std::string python = "/usr/bin/python3 -c \"import sys, zlib; "
                         "sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], 'rb').read(), 31))\" '" +
                         (folder / "ours.gz") + "' > '" + (folder / "python.bin") + "'";
    // The value 31 is 16 + 15: zlib then expects a gzip wrapper and uses a 32 KB window.
    ASSERT_EQ(gzipRunCommand(python), 0);
    EXPECT_TRUE(readText(folder / "python.bin") == data) << "zlib.decompress(data, 31)";

    // gzip stores the file name and time in the header when it compresses a named file.
    for (const char* level : {"-1", "-9"})
    {
        std::string target = folder / (std::string("theirs") + level + ".gz");
        ASSERT_EQ(gzipRunCommand(std::string("gzip ") + level + " -c '" + (folder / "original.bin") + "' > '" + target +
                             "'"),
                  0);
        EXPECT_TRUE(decompress(readText(target), 4096) == data) << level;
    }
}
