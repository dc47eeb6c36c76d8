#pragma once

// The security service the engine's TLS client was written against (packages, credentials, a
// context fed token in / token out, stream sizes, one-record encryption), in the shape that client
// expects, run on OpenSSL 3. Only the TLS package exists ("Schannel", also under its unified
// provider name); it speaks TLS 1.2 and 1.3 with AEAD suites only, so a record's header and trailer
// sizes are exact, and it always verifies the server: the certificate must chain to the trust store
// named in the credentials (a PEM file or a folder of hashed certificates), plus the system's store
// unless manual validation is asked for, and must match the target name.

#include <cstdint>

namespace Orvane::Sspi
{
    using SECURITY_STATUS = std::int32_t;
    using ULONG = std::uint32_t;

    struct SecHandle
    {
        std::uintptr_t dwLower;
        std::uintptr_t dwUpper;
    };
    using CredHandle = SecHandle;
    using CtxtHandle = SecHandle;

    struct SecBuffer
    {
        ULONG cbBuffer;
        ULONG BufferType;
        void* pvBuffer;
    };

    struct SecBufferDesc
    {
        ULONG ulVersion;
        ULONG cBuffers;
        SecBuffer* pBuffers;
    };

    struct SecPkgInfoA
    {
        ULONG fCapabilities;
        std::uint16_t wVersion;
        std::uint16_t wRPCID;
        ULONG cbMaxToken;
        char* Name;
        char* Comment;
    };

    struct SecPkgContext_StreamSizes
    {
        ULONG cbHeader;
        ULONG cbTrailer;
        ULONG cbMaximumMessage;
        ULONG cBuffers;
        ULONG cbBlockSize;
    };

    // Credential data of the TLS package. trustStore is this layer's own field: the PEM file or
    // folder the server's certificate must chain to (may be null: only the system's store).
    struct SCHANNEL_CRED
    {
        ULONG dwVersion;
        ULONG grbitEnabledProtocols;
        ULONG dwMinimumCipherStrength;
        ULONG dwMaximumCipherStrength;
        ULONG dwFlags;
        const char* trustStore;
    };

    constexpr ULONG SCHANNEL_CRED_VERSION = 4;
    constexpr ULONG SP_PROT_TLS1_CLIENT = 0x80;
    constexpr ULONG SP_PROT_TLS1_1_CLIENT = 0x200;
    constexpr ULONG SP_PROT_TLS1_2_CLIENT = 0x800;
    constexpr ULONG SP_PROT_TLS1_3_CLIENT = 0x2000;

    constexpr const char* UNISP_NAME_A = "Microsoft Unified Security Protocol Provider";
    constexpr ULONG SECPKG_CRED_OUTBOUND = 2;
    constexpr ULONG SECURITY_NATIVE_DREP = 0x10;
    constexpr ULONG SECBUFFER_VERSION = 0;
    constexpr ULONG SECPKG_ATTR_STREAM_SIZES = 4;

    constexpr ULONG SECBUFFER_EMPTY = 0;
    constexpr ULONG SECBUFFER_DATA = 1;
    constexpr ULONG SECBUFFER_TOKEN = 2;
    constexpr ULONG SECBUFFER_EXTRA = 5;
    constexpr ULONG SECBUFFER_STREAM_TRAILER = 6;
    constexpr ULONG SECBUFFER_STREAM_HEADER = 7;

    constexpr ULONG ISC_REQ_CONFIDENTIALITY = 0x10;
    constexpr ULONG ISC_REQ_MANUAL_CRED_VALIDATION = 0x80000;

    constexpr SECURITY_STATUS SEC_E_OK = 0;
    constexpr SECURITY_STATUS SEC_I_CONTINUE_NEEDED = 0x00090312;
    constexpr SECURITY_STATUS SEC_I_COMPLETE_NEEDED = 0x00090313;
    constexpr SECURITY_STATUS SEC_I_COMPLETE_AND_CONTINUE = 0x00090314;
    constexpr SECURITY_STATUS SEC_I_RENEGOTIATE = 0x00090321;
    constexpr SECURITY_STATUS SEC_E_INSUFFICIENT_MEMORY = static_cast<SECURITY_STATUS>(0x80090300);
    constexpr SECURITY_STATUS SEC_E_INVALID_HANDLE = static_cast<SECURITY_STATUS>(0x80090301);
    constexpr SECURITY_STATUS SEC_E_UNSUPPORTED_FUNCTION = static_cast<SECURITY_STATUS>(0x80090302);
    constexpr SECURITY_STATUS SEC_E_INTERNAL_ERROR = static_cast<SECURITY_STATUS>(0x80090304);
    constexpr SECURITY_STATUS SEC_E_SECPKG_NOT_FOUND = static_cast<SECURITY_STATUS>(0x80090305);
    constexpr SECURITY_STATUS SEC_E_INVALID_TOKEN = static_cast<SECURITY_STATUS>(0x80090308);
    constexpr SECURITY_STATUS SEC_E_UNKNOWN_CREDENTIALS = static_cast<SECURITY_STATUS>(0x8009030D);
    constexpr SECURITY_STATUS SEC_E_NO_CREDENTIALS = static_cast<SECURITY_STATUS>(0x8009030E);
    constexpr SECURITY_STATUS SEC_E_MESSAGE_ALTERED = static_cast<SECURITY_STATUS>(0x8009030F);
    constexpr SECURITY_STATUS SEC_E_INCOMPLETE_MESSAGE = static_cast<SECURITY_STATUS>(0x80090318);
    constexpr SECURITY_STATUS SEC_E_BUFFER_TOO_SMALL = static_cast<SECURITY_STATUS>(0x80090321);
    constexpr SECURITY_STATUS SEC_E_WRONG_PRINCIPAL = static_cast<SECURITY_STATUS>(0x80090322);
    constexpr SECURITY_STATUS SEC_E_UNTRUSTED_ROOT = static_cast<SECURITY_STATUS>(0x80090325);
    constexpr SECURITY_STATUS SEC_E_ILLEGAL_MESSAGE = static_cast<SECURITY_STATUS>(0x80090326);
    constexpr SECURITY_STATUS SEC_E_CERT_EXPIRED = static_cast<SECURITY_STATUS>(0x80090328);
    constexpr SECURITY_STATUS SEC_E_ENCRYPT_FAILURE = static_cast<SECURITY_STATUS>(0x80090329);
    constexpr SECURITY_STATUS SEC_E_DECRYPT_FAILURE = static_cast<SECURITY_STATUS>(0x80090330);
    constexpr SECURITY_STATUS SEC_E_ALGORITHM_MISMATCH = static_cast<SECURITY_STATUS>(0x80090331);

    SECURITY_STATUS QuerySecurityPackageInfoA(const char* packageName, SecPkgInfoA** info);
    SECURITY_STATUS FreeContextBuffer(void* buffer);
    // Outbound credentials of the TLS package; authData is an SCHANNEL_CRED (null: TLS 1.2 and 1.3,
    // the system's store only).
    SECURITY_STATUS AcquireCredentialsHandleA(const char* principal, const char* package, ULONG credentialUse,
                                              void* logonId, void* authData, void* getKeyFunction, void* getKeyArgument,
                                              CredHandle* credential, std::int64_t* expiry);
    SECURITY_STATUS FreeCredentialsHandle(CredHandle* credential);
    // First call (no context): the ClientHello as the output token. Later calls: the server's token
    // in, the next token out; SEC_E_OK once the handshake is done (the output may then hold the
    // client's last flight). A token that does not finish a server flight asks for more with
    // SEC_I_CONTINUE_NEEDED and an empty output. On an established context (after DecryptMessage answered
    // SEC_I_RENEGOTIATE) the input is not needed: the output token takes the records the TLS engine has to
    // send, such as its answer to a TLS 1.3 key update.
    SECURITY_STATUS InitializeSecurityContextA(CredHandle* credential, CtxtHandle* context, const char* targetName,
                                               ULONG contextRequirements, ULONG reserved1, ULONG dataRepresentation,
                                               SecBufferDesc* input, ULONG reserved2, CtxtHandle* newContext,
                                               SecBufferDesc* output, ULONG* contextAttributes, std::int64_t* expiry);
    SECURITY_STATUS CompleteAuthToken(CtxtHandle* context, SecBufferDesc* token);
    SECURITY_STATUS QueryContextAttributesA(CtxtHandle* context, ULONG attribute, void* buffer);
    // One TLS record from the data buffer into header, data (encrypted in place) and trailer buffers. While
    // records of the engine's own wait to be sent (see DecryptMessage) it encrypts nothing and answers
    // SEC_I_RENEGOTIATE: they must go first, and are never dropped.
    SECURITY_STATUS EncryptMessage(CtxtHandle* context, ULONG qualityOfProtection, SecBufferDesc* message,
                                   ULONG sequenceNumber);
    // The first TLS record of the data buffer, decrypted in place: the buffers become the header, the
    // plain data (after the header) and the trailer, and a fourth one the bytes after the record
    // (SECBUFFER_EXTRA). A record for the engine itself (a TLS 1.3 session ticket) is consumed and gives
    // empty data. A record not yet whole gives SEC_E_INCOMPLETE_MESSAGE and is left as it was. A record the
    // engine answers (a TLS 1.3 key update asking for one back) gives SEC_I_RENEGOTIATE with the buffers
    // filled as for SEC_E_OK: the answer is then taken with InitializeSecurityContextA and sent before the
    // next record.
    SECURITY_STATUS DecryptMessage(CtxtHandle* context, SecBufferDesc* message, ULONG sequenceNumber,
                                   ULONG* qualityOfProtection);
    SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context);
} // namespace Orvane::Sspi
