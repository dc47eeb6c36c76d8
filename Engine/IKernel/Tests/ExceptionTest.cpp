/*
 * Checks how engine exceptions and assertions are raised, logged and shown to the user.
 * Constructing an engine exception logs a line, showing its report writes a further entry and asks
 * through a message box whether to continue, and a failed assertion logs and lets execution go on.
 * Helper objects script the box's answer and swap the application name, and undo both at the end
 * of their scope, so tests do not affect one another. The last tests cover exceptions that carry
 * their text in what(), one of them bundling several failures.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/IKernel.h"
#include "IKernel/Types/CArray.h"
#include "LogCapture.h"
#include "Platform/Win32/CMessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace Orvane::Engine;
using Orvane::Engine::Testing::CLogCapture;
using Orvane::Engine::Testing::endsWith;
using Orvane::Platform::CMessageBox;

namespace
{
    // Follows the report in the box only; the log gets the report without it.
    const std::string s_question = "\nDo you want to continue executing the program ? Press NO to exit the program";

    // Answers every question with a fixed answer and keeps what was asked.
    class CScriptedBox
    {
    public:
        explicit CScriptedBox(bool answer)
        {
            // The handler points into this object, so it must be removed before the object goes,
            // which the destructor does.
            CMessageBox::setAnswerHandler([this, answer](const char* text, const char* caption) {
                m_text = text;
                m_caption = caption;
                ++m_questions;
                return answer;
            });
        }
        ~CScriptedBox() { CMessageBox::setAnswerHandler(nullptr); }

        std::string m_text;
        std::string m_caption;
        int m_questions = 0;
    };

    // Sets the application name for one test.
    class CApplicationName
    {
    public:
        // The initialiser list saves the old name before the body overwrites it.
        explicit CApplicationName(const char* name) : m_old(getApplicationStrings().name)
        {
            getApplicationStrings().name = name;
        }
        ~CApplicationName() { getApplicationStrings().name = m_old; }

    private:
        CString m_old;
    };
}

TEST(ExceptionTest, RaiseCarriesMessageFileAndLineAndLogsOneLineAfterTheStack)
{
    CLogCapture log;
    int line = 0;
    try
    {
        // __LINE__ + 1 is right only while the raise stands on the very next line, so put nothing
        // between the two.
        line = __LINE__ + 1;
        ORVANE_RAISE(CInvalidArgumentException, "Value 100% out of range\n");
    }
    catch (const CException& exception)
    {
        EXPECT_STREQ(exception.getMessage().getBuffer(), "Value 100% out of range\n");
        EXPECT_TRUE(exception.getMessage().isUTF8());
        EXPECT_STREQ(exception.getSourceFile().getBuffer(), "Tests/ExceptionTest");
        EXPECT_TRUE(exception.getSourceFile().isUTF8());
        EXPECT_EQ(exception.getLine(), line);
        EXPECT_STREQ(exception.getDescription(), "Some function arguments are invalid or out of range");
    }
    std::string text = log.read();
    // The message's own line break plus the format's leave an empty line; copies made by the throw log nothing.
    std::string expected = "Exception (Unknown) Tests/ExceptionTest::" + std::to_string(line) +
                           " -> Value 100% out of range\n\n";
    EXPECT_TRUE(endsWith(text, expected)) << text;
    EXPECT_EQ(Testing::countOf(text, "Exception ("), 1u);
}

TEST(ExceptionTest, SourceFileNamesAreModuleRelativeForAbsoluteAndRelativePaths)
{
    // Compilers hand over __FILE__ absolute, or relative when a prefix map removed the root
    // (the same file then also arrives through a unity batch).
    static constexpr auto absolute = makeSourceFileName("/src/tree/Engine/IKernel/Types/CArray.cpp");
    // Being constexpr, the names are worked out at compile time, for both kinds of slash. The path
    // up to the module directory below Engine and the extension are cut off:
    // Engine/IKernel/Types/CArray.cpp gives Types/CArray.
    static constexpr auto relative = makeSourceFileName("Engine/IKernel/Types/CArray.cpp");
    static constexpr auto platform = makeSourceFileName("Platform/D3D11/CDevice.cpp");
    static constexpr auto backslash = makeSourceFileName("C:\\src\\Engine\\IRenderer\\3DRenderer\\CTexture.h");
    // Engineering only starts like Engine and does not count as that directory, so nothing but the
    // bare file name is left.
    static constexpr auto elsewhere = makeSourceFileName("/tmp/Engineering/tool.cpp");
    EXPECT_STREQ(absolute.text, "Types/CArray");
    EXPECT_STREQ(relative.text, "Types/CArray");
    EXPECT_STREQ(platform.text, "CDevice");
    EXPECT_STREQ(backslash.text, "3DRenderer/CTexture");
    EXPECT_STREQ(elsewhere.text, "tool");
}

TEST(ExceptionTest, EveryClassHasItsDescriptionButTheConstructorLogsUnknown)
{
    struct SCase
    {
        std::function<void()> raise;
        const char* description;
    };
    // A class cannot be stored in a table, so each row wraps its own raise in a lambda.
    const SCase cases[] = {
        {[] { ORVANE_RAISE(CInvalidArgumentException, "m"); }, "Some function arguments are invalid or out of range"},
        {[] { ORVANE_RAISE(CInvalidOperationException, "m"); }, "The operation is invalid"},
        {[] { ORVANE_RAISE(CInternalErrorException, "m"); }, "An internal error has been detected"},
        {[] { ORVANE_RAISE(CInvalidDataException, "m"); }, "The input data is invalid"},
        {[] { ORVANE_RAISE(CNotFoundException, "m"); }, "A resource or some data is missing or could not be located"},
        {[] { ORVANE_RAISE(CNotImplementedException, "m"); }, "The operation has not been implemented yet"},
        {[] { ORVANE_RAISE(CNotSupportedException, "m"); },
         "The operation is not supported by your system/configuration"},
    };
    for (const SCase& entry : cases)
    {
        CLogCapture log;
        try
        {
            entry.raise();
            ADD_FAILURE() << "nothing thrown for " << entry.description;
        }
        catch (const CException& exception)
        {
            EXPECT_STREQ(exception.getDescription(), entry.description);
        }
        std::string text = log.read();
        EXPECT_NE(text.find("Exception (Unknown) Tests/ExceptionTest::"), std::string::npos) << text;
    }
}

TEST(ExceptionTest, RaisingWithoutMainLogWritesNothingAndStillThrows)
{
    // The precondition of the test: with a main log in place it would say nothing about raising
    // without one, so it stops here.
    ASSERT_EQ(CLog::getMainLog(), nullptr);
    EXPECT_THROW(ORVANE_RAISE(CNotFoundException, CString("missing")), CNotFoundException);
}

TEST(ExceptionTest, ReportShowsRealDescriptionAndAsksWithApplicationCaption)
{
    CLogCapture log;
    CApplicationName name("Korvessa");
    // Built directly, without the macro, so file and line are the ones given here. The %s would
    // read a missing argument if the text were ever used as a format.
    CNotFoundException exception(CString("Texture 'x%s' not found\n", true), "Resources/CTexture", 42);

    CScriptedBox box(true);
    EXPECT_TRUE(exception.showReport(nullptr));
    std::string report = "Exception in:\n- File: Resources/CTexture\n- Line: 42\n"
                         "A resource or some data is missing or could not be located\n\nDetails:\n"
                         "Texture 'x%s' not found\n";
    EXPECT_EQ(box.m_text, report + s_question);
    EXPECT_EQ(box.m_caption, "Korvessa: exception detected");
    // The report goes to the log as text, never as a format.
    EXPECT_TRUE(endsWith(log.read(), "Exception:\n" + report + "\n")) << log.read();
    // This line was logged by the constructor, ahead of the report.
    EXPECT_NE(log.read().find("Exception (Unknown) Resources/CTexture::42 -> Texture 'x%s' not found\n"),
              std::string::npos);

    // The newer box replaces the handler of the first, and its answer becomes the result of the
    // report.
    CScriptedBox refuse(false);
    EXPECT_FALSE(exception.showReport(nullptr));
}

TEST(ExceptionTest, ReportOfEmptyMessageAndEmptyApplicationName)
{
    CApplicationName name("");
    CScriptedBox box(false);
    CInvalidOperationException exception(CString(), "Types/CPool", 7);
    EXPECT_FALSE(exception.showReport(nullptr));
    // An empty message leaves the Details heading in place with nothing between it and the
    // question.
    EXPECT_TRUE(endsWith(box.m_text, "\n\nDetails:\n" + s_question)) << box.m_text;
    EXPECT_EQ(box.m_caption, ": exception detected");
}

TEST(ExceptionTest, ErrorReportOfPlainMessage)
{
    CLogCapture log;
    CApplicationName name("Korvessa");
    CScriptedBox box(true);
    EXPECT_TRUE(showErrorReport(CString("Failed to retrieve product version from application file")));
    std::string report = "Application raised an exception: Failed to retrieve product version from application file";
    EXPECT_EQ(box.m_text, report + s_question);
    EXPECT_EQ(box.m_caption, "Korvessa: exception detected");
    // The log is compared in full: a plain message brings no stack and no line for an exception.
    EXPECT_EQ(log.read(), "Exception:\n" + report + "\n");
}

TEST(ExceptionTest, FailedAssertionLogsAndGoesOn)
{
    CLogCapture log;
    int reached = 0;
    // The assertion has to stay on the line right after this one, or the expected number is wrong.
    int line = __LINE__ + 1;
    ORVANE_ASSERT(reached == 1);
    reached = 2;
    ORVANE_ASSERT(reached == 2);
    EXPECT_EQ(reached, 2);
    std::string expected = "Assert failed: reached == 1 (Tests/ExceptionTest:" + std::to_string(line) + ")\n";
    std::string text = log.read();
    EXPECT_TRUE(endsWith(text, expected)) << text;
    EXPECT_EQ(Testing::countOf(text, "Assert failed"), 1u);
}

TEST(ExceptionTest, AnAssertionThatFailsAgainLogsItsStackOnce)
{
    CLogCapture log;
    for (int frame = 0; frame < 3; ++frame)
    {
        // One place in the code fails three times: each failure logs its line, while the stack is
        // logged once at most.
        ORVANE_ASSERT(frame < 0);
    }
    const std::string text = log.read();
    EXPECT_EQ(Testing::countOf(text, "Assert failed: frame < 0 (Tests/ExceptionTest:"), 3u) << text;
    // The site's first failure in the process walked the stack; a repeated run of the test finds it walked.
    EXPECT_LE(Testing::countOf(text, "Call Stack:"), 1u) << text;
}

TEST(ExceptionTest, OrvaneExceptionAppendsTextAfterTheStackReport)
{
    try
    {
        throw COrvaneException("Failed to map subresources.");
    }
    catch (const std::exception& exception)
    {
        // The text is put on its own line after the stack report and closed with a line break.
        EXPECT_TRUE(endsWith(exception.what(), "\nFailed to map subresources.\n")) << exception.what();
    }
    // Without text the message is the stack report alone.
    for (const char* text : {static_cast<const char*>(nullptr), ""})
    {
        // Null and an empty string give the same result: no blank line is added at the end, and
        // null is not printed as (null).
        COrvaneException exception(text);
        std::string what = exception.what();
        EXPECT_FALSE(endsWith(what, "\n\n")) << what;
        EXPECT_EQ(what.find("(null)"), std::string::npos);
    }
}

TEST(ExceptionTest, AggregateKeepsEachFailureTextInItsBanner)
{
    CArray<std::exception_ptr> failures;
    failures.add(std::make_exception_ptr(std::runtime_error("A")));
    failures.add(std::make_exception_ptr(COrvaneException("B")));
    CAggregateException aggregate(failures);

    std::string stars(32, '*');
    std::string details = aggregate.getDetails().getBuffer();
    std::string first = "\n" + stars + " Exception 0 " + stars + "\nA\n" + stars + " Exception 1 " + stars + "\n";
    // Only the start is compared, because the text of the second failure begins with a stack
    // report that varies; its end is checked separately.
    EXPECT_EQ(details.compare(0, first.size(), first), 0) << details;
    EXPECT_TRUE(endsWith(details, "\nB\n")) << details;
    EXPECT_TRUE(endsWith(aggregate.what(), "One or more jobs failed during CDX11RenderingDevice::update().\n"));

    // The braces matter: with parentheses this would declare a function. No failures give empty
    // details.
    CAggregateException empty{CArray<std::exception_ptr>()};
    EXPECT_EQ(empty.getDetails().getLength(), 0);
}
