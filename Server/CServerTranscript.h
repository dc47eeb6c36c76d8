#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// One JSON line per client message: the time since the server started, the peer, the type, its name
// and the fields the server read; and one per message the server sent. A transcript without a file writes
// nothing.
class CServerTranscript
{
public:
    // An empty path: no transcript. Throws CInvalidOperationException when the file cannot be made.
    explicit CServerTranscript(const std::string& path);

    void write(const std::string& peer, std::uint16_t type, const nlohmann::json& fields);
    // One message the server sent: its tick after the peer's login (-1 before) and its bytes in hexadecimal,
    // marked "direction": "sent".
    void writeSent(const std::string& peer, std::int32_t tick, const std::vector<std::uint8_t>& bytes);
    bool isOpen() const { return m_file.is_open(); }
    // The bytes as lower-case hexadecimal pairs.
    static std::string hex(const std::vector<std::uint8_t>& bytes);

private:
    void _writeLine(const nlohmann::json& line);

    std::mutex m_lock;
    std::ofstream m_file;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
