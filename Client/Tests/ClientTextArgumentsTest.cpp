// Localised texts with their argument placeholders filled.
#include "Client/GUI/TextArguments.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane::Engine;

// The digits are read as a whole number: 12 is not argument 1, while 01 is. A number too large for
// 64 bits must not wrap round to 1, so its placeholder vanishes like that of other numbers. A "$("
// without Arg after it is plain text and stays.
TEST(ClientTextArguments, OnlyTheFirstPlaceholderTakesTheArgumentAndEveryOtherOneGoes)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"no placeholder here", "no placeholder here"},
        {"", ""},
        {"a $(Arg1) b", "a X b"},
        {"$(arg1)", "X"},
        {"$(ARG1)", "X"},
        {"a$(Arg2)b", "ab"},
        {"a$(Arg0)b", "ab"},
        {"a$(Arg12)b", "ab"},
        {"a$(Arg)b", "ab"},
        {"a$(Arg01)b", "aXb"},
        {"a$(Arg99999999999999999999)b", "ab"},
        // Without its closing parenthesis a placeholder runs to the end.
        {"x $(Arg1 y", "x X"},
        {"x $(Arg2 y", "x "},
        // What lies between the digits and the parenthesis goes with the placeholder.
        {"$(Arg1abc)z", "Xz"},
        {"ab$(Arg", "ab"},
        {"$(Arg1) and $(Arg1)", "X and X"},
        {"$(Arg1)$(Arg2)$(Arg3)!", "X!"},
        {"$($(Arg1)", "$(X"},
    };
    for (const auto& c : cases)
    {
        const CString result = substituteTextArguments(CString(c.text), CString("X"));
        // Built from the buffer and the stored length, so a wrong length fails even where the
        // characters match.
        EXPECT_EQ(std::string(result.getBuffer(), static_cast<std::size_t>(result.getLength())), c.expected) << c.text;
    }
}

TEST(ClientTextArguments, AnArgumentHoldingAPlaceholderIsNotFilledAgain)
{
    // The inserted text must not be scanned again, or its own "$(Arg1)" would be replaced in turn.
    // The bytes c3 a9 are one UTF-8 character, so the result has to keep the UTF-8 mark.
    const CString result = substituteTextArguments(CString("[$(Arg1)]", true), CString("$(Arg1) \xc3\xa9", true));
    EXPECT_STREQ(result.getBuffer(), "[$(Arg1) \xc3\xa9]");
    EXPECT_TRUE(result.isUTF8());
}
