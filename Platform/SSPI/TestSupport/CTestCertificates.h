#pragma once

#include <string>

namespace Orvane::Testing
{
    // Certificates made for one test, in a temporary folder: a test CA, a server certificate it signed
    // for "Orvane.Korvessa" and 127.0.0.1, and a second CA that signed nothing the server shows (P-256
    // keys, valid for two days).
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
} // namespace Orvane::Testing
