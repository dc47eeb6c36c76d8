#include "CTestCertificates.h"

#include <cstdlib>
#include <fstream>

namespace Orvane::Testing
{
    namespace
    {
        bool run(const std::string& command)
        {
            return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
        }
    } // namespace

    CTestCertificates::CTestCertificates()
    {
        char path[] = "/tmp/orvane-tls-XXXXXX";
        if (mkdtemp(path) == nullptr)
        {
            return;
        }
        m_folder = path;
        const std::string f = m_folder + "/";
        const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes ";
        std::ofstream(f + "ext.cnf") << "subjectAltName=DNS:Orvane.Korvessa,IP:127.0.0.1\n"
                                     << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                     << "extendedKeyUsage=serverAuth\n";
        m_ready =
            run("openssl req -x509 " + key + "-keyout " + f + "ca.key -out " + f +
                "ca.pem -days 2 -subj /CN=Orvane-Test-CA") &&
            run("openssl req -x509 " + key + "-keyout " + f + "other-ca.key -out " + f +
                "other-ca.pem -days 2 -subj /CN=Orvane-Other-CA") &&
            run("openssl req " + key + "-keyout " + f + "server.key -out " + f +
                "server.csr -subj /CN=Orvane.Korvessa") &&
            run("openssl x509 -req -in " + f + "server.csr -CA " + f + "ca.pem -CAkey " + f +
                "ca.key -CAcreateserial -out " + f + "server.pem -days 2 -extfile " + f + "ext.cnf");
    }

    CTestCertificates::~CTestCertificates()
    {
        if (!m_folder.empty())
        {
            run("rm -rf '" + m_folder + "'");
        }
    }
} // namespace Orvane::Testing
