/*
 * Checks the file-backed stream against real files in a temporary folder: typed writes and reads,
 * seeking, and what happens with missing, closed, locked or malformed input. One shared sample
 * goes through both a file and a memory stream, so that the two byte layouts can be compared.
 * Trouble shows in two ways: a file that cannot be opened gives a stream that answers with zeros
 * and logs the reason, while a closed stream, a bad argument or bad data throws, and the tests
 * compare the exception text.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CMemoryStream.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/Types/CArray.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // E cannot be deduced, so each caller names the exception it expects. An exception of another
    // type is not caught here and fails the calling test, which means the type is checked along
    // with the text.
    template <typename E>
    std::string messageOf(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const E& failure)
        {
            return failure.getMessage().getBuffer();
        }
        return "<no exception>";
    }

    // The round-trip test reads these values back in the same order and widths, so a change here
    // needs the same change there.
    void writeSample(CStream& stream)
    {
        stream.writeInt8(-5);
        stream.writeUInt16(0xBEEF);
        stream.writeInt32(-123456);
        stream.writeUInt64(0x0123456789ABCDEFull);
        stream.writeFloat(1.5f);
        stream.writeDouble(-2.25);
        stream.writeBool(true);
        stream.writeString(CString("h\xC3\xA9llo", true));
        stream.writeString(CString());
        stream.writeBytes("raw", 3);
    }

    std::string bytesOf(CStream& stream)
    {
        // Writing leaves the position at the end, and only the remaining bytes are read, so the
        // stream is rewound first.
        stream.setPosition(0);
        CArray<unsigned char> bytes = stream.readRemainingArray(64);
        // The explicit size matters because the sample contains zero bytes, for instance in the
        // binary form of 1.5f.
        return std::string(reinterpret_cast<const char*>(bytes.getData()), static_cast<std::size_t>(bytes.getSize()));
    }
}

TEST(FileStreamTest, WritesTheSameBytesAsTheMemoryStreamAndReadsThemBack)
{
    CAliasScope aliases;
    {
        // The inner block ends the writer's life before the file is opened again, since a writer
        // holds its file alone.
        CFileStream file(TStreamAccess::Write, "$Temp/sample.bin");
        ASSERT_TRUE(file.isOpen());
        writeSample(file);
    }
    CMemoryStream memory(64);
    writeSample(memory);
    std::string expected = bytesOf(memory);
    EXPECT_EQ(readText(aliases.temp() + "sample.bin"), expected);

    CFileStream file(TStreamAccess::Read, "$Temp/sample.bin");
    EXPECT_EQ(file.getSize(), expected.size());
    EXPECT_TRUE(file.isSizeKnown());
    EXPECT_TRUE(file.isSeekable());
    EXPECT_EQ(file.readInt8(), -5);
    EXPECT_EQ(file.readUInt16(), 0xBEEF);
    EXPECT_EQ(file.readInt32(), -123456);
    EXPECT_EQ(file.readUInt64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(file.readFloat(), 1.5f);
    EXPECT_EQ(file.readDouble(), -2.25);
    EXPECT_TRUE(file.readBool());
    CString text("", true);
    file.readString(text);
    EXPECT_STREQ(text.getBuffer(), "h\xC3\xA9llo");
    EXPECT_TRUE(text.isUTF8());
    // The string still holds the previous text, so an empty result shows that reading replaces the
    // old contents.
    file.readString(text);
    EXPECT_TRUE(text.isEmpty());
    // The fourth byte stays zero and ends the text for the string comparison below.
    char raw[4] = {};
    EXPECT_EQ(file.readBytes(raw, 3), 3u);
    EXPECT_STREQ(raw, "raw");
    EXPECT_EQ(file.readBytes(raw, 3), 0u);
}

TEST(FileStreamTest, SeekingAndReadingTheRest)
{
    CAliasScope aliases;
    // 100 bytes in all, so four before the end is position 96, where wxyz begins.
    writeText(aliases.temp() + "h.bin", std::string(96, 'a') + "wxyz");
    CFileStream file(TStreamAccess::Read, "$Temp/h.bin");
    EXPECT_EQ(file.seek(TSeekOrigin::End, -4), 96u);
    CArray<unsigned char> rest = file.readRemainingArray(16);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest.getData()), 4), "wxyz");
    EXPECT_EQ(file.seek(TSeekOrigin::Begin, 10), 10u);
    EXPECT_EQ(file.seek(TSeekOrigin::Current, 5), 15u);
    // A position past the 100 bytes is accepted; the read there then returns no bytes.
    EXPECT_EQ(file.setPosition(150), 150u);
    char byte = 'x';
    EXPECT_EQ(file.readBytes(&byte, 1), 0u);
    EXPECT_EQ(messageOf<CInvalidOperationException>([&] { file.seek(static_cast<TSeekOrigin>(7), 0); }),
              "Unknown steam type!");
}

TEST(FileStreamTest, AMissingFileGivesAStreamThatIsNotOpenAndNeverThrows)
{
    CLogCapture log;
    CFileStream file(TStreamAccess::Read, "$Temp/missing.bin");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.readUInt32(), 0u);
    EXPECT_EQ(file.readDouble(), 0.0);
    // A non-empty start value shows that a failed read clears the string.
    CString text = "kept?";
    file.readString(text);
    EXPECT_TRUE(text.isEmpty());
    file.writeUInt32(7);
    EXPECT_EQ(file.getSize(), 0u);
    std::string lines = log.read();
    EXPECT_NE(lines.find("File '$Temp/missing.bin' doesn't exist!\n"), std::string::npos);
    EXPECT_NE(lines.find("File '$Temp/missing.bin' could not be read\n"), std::string::npos);
    EXPECT_NE(lines.find("Bad file descriptor\n"), std::string::npos);
}

TEST(FileStreamTest, ClosedStreamsRefuseWork)
{
    CAliasScope aliases;
    CFileStream file(TStreamAccess::ReadWrite, "$Temp/c.bin");
    file.writeUInt32(1);
    file.close();
    for (const std::function<void()>& action : std::initializer_list<std::function<void()>>{
             [&] { file.readUInt32(); }, [&] { file.writeInt16(1); }, [&] { file.seek(TSeekOrigin::End, 0); },
             [&] { file.setPosition(0); }})
    {
        EXPECT_EQ(messageOf<CInvalidOperationException>(action), "The file is closed!\n");
    }
    // A second close must pass quietly; an exception here would fail the test.
    file.close();
}

TEST(FileStreamTest, RefusesBadAccessAndStringCountsBeyondTheFile)
{
    CAliasScope aliases;
    EXPECT_EQ(messageOf<CInvalidOperationException>(
                  [] { CFileStream file(static_cast<TStreamAccess>(0), "$Temp/x.bin"); }),
              "Invalid stream access specified!");
    {
        CFileStream file(TStreamAccess::Write, "$Temp/s.bin");
        // The file gets 4 + 3 + 4 = 11 bytes: a count of 1000 with only three bytes of text behind
        // it, then a count of -1 at offset 7.
        file.writeInt32(1000);
        file.writeBytes("abc", 3);
        file.writeInt32(-1);
    }
    CFileStream file(TStreamAccess::Read, "$Temp/s.bin");
    CString text;
    EXPECT_EQ(messageOf<CInvalidDataException>([&] { file.readString(text); }),
              "String length in stream is out of range\n");
    // A refused read puts the position back before the count, not after its four bytes.
    EXPECT_EQ(file.getPosition(), 0u);
    file.setPosition(7);
    EXPECT_EQ(messageOf<CInvalidDataException>([&] { file.readString(text); }),
              "String length in stream is out of range\n");
}

TEST(FileStreamTest, WritersHoldTheFileAlone)
{
    CLogCapture log;
    CFileStream writer(TStreamAccess::Write, "$Temp/w.bin");
    ASSERT_TRUE(writer.isOpen());
    CFileStream reader(TStreamAccess::Read, "$Temp/w.bin");
    EXPECT_FALSE(reader.isOpen());
    writer.close();
    CFileStream first(TStreamAccess::Read, "$Temp/w.bin");
    CFileStream second(TStreamAccess::Read, "$Temp/w.bin");
    EXPECT_TRUE(first.isOpen());
    EXPECT_TRUE(second.isOpen());
}
