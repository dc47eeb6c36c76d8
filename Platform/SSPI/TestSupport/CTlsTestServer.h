#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct bio_st BIO;

namespace Orvane::Testing
{
    // Certificates made for one test with the openssl tool, in a temporary folder: a test CA, a
    // server certificate it signed for "game.test" and 127.0.0.1, and a second CA that signed nothing
    // the server shows.
    class CTestCertificates
    {
    public:
        CTestCertificates();
        ~CTestCertificates();
        CTestCertificates(const CTestCertificates&) = delete;
        CTestCertificates& operator=(const CTestCertificates&) = delete;

        bool isReady() const { return m_ready; }
        std::string caFile() const { return m_folder + "/ca.pem"; }
        std::string otherCaFile() const { return m_folder + "/other-ca.pem"; }
        std::string serverCertificate() const { return m_folder + "/server.pem"; }
        std::string serverKey() const { return m_folder + "/server.key"; }
        const std::string& folder() const { return m_folder; }

    private:
        std::string m_folder;
        bool m_ready = false;
    };

    // The server side of TLS in the test process (OpenSSL), fed and drained through memory buffers.
    class CTlsTestServer
    {
    public:
        // minVersion and maxVersion are OpenSSL's version numbers (TLS1_2_VERSION ...).
        CTlsTestServer(const CTestCertificates& certificates, int minVersion, int maxVersion);
        ~CTlsTestServer();
        CTlsTestServer(const CTlsTestServer&) = delete;
        CTlsTestServer& operator=(const CTlsTestServer&) = delete;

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
        bool m_failed = false;
    };
} // namespace Orvane::Testing
