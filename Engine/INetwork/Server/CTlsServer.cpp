/*
 * Runs the server half of a TLS connection in memory: the client's bytes go into one OpenSSL
 * memory BIO, and what OpenSSL wants to send is collected from a second one for the caller to
 * deliver. The caller passes each client token to handshake until isEstablished, then uses read
 * and write. All of these share one SSL object and its BIO pair, so a record cut off in one call
 * is completed by the next.
 */
#include "INetwork/Server/CTlsServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace Orvane::Engine
{
    namespace
    {
        std::vector<std::uint8_t> drain(BIO* bio)
        {
            std::vector<std::uint8_t> bytes(BIO_ctrl_pending(bio));
            if (!bytes.empty())
            {
                BIO_read(bio, bytes.data(), static_cast<int>(bytes.size()));
            }
            return bytes;
        }
    } // namespace

    CTlsServer::CTlsServer(const std::string& certificateFile, const std::string& keyFile, int minVersion,
                           int maxVersion)
    {
        m_context = SSL_CTX_new(TLS_server_method());
        if (minVersion < TLS1_2_VERSION)
        {
            // Old protocols need the lowest security level in OpenSSL 3.
            SSL_CTX_set_security_level(m_context, 0);
            SSL_CTX_set_cipher_list(m_context, "DEFAULT:@SECLEVEL=0");
        }
        else if (maxVersion == TLS1_2_VERSION)
        {
            // One AES-GCM suite, so the record sizes are known.
            SSL_CTX_set_cipher_list(m_context, "ECDHE-ECDSA-AES128-GCM-SHA256");
        }
        else
        {
            SSL_CTX_set_cipher_list(m_context, "ECDHE+AESGCM:ECDHE+CHACHA20");
        }
        SSL_CTX_set_min_proto_version(m_context, minVersion);
        SSL_CTX_set_max_proto_version(m_context, maxVersion);
        // With no TLS 1.3 session tickets, no ticket records follow the handshake in the output.
        SSL_CTX_set_num_tickets(m_context, 0);
        m_ready = SSL_CTX_use_certificate_chain_file(m_context, certificateFile.c_str()) == 1 &&
                  SSL_CTX_use_PrivateKey_file(m_context, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                  SSL_CTX_check_private_key(m_context) == 1;
        // SSL_get_error also looks at the thread's error queue, so an entry left by a failed load
        // would make a later wait for input look like a failure.
        ERR_clear_error();
        m_ssl = SSL_new(m_context);
        m_input = BIO_new(BIO_s_mem());
        m_output = BIO_new(BIO_s_mem());
        // The SSL object takes ownership of both BIOs, so the destructor frees them through
        // SSL_free alone.
        SSL_set_bio(m_ssl, m_input, m_output);
        SSL_set_accept_state(m_ssl);
    }

    CTlsServer::~CTlsServer()
    {
        SSL_free(m_ssl);
        SSL_CTX_free(m_context);
    }

    bool CTlsServer::handshake(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output)
    {
        if (!input.empty())
        {
            BIO_write(m_input, input.data(), static_cast<int>(input.size()));
        }
        int result = SSL_do_handshake(m_ssl);
        // Wanting more input is the normal pause between client tokens; any other error is final,
        // and m_failed keeps later calls returning false.
        if (result != 1 && SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ)
        {
            m_failed = true;
        }
        ERR_clear_error();
        // Drained after a failure too, so that an alert OpenSSL has written can still reach the
        // client.
        output = drain(m_output);
        return !m_failed;
    }

    bool CTlsServer::isEstablished() const
    {
        return SSL_is_init_finished(m_ssl) == 1;
    }

    bool CTlsServer::read(const std::vector<std::uint8_t>& records, std::vector<std::uint8_t>& plain)
    {
        BIO_write(m_input, records.data(), static_cast<int>(records.size()));
        plain.clear();
        std::uint8_t buffer[4096];
        for (;;)
        {
            int count = SSL_read(m_ssl, buffer, sizeof(buffer));
            if (count <= 0)
            {
                // Running out of input is the expected end of the loop; an incomplete record stays
                // buffered. A close from the client or a bad record gives false, with the text
                // decrypted before it still in plain.
                bool ok = SSL_get_error(m_ssl, count) == SSL_ERROR_WANT_READ;
                ERR_clear_error();
                return ok;
            }
            plain.insert(plain.end(), buffer, buffer + count);
        }
    }

    std::vector<std::uint8_t> CTlsServer::write(const std::vector<std::uint8_t>& plain)
    {
        SSL_write(m_ssl, plain.data(), static_cast<int>(plain.size()));
        return drain(m_output);
    }

    std::string CTlsServer::protocol() const
    {
        return SSL_get_version(m_ssl);
    }
} // namespace Orvane::Engine
