/*
 * Exercises the TLS client CSSPIClient against CTlsServer, which takes and returns bytes in
 * memory, and against real openssl processes reached over loopback sockets. In both cases
 * beginHandshake yields the first bytes, continueHandshake turns replies into the next ones, and
 * encrypt and decrypt follow once the state is 2. State 1 means the handshake is running; a
 * refused handshake or message leaves the state at 0 and the reason in getLastError. Over sockets,
 * received application data is cut into whole records before decrypt gets it.
 */
#include "CTestCertificates.h"
#include "INetwork/Server/CTlsServer.h"
#include "SharedTestCertificates.h"
#include "IKernel/Tests/LogCapture.h"
#include "INetwork/Security/CSSPIClient.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;
using Orvane::Testing::CTestCertificates;
using Orvane::Engine::CTlsServer;

namespace
{
    using TBytes = std::vector<std::uint8_t>;

    CArray<std::uint8_t> toArray(const TBytes& bytes)
    {
        CArray<std::uint8_t> array;
        for (std::uint8_t byte : bytes)
        {
            array.add(byte);
        }
        return array;
    }

    TBytes toBytes(const CArray<std::uint8_t>& array)
    {
        return TBytes(array.getData(), array.getData() + array.getSize());
    }

    // A real "openssl s_server" on loopback, with its default TLS 1.3 session tickets, answering each
    // line with the line reversed. It serves one connection and is ended by "timeout" in any case.
    class COpensslServer
    {
    public:
        // Port 0 lets the system pick a free port, so the real one is read from the server's
        // ACCEPT line: the number after the last colon. The port stays 0 if the command cannot
        // start or its output ends first, which the test checks before connecting.
        explicit COpensslServer(const CTestCertificates& certificates)
        {
            const std::string command = "timeout 30 openssl s_server -rev -naccept 1 -num_tickets 2 "
                                        "-accept 127.0.0.1:0 -cert " +
                                        certificates.serverCertificate() + " -key " + certificates.serverKey() +
                                        " 2>&1 </dev/null";
            m_pipe = popen(command.c_str(), "r");
            char line[256];
            while (m_pipe != nullptr && m_port == 0 && std::fgets(line, sizeof(line), m_pipe) != nullptr)
            {
                const std::string text(line);
                const std::size_t colon = text.rfind(':');
                if (text.rfind("ACCEPT", 0) == 0 && colon != std::string::npos)
                {
                    m_port = std::atoi(text.c_str() + colon + 1);
                }
            }
        }
        ~COpensslServer()
        {
            if (m_pipe != nullptr)
            {
                // pclose waits for the server to exit, which happens after its one connection or
                // at the 30 second limit; a client socket left open can hold it up until then.
                pclose(m_pipe);
            }
        }
        int port() const { return m_port; }

    private:
        std::FILE* m_pipe = nullptr;
        int m_port = 0;
    };

    // The bytes that arrive within the time, or none.
    TBytes receive(int socket, int milliseconds)
    {
        // No data in time, an error and a connection closed by the peer all give an empty result.
        // The bytes are whatever one recv returns, so a record may come in pieces or several
        // together.
        pollfd poller{socket, POLLIN, 0};
        if (poll(&poller, 1, milliseconds) <= 0)
        {
            return {};
        }
        std::uint8_t buffer[16384];
        const ssize_t got = recv(socket, buffer, sizeof(buffer), 0);
        return got > 0 ? TBytes(buffer, buffer + got) : TBytes();
    }

    bool sendAll(int socket, const CArray<std::uint8_t>& bytes)
    {
        for (std::uint64_t sent = 0; sent < bytes.getSize();)
        {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error return, where SIGPIPE would by default end the
            // whole test program. An empty array sends nothing and counts as success, which a
            // handshake round without output needs.
            const ssize_t done = send(socket, bytes.getData() + sent, bytes.getSize() - sent, MSG_NOSIGNAL);
            if (done <= 0)
            {
                return false;
            }
            sent += static_cast<std::uint64_t>(done);
        }
        return true;
    }

    // "openssl s_server" in its interactive mode on loopback: what it receives shows on its output, and its
    // input takes its commands ("K": a key update that asks for one back). Ended by "timeout" in any case.
    class CInteractiveOpensslServer
    {
    public:
        explicit CInteractiveOpensslServer(const CTestCertificates& certificates)
        {
            const std::string certificate = certificates.serverCertificate();
            const std::string key = certificates.serverKey();
            int toServer[2];
            int fromServer[2];
            if (pipe(toServer) != 0 || pipe(fromServer) != 0)
            {
                return;
            }
            m_pid = fork();
            if (m_pid == 0)
            {
                // The pipes become the server's standard input, output and error. The original
                // descriptors are closed after the copying, or the child would hold the writing
                // end of its own input and could not see it end.
                dup2(toServer[0], 0);
                dup2(fromServer[1], 1);
                dup2(fromServer[1], 2);
                close(toServer[0]);
                close(toServer[1]);
                close(fromServer[0]);
                close(fromServer[1]);
                // Its own notes go through stdio: line-buffered, they show as they are made.
                execlp("timeout", "timeout", "30", "stdbuf", "-oL", "openssl", "s_server", "-naccept", "1", "-tls1_3", "-accept",
                       "127.0.0.1:0", "-cert", certificate.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
                // Reached only if exec failed. _exit leaves out the exit handlers and stdio
                // buffers copied from the test program, which exit would run and flush a second
                // time.
                _exit(127);
            }
            // The child's ends are closed here too: while the parent held the output's writing
            // end, read could not report end of file once the server is gone.
            close(toServer[0]);
            close(fromServer[1]);
            m_input = toServer[1];
            m_output = fromServer[0];
            if (m_pid > 0 && waitFor("ACCEPT", 10000))
            {
                const std::size_t line = m_seen.find("ACCEPT");
                const std::size_t colon = m_seen.find(':', line);
                m_port = colon != std::string::npos ? std::atoi(m_seen.c_str() + colon + 1) : 0;
            }
        }
        ~CInteractiveOpensslServer()
        {
            close(m_input);
            close(m_output);
            if (m_pid > 0)
            {
                // The pid belongs to timeout, which took the child's place through exec and passes
                // SIGTERM on to the command it runs. waitpid then collects it, so no zombie
                // remains.
                kill(m_pid, SIGTERM);
                waitpid(m_pid, nullptr, 0);
            }
        }
        int port() const { return m_port; }
        bool command(const char* line) { return write(m_input, line, std::strlen(line)) == static_cast<ssize_t>(std::strlen(line)); }
        // Whether the server's output holds the text within the time.
        bool waitFor(const std::string& text, int milliseconds)
        {
            // The time is counted in rounds of 50 ms, so 5000 allows 100 of them. The search
            // covers all output since the start: a text that already appeared succeeds at once, so
            // callers have to wait for something new.
            for (int waited = 0; m_seen.find(text) == std::string::npos && waited < milliseconds; waited += 50)
            {
                pollfd poller{m_output, POLLIN, 0};
                if (poll(&poller, 1, 50) > 0)
                {
                    char buffer[4096];
                    const ssize_t got = read(m_output, buffer, sizeof(buffer));
                    if (got <= 0)
                    {
                        break;
                    }
                    m_seen.append(buffer, static_cast<std::size_t>(got));
                }
            }
            return m_seen.find(text) != std::string::npos;
        }
        const std::string& seen() const { return m_seen; }

    private:
        pid_t m_pid = -1;
        int m_input = -1;
        int m_output = -1;
        int m_port = 0;
        std::string m_seen;
    };

    int connectLoopback(int port)
    {
        // The :: is needed, since the new variable hides the function from its own initialiser on.
        // Any failure gives a negative result, and a socket that cannot connect is closed first.
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket >= 0 && connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            close(socket);
            return -1;
        }
        return socket;
    }

    // The client's handshake with the server behind the socket.
    void socketHandshake(CSSPIClient& client, int socket)
    {
        // ASSERT_* only returns from this function, not from the test, so callers must check
        // HasFatalFailure() afterwards. One TCP read is not one TLS message, which is why the
        // rounds follow the client's state and 20 is just an upper limit.
        CArray<std::uint8_t> out;
        ASSERT_TRUE(client.beginHandshake(out, "Schannel", "Orvane.Korvessa"));
        ASSERT_TRUE(sendAll(socket, out));
        for (int round = 0; round < 20 && client.getState() == 1; ++round)
        {
            const TBytes in = receive(socket, 5000);
            ASSERT_FALSE(in.empty()) << "the server went quiet during the handshake";
            ASSERT_TRUE(client.continueHandshake(toArray(in), out)) << client.getLastError().getBuffer();
            ASSERT_TRUE(sendAll(socket, out));
        }
        ASSERT_EQ(client.getState(), 2u);
    }

    // Decrypts the whole records at the front of the pending bytes and drops them; the rest waits.
    bool decryptWholeRecords(CSSPIClient& client, TBytes& pending, std::string& plainText)
    {
        std::size_t whole = 0;
        while (pending.size() - whole >= 5)
        {
            // A record starts with a type byte, two version bytes and a big-endian 16-bit length
            // of what follows. With length bytes 00 1A, that is 26, the record takes 5 + 26 = 31
            // bytes.
            const std::size_t size = 5 + ((std::size_t{pending[whole + 3]} << 8) | pending[whole + 4]);
            if (pending.size() - whole < size)
            {
                break;
            }
            whole += size;
        }
        // No whole record yet is not an error: the bytes wait for the next read.
        if (whole == 0)
        {
            return true;
        }
        CArray<std::uint8_t> plain;
        if (!client.decrypt(toArray(TBytes(pending.begin(), pending.begin() + whole)), plain))
        {
            return false;
        }
        plainText.append(plain.getData(), plain.getData() + plain.getSize());
        // Dropped only after decrypt took them; a partial record behind them moves to the front,
        // where the next bytes are appended to it.
        pending.erase(pending.begin(), pending.begin() + whole);
        return true;
    }

    class SecurityTest : public testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(m_certificates.isReady()) << "openssl could not make the certificates"; }

        // Runs the handshake between the client and the server; the client's result.
        bool handshake(CSSPIClient& client, CTlsServer& server, const char* target = "Orvane.Korvessa")
        {
            // Works without sockets: the client's output goes to the server and the reply comes
            // back, for at most 6 rounds. An empty reply while the client still waits ends it as a
            // failure.
            CArray<std::uint8_t> out;
            if (!client.beginHandshake(out, "Schannel", target))
            {
                return false;
            }
            EXPECT_EQ(client.getState(), 1u);
            for (int round = 0; round < 6 && client.getState() == 1; ++round)
            {
                TBytes reply;
                server.handshake(toBytes(out), reply);
                if (reply.empty())
                {
                    return false;
                }
                if (!client.continueHandshake(toArray(reply), out))
                {
                    return false;
                }
            }
            // The client can reach state 2 with bytes still to send, as in TLS 1.3, where its
            // Finished message comes last. Without them the server could not complete its side.
            if (!out.isEmpty())
            {
                TBytes last;
                server.handshake(toBytes(out), last);
            }
            return client.getState() == 2;
        }

        CLogCapture m_log;
        const CTestCertificates& m_certificates = sharedTestCertificates();
    };
} // namespace

TEST_F(SecurityTest, StatusTable)
{
    EXPECT_EQ(sspiStatusRowCount(), 90u);
    EXPECT_STREQ(sspiStatusMessage(static_cast<std::int32_t>(0x80090316)),
                 "The requested security package does not exist");
    // This code has its symbolic name as the message instead of a sentence. A code outside the
    // table gives nullptr, so the result needs a check before it is printed.
    EXPECT_STREQ(sspiStatusMessage(static_cast<std::int32_t>(0x80090348)), "SEC_E_NO_KERB_KEY");
    EXPECT_STREQ(sspiStatusMessage(static_cast<std::int32_t>(0x80090304)),
                 "The Local Security Authority cannot be contacted")
        << "the first row of a code wins";
    EXPECT_EQ(sspiStatusMessage(0), nullptr);
    EXPECT_EQ(sspiStatusMessage(0x12345), nullptr);
}

TEST_F(SecurityTest, UnknownPackageIsRefused)
{
    CSSPIClient client;
    CArray<std::uint8_t> out;
    EXPECT_FALSE(client.beginHandshake(out, "Kerberos", "Orvane.Korvessa"));
    // The message holds the code in hex and the status text in brackets, and its words also go to
    // the log behind a prefix. The state is still 0 afterwards, since no handshake began.
    EXPECT_STREQ(client.getLastError().getBuffer(),
                 "Cannot find security package: Kerberos 80090305 (The requested security package does not exist)\n");
    EXPECT_NE(m_log.read().find("SSPI Client Error: Cannot find security package: Kerberos"), std::string::npos);
    EXPECT_EQ(client.getState(), 0u);
}

TEST_F(SecurityTest, RecordsHaveExactHeaderAndTrailer)
{
    // TLS 1.3 puts a 5-byte header in front and 17 bytes behind: the content type and a 16-byte
    // tag. In TLS 1.2 the 8-byte explicit nonce of the GCM suites follows the header, making 13,
    // and the tag alone is 16. The 5 bytes of "login" thus become 27 or 34.
    struct SCase
    {
        int version;
        std::size_t header;
        std::size_t trailer;
    } cases[] = {{TLS1_3_VERSION, 5, 17}, {TLS1_2_VERSION, 13, 16}};
    for (const SCase& item : cases)
    {
        CSSPIClient client(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, m_certificates.caFile().c_str());
        CTlsServer server(m_certificates.serverCertificate(), m_certificates.serverKey(), item.version, item.version);
        ASSERT_TRUE(handshake(client, server)) << client.getLastError().getBuffer();
        EXPECT_TRUE(server.isEstablished());
        EXPECT_EQ(client.getHeaderSize(), item.header);
        EXPECT_EQ(client.getTrailerSize(), item.trailer);

        CArray<std::uint8_t> record;
        ASSERT_TRUE(client.encrypt(toArray({'l', 'o', 'g', 'i', 'n'}), record));
        EXPECT_EQ(record.getSize(), item.header + 5 + item.trailer) << server.protocol();
        TBytes plain;
        ASSERT_TRUE(server.read(toBytes(record), plain));
        EXPECT_EQ(plain, (TBytes{'l', 'o', 'g', 'i', 'n'}));

        // The other way, and a record too short to hold anything.
        CArray<std::uint8_t> back;
        ASSERT_TRUE(client.decrypt(toArray(server.write({1, 2, 3})), back));
        EXPECT_EQ(toBytes(back), (TBytes{1, 2, 3}));
        // One byte less than header plus trailer, 21 or 28 bytes, cannot hold even an empty
        // message. The refusal also ends the session, with the state at 0, so this check comes
        // last.
        EXPECT_FALSE(client.decrypt(toArray(TBytes(item.header + item.trailer - 1, 0)), back));
        EXPECT_EQ(
            std::string(client.getLastError().getBuffer()).rfind("Cannot decrypt SSPI client message: 80090318", 0),
            0u);
        EXPECT_EQ(client.getState(), 0u);
    }
}

TEST_F(SecurityTest, SessionTicketsOfARealServerAreConsumedAndDataFollows)
{
    COpensslServer server(m_certificates);
    ASSERT_GT(server.port(), 0) << "openssl s_server did not start";
    const int socket = connectLoopback(server.port());
    ASSERT_GE(socket, 0);
    CSSPIClient client(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, m_certificates.caFile().c_str());
    socketHandshake(client, socket);
    if (HasFatalFailure())
    {
        close(socket);
        return;
    }
    EXPECT_EQ(client.getHeaderSize(), 5u) << "TLS 1.3";

    // The server's tickets come first; they and the answer are read in whole records, as they arrive.
    CArray<std::uint8_t> record;
    ASSERT_TRUE(client.encrypt(toArray({'l', 'o', 'g', 'i', 'n', '\n'}), record));
    ASSERT_TRUE(sendAll(socket, record));
    TBytes pending;
    std::string answer;
    // A round may bring only tickets, which add no plain text, so the loop goes on until a whole
    // line has arrived.
    for (int round = 0; round < 20 && answer.find('\n') == std::string::npos; ++round)
    {
        const TBytes in = receive(socket, 5000);
        ASSERT_FALSE(in.empty()) << "no answer; so far: " << answer;
        pending.insert(pending.end(), in.begin(), in.end());
        ASSERT_TRUE(decryptWholeRecords(client, pending, answer)) << client.getLastError().getBuffer();
    }
    EXPECT_EQ(answer, "nigol\n");
    EXPECT_EQ(client.getState(), 2u);
    close(socket);
}

// A TLS 1.3 key update asking for one back: the client's answer goes out ahead of its next record, under the
// old key, so that the server reads that record under the new one. Dropped, the server could read nothing more.
TEST_F(SecurityTest, AKeyUpdateMidStreamIsAnsweredAndDataFollows)
{
    CInteractiveOpensslServer server(m_certificates);
    ASSERT_GT(server.port(), 0) << "openssl s_server did not start: " << server.seen();
    const int socket = connectLoopback(server.port());
    ASSERT_GE(socket, 0);
    CSSPIClient client(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, m_certificates.caFile().c_str());
    socketHandshake(client, socket);
    if (HasFatalFailure())
    {
        close(socket);
        return;
    }
    CArray<std::uint8_t> record;
    ASSERT_TRUE(client.encrypt(toArray({'b', 'e', 'f', 'o', 'r', 'e', '\n'}), record));
    ASSERT_TRUE(sendAll(socket, record));
    // Shows that the server reads under the first keys, so a later failure points at the key
    // update.
    ASSERT_TRUE(server.waitFor("before\n", 5000)) << server.seen();

    ASSERT_TRUE(server.command("K\n"));
    // It notes the key update it sent as the handshake step it ran.
    ASSERT_TRUE(server.waitFor("SSL_do_handshake -> 1", 5000)) << server.seen();
    // The tickets and the key update are on their way: everything that arrives is read in whole records.
    TBytes pending;
    std::string plain;
    // Waits up to 2 seconds for the first bytes and then until 300 ms pass in silence, so that the
    // tickets and the key update are processed before the client encrypts again.
    for (TBytes in = receive(socket, 2000); !in.empty(); in = receive(socket, 300))
    {
        pending.insert(pending.end(), in.begin(), in.end());
        ASSERT_TRUE(decryptWholeRecords(client, pending, plain)) << client.getLastError().getBuffer();
    }
    EXPECT_TRUE(pending.empty());
    // Tickets and key updates are handshake messages, so decrypt succeeds without giving any plain
    // text.
    EXPECT_TRUE(plain.empty());

    ASSERT_TRUE(client.encrypt(toArray({'a', 'f', 't', 'e', 'r', '\n'}), record)) << client.getLastError().getBuffer();
    // The six bytes of the message alone make 5 + 6 + 17 = 28; anything more is the record in
    // front of it.
    EXPECT_GT(record.getSize(), 5u + 6u + 17u) << "the answer to the key update goes first";
    ASSERT_TRUE(sendAll(socket, record));
    EXPECT_TRUE(server.waitFor("after\n", 5000)) << server.seen();
    // Both keys moved on: the next record reads too.
    ASSERT_TRUE(client.encrypt(toArray({'m', 'o', 'r', 'e', '\n'}), record));
    // Exactly 27 bytes: the answer went out once and is not repeated.
    EXPECT_EQ(record.getSize(), 5u + 5u + 17u);
    ASSERT_TRUE(sendAll(socket, record));
    EXPECT_TRUE(server.waitFor("more\n", 5000)) << server.seen();
    close(socket);
}

TEST_F(SecurityTest, ServerMustBeTrustedAndNamed)
{
    // The cases each change one thing from a setup that works: the CA in the store, the name, an
    // address the certificate does not hold, the protocol version. The full message is compared,
    // code included.
    struct SCase
    {
        std::string store;
        const char* target;
        int minVersion;
        const char* error;
    } cases[] = {
        {m_certificates.otherCaFile(), "Orvane.Korvessa", TLS1_2_VERSION,
         "Cannot initialize security context: 80090325 (The certificate chain was issued by an authority that is "
         "not trusted)\n"},
        {m_certificates.caFile(), "other.test", TLS1_2_VERSION,
         "Cannot initialize security context: 80090322 (The target principal name is incorrect)\n"},
        {m_certificates.caFile(), "10.9.8.7", TLS1_2_VERSION,
         "Cannot initialize security context: 80090322 (The target principal name is incorrect)\n"},
        {m_certificates.caFile(), "Orvane.Korvessa", TLS1_VERSION,
         "Cannot initialize security context: 80090331 (The client and server cannot communicate, because they do "
         "not possess a common algorithm)\n"},
    };
    for (const SCase& item : cases)
    {
        CSSPIClient client(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, item.store.c_str());
        // With TLS1_VERSION as both limits the server has nothing newer to offer, so the two sides
        // find no common version; the other cases allow 1.2 and 1.3.
        CTlsServer server(m_certificates.serverCertificate(), m_certificates.serverKey(), item.minVersion,
                              item.minVersion == TLS1_VERSION ? TLS1_VERSION : TLS1_3_VERSION);
        EXPECT_FALSE(handshake(client, server, item.target)) << item.target;
        EXPECT_STREQ(client.getLastError().getBuffer(), item.error) << item.target;
        EXPECT_EQ(client.getState(), 0u);
    }
    // The address the certificate names is a valid target.
    CSSPIClient byAddress(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, m_certificates.caFile().c_str());
    CTlsServer server(m_certificates.serverCertificate(), m_certificates.serverKey(), TLS1_2_VERSION, TLS1_3_VERSION);
    EXPECT_TRUE(handshake(byAddress, server, "127.0.0.1")) << byAddress.getLastError().getBuffer();
}

// A folder as the trust store: a CA certificate put in it under any name ending ".pem" is trusted, as the
// project's certificate script leaves the local CA, without the hashed names c_rehash would add.
TEST_F(SecurityTest, AFolderTrustStoreTrustsTheCertificateFilesInIt)
{
    // Both outcomes are run: with another CA's file in the folder the same server must be refused,
    // or the success could come from not checking at all.
    for (const bool ours : {true, false})
    {
        SCOPED_TRACE(ours ? "our CA" : "another CA");
        // mkdtemp replaces the X's in place, so this must be a writable array; afterwards it holds
        // the folder's name.
        char pattern[] = "/tmp/orvane-trust-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::filesystem::path folder = pattern;
        std::filesystem::copy_file(ours ? m_certificates.caFile() : m_certificates.otherCaFile(),
                                   folder / "local-ca.pem");
        CSSPIClient client(CSSPIClient::C_FLAG_NO_SYSTEM_STORE, folder.c_str());
        CTlsServer server(m_certificates.serverCertificate(), m_certificates.serverKey(), TLS1_2_VERSION,
                          TLS1_3_VERSION);
        // EXPECT instead of ASSERT lets a failure still reach the removal of the folder below.
        EXPECT_EQ(handshake(client, server, "Orvane.Korvessa"), ours) << client.getLastError().getBuffer();
        std::filesystem::remove_all(folder);
    }
}
