/*
 * Pins down what callers can rely on from CString: how numbers become text, who owns the bytes,
 * when the UTF-8 flag is set or kept, and what empty, null and out-of-range input gives. Contents
 * are mostly compared through text(), which goes by the reported length, and range errors through
 * expectOutOfRange(). The tests build their own strings and do not depend on each other's order.
 * The last one changes process-wide state, the numeric locale and LOCPATH, and resets both before
 * it checks its results.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CString.h"
#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::commaLocaleFolder;

namespace
{
    // Built from pointer and length instead of up to the first zero, so a wrong length or a stray
    // zero inside the string shows up in the comparison.
    std::string text(const CString& s)
    {
        return std::string(s.getBuffer(), static_cast<std::size_t>(s.getLength()));
    }

    // FAIL() returns from this helper alone, so the calling test goes on. The exact message, with
    // its line break, and the source name without extension are both part of the check.
    template <typename F>
    void expectOutOfRange(F&& call)
    {
        try
        {
            call();
            FAIL() << "no exception";
        }
        catch (const CInvalidArgumentException& e)
        {
            EXPECT_STREQ(e.getMessage().getBuffer(), "Argument is not in string range\n");
            EXPECT_STREQ(e.getSourceFile().getBuffer(), "Types/CString");
        }
    }
}

TEST(CStringTest, NumberTextTrimsZerosToOneDecimal)
{
    struct SCase
    {
        CString value;
        const char* expected;
    };
    // Floats and doubles are cut at different depths: 1.5e-9f has nothing left within eight
    // decimals and becomes "0.0", while the double 2.5e-14 still shows a rounded 3 in the
    // fourteenth. Trailing zeros go, but one decimal stays, and negative zero keeps its sign.
    const SCase cases[] = {
        {CString(1.0f), "1.0"},     {CString(0.25f), "0.25"},  {CString(-3.0), "-3.0"},  {CString(100.0f), "100.0"},
        {CString(1.5e-9f), "0.0"},  {CString(0.1), "0.1"},     {CString(0.5), "0.5"},    {CString(-0.0f), "-0.0"},
        {CString(10.0f), "10.0"},   {CString(0.125f), "0.125"}, {CString(0.3f), "0.30000001"},
        {CString(2.5e-14), "0.00000000000003"},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(text(c.value), c.expected);
        EXPECT_FALSE(c.value.isUTF8());
    }

    // A value too wide for the usual text buffer is written whole, not cut.
    CString huge(-1e70);
    // 1e70 has 71 digits before the point; with the sign and ".0" that makes 74 characters.
    EXPECT_GT(huge.getLength(), 63);
    EXPECT_DOUBLE_EQ(huge.toDouble(), -1e70);
    EXPECT_EQ(text(huge).substr(static_cast<std::size_t>(huge.getLength()) - 2), ".0");

    // The second argument selects hexadecimal, written in lower case without a prefix. The largest
    // 32-bit value must not turn into -1.
    EXPECT_EQ(text(CString::fromUInt(255, true)), "ff");
    EXPECT_EQ(text(CString::fromUInt(4294967295u)), "4294967295");
}

TEST(CStringTest, CopiesMovesAndEmptyStrings)
{
    // A null source gives an empty string that still takes the flag, and getBuffer() returns ""
    // rather than null.
    CString none(nullptr, true);
    EXPECT_EQ(none.getLength(), 0);
    EXPECT_TRUE(none.isUTF8());
    EXPECT_STREQ(none.getBuffer(), "");

    CString flagged("abc", true);
    CString copy(flagged);
    EXPECT_TRUE(copy == "abc");
    EXPECT_TRUE(copy.isUTF8());
    // Different pointers show that a copy has a block of its own.
    EXPECT_NE(copy.getBuffer(), flagged.getBuffer());

    // The cast does what std::move does. The source is left empty but usable, which the next
    // checks rely on.
    CString moved(static_cast<CString&&>(copy));
    EXPECT_TRUE(moved == "abc");
    EXPECT_EQ(copy.getLength(), 0);
    EXPECT_TRUE(copy.isUTF8()); // the source keeps its flag

    moved = "xyz"; // assignment from text clears the flag
    EXPECT_FALSE(moved.isUTF8());
    // The cast makes this an assignment from text; null empties the string.
    moved = static_cast<const char*>(nullptr);
    EXPECT_EQ(moved.getLength(), 0);

    EXPECT_EQ(CString::getEmpty().getLength(), 0);
    EXPECT_FALSE(CString::getEmpty().isUTF8());
    EXPECT_TRUE(CString::getEmptyUTF8().isUTF8());
    EXPECT_TRUE(CString("a") == CString("a", true)); // the flag does not take part in equality
    EXPECT_FALSE(CString("a") == CString("A"));
}

// Strings over bytes they do not own (here on the stack, where a stray free would abort): copies and strings that
// change take blocks of their own and leave the bytes alone; moves carry the borrowing along.
TEST(CStringTest, BorrowedBytesAreNeverFreedNorChanged)
{
    // Three texts in one array: "Weapon" at offset 0, "Laser" at 7 and "trim " at 13. The lengths
    // passed to _borrow leave out the zeros between them.
    char bytes[] = "Weapon\0Laser\0trim \0";
    {
        CString borrowed = CString::_borrow(bytes, 6, true);
        EXPECT_EQ(borrowed.getBuffer(), bytes);
        EXPECT_TRUE(borrowed.isUTF8());
        CString copy(borrowed);
        EXPECT_NE(copy.getBuffer(), bytes);
        EXPECT_TRUE(copy == "Weapon");

        CString moved(static_cast<CString&&>(borrowed));
        EXPECT_EQ(moved.getBuffer(), bytes);
        // Begins with a block of its own, so the move assignment has to replace that block with
        // the borrowed pointer.
        CString assignedTo("old");
        assignedTo = static_cast<CString&&>(moved);
        EXPECT_EQ(assignedTo.getBuffer(), bytes);

        // Appending in place would write over the zero after "Weapon" and into "Laser", so the
        // string must move to its own block first.
        assignedTo += "Fire";
        EXPECT_TRUE(assignedTo == "WeaponFire");
        EXPECT_NE(assignedTo.getBuffer(), bytes);
        CString grownByChar = CString::_borrow(bytes, 6, false);
        grownByChar += '!';
        EXPECT_TRUE(grownByChar == "Weapon!");
        CString owned = CString::_borrow(bytes, 6, false);
        // _own() changes where the bytes live, not what they say.
        owned._own();
        EXPECT_NE(owned.getBuffer(), bytes);
        EXPECT_TRUE(owned == "Weapon");
    }
    {
        CString replaced = CString::_borrow(bytes + 7, 5, true);
        replaced = "Rail";
        EXPECT_TRUE(replaced == "Rail");
        CString formatted = CString::_borrow(bytes + 7, 5, true);
        formatted.format("%d", 42);
        EXPECT_TRUE(formatted == "42");
        CString inPlace = CString::_borrow(bytes + 7, 5, true);
        // The result has 25 characters where five bytes were borrowed, so it cannot be written in
        // place.
        EXPECT_STREQ(inPlace.formatInPlace("%s", "a longer text than before"), "a longer text than before");
        CString moveTarget = CString::_borrow(bytes + 7, 5, true);
        // Here the borrowed side is the target: its pointer is dropped without being freed, and
        // the new text is taken over.
        moveTarget = CString("other");
        EXPECT_TRUE(moveTarget == "other");
    }
    // Runs after the blocks above have closed, so the destructors are covered too. memcmp looks
    // past the inner zeros, which a string comparison would not. It comes before the trimming
    // below, which works inside these bytes.
    EXPECT_EQ(std::memcmp(bytes, "Weapon\0Laser\0trim \0", sizeof(bytes)), 0);
    {
        // Trimming works inside the borrowed bytes; trimmed to nothing, the string lets them go.
        CString trimmed = CString::_borrow(bytes + 13, 5, false);
        // The five borrowed bytes are "trim ", so the space at the end goes and four characters
        // remain.
        trimmed.trim();
        EXPECT_TRUE(trimmed == "trim");
        char space[] = " ";
        CString blank = CString::_borrow(space, 1, false);
        blank.trim();
        EXPECT_EQ(blank.getLength(), 0);
    }
}

// Assigning or formatting from text that lies inside the string itself must read it before the old block goes.
TEST(CStringTest, AssignAndFormatFromOwnBuffer)
{
    CString s("hello world");
    // Offset 6 of "hello world" is "world", read from the very block that the assignment replaces.
    s = s.getBuffer() + 6;
    EXPECT_EQ(text(s), "world");

    s = s.getBuffer(); // the very same pointer: unchanged
    EXPECT_EQ(text(s), "world");

    // Both pointers lead into s: the whole "world" and, from offset 3, "ld". They must stay
    // readable until the new text is complete.
    s.format("%s-%s-%d", s.getBuffer(), s.getBuffer() + 3, 7);
    EXPECT_EQ(text(s), "world-ld-7");

    // Offset 6 of "world-ld-7" is "ld-7", which gives "world-ld-7ld-7".
    s += s.getBuffer() + 6; // appending a piece of itself survives the realloc
    EXPECT_EQ(text(s), "world-ld-7ld-7");

    // The same for a whole CString: the 14 characters to append are the ones already there, so the
    // length must be taken before it grows to 28.
    s += s;
    EXPECT_EQ(text(s), "world-ld-7ld-7world-ld-7ld-7");
}

TEST(CStringTest, ConcatenationFlags)
{
    const CString plain("ab");
    const CString flagged("cd", true);
    const CString emptyPlain;

    // Text on the left makes the result flagged although the CString is not, even when that text
    // is empty.
    EXPECT_TRUE(("x" + plain).isUTF8());
    EXPECT_TRUE(("" + plain).isUTF8());
    // With text on the right, an empty unflagged string gives a flagged result, while a non-empty
    // one stays unflagged.
    EXPECT_TRUE((emptyPlain + "x").isUTF8());
    EXPECT_FALSE((plain + "x").isUTF8());
    // Between two CStrings, one flag on either side is enough.
    EXPECT_TRUE((plain + flagged).isUTF8());
    EXPECT_TRUE((flagged + plain).isUTF8());
    EXPECT_FALSE((plain + plain).isUTF8());
    EXPECT_EQ(text(plain + flagged), "abcd");
    // Null text adds nothing, whatever length is passed with it.
    EXPECT_EQ(text(plain.concat(nullptr, 1)), "ab");
    EXPECT_TRUE(emptyPlain.concat("z", 1).isUTF8());

    CString built;
    built += "ab";
    built += 'c';
    // A zero character and a null pointer append nothing, so "ab", 'c' and "cd" give "abccd".
    built += '\0';
    built += static_cast<const char*>(nullptr);
    built += flagged;
    EXPECT_EQ(text(built), "abccd");
    EXPECT_TRUE(built.isUTF8());

    // Appending a single character to an empty string does not set the flag, unlike joining text
    // to one.
    CString charOnly;
    charOnly += 'q';
    EXPECT_EQ(text(charOnly), "q");
    EXPECT_FALSE(charOnly.isUTF8());

    EXPECT_EQ(text(CString::repeat(CString("ab", true), 3)), "ababab");
    EXPECT_TRUE(CString::repeat(CString("ab", true), 3).isUTF8());
    // A count of zero or less gives an empty string, and the negative count also loses the flag of
    // its source.
    EXPECT_EQ(CString::repeat(CString("ab", true), 0).getLength(), 0);
    EXPECT_FALSE(CString::repeat(CString("ab", true), -1).isUTF8());
}

TEST(CStringTest, LeftAndSubstring)
{
    const CString abcdef("abcdef");
    // A negative count takes characters from the end: -2 gives "ef". Counts beyond the length in
    // either direction give the whole string.
    EXPECT_EQ(text(abcdef.left(-2)), "ef");
    EXPECT_EQ(text(abcdef.left(-10)), "abcdef");
    EXPECT_EQ(text(CString("abc").left(10)), "abc");
    EXPECT_EQ(text(CString("abc").left(2)), "ab");
    EXPECT_EQ(CString("abc").left(0).getLength(), 0);

    const CString abcd("abcd", true);
    // Both arguments are positions and the last one is included, so (1, 2) is two characters. A
    // last position just before the first gives an empty string, as (2, 1) does here and (0, -1)
    // on an empty string.
    EXPECT_EQ(text(abcd.substring(1, 2)), "bc");
    EXPECT_TRUE(abcd.substring(1, 2).isUTF8());
    EXPECT_EQ(abcd.substring(2, 1).getLength(), 0);
    EXPECT_EQ(CString().substring(0, -1).getLength(), 0);
    // Unlike left(), substring() does not clamp. The last valid position in "abcd" is 3, and an
    // empty string has no position 0 to name.
    expectOutOfRange([&] { abcd.substring(0, 4); });
    expectOutOfRange([&] { abcd.substring(-1, 0); });
    expectOutOfRange([] { CString().substring(0, 0); });
}

TEST(CStringTest, CaseTablesAndSearch)
{
    EXPECT_EQ(text(CString("ABC").toLower()), "abc");
    // Only ASCII letters are lowered; the high half goes through the upper-case table.
    const unsigned char bytes[] = {0xC9, 0xE9, 0xC3, 0xA9, 0xE4, 0xF7, 0xFF, 0xDE, 0xFE, 0};
    // 0xE9, 0xE4 and 0xFE drop by 0x20 to 0xC9, 0xC4 and 0xDE, while 0xF7 and 0xFF stay although
    // they lie in the same range.
    const unsigned char lowered[] = {0xC9, 0xC9, 0xC3, 0xA9, 0xC4, 0xF7, 0xFF, 0xDE, 0xDE, 0};
    EXPECT_STREQ(CString(reinterpret_cast<const char*>(bytes)).toLower().getBuffer(),
                 reinterpret_cast<const char*>(lowered));
    EXPECT_EQ(CString::toUpperByte('a'), 'A');
    EXPECT_EQ(CString::toUpperByte(0xF7), 0xF7);

    const CString hello("Hello");
    EXPECT_EQ(hello.findNoCase(CString("LO"), 0), 3);
    // From position 4 one character is left, too few for "LO". A longer needle and an empty one
    // also count as not found.
    EXPECT_EQ(hello.findNoCase(CString("LO"), 4), -1);
    EXPECT_EQ(hello.findNoCase(CString("hello!"), 0), -1);
    EXPECT_EQ(hello.findNoCase(CString(""), 0), -1);
    EXPECT_EQ(hello.findNoCase(CString("h"), -5), 0); // a negative start searches from the front
    // Case is ignored for high bytes as well: 0xE9 matches 0xC9.
    EXPECT_EQ(CString("caf\xE9").findNoCase(CString("\xC9"), 0), 3);

    // replace() ignores case like findNoCase(), so both spellings are replaced.
    CString replaced = CString("foo.Foo").replace(CString("FOO"), CString("x"));
    EXPECT_EQ(text(replaced), "x.x");
    CString unchanged = CString("abc", true).replace(CString("z"), CString("y"));
    EXPECT_EQ(text(unchanged), "abc");
    EXPECT_TRUE(unchanged.isUTF8());
    // The search goes on behind each match, so four letters hold two matches, not three
    // overlapping ones.
    EXPECT_EQ(text(CString("aaaa").replace(CString("aa"), CString("b"))), "bb");
    // A flagged replacement passes its flag to the result even though the source has none.
    EXPECT_TRUE(CString("a-a").replace(CString("-"), CString("+", true)).isUTF8());
    // Both matches are replaced by nothing; the empty result still keeps the flag of its source.
    CString emptied = CString("abab", true).replace(CString("AB"), CString());
    EXPECT_EQ(emptied.getLength(), 0);
    EXPECT_TRUE(emptied.isUTF8());
}

TEST(CStringTest, Trim)
{
    CString s(" \t a b \r\n");
    EXPECT_EQ(text(s.trim()), "a b");

    CString blanks("   ");
    blanks.trim();
    EXPECT_EQ(blanks.getLength(), 0);
    EXPECT_STREQ(blanks.getBuffer(), "");

    // Bytes 0xA0 and 0x85 count as blanks. The letter x is no hex digit, so it ends the first
    // escape.
    CString highSpace("\xA0x\x85");
    EXPECT_EQ(text(highSpace.trim()), "x");

    CString listed("\t x \t");
    // The argument is a set of characters, not a sequence: tab then space goes although the set
    // lists them the other way round. An empty set, as in the last case, removes nothing.
    EXPECT_EQ(text(listed.trim(CString(" \t"))), "x");
    CString all("xxx");
    EXPECT_EQ(all.trim(CString("x")).getLength(), 0);
    CString none(" a ");
    EXPECT_EQ(text(none.trim(CString())), " a ");
}

TEST(CStringTest, PopToken)
{
    CString s("a;b", true);
    CString token;
    // True means that a delimiter was found and removed. The last token therefore comes with
    // false, and a caller must still use it.
    EXPECT_TRUE(s.popToken(CString(";"), token));
    EXPECT_EQ(text(token), "a");
    EXPECT_TRUE(token.isUTF8());
    EXPECT_EQ(text(s), "b");
    EXPECT_FALSE(s.popToken(CString(";"), token));
    EXPECT_EQ(text(token), "b");
    EXPECT_EQ(s.getLength(), 0);
    // With nothing left the token is emptied, so an old value does not linger.
    EXPECT_FALSE(s.popToken(CString(";"), token));
    EXPECT_EQ(token.getLength(), 0);

    // Delimiters at the front stay in the token; the search stops at the first one after other
    // text.
    CString leading(";;a;b");
    EXPECT_TRUE(leading.popToken(CString(";"), token));
    EXPECT_EQ(text(token), ";;a");
    EXPECT_EQ(text(leading), "b");

    CString noDelimiters("a b");
    EXPECT_FALSE(noDelimiters.popToken(CString(), token));
    EXPECT_EQ(text(token), "a b");

    // The usual loop: consecutive delimiters never give an empty token.
    CString list("x, y,,z");
    std::string joined;
    bool more = true;
    // The token is used before the result is looked at again, since the last one arrives with
    // false. Each call removes one delimiter: "x" leaves " y,,z", " y" leaves ",z", and that comes
    // back whole.
    while (more)
    {
        more = list.popToken(CString(", "), token);
        if (token.getLength() > 0)
        {
            joined += "[" + text(token) + "]";
        }
    }
    EXPECT_EQ(joined, "[x][ y][,z]");
}

TEST(CStringTest, SplitLines)
{
    // "\r\n" is a single line end, and the empty line between "b" and "c" is kept, so there are
    // four lines.
    CArray<CString> lines = CString::splitLines("a\r\nb\n\nc");
    ASSERT_EQ(lines.getSize(), 4u);
    EXPECT_EQ(text(lines[0]), "a");
    EXPECT_EQ(text(lines[1]), "b");
    EXPECT_EQ(lines[2].getLength(), 0);
    EXPECT_EQ(text(lines[3]), "c");
    EXPECT_TRUE(lines[2].isUTF8());

    // A line end at the very end does not open another, empty line.
    CArray<CString> one = CString::splitLines("a\n");
    ASSERT_EQ(one.getSize(), 1u);
    EXPECT_EQ(text(one[0]), "a");
    EXPECT_EQ(CString::splitLines("").getSize(), 0u);
    EXPECT_EQ(CString::splitLines(nullptr).getSize(), 0u);
    // A lone carriage return does not split.
    EXPECT_EQ(text(CString::splitLines("x\ry")[0]), "x\ry");
}

TEST(CStringTest, FormatKeepsFlagAndFormatInPlaceGrows)
{
    CString s("old", true);
    // format() keeps the flag, whereas assignment from text clears it.
    s.format("%d-%s", 42, "x");
    EXPECT_EQ(text(s), "42-x");
    EXPECT_TRUE(s.isUTF8());
    s.format("%s", "");
    EXPECT_EQ(s.getLength(), 0);
    s.format(nullptr);
    EXPECT_EQ(s.getLength(), 0);

    CString grown;
    const std::string long40(40, 'k');
    // Forty letters and the "!" make 41 characters in a string that began empty; the shorter text
    // that follows must also shorten the length.
    EXPECT_STREQ(grown.formatInPlace("%s!", long40.c_str()), (long40 + "!").c_str());
    EXPECT_EQ(grown.getLength(), 41);
    grown.formatInPlace("%d", 7);
    EXPECT_EQ(text(grown), "7");
}

TEST(CStringTest, ParsingAndHashes)
{
    struct SBoolCase
    {
        const char* text;
        bool expected;
    };
    // The words are read in any case, and a number other than zero is true. Other text, such as
    // "yes", is false.
    const SBoolCase bools[] = {{"TRUE", true}, {"False", false}, {"2", true}, {"0", false}, {"yes", false}, {"", false}};
    for (const SBoolCase& c : bools)
    {
        EXPECT_EQ(CString(c.text).toBool(), c.expected) << c.text;
    }
    EXPECT_DOUBLE_EQ(CString("2.5").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(CString().toDouble(), 0.0);

    // MurmurHash3 x86-32 with seed 0xbadf00d.
    EXPECT_EQ(CString("abc").getHash(), 0x8e8dba8eu);
    EXPECT_EQ(CString().getHash(), 0u);
    EXPECT_NE(CString("A").getHash(), CString("a").getHash());
    // The free function must agree with the method, and it takes null like an empty text.
    EXPECT_EQ(hashString("abc"), 0x8e8dba8eu);
    EXPECT_EQ(hashString(nullptr), 0u);
    EXPECT_EQ(hashString(""), 0u);
    const char* longer = "The quick brown fox jumps over the lazy dog"; // every tail length on the way
    // Lengths 1 to 43 leave tails of zero to three bytes after the four-byte blocks the hash works
    // in. Each piece is a terminated copy because both hashes read up to the zero.
    for (std::size_t n = 1; n <= std::strlen(longer); ++n)
    {
        std::string piece(longer, n);
        EXPECT_EQ(CString(piece.c_str()).getHash(), hashString(piece.c_str()));
    }
}

TEST(CStringTest, NumbersUseADecimalDotWhateverTheLocale)
{
    // The C library looks in LOCPATH when setlocale loads a locale. The variable is needed just
    // for that call and goes away right after it.
    setenv("LOCPATH", commaLocaleFolder().c_str(), 1);
    const char* active = commaLocaleFolder().empty() ? nullptr : std::setlocale(LC_NUMERIC, "comma");
    unsetenv("LOCPATH");
    if (active == nullptr)
    {
        GTEST_SKIP() << "no locale with a decimal comma could be made here";
    }
    // Shows that the comma really is in force; without this the checks could pass in a locale that
    // writes a dot anyway.
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
    const std::string commaText = probe;

    // The three results are taken while the comma is active, and the locale is reset before
    // anything is checked, so neither gtest's own output nor later tests run with it.
    const CString single(2.25f);
    const CString dual(-0.125);
    // A parser following the locale would stop at the dot and return 1.
    const double parsed = CString("1.75").toDouble();
    std::setlocale(LC_NUMERIC, "C");

    EXPECT_EQ(commaText, "1,5") << "the C runtime writes a comma in that locale";
    EXPECT_STREQ(single.getBuffer(), "2.25");
    EXPECT_STREQ(dual.getBuffer(), "-0.125");
    EXPECT_DOUBLE_EQ(parsed, 1.75);
}
