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
    if (!m_file.is_open())
    {
        return;
    }
    const double time = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    nlohmann::json line = {
        {"time", time}, {"peer", peer}, {"type", type}, {"name", getGameMessageName(type)}, {"fields", fields}};
    std::lock_guard<std::mutex> guard(m_lock);
    // Texts from clients need not be UTF-8: invalid bytes become U+FFFD instead of failing the line.
    m_file << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    m_file.flush();
}
