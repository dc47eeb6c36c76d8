#include "CTestCertificates.h"
#include "Common/Protocol/GameMessages.h"
#include "Common/SSharedServerParameters.h"
#include "IKernel/Debugging/CException.h"
#include "IKernel/TestSupport/OneProcessor.h"
#include "IKernel/TestSupport/SanitizerSlowdown.h"
#include "IKernel/Types/CArray.h"
#include "IKernel/Types/CNameTag.h"
#include "IKernel/Types/CString.h"
#include "INetwork/CNetwork.h"
#include "INetwork/CNetworkClient.h"
#include "INetwork/Security/CSSPIClient.h"
#include "OrvaneTestPaths.h"
#include "Server/CGameServer.h"
#include "Server/CServerScenario.h"
#include "Server/Entries/KorvessaServer.h"
#include "Server/TestSupport/CStandInServer.h"
#include "Server/TestSupport/CTestGameClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvane::Engine;
using Orvane::Testing::C_SANITIZER_SLOWDOWN;
using Orvane::Testing::CTestCertificates;
using Orvane::Testing::CTestGameClient;
using Orvane::Testing::freeLoopbackPort;

namespace
{
    using TServerClock = std::chrono::steady_clock;
    constexpr const char* C_TEST_TOKEN = "tok-8c1f-secret";
    constexpr const char* C_TEST_PASSWORD = "Hangar";

    const CTestCertificates& serverTestCertificates()
    {
        static const CTestCertificates certificates;
        return certificates;
    }

    std::string readWholeFile(const std::string& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // The server library loaded as the client loads it, run on a thread of its own.
    class ServerLibraryTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(serverTestCertificates().isReady());
            m_library = dlopen(ORVANE_SERVER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(m_library, nullptr) << dlerror();
            m_run = reinterpret_cast<decltype(&RunKorvessaServer)>(dlsym(m_library, "RunKorvessaServer"));
            m_close = reinterpret_cast<decltype(&Close)>(dlsym(m_library, "Close"));
            ASSERT_NE(m_run, nullptr);
            ASSERT_NE(m_close, nullptr);
            m_folder = serverTestCertificates().folder();
            m_port = freeLoopbackPort();
            m_transcript = m_folder + "/transcript-" + std::to_string(m_port) + ".json";
        }

        void TearDown() override
        {
            // The library stays loaded, as in the client, for the rest of the process.
            stopServer();
        }

        std::string writeScenario(const std::string& certificate)
        {
            const std::string path = m_folder + "/scenario-" + std::to_string(m_port) + ".xml";
            std::ofstream(path) << "<Scenario Name=\"Test\"><Server Port=\"" << m_port << "\" Password=\""
                                << C_TEST_PASSWORD << "\" Certificate=\"" << certificate << "\" Key=\""
                                << serverTestCertificates().serverKey() << "\"/><Accounts><Account AuthId=\"42\" "
                                << "TokenSha256=\"" << sha256Hex(C_TEST_TOKEN) << "\"/></Accounts></Scenario>\n";
            return path;
        }

        // Starts the library's run entry and waits for the ready byte; returns it.
        std::uint8_t startServer(const std::string& scenario)
        {
            m_commandLine = "-scenario \"" + scenario + "\" -transcript \"" + m_transcript + "\"";
            m_block.m_ready = 0;
            m_thread = std::thread([this] { m_run(nullptr, nullptr, m_commandLine.data(), 0, &m_block); });
            const auto deadline = TServerClock::now() + std::chrono::seconds(5 * C_SANITIZER_SLOWDOWN);
            for (;;)
            {
                {
                    std::lock_guard<std::recursive_mutex> guard(m_block.m_lock);
                    if (m_block.m_ready != 0 || TServerClock::now() > deadline)
                    {
                        return m_block.m_ready;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }

        // Close, and the run entry returns: how soon depends on the machine's load, and a close that waits for
        // a client bounds its own wait.
        void stopServer()
        {
            if (m_thread.joinable())
            {
                m_close();
                m_thread.join();
            }
        }

        enum class TAnswer
        {
            Accepted,
            Refused,
            RefusedAndClosed,
        };

        // A client as the game's (the handshake in type-0 messages, then the login). Returns the server's text
        // message, if any came before the socket closed or the wait ended. The refusal expected is waited for
        // (and the close after it); an accepted login is answered by nothing, so a while of quiet after the
        // server has transcribed the login is taken for success.
        std::string connectAndLogIn(std::uint32_t passwordTag, const std::string& token, bool& established,
                                    TSocketState& finalState, TAnswer expected)
        {
            CTestGameClient client(serverTestCertificates().caFile());
            SLoginPayload login;
            login.userName = "Pilot Nine";
            login.playerName = "Nine";
            login.passwordTag = passwordTag;
            login.authId = 42;
            login.authToken = token;
            login.productVersion = "0.1.0.0";
            const bool loginSent = client.logIn(m_port, login);
            std::string serverText;
            std::optional<TServerClock::time_point> quietFrom;
            const auto deadline = TServerClock::now() + std::chrono::seconds(5 * C_SANITIZER_SLOWDOWN);
            while (loginSent && TServerClock::now() < deadline && client.getState() < TSocketState::Closed)
            {
                CTestGameClient::waitForData({&client});
                for (const std::vector<std::uint8_t>& message : client.poll())
                {
                    CGameMessageReader reader(message);
                    if (reader.readUInt16() == static_cast<std::uint16_t>(TGameMessageType::ServerMessage))
                    {
                        SServerMessage text;
                        text.read(reader);
                        serverText = text.text;
                    }
                }
                if (!serverText.empty() && expected != TAnswer::RefusedAndClosed)
                {
                    break;
                }
                if (expected == TAnswer::Accepted && !quietFrom &&
                    readWholeFile(m_transcript).find("\"name\":\"Login\"") != std::string::npos)
                {
                    quietFrom = TServerClock::now();
                }
                if (quietFrom && TServerClock::now() - *quietFrom > std::chrono::milliseconds(300 * C_SANITIZER_SLOWDOWN))
                {
                    break;
                }
            }
            established = client.isEstablished();
            finalState = client.getState();
            return serverText;
        }

        void* m_library = nullptr;
        decltype(&RunKorvessaServer) m_run = nullptr;
        decltype(&Close) m_close = nullptr;
        SSharedServerParameters m_block;
        std::thread m_thread;
        std::string m_commandLine;
        std::string m_folder;
        std::string m_transcript;
        std::uint16_t m_port = 0;
    };
} // namespace

// Threads that waited for a processor and then ended keep their share: the limits of the server tests'
// waits count from a value read before and must not fall when the server's or the client's threads end.
TEST(StandInServerTest, TheProcessorWaitOfEndedThreadsStaysCounted)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> crowd;
    for (int n = 0; n < 6; ++n)
    {
        crowd.emplace_back([&stop] {
            // All on the first processor the process may use, so that they queue behind one another.
            Orvane::Testing::narrowToOneProcessor();
            while (!stop.load())
            {
            }
        });
    }
    const double before = Orvane::Testing::CStandInServer::waitedForProcessor();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double during = Orvane::Testing::CStandInServer::waitedForProcessor();
    stop.store(true);
    for (std::thread& thread : crowd)
    {
        thread.join();
    }
    const double after = Orvane::Testing::CStandInServer::waitedForProcessor();
    if (during == 0.0)
    {
        GTEST_SKIP() << "the scheduler keeps no statistics here";
    }
    // Six busy threads on one processor for 100 ms wait for it about 400 ms between them.
    EXPECT_GT(during - before, 0.1);
    EXPECT_GE(after, during);
}

TEST_F(ServerLibraryTest, LogsInAndTranscribesWithoutTheToken)
{
    ASSERT_EQ(startServer(writeScenario(serverTestCertificates().serverCertificate())), 1);
    bool established = false;
    TSocketState state = TSocketState::Unopened;
    const std::string text =
        connectAndLogIn(CNameTag::computeHash(CString(C_TEST_PASSWORD)), C_TEST_TOKEN, established, state, TAnswer::Accepted);
    EXPECT_TRUE(established);
    EXPECT_EQ(text, "");
    EXPECT_EQ(state, TSocketState::Open);
    stopServer();

    const std::string transcript = readWholeFile(m_transcript);
    EXPECT_NE(transcript.find("\"name\":\"Handshake\""), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\"userName\":\"Pilot Nine\""), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\"authId\":42"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("\"accountMatched\":true"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find(C_TEST_TOKEN), std::string::npos) << transcript;
}

TEST_F(ServerLibraryTest, AWrongPasswordOrTokenIsRefusedAndClosed)
{
    ASSERT_EQ(startServer(writeScenario(serverTestCertificates().serverCertificate())), 1);
    struct SCase
    {
        std::uint32_t passwordTag;
        std::string token;
        const char* reason;
        // The close comes a second after the refusal: one case waits for it.
        bool waitForClose;
    };
    const SCase cases[] = {{CNameTag::computeHash(CString("hangar2")), C_TEST_TOKEN, "wrong server password", true},
                           {CNameTag::computeHash(CString("HANGAR")), "tok-wrong", "unknown account", false}};
    for (const SCase& c : cases)
    {
        bool established = false;
        TSocketState state = TSocketState::Open;
        const std::string text = connectAndLogIn(c.passwordTag, c.token, established, state,
                                                 c.waitForClose ? TAnswer::RefusedAndClosed : TAnswer::Refused);
        EXPECT_TRUE(established);
        EXPECT_EQ(text, std::string("Login refused: ") + c.reason);
        if (c.waitForClose)
        {
            EXPECT_GE(static_cast<int>(state), static_cast<int>(TSocketState::Closed)) << c.reason;
        }
    }
    stopServer();
    EXPECT_EQ(readWholeFile(m_transcript).find("tok-wrong"), std::string::npos);
}

namespace
{
    std::mutex g_serverLogLock;
    std::string g_serverLog;

    void keepServerLine(const char* line)
    {
        std::lock_guard<std::mutex> guard(g_serverLogLock);
        g_serverLog += line;
    }

    std::string takeServerLog()
    {
        std::lock_guard<std::mutex> guard(g_serverLogLock);
        return std::exchange(g_serverLog, std::string());
    }
} // namespace

// Local play: the login the shared command line carries is accepted without an account, and the library's
// own world (its copy of the engine, ODE under the block's physics lock) greets it with the spawn menu.
TEST_F(ServerLibraryTest, TheCommandLineLoginOfLocalPlayGetsAWorld)
{
    const std::string scenario = m_folder + "/local-" + std::to_string(m_port) + ".xml";
    std::ofstream(scenario) << "<Scenario Name='Local'><Server Port='" << m_port << "' Certificate='"
                            << serverTestCertificates().serverCertificate() << "' Key='"
                            << serverTestCertificates().serverKey() << "' CommandLineLogin='true'/>"
                            << "<World Data='" ORVANE_SOURCE_DIR "/Data/Dev'><Actor Id='0' Class='Station'/>"
                            << "</World></Scenario>\n";
    m_commandLine = "-nolauncher -auth 77 tok-local -serverpassword Dock -scenario \"" + scenario + "\"";
    auto setLog = reinterpret_cast<decltype(&SetServerLog)>(dlsym(m_library, "SetServerLog"));
    ASSERT_NE(setLog, nullptr);
    setLog(keepServerLine);
    takeServerLog();
    m_block.m_ready = 0;
    m_thread = std::thread([this] { m_run(nullptr, nullptr, m_commandLine.data(), 0, &m_block); });
    for (int i = 0; i < 5000 * C_SANITIZER_SLOWDOWN; ++i)
    {
        std::lock_guard<std::recursive_mutex> guard(m_block.m_lock);
        if (m_block.m_ready != 0)
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m_block.m_ready, 1);
    CTestGameClient client(serverTestCertificates().caFile());
    SLoginPayload login;
    login.authId = 77;
    login.authToken = "tok-local";
    login.passwordTag = CNameTag::computeHash(CString("Dock"));
    ASSERT_TRUE(client.logIn(m_port, login));
    std::vector<std::uint16_t> types;
    // The library's world is made and ticks on the clock: the wait allows the time the process's threads
    // waited for a processor.
    Orvane::Testing::CServerTimeLimit welcome(5.0);
    while (std::find(types.begin(), types.end(), 25) == types.end() && welcome.isOpen())
    {
        CTestGameClient::waitForData({&client});
        for (const std::vector<std::uint8_t>& message : client.poll())
        {
            types.push_back(static_cast<std::uint16_t>(message[0] | (message[1] << 8)));
        }
    }
    // The station, the spawn menu, the match's state, the station's HUD indicator, the first states.
    ASSERT_GE(types.size(), 5u);
    EXPECT_EQ(std::vector<std::uint16_t>(types.begin(), types.begin() + 5),
              (std::vector<std::uint16_t>{11, 14, 17, 33, 25}));
    // Close ends the game: SetState 4 reaches the client, which the server then disconnects.
    std::thread closer([this] { stopServer(); });
    Orvane::Testing::CServerTimeLimit end(5.0);
    while (client.getState() < TSocketState::Closed && end.isOpen())
    {
        CTestGameClient::waitForData({&client});
        for (const std::vector<std::uint8_t>& message : client.poll())
        {
            types.push_back(static_cast<std::uint16_t>(message[0] | (message[1] << 8)));
        }
    }
    closer.join();
    EXPECT_EQ(types.back(), 14);
    EXPECT_GE(static_cast<int>(client.getState()), static_cast<int>(TSocketState::Closed));
    // What the server did reached the host's log.
    setLog(nullptr);
    const std::string logged = takeServerLog();
    EXPECT_NE(logged.find("Server: scenario 'Local' on 127.0.0.1:" + std::to_string(m_port) + "\n"), std::string::npos)
        << logged;
    EXPECT_NE(logged.find("logged in as"), std::string::npos) << logged;
}


// A failed start says why to the host's log, and the dedicated program to its console.
TEST_F(ServerLibraryTest, ATakenPortOrAMissingCertificateGivesReadyTwo)
{
    auto setLog = reinterpret_cast<decltype(&SetServerLog)>(dlsym(m_library, "SetServerLog"));
    ASSERT_NE(setLog, nullptr);
    setLog(keepServerLine);
    takeServerLog();
    EXPECT_EQ(startServer(writeScenario(m_folder + "/missing.pem")), 2);
    m_thread.join();
    EXPECT_EQ(takeServerLog(), "Server: cannot start: cannot load the certificate '" + m_folder +
                                   "/missing.pem' with its key\n");

    const int taken = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_port);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(startServer(writeScenario(serverTestCertificates().serverCertificate())), 2);
    m_thread.join();
    const std::string taken1 = takeServerLog();
    // The reason is a line of its own among the server's other lines.
    EXPECT_NE(("\n" + taken1).find("\nServer: cannot start: "), std::string::npos) << taken1;
    EXPECT_NE(taken1.find(std::to_string(m_port)), std::string::npos) << taken1;
    setLog(nullptr);

    // The dedicated program on the same taken port exits non-zero and says why.
    const std::string console = m_folder + "/console-" + std::to_string(m_port) + ".txt";
    const std::string command = "timeout " + std::to_string(20 * C_SANITIZER_SLOWDOWN) + " " + ORVANE_SERVER_PROGRAM +
                                " -scenario '" + m_folder + "/scenario-" + std::to_string(m_port) +
                                ".xml' >/dev/null 2>'" + console + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(WEXITSTATUS(status), 124) << "timed out instead of failing";
    EXPECT_NE(("\n" + readWholeFile(console)).find("\nkorvessa-server: Server: cannot start: "), std::string::npos)
        << readWholeFile(console);
    ::close(taken);
}

// The dedicated program serves until SIGTERM; from its first lines its argument list hides the secrets given.
TEST_F(ServerLibraryTest, TheDedicatedProgramServesUntilTerminatedAndHidesItsSecrets)
{
    const std::string scenario = writeScenario(serverTestCertificates().serverCertificate());
    std::vector<std::string> words = {ORVANE_SERVER_PROGRAM, "-scenario", scenario, "-auth", "320", C_TEST_TOKEN,
                                      "-serverpassword", C_TEST_PASSWORD};
    std::vector<char*> arguments;
    for (std::string& word : words)
    {
        arguments.push_back(word.data());
    }
    arguments.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, ORVANE_SERVER_PROGRAM, nullptr, nullptr, arguments.data(), environ), 0);
    // Serving: the scenario's port is taken. Then SIGTERM closes the server, and the program exits 0.
    EXPECT_TRUE(Orvane::Testing::waitForLoopbackPort(m_port, std::chrono::seconds(10 * C_SANITIZER_SLOWDOWN)));
    // Its argument list shows the token and the password masked, every other word as given.
    std::ifstream file("/proc/" + std::to_string(child) + "/cmdline");
    const std::string shown((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string expected;
    for (const std::string& word : words)
    {
        const bool secret = word == C_TEST_TOKEN || word == C_TEST_PASSWORD;
        expected += (secret ? std::string(word.size(), '*') : word) + '\0';
    }
    EXPECT_EQ(shown, expected);
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The server's lines reach the process's own log, named after it so that servers running at once each
    // keep theirs.
    const std::string program = ORVANE_SERVER_PROGRAM;
    const std::string log =
        program.substr(0, program.rfind('/')) + "/korvessa-server_" + std::to_string(child) + "_log.txt";
    const std::string logged = readWholeFile(log);
    EXPECT_NE(logged.find("Server: scenario '"), std::string::npos) << logged;
    EXPECT_NE(logged.find("on 127.0.0.1:" + std::to_string(m_port)), std::string::npos) << logged;
    std::remove(log.c_str());
}

TEST(ServerLibrary, ExportsExactlyItsThreeEntries)
{
    FILE* pipe = popen((std::string("nm -D --defined-only ") + ORVANE_SERVER_LIBRARY).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof(line), pipe) != nullptr)
    {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        names.push_back(name);
    }
    EXPECT_EQ(pclose(pipe), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Close", "RunKorvessaServer", "SetServerLog"}));
}

TEST(ServerScenario, ReadsTheLocalScenarioAndParsesTheCommandLine)
{
    const SServerScenario local = SServerScenario::load("Local", ORVANE_SOURCE_DIR "/Server/Scenarios");
    EXPECT_EQ(local.port, 7778);
    EXPECT_EQ(local.passwordTag, 0u);
    // "$User" is the game's user folder, which scripts/make-local-certs.sh writes to by default.
    const std::string suffix = "/Orvane Studios/Korvessa/Certificates/server.pem";
    ASSERT_GT(local.certificateFile.size(), suffix.size());
    EXPECT_EQ(local.certificateFile.substr(local.certificateFile.size() - suffix.size()), suffix);
    EXPECT_EQ(local.certificateFile[0], '/');
    EXPECT_TRUE(local.checkAccount(-1, ""));
    EXPECT_FALSE(local.checkAccount(-1, "x"));
    EXPECT_FALSE(local.checkAccount(7, ""));
    EXPECT_THROW(SServerScenario::load("../Local", ORVANE_SOURCE_DIR "/Server/Scenarios"), CInvalidArgumentException);
    EXPECT_THROW(SServerScenario::load("Nowhere", ORVANE_SOURCE_DIR "/Server/Scenarios"), CNotFoundException);
}

// The program's folder reaches the scenarios through a link: the scenarios' relative data folder is found from
// where they really lie, as the program's "-scenario Local" needs.
TEST(ServerScenario, ARelativeDataFolderIsTakenFromTheFilesRealFolder)
{
    char pattern[] = "/tmp/orvane-scenarios-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "Source/Server/Scenarios");
    std::filesystem::create_directories(root / "Build/Client");
    std::filesystem::create_directory_symlink(root / "Source/Server/Scenarios", root / "Build/Client/Scenarios");
    std::ofstream(root / "Source/Server/Scenarios/Linked.xml")
        << "<Scenario Name='Linked'><Server Port='7778' Password='' Certificate='a.pem' Key='a.key'/>"
           "<World Data='../../Data/Dev'/></Scenario>\n";
    const SServerScenario linked = SServerScenario::load("Linked", (root / "Build/Client/Scenarios").string());
    EXPECT_EQ(std::filesystem::path(linked.dataFolder).lexically_normal(), root / "Source/Data/Dev");
    std::filesystem::remove_all(root);
}

TEST(ServerScenario, CommandLineOptions)
{
    SGameServerOptions options = SGameServerOptions::parse("-windowed -scenario \"My Scenario.xml\" -transcript t.json");
    EXPECT_EQ(options.scenario, "My Scenario.xml");
    EXPECT_EQ(options.transcript, "t.json");
    options = SGameServerOptions::parse(nullptr);
    EXPECT_EQ(options.scenario, "Local");
    EXPECT_EQ(options.transcript, "");
}
