/*
 * Exercises the file class on real files: what each open mode does to existing content, moving and
 * reading around the end, formatted output, and locking between openers. The tests keep two kinds
 * of failure apart: a file that failed to open answers with false, zero or no bytes, while one
 * that has been closed throws. Contents are also read back by path once the object has left its
 * block.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFile.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Only the exception type raised by a closed file is caught; another type passes through and
    // fails the test.
    std::string closedMessage(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const CInvalidOperationException& failure)
        {
            return failure.getMessage().getBuffer();
        }
        return "<no exception>";
    }
}

TEST(FileTest, OpeningAMissingFileLogsWhyAndLeavesAFileWithoutHandle)
{
    CLogCapture log;
    CAliasScope aliases;
    CFile file("$Temp/missing.bin", TFileMode::Read);
    EXPECT_FALSE(file.isOpen());
    // A failed open does not count as closed, which is why the calls below fail quietly instead of
    // throwing.
    EXPECT_FALSE(file.isClosed());
    std::string lines = log.read();
    EXPECT_NE(lines.find("File '$Temp/missing.bin' doesn't exist!\n### Win32 error code: 2 ###\n"), std::string::npos)
        << lines;
    EXPECT_TRUE(endsWith(lines, "File '$Temp/missing.bin' could not be read\n")) << lines;

    // Reads fail with zeros and writes write nothing; neither throws.
    unsigned char buffer[8];
    // A fill value other than zero lets the loop prove that the failed read cleared all eight
    // bytes.
    std::memset(buffer, 0xAB, sizeof(buffer));
    EXPECT_FALSE(file.read(buffer, sizeof(buffer)));
    for (unsigned char byte : buffer)
    {
        EXPECT_EQ(byte, 0);
    }
    EXPECT_EQ(file.write("abc", 3), 0u);
    EXPECT_EQ(file.getPosition(), 0u);
}

TEST(FileTest, ModesTruncateAppendAndGrow)
{
    CAliasScope aliases;
    std::string path = aliases.temp() + "f.bin";
    writeText(path, "123456");
    {
        CFile append("$Temp/f.bin", TFileMode::Append);
        ASSERT_TRUE(append.isOpen());
        // Append starts behind the existing six bytes, so two more make the length 8.
        EXPECT_EQ(append.getPosition(), 6u);
        EXPECT_EQ(append.write("78", 2), 2u);
        EXPECT_EQ(append.getLength(), 8u);
    }
    EXPECT_EQ(readText(path), "12345678");
    {
        // Writing 10 bytes at position 4 of a 6-byte file gives 14 bytes.
        writeText(path, "123456");
        CFile both(CFileName("$Temp/f.bin"), TFileMode::ReadWrite, 0);
        EXPECT_EQ(both.getLength(), 6u);
        EXPECT_TRUE(both.seek(4, 0));
        EXPECT_EQ(both.write("abcdefghij", 10), 10u);
        EXPECT_EQ(both.getLength(), 14u);
        EXPECT_EQ(both.getPosition(), 14u);
    }
    EXPECT_EQ(readText(path), "1234abcdefghij");
    {
        CFile write("$Temp/f.bin", TFileMode::Write);
        // Opening for writing empties the file at once, before anything is written.
        EXPECT_EQ(write.getLength(), 0u);
    }
    EXPECT_EQ(readText(path), "");
    {
        // ReadWrite creates a missing file, though it kept the contents of the existing one above.
        CFile created(CFileName("$Temp/new.bin"), TFileMode::ReadWrite, 0);
        EXPECT_TRUE(created.isOpen());
    }
    EXPECT_TRUE(pathExists(aliases.temp() + "new.bin"));
}

TEST(FileTest, SeekReadAndPastTheEnd)
{
    CAliasScope aliases;
    writeText(aliases.temp() + "h.bin", std::string(96, 'a') + "wxyz");
    CFile file("$Temp/h.bin", TFileMode::Read);
    ASSERT_TRUE(file.isOpen());
    // The second argument is the origin: 2 counts from the end (100 - 4 = 96), 1 from the current
    // position and 0 from the start.
    EXPECT_TRUE(file.seek(-4, 2));
    EXPECT_EQ(file.getPosition(), 96u);
    char four[5] = {};
    std::uint32_t got = 0;
    EXPECT_TRUE(file.read(four, 4, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_STREQ(four, "wxyz");
    // The read moved the position to 100, so two back is 98.
    EXPECT_TRUE(file.seek(-2, 1));
    EXPECT_EQ(file.getPosition(), 98u);
    // 98 - 200 lies before the start: the seek fails and the position stays.
    EXPECT_FALSE(file.seek(-200, 1));
    EXPECT_EQ(file.getPosition(), 98u);

    // Beyond the end is accepted; reading there gives no byte and zeros.
    EXPECT_TRUE(file.seek(150, 0));
    char far[3] = {'x', 'x', 'x'};
    // Reading past the end still returns true, unlike a read on a file that never opened, so the
    // count is what tells a caller that nothing came.
    EXPECT_TRUE(file.read(far, 3, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(far[0] | far[1] | far[2], 0);
    EXPECT_TRUE(file.read(far, 0));
}

TEST(FileTest, ClosedFilesRefuseWork)
{
    CAliasScope aliases;
    CFile file("$Temp/c.bin", TFileMode::Write);
    file.close();
    EXPECT_TRUE(file.isClosed());
    char byte = 0;
    EXPECT_EQ(closedMessage([&] { file.read(&byte, 1); }), "The file is closed!\n");
    EXPECT_EQ(closedMessage([&] { file.write(&byte, 1); }), "The file is closed!\n");
    EXPECT_EQ(closedMessage([&] { file.seek(0, 0); }), "The file is closed!\n");
    // Closing twice is allowed.
    file.close();
}

TEST(FileTest, PrintfWritesShortAndLongTexts)
{
    CAliasScope aliases;
    std::string longText(3000, 'q');
    {
        CFile file("$Temp/p.txt", TFileMode::Write);
        // This text makes five characters, the empty one adds none, and the long one must arrive
        // uncut.
        file.printf("%d-%s|", 42, "x");
        file.printf("%s", "");
        file.printf("%s", longText.c_str());
        EXPECT_EQ(file.getLength(), 5u + 3000u);
    }
    EXPECT_EQ(readText(aliases.temp() + "p.txt"), "42-x|" + longText);
}

TEST(FileTest, ExclusiveFilesAreLockedForOtherOpeners)
{
    CLogCapture log;
    CAliasScope aliases;
    // A third argument of 0 holds the file alone, so the reader below gets no handle.
    CFile writer(CFileName("$Temp/l.bin"), TFileMode::Write, 0);
    ASSERT_TRUE(writer.isOpen());
    CFile reader("$Temp/l.bin", TFileMode::Read);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(endsWith(log.read(), "File '$Temp/l.bin' could not be read\n"));
    // The lock goes with close(), while the writer object itself lives on to the end of the test.
    writer.close();
    CFile again("$Temp/l.bin", TFileMode::Read);
    EXPECT_TRUE(again.isOpen());
    // Readers share the file with readers.
    CFile second(CFileName("$Temp/l.bin"), TFileMode::Read, 1);
    EXPECT_TRUE(second.isOpen());
}

TEST(FileTest, DirectoriesAreNotOpenedAsFiles)
{
    CLogCapture log;
    CAliasScope aliases;
    // The name is that of the temporary folder itself; opening it fails without an exception.
    CFile file(CFileName("$Temp/"), TFileMode::Read, 1);
    EXPECT_FALSE(file.isOpen());
}
