/*
 * Checks package lookup, the refusal of unusable credentials, and the life of one valid credential
 * handle, all without a server. The two refused acquisitions come first; the handle from the third
 * serves the context call and is then freed twice.
 */
#include "Platform/SSPI/Sspi.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane::Sspi;

namespace
{
    SCHANNEL_CRED credentialData(const char* store, ULONG protocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)
    {
        // Value initialisation leaves the strength limits and flags at zero.
        SCHANNEL_CRED data{};
        data.dwVersion = SCHANNEL_CRED_VERSION;
        data.grbitEnabledProtocols = protocols;
        data.trustStore = store;
        return data;
    }
} // namespace

TEST(SspiTest, PackagesAndCredentials)
{
    SecPkgInfoA* info = nullptr;
    EXPECT_EQ(QuerySecurityPackageInfoA("Negotiate", &info), SEC_E_SECPKG_NOT_FOUND);
    // The lower-case spelling expects the package name to match regardless of case.
    ASSERT_EQ(QuerySecurityPackageInfoA("schannel", &info), SEC_E_OK);
    // A token buffer has to hold more than one full TLS record of 16384 plain bytes.
    EXPECT_GT(info->cbMaxToken, 16384u);
    FreeContextBuffer(info);

    CredHandle credential{};
    SCHANNEL_CRED oldOnly = credentialData(nullptr, SP_PROT_TLS1_CLIENT);
    EXPECT_EQ(AcquireCredentialsHandleA(nullptr, UNISP_NAME_A, SECPKG_CRED_OUTBOUND, nullptr, &oldOnly, nullptr,
                                        nullptr, &credential, nullptr),
              SEC_E_ALGORITHM_MISMATCH)
        << "TLS 1.0 alone is not offered";
    // A trust store that cannot be loaded must be reported here, before any handshake starts.
    SCHANNEL_CRED missing = credentialData("/nonexistent/ca.pem");
    EXPECT_EQ(AcquireCredentialsHandleA(nullptr, UNISP_NAME_A, SECPKG_CRED_OUTBOUND, nullptr, &missing, nullptr,
                                        nullptr, &credential, nullptr),
              SEC_E_UNKNOWN_CREDENTIALS);
    SCHANNEL_CRED system = credentialData(nullptr);
    ASSERT_EQ(AcquireCredentialsHandleA(nullptr, UNISP_NAME_A, SECPKG_CRED_OUTBOUND, nullptr, &system, nullptr, nullptr,
                                        &credential, nullptr),
              SEC_E_OK);
    CtxtHandle context{};
    std::vector<unsigned char> token(0x6000);
    SecBuffer out{static_cast<ULONG>(token.size()), SECBUFFER_TOKEN, token.data()};
    SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &out};
    // The null context makes this a first call, so the empty name must be refused before a
    // ClientHello is produced.
    EXPECT_EQ(InitializeSecurityContextA(&credential, nullptr, "", ISC_REQ_CONFIDENTIALITY, 0, 0, nullptr, 0, &context,
                                         &outDescription, nullptr, nullptr),
              SEC_E_WRONG_PRINCIPAL)
        << "a server without a name cannot be checked";
    EXPECT_EQ(FreeCredentialsHandle(&credential), SEC_E_OK);
    // The first call must leave the handle marked as freed for the second to be recognised.
    EXPECT_EQ(FreeCredentialsHandle(&credential), SEC_E_INVALID_HANDLE);
}
