#pragma once

#include "IKernel/Types/CArray.h"

#include <cstdint>
#include <string>

namespace Orvane::Engine
{
    struct SProfileFrame
    {
        std::uint32_t frame = 0;
        float time = 0.0f;
        std::int64_t count = 0;
    };

    // One timed block of a thread, with the blocks timed inside it.
    struct SProfileResult
    {
        char* name = nullptr;
        const char* file = nullptr;
        std::uint32_t line = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::uint8_t finished = 0;
        CArray<SProfileResult*> children;

        // Writes the block and its children to the profile log, indented by depth tabs.
        void dump(std::int32_t depth) const;
        // The same text, appended to out.
        void format(std::int32_t depth, std::string& out) const;
        // Frees the children, the name and this node.
        void destroy();
    };

    struct SProfileThread
    {
        CArray<SProfileResult*> results;
    };

    struct SProfileFrameStats
    {
        float minimum = 0.0f;
        float maximum = 0.0f;
        float mean = 0.0f;
    };

    // The process-wide profiler; every call takes the profiler lock.
    void setProfilingEnabled(bool enabled);
    bool isProfilingEnabled();
    // Appends a frame and drops frames older than one second.
    void recordProfileFrame(float frameTime);
    void _recordProfileFrameAt(float frameTime, std::int64_t count);
    // Frees every finished top-level result and moves the time base to now.
    void releaseFinishedProfileResults();
    // Starts "$User/Logs/" + log name + "_profile.txt" afresh.
    void openProfileLog();
    void closeProfileLog();
    void dumpProfile();
    void dumpProfileThread(std::uint32_t threadId, const SProfileThread& thread);
    SProfileFrameStats getProfileFrameStats();
    std::uint64_t getProfileFrameCount();
    std::uint32_t getProfileFrameCounter();
    std::int64_t getProfileTimeBase();
    void _setProfileTimeBase(std::int64_t count);
    std::uint64_t getProfileResultCount(std::uint32_t threadId);

    // Records a timed block of the calling thread, nested in its open block when there is one.
    SProfileResult* beginProfileResult(const char* name, const char* file, std::uint32_t line);
    void endProfileResult(SProfileResult* result);
    std::uint32_t getProfileThreadID();
} // namespace Orvane::Engine
