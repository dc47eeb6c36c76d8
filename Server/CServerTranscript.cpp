/*
 * Writes the server's message log as JSON, one object per line. write and writeSent each build an
 * object and hand it to _writeLine, which stamps the time and appends it under a lock. With no
 * file open, both leave nothing behind.
 */
#include "Server/CServerTranscript.h"

#include "Common/Protocol/GameMessages.h"
#include "IKernel/Debugging/CException.h"

using namespace Orvane::Engine;

CServerTranscript::CServerTranscript(const std::string& path)
{
    if (path.empty())
    {
        return;
    }
    m_file.open(path, std::ios::out | std::ios::trunc);
    if (!m_file.is_open())
    {
        ORVANE_RAISE(CInvalidOperationException, (std::string("Cannot write the transcript '") + path + "'\n").c_str());
    }
}

void CServerTranscript::write(const std::string& peer, std::uint16_t type, const nlohmann::json& fields)
{
    _writeLine({{"peer", peer}, {"type", type}, {"name", getGameMessageName(type)}, {"fields", fields}});
}

void CServerTranscript::writeSent(const std::string& peer, std::int32_t tick, const std::vector<std::uint8_t>& bytes)
{
    if (!m_file.is_open() || bytes.size() < 2)
    {
        return;
    }
    // The type is the first two bytes, low byte first: 0x15 0x00 gives 21. Shorter messages were
    // turned away above.
    const std::uint16_t type = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    _writeLine({{"direction", "sent"},
                {"peer", peer},
                {"tick", tick},
                {"type", type},
                {"name", getGameMessageName(type)},
                {"bytes", hex(bytes)}});
}

std::string CServerTranscript::hex(const std::vector<std::uint8_t>& bytes)
{
    static const char* const Digits = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes)
    {
        // High half first: 0xAF becomes "af".
        text += Digits[byte >> 4];
        text += Digits[byte & 15];
    }
    return text;
}

void CServerTranscript::_writeLine(const nlohmann::json& fields)
{
    if (!m_file.is_open())
    {
        return;
    }
    // Copied because the time is added here, for both kinds of line.
    nlohmann::json line = fields;
    line["time"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::lock_guard<std::mutex> guard(m_lock);
    // Texts from clients need not be UTF-8: invalid bytes become U+FFFD instead of failing the line.
    m_file << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // Flushed per line, so that lines already written survive a crash of the process.
    m_file.flush();
}
