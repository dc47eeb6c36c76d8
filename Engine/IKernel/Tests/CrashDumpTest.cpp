#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/CMiniDump.h"
#include "IKernel/IKernel.h"
#include "IKernel/System/CFileUtils.h"
#include "ChildEnvironment.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // An address the compiler cannot see through, in the unmapped first page.
    volatile std::uintptr_t g_badAddress = 16;

    __attribute__((noinline)) void crashByBadWrite()
    {
        *reinterpret_cast<volatile int*>(g_badAddress) = 1;
    }

    __attribute__((noinline)) void throwSomething()
    {
        throw std::runtime_error("nobody catches this");
    }

    // The exception cannot leave: std::terminate runs at the throwing point.
    __attribute__((noinline)) void throwFromNoexcept() noexcept
    {
        throwSomething();
    }

    // Made before any kernel static of the child, so destroyed after them at exit: a fault reported from here
    // finds the kernel's statics already destroyed unless they outlive every thread.
    struct SFaultAtExit
    {
        ~SFaultAtExit()
        {
            const char* mode = std::getenv("ORVANE_CRASH_CHILD");
            if (mode != nullptr && std::strcmp(mode, "fault-at-exit") == 0)
            {
                crashByBadWrite();
            }
        }
    } g_faultAtExit;

    struct SChildRun
    {
        int exitCode = -1;
        int signal = 0;
        std::string errors;
    };

    // Runs the child test below in a fresh process of this program.
    SChildRun runChild(const std::string& mode, const CTempFolder& folder, const std::string& logPath,
                       const char* answers)
    {
        char program[PATH_MAX] = {};
        EXPECT_GT(readlink("/proc/self/exe", program, sizeof(program) - 1), 0);
        CChildEnvironment environment({"ORVANE_"});
        environment.add("ORVANE_CRASH_CHILD=" + mode);
        environment.add("ORVANE_CRASH_DIR=" + folder.path());
        environment.add("ORVANE_CRASH_LOG=" + logPath);
        if (answers != nullptr)
        {
            environment.add(std::string("ORVANE_MESSAGE_BOX_ANSWERS=") + answers);
        }
        std::string filter = "--gtest_filter=CrashDumpChild.Run";
        char* argv[] = {program, filter.data(), nullptr};

        std::string errorsPath = folder / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t child = 0;
        SChildRun run;
        if (posix_spawn(&child, program, &actions, nullptr, argv, environment.get()) == 0)
        {
            // A child that hangs fails the test instead of hanging it.
            int status = 0;
            pid_t ended = 0;
            for (int waited = 0; (ended = waitpid(child, &status, WNOHANG)) == 0 && waited < 60000; waited += 20)
            {
                usleep(20000);
            }
            if (ended == 0)
            {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                run.errors = "(the child hung and was killed)\n";
            }
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
        posix_spawn_file_actions_destroy(&actions);
        run.errors += readText(errorsPath);
        return run;
    }

    // The tags of the dump's records, read by Python from the file.
    std::string dumpTags(const std::string& path)
    {
        std::string script = "import struct,sys\n"
                             "d=open(sys.argv[1],'rb').read()\n"
                             "assert d[:8]==b'ORVDUMP1'\n"
                             "p=8;t=[]\n"
                             "while p<len(d):\n"
                             "  tag=d[p:p+4].decode();n=struct.unpack('<Q',d[p+4:p+12])[0];p+=12+n;t.append(tag)\n"
                             "assert p==len(d)\n"
                             "print(','.join(t))\n";
        std::string scriptPath = path + ".py";
        writeText(scriptPath, script);
        std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + path + "' 2>&1";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[256];
            while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
            {
                output += buffer;
            }
            pclose(pipe);
        }
        return output;
    }
}

// Not a test of its own: the process that crashes for the tests below.
TEST(CrashDumpChild, Run)
{
    const char* mode = std::getenv("ORVANE_CRASH_CHILD");
    if (mode == nullptr)
    {
        GTEST_SKIP() << "runs only as the crashing child of CrashDumpTest";
    }
    std::string folder = std::getenv("ORVANE_CRASH_DIR");
    getApplicationStrings().name = "Crashy";
    getApplicationStrings().executableFolder = folder.c_str();
    mkdir((folder + "/tmp").c_str(), 0777);
    setenv("TMPDIR", (folder + "/tmp").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (folder + "/docs").c_str(), 1);
    CFileUtils::initialise();
    CLog::installMainLog(new CLog(std::getenv("ORVANE_CRASH_LOG"), 1));
    new CMiniDump();
    logPrint("child ready\n");
    if (std::strcmp(mode, "terminate") == 0)
    {
        throwFromNoexcept();
    }
    if (std::strcmp(mode, "fault-in-log") == 0)
    {
        // Faults while formatting, under the log's lock: the reporter's first line waits on it for ever.
        CMiniDump::getInstalled()->m_reportTimeout = 300;
        logPrint("%s\n", reinterpret_cast<const char*>(g_badAddress));
    }
    if (std::strcmp(mode, "fault-at-exit") == 0)
    {
        std::exit(0);
    }
    crashByBadWrite();
}

TEST(CrashDumpTest, AFaultLogsItsStackAndSavesADumpNextToTheLog)
{
    CTempFolder folder;
    std::string log = folder / "Crashy_log_3-3-2026-9-5-7.txt";
    SChildRun run = runChild("fault", folder, log, "yes");
    EXPECT_EQ(run.exitCode, 1) << "signal " << run.signal << "\n" << run.errors;
    // The signal handler only hands the fault over (under the thread sanitizer, any call it must not make
    // in a signal handler is reported here).
    EXPECT_EQ(run.errors.find("ThreadSanitizer"), std::string::npos) << run.errors;

    std::string dump = folder / "Crashy_log_3-3-2026-9-5-7.dmp";
    std::string text = readText(log);
    std::size_t caught = text.find("child ready\n*** Unhandled Exception caught ***\n-- EXCEPTION DETECTED ---");
    ASSERT_NE(caught, std::string::npos) << text;
    std::size_t stack = text.find("Call Stack:\n", caught);
    ASSERT_NE(stack, std::string::npos);
    // The first frame is the faulting code itself.
    EXPECT_EQ(text.find("IKernelTests!(anonymous namespace)::crashByBadWrite() 0x", stack), stack + 12)
        << text.substr(stack, 300);
    EXPECT_NE(text.find("CrashDumpTest.cpp(", stack), std::string::npos);
    EXPECT_TRUE(endsWith(text, "Asking user to generate minidump: yes\nForced exit: yes\nGenerating minidump file "
                               "in to: " + dump + "\nHard-Exiting application..\n"))
        << text.substr(text.size() > 400 ? text.size() - 400 : 0);

    EXPECT_EQ(dumpTags(dump), "INFO,REGS,STAK,MAPS,THRD,MEMS,END \n");
    std::string contents = readText(dump);
    EXPECT_NE(contents.find("Signal: 11\n"), std::string::npos);
    EXPECT_NE(contents.find("crashByBadWrite() 0x"), std::string::npos);
    EXPECT_NE(run.errors.find("[Crashy]\nSaved crash dump file to '" + dump +
                              "'\r\n\r\nPlease send this file to support@orvane-studios.com\r\n\r\nThank you for your "
                              "help !\n"),
              std::string::npos)
        << run.errors;
}

// A fault while the process exits (in a destructor of a static, on any thread) is reported with the application's
// name as any other: the names the reporter reads are still there.
TEST(CrashDumpTest, AFaultDuringExitIsReportedWithTheApplicationsName)
{
    CTempFolder folder;
    std::string log = folder / "Crashy_log.txt";
    SChildRun run = runChild("fault-at-exit", folder, log, "yes");
    EXPECT_EQ(run.exitCode, 1) << "signal " << run.signal << "\n" << run.errors;
    std::string dump = folder / "Crashy_log.dmp";
    EXPECT_NE(readText(dump).find("Application: Crashy\n"), std::string::npos);
    EXPECT_NE(run.errors.find("[Crashy]\nSaved crash dump file to '" + dump + "'"), std::string::npos) << run.errors;
}

// A fault under the log's lock leaves the reporter stuck on it: the failing thread stops waiting at the time-out,
// writes a short dump of its own with async-signal-safe calls, and the process ends.
TEST(CrashDumpTest, AFaultThatHoldsTheLogsLockStillEndsWithAShortDump)
{
    CTempFolder folder;
    std::string log = folder / "Crashy_log.txt";
    SChildRun run = runChild("fault-in-log", folder, log, "yes");
    EXPECT_EQ(run.exitCode, 1) << "signal " << run.signal << "\n" << run.errors;
    std::string dump = folder / "Crashy_log.dmp";
    EXPECT_NE(run.errors.find("Fatal signal 11: the crash reporter did not answer within 300 ms; short dump written to " +
                              dump + "\n"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(dumpTags(dump), "INFO,REGS,MAPS,MEMS,END \n");
    const std::string contents = readText(dump);
    EXPECT_NE(contents.find("Signal: 11\nCode: 1\nAddress: 16\n"), std::string::npos);
    EXPECT_NE(contents.find("[stack]"), std::string::npos) << "the memory map";
}

TEST(CrashDumpTest, AnUnhandledExceptionAnsweredNoSavesNothingAndStillExits)
{
    CTempFolder folder;
    std::string log = folder / "Crashy_log.txt";
    SChildRun run = runChild("terminate", folder, log, "no");
    EXPECT_EQ(run.exitCode, 1) << "signal " << run.signal << "\n" << run.errors;
    std::string text = readText(log);
    EXPECT_NE(text.find("*** Unhandled Exception caught ***\n"), std::string::npos);
    EXPECT_NE(text.find("throwFromNoexcept() 0x"), std::string::npos) << text;
    EXPECT_TRUE(endsWith(text, "Asking user to generate minidump: yes\nForced exit: yes\nHard-Exiting application..\n"))
        << text.substr(text.size() > 300 ? text.size() - 300 : 0);
    EXPECT_FALSE(pathExists(folder / "Crashy_log.dmp"));
    // No second box after the answer.
    EXPECT_EQ(run.errors.find("dump file to '"), std::string::npos) << run.errors;
}

TEST(CrashDumpTest, WithoutATerminalTheAnswerIsNo)
{
    CTempFolder folder;
    SChildRun run = runChild("fault", folder, folder / "Crashy_log.txt", nullptr);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("[Crashy]\nOooops. It looks like the application crashed. Do you want to save a crash "
                              "dump file to help us debugging it ?\n(no terminal to answer: No)\n"),
              std::string::npos)
        << run.errors;
    EXPECT_FALSE(pathExists(folder / "Crashy_log.dmp"));
}

TEST(CrashDumpTest, WhenTheLogFolderCannotBeWrittenTheDumpGoesToTheTemporaryFolder)
{
    CTempFolder folder;
    SChildRun run = runChild("fault", folder, folder / "missing/Crashy_log.txt", "yes");
    EXPECT_EQ(run.exitCode, 1);
    std::string dump = folder / "tmp/Crashy.dmp";
    EXPECT_EQ(dumpTags(dump), "INFO,REGS,STAK,MAPS,THRD,MEMS,END \n");
    EXPECT_NE(run.errors.find("Saved crash dump file to '" + dump + "'"), std::string::npos) << run.errors;
}

TEST(CrashDumpTest, OnlyOneHandlerMayBeInstalled)
{
    CMiniDump first;
    EXPECT_EQ(CMiniDump::getInstalled(), &first);
    EXPECT_TRUE(first.m_forcedExit);
    EXPECT_FALSE(first.m_silent);
    try
    {
        CMiniDump second;
        FAIL() << "a second handler was installed";
    }
    catch (const CInvalidOperationException& failure)
    {
        EXPECT_STREQ(failure.getMessage().getBuffer(), "You can only install one minidump");
        EXPECT_STREQ(failure.getSourceFile().getBuffer(), "Debugging/CMiniDump");
    }
    EXPECT_EQ(CMiniDump::getInstalled(), &first);
}
