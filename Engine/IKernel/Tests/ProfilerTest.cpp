/*
 * Checks the profiler's frame history, its nested result records and the log dump, and then the
 * percentages that CProgress reports for nested tasks. The profiler's state is shared by the whole
 * process, so tests that switch it on do so through a scope that releases finished results and
 * switches it off again. Times are timer counts; countsFor() derives them from seconds, which
 * keeps the expected texts independent of the machine's timer frequency. Results are either built
 * by hand, to fix their times, or made by begin and end pairs, to check nesting and release.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/Resources/CProgress.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CProfiler.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CTimer.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Adds 0.5 before the cast cuts off the fraction, which rounds positive values to the nearest
    // count. At a frequency of 10,000,000 a time of 0.0015 s gives 15,000. The tests call
    // initTimerFrequency() before using it.
    std::int64_t countsFor(double seconds)
    {
        return static_cast<std::int64_t>(seconds * CTimer::getFrequency() + 0.5);
    }

    struct SProfilingScope
    {
        SProfilingScope() { setProfilingEnabled(true); }
        ~SProfilingScope()
        {
            // Frees finished results only, so a test has to end the ones it began before this
            // scope closes.
            releaseFinishedProfileResults();
            setProfilingEnabled(false);
        }
    };

    // Builds a result with chosen times. The name gets its own array with room for the closing
    // zero, while the file stays a literal. The caller ends the result with destroy() or adds it
    // to a parent's children.
    SProfileResult* makeResult(const char* name, std::int64_t start, std::int64_t end, bool finished)
    {
        SProfileResult* result = new SProfileResult();
        result->name = new char[std::strlen(name) + 1];
        std::strcpy(result->name, name);
        // Contains both kinds of separator; the dump shows only what follows the last one,
        // CScene.cpp.
        result->file = "D:/work/Engine\\Scene/CScene.cpp";
        result->line = 120;
        result->start = start;
        result->end = end;
        result->finished = finished ? 1 : 0;
        return result;
    }
}

TEST(ProfilerTest, DisabledProfilerChangesNothing)
{
    setProfilingEnabled(false);
    // Read just before the calls, because other tests in the same process may already have moved
    // both values.
    const std::uint32_t counter = getProfileFrameCounter();
    const std::int64_t base = getProfileTimeBase();
    recordProfileFrame(0.01f);
    releaseFinishedProfileResults();
    EXPECT_EQ(getProfileFrameCounter(), counter);
    EXPECT_EQ(getProfileTimeBase(), base);
}

TEST(ProfilerTest, HistoryKeepsTheLastSecondAndStats)
{
    SProfilingScope profiling;
    initTimerFrequency();
    // Each run starts well after the frames of an earlier run in this process, so that they all age out.
    static int s_run = 0;
    const std::int64_t start = CTimer::getCounter() + countsFor(100.0 * ++s_run);
    // The last of the 300 frames lies at 2.99 s, so a window of one second reaches back to 1.99 s
    // and holds frames 199 to 299, which are 101. Rounding to counts can push the oldest over the
    // edge, so 100 is accepted too.
    for (int i = 0; i < 300; ++i)
    {
        _recordProfileFrameAt(i == 299 ? 0.03f : 0.01f, start + countsFor(0.01 * i));
    }
    EXPECT_GE(getProfileFrameCount(), 100u);
    EXPECT_LE(getProfileFrameCount(), 101u);
    const SProfileFrameStats stats = getProfileFrameStats();
    EXPECT_FLOAT_EQ(stats.minimum, 0.01f);
    EXPECT_FLOAT_EQ(stats.maximum, 0.03f);
    // All frames in the window but the last took 0.01 s. With 101 frames the mean is (0.01 * 100 +
    // 0.03) / 101, about 0.0102.
    EXPECT_NEAR(stats.mean, (0.01f * (getProfileFrameCount() - 1) + 0.03f) / getProfileFrameCount(), 1e-6);

    // A long pause keeps only the frame just added.
    _recordProfileFrameAt(0.5f, start + countsFor(10.0));
    EXPECT_EQ(getProfileFrameCount(), 1u);
}

TEST(ProfilerTest, ResultDumpFormats)
{
    initTimerFrequency();
    const std::int64_t base = getProfileTimeBase();
    std::unique_ptr<SProfileResult, void (*)(SProfileResult*)> update(
        makeResult("Update", base + countsFor(0.0015), base + countsFor(0.004), true), [](SProfileResult* r) { r->destroy(); });
    std::string text;
    update->format(2, text);
    // A finished result without children fits on one line: start and end in milliseconds from the
    // time base, then the duration, 4.000 - 1.500 = 2.500. The first argument of format() is the
    // number of leading tabs.
    EXPECT_EQ(text, "\t\t[1.500] Update { } [4.000] 2.500 ms // CScene.cpp::120\n");

    std::unique_ptr<SProfileResult, void (*)(SProfileResult*)> frame(
        makeResult("Frame", base, base + countsFor(0.005), false), [](SProfileResult* r) { r->destroy(); });
    // The end lies before the start here, but it does not show: an unfinished result prints
    // question marks for its end.
    frame->children.add(makeResult("Draw", base + countsFor(0.001), base, false));
    text.clear();
    frame->format(1, text);
    EXPECT_EQ(text, "\t[0.000] Frame { // CScene.cpp::120\n"
                    "\t\t[1.000] Draw { } [?????] // CScene.cpp::120\n"
                    "\t[?????] }\n");

    // Besides the depth, only the closing line changes: it gains the end time and the duration.
    // Draw is still open and keeps its question marks.
    frame->finished = 1;
    text.clear();
    frame->format(0, text);
    EXPECT_EQ(text, "[0.000] Frame { // CScene.cpp::120\n"
                    "\t[1.000] Draw { } [?????] // CScene.cpp::120\n"
                    "[5.000] } // 5.000 ms\n");
}

TEST(ProfilerTest, DumpWritesTheProfileLogAndCleanUpFreesFinishedResults)
{
    CAliasScope aliases;
    CFileUtils::setAlias("User", aliases.folder().path().c_str());
    // The log name is global and forms part of the file name, so it is kept here and put back at
    // the end.
    const CString logName = CSystem::getLogName();
    CSystem::setLogName("korvessa");
    const std::string path = aliases.folder() / "Logs/korvessa_profile.txt";
    CFileUtils::createDirectory((aliases.folder() / "Logs").c_str());
    // The old content must be gone later, which shows that openProfileLog() starts the file
    // afresh.
    writeText(path, "old run\n");

    SProfilingScope profiling;
    SProfileResult* outer = beginProfileResult("Outer", "Engine/Main.cpp", 10);
    // Begun while Outer is open on the same thread, so it becomes Outer's child and does not count
    // as a result of the thread itself.
    SProfileResult* inner = beginProfileResult("Inner", "Engine/Main.cpp", 11);
    endProfileResult(inner);
    EXPECT_EQ(outer->children.getSize(), 1u);
    const std::uint32_t thread = getProfileThreadID();
    EXPECT_EQ(getProfileResultCount(thread), 1u);

    // Another thread's finished block, to be listed under its own id.
    std::thread([] { endProfileResult(beginProfileResult("Worker", "Engine/Job.cpp", 5)); }).join();

    openProfileLog();
    dumpProfile();
    closeProfileLog();
    const std::string text = readText(path);
    EXPECT_EQ(text.find("old run"), std::string::npos);
    EXPECT_NE(text.find("--Profile result frame "), std::string::npos);
    EXPECT_NE(text.find("Thread " + std::to_string(thread) + " (*main*) {\n"), std::string::npos);
    EXPECT_NE(text.find("Outer { // Main.cpp::10\n"), std::string::npos);
    EXPECT_NE(text.find("[?????] }\n"), std::string::npos);
    EXPECT_NE(text.find("Worker { } ["), std::string::npos);

    // Outer is still open, so this call leaves it; the same call after endProfileResult(outer)
    // brings the count to 0.
    releaseFinishedProfileResults();
    EXPECT_EQ(getProfileResultCount(thread), 1u);
    endProfileResult(outer);
    releaseFinishedProfileResults();
    EXPECT_EQ(getProfileResultCount(thread), 0u);
    CSystem::setLogName(logName);
}

TEST(ProgressTest, NestedTasksReportOverallPercent)
{
    CLogCapture log(0);
    {
        CProgress progress;
        progress.beginTask(2, "Loading", nullptr);
        progress.advance();
        progress.beginTask(4, "Planets", nullptr);
        progress.reportCurrent();
        progress.advance();
        progress.reportCurrent();
        // A nested task divides the step its parent is in. Loading has done one of two steps, so
        // Planets covers 0.5 to 1.0, and one of its four steps gives 0.5 + 0.5 / 4 = 0.625, logged
        // as 62 %.
        EXPECT_FLOAT_EQ(progress.getCurrentFraction(), 0.625f);
        // Past the last step the level stays at its end.
        for (int i = 0; i < 6; ++i)
        {
            // Three of these six calls reach the end of the level; the rest change nothing.
            progress.advance();
        }
        EXPECT_FLOAT_EQ(progress.getCurrentFraction(), 1.0f);
        progress.endTask();
        progress.endTask();
        EXPECT_THROW(progress.endTask(), CInvalidOperationException);

        // No steps: a single position of 1, the level's range end.
        progress.beginTask(0, "Empty", nullptr);
        EXPECT_FLOAT_EQ(progress.getCurrentFraction(), 1.0f);
        const float positions[] = {0.5f, 0.9f, 0.95f};
        progress.beginTask(3, "Weighted", positions);
        progress.advance();
        // The enclosing task has only the position 1, so a task inside it has no range to move in,
        // whatever its table says.
        EXPECT_FLOAT_EQ(progress.getCurrentFraction(), 1.0f);
        progress.endTask();
        progress.endTask();
        // At the top level the table counts: one step leads to positions[1], 0.9, and not to a
        // third of the way.
        progress.beginTask(3, "Weighted", positions);
        progress.advance();
        EXPECT_FLOAT_EQ(progress.getCurrentFraction(), 0.9f);
        // A value passed directly is logged as it is, 33 %, although the task itself stands at
        // 0.9.
        progress.reportValue(0.333f);
    }
    const std::string text = log.read();
    EXPECT_NE(text.find("Progress: Planets (50 %)\n"), std::string::npos);
    EXPECT_NE(text.find("Progress: Planets (62 %)\n"), std::string::npos);
    EXPECT_NE(text.find("Progress: Weighted (33 %)\n"), std::string::npos);
}
