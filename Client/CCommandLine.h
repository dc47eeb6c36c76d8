#pragma once

#include "Client/SLoginParameters.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

// The client's command line: one private copy cut into tokens, which the engine main reads as well,
// so the object lives for the whole run; the client's own options read from them into the login and
// the run flags.
class CCommandLine
{
public:
    // At most this many tokens are cut; the rest of the line, separators included, is one more.
    static constexpr std::uint32_t C_MAX_CUT_TOKENS = 250;
    static constexpr std::uint32_t C_MAX_TOKENS = C_MAX_CUT_TOKENS + 1;

    // A null line is an empty line (one empty token).
    explicit CCommandLine(const char* line);
    CCommandLine(const CCommandLine&) = delete;
    CCommandLine& operator=(const CCommandLine&) = delete;

    // The program's arguments after its name, joined by blanks as the line the options are read from, each
    // argument one token (a blank inside one does not cut it).
    // Once the copy is taken, the bytes of the auth token and the server password are overwritten
    // with '*' in argv itself, so the process's argument list (/proc/self/cmdline, ps, crash reports)
    // never shows them.
    static std::unique_ptr<CCommandLine> fromArguments(int argc, char** argv);

    char** getTokens() { return m_tokens; }
    std::uint32_t getTokenCount() const { return m_tokenCount; }

    const SLoginParameters& getLogin() const { return m_login; }
    bool isClient() const { return m_client; }
    bool isLocalServer() const { return m_localServer; }
    bool isNoLauncher() const { return m_noLauncher; }
    // "-replay <file>": the replay the client plays from its main menu; empty without the option.
    const Orvane::Engine::CString& getReplayPath() const { return m_replayPath; }
    // What the program cannot run with, said for the console ("-username" longer than a login may carry);
    // empty when all is well.
    const std::string& getError() const { return m_error; }

private:
    // Tokens begin at these offsets of the line, each ending at the blank before the next.
    CCommandLine(const char* line, const std::vector<std::size_t>& starts);
    void _copy(const char* line);
    void _tokenise();
    void _readOptions();
    // Where the secret values sit in the line: offset and length of each honoured one.
    const std::vector<std::pair<std::size_t, std::size_t>>& _getSecretRanges() const { return m_secretRanges; }

    std::unique_ptr<char[]> m_copy;
    std::size_t m_length = 0;
    char* m_tokens[C_MAX_TOKENS] = {};
    std::uint32_t m_tokenCount = 0;
    SLoginParameters m_login;
    bool m_client = true;
    bool m_localServer = false;
    bool m_noLauncher = false;
    Orvane::Engine::CString m_replayPath;
    std::string m_error;
    std::vector<std::pair<std::size_t, std::size_t>> m_secretRanges;
};
