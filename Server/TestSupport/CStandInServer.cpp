/*
 * Runs a game server on a thread inside the test process and reads back the transcript it writes,
 * one JSON value a line. Starting sets the options, empties the transcript cache and launches the
 * stepping loop; stopping ends that loop before the server is closed. The readers share one
 * incremental cache under a lock, so repeated polling parses only new lines. Time limits for such
 * polling stretch by the time the process's threads spent waiting for a processor.
 */
#include "Server/TestSupport/CStandInServer.h"

#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "Server/CGameServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_map>

namespace Orvane::Testing
{
    CStandInServer::CStandInServer() = default;

    CStandInServer::~CStandInServer()
    {
        // Destroying a std::thread that is still joinable ends the program, so the loop is joined
        // here at the latest.
        stop();
    }

    bool CStandInServer::start(const std::string& scenarioPath, const std::string& transcriptPath, std::string& error,
                               std::uint16_t port, const std::string& certificate, const std::string& key,
                               std::recursive_mutex* physicsLock)
    {
        // A second start ends the earlier session first: its thread must be joined before m_thread
        // is assigned again.
        stop();
        SGameServerOptions options;
        options.scenario = scenarioPath;
        options.transcript = transcriptPath;
        options.port = port;
        options.certificateFile = certificate;
        options.keyFile = key;
        options.physicsLock = physicsLock;
        {
            // Lines of an earlier session must not mix with the new one's, so path, cache and
            // offset change together under the readers' lock.
            std::lock_guard held(m_readLock);
            m_transcript = transcriptPath;
            m_lines.clear();
            m_readBytes = 0;
        }
        m_server = std::make_unique<CGameServer>(options);
        if (!m_server->start(error))
        {
            m_server.reset();
            return false;
        }
        // The stop above left the flag set; it is cleared before the thread exists, or the loop
        // would end without a step.
        m_stop = false;
        m_thread = std::thread(
            [this]
            {
                while (!m_stop.load())
                {
                    m_server->step();
                    m_server->waitForNextStep();
                }
            });
        return true;
    }

    bool CStandInServer::stop()
    {
        // The flag goes up before the wake, so a loop that is roused finds it set. Closing comes
        // after the join, so the server is never stepped while it closes. Without a server the
        // result is true, which makes repeated calls harmless.
        m_stop = true;
        if (m_server != nullptr)
        {
            m_server->wake();
        }
        if (m_thread.joinable())
        {
            m_thread.join();
        }
        const bool acknowledged = m_server == nullptr || m_server->close();
        m_server.reset();
        return acknowledged;
    }

    double CStandInServer::waitedForProcessor()
    {
        // Each thread counts with what it had waited when last seen: the file of a thread that has ended is
        // gone, and a plain sum over the threads still here would fall and take the limits below zero.
        static std::mutex lock;
        static std::unordered_map<std::string, std::uint64_t> lastSeen;
        static std::uint64_t total = 0;
        std::lock_guard<std::mutex> guard(lock);
        std::error_code error;
        // With the error code, a missing directory gives an empty loop instead of an exception,
        // and the total stays as it was.
        for (const std::filesystem::directory_entry& task : std::filesystem::directory_iterator("/proc/self/task", error))
        {
            // Run time, run-queue wait and time slices, in nanoseconds.
            std::ifstream file(task.path() / "schedstat");
            std::uint64_t running = 0;
            std::uint64_t waiting = 0;
            if (file >> running >> waiting)
            {
                // A thread seen for the first time starts from 0, so its whole wait counts. One
                // that went from 5 to 7 ms adds 2; one that reads 1 after 5 adds 1.
                std::uint64_t& seen = lastSeen[task.path().filename().string()];
                // Less than before: a new thread that took an ended one's id.
                total += waiting >= seen ? waiting - seen : waiting;
                seen = waiting;
            }
        }
        return static_cast<double>(total) * 1e-9;
    }

    // The limit and the hard end are worked out from the scaled seconds, which are set first
    // because the members are declared in that order. For 2 scaled seconds the hard end is 80.
    CServerTimeLimit::CServerTimeLimit(double seconds)
        : m_seconds(seconds * C_SANITIZER_SLOWDOWN), m_waitedBefore(CStandInServer::waitedForProcessor()),
          m_limit(m_seconds), m_hardEnd(m_seconds * 10.0 + 60.0)
    {
    }

    bool CServerTimeLimit::isOpen()
    {
        // The statistics are read again only when the limit so far has been reached.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        if (elapsed >= m_limit)
        {
            // Example: a 2 second limit is reached and the threads have waited 0.5 seconds since
            // the start, so it becomes 2.5 and the wait stays open.
            m_limit = std::min(m_hardEnd, m_seconds + (CStandInServer::waitedForProcessor() - m_waitedBefore));
        }
        return elapsed < m_limit;
    }

    // The caller must hold m_readLock, also while it uses the returned reference, because the next
    // read may change the vector.
    const std::vector<nlohmann::json>& CStandInServer::_readLines() const
    {
        std::ifstream file(m_transcript, std::ios::binary | std::ios::ate);
        // Opened at its end, the file gives its size as the position. A file that cannot be opened
        // counts as empty, which also drops lines cached before.
        const std::streamoff size = file ? static_cast<std::streamoff>(file.tellg()) : 0;
        if (size < static_cast<std::streamoff>(m_readBytes))
        {
            // Written anew since the last read.
            m_lines.clear();
            m_readBytes = 0;
        }
        if (size == static_cast<std::streamoff>(m_readBytes))
        {
            return m_lines;
        }
        file.seekg(static_cast<std::streamoff>(m_readBytes));
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A line the server is still writing has no end yet: it is left for the next read.
        const std::size_t end = text.rfind('\n');
        if (end == std::string::npos)
        {
            return m_lines;
        }
        text.resize(end + 1);
        // Only whole lines count as read. If 60 bytes follow offset 100 and the last line break is
        // the 50th of them, the offset becomes 150 and the 10 left over are read again next time.
        m_readBytes += text.size();
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);)
        {
            if (!line.empty())
            {
                m_lines.push_back(nlohmann::json::parse(line));
            }
        }
        return m_lines;
    }

    std::vector<nlohmann::json> CStandInServer::readTranscript() const
    {
        std::lock_guard held(m_readLock);
        return _readLines();
    }

    std::vector<nlohmann::json> CStandInServer::messages(const std::string& name) const
    {
        std::lock_guard held(m_readLock);
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& line : _readLines())
        {
            // Lines with a direction are left out, so a message the server sent under the same
            // name is not taken for a client's.
            if (line.value("name", "") == name && !line.contains("direction"))
            {
                found.push_back(line["fields"]);
            }
        }
        return found;
    }

    std::vector<nlohmann::json> CStandInServer::sent() const
    {
        std::lock_guard held(m_readLock);
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& line : _readLines())
        {
            if (line.value("direction", "") == "sent")
            {
                found.push_back(line);
            }
        }
        return found;
    }
} // namespace Orvane::Testing
