/*
 * Drives the log from end to end: text goes to a CLog directly or through the global print
 * functions, and the checks read back the file it wrote. An fsync defined here records the size of
 * each file forced to disk, and CFlushRecorder switches that on and reads it, so tests can tell
 * lines written from lines forced. Writing happens on another thread, so a log is flushed or
 * destroyed before its file is read. The main log, the forward and the application's strings
 * belong to the whole process, and a test that sets one has to put it back for the next.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Debugging/LogForward.h"
#include "IKernel/IKernel.h"
#include "IKernel/TestSupport/CPattern.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Sizes of the files forced to disk while recording is on.
    std::mutex g_flushLock;
    // Guarded by g_flushLock, since the thread that forces a file need not be the one that reads
    // the sizes.
    std::vector<long long> g_flushedSizes;
    // Atomic because fsync tests it before taking the lock, on whichever thread forces a file.
    std::atomic<bool> g_recordFlushes{false};

    // Records for as long as it lives. The list and the switch are global, so two recorders alive
    // at once would clear and stop each other. Declared after the log it watches, it is destroyed
    // first, and what the log forces in its destructor is not recorded.
    class CFlushRecorder
    {
    public:
        CFlushRecorder()
        {
            std::lock_guard<std::mutex> lock(g_flushLock);
            // Sizes of an earlier test go before the switch is set, so the first entry is this
            // test's first forced flush.
            g_flushedSizes.clear();
            g_recordFlushes = true;
        }
        ~CFlushRecorder() { g_recordFlushes = false; }

        // Returns a copy made under the lock, so the caller can compare it while other threads may
        // still add sizes.
        std::vector<long long> sizes() const
        {
            std::lock_guard<std::mutex> lock(g_flushLock);
            return g_flushedSizes;
        }
    };

    // Splits after each line break and keeps the break, so that a last line without one can be
    // told apart. "a\nb" gives "a\n" and "b"; an empty text gives no lines, and a break at the end
    // adds no empty one.
    std::vector<std::string> linesOf(const std::string& text)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < text.size())
        {
            std::size_t end = text.find('\n', start);
            // One past the break, or the end of the text if no break is left. Either way start
            // moves forward, so the loop ends.
            end = end == std::string::npos ? text.size() : end + 1;
            lines.push_back(text.substr(start, end - start));
            start = end;
        }
        return lines;
    }

    // Sets the application's folder and name for one test.
    class CApplicationScope
    {
    public:
        // The initializers save the old strings before the body replaces them, which is what lets
        // the destructor put them back.
        CApplicationScope(const std::string& folder, const char* name)
            : m_folder(getApplicationStrings().executableFolder), m_name(getApplicationStrings().name)
        {
            getApplicationStrings().executableFolder = folder.c_str();
            getApplicationStrings().name = name;
        }
        ~CApplicationScope()
        {
            getApplicationStrings().executableFolder = m_folder;
            getApplicationStrings().name = m_name;
        }

    private:
        CString m_folder;
        CString m_name;
    };
}

// Every forced flush of the process passes here: the test records where the file stood.
extern "C" int fsync(int descriptor)
{
    using TFsync = int (*)(int);
    // RTLD_NEXT finds the fsync that comes after this one in the search order; calling fsync by
    // name here would recurse without end. The static is looked up once, on the first call.
    static TFsync real = reinterpret_cast<TFsync>(dlsym(RTLD_NEXT, "fsync"));
    if (g_recordFlushes)
    {
        // The size is taken before the real call, so it is what the file held when it was forced.
        // If fstat fails nothing is recorded, but the flush still goes through.
        struct stat info;
        if (fstat(descriptor, &info) == 0)
        {
            // Held for the push alone, so a slow disk does not keep sizes() waiting.
            std::lock_guard<std::mutex> lock(g_flushLock);
            g_flushedSizes.push_back(static_cast<long long>(info.st_size));
        }
    }
    return real(descriptor);
}

TEST(LogTest, GlobalFunctionsDoNothingWithoutMainLog)
{
    // A main log left behind by an earlier test would receive the lines below and make this test
    // meaningless.
    ASSERT_EQ(CLog::getMainLog(), nullptr);
    logPrint("nothing %d\n", 1);
    logPrintLevel(3, "nothing\n");
    logPrintWide(L"nothing\n");
    // A known value shows whether the call disturbs errno: the caller may still need its error
    // after trying to log it.
    errno = ENOENT;
    CLog::logLastWin32Error();
    EXPECT_EQ(errno, ENOENT);
}

TEST(LogTest, ACaptureKeepsItsFileWhenTheSharedTemporaryFolderHasATakenLog)
{
    // Inside an outer alias table (a kernel install's, whose $Temp may be the machine's), another process's
    // capture holds its log file exclusively.
    CAliasScope outer;
    const std::string taken = outer.temp() + "log.txt";
    const int handle = open(taken.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(handle, 0);
    // flock conflicts between separate opens of one file even within a process, so this descriptor
    // can play the other process. LOCK_NB makes a lock already taken fail the test instead of
    // blocking it.
    ASSERT_EQ(flock(handle, LOCK_EX | LOCK_NB), 0);
    {
        // The capture's log.txt lies in its own folder, so it is a different file from the locked
        // one.
        CLogCapture log;
        logPrint("seen\n");
        EXPECT_EQ(log.read(), "seen\n");
    }
    close(handle);
}

TEST(LogTest, LevelsLongLinesAndLastError)
{
    CLogCapture log;
    // The capture's minimum level is 1, so this line is dropped, while level 2 and the ordinary
    // prints pass.
    logPrintLevel(0, "detail\n");
    logPrintLevel(2, "warning\n");
    logPrint("ordinary %s\n", "line");
    // Long enough to outgrow a small formatting buffer; the bar printed after it shows whether the
    // end was cut off.
    std::string longLine(20000, 'x');
    logPrint("%s|\n", longLine.c_str());
    // ENOENT is 2 on Linux, and the report gives that number and then the system's text for it.
    errno = ENOENT;
    CLog::logLastWin32Error();
    // The wide text must arrive as UTF-8. U+00E9, U+20AC and U+1F600 take two, three and four
    // bytes there.
    logPrintWide(L"%ls caf\u00e9 %d\n", L"\u20ac\U0001F600", 7);
    EXPECT_EQ(log.read(), "warning\nordinary line\n" + longLine + "|\n### Win32 error code: 2 ###\nNo such file or "
                          "directory\n\u20ac\U0001F600 caf\u00e9 7\n");
}

namespace
{
    // Has no lock, which is enough only while the forward is called on the thread that prints, as
    // in the test below.
    std::string g_forwarded;

    void keepForwarded(const char* text)
    {
        g_forwarded += text;
    }
}

// While a forward is set, each line at the ordinary level or above goes to it at once, as formatted, and the
// main log gets nothing; without it the main log writes again.
TEST(LogTest, AForwardTakesTheLinesInsteadOfTheMainLog)
{
    CLogCapture log;
    g_forwarded.clear();
    setLogForward(keepForwarded);
    logPrintLevel(0, "detail\n");
    logPrint("ordinary %d\n", 1);
    // The long text has to reach the forward whole. The temporary string lives until the end of
    // the statement, so its buffer outlasts the call.
    logPrintLevel(3, "error %s\n", std::string(5000, 'x').c_str());
    // The forward is global: left set, it would also swallow the lines of later tests.
    setLogForward(nullptr);
    logPrint("kept\n");
    EXPECT_EQ(g_forwarded, "ordinary 1\nerror " + std::string(5000, 'x') + "\n");
    EXPECT_EQ(log.read(), "kept\n");
}

TEST(LogTest, EveryLineOfATextGetsItsPrefix)
{
    CTempFolder folder;
    CAliasScope aliases;
    std::string path = folder / "prefix.txt";
    {
        CLog log(path.c_str(), 0);
        log.setPrefixMode(CLog::C_PREFIX_MILLISECONDS);
        log.enqueue("a\nb\n", 1);
        log.enqueue("c\nd", 1);
        log.enqueue(" continued\n", 1);
        // The prefix is made when the line is written.
        log.flush();
        // Lines still in the queue would get this mode's prefix, hence the flush before the
        // change.
        log.setPrefixMode(CLog::C_PREFIX_SECONDS_AND_MEMORY);
        log.print("memory %d\n", 2);
    }
    // Read after the block, when the log's destructor has written the last line.
    std::vector<std::string> lines = linesOf(readText(path));
    // Six prefixes but five lines, as "d" and " continued" share the fourth.
    ASSERT_EQ(lines.size(), 5u);
    const char* texts[] = {"a\n", "b\n", "c\n", "d", " continued\n"};
    // "d" has no line break of its own: the next text continues its line with its own prefix.
    CPattern fourth(R"(\[\d{1,6} ms\] d\[\d{1,6} ms\]  continued\n)");
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(CPattern(std::string(R"(\[\d{1,6} ms\] )") + texts[i]).matches(lines[i]))
            << lines[i];
    }
    EXPECT_TRUE(fourth.matches(lines[3])) << lines[3];
    EXPECT_TRUE(CPattern(R"(\[ *\d+\.\d{3} s, +\d+ / +\d+\] memory 2\n)").matches(lines[4])) << lines[4];
}

TEST(LogTest, ABatchIsForcedToDiskAfterLines129And257AndOnFlush)
{
    CAliasScope aliases;
    std::string path = aliases.temp() + "batch.txt";
    CLog log(path.c_str(), 1);
    CFlushRecorder flushes;
    {
        // The writer waits on the settings lock with "first" in hand while the 300 lines queue up
        // behind it, so that they make one batch.
        std::lock_guard<std::recursive_mutex> lock(log.getSettingsLock());
        log.enqueue("first\n", 1);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // An empty queue means the writer has taken "first" and can only wait for the lock. The
        // deadline keeps a stuck writer from hanging the test; the count below would then be 301
        // instead of 300.
        while (log.getQueuedCount() != 0 && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
        }
        char line[16];
        for (int i = 1; i <= 300; ++i)
        {
            std::snprintf(line, sizeof(line), "line%03d\n", i);
            log.enqueue(line, 1);
        }
        EXPECT_EQ(log.getQueuedCount(), 300u);
    }
    // Called once the settings lock is released, because the writer cannot finish the batch while
    // this thread holds it.
    log.flush();
    const long long first = 6;
    EXPECT_EQ(flushes.sizes(), (std::vector<long long>{first + 129 * 8, first + 257 * 8, first + 300 * 8}));

    // Nothing queued: flush returns at once without forcing the file.
    log.flush();
    EXPECT_EQ(flushes.sizes().size(), 3u);
}

// A writer that finished before flush is called has written its lines but not forced them: flush still does.
TEST(LogTest, AFlushAfterTheWriterFinishedForcesItsLines)
{
    CAliasScope aliases;
    std::string path = aliases.temp() + "late.txt";
    CLog log(path.c_str(), 1);
    CFlushRecorder flushes;
    for (int i = 1; i <= 3; ++i)
    {
        log.enqueue("line\n", 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat info = {};
        // Watches the file itself, as asking the log could force it. Each line is 5 bytes, so the
        // rounds wait for 5, 10 and 15. The file may not exist yet, so a failed stat means waiting
        // on.
        while ((stat(path.c_str(), &info) != 0 || info.st_size < i * 5) && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Past the write, the writer gives its role back; whether it has yet makes no difference to flush.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log.flush();
        // One forced flush a round: more would mean that the writer forced the file itself, fewer
        // that flush took a written line for a forced one.
        ASSERT_EQ(flushes.sizes().size(), static_cast<std::size_t>(i));
        EXPECT_EQ(flushes.sizes().back(), i * 5);
    }
    // All lines are forced by now, so this flush must add no size.
    log.flush();
    EXPECT_EQ(flushes.sizes().size(), 3u);
}

TEST(LogTest, IndentationAndItsLimits)
{
    CLogCapture log;
    CLog* mainLog = CLog::getMainLog();
    // Each level puts four spaces before every line of a text, so both "two" and "three" get
    // eight.
    mainLog->indent();
    logPrint("one\n");
    mainLog->indent();
    logPrint("two\nthree\n");
    mainLog->unindent();
    mainLog->unindent();
    logPrint("none\n");
    // Indentation belongs to the lines handed over after it, whenever the writer gets to them.
    EXPECT_EQ(log.read(), "    one\n        two\n        three\nnone\n");

    // Fifty levels are allowed; the next indent raises.
    for (int i = 0; i < 50; ++i)
    {
        mainLog->indent();
    }
    try
    {
        mainLog->indent();
        FAIL() << "the 51st indentation was accepted";
    }
    catch (const CInternalErrorException& failure)
    {
        EXPECT_STREQ(failure.getMessage().getBuffer(), "Number of tabs has grown too much\n");
        EXPECT_STREQ(failure.getSourceFile().getBuffer(), "Debugging/CLog");
    }
    // Going back exactly fifty levels shows that the refused indent did not count: at a depth of
    // 51 the unindent after this loop would still succeed.
    for (int i = 0; i < 50; ++i)
    {
        mainLog->unindent();
    }
    try
    {
        mainLog->unindent();
        FAIL() << "unindenting below zero was accepted";
    }
    catch (const CInvalidOperationException& failure)
    {
        EXPECT_STREQ(failure.getMessage().getBuffer(), "Invalid number of tabs\n");
    }

    // From level 2 on, indentation is left alone.
    mainLog->setMinimumLevel(2);
    // At level 1 this would raise at depth zero, and the loop after it would run past the limit of
    // fifty.
    mainLog->unindent();
    for (int i = 0; i < 60; ++i)
    {
        mainLog->indent();
    }
}

TEST(LogTest, LinesFromManyThreadsKeepEachThreadsOrder)
{
    CLogCapture log;
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        // t is captured by value, since the loop goes on changing it while the thread runs.
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
            {
                logPrint("%d %d\n", t, i);
            }
        });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    std::vector<std::string> lines = linesOf(log.read());
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
    // The number due next from each thread. Lines of different threads may mix in any order, such
    // as "0 0", "1 0", "0 1", but each thread's own numbers must rise by one without a gap.
    int next[threads] = {};
    for (const std::string& line : lines)
    {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &t, &i), 2);
        ASSERT_EQ(i, next[t]) << "thread " << t;
        ++next[t];
    }
}

// Nothing flushes here: the end of the block destroys the log, and its destructor must write
// whatever is still queued before the file is read.
TEST(LogTest, DestroyingALogWritesWhatWasQueued)
{
    CAliasScope aliases;
    std::string path = aliases.temp() + "end.txt";
    {
        CLog log(path.c_str(), 1);
        for (int i = 0; i < 1000; ++i)
        {
            log.print("%04d\n", i);
        }
    }
    EXPECT_EQ(linesOf(readText(path)).size(), 1000u);
}

TEST(LogTest, MainLogFileIsRewrittenWithHeader)
{
    CLogCapture log;
    CTempFolder folder;
    CApplicationScope application(folder.path(), "Demo");
    writeText(folder / "Named.txt", "old contents\n");

    // A bare name is placed in the application's folder, where this file already exists with other
    // contents.
    CLog::setMainLogFile("Named.txt");
    logPrint("after\n");
    // Called for its flush of the main log. The text it returns comes from the capture's first
    // file, which the main log has left by now.
    log.read();
    std::string text = readText(folder / "Named.txt");
    EXPECT_EQ(text.find("old contents"), std::string::npos);
    // rfind from position 0 can match only at the very start, so this demands that the header
    // opens the file.
    EXPECT_EQ(text.rfind(std::string(76, '=') + "\nLog file of '", 0), 0u) << text.substr(0, 200);
    for (const char* expected : {"\nFree disk space: ", " Mb\nTotal disk space: ", "\nSystem time is ",
                                 "\nCompiled in 64-bits: yes\n", "\nEnumerating display adapters:\n"})
    {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    EXPECT_TRUE(endsWith(text, "\nafter\n"));
    EXPECT_EQ(CLog::getMainLog()->getName(), (folder.path() + "\\Named.txt").c_str());

    // Null falls back to a name made from the application's: "Demo" gives Demo_log.txt in the same
    // folder.
    CLog::setMainLogFile(nullptr);
    logPrint("default\n");
    log.read();
    EXPECT_TRUE(endsWith(readText(folder / "Demo_log.txt"), "\ndefault\n"));

    std::string full = folder / "sub/Full.txt";
    mkdir((folder / "sub").c_str(), 0777);
    // A full path is used as it stands and not placed below the application's folder.
    CLog::setMainLogFile(full.c_str());
    logPrint("full\n");
    log.read();
    EXPECT_TRUE(endsWith(readText(full), "\nfull\n"));
}

TEST(LogTest, AMainLogFileNameThatCannotBeResolvedRaisesAndTheLogGoesOn)
{
    CLogCapture log;
    CTempFolder folder;
    CApplicationScope application(folder.path(), "Demo");
    logPrint("before\n");
    // The raise flushes the log; it must not do so while the writer is locked out.
    auto attempt = std::async(std::launch::async,
                              []
                              {
                                  try
                                  {
                                      CLog::setMainLogFile("$NoSuchAlias/x_log.txt");
                                  }
                                  catch (const CInvalidOperationException&)
                                  {
                                      return true;
                                  }
                                  return false;
                              });
    // Run on a second thread so that a deadlock between the raise and the writer is reported here
    // by the timeout.
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "setMainLogFile hangs";
    EXPECT_TRUE(attempt.get());
    logPrint("after\n");
    // The raise wrote its call stack in between.
    const std::string text = log.read();
    EXPECT_NE(text.find("before\n"), std::string::npos) << text;
    EXPECT_TRUE(endsWith(text, "\nafter\n")) << "the current file stays in use";
    EXPECT_TRUE(CLog::getMainLog()->getFileOutput());
}

TEST(LogTest, ANewMainLogFileTurnsFileOutputBackOnAfterAFailure)
{
    CAliasScope aliases;
    CTempFolder folder;
    CApplicationScope application(folder.path(), "Demo");
    // The constructor accepts the name. Its unknown alias comes to light when the writer handles
    // the first line, and that failure switches file output off.
    CLog::installMainLog(new CLog("$NoSuchAlias/x.txt", 1));
    // The writer reports its failure on stderr; capturing it keeps the expected message out of the
    // test's output.
    testing::internal::CaptureStderr();
    logPrint("lost\n");
    CLog::getMainLog()->flush();
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(CLog::getMainLog()->getFileOutput());

    CLog::setMainLogFile("Good_log.txt");
    EXPECT_TRUE(CLog::getMainLog()->getFileOutput());
    logPrint("back\n");
    CLog::getMainLog()->flush();
    EXPECT_TRUE(endsWith(readText(folder / "Good_log.txt"), "\nback\n"));

    // Switched off by its owner, file output stays off.
    CLog::getMainLog()->setFileOutput(false);
    CLog::setMainLogFile("Other_log.txt");
    EXPECT_FALSE(CLog::getMainLog()->getFileOutput());
    // Installed by hand and not by a CLogCapture, so it is also removed by hand, while the aliases
    // still exist.
    CLog::uninstallMainLog();
}

TEST(LogTest, AFailureInsideTheWriterStopsFileOutputInsteadOfWaitingForItself)
{
    CAliasScope aliases;
    CLog::installMainLog(new CLog("$NoSuchAlias/x.txt", 1));
    testing::internal::CaptureStderr();
    logPrint("first\n");
    // The writer's failure goes through the raise sequence, which flushes this very log.
    auto flushed = std::async(std::launch::async, [] { CLog::getMainLog()->flush(); });
    ASSERT_EQ(flushed.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the log waits for itself";
    // Fetched after flush has returned, when the writer has dealt with the line and reported its
    // failure.
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Log '$NoSuchAlias/x.txt' stopped writing its file: File name $NoSuchAlias/x.txtcontains "
                          "unresolved alias(es)\n"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(CLog::getMainLog()->getFileOutput());
    // With file output off, printing and flushing still have to return.
    logPrint("later\n");
    CLog::getMainLog()->flush();
    CLog::uninstallMainLog();
}

TEST(LogTest, InstallingAMainLogDeletesTheOneItReplaces)
{
    CAliasScope aliases;
    const std::string first = aliases.temp() + "first_log.txt";
    // How many of this process's descriptors have the file open.
    auto openCount = [](const std::string& path) {
        // Device and inode identify the file whatever path it was opened by. A missing file gives
        // -1, so it cannot pass for one that is merely closed.
        struct stat wanted = {};
        if (stat(path.c_str(), &wanted) != 0)
        {
            return -1;
        }
        int count = 0;
        // Tries descriptor numbers 0 to 4095; fstat fails for those not open, and they are
        // skipped.
        for (int descriptor = 0; descriptor < 4096; ++descriptor)
        {
            struct stat info = {};
            if (fstat(descriptor, &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino)
            {
                ++count;
            }
        }
        return count;
    };
    CLog::installMainLog(new CLog(first.c_str(), 1));
    logPrint("one\n");
    CLog::getMainLog()->flush();
    ASSERT_EQ(openCount(first), 1);
    CLog::installMainLog(new CLog((aliases.temp() + "second_log.txt").c_str(), 1));
    EXPECT_EQ(openCount(first), 0) << "the replaced log is deleted and its file closed";
    // Installing the main log again keeps it.
    CLog* current = CLog::getMainLog();
    // Deleting the replaced log without comparing the two would leave current dangling here.
    CLog::installMainLog(current);
    ASSERT_EQ(CLog::getMainLog(), current);
    logPrint("two\n");
    current->flush();
    EXPECT_EQ(readText(aliases.temp() + "second_log.txt"), "two\n");
    CLog::uninstallMainLog();
}

TEST(LogTest, LoggingWhileTheMainLogIsUninstalledTouchesNothingFreed)
{
    CAliasScope aliases;
    std::string path = aliases.temp() + "race.txt";
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
    {
        writers.emplace_back([&stop, t] {
            // A long line keeps each print busy for longer, which gives an uninstall more chances
            // to fall in the middle of one.
            std::string big(6000, 'y');
            while (!stop)
            {
                logPrint("%d %s\n", t, big.c_str());
                logPrintWide(L"%d wide\n", t);
                // The lock is not fair: writers that never let go starved the installs for seconds.
                std::this_thread::yield();
            }
        });
    }
    for (int round = 0; round < 50; ++round)
    {
        CLog::installMainLog(new CLog(path.c_str(), 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CLog::uninstallMainLog();
    }
    // Set after the last uninstall, so the writers also print while no main log exists. They hold
    // stop by reference and must be joined before it goes out of scope.
    stop = true;
    for (std::thread& writer : writers)
    {
        writer.join();
    }
    EXPECT_EQ(CLog::getMainLog(), nullptr);
}
