/*
 * Checks the conversions between UTF-8 and UTF-16 and the two wide string classes built on them.
 * Byte strings go through decodeExact, which runs the decoder on a block of exact size, and come
 * out as hex text, so that a mismatch prints readable units. Expected results come from a fixed
 * table for the known broken forms and from a Python process for pseudo-random bytes. The later
 * tests cover the way back to UTF-8, the UTF-8 flag of CString, and the bounds, capacity and
 * self-overlap rules of the classes.
 */
#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CString.h"
#include "IKernel/Types/CUCString.h"
#include "IKernel/Types/CUtf16String.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvane::Engine;

namespace
{
    // A null pointer maps to an empty string, because building a std::u16string from null is
    // undefined. A null result and an empty one therefore look the same to the caller.
    std::u16string units(const char16_t* data)
    {
        return data != nullptr ? std::u16string(data) : std::u16string();
    }

    // Converts through a block of exactly the input's size, so that a read past the terminator would
    // land outside the allocation (and be caught by the address sanitizer).
    std::u16string decodeExact(const std::string& bytes)
    {
        char* block = static_cast<char*>(std::malloc(bytes.size() + 1));
        std::memcpy(block, bytes.c_str(), bytes.size() + 1);
        char16_t* wide = utf8ToWide(block);
        std::u16string result = units(wide);
        // With no output buffer the call only counts, and the count includes the terminator:
        // "a\xC3" decodes to 2 units, so 3 is expected.
        EXPECT_EQ(utf8ToUtf16(block, nullptr), result.size() + 1);
        std::free(wide);
        std::free(block);
        return result;
    }

    // Writes four digits and a space for each unit, 5 characters plus the terminator in a piece of
    // 8. U+1F600 gives "d83d de00 ", and the trailing space matters to the comparison with Python.
    std::string hex(const std::u16string& text)
    {
        std::string out;
        char piece[8];
        for (char16_t unit : text)
        {
            std::snprintf(piece, sizeof(piece), "%04x ", static_cast<unsigned>(unit));
            out += piece;
        }
        return out;
    }
}

// Ill-formed UTF-8 becomes U+FFFD, one for each longest valid start of a broken sequence.
TEST(WideStringTest, MalformedUtf8BecomesReplacementCharacters)
{
    struct SCase
    {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // In the mixed example F1 80 80 is cut by E1, E1 80 by C2, and C2 by the letter b: three
    // broken starts, three replacements. An overlong E0 80 AF gives three as well, since 80 may
    // not follow E0 and each byte then stands alone. The letters a to d are written as escapes
    // because they are hex digits, which a preceding \x escape would swallow.
    const std::vector<SCase> cases = {
        {"mixed example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         u"\u0061\uFFFD\uFFFD\uFFFD\u0062\uFFFD\u0063\uFFFD\uFFFD\u0064"},
        {"stray continuation", "\x80", u"\uFFFD"},
        {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead bytes", "\xF5\xFE\xFF", u"\uFFFD\uFFFD\uFFFD"},
        {"cut two-byte at end", "a\xC3", u"a\uFFFD"},
        {"cut three-byte at end", "\xE2\x82", u"\uFFFD"},
        {"cut four-byte at end", "\xF0\x9F\x98", u"\uFFFD"},
        {"cut sequence before ASCII", "\xE2\x82x", u"\uFFFDx"},
        {"lead after lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
        {"valid edges", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", u"\u007F\u0080\uFFFF\U0010FFFF"},
        {"astral", "\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(hex(decodeExact(c.bytes)), hex(c.expected)) << c.name;
    }
    EXPECT_EQ(utf8ToWide(nullptr), nullptr);
    EXPECT_EQ(utf8ToUtf16(nullptr, nullptr), 0u);
}

// The decoder agrees with Python's UTF-8 decoder (errors="replace") on arbitrary bytes.
TEST(WideStringTest, Utf8DecodingMatchesPython)
{
    std::vector<std::string> inputs;
    // The fixed seed makes each run test the same 400 inputs, so a failure can be repeated.
    unsigned int state = 12345;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so bits 16 to 23 are taken.
        return (state >> 16) & 0xFF;
    };
    // These bytes sit at the borders of the UTF-8 rules, for example C1/C2 for the first valid
    // two-byte lead, F4/F5 for the last valid lead, and 9F/A0 for the second byte after E0 or ED.
    const unsigned char interesting[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                         0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (int i = 0; i < 400; ++i)
    {
        std::string bytes;
        int length = 1 + static_cast<int>(next() % 12);
        for (int k = 0; k < length; ++k)
        {
            unsigned int pick = next();
            // The random branch gives 1 to 255. A zero byte would end the C string early, while
            // Python would decode the whole line.
            unsigned char byte = pick % 3 == 0 ? static_cast<unsigned char>(1 + next() % 255)
                                                : interesting[next() % sizeof(interesting)];
            bytes += static_cast<char>(byte);
        }
        inputs.push_back(bytes);
    }

    const Testing::CTempFolder folder;
    std::string inputPath = folder / "utf8_inputs.txt";
    FILE* file = std::fopen(inputPath.c_str(), "w");
    ASSERT_NE(file, nullptr);
    for (const std::string& bytes : inputs)
    {
        // The unsigned loop variable keeps bytes from 80 up at two digits; a signed char would be
        // sign-extended and print as ffffff80.
        for (unsigned char b : bytes)
        {
            std::fprintf(file, "%02x", b);
        }
        std::fprintf(file, "\n");
    }
    // Closing flushes the buffered lines, which must be in the file before Python opens it.
    std::fclose(file);

    std::string command = "/usr/bin/python3 -c \"import sys\n"
                          "for line in open(sys.argv[1]):\n"
                          "    t = bytes.fromhex(line.strip()).decode('utf-8', 'replace')\n"
                          "    print(' '.join('%04x' % u for u in memoryview(t.encode('utf-16-le')).cast('H')))\" " +
                          inputPath;
    int status = -1;
    const std::string output = Testing::runPythonOutput(command, &status);
    ASSERT_EQ(status, 0) << "python3 failed";

    std::size_t lineStart = 0;
    for (const std::string& bytes : inputs)
    {
        std::size_t lineEnd = output.find('\n', lineStart);
        ASSERT_NE(lineEnd, std::string::npos);
        // Python joins the units with spaces but adds none at the end, so one is appended to match
        // hex(): "0041" becomes "0041 ".
        std::string expected = output.substr(lineStart, lineEnd - lineStart) + " ";
        lineStart = lineEnd + 1;
        EXPECT_EQ(hex(decodeExact(bytes)), expected);
    }
}

TEST(WideStringTest, Utf16ToUtf8RoundTripAndUnpairedSurrogates)
{
    const char* utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    char16_t* wide = utf8ToWide(utf8);
    EXPECT_EQ(units(wide), u"A\u00E9\u20AC\U0001F600");
    char* back = wideToUtf8(wide);
    EXPECT_STREQ(back, utf8);
    std::free(back);
    std::free(wide);

    struct SCase
    {
        std::u16string wide;
        const char* expected;
    };
    const SCase cases[] = {
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx"},
        {std::u16string(1, char16_t(0xD83D)) + u"x", "\xEF\xBF\xBDx"},
        {std::u16string(2, char16_t(0xD83D)), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const SCase& c : cases)
    {
        char* text = wideToUtf8(c.wide.c_str());
        EXPECT_STREQ(text, c.expected);
        std::free(text);
    }
    EXPECT_EQ(wideToUtf8(nullptr), nullptr);
}

TEST(WideStringTest, ConversionsFollowTheUtf8Flag)
{
    CUCString latin(CString("\xE9"));
    ASSERT_EQ(latin.getLength(), 1);
    EXPECT_EQ(latin.getData()[0], 0x00E9);

    CUCString decoded(CString("\xC3\xA9", true));
    ASSERT_EQ(decoded.getLength(), 1);
    EXPECT_EQ(decoded.getData()[0], 0x00E9);

    CUCString forced;
    // The argument carries no UTF-8 flag, yet assignUtf8 decodes its two bytes as one character.
    forced.assignUtf8(CString("\xC3\xA9"));
    EXPECT_TRUE(forced == u"\u00E9");
    forced.assignUtf8(CString());
    EXPECT_EQ(forced.getLength(), 0);

    EXPECT_EQ(CUCString(CString()).getData(), nullptr);

    CString narrow(CUCString(u"\u00E9\U0001F600"));
    EXPECT_TRUE(narrow.isUTF8());
    EXPECT_STREQ(narrow.getBuffer(), "\xC3\xA9\xF0\x9F\x98\x80");
    CString fromEmpty;
    // The result is marked as UTF-8 even when there is nothing to convert.
    fromEmpty = CUCString();
    EXPECT_EQ(fromEmpty.getLength(), 0);
    EXPECT_TRUE(fromEmpty.isUTF8());
}

TEST(WideStringTest, WideJoinsAndSubstrings)
{
    CUCString s(u"ab");
    EXPECT_TRUE(s + u"cd" == u"abcd");
    EXPECT_TRUE(s + nullptr == u"ab");
    EXPECT_TRUE(CUCString() + u"x" == u"x");
    s.append(nullptr);
    s.append(u"c");
    EXPECT_TRUE(s == u"abc");
    // The source lies inside the string's own block, so it must survive any growth: "abc" plus
    // "bc" from offset 1 gives "abcbc". The assignment below has the same overlap.
    s.append(s.getData() + 1); // a piece of itself
    EXPECT_TRUE(s == u"abcbc");
    s = s.getData() + 3;
    EXPECT_TRUE(s == u"bc");
    EXPECT_EQ(CUCString(CUCString()).getData(), nullptr);

    const CUCString abcd(u"abcd");
    // Both indexes are inclusive, so 1 to 2 gives two characters. An end before the start gives an
    // empty string, while an index outside 0 to 3 throws.
    EXPECT_TRUE(abcd.substring(1, 2) == u"bc");
    EXPECT_EQ(abcd.substring(2, 1).getLength(), 0);
    for (auto range : {std::pair{0, 4}, std::pair{-1, 0}})
    {
        try
        {
            abcd.substring(range.first, range.second);
            ADD_FAILURE() << "no exception";
        }
        catch (const CInvalidArgumentException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "Argument is not in string range\n");
            EXPECT_STREQ(e.getSourceFile().getBuffer(), "Types/CUCString");
        }
    }
}

TEST(WideStringTest, Utf16StringCapacityAndIndex)
{
    CUtf16String none(u"");
    EXPECT_EQ(none.getData(), nullptr);
    EXPECT_EQ(none.getCapacity(), 0u);

    CUtf16String text(u"abc");
    EXPECT_EQ(text.getLength(), 3u);
    // Capacity counts the terminator: 3 units need 4.
    EXPECT_EQ(text.getCapacity(), 4u);
    CUtf16String copy(text);
    EXPECT_EQ(copy.getCapacity(), 4u);
    EXPECT_EQ(copy.get(2), u'c');

    const char16_t* block = text.getData();
    text.assignUtf8("");
    EXPECT_EQ(text.getLength(), 0u);
    EXPECT_EQ(text.getData(), block); // the block is kept
    text.assignUtf8("\xC3\xA9!");
    EXPECT_EQ(text.getData(), block); // fits: reused
    EXPECT_EQ(text.getLength(), 2u);
    EXPECT_EQ(text.get(0), 0x00E9);
    // The emoji takes two units and xyz three, so 5 plus the terminator exceed the block of 4 and
    // it grows to 6. Index 1 is then the low surrogate, DE00.
    text.assignUtf8("\xF0\x9F\x98\x80xyz");
    EXPECT_EQ(text.getLength(), 5u);
    EXPECT_EQ(text.getCapacity(), 6u);
    EXPECT_EQ(text.get(1), 0xDE00);

    try
    {
        // Index 5 is the terminator's place, inside the block but outside the string, and is
        // refused.
        text.get(5);
        FAIL() << "no exception";
    }
    catch (const CInvalidArgumentException& e)
    {
        EXPECT_STREQ(e.getMessage().getBuffer(), "Invalid index.");
        EXPECT_STREQ(e.getSourceFile().getBuffer(), "Types/CUtf16String");
    }
}
