/*
 * Measures work on the OpenGL thread in segments and writes the averages to a file. enter closes
 * the running segment and opens another when the key changes; endFrame closes the last one and,
 * once the interval is over, writes the report and starts a new window. Both ends of a segment are
 * read by _now, which drains OpenGL first, and _close adds the differences to the entry of that
 * name in m_costs. The calls belong on the thread that owns the context, because the queries and
 * the thread clock depend on it.
 */
#include "Platform/D3D11/CGLPassCosts.h"

#include "Platform/D3D11/CObject.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

namespace Orvane::D3D11
{
    namespace
    {
        constexpr const char* C_VARIABLE = "ORVANE_PASS_COSTS";

        // Gives the first line only, and an empty string when the file cannot be opened, as when a
        // thread ended after it was listed.
        std::string readSmall(const std::string& path)
        {
            std::ifstream file(path);
            std::string text;
            std::getline(file, text);
            return text;
        }
    } // namespace

    bool CGLPassCosts::enabled()
    {
        // Read once, on the first call; changing the variable later has no effect. An empty value
        // counts as off.
        static const bool on = []
        {
            const char* path = std::getenv(C_VARIABLE);
            return path != nullptr && *path != '\0';
        }();
        return on;
    }

    std::unique_ptr<CGLPassCosts> CGLPassCosts::fromEnvironment()
    {
        if (!enabled())
        {
            return nullptr;
        }
        return std::make_unique<CGLPassCosts>(std::getenv(C_VARIABLE), 10.0);
    }

    CGLPassCosts::CGLPassCosts(std::string path, double reportSeconds)
        : m_path(std::move(path)), m_reportSeconds(reportSeconds), m_windowStart(std::chrono::steady_clock::now())
    {
    }

    // Needs the context still current for the queries, which is why CGLExecutor drops this object
    // first in its own destructor.
    CGLPassCosts::~CGLPassCosts()
    {
        if (m_queries[0] != 0)
        {
            glDeleteQueries(2, m_queries);
        }
        for (int fd : m_threadFiles)
        {
            close(fd);
        }
    }

    // Gives the CPU time of the threads found, summed since each began, so only the difference of
    // two calls means anything. While no thread has been found, every call searches again.
    double CGLPassCosts::_llvmpipeSeconds()
    {
        // The rasteriser's threads start with the context; look again now and then in case it made more.
        const auto now = std::chrono::steady_clock::now();
        if (m_threadFiles.empty() || now - m_threadsFound > std::chrono::seconds(10))
        {
            // The search below opens every file afresh, so the old descriptors are closed first or
            // they would leak.
            for (int fd : m_threadFiles)
            {
                close(fd);
            }
            m_threadFiles.clear();
            m_threadsFound = now;
            if (DIR* tasks = opendir("/proc/self/task"))
            {
                while (const dirent* entry = readdir(tasks))
                {
                    if (entry->d_name[0] == '.')
                    {
                        continue;
                    }
                    const std::string task = std::string("/proc/self/task/") + entry->d_name;
                    // rfind from position 0 tests for a prefix only, so a numbered thread name
                    // such as llvmpipe-3 matches.
                    if (readSmall(task + "/comm").rfind("llvmpipe", 0) == 0)
                    {
                        const int fd = open((task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC);
                        if (fd >= 0)
                        {
                            m_threadFiles.push_back(fd);
                        }
                    }
                }
                closedir(tasks);
            }
        }
        // The scheduler's nanoseconds on a CPU: clock ticks are too coarse for a small pass.
        double seconds = 0.0;
        for (int fd : m_threadFiles)
        {
            char text[96];
            // Reading at offset 0 gets fresh figures from the descriptor kept open. One byte is
            // held back for the terminator.
            const ssize_t read = pread(fd, text, sizeof(text) - 1, 0);
            if (read > 0)
            {
                text[read] = '\0';
                // strtod stops at the first space, so only the first field counts: "2500000 1200
                // 40" adds 0.0025 s.
                seconds += std::strtod(text, nullptr) * 1e-9;
            }
        }
        return seconds;
    }

    CGLPassCosts::SClock CGLPassCosts::_now()
    {
        // OpenGL queues work; without waiting for it, the rasteriser's time for one segment would
        // be charged to a later one.
        glFinish();
        SClock clock;
        timespec thread{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
        clock.m_glThread = static_cast<double>(thread.tv_sec) + static_cast<double>(thread.tv_nsec) * 1e-9;
        clock.m_llvmpipe = _llvmpipeSeconds();
        clock.m_wall = std::chrono::steady_clock::now();
        return clock;
    }

    void CGLPassCosts::_beginCounts()
    {
        if (m_queries[0] == 0)
        {
            glGenQueries(2, m_queries);
        }
        // OpenGL allows one active query per target, so _endCounts has to run before this is
        // called again; enter sees to that by closing first.
        glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS, m_queries[0]);
        glBeginQuery(GL_CLIPPING_OUTPUT_PRIMITIVES, m_queries[1]);
    }

    void CGLPassCosts::_endCounts(SCost& cost)
    {
        glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS);
        glEndQuery(GL_CLIPPING_OUTPUT_PRIMITIVES);
        GLuint64 fragments = 0;
        GLuint64 triangles = 0;
        // Asking for the result waits until it is available.
        glGetQueryObjectui64v(m_queries[0], GL_QUERY_RESULT, &fragments);
        glGetQueryObjectui64v(m_queries[1], GL_QUERY_RESULT, &triangles);
        cost.m_fragments += fragments;
        cost.m_triangles += triangles;
    }

    void CGLPassCosts::_close()
    {
        if (!m_open)
        {
            return;
        }
        // The clocks are read before the queries are collected, so waiting for their results is
        // not charged to the segment.
        const SClock end = _now();
        // Costs gather by name, not by key: segments with different keys but one name share a row.
        SCost& cost = m_costs[m_name];
        _endCounts(cost);
        // The sum can fall between the two readings when a new search no longer finds a thread
        // that has ended; such a segment is charged nothing instead of a negative time.
        cost.m_llvmpipe += std::max(0.0, end.m_llvmpipe - m_start.m_llvmpipe);
        cost.m_glThread += std::max(0.0, end.m_glThread - m_start.m_glThread);
        cost.m_wall += std::chrono::duration<double>(end.m_wall - m_start.m_wall).count();
        ++cost.m_count;
        m_open = false;
    }

    void CGLPassCosts::enter(std::uint64_t key, const std::function<std::string()>& name)
    {
        // m_key keeps its value after endFrame, so m_open is needed too: the first work of a frame
        // opens a segment even if its key equals the last one.
        if (m_open && key == m_key)
        {
            return;
        }
        _close();
        m_key = key;
        m_name = name();
        m_open = true;
        // Measured after the name, which may read the process's files.
        m_start = _now();
        // Begun after _now has drained the earlier work, so the counters and the clocks cover the
        // same commands.
        _beginCounts();
    }

    void CGLPassCosts::endFrame()
    {
        _close();
        ++m_frames;
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - m_windowStart).count();
        if (seconds < m_reportSeconds)
        {
            return;
        }
        // The report is written beside its final name and then renamed over it, so a reader finds
        // either the old report or the new one, not half of one. The inner block closes the file,
        // and so flushes it, before the rename.
        const std::string temporary = m_path + ".part";
        {
            std::ofstream file(temporary, std::ios::trunc);
            file << format(m_costs, m_frames, seconds);
        }
        std::rename(temporary.c_str(), m_path.c_str());
        m_costs.clear();
        m_frames = 0;
        m_windowStart = now;
    }

    std::string CGLPassCosts::format(const std::map<std::string, SCost>& costs, std::uint64_t frames, double seconds)
    {
        std::vector<std::pair<std::string, SCost>> rows(costs.begin(), costs.end());
        // The map hands the rows over by name, and the stable sort keeps that order among equal
        // costs.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const auto& a, const auto& b) { return a.second.m_llvmpipe > b.second.m_llvmpipe; });
        // At least 1, so a report over no frames does not divide by zero. With 60 frames, 0.3 s
        // becomes 0.3 * 1000 / 60 = 5 ms a frame.
        const double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
        std::string text;
        char line[512];
        // The column widths here must match those of the rows and of the closing total, or the
        // table no longer lines up.
        std::snprintf(line, sizeof(line),
                      "Pass costs over %llu frames in %.1f s, a frame's average in ms (each pass finished before "
                      "the next)\n%10s %10s %10s %8s %10s %9s  %s\n",
                      static_cast<unsigned long long>(frames), seconds, "llvmpipe", "GL thread", "wall", "passes",
                      "fragments", "triangles", "pass");
        text += line;
        SCost total;
        for (const auto& [name, cost] : rows)
        {
            std::snprintf(line, sizeof(line), "%10.3f %10.3f %10.3f %8.2f %10.0f %9.0f  %s\n",
                          cost.m_llvmpipe * 1000.0 / n, cost.m_glThread * 1000.0 / n, cost.m_wall * 1000.0 / n,
                          static_cast<double>(cost.m_count) / n, static_cast<double>(cost.m_fragments) / n,
                          static_cast<double>(cost.m_triangles) / n, name.c_str());
            text += line;
            total.m_llvmpipe += cost.m_llvmpipe;
            total.m_glThread += cost.m_glThread;
            total.m_wall += cost.m_wall;
            total.m_count += cost.m_count;
            total.m_fragments += cost.m_fragments;
            total.m_triangles += cost.m_triangles;
        }
        std::snprintf(line, sizeof(line), "%10.3f %10.3f %10.3f %8.2f %10.0f %9.0f  (all)\n",
                      total.m_llvmpipe * 1000.0 / n, total.m_glThread * 1000.0 / n, total.m_wall * 1000.0 / n,
                      static_cast<double>(total.m_count) / n, static_cast<double>(total.m_fragments) / n,
                      static_cast<double>(total.m_triangles) / n);
        text += line;
        return text;
    }

    std::string passCostName(const CDeviceChild& object)
    {
        const std::string name = object.getDebugName();
        // An object with uid 12 and no debug name shows as "#12".
        return name.empty() ? "#" + std::to_string(object.uid()) : name;
    }
} // namespace Orvane::D3D11
