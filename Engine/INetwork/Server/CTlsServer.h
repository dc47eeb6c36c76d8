#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace Orvane::Engine
{
    // The server side of one TLS connection (OpenSSL), fed and drained through memory buffers: the
    // handshake tokens and records travel in the game's own messages.
    class CTlsServer
    {
    public:
        // minVersion and maxVersion are OpenSSL's version numbers (TLS1_2_VERSION ...); from TLS 1.2
        // on, only forward-secret AEAD suites are offered.
        CTlsServer(const std::string& certificateFile, const std::string& keyFile, int minVersion, int maxVersion);
        ~CTlsServer();
        CTlsServer(const CTlsServer&) = delete;
        CTlsServer& operator=(const CTlsServer&) = delete;

        // Whether the certificate and its key were loaded and belong together.
        bool isReady() const { return m_ready; }
        // Takes the client's bytes, returns the server's answer; false once the handshake failed.
        bool handshake(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output);
        bool isEstablished() const;
        // The plain text of the client's records.
        bool read(const std::vector<std::uint8_t>& records, std::vector<std::uint8_t>& plain);
        // One record of plain text to the client.
        std::vector<std::uint8_t> write(const std::vector<std::uint8_t>& plain);
        std::string protocol() const;

    private:
        SSL_CTX* m_context = nullptr;
        SSL* m_ssl = nullptr;
        BIO* m_input = nullptr;
        BIO* m_output = nullptr;
        bool m_ready = false;
        bool m_failed = false;
    };
} // namespace Orvane::Engine
