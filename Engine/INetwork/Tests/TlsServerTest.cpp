/*
 * Checks that a TLS server object accepts only a certificate with its matching key, then runs a
 * whole handshake against a client driven through the SSPI calls. No socket is involved: each
 * side's output is a byte vector that the test passes to the other. Once the server is
 * established, one record goes from client to server, and one altered record comes back to show
 * that it is rejected. The certificate files come from a set shared by the process, so each test
 * first checks that the set is ready.
 */
#include "INetwork/Server/CTlsServer.h"
#include "Platform/SSPI/Sspi.h"
#include "SharedTestCertificates.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <string>
#include <vector>

using namespace Orvane::Sspi;
using Orvane::Engine::CTlsServer;
using Orvane::Engine::Testing::sharedTestCertificates;
using Orvane::Testing::CTestCertificates;

TEST(TlsServer, RefusesAMissingCertificateOrAKeyOfAnotherCertificate)
{
    const CTestCertificates& certificates = sharedTestCertificates();
    ASSERT_TRUE(certificates.isReady());
    EXPECT_TRUE(CTlsServer(certificates.serverCertificate(), certificates.serverKey(), TLS1_2_VERSION, TLS1_3_VERSION)
                    .isReady());
    EXPECT_FALSE(CTlsServer(certificates.folder() + "/missing.pem", certificates.serverKey(), TLS1_2_VERSION,
                            TLS1_3_VERSION)
                     .isReady());
    // Both files exist here, but the key belongs to the certificate authority and not to the
    // server certificate, so the pair must be refused.
    EXPECT_FALSE(CTlsServer(certificates.serverCertificate(), certificates.folder() + "/ca.key", TLS1_2_VERSION,
                            TLS1_3_VERSION)
                     .isReady());
}

TEST(TlsServer, HandshakeThenOneRecordEachWayWithTheRawInterface)
{
    const CTestCertificates& certificates = sharedTestCertificates();
    ASSERT_TRUE(certificates.isReady());
    // Both version limits are TLS 1.3, so the client, which offers 1.2 as well, has to settle on
    // 1.3. The trailer size checked further down depends on that.
    CTlsServer server(certificates.serverCertificate(), certificates.serverKey(), TLS1_3_VERSION, TLS1_3_VERSION);
    ASSERT_TRUE(server.isReady());
    CredHandle credential{};
    std::string store = certificates.folder() + "/ca.pem";
    SCHANNEL_CRED data{};
    data.dwVersion = SCHANNEL_CRED_VERSION;
    data.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
    // Only a pointer is stored, so the path is kept in a named string that outlives the calls.
    data.trustStore = store.c_str();
    ASSERT_EQ(AcquireCredentialsHandleA(nullptr, UNISP_NAME_A, SECPKG_CRED_OUTBOUND, nullptr, &data, nullptr, nullptr,
                                        &credential, nullptr),
              SEC_E_OK);
    CtxtHandle context{};
    std::vector<unsigned char> token(0x6000);
    SecBuffer out{static_cast<ULONG>(token.size()), SECBUFFER_TOKEN, token.data()};
    SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
    const ULONG requirements = ISC_REQ_CONFIDENTIALITY | ISC_REQ_MANUAL_CRED_VALIDATION;
    SECURITY_STATUS status = InitializeSecurityContextA(&credential, nullptr, "Orvane.Korvessa", requirements, 0, 0, nullptr,
                                                        0, &context, &outDescription, nullptr, nullptr);
    ASSERT_EQ(status, SEC_I_CONTINUE_NEEDED);
    std::vector<std::uint8_t> reply;
    // Only the first cbBuffer bytes of the token are the client's message; the rest of the vector
    // is unused space.
    ASSERT_TRUE(server.handshake(std::vector<std::uint8_t>(token.begin(), token.begin() + out.cbBuffer), reply));
    // The server's flight in two pieces: the first asks for more with nothing to send.
    std::size_t half = reply.size() / 2;
    for (int piece = 0; piece < 2; ++piece)
    {
        // The second call passes only the second half, so the context itself must have kept the
        // first.
        std::vector<std::uint8_t> part(reply.begin() + (piece == 0 ? 0 : half),
                                       piece == 0 ? reply.begin() + half : reply.end());
        SecBuffer in{static_cast<ULONG>(part.size()), SECBUFFER_TOKEN, part.data()};
        SecBufferDesc inDescription{SECBUFFER_VERSION, 1, &in};
        // cbBuffer is both the room offered and the length written. The first piece leaves it at
        // 0, so without this reset the second call would have no room for the client's Finished.
        out.cbBuffer = static_cast<ULONG>(token.size());
        status = InitializeSecurityContextA(&credential, &context, "Orvane.Korvessa", requirements, 0, 0, &inDescription, 0,
                                            &context, &outDescription, nullptr, nullptr);
        if (piece == 0)
        {
            EXPECT_EQ(status, SEC_I_CONTINUE_NEEDED);
            EXPECT_EQ(out.cbBuffer, 0u);
        }
    }
    ASSERT_EQ(status, SEC_E_OK);
    ASSERT_GT(out.cbBuffer, 0u) << "the client's Finished";
    std::vector<std::uint8_t> none;
    server.handshake(std::vector<std::uint8_t>(token.begin(), token.begin() + out.cbBuffer), none);
    EXPECT_TRUE(server.isEstablished());

    SecPkgContext_StreamSizes sizes{};
    ASSERT_EQ(QueryContextAttributesA(&context, SECPKG_ATTR_STREAM_SIZES, &sizes), SEC_E_OK);
    EXPECT_EQ(sizes.cbHeader, 5u);
    // In TLS 1.3 the trailer is the inner content type byte and a 16-byte authentication tag.
    EXPECT_EQ(sizes.cbTrailer, 17u);

    // Header, text and trailer lie side by side in one vector, 25 bytes, with the text at 5 to 7
    // and the trailer from 8. Encryption works in place, so afterwards the vector is one complete
    // record that the server can read.
    std::vector<std::uint8_t> record(5 + 3 + 17);
    record[5] = 'a';
    record[6] = 'b';
    record[7] = 'c';
    SecBuffer buffers[4] = {{5, SECBUFFER_STREAM_HEADER, record.data()},
                            {3, SECBUFFER_DATA, record.data() + 5},
                            {17, SECBUFFER_STREAM_TRAILER, record.data() + 8},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
    ASSERT_EQ(EncryptMessage(&context, 0, &message, 0), SEC_E_OK);
    std::vector<std::uint8_t> plain;
    ASSERT_TRUE(server.read(record, plain));
    EXPECT_EQ(plain, (std::vector<std::uint8_t>{'a', 'b', 'c'}));

    std::vector<std::uint8_t> incoming = server.write({'x', 'y'});
    // Flips one bit in the last byte, which belongs to the authentication tag, so decryption must
    // fail and not return changed text.
    incoming[incoming.size() - 1] ^= 1;
    SecBuffer altered[4] = {{static_cast<ULONG>(incoming.size()), SECBUFFER_DATA, incoming.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc alteredMessage{SECBUFFER_VERSION, 4, altered};
    EXPECT_EQ(DecryptMessage(&context, &alteredMessage, 0, nullptr), SEC_E_DECRYPT_FAILURE);
    // The context was made from the credential, so it is released first.
    EXPECT_EQ(DeleteSecurityContext(&context), SEC_E_OK);
    EXPECT_EQ(FreeCredentialsHandle(&credential), SEC_E_OK);
}
