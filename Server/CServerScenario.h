#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a scenario file tells the stand-in server: where it listens, its certificate, the server
// password and the accounts that may log in. Accounts keep only the SHA-256 of their token.
struct SServerAccount
{
    std::int32_t authId = -1;
    // Lower-case hex SHA-256 of the token; the empty token's hash for an account without one.
    std::string tokenSha256;
};

struct SServerScenario
{
    std::string name;
    std::uint16_t port = 7778;
    std::string certificateFile;
    std::string keyFile;
    // 0 without a server password, otherwise the name tag of the password.
    std::uint32_t passwordTag = 0;
    // The server answers the client's first handshake token with an empty one ("HandshakeReply" "Empty"),
    // as a broken server would.
    bool emptyHandshakeReply = false;
    std::vector<SServerAccount> accounts;

    // Reads "<folder>/<name>.xml", or the file itself when name is a path to an ".xml" file; aliases
    // such as "$User" in the certificate paths are resolved. Throws CNotFoundException or
    // CInvalidDataException with the reason.
    static SServerScenario load(const std::string& name, const std::string& folder);
    // Whether the account exists and the token is its token (compared in constant time).
    bool checkAccount(std::int32_t authId, const std::string& token) const;
};

// Lower-case hex SHA-256 of the text.
std::string sha256Hex(const std::string& text);
