#include "Server/CServerScenario.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>

using namespace Orvane::Engine;

namespace
{
    // The server library carries its own copy of the kernel, whose aliases the host (the client, or
    // korvessa-server) never set: it names the game's user folder as the game's settings do.
    void ensureUserAlias()
    {
        if (!CFileUtils::isInitialised())
        {
            CFileUtils::initialise();
        }
        if (CFileUtils::getAlias("User").isEmpty())
        {
            CFileUtils::setAlias("User", "$Documents/Orvane Studios/Korvessa");
        }
    }

    std::string resolveAliases(const std::string& path)
    {
        if (path.empty() || path[0] != '$')
        {
            return path;
        }
        ensureUserAlias();
        std::string resolved = CFileUtils::expandAliases(CString(path.c_str())).getBuffer();
        std::replace(resolved.begin(), resolved.end(), '\\', '/');
        return resolved;
    }

    const char* attributeOr(const tinyxml2::XMLElement* element, const char* name, const char* fallback)
    {
        const char* value = element != nullptr ? element->Attribute(name) : nullptr;
        return value != nullptr ? value : fallback;
    }
} // namespace

std::string sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* const Hex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
    {
        hex += Hex[digest[i] >> 4];
        hex += Hex[digest[i] & 15];
    }
    return hex;
}

SServerScenario SServerScenario::load(const std::string& name, const std::string& folder)
{
    const bool isPath = name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0;
    if (!isPath && name.find_first_of("/\\.") != std::string::npos)
    {
        ORVANE_RAISE(CInvalidArgumentException, "A scenario name holds no path\n");
    }
    const std::string path = isPath ? name : folder + "/" + name + ".xml";
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
    {
        ORVANE_RAISE(CNotFoundException, (std::string("Cannot read scenario '") + path + "'\n").c_str());
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (root == nullptr || std::string(root->Name()) != "Scenario")
    {
        ORVANE_RAISE(CInvalidDataException, "A scenario file's root is \"Scenario\"\n");
    }
    SServerScenario scenario;
    scenario.name = attributeOr(root, "Name", name.c_str());
    const tinyxml2::XMLElement* server = root->FirstChildElement("Server");
    const unsigned port = server != nullptr ? server->UnsignedAttribute("Port", 7778) : 7778;
    if (port == 0 || port > 65535)
    {
        ORVANE_RAISE(CInvalidDataException, "Scenario port out of range\n");
    }
    scenario.port = static_cast<std::uint16_t>(port);
    scenario.certificateFile = resolveAliases(attributeOr(server, "Certificate", "$User/Certificates/server.pem"));
    scenario.keyFile = resolveAliases(attributeOr(server, "Key", "$User/Certificates/server.key"));
    const std::string password = attributeOr(server, "Password", "");
    scenario.passwordTag = password.empty() ? 0 : CNameTag::computeHash(CString(password.c_str()));
    const std::string reply = attributeOr(server, "HandshakeReply", "Normal");
    if (reply != "Normal" && reply != "Empty")
    {
        ORVANE_RAISE(CInvalidDataException, "Scenario handshake reply is \"Normal\" or \"Empty\"\n");
    }
    scenario.emptyHandshakeReply = reply == "Empty";
    const tinyxml2::XMLElement* accounts = root->FirstChildElement("Accounts");
    for (const tinyxml2::XMLElement* account = accounts != nullptr ? accounts->FirstChildElement("Account") : nullptr;
         account != nullptr; account = account->NextSiblingElement("Account"))
    {
        SServerAccount entry;
        entry.authId = account->IntAttribute("AuthId", -1);
        entry.tokenSha256 = attributeOr(account, "TokenSha256", "");
        std::transform(entry.tokenSha256.begin(), entry.tokenSha256.end(), entry.tokenSha256.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.tokenSha256.empty())
        {
            entry.tokenSha256 = sha256Hex("");
        }
        scenario.accounts.push_back(entry);
    }
    return scenario;
}

bool SServerScenario::checkAccount(std::int32_t authId, const std::string& token) const
{
    const std::string hash = sha256Hex(token);
    bool found = false;
    for (const SServerAccount& account : accounts)
    {
        const bool same = account.tokenSha256.size() == hash.size() &&
                          CRYPTO_memcmp(account.tokenSha256.data(), hash.data(), hash.size()) == 0;
        found = found || (account.authId == authId && same);
    }
    return found;
}
