#pragma once
// The stand-in game server in the test's own process, stepped on a thread as the server library steps it.

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CGameServer;

namespace Orvane::Testing
{
    // A UDP port on 127.0.0.1 that was free a moment ago.
    std::uint16_t freeLoopbackPort();

    class CStandInServer
    {
    public:
        CStandInServer();
        ~CStandInServer();
        CStandInServer(const CStandInServer&) = delete;
        CStandInServer& operator=(const CStandInServer&) = delete;

        // Loads the scenario file and serves it until stop; false with the server's reason in error.
        bool start(const std::string& scenarioPath, const std::string& transcriptPath, std::string& error);
        void stop();
        // The transcript's lines so far (the server flushes each one).
        std::vector<nlohmann::json> readTranscript() const;
        // The fields of every transcript line of that message name, in order.
        std::vector<nlohmann::json> messages(const std::string& name) const;

    private:
        std::unique_ptr<CGameServer> m_server;
        std::thread m_thread;
        std::atomic<bool> m_stop{false};
        std::string m_transcript;
    };
} // namespace Orvane::Testing
