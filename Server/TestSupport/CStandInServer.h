#pragma once
// The stand-in game server in the test's own process, stepped on a thread as the server library steps it.

#include "Server/TestSupport/CLoopbackPorts.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CGameServer;

namespace Orvane::Testing
{
    class CStandInServer
    {
    public:
        CStandInServer();
        ~CStandInServer();
        CStandInServer(const CStandInServer&) = delete;
        CStandInServer& operator=(const CStandInServer&) = delete;

        // Loads the scenario file and serves it until stop; false with the server's reason in error. A port
        // other than 0 and a certificate replace the scenario's (for the project's own scenarios). The worlds
        // take the physics lock given, as a host's shared one.
        bool start(const std::string& scenarioPath, const std::string& transcriptPath, std::string& error,
                   std::uint16_t port = 0, const std::string& certificate = std::string(),
                   const std::string& key = std::string(), std::recursive_mutex* physicsLock = nullptr);
        // Closes the server as the library's Close does; false when a client did not acknowledge its game's end
        // in time.
        bool stop();
        // The transcript's lines so far (the server flushes each one).
        std::vector<nlohmann::json> readTranscript() const;
        // The fields of every client message of that name in the transcript, in order.
        std::vector<nlohmann::json> messages(const std::string& name) const;
        // The transcript's lines of the messages the server sent (tick, type, name, bytes in hexadecimal).
        std::vector<nlohmann::json> sent() const;
        // Seconds the threads of this process (the server's, its physics workers', the client's) have waited
        // for a processor while ready to run, summed (the scheduler's statistics; 0 where there are none). A
        // loaded machine delays the server's ticks by at most about this. Never falls: threads that have
        // ended keep their share.
        static double waitedForProcessor();

    private:
        std::unique_ptr<CGameServer> m_server;
        std::thread m_thread;
        // The transcript's lines parsed so far and the bytes they took: the waits read it again and again, and
        // a session's transcript grows by every tick.
        const std::vector<nlohmann::json>& _readLines() const;

        std::atomic<bool> m_stop{false};
        std::string m_transcript;
        mutable std::mutex m_readLock;
        mutable std::vector<nlohmann::json> m_lines;
        mutable std::size_t m_readBytes = 0;
    };

    // A limit on a wait for the server's real-time work: the seconds given (longer in a sanitizer build) and
    // the time the process's threads have since waited for a processor, as a loaded machine delays the
    // server's ticks by that much. That sum over threads can outrun the clock on a crowded machine, so a hard
    // end (ten times the seconds and a minute) keeps a wait for what never comes finite.
    class CServerTimeLimit
    {
    public:
        explicit CServerTimeLimit(double seconds);
        // False once the limit has passed.
        bool isOpen();

    private:
        std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
        double m_seconds;
        double m_waitedBefore;
        double m_limit;
        double m_hardEnd;
    };
} // namespace Orvane::Testing
