/*
 * Checks a text writer that gathers output in memory and formats through a separate buffer,
 * allocated on the first formatted write. The tests read the whole text back after mixed writes
 * and track how the format buffer grows.
 */
#include "IKernel/Types/CStringWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;

TEST(StringWriterTest, GetStringTerminatesWithoutAdvancing)
{
    CStringWriter writer;
    writer.write("ab");
    EXPECT_STREQ(writer.getString(), "ab");
    writer.write("c");
    EXPECT_STREQ(writer.getString(), "abc");
    writer.write(nullptr);
    writer.putChar('d');
    EXPECT_STREQ(writer.getString(), "abcd");
    // The terminator that getString adds is not counted, so the next write starts over it.
    EXPECT_EQ(writer.getPosition(), 4u);
}

TEST(StringWriterTest, LineEntries)
{
    CStringWriter writer;
    writer.writeLine("");
    // A null line still ends with a newline, while a null or empty printf adds nothing.
    writer.writeLine(nullptr);
    writer.writeLine("a%sb"); // text, not a format
    writer.printLine("x=%d", 5);
    writer.printLine(nullptr);
    writer.printf("%s", "");
    writer.printf(nullptr);
    EXPECT_STREQ(writer.getString(), "\n\na%sb\nx=5\n\n");
}

TEST(StringWriterTest, FormatBufferGrowsAndStays)
{
    CStringWriter writer;
    EXPECT_EQ(writer.getFormatBufferSize(), 0u);
    writer.printf("%d", 1);
    EXPECT_EQ(writer.getFormatBufferSize(), 4096u);

    // The buffer keeps four bytes spare: 4092 characters fit, 4093 do not.
    const std::string fits(4091, 'f');
    writer.printf("%s", fits.c_str());
    EXPECT_EQ(writer.getFormatBufferSize(), 4096u);
    // 4093 characters and the four spare bytes make 4097, one more than 4096, so the size doubles.
    writer.printf("%s", (fits + "gh").c_str());
    EXPECT_EQ(writer.getFormatBufferSize(), 8192u);

    CStringWriter fresh;
    const std::string long5000(5000, 'x');
    fresh.printf("%s", long5000.c_str());
    EXPECT_EQ(fresh.getFormatBufferSize(), 8192u);
    EXPECT_EQ(std::string(fresh.getString()), long5000);
    fresh.printf("%s", "y");
    EXPECT_EQ(fresh.getFormatBufferSize(), 8192u);
    EXPECT_EQ(std::string(fresh.getString()), long5000 + "y");

    const std::string long20000(20000, 'z');
    fresh.printLine("%s", long20000.c_str());
    // Doubling from 8192 passes 16384, which is too small for 20000 characters, and stops at
    // 32768.
    EXPECT_EQ(fresh.getFormatBufferSize(), 32768u);
    EXPECT_EQ(std::string(fresh.getString()).size(), 5001u + 20001u);
}
