// The client program as a player starts it: its own process, headless, in a folder laid out as the installed
// game (the program's folder beside "Dev" and "Engine"), a user folder of its own with certificates made by
// the project's script, and an input script that closes the window.
#include "OrvaneTestPaths.h"
#include "Server/TestSupport/CStandInServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
    namespace fs = std::filesystem;

    constexpr const char* C_E2E_TOKEN = "e2e-7f3a-token";

    std::string readAll(const fs::path& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    std::string replaced(std::string text, const std::string& from, const std::string& to)
    {
        const std::size_t at = text.find(from);
        if (at != std::string::npos)
        {
            text.replace(at, from.size(), to);
        }
        return text;
    }

    struct SRun
    {
        int exitCode = -1;
        std::string output;
        std::string log;
    };

    class ClientEndToEndTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            char pattern[] = "/tmp/orvane-e2e-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            s_root = pattern;
            const fs::path source = ORVANE_SOURCE_DIR;
            // The data folder: the project's, with a trust store of its own.
            fs::create_directories(s_root / "Client");
            fs::create_directories(s_root / "Dev/Config");
            for (const auto& entry : fs::directory_iterator(source / "Data/Dev"))
            {
                if (entry.path().filename() != "Config")
                {
                    fs::create_directory_symlink(entry.path(), s_root / "Dev" / entry.path().filename());
                }
            }
            for (const auto& entry : fs::directory_iterator(source / "Data/Dev/Config"))
            {
                if (entry.path().filename() != "Certificates")
                {
                    fs::create_symlink(entry.path(), s_root / "Dev/Config" / entry.path().filename());
                }
            }
            fs::create_directory_symlink(source / "Data/Engine", s_root / "Engine");
            const std::string make = (source / "scripts/make-local-certs.sh").string() + " '" + user().string() + "' '" +
                                     (s_root / "Dev").string() + "' >/dev/null";
            ASSERT_EQ(std::system(make.c_str()), 0);
            // A small window keeps the frames cheap.
            std::ofstream(user() / "UserClientConfig.xml")
                << "<UserClientConfig Version=\"0.0.1.0\"><Window><Width>640</Width><Height>480</Height></Window>"
                   "<Graphics><ScreenMode>0</ScreenMode></Graphics></UserClientConfig>";
        }

        static void TearDownTestSuite()
        {
            std::error_code ignored;
            fs::remove_all(s_root, ignored);
        }

        static fs::path user() { return s_root / "Docs/Orvane Studios/Korvessa"; }

        // A project scenario on a free port, its data folder named absolutely.
        static fs::path scenario(const std::string& name, std::uint16_t port)
        {
            std::string text = readAll(fs::path(ORVANE_SOURCE_DIR) / "Server/Scenarios" / (name + ".xml"));
            text = replaced(text, "Port=\"7778\"", "Port=\"" + std::to_string(port) + "\"");
            text = replaced(text, "Data=\"../../Data/Dev\"",
                            "Data=\"" + (fs::path(ORVANE_SOURCE_DIR) / "Data/Dev").string() + "\"");
            const fs::path path = s_root / (name + ".xml");
            std::ofstream(path) << text;
            return path;
        }

        // Runs the program with these arguments and input script; its exit code, its output and its log.
        static SRun run(const std::vector<std::string>& arguments, const std::string& script,
                        const std::string& program = ORVANE_CLIENT_PROGRAM)
        {
            const fs::path scriptPath = s_root / "input.txt";
            std::ofstream(scriptPath) << script;
            const fs::path outputPath = s_root / "output.txt";
            const fs::path logs = user() / "Logs";
            std::error_code ignored;
            fs::remove_all(logs, ignored);

            std::vector<std::string> words{program};
            words.insert(words.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& word : words)
            {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            std::vector<std::string> variables;
            for (char** variable = environ; *variable != nullptr; ++variable)
            {
                const std::string text = *variable;
                if (text.rfind("DISPLAY=", 0) != 0 && text.rfind("XDG_DOCUMENTS_DIR=", 0) != 0 &&
                    text.rfind("ORVANE_INPUT_SCRIPT=", 0) != 0 && text.rfind("ORVANE_MESSAGE_BOX_ANSWERS=", 0) != 0)
                {
                    variables.push_back(text);
                }
            }
            variables.push_back("XDG_DOCUMENTS_DIR=" + (s_root / "Docs").string());
            variables.push_back("ORVANE_INPUT_SCRIPT=" + scriptPath.string());
            variables.push_back("ORVANE_MESSAGE_BOX_ANSWERS=no,no,no");
            std::vector<char*> envp;
            for (std::string& variable : variables)
            {
                envp.push_back(variable.data());
            }
            envp.push_back(nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addchdir_np(&actions, (s_root / "Client").c_str());
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
            pid_t child = 0;
            SRun result;
            const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
            posix_spawn_file_actions_destroy(&actions);
            if (spawned != 0)
            {
                ADD_FAILURE() << "cannot start " << program;
                return result;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
            int status = 0;
            while (::waitpid(child, &status, WNOHANG) == 0)
            {
                if (std::chrono::steady_clock::now() > deadline)
                {
                    ADD_FAILURE() << "the client did not end";
                    ::kill(child, SIGKILL);
                    ::waitpid(child, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            result.output = readAll(outputPath);
            if (fs::exists(logs))
            {
                for (const auto& entry : fs::directory_iterator(logs))
                {
                    if (entry.path().filename().string().rfind("Korvessa_log", 0) == 0)
                    {
                        result.log += readAll(entry.path());
                    }
                }
            }
            return result;
        }

        static fs::path s_root;
    };

    fs::path ClientEndToEndTest::s_root;
} // namespace

// The local play of run.sh: the client hosts the server in its process, starts into its main menu once the
// server is ready, and leaves with 0 when the player closes the window; the token is blanked everywhere.
TEST_F(ClientEndToEndTest, TheHostedServerStartsAndClosingTheWindowEndsTheRunWithZero)
{
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const fs::path transcript = s_root / "transcript.json";
    const SRun run = ClientEndToEndTest::run({"-server", "-scenario", scenario("EndToEnd", port).string(), "-transcript",
                                              transcript.string(), "-nolauncher", "-host", "127.0.0.1", "-port",
                                              std::to_string(port), "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                                             "1.5 move 10 -5\n1.6 key 0x41 down\n1.65 key 0x41 up\n2 close\n");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.log.find("Client $User path: '" + user().string() + "'"), std::string::npos);
    EXPECT_EQ(run.log.find("Client: this version has no launcher"), std::string::npos);
    EXPECT_NE(run.log.find("Client: server ready, joining main menu..\n"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("Server thread: Exiting..\n"), std::string::npos);
    EXPECT_NE(run.log.find("Client: exiting with code 0\n"), std::string::npos);
    for (const std::string& text : {run.log, run.output, fs::exists(transcript) ? readAll(transcript) : std::string()})
    {
        EXPECT_EQ(text.find(C_E2E_TOKEN), std::string::npos);
    }
}

// Scripted failures end the run with a code that says so; "-dedicated" alone runs nothing and returns 0.
TEST_F(ClientEndToEndTest, AFailedLocalServerEndsNonZeroAndDedicatedAloneRunsNothing)
{
    const std::uint16_t port = Orvane::Testing::freeLoopbackPort();
    const SRun failed = run({"-server", "-scenario", scenario("ReadyFail", port).string(), "-nolauncher", "-host",
                             "127.0.0.1", "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                            "20 close\n");
    EXPECT_EQ(failed.exitCode, 1) << failed.output;
    EXPECT_NE(failed.log.find("Client: server error, failed to connect\n"), std::string::npos) << failed.log;
    EXPECT_EQ(failed.log.find(C_E2E_TOKEN), std::string::npos);

    const SRun dedicated = run({"-dedicated"}, "");
    EXPECT_EQ(dedicated.exitCode, 0) << dedicated.output;
    EXPECT_EQ(dedicated.log.find("Initializing IGame"), std::string::npos);
    EXPECT_EQ(dedicated.log.find("Server thread"), std::string::npos);
    EXPECT_NE(dedicated.log.find("Client: exiting with code 0\n"), std::string::npos);
}

// A partial login opens the login dialog, and leaving it ends the run with 0 before the engine main and
// without the server "-server" asked for; a program file without its product version stops with 1 after
// saying so, before the command line is read.
TEST_F(ClientEndToEndTest, LeavingTheLoginDialogAndAMissingProductVersionEndBeforeTheEngineMain)
{
    const SRun left = run({"-server", "-host", "127.0.0.1", "-username", "Tester"}, "0.1 close\n");
    EXPECT_EQ(left.exitCode, 0) << left.output;
    EXPECT_EQ(left.log.find("Initializing IGame"), std::string::npos);
    EXPECT_EQ(left.log.find("Server thread"), std::string::npos);
    EXPECT_NE(left.log.find("Client: exiting with code 0\n"), std::string::npos) << left.log;

    const fs::path unversioned = s_root / "Client/Korvessa-unversioned";
    const std::string strip = std::string("objcopy --remove-section=.note.orvane.version '") + ORVANE_CLIENT_PROGRAM +
                              "' '" + unversioned.string() + "'";
    ASSERT_EQ(std::system(strip.c_str()), 0);
    const SRun stopped = run({"-nolauncher", "-host", "127.0.0.1", "-username", "Tester", "-auth", "320", C_E2E_TOKEN},
                             "", unversioned.string());
    EXPECT_EQ(stopped.exitCode, 1) << stopped.output;
    EXPECT_NE(stopped.log.find("Failed to get product version from application file\n"), std::string::npos)
        << stopped.log;
    // The report box's text, logged as it is shown.
    EXPECT_NE(stopped.log.find("Failed to retrieve product version from application file"), std::string::npos);
    EXPECT_EQ(stopped.log.find("Initializing IGame"), std::string::npos);
}
