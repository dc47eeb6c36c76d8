/*
 * Builds a set of TLS test files with OpenSSL: the constructor makes a folder, then three keys,
 * then two CA certificates and a server certificate, and last writes six PEM files. A failure at
 * any stage ends the work with m_ready still false, so callers have to ask isReady() before using
 * the paths. newCertificate makes both self-signed and issued certificates, and the unique_ptr
 * aliases free the OpenSSL objects on each exit. The destructor removes the folder, including one
 * that was only partly filled.
 */
#include "CTestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace Orvane::Testing
{
    namespace
    {
        using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
        using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

        Key newKey()
        {
            // A failed generation gives an empty pointer, which the constructor tests before it
            // uses the keys.
            return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
        }

        bool addExtension(X509* certificate, X509* issuer, int nid, const char* value)
        {
            X509V3_CTX context;
            // The context lets the value text refer to the certificates: "hash" is worked out from
            // the subject's public key and "keyid" is taken from the issuer's key identifier. The
            // public key must therefore be set before this runs.
            X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            // X509_add_ext stores a copy, so the extension made here is freed whether or not it
            // was added; the free call accepts null.
            const bool added = extension != nullptr && X509_add_ext(certificate, extension, -1) == 1;
            X509_EXTENSION_free(extension);
            return added;
        }

        // A certificate of two days for the common name, signed by the issuer's key (its own when it has no
        // issuer): a CA's with the extensions the openssl tool gives a self-signed request, a server's with
        // the ones listed.
        Certificate newCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                                   const char* const (*extensions)[2], std::size_t extensionCount)
        {
            Certificate certificate(X509_new(), &X509_free);
            unsigned char serial[16];
            if (!certificate || RAND_bytes(serial, sizeof(serial)) != 1)
            {
                return Certificate(nullptr, &X509_free);
            }
            // Clearing the top bit keeps the serial within 16 octets: a first byte of 0xF3 becomes
            // 0x73, and the encoded integer needs no extra zero octet to stay positive.
            serial[0] &= 0x7F;
            BIGNUM* number = BN_bin2bn(serial, sizeof(serial), nullptr);
            const bool serialSet = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
            BN_free(number);
            X509_NAME* name = X509_get_subject_name(certificate.get());
            // With no issuer the certificate acts as its own, so its issuer name and key
            // identifier come from itself.
            X509* signer = issuer != nullptr ? issuer : certificate.get();
            // The order matters for a self-signed certificate: its common name must be in place
            // before the subject name is copied as the issuer name. Version 2 is the encoding of
            // X.509 v3, the version that allows extensions. The lifetime is 172800 seconds from
            // now.
            bool ok = serialSet && X509_set_version(certificate.get(), 2) == 1 &&
                      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr &&
                      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 2L * 24 * 60 * 60) != nullptr &&
                      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                 reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1 &&
                      X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer)) == 1 &&
                      X509_set_pubkey(certificate.get(), key) == 1;
            // Extensions go in by list order. A self-signed CA needs its subject key identifier
            // first, because the authority key identifier that follows reads it from the same
            // certificate.
            for (std::size_t i = 0; ok && i < extensionCount; ++i)
            {
                ok = addExtension(certificate.get(), signer, OBJ_txt2nid(extensions[i][0]), extensions[i][1]);
            }
            // Signing comes last because the signature covers every field and extension. X509_sign
            // returns the signature's length, so only 0 means failure.
            if (!ok || X509_sign(certificate.get(), issuerKey, EVP_sha256()) == 0)
            {
                return Certificate(nullptr, &X509_free);
            }
            return certificate;
        }

        // Writes the certificate when one is given and otherwise the key, without a passphrase.
        bool writePem(const std::string& path, X509* certificate, EVP_PKEY* key)
        {
            std::FILE* file = std::fopen(path.c_str(), "w");
            if (file == nullptr)
            {
                return false;
            }
            const bool written = certificate != nullptr
                                     ? PEM_write_X509(file, certificate) == 1
                                     : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
            // fclose stands first so that the file is closed even after a failed write, and so
            // that an error in flushing buffered data also counts as failure.
            return std::fclose(file) == 0 && written;
        }
    } // namespace

    // Made in the process with the library rather than by four runs of the openssl tool, which cost a
    // quarter of a processor second and five processes per set.
    CTestCertificates::CTestCertificates()
    {
        char path[] = "/tmp/orvane-tls-XXXXXX";
        // mkdtemp replaces the X characters in this array, so it must be writable. If it fails,
        // m_folder stays empty and the destructor has nothing to remove.
        if (mkdtemp(path) == nullptr)
        {
            return;
        }
        // Stored before any other step can fail, so that the destructor cleans up after the early
        // return below too.
        m_folder = path;
        const std::string f = m_folder + "/";
        const char* const authority[][2] = {{"subjectKeyIdentifier", "hash"},
                                            {"authorityKeyIdentifier", "keyid:always,issuer"},
                                            {"basicConstraints", "critical,CA:true"}};
        const char* const server[][2] = {{"subjectAltName", "DNS:Orvane.Korvessa,IP:127.0.0.1"},
                                         {"basicConstraints", "CA:FALSE"},
                                         {"keyUsage", "digitalSignature"},
                                         {"extendedKeyUsage", "serverAuth"},
                                         {"subjectKeyIdentifier", "hash"},
                                         {"authorityKeyIdentifier", "keyid,issuer"}};
        const Key caKey = newKey();
        const Key otherKey = newKey();
        const Key serverKey = newKey();
        if (!caKey || !otherKey || !serverKey)
        {
            return;
        }
        // The last argument must match the number of rows in the extension list: 3 for a CA, 6 for
        // the server.
        const Certificate ca = newCertificate("Orvane-Test-CA", caKey.get(), nullptr, caKey.get(), authority, 3);
        const Certificate other =
            newCertificate("Orvane-Other-CA", otherKey.get(), nullptr, otherKey.get(), authority, 3);
        // Without this test a null CA would be read as "no issuer", and the server certificate
        // would name itself as its issuer.
        const Certificate signedServer =
            ca ? newCertificate("Orvane.Korvessa", serverKey.get(), ca.get(), caKey.get(), server, 6)
               : Certificate(nullptr, &X509_free);
        m_ready = ca && other && signedServer && writePem(f + "ca.key", nullptr, caKey.get()) &&
                  writePem(f + "ca.pem", ca.get(), nullptr) && writePem(f + "other-ca.key", nullptr, otherKey.get()) &&
                  writePem(f + "other-ca.pem", other.get(), nullptr) &&
                  writePem(f + "server.key", nullptr, serverKey.get()) &&
                  writePem(f + "server.pem", signedServer.get(), nullptr);
    }

    CTestCertificates::~CTestCertificates()
    {
        if (!m_folder.empty())
        {
            std::error_code ignored;
            // The error_code overload reports a failed removal without throwing from the
            // destructor.
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
} // namespace Orvane::Testing
