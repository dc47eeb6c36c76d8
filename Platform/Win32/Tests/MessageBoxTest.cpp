/*
 * Runs the message box through its answer sources: an installed handler, the environment list and
 * a terminal. Stdin is swapped for /dev/null or a pseudo-terminal, so the results do not depend on
 * how the tests are started.
 */
#include "Platform/Win32/CMessageBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using Orvane::Platform::CMessageBox;

namespace
{
    // Puts another file on stdin for the life of the object.
    class CStdinSwap
    {
    public:
        // Keeps a duplicate of the real stdin for the destructor. The stream's end-of-file and
        // error marks are cleared, as they would otherwise outlast the swap and make later reads
        // fail.
        explicit CStdinSwap(int descriptor) : m_saved(dup(STDIN_FILENO))
        {
            dup2(descriptor, STDIN_FILENO);
            std::clearerr(stdin);
        }
        ~CStdinSwap()
        {
            dup2(m_saved, STDIN_FILENO);
            close(m_saved);
            std::clearerr(stdin);
        }

    private:
        int m_saved;
    };
}

TEST(MessageBoxTest, HandlerAnswersAndSeesTextAndCaption)
{
    std::string seen;
    CMessageBox::setAnswerHandler([&seen](const char* text, const char* caption) {
        seen = std::string(caption) + "|" + text;
        return true;
    });
    EXPECT_TRUE(CMessageBox::askYesNo(nullptr, "Continue ?", "Game: exception detected"));
    EXPECT_EQ(seen, "Game: exception detected|Continue ?");
    // The handler refers to the local string, so it has to go before the test returns.
    CMessageBox::setAnswerHandler(nullptr);
}

TEST(MessageBoxTest, EnvironmentListAnswersInOrderThenFallsBackToNo)
{
    int devNull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devNull, 0);
    // The fifth question gets past the list; with /dev/null on stdin it ends in No instead of
    // waiting for someone to type.
    CStdinSwap swap(devNull);
    close(devNull);

    setenv("ORVANE_MESSAGE_BOX_ANSWERS", "yes, No,Y,maybe", 1);
    EXPECT_TRUE(CMessageBox::askYesNo(nullptr, "1", "c"));
    EXPECT_FALSE(CMessageBox::askYesNo(nullptr, "2", "c"));
    EXPECT_TRUE(CMessageBox::askYesNo(nullptr, "3", "c"));
    EXPECT_FALSE(CMessageBox::askYesNo(nullptr, "4", "c"));
    // List used up, stdin is no terminal: No.
    EXPECT_FALSE(CMessageBox::askYesNo(nullptr, "5", "c"));
    // A new list starts from its beginning.
    setenv("ORVANE_MESSAGE_BOX_ANSWERS", "yes", 1);
    EXPECT_TRUE(CMessageBox::askYesNo(nullptr, "6", "c"));
    unsetenv("ORVANE_MESSAGE_BOX_ANSWERS");
}

TEST(MessageBoxTest, TerminalAnswerIsRead)
{
    // What is written to the master side arrives at the other side as if typed, and that side
    // passes the isatty check.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    {
        CStdinSwap swap(terminal);
        ASSERT_TRUE(isatty(STDIN_FILENO));
        // Both answers are queued before the first question, and each question takes one line.
        const char answers[] = "YES\nnope\n";
        ASSERT_EQ(write(master, answers, sizeof(answers) - 1), static_cast<ssize_t>(sizeof(answers) - 1));
        EXPECT_TRUE(CMessageBox::askYesNo(nullptr, "Save a crash dump ?", "Game"));
        EXPECT_FALSE(CMessageBox::askYesNo(nullptr, "Continue ?", "Game"));
    }
    close(terminal);
    close(master);
}
