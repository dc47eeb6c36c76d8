/*
 * Implements a TLS client behind SSPI calls, with OpenSSL as the engine. A credential holds the
 * SSL_CTX and the trust store path; each context holds one SSL joined to two memory BIOs, so the
 * caller does the sending and receiving and passes bytes through buffers. The calls go in order:
 * acquire a credential, repeat InitializeSecurityContextA with the peer's tokens until it returns
 * SEC_E_OK, query the stream sizes, then encrypt and decrypt a record per call. SEC_I_RENEGOTIATE
 * from either means the engine has records of its own, which another InitializeSecurityContextA
 * call hands out.
 */
#include "Platform/SSPI/Sspi.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace Orvane::Sspi
{
    namespace
    {
        // A handle carries its tag in dwUpper and the object's address in dwLower. The tags differ
        // so that a context handle passed as a credential is refused before its address is cast to
        // the wrong type.
        constexpr std::uintptr_t C_CREDENTIAL_TAG = 0x43524544;
        constexpr std::uintptr_t C_CONTEXT_TAG = 0x43545854;
        // Room for one token, as the TLS package announces it.
        constexpr ULONG C_MAX_TOKEN = 0x6000;
        // The most plaintext one TLS record can carry. EncryptMessage produces exactly one record,
        // so this is its limit too.
        constexpr ULONG C_MAX_MESSAGE = 16384;

        // TLS 1.2 suites with authenticated encryption only.
        const char* const C_TLS12_SUITES = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                                           "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                                           "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

        // Owns one reference to ctx, released by FreeCredentialsHandle. The trust store is kept as
        // a path because each new context loads it into a store of its own; it is empty when the
        // caller named none.
        struct SCredential
        {
            SSL_CTX* ctx = nullptr;
            std::string trustStore;
        };

        // The directions are the engine's: input holds bytes received from the peer, output holds
        // bytes to be sent to it. Both BIOs belong to ssl once SSL_set_bio has run and must not be
        // freed separately.
        struct SContext
        {
            SSL* ssl = nullptr;
            BIO* input = nullptr;
            BIO* output = nullptr;
            // Set when the handshake first completes and not cleared afterwards. Encryption,
            // decryption and the size query refuse to work before it.
            bool established = false;
        };

        // Package infos handed out point at these two arrays, so they must outlive every caller
        // and are not released with the info.
        char g_packageName[] = "Schannel";
        char g_packageComment[] = "TLS 1.2 and 1.3 on OpenSSL";

        bool isTlsPackage(const char* name)
        {
            return name != nullptr && (strcasecmp(name, "Schannel") == 0 || strcasecmp(name, UNISP_NAME_A) == 0);
        }

        // Gives null for a null handle, a foreign tag or a zero address. Freeing a credential
        // zeroes its handle, so using that handle again ends here as an invalid one.
        SCredential* credentialOf(const CredHandle* handle)
        {
            if (handle == nullptr || handle->dwUpper != C_CREDENTIAL_TAG || handle->dwLower == 0)
            {
                return nullptr;
            }
            return reinterpret_cast<SCredential*>(handle->dwLower);
        }

        SContext* contextOf(const CtxtHandle* handle)
        {
            if (handle == nullptr || handle->dwUpper != C_CONTEXT_TAG || handle->dwLower == 0)
            {
                return nullptr;
            }
            return reinterpret_cast<SContext*>(handle->dwLower);
        }

        // Returns the first buffer of the type, so a second one of the same type is not seen. A
        // missing description counts as having no buffers, which lets callers pass null.
        SecBuffer* findBuffer(SecBufferDesc* description, ULONG type)
        {
            if (description == nullptr || description->pBuffers == nullptr)
            {
                return nullptr;
            }
            for (ULONG i = 0; i < description->cBuffers; ++i)
            {
                if (description->pBuffers[i].BufferType == type)
                {
                    return &description->pBuffers[i];
                }
            }
            return nullptr;
        }

        // Adds the certificates at path to store, where path may be a single file or a folder. A
        // path that does not exist gives false.
        bool loadTrustStore(X509_STORE* store, const std::string& path)
        {
            struct stat info;
            if (stat(path.c_str(), &info) != 0)
            {
                return false;
            }
            if (!S_ISDIR(info.st_mode))
            {
                return X509_STORE_load_file(store, path.c_str()) == 1;
            }
            // A folder is looked up by subject hash (names "<hash>.0", as c_rehash makes them) and, so that a
            // certificate put there as it is counts too, every ".pem", ".crt" or ".cer" file in it is read.
            bool loaded = X509_STORE_load_path(store, path.c_str()) == 1;
            std::error_code error;
            // With the error code argument, a folder that cannot be opened gives an empty loop
            // instead of an exception.
            for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(path, error))
            {
                const std::string extension = entry.path().extension().string();
                if (entry.is_regular_file(error) &&
                    (strcasecmp(extension.c_str(), ".pem") == 0 || strcasecmp(extension.c_str(), ".crt") == 0 ||
                     strcasecmp(extension.c_str(), ".cer") == 0) &&
                    X509_STORE_load_file(store, entry.path().c_str()) == 1)
                {
                    loaded = true;
                }
            }
            return loaded;
        }

        // The status of a failed handshake, from the verification result or the TLS error.
        SECURITY_STATUS handshakeFailure(SSL* ssl)
        {
            // The verification result is looked at first because it is the more exact one: after a
            // rejected certificate the TLS error only says that verification failed. It stays
            // X509_V_OK when the handshake broke before a certificate was checked.
            long verify = SSL_get_verify_result(ssl);
            unsigned long error = ERR_peek_error();
            // OpenSSL's error queue belongs to the thread, and entries left in it would confuse a
            // later SSL_get_error, even for another context.
            ERR_clear_error();
            if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
            {
                return SEC_E_WRONG_PRINCIPAL;
            }
            if (verify == X509_V_ERR_CERT_HAS_EXPIRED)
            {
                return SEC_E_CERT_EXPIRED;
            }
            if (verify != X509_V_OK)
            {
                return SEC_E_UNTRUSTED_ROOT;
            }
            switch (ERR_GET_REASON(error))
            {
            // These reasons mean that the two sides found no common protocol version or cipher
            // suite; anything else is reported as a malformed message.
            case SSL_R_UNSUPPORTED_PROTOCOL:
            case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
            case SSL_R_WRONG_VERSION_NUMBER:
            case SSL_R_NO_PROTOCOLS_AVAILABLE:
            case SSL_R_NO_SHARED_CIPHER:
            case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
                return SEC_E_ALGORITHM_MISMATCH;
            default:
                return SEC_E_ILLEGAL_MESSAGE;
            }
        }

        // Moves what the TLS engine wrote into the caller's token buffer.
        SECURITY_STATUS takeOutput(SContext* context, SecBufferDesc* output)
        {
            // The token's cbBuffer is the room on entry and the number of bytes to send on return,
            // 0 when there is nothing. If the room is too small, nothing is read and the bytes
            // stay in the output BIO.
            SecBuffer* token = findBuffer(output, SECBUFFER_TOKEN);
            std::size_t pending = BIO_ctrl_pending(context->output);
            if (token == nullptr)
            {
                return pending == 0 ? SEC_E_OK : SEC_E_BUFFER_TOO_SMALL;
            }
            if (pending > token->cbBuffer || (pending > 0 && token->pvBuffer == nullptr))
            {
                return SEC_E_BUFFER_TOO_SMALL;
            }
            int read = pending > 0 ? BIO_read(context->output, token->pvBuffer, static_cast<int>(pending)) : 0;
            token->cbBuffer = static_cast<ULONG>(read > 0 ? read : 0);
            return SEC_E_OK;
        }

        // Whether records of the engine's own wait to be sent. A key update the peer asked for is only noted by
        // the read that saw the request (the next write would send it, ahead of the data, in a record the caller
        // has no room for); it is written out here instead, as one key update that asks for none back.
        bool engineRecordsPending(SContext* context)
        {
            if (SSL_get_key_update_type(context->ssl) != SSL_KEY_UPDATE_NONE &&
                (SSL_key_update(context->ssl, SSL_KEY_UPDATE_NOT_REQUESTED) != 1 || SSL_do_handshake(context->ssl) != 1))
            {
                // A failed key update is not reported from here; its errors are dropped, and only
                // the bytes waiting in the output BIO decide the answer.
                ERR_clear_error();
            }
            return BIO_ctrl_pending(context->output) > 0;
        }

        // SSL_free also releases both BIOs, which is why they are not mentioned here.
        void freeContext(SContext* context)
        {
            if (context->ssl != nullptr)
            {
                SSL_free(context->ssl);
            }
            delete context;
        }

        // Header and trailer bytes of one record of the negotiated suite.
        bool streamSizes(SSL* ssl, ULONG& header, ULONG& trailer)
        {
            // In TLS 1.3 the header is the bare 5-byte record header, and the trailer is the
            // 16-byte tag plus the one encrypted byte that gives the content type.
            if (SSL_version(ssl) == TLS1_3_VERSION)
            {
                header = 5;
                trailer = 17;
                return true;
            }
            const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
            int nid = cipher != nullptr ? SSL_CIPHER_get_cipher_nid(cipher) : NID_undef;
            // With GCM in TLS 1.2 an 8-byte explicit nonce follows the 5-byte record header,
            // making 13, and the tag is 16 bytes.
            if (nid == NID_aes_128_gcm || nid == NID_aes_256_gcm)
            {
                header = 13;
                trailer = 16;
                return true;
            }
            // ChaCha20-Poly1305 derives its nonce without sending any of it, so the header stays
            // at 5 bytes.
            if (nid == NID_chacha20_poly1305)
            {
                header = 5;
                trailer = 16;
                return true;
            }
            // For any other suite the sizes are left as the caller set them. The TLS 1.2 suites
            // offered in C_TLS12_SUITES are all covered above.
            return false;
        }
    } // namespace

    SECURITY_STATUS QuerySecurityPackageInfoA(const char* packageName, SecPkgInfoA** info)
    {
        if (info == nullptr)
        {
            return SEC_E_INTERNAL_ERROR;
        }
        *info = nullptr;
        if (!isTlsPackage(packageName))
        {
            return SEC_E_SECPKG_NOT_FOUND;
        }
        // The caller owns this structure and returns it through FreeContextBuffer. C_MAX_TOKEN
        // tells it how large a token buffer to provide.
        SecPkgInfoA* result = new SecPkgInfoA{0x107B3, 1, 14, C_MAX_TOKEN, g_packageName, g_packageComment};
        *info = result;
        return SEC_E_OK;
    }

    // Deletes the buffer as a SecPkgInfoA, so only what QuerySecurityPackageInfoA handed out may
    // come here. Null is accepted and does nothing.
    SECURITY_STATUS FreeContextBuffer(void* buffer)
    {
        delete static_cast<SecPkgInfoA*>(buffer);
        return SEC_E_OK;
    }

    // Makes client credentials only. The unnamed parameters are ignored, and no expiry time is
    // written. The handle is filled in as the last step, so a failed call leaves it as it was.
    SECURITY_STATUS AcquireCredentialsHandleA(const char*, const char* package, ULONG credentialUse, void*,
                                              void* authData, void*, void*, CredHandle* credential, std::int64_t*)
    {
        if (credential == nullptr)
        {
            return SEC_E_INTERNAL_ERROR;
        }
        if (!isTlsPackage(package))
        {
            return SEC_E_SECPKG_NOT_FOUND;
        }
        if (credentialUse != SECPKG_CRED_OUTBOUND)
        {
            return SEC_E_UNSUPPORTED_FUNCTION;
        }
        const SCHANNEL_CRED* data = static_cast<const SCHANNEL_CRED*>(authData);
        if (data != nullptr && data->dwVersion != SCHANNEL_CRED_VERSION)
        {
            return SEC_E_UNKNOWN_CREDENTIALS;
        }
        // No auth data, or a protocol mask of 0, means the default: both TLS 1.2 and TLS 1.3.
        ULONG protocols = data != nullptr && data->grbitEnabledProtocols != 0
                              ? data->grbitEnabledProtocols
                              : SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
        // TLS 1.0 and 1.1 are not offered: only TLS 1.2 and newer.
        bool tls12 = (protocols & SP_PROT_TLS1_2_CLIENT) != 0;
        bool tls13 = (protocols & SP_PROT_TLS1_3_CLIENT) != 0;
        // A mask that names only older protocols ends here rather than being raised to a newer
        // version.
        if (!tls12 && !tls13)
        {
            return SEC_E_ALGORITHM_MISMATCH;
        }
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (ctx == nullptr)
        {
            return SEC_E_INSUFFICIENT_MEMORY;
        }
        // The two flags become a range: both set gives 1.2 to 1.3, while one alone makes the
        // minimum and maximum equal.
        SSL_CTX_set_min_proto_version(ctx, tls12 ? TLS1_2_VERSION : TLS1_3_VERSION);
        SSL_CTX_set_max_proto_version(ctx, tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
        // This list rules TLS 1.2 only; the TLS 1.3 suites stay at OpenSSL's defaults.
        SSL_CTX_set_cipher_list(ctx, C_TLS12_SUITES);
        // In a client this makes the handshake itself fail when the server's certificate does not
        // verify, and handshakeFailure then turns the reason into a status.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SCredential* result = new SCredential();
        result->ctx = ctx;
        if (data != nullptr && data->trustStore != nullptr && data->trustStore[0] != '\0')
        {
            result->trustStore = data->trustStore;
            // The store is loaded once into a throwaway object so that an unusable path is
            // reported now and not at the first handshake.
            X509_STORE* probe = X509_STORE_new();
            bool loaded = loadTrustStore(probe, result->trustStore);
            X509_STORE_free(probe);
            ERR_clear_error();
            if (!loaded)
            {
                SSL_CTX_free(ctx);
                delete result;
                return SEC_E_UNKNOWN_CREDENTIALS;
            }
        }
        credential->dwLower = reinterpret_cast<std::uintptr_t>(result);
        credential->dwUpper = C_CREDENTIAL_TAG;
        return SEC_E_OK;
    }

    SECURITY_STATUS FreeCredentialsHandle(CredHandle* credential)
    {
        SCredential* item = credentialOf(credential);
        if (item == nullptr)
        {
            return SEC_E_INVALID_HANDLE;
        }
        // This drops only the credential's own reference. Each SSL made from ctx holds another, so
        // existing contexts keep their SSL_CTX.
        SSL_CTX_free(item->ctx);
        delete item;
        credential->dwLower = 0;
        credential->dwUpper = 0;
        return SEC_E_OK;
    }

    // Does three jobs. With no context it creates one and writes the first handshake message; with
    // an unfinished context it feeds in the peer's token and continues the handshake; with an
    // established one it only hands out records the engine has waiting. SEC_I_CONTINUE_NEEDED
    // means the output should be sent and the peer's answer passed to the next call.
    SECURITY_STATUS InitializeSecurityContextA(CredHandle* credential, CtxtHandle* context, const char* targetName,
                                               ULONG contextRequirements, ULONG, ULONG, SecBufferDesc* input, ULONG,
                                               CtxtHandle* newContext, SecBufferDesc* output, ULONG* contextAttributes,
                                               std::int64_t*)
    {
        SCredential* owner = credentialOf(credential);
        if (owner == nullptr)
        {
            return SEC_E_INVALID_HANDLE;
        }
        SContext* state = nullptr;
        if (context == nullptr)
        {
            std::string target = targetName != nullptr ? targetName : "";
            // The server is always checked against a name: without one nothing could be verified.
            if (target.empty())
            {
                return SEC_E_WRONG_PRINCIPAL;
            }
            state = new SContext();
            state->ssl = SSL_new(owner->ctx);
            state->input = BIO_new(BIO_s_mem());
            state->output = BIO_new(BIO_s_mem());
            // Hands both BIOs over to ssl. An empty memory BIO asks for a retry instead of
            // reporting the end of the stream, which is what makes a handshake short of data show
            // up as SSL_ERROR_WANT_READ.
            SSL_set_bio(state->ssl, state->input, state->output);
            SSL_set_connect_state(state->ssl);
            X509_STORE* store = X509_STORE_new();
            if (!owner->trustStore.empty())
            {
                loadTrustStore(store, owner->trustStore);
            }
            // The manual validation flag only leaves out the system's default certificates.
            // Verification stays on, so the credential's trust store alone then decides, and with
            // no trust store no certificate is accepted.
            if ((contextRequirements & ISC_REQ_MANUAL_CRED_VALIDATION) == 0)
            {
                X509_STORE_set_default_paths(store);
            }
            // The set1 call takes its own reference to the store, so the local one is released
            // right after.
            SSL_set1_verify_cert_store(state->ssl, store);
            X509_STORE_free(store);
            unsigned char address[16];
            // An address is matched against the IP entries of the certificate, and no server name
            // is sent, since that TLS extension carries host names only. The parsed bytes are not
            // used; the parse just tells an address from a name.
            if (inet_pton(AF_INET, target.c_str(), address) == 1 || inet_pton(AF_INET6, target.c_str(), address) == 1)
            {
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(state->ssl), target.c_str());
            }
            else
            {
                SSL_set_tlsext_host_name(state->ssl, target.c_str());
                SSL_set1_host(state->ssl, target.c_str());
            }
            // Loading certificates may leave errors in the queue, and handshakeFailure reads the
            // oldest one, so the queue must be empty before the handshake starts.
            ERR_clear_error();
            if (newContext == nullptr)
            {
                freeContext(state);
                return SEC_E_INTERNAL_ERROR;
            }
            newContext->dwLower = reinterpret_cast<std::uintptr_t>(state);
            newContext->dwUpper = C_CONTEXT_TAG;
        }
        else
        {
            state = contextOf(context);
            if (state == nullptr)
            {
                return SEC_E_INVALID_HANDLE;
            }
            // A separate output handle becomes a copy that refers to the same SContext, so only
            // one of the two may be deleted.
            if (newContext != nullptr && newContext != context)
            {
                *newContext = *context;
            }
            if (state->established)
            {
                // After the handshake only the engine's own records are asked for.
                if (contextAttributes != nullptr)
                {
                    *contextAttributes = ISC_REQ_CONFIDENTIALITY | (contextRequirements & ISC_REQ_MANUAL_CRED_VALIDATION);
                }
                return takeOutput(state, output);
            }
            SecBuffer* token = findBuffer(input, SECBUFFER_TOKEN);
            // A continuing call must bring bytes from the peer; an empty token is refused before
            // the engine is run.
            if (token == nullptr || token->cbBuffer == 0 || token->pvBuffer == nullptr)
            {
                return SEC_E_INVALID_TOKEN;
            }
            BIO_write(state->input, token->pvBuffer, static_cast<int>(token->cbBuffer));
        }
        if (contextAttributes != nullptr)
        {
            *contextAttributes = ISC_REQ_CONFIDENTIALITY | (contextRequirements & ISC_REQ_MANUAL_CRED_VALIDATION);
        }
        // On a new context this writes the client's hello to the output BIO and then wants to
        // read, so the first call normally ends in SEC_I_CONTINUE_NEEDED.
        int result = SSL_do_handshake(state->ssl);
        if (result == 1)
        {
            // Set before the output is taken: if the last handshake message does not fit the token
            // buffer, it stays in the BIO, and the next call fetches it through the established
            // branch above.
            state->established = true;
            SECURITY_STATUS status = takeOutput(state, output);
            return status;
        }
        int error = SSL_get_error(state->ssl, result);
        if (error == SSL_ERROR_WANT_READ)
        {
            // The engine needs more from the peer. Whatever it has written so far goes out with
            // this call, and a failure to hand that over takes precedence over the request to
            // continue.
            SECURITY_STATUS status = takeOutput(state, output);
            return status == SEC_E_OK ? SEC_I_CONTINUE_NEEDED : status;
        }
        // The context stays allocated after a failed handshake, even on the first call, where
        // newContext is already filled in; DeleteSecurityContext releases it.
        return handshakeFailure(state->ssl);
    }

    // There is no separate completion step for TLS here, so this only checks the handle.
    SECURITY_STATUS CompleteAuthToken(CtxtHandle* context, SecBufferDesc*)
    {
        return contextOf(context) != nullptr ? SEC_E_OK : SEC_E_INVALID_HANDLE;
    }

    SECURITY_STATUS QueryContextAttributesA(CtxtHandle* context, ULONG attribute, void* buffer)
    {
        SContext* state = contextOf(context);
        if (state == nullptr)
        {
            return SEC_E_INVALID_HANDLE;
        }
        if (attribute != SECPKG_ATTR_STREAM_SIZES || buffer == nullptr)
        {
            return SEC_E_UNSUPPORTED_FUNCTION;
        }
        SecPkgContext_StreamSizes sizes{};
        // The sizes depend on the negotiated version and suite, so they are not known until the
        // handshake is done.
        if (!state->established || !streamSizes(state->ssl, sizes.cbHeader, sizes.cbTrailer))
        {
            return SEC_E_INVALID_HANDLE;
        }
        sizes.cbMaximumMessage = C_MAX_MESSAGE;
        // Header, data and trailer, plus a fourth buffer in which DecryptMessage reports bytes
        // that follow the record.
        sizes.cBuffers = 4;
        // The supported suites need no block padding, so any message length will do.
        sizes.cbBlockSize = 1;
        std::memcpy(buffer, &sizes, sizeof(sizes));
        return SEC_E_OK;
    }

    SECURITY_STATUS EncryptMessage(CtxtHandle* context, ULONG, SecBufferDesc* message, ULONG)
    {
        SContext* state = contextOf(context);
        if (state == nullptr || !state->established)
        {
            return SEC_E_INVALID_HANDLE;
        }
        SecBuffer* header = findBuffer(message, SECBUFFER_STREAM_HEADER);
        SecBuffer* data = findBuffer(message, SECBUFFER_DATA);
        SecBuffer* trailer = findBuffer(message, SECBUFFER_STREAM_TRAILER);
        ULONG headerSize = 0;
        ULONG trailerSize = 0;
        streamSizes(state->ssl, headerSize, trailerSize);
        // The room is checked before SSL_write because a record, once written, has used up a
        // sequence number and cannot be taken back.
        if (header == nullptr || data == nullptr || trailer == nullptr || header->cbBuffer < headerSize ||
            trailer->cbBuffer < trailerSize)
        {
            return SEC_E_BUFFER_TOO_SMALL;
        }
        // One byte over the limit, 16385, would be split into two records, which a single header
        // and trailer cannot hold.
        if (data->cbBuffer == 0 || data->cbBuffer > C_MAX_MESSAGE)
        {
            return SEC_E_ENCRYPT_FAILURE;
        }
        // Records the engine wrote before (its answer to a key update) must reach the peer ahead of this one:
        // dropping them would leave the peer reading this record under the old key.
        if (engineRecordsPending(state))
        {
            // Nothing has been encrypted yet and the data buffer is unchanged, so the caller can
            // send the waiting records and then repeat the call.
            return SEC_I_RENEGOTIATE;
        }
        if (SSL_write(state->ssl, data->pvBuffer, static_cast<int>(data->cbBuffer)) != static_cast<int>(data->cbBuffer))
        {
            ERR_clear_error();
            return SEC_E_ENCRYPT_FAILURE;
        }
        std::size_t length = BIO_ctrl_pending(state->output);
        // Exactly one record must have come out: 100 bytes under TLS 1.3 give 5 + 100 + 17 = 122.
        // On any other length the output is thrown away so that it cannot mix with later records.
        if (length != headerSize + data->cbBuffer + trailerSize)
        {
            (void)BIO_reset(state->output);
            return SEC_E_INTERNAL_ERROR;
        }
        // The three reads cut one continuous record, so their order matters. The ciphertext is as
        // long as the plaintext and overwrites it in place.
        BIO_read(state->output, header->pvBuffer, static_cast<int>(headerSize));
        BIO_read(state->output, data->pvBuffer, static_cast<int>(data->cbBuffer));
        BIO_read(state->output, trailer->pvBuffer, static_cast<int>(trailerSize));
        header->cbBuffer = headerSize;
        trailer->cbBuffer = trailerSize;
        return SEC_E_OK;
    }

    // Decrypts in place the first record in the data buffer, then rewrites the buffer list to
    // describe the header, the plaintext, the trailer and whatever follows.
    SECURITY_STATUS DecryptMessage(CtxtHandle* context, SecBufferDesc* message, ULONG, ULONG* qualityOfProtection)
    {
        SContext* state = contextOf(context);
        if (state == nullptr || !state->established)
        {
            return SEC_E_INVALID_HANDLE;
        }
        if (qualityOfProtection != nullptr)
        {
            *qualityOfProtection = 0;
        }
        SecBuffer* data = findBuffer(message, SECBUFFER_DATA);
        if (data == nullptr || data->pvBuffer == nullptr || message->cBuffers < 3)
        {
            return SEC_E_INVALID_TOKEN;
        }
        ULONG headerSize = 0;
        ULONG trailerSize = 0;
        streamSizes(state->ssl, headerSize, trailerSize);
        // Too few bytes for even an empty record. Passing this check also means that the length
        // bytes at positions 3 and 4 are present.
        if (data->cbBuffer < headerSize + trailerSize)
        {
            return SEC_E_INCOMPLETE_MESSAGE;
        }
        // One record per call: its length is in its 5-byte header. What follows it is handed back as extra
        // data, and an incomplete record is left untouched for the caller to complete.
        unsigned char* start = static_cast<unsigned char*>(data->pvBuffer);
        const ULONG total = data->cbBuffer;
        // The length is big-endian and leaves out the header: bytes 0x01 and 0x0A give 266, so the
        // record takes 271 bytes.
        const ULONG recordSize = 5 + ((static_cast<ULONG>(start[3]) << 8) | start[4]);
        if (recordSize > total)
        {
            return SEC_E_INCOMPLETE_MESSAGE;
        }
        if (recordSize < headerSize + trailerSize)
        {
            return SEC_E_DECRYPT_FAILURE;
        }
        // Without a fourth buffer there is nowhere to say where the rest begins.
        if (recordSize < total && message->cBuffers < 4)
        {
            return SEC_E_INVALID_TOKEN;
        }
        // Only this record goes in, so the engine cannot consume bytes that are about to be
        // reported as extra data.
        BIO_write(state->input, start, static_cast<int>(recordSize));
        // Plaintext is shorter than its record, so a vector of the record's size lets one SSL_read
        // take all of it.
        std::vector<unsigned char> plain(recordSize);
        int read = SSL_read(state->ssl, plain.data(), static_cast<int>(plain.size()));
        ULONG plainSize = 0;
        if (read > 0)
        {
            plainSize = static_cast<ULONG>(read);
        }
        else
        {
            // This has to come before the queue is cleared, as SSL_get_error looks at the queue to
            // tell the cases apart.
            int error = SSL_get_error(state->ssl, read);
            ERR_clear_error();
            (void)BIO_reset(state->input);
            // A whole record that yields no data held a message for the engine itself (TLS 1.3 session
            // tickets, a key update): it is consumed and no data comes of it.
            if (error != SSL_ERROR_WANT_READ)
            {
                return SEC_E_DECRYPT_FAILURE;
            }
        }
        std::memcpy(start + headerSize, plain.data(), plainSize);
        // The first entries are overwritten whatever types they had, so the data buffer's position
        // does not matter. They are filled in before the pending check, so SEC_I_RENEGOTIATE still
        // comes with valid plaintext and extra data.
        SecBuffer* buffers = message->pBuffers;
        buffers[0] = SecBuffer{headerSize, SECBUFFER_STREAM_HEADER, start};
        buffers[1] = SecBuffer{plainSize, SECBUFFER_DATA, start + headerSize};
        // The trailer is whatever remains of the record: 122 - 5 - 100 = 17 in TLS 1.3, or more if
        // the peer padded it.
        buffers[2] = SecBuffer{recordSize - headerSize - plainSize, SECBUFFER_STREAM_TRAILER,
                               start + headerSize + plainSize};
        if (message->cBuffers > 3)
        {
            // With 300 bytes received and a record of 122, the extra buffer covers the 178 bytes
            // from offset 122, which the caller passes in again. An empty type says that nothing
            // is left.
            buffers[3] = recordSize < total ? SecBuffer{total - recordSize, SECBUFFER_EXTRA, start + recordSize}
                                            : SecBuffer{0, SECBUFFER_EMPTY, nullptr};
        }
        // The engine answered the record (a key update asking for one back): the caller sends the answer.
        return engineRecordsPending(state) ? SEC_I_RENEGOTIATE : SEC_E_OK;
    }

    // Releases the engine and zeroes the handle, so a second delete through it gives
    // SEC_E_INVALID_HANDLE. No closing alert is produced for the peer.
    SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context)
    {
        SContext* state = contextOf(context);
        if (state == nullptr)
        {
            return SEC_E_INVALID_HANDLE;
        }
        freeContext(state);
        context->dwLower = 0;
        context->dwUpper = 0;
        return SEC_E_OK;
    }
} // namespace Orvane::Sspi
