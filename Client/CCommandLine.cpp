/*
 * Turns a command line into start-up options and login data. It works on its own copy of the line
 * and cuts tokens in place by writing zero bytes, either at blanks and tabs or, for arguments from
 * main, where each one began. Both ways end in _readOptions, which also notes where the auth token
 * and server password lie. fromArguments uses those places to mask the same bytes in the caller's
 * argv.
 */
#include "Client/CCommandLine.h"

#include "Common/Protocol/GameMessages.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace Orvane::Engine;

namespace
{
    bool isSeparator(char c) { return c == ' ' || c == '\t'; }

    // Option names match without regard to ASCII case; other bytes compare as they stand.
    bool isOption(const char* token, const char* lowerName)
    {
        // Only the token is folded to lower case, so lowerName must be given in lower case.
        for (; *token != 0 && *lowerName != 0; ++token, ++lowerName)
        {
            char c = *token;
            if (c >= 'A' && c <= 'Z')
            {
                c = static_cast<char>(c - 'A' + 'a');
            }
            if (c != *lowerName)
            {
                return false;
            }
        }
        // Both must end together, which keeps "-serverpassword" from matching "-server".
        return *token == 0 && *lowerName == 0;
    }
}

CCommandLine::CCommandLine(const char* line)
{
    _copy(line);
    _tokenise();
    _readOptions();
}

CCommandLine::CCommandLine(const char* line, const std::vector<std::size_t>& starts)
{
    _copy(line);
    // Each argument is one token, blanks and all; past the cut limit the rest of the line is the last one.
    for (std::size_t k = 0; k < starts.size(); ++k)
    {
        if (m_tokenCount < C_MAX_CUT_TOKENS && k + 1 < starts.size())
        {
            // Overwrites the single blank that fromArguments put before the next argument; the
            // offsets in starts rely on that one byte.
            m_copy[starts[k + 1] - 1] = 0;
        }
        m_tokens[m_tokenCount++] = m_copy.get() + starts[k];
        if (m_tokenCount == C_MAX_TOKENS)
        {
            break;
        }
    }
    // No arguments leave one empty token, just as _tokenise does for an empty line.
    if (m_tokenCount == 0)
    {
        m_tokens[m_tokenCount++] = m_copy.get();
    }
    _readOptions();
}

void CCommandLine::_copy(const char* line)
{
    // A null line is handled as an empty one.
    m_length = line != nullptr ? std::strlen(line) : 0;
    m_copy = std::make_unique<char[]>(m_length + 1);
    if (m_length > 0)
    {
        std::memcpy(m_copy.get(), line, m_length);
    }
    m_copy[m_length] = 0;
}

void CCommandLine::_tokenise()
{
    char* start = m_copy.get();
    for (char* c = start; *c != 0 && m_tokenCount < C_MAX_CUT_TOKENS; ++c)
    {
        // Each separator ends a token, so two blanks in a row leave an empty token between them.
        if (isSeparator(*c))
        {
            *c = 0;
            m_tokens[m_tokenCount++] = start;
            start = c + 1;
        }
    }
    // Takes whatever is left, including uncut blanks once the limit has been reached.
    m_tokens[m_tokenCount++] = start;
}

void CCommandLine::_readOptions()
{
    // Cutting never moves a byte, so an offset in the copy is also the offset in the original
    // line.
    const auto remember = [this](const char* token) {
        m_secretRanges.emplace_back(static_cast<std::size_t>(token - m_copy.get()), std::strlen(token));
    };
    for (std::uint32_t i = 0; i < m_tokenCount; ++i)
    {
        const char* token = m_tokens[i];
        // How many tokens come after this one. An option short of values matches no branch and is
        // ignored: "-auth 7" at the end has one following and needs two.
        const std::uint32_t following = m_tokenCount - 1 - i;
        if (isOption(token, "-server"))
        {
            m_localServer = true;
        }
        else if (isOption(token, "-nolauncher"))
        {
            m_noLauncher = true;
        }
        else if (isOption(token, "-auth") && following >= 2)
        {
            m_login.m_authID = std::atoi(m_tokens[i + 1]);
            m_login.m_authToken = m_tokens[i + 2];
            remember(m_tokens[i + 2]);
            // Steps over the values so that they are not read as options themselves.
            i += 2;
        }
        else if (isOption(token, "-host") && following >= 1)
        {
            m_login.m_host = m_tokens[++i];
        }
        else if (isOption(token, "-port") && following >= 1)
        {
            m_login.m_port = std::atoi(m_tokens[++i]);
        }
        else if (isOption(token, "-serverpassword") && following >= 1)
        {
            m_login.m_serverPassword = m_tokens[++i];
            remember(m_tokens[i]);
        }
        else if (isOption(token, "-username") && following >= 1)
        {
            m_login.m_userName = m_tokens[++i];
            // Counted in bytes, so a character encoded in several bytes uses up more of the limit.
            const std::size_t length = std::strlen(m_tokens[i]);
            if (length > C_MAX_PLAYER_NAME)
            {
                m_error = "-username: a name may have at most " + std::to_string(C_MAX_PLAYER_NAME) +
                          " bytes; this one has " + std::to_string(length);
            }
        }
        else if (isOption(token, "-replay") && following >= 1)
        {
            m_replayPath = m_tokens[++i];
        }
        else if (isOption(token, "-dedicated"))
        {
            m_client = false;
        }
    }
}

std::unique_ptr<CCommandLine> CCommandLine::fromArguments(int argc, char** argv)
{
    std::string line;
    // Where each argument begins in the joined line.
    std::vector<std::size_t> starts;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
        {
            line += ' ';
        }
        // Taken after the blank is added: "-port 7000 -server" gives 0, 6 and 11.
        starts.push_back(line.size());
        line += argv[i];
    }
    // The arguments come already cut: a path with blanks stays one token.
    auto commandLine = std::unique_ptr<CCommandLine>(new CCommandLine(line.c_str(), starts));
    for (const auto& [offset, length] : commandLine->_getSecretRanges())
    {
        for (std::size_t at = offset; at < offset + length; ++at)
        {
            // The argument holding this byte of the line; the blanks between arguments are in none.
            std::size_t k = starts.size();
            // Finds the last argument starting at or before this byte; k is also its argv index,
            // as argv[0] is not in the line. For "-auth 7 abc" the starts are 0, 6 and 8, so byte
            // 9 is argv[3][1].
            while (k > 0 && starts[k - 1] > at)
            {
                --k;
            }
            if (k == 0)
            {
                continue;
            }
            char* argument = argv[k];
            const std::size_t within = at - starts[k - 1];
            // False for a joining blank, which a token can contain when it spans several arguments
            // past the cut limit.
            if (within < std::strlen(argument))
            {
                // Changes argv only; the parsed object reads from its own copy.
                argument[within] = '*';
            }
        }
    }
    return commandLine;
}
