/*
 * Records nested timed blocks per thread and a one-second window of frame times, and writes the
 * blocks to a text log. beginProfileResult hangs a new node under the calling thread's innermost
 * open block, or in that thread's top-level list, and endProfileResult stamps its end. The dump
 * functions walk these trees, and releaseFinishedProfileResults frees the finished ones. The
 * shared state sits in one SProfiler behind its lock. A block must be ended on the thread that
 * began it, children before parents, because freeing a result frees everything below it.
 */
#include "IKernel/System/CProfiler.h"

#include "IKernel/Debugging/CLog.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CSystem.h"
#include "IKernel/System/CTimer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <unordered_map>

namespace Orvane::Engine
{
    namespace
    {
        struct SProfilerIdHash
        {
            std::size_t operator()(std::uint32_t id) const noexcept { return id; }
        };

        struct SProfiler
        {
            SProfiler() : threads(8)
            {
                threads.max_load_factor(1.0f);
                initTimerFrequency();
                timeBase = CTimer::getCounter();
            }

            // Recursive because locked functions call one another: dumpProfile holds it while
            // openProfileLog, dumpProfileThread and getProfileTimeBase take it again on the same
            // thread. A plain mutex would deadlock there.
            std::recursive_mutex lock;
            bool enabled = false;
            std::uint32_t frameCounter = 0;
            CArray<SProfileFrame> frames;
            std::unordered_map<std::uint32_t, SProfileThread, SProfilerIdHash> threads;
            // The open blocks of each thread, innermost last; new blocks nest in the innermost.
            std::unordered_map<std::uint32_t, CArray<SProfileResult*>> open;
            std::int64_t timeBase = 0;
            CLog* log = nullptr;
        };

        // The instance is never deleted, so code running during static destruction can still use
        // it. The language makes its construction on the first call thread-safe.
        SProfiler& profiler()
        {
            static SProfiler* instance = new SProfiler();
            return *instance;
        }

        double secondsSinceBase(std::int64_t count, std::int64_t base)
        {
            return static_cast<double>(count - base) / CTimer::getFrequency();
        }

        void appendFormat(std::string& out, const char* format, ...) ORVANE_PRINTF_FORMAT(2, 3);
        void appendFormat(std::string& out, const char* format, ...)
        {
            char buffer[1024];
            va_list arguments;
            va_start(arguments, format);
            const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
            va_end(arguments);
            // vsnprintf returns the length the full text needs, not what it stored. For a text of
            // 1500 characters the buffer holds 1023 and the terminator, so the append stops at
            // 1023. A negative result, meaning an error, adds nothing.
            if (length > 0)
            {
                out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof(buffer) - 1));
            }
        }
    }

    std::uint32_t getProfileThreadID()
    {
        return static_cast<std::uint32_t>(gettid());
    }

    void setProfilingEnabled(bool enabled)
    {
        std::lock_guard<std::recursive_mutex> guard(profiler().lock);
        profiler().enabled = enabled;
    }

    bool isProfilingEnabled()
    {
        std::lock_guard<std::recursive_mutex> guard(profiler().lock);
        return profiler().enabled;
    }

    void recordProfileFrame(float frameTime)
    {
        _recordProfileFrameAt(frameTime, CTimer::getCounter());
    }

    void _recordProfileFrameAt(float frameTime, std::int64_t count)
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (!state.enabled)
        {
            return;
        }
        ++state.frameCounter;
        state.frames.add(SProfileFrame{state.frameCounter, frameTime, count});
        std::uint64_t drop = 0;
        // Frames lie in recording order, so the scan can stop at the first one that is recent
        // enough. With counts at 0.0, 0.5 and 1.2 seconds, the first is 1.2 seconds old and goes,
        // while the second is 0.7 seconds old and stays. Comparing drop + 1 with the size means
        // the newest frame is kept.
        while (drop + 1 < state.frames.getSize() && secondsSinceBase(count, state.frames[drop].count) > 1.0)
        {
            ++drop;
        }
        if (drop > 0)
        {
            CArray<SProfileFrame> kept;
            for (std::uint64_t i = drop; i < state.frames.getSize(); ++i)
            {
                kept.add(state.frames[i]);
            }
            state.frames = std::move(kept);
        }
    }

    void releaseFinishedProfileResults()
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (!state.enabled)
        {
            return;
        }
        for (auto& [id, thread] : state.threads)
        {
            // Walking backwards lets removeAt shift only entries already visited. A top-level
            // block that is still open stays, together with its finished children.
            for (std::uint64_t i = thread.results.getSize(); i-- > 0;)
            {
                if (thread.results[i]->finished != 0)
                {
                    thread.results[i]->destroy();
                    thread.results.removeAt(i);
                }
            }
        }
        // Blocks that stay open began before the new base, so later dumps show them with a
        // negative start: one begun 5 ms earlier prints as -5.000.
        state.timeBase = CTimer::getCounter();
    }

    void openProfileLog()
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        const CString path = CFileName(CString("$User/Logs/") + CSystem::getLogName() + "_profile.txt").getPath();
        CFileUtils::deleteDirectory(path);
        delete state.log;
        state.log = new CLog(path.getBuffer(), 1);
    }

    void closeProfileLog()
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        delete state.log;
        state.log = nullptr;
    }

    void dumpProfile()
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        // The log is opened on demand and stays open for later dumps until closeProfileLog.
        if (state.log == nullptr)
        {
            openProfileLog();
        }
        state.log->print("--Profile result frame %d-----------------------------------------------------------------------------\n\n",
                         static_cast<int>(state.frameCounter));
        for (const auto& [id, thread] : state.threads)
        {
            dumpProfileThread(id, thread);
        }
        state.log->print("\n");
    }

    void dumpProfileThread(std::uint32_t threadId, const SProfileThread& thread)
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (thread.results.isEmpty() || state.log == nullptr)
        {
            return;
        }
        // The mark goes to the thread that is running the dump, whichever that is.
        state.log->print("Thread %d %s {\n", static_cast<int>(threadId),
                         threadId == getProfileThreadID() ? "(*main*)" : "");
        for (std::uint64_t i = 0; i < thread.results.getSize(); ++i)
        {
            thread.results[i]->dump(1);
        }
        state.log->print("}\n");
    }

    void SProfileResult::dump(std::int32_t depth) const
    {
        std::string text;
        format(depth, text);
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        if (state.log != nullptr)
        {
            // The text goes through "%s" because block names may contain percent signs, which must
            // not be read as format directives.
            state.log->print("%s", text.c_str());
        }
    }

    void SProfileResult::format(std::int32_t depth, std::string& out) const
    {
        const std::string indent(static_cast<std::size_t>(depth > 0 ? depth : 0), '\t');
        const std::int64_t base = getProfileTimeBase();
        const double startSeconds = secondsSinceBase(start, base);
        // The end count stays 0 until the block is finished, so the end time and the duration mean
        // something only when finished is set; each use below tests that first.
        const double endSeconds = secondsSinceBase(end, base);
        const double startMs = startSeconds * 1000.0;
        const double endMs = endSeconds * 1000.0;
        const double duration = endMs - startMs;
        std::string fileName = file != nullptr ? file : "";
        // Turning every slash into a backslash lets one search find the last separator of either
        // style: "System/CTimer.cpp" is cut to "CTimer.cpp".
        for (char& c : fileName)
        {
            if (c == '/')
            {
                c = '\\';
            }
        }
        const std::size_t slash = fileName.rfind('\\');
        if (slash != std::string::npos)
        {
            fileName.erase(0, slash + 1);
        }
        const char* label = name != nullptr ? name : "";
        const int lineNumber = static_cast<int>(line);
        // A block without children takes one line: a start of 2 ms and an end of 5.5 ms print as
        // "[2.000] load { } [5.500] 3.500 ms". A finished block longer than ten seconds is printed
        // the same way, with its children left out.
        if (children.isEmpty() || (finished != 0 && endSeconds - startSeconds > 10.0))
        {
            if (finished != 0)
            {
                appendFormat(out, "%s[%.3f] %s { } [%.3f] %.3f ms // %s::%d\n", indent.c_str(), startMs, label, endMs,
                             duration, fileName.c_str(), lineNumber);
            }
            else
            {
                appendFormat(out, "%s[%.3f] %s { } [?????] // %s::%d\n", indent.c_str(), startMs, label,
                             fileName.c_str(), lineNumber);
            }
            return;
        }
        appendFormat(out, "%s[%.3f] %s { // %s::%d\n", indent.c_str(), startMs, label, fileName.c_str(), lineNumber);
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            children[i]->format(depth + 1, out);
        }
        if (finished != 0)
        {
            appendFormat(out, "%s[%.3f] } // %.3f ms\n", indent.c_str(), endMs, duration);
        }
        else
        {
            appendFormat(out, "%s[?????] }\n", indent.c_str());
        }
    }

    // Works only on nodes made with new, and the pointer is dead afterwards, so the caller must
    // also take it out of the list that holds it.
    void SProfileResult::destroy()
    {
        for (std::uint64_t i = 0; i < children.getSize(); ++i)
        {
            children[i]->destroy();
        }
        delete[] name;
        delete this;
    }

    // With no frames recorded the minimum stays at 999999 while the maximum and mean are 0, so
    // check the frame count before showing the minimum.
    SProfileFrameStats getProfileFrameStats()
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        SProfileFrameStats stats;
        stats.minimum = 999999.0f;
        stats.maximum = 0.0f;
        double sum = 0.0;
        for (std::uint64_t i = 0; i < state.frames.getSize(); ++i)
        {
            const float time = state.frames[i].time;
            stats.minimum = std::min(stats.minimum, time);
            stats.maximum = std::max(stats.maximum, time);
            sum += time;
        }
        stats.mean = state.frames.isEmpty() ? 0.0f : static_cast<float>(sum / static_cast<double>(state.frames.getSize()));
        return stats;
    }

    std::uint64_t getProfileFrameCount()
    {
        std::lock_guard<std::recursive_mutex> guard(profiler().lock);
        return profiler().frames.getSize();
    }

    // Counts the frames recorded while profiling was enabled. It does not fall when old frames are
    // dropped, so it can far exceed getProfileFrameCount.
    std::uint32_t getProfileFrameCounter()
    {
        std::lock_guard<std::recursive_mutex> guard(profiler().lock);
        return profiler().frameCounter;
    }

    std::int64_t getProfileTimeBase()
    {
        std::lock_guard<std::recursive_mutex> guard(profiler().lock);
        return profiler().timeBase;
    }

    void _setProfileTimeBase(std::int64_t count)
    {
        std::lock_guard<std::recursive_mutex> guard(profiler().lock);
        profiler().timeBase = count;
    }

    // Looks up with find because the index operator would add an entry for an unknown thread.
    // Nested blocks are not counted.
    std::uint64_t getProfileResultCount(std::uint32_t threadId)
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        auto found = state.threads.find(threadId);
        return found != state.threads.end() ? found->second.results.getSize() : 0;
    }

    // The name is copied, so the caller may pass a temporary buffer, and null becomes an empty
    // name. The file pointer is stored as it is and must outlive the result, as a string literal
    // does.
    SProfileResult* beginProfileResult(const char* name, const char* file, std::uint32_t line)
    {
        SProfiler& state = profiler();
        SProfileResult* result = new SProfileResult();
        const std::size_t length = name != nullptr ? std::strlen(name) : 0;
        result->name = new char[length + 1];
        std::memcpy(result->name, name != nullptr ? name : "", length + 1);
        result->file = file;
        result->line = line;
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        const std::uint32_t id = getProfileThreadID();
        // Read once the lock is held, so the wait for it is not charged to this block.
        result->start = CTimer::getCounter();
        CArray<SProfileResult*>& open = state.open[id];
        if (!open.isEmpty())
        {
            open[open.getSize() - 1]->children.add(result);
        }
        else
        {
            state.threads[id].results.add(result);
        }
        open.add(result);
        return result;
    }

    // The result must be non-null and not yet freed. Once it is marked finished, a top-level
    // result may be freed by the next release, so the caller should drop its pointer.
    void endProfileResult(SProfileResult* result)
    {
        SProfiler& state = profiler();
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        CArray<SProfileResult*>& open = state.open[getProfileThreadID()];
        open.removeElement(result);
        result->end = CTimer::getCounter();
        result->finished = 1;
    }
} // namespace Orvane::Engine
