#include "CTlsTestServer.h"
#include "IKernel/Tests/LogCapture.h"
#include "INetwork/Security/CSSPIClient.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CTestCertificates;
using Orvane::Testing::CTlsTestServer;

namespace
{
    using TBytes = std::vector<std::uint8_t>;

    CArray<std::uint8_t> toArray(const TBytes& bytes)
    {
        CArray<std::uint8_t> array;
        for (std::uint8_t byte : bytes)
        {
            array.add(byte);
        }
        return array;
    }

    TBytes toBytes(const CArray<std::uint8_t>& array)
    {
        return TBytes(array.getData(), array.getData() + array.getSize());
    }

    class SecurityTest : public testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(m_certificates.isReady()) << "openssl could not make the certificates"; }

        // Runs the handshake between the client and the server; the client's result.
        bool handshake(CSSPIClient& client, CTlsTestServer& server, const char* target = "game.test")
        {
            CArray<std::uint8_t> out;
            if (!client.beginHandshake(out, "Schannel", target))
            {
                return false;
            }
            EXPECT_EQ(client.getState(), 1u);
            for (int round = 0; round < 6 && client.getState() == 1; ++round)
            {
                TBytes reply;
                server.handshake(toBytes(out), reply);
                if (reply.empty())
                {
                    return false;
                }
                if (!client.continueHandshake(toArray(reply), out))
                {
                    return false;
                }
            }
            if (!out.isEmpty())
            {
                TBytes last;
                server.handshake(toBytes(out), last);
            }
            return client.getState() == 2;
        }

        CLogCapture m_log;
        CTestCertificates m_certificates;
    };
} // namespace

TEST_F(SecurityTest, StatusTable)
{
    EXPECT_EQ(sspiStatusRowCount(), 90u);
    EXPECT_STREQ(sspiStatusMessage(static_cast<std::int32_t>(0x80090316)),
                 "The requested security package does not exist");
    EXPECT_STREQ(sspiStatusMessage(static_cast<std::int32_t>(0x80090348)), "SEC_E_NO_KERB_KEY");
    EXPECT_STREQ(sspiStatusMessage(static_cast<std::int32_t>(0x80090304)),
                 "The Local Security Authority cannot be contacted")
        << "the first row of a code wins";
    EXPECT_EQ(sspiStatusMessage(0), nullptr);
    EXPECT_EQ(sspiStatusMessage(0x12345), nullptr);
}

TEST_F(SecurityTest, UnknownPackageIsRefused)
{
    CSSPIClient client;
    CArray<std::uint8_t> out;
    EXPECT_FALSE(client.beginHandshake(out, "Kerberos", "game.test"));
    EXPECT_STREQ(client.getLastError().getBuffer(),
                 "Cannot find security package: Kerberos 80090305 (The requested security package does not exist)\n");
    EXPECT_NE(m_log.read().find("SSPI Client Error: Cannot find security package: Kerberos"), std::string::npos);
    EXPECT_EQ(client.getState(), 0u);
}

TEST_F(SecurityTest, RecordsHaveExactHeaderAndTrailer)
{
    struct SCase
    {
        int version;
        std::size_t header;
        std::size_t trailer;
    } cases[] = {{TLS1_3_VERSION, 5, 17}, {TLS1_2_VERSION, 13, 16}};
    for (const SCase& item : cases)
    {
        CSSPIClient client(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, m_certificates.caFile().c_str());
        CTlsTestServer server(m_certificates, item.version, item.version);
        ASSERT_TRUE(handshake(client, server)) << client.getLastError().getBuffer();
        EXPECT_TRUE(server.isEstablished());
        EXPECT_EQ(client.getHeaderSize(), item.header);
        EXPECT_EQ(client.getTrailerSize(), item.trailer);

        CArray<std::uint8_t> record;
        ASSERT_TRUE(client.encrypt(toArray({'l', 'o', 'g', 'i', 'n'}), record));
        EXPECT_EQ(record.getSize(), item.header + 5 + item.trailer) << server.protocol();
        TBytes plain;
        ASSERT_TRUE(server.read(toBytes(record), plain));
        EXPECT_EQ(plain, (TBytes{'l', 'o', 'g', 'i', 'n'}));

        // The other way, and a record too short to hold anything.
        CArray<std::uint8_t> back;
        ASSERT_TRUE(client.decrypt(toArray(server.write({1, 2, 3})), back));
        EXPECT_EQ(toBytes(back), (TBytes{1, 2, 3}));
        EXPECT_FALSE(client.decrypt(toArray(TBytes(item.header + item.trailer - 1, 0)), back));
        EXPECT_EQ(
            std::string(client.getLastError().getBuffer()).rfind("Cannot decrypt SSPI client message: 80090318", 0),
            0u);
        EXPECT_EQ(client.getState(), 0u);
    }
}

TEST_F(SecurityTest, ServerMustBeTrustedAndNamed)
{
    struct SCase
    {
        std::string store;
        const char* target;
        int minVersion;
        const char* error;
    } cases[] = {
        {m_certificates.otherCaFile(), "game.test", TLS1_2_VERSION,
         "Cannot initialize security context: 80090325 (The certificate chain was issued by an authority that is "
         "not trusted)\n"},
        {m_certificates.caFile(), "other.test", TLS1_2_VERSION,
         "Cannot initialize security context: 80090322 (The target principal name is incorrect)\n"},
        {m_certificates.caFile(), "10.9.8.7", TLS1_2_VERSION,
         "Cannot initialize security context: 80090322 (The target principal name is incorrect)\n"},
        {m_certificates.caFile(), "game.test", TLS1_VERSION,
         "Cannot initialize security context: 80090331 (The client and server cannot communicate, because they do "
         "not possess a common algorithm)\n"},
    };
    for (const SCase& item : cases)
    {
        CSSPIClient client(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, item.store.c_str());
        CTlsTestServer server(m_certificates, item.minVersion,
                              item.minVersion == TLS1_VERSION ? TLS1_VERSION : TLS1_3_VERSION);
        EXPECT_FALSE(handshake(client, server, item.target)) << item.target;
        EXPECT_STREQ(client.getLastError().getBuffer(), item.error) << item.target;
        EXPECT_EQ(client.getState(), 0u);
    }
    // The address the certificate names is a valid target.
    CSSPIClient byAddress(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, m_certificates.caFile().c_str());
    CTlsTestServer server(m_certificates, TLS1_2_VERSION, TLS1_3_VERSION);
    EXPECT_TRUE(handshake(byAddress, server, "127.0.0.1")) << byAddress.getLastError().getBuffer();
}
