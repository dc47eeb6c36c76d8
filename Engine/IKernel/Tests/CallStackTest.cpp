/*
 * Checks the report that a failure leaves behind, above all its call stack with names, files and
 * lines. The report is reached in two ways: raising through ORVANE_RAISE writes it to the log,
 * read back through CLogCapture, and constructing a COrvaneException puts it into the text that
 * what() returns. frameLinesOf() cuts the stack out of either text, so both forms are checked with
 * the same patterns.
 */
#include "IKernel/Debugging/CCallStack.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/TestSupport/CPattern.h"
#include "IKernel/Types/CStringWriter.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Skips the 12 characters of the heading and collects lines of the form module!function() 0x…
    // 0x… file(line), stopping at the first that does not fit. Without a heading the result is
    // empty, so callers check the size before they index.
    std::vector<std::string> frameLinesOf(const std::string& text)
    {
        std::vector<std::string> frames;
        std::size_t start = text.find("Call Stack:\n");
        if (start == std::string::npos)
        {
            return frames;
        }
        start += 12;
        static const CPattern frame(R"([^!\n]+![^\n]*\(\) 0x[0-9a-f]+ 0x[0-9a-f]+ [^\n]+\(\d+\))");
        while (start < text.size())
        {
            std::size_t end = text.find('\n', start);
            std::string line = text.substr(start, end - start);
            if (!frame.matches(line))
            {
                break;
            }
            frames.push_back(line);
            start = end + 1;
        }
        return frames;
    }

    // Inlined into the test, this function would have no frame of its own and the walk could not
    // name it.
    __attribute__((noinline)) void failingCheckForTheWalk()
    {
        ORVANE_RAISE(CInvalidArgumentException, "walk\n");
    }

    __attribute__((noinline)) std::string orvaneExceptionText()
    {
        COrvaneException failure("the text");
        return failure.what();
    }
}

TEST(CallStackTest, TheRaiseSequenceLogsASymbolisedWalkFromTheCapturingFunction)
{
    // The capture must exist before the raise, or the report would be written before anything
    // listens.
    CLogCapture log;
    EXPECT_THROW(failingCheckForTheWalk(), CInvalidArgumentException);
    std::string text = log.read();
    std::size_t header = text.find("-- EXCEPTION DETECTED -----------------------\n\nThread/Process:\nHandle to process = ");
    ASSERT_NE(header, std::string::npos) << text;
    EXPECT_NE(text.find(" \nSymbols table:\nModule /"), std::string::npos);
    EXPECT_NE(text.find("/IKernelTests, 0x"), std::string::npos);
    std::vector<std::string> frames = frameLinesOf(text);
    ASSERT_GE(frames.size(), 3u) << text.substr(text.find("Call Stack:"));
    // Searching backwards from position 0 can match at the start alone, so this means "begins
    // with".
    EXPECT_EQ(frames[0].rfind("IKernelTests!Orvane::Engine::logCurrentCallStack() 0x", 0), 0u) << frames[0];
    EXPECT_NE(frames[0].find("CException.cpp("), std::string::npos) << frames[0];
    // The line number must lie between 40 and 49, so the raise in failingCheckForTheWalk() has to
    // stay on those lines of this file.
    CPattern caller(R"(IKernelTests!\(anonymous namespace\)::failingCheckForTheWalk\(\) 0x[0-9a-f]+ 0x[0-9a-f]+ )"
                    R"(\S*CallStackTest\.cpp\(4\d\))");
    EXPECT_TRUE(caller.matches(frames[1])) << frames[1];
    // The constructor's line follows the walk.
    EXPECT_LT(text.find("Call Stack:\n"), text.find("Exception (Unknown) Tests/CallStackTest::"));
}

TEST(CallStackTest, TheWriterFormAddsRegistersAndSystem)
{
    std::string text = orvaneExceptionText();
    EXPECT_EQ(text.rfind("-- EXCEPTION DETECTED -----------------------\n\nThread/Process:\n", 0), 0u);
    // Here the constructor takes the walk, so it is the top frame and the helper that created the
    // exception is the second.
    EXPECT_NE(text.find("\nThread handle = 0xfffffffffffffffe\n\nSymbols table:\nModule "), std::string::npos);
    std::vector<std::string> frames = frameLinesOf(text);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_NE(frames[0].find("!Orvane::Engine::COrvaneException::COrvaneException() "), std::string::npos)
        << frames[0];
    // Some compilers name the function with its return type's ABI tag.
    EXPECT_TRUE(CPattern(R"(orvaneExceptionText(\[abi:cxx11\])?\(\) )").foundIn(frames[1])) << frames[1];
    std::size_t registers = text.find("\nRegisters:\nCould not print x64 registers!\r\n\nSystem:\nSystem time is ");
    EXPECT_NE(registers, std::string::npos);
    // Each search starts at the registers heading, so these texts must come after it; their order
    // among themselves is not checked.
    for (const char* expected : {", run by ", "\nOperating system:  ", " processor(s), type 8664.\n",
                                 "\nCompiled in 64-bits: yes\n", "% memory in use.\n", " MBytes user address space.\n",
                                 "\nCPU(s) name from Windows registry: ",
                                 "\nEnumerating display adapters:\n------------------------------------------\n"})
    {
        EXPECT_NE(text.find(expected, registers), std::string::npos) << expected;
    }
    // The exception's own message closes the report, after the system section.
    EXPECT_TRUE(endsWith(text, "\nthe text\n"));
}

TEST(CallStackTest, ASecondWalkOfTheSameFramesNamesThemAlike)
{
    // The second walk is answered from the per-process lookups.
    std::vector<std::string> first = frameLinesOf(orvaneExceptionText());
    std::vector<std::string> second = frameLinesOf(orvaneExceptionText());
    // The third frame is this test itself. Its two calls return to different places, so that frame
    // is left out of the comparison below.
    ASSERT_GE(first.size(), 3u);
    ASSERT_EQ(first.size(), second.size());
    // The frames above the test's own call are the same addresses, so the same lines.
    for (std::size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(first[i], second[i]);
    }
    EXPECT_NE(second[0].find("!Orvane::Engine::COrvaneException::COrvaneException() "), std::string::npos);
    EXPECT_NE(second[0].find("CException.cpp("), std::string::npos) << second[0];
}
