#include "IKernel/Tests/PythonRunner.h"
#include "IKernel/Tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace Orvane::Engine::Testing;

namespace
{
    // What /bin/sh and a fresh interpreter make of the command: its standard output and wait status.
    std::string runInShell(const std::string& command, int* status)
    {
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
        {
            *status = -1;
            return output;
        }
        char chunk[512];
        std::size_t count = 0;
        while ((count = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        {
            output.append(chunk, count);
        }
        *status = pclose(pipe);
        return output;
    }
} // namespace

// The worker takes commands apart itself where it safely can; each command must print and end exactly
// as it does in a shell starting its own interpreter.
TEST(PythonRunnerTest, CommandsPrintAndEndAsInAShell)
{
    CTempFolder folder;
    writeText(folder / "helper.py", "import struct\nthird = struct.unpack('<f', struct.pack('<f', 1 / 3))[0]\n");
    writeText(folder / "check.py", "import sys\nfrom helper import third\nprint(repr(third), sys.argv[1:])\n"
                                   "sys.exit(int(sys.argv[1]))\n");
    const std::string python = "/usr/bin/python3 ";
    const std::string cases[] = {
        python + "-c \"import sys; print(sys.argv[1:])\" 'a b' \"e'f\" 2>&1",
        python + "-c \"import sys\nprint(len(sys.argv), 'two lines')\"",
        python + "-c 'import sys; sys.exit(3)'",
        python + "-c \"raise SystemExit('stopped')\" 2>&1",
        // Backslashes in double quotes: escapes before \" and \\, themselves elsewhere, and the
        // shell's own meaning before $ and a line break.
        python + "-c \"print('a\\tb', \\\"q\\\", '\\\\\\\\', '\\x41')\"",
        python + "-c \"print('\\$HOME', '\\\nx')\" 2>&1",
        python + "'" + (folder / "check.py") + "' 7 x 2>&1",
        python + "'" + (folder / "missing.py") + "' 2>&1",
    };
    for (const std::string& command : cases)
    {
        int expectedStatus = -1;
        const std::string expected = runInShell(command, &expectedStatus);
        int status = -1;
        EXPECT_EQ(runPythonOutput(command, &status), expected) << command;
        EXPECT_EQ(status, expectedStatus) << command;
    }
}

// An exception ends the check with status 1 and its message last on standard error.
TEST(PythonRunnerTest, AnExceptionEndsTheCheckWithStatusOne)
{
    int status = -1;
    const std::string output = runPythonOutput("/usr/bin/python3 -c \"print('before'); 1 / 0\" 2>&1", &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(output.rfind("before\n", 0), 0u) << output;
    const std::string last = "ZeroDivisionError: division by zero\n";
    ASSERT_GE(output.size(), last.size()) << output;
    EXPECT_EQ(output.substr(output.size() - last.size()), last) << output;
}

// Checks run in the one worker of this process: both children have the same parent, which is not the
// test program (as it would be for a shell or a fresh interpreter per command).
TEST(PythonRunnerTest, ChecksRunInOneWorker)
{
    const std::string command = "/usr/bin/python3 -c \"import os; print(os.getppid())\"";
    int status = -1;
    const std::string first = runPythonOutput(command, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(runPythonOutput(command, &status), first);
    EXPECT_NE(std::atoi(first.c_str()), static_cast<int>(getpid())) << first;
    EXPECT_GT(std::atoi(first.c_str()), 0) << first;
}
