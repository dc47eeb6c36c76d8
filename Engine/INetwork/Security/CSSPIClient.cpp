/*
 * Runs the client side of a TLS connection over the SSPI functions, working on byte arrays and
 * leaving the transport to the caller. beginHandshake produces the first token, and
 * continueHandshake takes each server answer and yields the next token until the context is
 * complete. finishHandshake then reads the header and trailer sizes that encrypt and decrypt
 * depend on. m_state is 0 after a failure, 1 while another server answer is needed and 2 once
 * established. Answers the engine produces during decrypt wait in m_pendingRecords until the next
 * encrypt sends them.
 */
#include "INetwork/Security/CSSPIClient.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "Platform/SSPI/Sspi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Orvane::Engine
{
    using namespace Orvane::Sspi;

    namespace
    {
        // One row of the status table. A null text marks the end of the table, not a zero code.
        struct SStatusText
        {
            // Unsigned, so that error codes such as 0x80090308 can be written as they are; the
            // lookup casts the signed status to match.
            std::uint32_t code;
            const char* text;
        };

        // Searched from the first row; the first row with the code wins.
        const SStatusText g_statusTexts[] = {
            {0x80090300, "Not enough memory is available to complete this request"},
            {0x80090301, "The handle specified is invalid"},
            {0x80090302, "The function requested is not supported"},
            {0x80090303, "The specified target is unknown or unreachable"},
            {0x80090304, "The Local Security Authority cannot be contacted"},
            {0x80090305, "The requested security package does not exist"},
            {0x80090306, "The caller is not the owner of the desired credentials"},
            {0x80090307, "The security package failed to initialize, and cannot be installed"},
            {0x80090308, "The token supplied to the function is invalid"},
            {0x80090309,
             "The security package is not able to marshall the logon buffer, so the logon attempt has failed"},
            {0x8009030A, "The per-message Quality of Protection is not supported by the security package"},
            {0x8009030B, "The security context does not allow impersonation of the client"},
            {0x8009030C, "The logon attempt failed"},
            {0x8009030D, "The credentials supplied to the package were not recognized"},
            {0x8009030E, "No credentials are available in the security package"},
            {0x8009030F, "The message or signature supplied for verification has been altered"},
            {0x80090310, "The message supplied for verification is out of sequence"},
            {0x80090311, "No authority could be contacted for authentication"},
            {0x00090312, "The function completed successfully, but must be called again to complete the context"},
            {0x00090313, "The function completed successfully, but CompleteToken must be called"},
            {0x00090314, "The function completed successfully, but both CompleteToken and this function must be called "
                         "to complete the context"},
            {0x00090315, "The logon was completed, but no network authority was available. The logon was made using "
                         "locally known information"},
            {0x80090316, "The requested security package does not exist"},
            {0x80090317, "The context has expired and can no longer be used"},
            {0x00090317, "The context has expired and can no longer be used"},
            {0x80090318, "The supplied message is incomplete. The signature was not verified"},
            {0x80090320, "The credentials supplied were not complete, and could not be verified. The context could not "
                         "be initialized"},
            {0x80090321, "The buffers supplied to a function was too small"},
            {0x00090320, "The credentials supplied were not complete, and could not be verified. Additional "
                         "information can be returned from the context"},
            {0x00090321, "The context data must be renegotiated with the peer"},
            {0x80090322, "The target principal name is incorrect"},
            {0x00090323, "There is no LSA mode context associated with this context"},
            {0x80090324, "The clocks on the client and server machines are skewed"},
            {0x80090325, "The certificate chain was issued by an authority that is not trusted"},
            {0x80090326, "The message received was unexpected or badly formatted"},
            {0x80090327, "An unknown error occurred while processing the certificate"},
            {0x80090328, "The received certificate has expired"},
            {0x80090329, "The specified data could not be encrypted"},
            {0x80090330, "The specified data could not be decrypted"},
            {0x80090331, "The client and server cannot communicate, because they do not possess a common algorithm"},
            {0x80090332, "The security context could not be established due to a failure in the requested quality of "
                         "service (e.g. mutual authentication or delegation)"},
            {0x80090333, "A security context was deleted before the context was completed. This is considered a logon "
                         "failure"},
            {0x80090334, "The client is trying to negotiate a context and the server requires user-to-user but didn't "
                         "send a TGT reply"},
            {0x80090335, "Unable to accomplish the requested task because the local machine does not have any IP "
                         "addresses"},
            {0x80090336, "The supplied credential handle does not match the credential associated with the security "
                         "context"},
            {0x80090337,
             "The crypto system or checksum function is invalid because a required function is unavailable"},
            {0x80090338, "The number of maximum ticket referrals has been exceeded"},
            {0x80090339, "The local machine must be a Kerberos KDC (domain controller) and it is not"},
            {0x8009033A, "The other end of the security negotiation requires strong crypto but it is not supported on "
                         "the local machine"},
            {0x8009033B, "The KDC reply contained more than one principal name"},
            {0x8009033C, "Expected to find PA data for a hint of what etype to use, but it was not found"},
            {0x8009033D, "The client certificate does not contain a valid UPN, or does not match the client name in "
                         "the logon request"},
            {0x8009033E, "Smartcard logon is required and was not used"},
            {0x8009033F, "A system shutdown is in progress"},
            {0x80090340, "An invalid request was sent to the KDC"},
            {0x80090341, "The KDC was unable to generate a referral for the service requested"},
            {0x80090342, "The encryption type requested is not supported by the KDC"},
            {0x80090343, "An unsupported preauthentication mechanism was presented to the Kerberos package"},
            {0x80090345, "The requested operation cannot be completed. The computer must be trusted for delegation and "
                         "the current user account must be configured to allow delegation"},
            {0x80090346, "Client's supplied SSPI channel bindings were incorrect"},
            {0x80090347, "The received certificate was mapped to multiple accounts"},
            {0x80090348, "SEC_E_NO_KERB_KEY"},
            {0x80090349, "The certificate is not valid for the requested usage"},
            {0x80090350, "The system cannot contact a domain controller to service the authentication request"},
            {0x80090351, "The smartcard certificate used for authentication has been revoked"},
            {0x80090352, "An untrusted certificate authority was detected while processing the smartcard certificate "
                         "used for authentication"},
            {0x80090353, "The revocation status of the smartcard certificate used for authentication could not be "
                         "determined"},
            {0x80090354, "The smartcard certificate used for authentication was not trusted"},
            {0x80090355, "The smartcard certificate used for authentication has expired"},
            {0x80090356, "The Kerberos subsystem encountered an error. A service for user protocol request was made "
                         "against a domain controller which does not support service for user"},
            {0x80090357, "An attempt was made by this server to make a Kerberos constrained delegation request for a "
                         "target outside of the server's realm"},
            {0x80090358, "The revocation status of the domain controller certificate used for smartcard authentication "
                         "could not be determined"},
            {0x80090359, "An untrusted certificate authority was detected while processing the domain controller "
                         "certificate used for authentication"},
            {0x8009035A, "The domain controller certificate used for smartcard logon has expired"},
            {0x8009035B, "The domain controller certificate used for smartcard logon has been revoked"},
            {0x0009035C, "A signature operation must be performed before the user can authenticate"},
            {0x8009035D, "One or more of the parameters passed to the function was invalid"},
            {0x8009035E, "Client policy does not allow credential delegation to target server"},
            {0x8009035F, "Client policy does not allow credential delegation to target server with NLTM only "
                         "authentication"},
            {0x00090360, "The recipient rejected the renegotiation request"},
            {0x80090361, "The required security context does not exist"},
            {0x80090362, "The PKU2U protocol encountered an error while attempting to utilize the associated "
                         "certificates"},
            {0x80090363, "The identity of the server computer could not be verified"},
            {0x00090364, "The returned buffer is only a fragment of the message. More fragments need to be returned"},
            {0x80090365, "Only https scheme is allowed"},
            {0x00090366, "The function completed successfully, but must be called again to complete the context. Early "
                         "start can be used"},
            {0x80090367, "No common application protocol exists between the client and the server. Application "
                         "protocol negotiation failed"},
            {0x00090368, "An asynchronous SSPI routine has been called and the work is pending completion"},
            {0x80090304, "SEC_E_INTERNAL_ERROR"},
            {0x80090302, "SEC_E_UNSUPPORTED_FUNCTION"},
            {0, nullptr},
        };

        // The result is passed to %s in the error messages, so an unknown code has to give an
        // empty string instead of a null pointer.
        const char* textOf(std::int32_t status)
        {
            const char* text = sspiStatusMessage(status);
            return text != nullptr ? text : "";
        }

        // Credentials and context are both stored as two plain integers and viewed as a handle
        // here. The assertion stops the build if the platform's handle has another size, since
        // SSPI would then write outside the array.
        CredHandle* credentialHandle(std::uintptr_t (&value)[2])
        {
            static_assert(sizeof(CredHandle) == sizeof(value));
            return reinterpret_cast<CredHandle*>(value);
        }
    } // namespace

    // Returns null for a code without a row. Status -2146893048 becomes 0x80090308 after the cast
    // and finds the invalid token text. Status 0 gives null, because the loop stops at the closing
    // row before comparing its code.
    const char* sspiStatusMessage(std::int32_t status)
    {
        for (const SStatusText* row = g_statusTexts; row->text != nullptr; ++row)
        {
            if (row->code == static_cast<std::uint32_t>(status))
            {
                return row->text;
            }
        }
        return nullptr;
    }

    // The closing row is not counted, while rows that repeat a code are.
    std::size_t sspiStatusRowCount()
    {
        return sizeof(g_statusTexts) / sizeof(g_statusTexts[0]) - 1;
    }

    CSSPIClient::CSSPIClient(std::uint32_t flags, const CString& trustStore) : m_flags(flags), m_trustStore(trustStore)
    {
    }

    // A handle counts as held when either of its two words is non-zero. The context goes first
    // because it was created from the credentials.
    CSSPIClient::~CSSPIClient()
    {
        if (m_context[0] != 0 || m_context[1] != 0)
        {
            DeleteSecurityContext(credentialHandle(m_context));
        }
        if (m_credentials[0] != 0 || m_credentials[1] != 0)
        {
            FreeCredentialsHandle(credentialHandle(m_credentials));
        }
    }

    // Keeps the message as the last error and logs it. Text beyond 1024 characters is cut off, and
    // vsnprintf still writes the terminator. Callers cast status codes to unsigned to match %x.
    void CSSPIClient::setError(const char* format, ...)
    {
        char text[1025];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof(text), format, arguments);
        va_end(arguments);
        m_lastError = text;
        logPrint("SSPI Client Error: %s\n", text);
    }

    // Computed from the flags on each use, so the first call, the later handshake calls and the
    // one made from decrypt all ask for the same context requirements.
    std::uint32_t CSSPIClient::_requirements() const
    {
        return ISC_REQ_CONFIDENTIALITY | ((m_flags & C_FLAG_NO_SYSTEM_STORE) != 0 ? ISC_REQ_MANUAL_CRED_VALIDATION : 0);
    }

    // Makes one InitializeSecurityContextA step. A null in starts a new context; a non-null in
    // continues the existing one, even if the array is empty. On success out is replaced by the
    // token to send, which may be empty. On failure out is left as it was and status holds the
    // error. True means just that the status is not negative, so the caller still has to sort the
    // informational codes.
    bool CSSPIClient::_runContext(const CArray<std::uint8_t>* in, CArray<std::uint8_t>& out, std::int32_t& status)
    {
        // On entry cbBuffer is the room available; after the call it is the number of bytes
        // written. The token buffer must therefore have been sized by beginHandshake.
        SecBuffer outBuffer{static_cast<ULONG>(m_tokenBuffer.getSize()), SECBUFFER_TOKEN, m_tokenBuffer.getData()};
        SecBufferDesc outDescription{SECBUFFER_VERSION, 1, &outBuffer};
        SecBuffer inBuffer{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc inDescription{SECBUFFER_VERSION, 1, &inBuffer};
        if (in != nullptr)
        {
            inBuffer.cbBuffer = static_cast<ULONG>(in->getSize());
            // SecBuffer has no const form, hence the cast on the input bytes.
            inBuffer.pvBuffer = const_cast<std::uint8_t*>(in->getData());
        }
        ULONG attributes = 0;
        CtxtHandle* context = credentialHandle(m_context);
        // The same storage serves as the existing context and as the place for the new one. The
        // first argument for it is null on the opening call, when there is no context to continue.
        status = InitializeSecurityContextA(
            credentialHandle(m_credentials), in != nullptr ? context : nullptr, m_target.getBuffer(), _requirements(),
            0, 0, in != nullptr ? &inDescription : nullptr, 0, context, &outDescription, &attributes, nullptr);
        // Error codes such as 0x80090308 have the top bit set and are negative as signed values;
        // 0x00090312, which asks for another call, is positive and passes.
        if (status < 0)
        {
            return false;
        }
        // A reported size above the buffer's would make the copy below read past its end.
        if (outBuffer.cbBuffer > m_tokenBuffer.getSize())
        {
            ORVANE_RAISE(CInvalidOperationException, "Invalid output buffer size\n");
        }
        out.setSize(0);
        for (ULONG i = 0; i < outBuffer.cbBuffer; ++i)
        {
            out.add(m_tokenBuffer[i]);
        }
        return true;
    }

    // Sets up credentials and produces the client's first token in out, which the caller sends to
    // the server. The package name is used to look up the token size; the credentials themselves
    // come from UNISP_NAME_A whatever package is given.
    bool CSSPIClient::beginHandshake(CArray<std::uint8_t>& out, const CString& package, const CString& target)
    {
        // Set first, so the early returns below leave the state at failed.
        m_state = 0;
        // Kept as a member because each later context step passes the target name again.
        m_target = target;
        SecPkgInfoA* info = nullptr;
        SECURITY_STATUS status = QuerySecurityPackageInfoA(package.getBuffer(), &info);
        if (status != SEC_E_OK)
        {
            setError("Cannot find security package: %s %x (%s)\n", package.getBuffer(), static_cast<unsigned>(status),
                     textOf(status));
            return false;
        }
        // The largest token the package can produce, so one buffer serves all handshake steps. It
        // has to be read before info is released in the next line.
        m_tokenBuffer.setSize(info->cbMaxToken);
        // The package information was allocated by SSPI and goes back through its own release
        // function.
        FreeContextBuffer(info);

        // Zeroed so that the fields not set below are passed as unset.
        SCHANNEL_CRED data{};
        data.dwVersion = SCHANNEL_CRED_VERSION;
        // TLS 1.2 and newer: the peer's older protocols are refused.
        data.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
        // A null pointer, not an empty string, tells the credentials call that no trust store was
        // named.
        data.trustStore = m_trustStore.isEmpty() ? nullptr : m_trustStore.getBuffer();
        status = AcquireCredentialsHandleA(nullptr, UNISP_NAME_A, SECPKG_CRED_OUTBOUND, nullptr, &data, nullptr,
                                           nullptr, credentialHandle(m_credentials), nullptr);
        if (status != SEC_E_OK)
        {
            setError("Cannot acquire credentials %x (%s)\n", static_cast<unsigned>(status), textOf(status));
            return false;
        }
        std::int32_t result = 0;
        // No input yet: this call creates the context and writes its handle to m_context.
        if (!_runContext(nullptr, out, result))
        {
            setError("Cannot initialize security context %x (%s)\n", static_cast<unsigned>(result), textOf(result));
            return false;
        }
        // Both codes ask for CompleteAuthToken before the token is used. They differ in what
        // follows: the second also needs an answer from the server.
        if (result == SEC_I_COMPLETE_NEEDED || result == SEC_I_COMPLETE_AND_CONTINUE)
        {
            SECURITY_STATUS completed = CompleteAuthToken(credentialHandle(m_context), nullptr);
            if (completed != SEC_E_OK)
            {
                setError("Cannot complete security context %x (%s)\n", static_cast<unsigned>(completed),
                         textOf(completed));
                return false;
            }
        }
        else if (result != SEC_I_CONTINUE_NEEDED && result != SEC_E_OK)
        {
            // Reached by codes that are not negative but that this handshake does not handle, for
            // example 0x00090320, where the credentials were incomplete. _runContext reports those
            // as success.
            m_state = 0;
            setError("Cannot continue security context handshake: %d\n", result);
            return false;
        }
        // State 1 means the server's answer must be passed to continueHandshake.
        m_state = result == SEC_I_CONTINUE_NEEDED || result == SEC_I_COMPLETE_AND_CONTINUE ? 1 : 2;
        return true;
    }

    // Feeds one server answer to the context and returns the next token in out. Each answer has to
    // be complete: the status for an incomplete message is negative and ends the handshake like
    // other errors. The caller should look at m_state after a true result, since it tells whether
    // another round is needed.
    bool CSSPIClient::continueHandshake(const CArray<std::uint8_t>& in, CArray<std::uint8_t>& out)
    {
        std::int32_t result = 0;
        if (!_runContext(&in, out, result))
        {
            setError("Cannot initialize security context: %x (%s)\n", static_cast<unsigned>(result), textOf(result));
            m_state = 0;
            return false;
        }
        // Completion comes before the state is decided, because a failure here ends the handshake
        // even if the context step itself succeeded.
        if (result == SEC_I_COMPLETE_NEEDED || result == SEC_I_COMPLETE_AND_CONTINUE)
        {
            SECURITY_STATUS completed = CompleteAuthToken(credentialHandle(m_context), nullptr);
            if (completed != SEC_E_OK)
            {
                setError("Cannot complete security context: %x (%s)\n", static_cast<unsigned>(completed),
                         textOf(completed));
                m_state = 0;
                return false;
            }
        }
        else if (result != SEC_I_CONTINUE_NEEDED && result != SEC_E_OK)
        {
            m_state = 0;
            setError("Cannot continue security context handshake: %x (%s)\n", static_cast<unsigned>(result),
                     textOf(result));
            return false;
        }
        if (result == SEC_I_CONTINUE_NEEDED || result == SEC_I_COMPLETE_AND_CONTINUE)
        {
            // The token in out has to reach the server before its next answer can arrive.
            m_state = 1;
            return true;
        }
        // No further answer is needed. out may still hold a last token, which has to be sent too.
        return finishHandshake();
    }

    // Reads the record layout of the established context. Encrypting and decrypting need these
    // sizes, so state 2 is set after the query has succeeded.
    bool CSSPIClient::finishHandshake()
    {
        SecPkgContext_StreamSizes sizes{};
        SECURITY_STATUS status = QueryContextAttributesA(credentialHandle(m_context), SECPKG_ATTR_STREAM_SIZES, &sizes);
        if (status != SEC_E_OK)
        {
            setError("Cannot query context attributes to finish handshake: %x (%s)\n", static_cast<unsigned>(status),
                     textOf(status));
            m_state = 0;
            return false;
        }
        // encrypt reserves this many bytes before and after the data, and decrypt uses their sum
        // as the least length it accepts.
        m_headerSize = sizes.cbHeader;
        m_trailerSize = sizes.cbTrailer;
        m_state = 2;
        return true;
    }

    // Builds one record from all of plain, behind any queued records. With 40 queued bytes, a
    // header of 13, 100 bytes of data and a trailer of 16, out gets 169 bytes: the record starts
    // at 40, its data at 53 and its trailer at 153. out must be a different array from plain, as
    // it is resized and zeroed before plain is copied.
    bool CSSPIClient::encrypt(const CArray<std::uint8_t>& plain, CArray<std::uint8_t>& out)
    {
        // Records the TLS engine answered the server with go out first, in the same send.
        const std::uint64_t ahead = m_pendingRecords.getSize();
        std::uint64_t size = ahead + m_headerSize + plain.getSize() + m_trailerSize;
        out.setSize(size);
        std::memset(out.getData(), 0, size);
        if (ahead > 0)
        {
            std::memcpy(out.getData(), m_pendingRecords.getData(), ahead);
        }
        std::uint8_t* record = out.getData() + ahead;
        // An empty array may have no storage, and memcpy must not be given a null pointer even for
        // zero bytes.
        if (!plain.isEmpty())
        {
            std::memcpy(record + m_headerSize, plain.getData(), plain.getSize());
        }
        // EncryptMessage works in place, so the three parts must lie next to each other in out in
        // this order. The empty fourth buffer is part of the layout Schannel expects for stream
        // messages.
        SecBuffer buffers[4] = {
            {m_headerSize, SECBUFFER_STREAM_HEADER, record},
            {static_cast<ULONG>(plain.getSize()), SECBUFFER_DATA, record + m_headerSize},
            {m_trailerSize, SECBUFFER_STREAM_TRAILER, record + m_headerSize + plain.getSize()},
            {0, SECBUFFER_EMPTY, nullptr},
        };
        SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
        SECURITY_STATUS status = EncryptMessage(credentialHandle(m_context), 0, &description, 0);
        if (status != SEC_E_OK)
        {
            setError("Cannot encrypt SSPI client message: %x (%s)\n", static_cast<unsigned>(status), textOf(status));
            m_state = 0;
            return false;
        }
        // Emptied after success; a failed call leaves the records queued.
        m_pendingRecords.setSize(0);
        return true;
    }

    // Decrypts the whole records in cipher and joins their data in out. A partial record counts as
    // an error and sets the state to 0, so the caller has to collect complete records first. The
    // length test adds in 64 bits, so the sum of the two sizes cannot wrap.
    bool CSSPIClient::decrypt(const CArray<std::uint8_t>& cipher, CArray<std::uint8_t>& out)
    {
        // A record shorter than its header and trailer holds nothing to decrypt.
        if (cipher.getSize() < static_cast<std::uint64_t>(m_headerSize) + m_trailerSize)
        {
            setError("Cannot decrypt SSPI client message: %x (%s)\n", static_cast<unsigned>(SEC_E_INCOMPLETE_MESSAGE),
                     textOf(SEC_E_INCOMPLETE_MESSAGE));
            m_state = 0;
            return false;
        }
        // Cleared before cipher is copied, so the two must be different arrays, or there would be
        // nothing left to decrypt. If a later record fails, out keeps the data of the earlier
        // ones.
        out.setSize(0);
        // DecryptMessage overwrites its input, and cipher is const.
        CArray<std::uint8_t> copy(cipher);
        // Record by record: records the TLS engine keeps for itself (session tickets after a TLS 1.3
        // handshake) give no data, and the data of the others is joined in order.
        std::uint8_t* next = copy.getData();
        std::uint64_t left = copy.getSize();
        while (left > 0)
        {
            // Rebuilt for each pass, because DecryptMessage changes the types, sizes and pointers
            // to describe what it found. On entry just the second buffer holds input.
            SecBuffer buffers[4] = {
                {0, SECBUFFER_EMPTY, nullptr},
                {static_cast<ULONG>(left), SECBUFFER_DATA, next},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
            };
            SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
            SECURITY_STATUS status = DecryptMessage(credentialHandle(m_context), &description, 0, nullptr);
            if (status == SEC_I_RENEGOTIATE)
            {
                // The engine answered a message of the server's (a TLS 1.3 key update): the answer is kept for
                // the next send.
                CArray<std::uint8_t> none;
                CArray<std::uint8_t> answer;
                std::int32_t result = 0;
                // The empty array is passed rather than null, since null would start a new
                // context. The call has to stand before the comparison, because it fills result.
                if (_runContext(&none, answer, result) && result == SEC_E_OK)
                {
                    for (std::uint64_t i = 0; i < answer.getSize(); ++i)
                    {
                        // Appended, since one call can meet several such messages before the next
                        // send.
                        m_pendingRecords.add(answer[i]);
                    }
                    // Lets the pass go on to the buffer scan below, so bytes that follow the
                    // handled message are still decrypted.
                    status = SEC_E_OK;
                }
                else
                {
                    // Here result is something other than SEC_E_OK, so the error branch below
                    // reports it.
                    status = result;
                }
            }
            // Informational codes end up here as well, among them 0x00090317, the expired context
            // that Schannel reports when the server closes the TLS session.
            if (status != SEC_E_OK)
            {
                setError("Cannot decrypt SSPI client message: %x (%s)\n", static_cast<unsigned>(status),
                         textOf(status));
                m_state = 0;
                return false;
            }
            // The loop ends unless the scan finds an extra buffer. For 300 bytes made of a 200
            // byte and a 100 byte record, the first pass reports 100 extra bytes, next moves to
            // offset 200, and the second pass finds none.
            left = 0;
            for (const SecBuffer& buffer : buffers)
            {
                // Found by type and not by position, since the engine decides which slot describes
                // the data.
                if (buffer.BufferType == SECBUFFER_DATA)
                {
                    const auto* bytes = static_cast<const std::uint8_t*>(buffer.pvBuffer);
                    for (ULONG i = 0; i < buffer.cbBuffer; ++i)
                    {
                        out.add(bytes[i]);
                    }
                }
                else if (buffer.BufferType == SECBUFFER_EXTRA)
                {
                    // This points into copy, which therefore must not be resized while the loop
                    // runs.
                    next = static_cast<std::uint8_t*>(buffer.pvBuffer);
                    left = buffer.cbBuffer;
                }
            }
        }
        // out can be empty here, when the records held nothing for the application; that does not
        // mean the connection has ended.
        return true;
    }
} // namespace Orvane::Engine
